// The library's custom blend codes (factors 0..10, operations 0..4) as API
// values, for both Direct3D back ends: Direct3D 9 numbers its blend factors
// and operations as Direct3D 11 does (ZERO 1 .. SRC_ALPHA_SAT 11, ADD 1 ..
// MAX 5), so it takes these values as they are.
#pragma once

#include "Win32D3D11.h"

namespace MdLib {

// Codes outside the maps give ONE and ADD.
D3D11_BLEND BlendFactorD3D11(int code);
D3D11_BLEND_OP BlendOperationD3D11(int code);

}  // namespace MdLib
