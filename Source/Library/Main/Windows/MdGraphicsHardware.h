// The front end's flip and end of the running hardware back end, chosen by the
// graphics API in use, for whichever back ends the program installed.
#pragma once

namespace MdLib {

// Fills GraphicsStart's hardware flip and end with the dispatchers below;
// each back end's installation calls it, so the order of the installations
// does not matter. 0.
int InstallHardwareBackEndDispatch();

// The running back end's flip: Direct3D 9's or Direct3D 11's; 0 otherwise.
int FlipRunningHardwareScreen();
// The running back end's end: Direct3D 9's or Direct3D 11's; 0 otherwise.
int TerminateRunningHardwareGraphics();

}  // namespace MdLib
