// The front end's flip and end of the running hardware back end.

#include "MdGraphicsHardware.h"

#include "D3D11/MdGraphicsD3D11.h"
#include "D3D11/MdGraphicsD3D11Screen.h"
#include "D3D9/MdGraphicsD3D9.h"
#include "D3D9/MdGraphicsD3D9Target.h"
#include "MdGraphics.h"
#include "MdGraphicsScreen.h"

namespace MdLib {

int FlipRunningHardwareScreen() {
  // GraphicsApiType 1 selects Direct3D 9 and 2 selects Direct3D 11. Any other value answers 0 and
  // calls nothing.
  switch (GraphicsApiType) {
    case 1:
      return ScreenFlipD3D9();
    case 2:
      return ScreenFlipD3D11();
    default:
      return 0;
  }
}

// The same mapping as the flip applies: 1 ends Direct3D 9 and 2 ends Direct3D 11.
int TerminateRunningHardwareGraphics() {
  switch (GraphicsApiType) {
    case 1:
      return TerminateGraphicsD3D9();
    case 2:
      return TerminateGraphicsD3D11();
    default:
      return 0;
  }
}

// Both entries point at the dispatchers rather than at one back end, so the back end is chosen
// from GraphicsApiType at each call.
int InstallHardwareBackEndDispatch() {
  GraphicsStart.flipHardwareScreen = FlipRunningHardwareScreen;
  GraphicsStart.terminateHardwareGraphics = TerminateRunningHardwareGraphics;
  return 0;
}

}  // namespace MdLib
