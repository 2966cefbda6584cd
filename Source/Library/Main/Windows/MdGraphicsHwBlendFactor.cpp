// The custom blend codes' map (see the header).
#include "MdGraphicsHwBlendFactor.h"

namespace MdLib {

D3D11_BLEND BlendFactorD3D11(int code) {
  // The array is indexed by custom blend code, from 0 for ZERO to 10 for SRC_ALPHA_SAT. The bound
  // below is taken from the array's size, so map and check stay in step.
  static const D3D11_BLEND kFactors[] = {
      D3D11_BLEND_ZERO,          D3D11_BLEND_ONE,           D3D11_BLEND_SRC_COLOR,  D3D11_BLEND_INV_SRC_COLOR,
      D3D11_BLEND_SRC_ALPHA,     D3D11_BLEND_INV_SRC_ALPHA, D3D11_BLEND_DEST_COLOR, D3D11_BLEND_INV_DEST_COLOR,
      D3D11_BLEND_DEST_ALPHA,    D3D11_BLEND_INV_DEST_ALPHA, D3D11_BLEND_SRC_ALPHA_SAT,
  };
  // Negative or too-large codes give ONE.
  if (code < 0 || code >= static_cast<int>(sizeof kFactors / sizeof kFactors[0])) return D3D11_BLEND_ONE;
  return kFactors[code];
}

D3D11_BLEND_OP BlendOperationD3D11(int code) {
  // Codes 0..4 map to ADD, SUBTRACT, REV_SUBTRACT, MIN and MAX.
  static const D3D11_BLEND_OP kOperations[] = {D3D11_BLEND_OP_ADD, D3D11_BLEND_OP_SUBTRACT,
                                               D3D11_BLEND_OP_REV_SUBTRACT, D3D11_BLEND_OP_MIN, D3D11_BLEND_OP_MAX};
  // The bound is the literal 5, which must match the array's length; other codes give ADD.
  if (code < 0 || code >= 5) return D3D11_BLEND_OP_ADD;
  return kOperations[code];
}

}  // namespace MdLib
