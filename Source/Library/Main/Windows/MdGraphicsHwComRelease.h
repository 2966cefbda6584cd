// The release of a COM object that no wrapper counts, shared by both Direct3D
// back ends: Direct3D 11 lets its DXGI objects, swap chains and outputs go
// through it, and Direct3D 9, whose wrappers keep no counts, every object.
#pragma once

#include "Win32Ole.h"

namespace MdLib {

// The object's Release; a null object answers 0.
int ComObjectRelease(IUnknown* object);

}  // namespace MdLib
