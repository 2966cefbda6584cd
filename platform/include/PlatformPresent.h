// The layer's present settings and its one test seam, outside the Windows
// functions: whether presents wait for the vertical blank, and the frame
// observer that tools and end-to-end tests use to see each presented frame
// and to queue input for the next pump. The engine never uses the observer.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "Win32Types.h"

namespace Platform {

// Renderers made from now on present with vsync (and those alive switch).
// Off until set; the library turns it on from its vertical-sync setting
// when its graphics start.
void SetPresentVSync(bool on);
bool GetPresentVSync();

// Forces the graphics off OpenGL: set, no GL context is made from now on (the
// Direct3D modules then fail to load and the library draws in software);
// contexts made before stay with those that hold them. Off until set.
void SetForceNoGl(bool on);
bool GetForceNoGl();

// The graphics options of the test seam: when the Direct3D 11 modules
// ("d3d11.dll" and "dxgi.dll") and "d3d9.dll" are offered to LoadLibrary, the
// forced "no GL" (the same switch as SetForceNoGl), and capability profiles
// that make the OpenGL renderer look like a smaller or different machine to
// the layer. Until set, both Direct3D layers are offered where the GL runs on
// graphics hardware, and the rest is unforced and empty.
struct GraphicsProfile {
  // The highest Direct3D feature level the devices reach, as its code
  // (0xa000 is 10_0); 0 leaves the level the renderer supports (11_0 at most).
  unsigned levelCap = 0;
  // Stands for GL_RENDERER when not empty: in adapter descriptions and in
  // whether the renderer runs on graphics hardware.
  std::string renderer;
  // DXGI format codes reported as unsupported (no format support, no
  // multisample quality levels) and refused as resources.
  std::vector<unsigned> maskedFormats;
  // Multisample counts reported as unsupported.
  std::vector<unsigned> maskedSampleCounts;
  // One adapter per display, each with one output covering the rectangle;
  // empty: SDL's displays.
  std::vector<SDL_Rect> displays;
};
// What the Direct3D 9 layer reports and does beyond what the renderer says.
// Counts of scripted events start again at each SetGraphicsOptions.
struct Direct3D9Profile {
  // D3DFORMAT codes that every format check refuses and no resource takes.
  std::vector<unsigned> maskedFormats;
  // D3DFORMAT codes refused for textures only (plain, cube and volume, in
  // every pool); back buffers and surfaces still take them.
  std::vector<unsigned> maskedTextureFormats;
  // Shader versions reported in the capabilities (D3DVS_VERSION /
  // D3DPS_VERSION codes); 0 reports 3.0.
  unsigned vertexShaderVersion = 0;
  unsigned pixelShaderVersion = 0;
  // Capabilities reported as missing.
  bool noBlendOp = false;
  bool noTssArgTemp = false;
  // The next so many CreateDeviceEx / CreateDevice calls fail
  // (D3DERR_NOTAVAILABLE).
  unsigned failCreateDeviceEx = 0;
  unsigned failCreateDevice = 0;
  // The device that makes the n-th present (counted over all devices, from
  // 1) is lost at it: that present answers D3DERR_DEVICELOST and
  // TestCooperativeLevel answers D3DERR_DEVICELOST `lostAnswers` times (at
  // least once), then D3DERR_DEVICENOTRESET until the device is released.
  unsigned loseAtPresent = 0;
  // The device that makes the n-th present is lost right after it, as when
  // another program takes the display between two frames: that present
  // shows its frame and answers D3D_OK; from the next call on the device is
  // lost as above.
  unsigned loseAfterPresent = 0;
  unsigned lostAnswers = 1;
  // Off-screen plain surfaces in the system-memory pool are refused
  // (D3DERR_OUTOFVIDEOMEMORY), as on a machine whose memory ran short.
  bool refuseSystemMemorySurfaces = false;
  // The display's refresh clock that DirectDraw's vertical-blank wait
  // follows: `refreshRate` Hz (0: the display's rate). Stepped, the clock is
  // SteppedRefreshMicroseconds and a wait moves it to the next tick instead
  // of sleeping.
  unsigned refreshRate = 0;
  bool steppedRefresh = false;
};
// When a Direct3D layer ("d3d11.dll" with "dxgi.dll", or "d3d9.dll") is
// offered; either way only once the layer's GL context (OpenGL 3.3 core)
// starts.
enum class Direct3DOffer {
  // Where that context runs on graphics hardware. A GL that rasterises in
  // software (the profile's renderer, when named, stands for GL_RENDERER)
  // draws every frame on the processor, several times slower than the
  // library's own software path presents, so there the library keeps that.
  OnGraphicsHardware,
  // Whatever rasterises: tests and the headless runner's Direct3D runs.
  Always,
  Never,
};
struct GraphicsOptions {
  Direct3DOffer offerDirect3D11 = Direct3DOffer::OnGraphicsHardware;
  Direct3DOffer offerDirect3D9 = Direct3DOffer::OnGraphicsHardware;
  bool forceNoGl = false;
  GraphicsProfile profile;
  Direct3D9Profile direct3D9;
};
// Applies the options; modules already loaded stay loaded, Direct3D 11
// devices made before keep the profile they were made with, and the Direct3D
// 9 layer answers from the options in force at each call.
void SetGraphicsOptions(const GraphicsOptions& options);
GraphicsOptions GetGraphicsOptions();
// Counts SetGraphicsOptions calls, so that scripted counts know when to
// start again.
unsigned GraphicsOptionsGeneration();

// The graphics back ends a program offers the library, as a user names them:
// "software" offers no Direct3D module, so the library draws in software;
// "d3d11" offers Direct3D 11 alone and "d3d9" Direct3D 9 alone, whatever the
// GL runs on (a start that fails still goes on to software); "machine" offers
// both only where the GL runs on graphics hardware, as until set.
enum class BackEndChoice { Software, Direct3D11, Machine, Direct3D9 };
// The choice a name stands for; false for any other name.
bool BackEndChoiceFromName(std::string_view name, BackEndChoice* choice);
// Sets the two offers of the options to the choice; the rest stays.
void OfferBackEnd(BackEndChoice choice, GraphicsOptions* options);

// What the Direct3D 9 layer tells tests about its devices: how many were
// made (created and started) in the process, and how many default-pool
// objects (textures, buffers, stand-alone surfaces, shaders) of any device
// were still alive when the latest one was made; 0 before the first. A
// restore that released everything before making its new device leaves 0.
unsigned Direct3D9DevicesMade();
unsigned Direct3D9DefaultPoolObjectsAliveAtLastDeviceCreation();

// The stepped refresh clock (Direct3D9Profile::steppedRefresh), in
// microseconds from 0; setting it moves it anywhere.
std::uint64_t SteppedRefreshMicroseconds();
void SetSteppedRefreshMicroseconds(std::uint64_t microseconds);

// One presented frame: the window's client size, XRGB8 rows top-down (bytes
// blue, green, red, 0), `width` pixels from one row to the next. The pixels
// live only during the call.
struct PresentedFrame {
  HWND window;
  int width;
  int height;
  const std::uint32_t* pixels;
};
using FrameObserver = std::function<void(const PresentedFrame& frame)>;

// Installs the observer (an empty one removes it). Each present of a window
// calls it on the presenting thread after the frame is complete and before
// it is shown; without an observer nothing is read back.
void SetFrameObserver(FrameObserver observer);

// Queues an SDL event for the next message pump (SDL_PushEvent); a window
// event's windowID may be given as 0 and is then the window's of `window`.
// False when SDL's queue refuses it.
bool QueueInputEvent(HWND window, SDL_Event event);

// One message box as MessageBoxW was asked to show it (caption and text in
// UTF-8, the MB_ type bits) and the labels of its buttons in the order shown
// (UTF-8, in the system locale's language), told to the observer before the
// box is shown or, headless, answered with its default button.
struct ShownMessageBox {
  HWND owner;
  std::string caption;
  std::string text;
  UINT type;
  std::vector<std::string> buttons;
};
using MessageBoxObserver = std::function<void(const ShownMessageBox& box)>;

// Installs the observer of message boxes (an empty one removes it).
void SetMessageBoxObserver(MessageBoxObserver observer);

}  // namespace Platform
