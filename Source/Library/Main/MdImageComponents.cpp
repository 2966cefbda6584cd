// The image components that the library's start and end run.
#include "MdImageComponents.h"

#include "MdBaseImageModule.h"
#include "MdSystem.h"

namespace MdLib {

void InstallImageComponents() {
  LibraryComponentHooks& c = LibraryComponents;
  c.startImageModule = InitBaseImageModule;
  c.endImageModule = TermBaseImageModule;
}

}  // namespace MdLib
