// Installs the image subsystem into the library's start-up and shut-down
// tables: soft images start after the image module and end at their own
// step, and the window start-up seeds the Mersenne Twister.
#include "MdImageComponents.h"

#include "MdExtLibMt.h"
#include "MdGraphicsSoftImage.h"
#include "MdSystem.h"
#include "MdWindow.h"

namespace MdLib {

void InstallImageComponents() {
  LibraryComponentHooks& c = LibraryComponents;
  c.startSoftImageManager = InitializeSoftImageManager;
  c.endSoftImageManager = TerminateSoftImageManager;
  c.releaseAllSoftImages = ReleaseAllSoftImages;
  WindowServices.seedMersenneTwister = SeedMersenneTwister;
}

}  // namespace MdLib
