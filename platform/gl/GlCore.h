// The one OpenGL context of the layer, which the Direct3D layers render with.
// Which kind of context is made depends on where the program shows its
// windows: with SDL's screenless video drivers (dummy, offscreen) it is a
// context of EGL's surfaceless platform with no surface at all, rendering only
// into framebuffer objects; on a desktop it is an SDL GL context made on a
// hidden window of its own, and made current on a window to present there.
//
// What it provides, and to whom:
//  1. Start(): makes the context once (OpenGL 3.3 core or better, functions
//     loaded through libepoxy) and leaves it current; later calls answer
//     from the context made. Without one it answers why, and says so once
//     on stderr in the process's first failed start.
//  2. MakeCurrentOnWindow() / MakeCurrentOffscreen(): on a desktop, the context
//     draws into an SDL window (made with SDL_WINDOW_OPENGL) to present, then
//     goes back to its hidden window. Headless there is no window to draw to.
//  3. Query(): the renderer and version strings, the version numbers and
//     whether the renderer rasterises in software.
//  4. Shutdown(): releases the context and its hidden window; EGL's display
//     stays initialised for the next start.
// It leaves out everything that draws: the layers above issue GL calls
// themselves while the context is current.
// Thread: the video thread only (the thread that started SDL video, the
// window's thread); a call from any other thread fails and changes nothing.
#pragma once

#include <SDL.h>

#include <string>

#include "PlatformPresent.h"

namespace Platform::Gl {

// The answer of a start: a context, or why there is none (one line, no
// line break).
struct StartResult {
  bool started = false;
  std::string reason;
};

// Makes the context, or answers from the one made. Fails without a
// change when the graphics settings force GL off (Platform::SetForceNoGl),
// off the video thread, or when no OpenGL 3.3 core context can be had.
StartResult Start();

// Whether the context exists (any thread may ask).
bool IsStarted();

// What the context runs on.
struct ContextInfo {
  std::string renderer;   // GL_RENDERER
  std::string version;    // GL_VERSION
  int major = 0;
  int minor = 0;
  bool software = false;  // the renderer rasterises in software
  bool headless = false;  // EGL surfaceless, no window
};
// False without a context or off the video thread.
bool Query(ContextInfo* info);

// Makes the context current on the window, whose SDL window must have been
// made with SDL_WINDOW_OPENGL. False headless, without a context, off the
// video thread, or when SDL refuses (the context then stays where it was).
bool MakeCurrentOnWindow(SDL_Window* window);
// Makes the context current again where it was made (its hidden window, or
// no surface headless). False without a context or off the video thread.
bool MakeCurrentOffscreen();

// Releases the context and what was made for it; a later Start makes a new
// one. Nothing happens without a context or off the video thread.
void Shutdown();

// Whether a GL_RENDERER string names a rasteriser that runs in software
// (Mesa's llvmpipe, softpipe, swrast).
bool IsSoftwareRasteriser(const char* glRenderer);

// Whether a Direct3D layer offered so answers LoadLibrary now: never for
// Never; otherwise only once the context starts (this call starts it), then
// always for Always, and for OnGraphicsHardware where the renderer does not
// rasterise in software (the graphics profile's renderer, when named, stands
// for GL_RENDERER). Both Direct3D layers decide through it.
bool OffersDirect3D(Platform::Direct3DOffer offer);

// A compiled shader of GL stage `stage` from `source`, or 0 with the
// compiler's log on stderr, naming the program as `what`. Both layers'
// programs are compiled through it.
unsigned CompileShader(unsigned stage, const std::string& source, const std::string& what);
// Links `program`, to which the two compiled stages are attached (its
// attribute and output locations already bound), then detaches and deletes
// the stages. True when linked; false with the log on stderr, naming the
// program as `what`, and the program deleted.
bool LinkProgram(unsigned program, unsigned vertex, unsigned pixel, const std::string& what);

}  // namespace Platform::Gl
