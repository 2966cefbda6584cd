// Windows whose contents live in an OpenGL texture (a Direct3D swap chain's
// buffer) instead of an SDL renderer. While a window has such a target, gdi32
// makes no renderer there and hands its fills, DIB blits and presents to the
// target, so GDI drawing and the swap chain's presents show one picture.
//
//  1. A presenting layer registers its target for a window with
//     SetWindowTarget and removes it with ClearWindowTarget when it lets the
//     window go; user32 forgets every target of a window it destroys.
//  2. gdi32 asks WindowTargetOf before it draws on a window.
// Main (video) thread only: the targets draw with the layer's GL context.
#pragma once

#include <SDL.h>

#include <cstdint>

#include "Win32Types.h"

namespace Platform::Gl {

class WindowTarget {
 public:
  // Fills the rectangle of the client area (top-left origin) with the
  // colour (0x00BBGGRR), opaque.
  virtual bool Fill(const SDL_Rect& rect, std::uint32_t colorRef) = 0;
  // Draws rows of XRGB pixels (top row first, `width` pixels apart) scaled
  // onto `dest`, mirrored as `flip` says, smoothly when asked.
  virtual bool DrawRows(const std::uint32_t* rows, int width, int height, const SDL_Rect& dest,
                        SDL_RendererFlip flip, bool smooth) = 0;
  // Shows what the window holds, as the target's own present does.
  virtual void Present() = 0;

 protected:
  ~WindowTarget() = default;
};

// Registers `target` for the window, replacing any other.
void SetWindowTarget(HWND window, WindowTarget* target);
// Removes the window's target when it is `target`.
void ClearWindowTarget(HWND window, WindowTarget* target);
// Removes whatever target the window has (the window is going).
void ForgetWindowTarget(HWND window);
// The window's target, or null.
WindowTarget* WindowTargetOf(HWND window);

}  // namespace Platform::Gl
