// A window's contents for GDI drawing: an SDL renderer on the window and a
// render target of the client size. DIB blits upload their rows into a
// streaming texture that the renderer scales onto the destination; releasing
// the window's device context presents. A blit that covers the whole client
// area is kept as the frame itself and drawn straight to the window at the
// present, so a full-frame present costs what SDL's own sequence costs.
// The renderer is SDL's first choice, except a GL that rasterises in software,
// for which SDL's software renderer stands in.
// A window that a swap chain owns has no renderer: its fills, blits and
// presents go to the swap chain's GL target (platform/gl/GlWindowTarget.h).
// Main thread (the window's thread) only.
#pragma once

#include <SDL.h>

#include <cstdint>

#include "Bitmap.h"
#include "PlatformPresent.h"

namespace Platform::Gdi {

// Copies (srcX, srcY, srcWidth, srcHeight) of the DIB, rows counted from the
// top, onto dest of the window's client area, mirrored as flip says; smooth
// scaling when asked. False when the window has no SDL window or the
// renderer fails.
bool DrawDibOnWindow(HWND window, const DibView& dib, int srcX, int srcY, int srcWidth, int srcHeight,
                     const SDL_Rect& dest, SDL_RendererFlip flip, bool smooth);
// Fills the rectangle of the client area with the colour (0x00BBGGRR).
bool FillOnWindow(HWND window, const SDL_Rect& rect, COLORREF color);
// Shows what was drawn, handing the frame to the observer first (unless
// `observed` is false: the layer's own dialogs are not the program's frames).
void PresentWindowSurface(HWND window, bool observed = true);
// Frees the window's renderer and textures (before its SDL window goes).
void DropWindowSurface(HWND window);
// Whether gdi32 holds an SDL renderer for the window (for tests).
bool HasWindowRenderer(HWND window);

// The frame observer for the layer's other presenters (swap chains): whether
// one is installed, and the hand-over of one frame to it.
bool FrameObserverInstalled();
void HandOverFrame(const PresentedFrame& frame);

}  // namespace Platform::Gdi
