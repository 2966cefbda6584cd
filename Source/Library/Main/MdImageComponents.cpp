// Installs the image subsystem into the library's start-up and shut-down
// tables: the image module starts and ends with the library, soft images start
// after it and end at their own step, and the window start-up seeds the
// Mersenne Twister.
#include "MdImageComponents.h"

#include "MdBaseImageModule.h"
#include "MdExtLibMt.h"
#include "MdGraphicsSoftImage.h"
#include "MdSystem.h"
#include "MdWindow.h"

namespace MdLib {

void InstallImageComponents() {
  LibraryComponentHooks& c = LibraryComponents;
  c.startImageModule = InitBaseImageModule;
  c.endImageModule = TermBaseImageModule;
  c.startSoftImageManager = InitializeSoftImageManager;
  c.endSoftImageManager = TerminateSoftImageManager;
  c.releaseAllSoftImages = ReleaseAllSoftImages;
  WindowServices.seedMersenneTwister = SeedMersenneTwister;
}

}  // namespace MdLib
