// The uncounted COM release (see the header).
#include "MdGraphicsHwComRelease.h"

namespace MdLib {

int ComObjectRelease(IUnknown* object) {
  if (object == nullptr) return 0;
  return static_cast<int>(object->Release());
}

}  // namespace MdLib
