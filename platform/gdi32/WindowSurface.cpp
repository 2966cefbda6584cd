// Window contents over an SDL renderer, the present settings and the frame
// observer.
#include "WindowSurface.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "GlCore.h"
#include "GlWindowTarget.h"
#include "PlatformPresent.h"
#include "SdlVideo.h"
#include "Win32User.h"

namespace Platform::Gdi {

namespace {

struct Surface {
  SDL_Window* sdl = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* target = nullptr;     // the contents, client size
  int width = 0;
  int height = 0;
  SDL_Texture* upload = nullptr;     // the last blit's rows
  int uploadWidth = 0;
  int uploadHeight = 0;
  bool vsync = false;
  // The last blit covered the whole client area and is the frame; target
  // holds nothing newer.
  bool uploadIsFrame = false;
  SDL_Rect frameDest{};
  SDL_RendererFlip frameFlip = SDL_FLIP_NONE;
};

struct PresentState {
  std::mutex lock;
  std::map<HWND, Surface> surfaces;   // main thread only
  bool vsync = false;
  FrameObserver observer;
};

PresentState& State() {
  static PresentState* state = new PresentState;
  return *state;
}

// Whether the window renderer's GL draws in software. SDL's first choice on a
// desktop is its GL renderer; where that GL has no graphics hardware under it,
// each present would convert the frame into the rasteriser's texture layout,
// wake the rasteriser's worker threads (one per core) to draw it, and copy the
// result to the display once more. SDL's software renderer puts the frame into
// the window's image itself, on this thread, for a fraction of that.
bool RendererRasterisesInSoftware(SDL_Renderer* renderer) {
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(renderer, &info) != 0 || (info.flags & SDL_RENDERER_SOFTWARE) != 0) return false;
  if (info.name == nullptr || std::strncmp(info.name, "opengl", 6) != 0) return false;
  // The renderer's context is the current one right after its creation.
  if (SDL_GL_GetCurrentContext() == nullptr) return false;
  using GetStringFunction = const unsigned char* (*)(unsigned int);
  auto getString = reinterpret_cast<GetStringFunction>(SDL_GL_GetProcAddress("glGetString"));
  if (getString == nullptr) return false;
  constexpr unsigned int kGlRenderer = 0x1F01;
  return Platform::Gl::IsSoftwareRasteriser(reinterpret_cast<const char*>(getString(kGlRenderer)));
}

int RenderDriverIndex(const char* name) {
  const int count = SDL_GetNumRenderDrivers();
  for (int index = 0; index < count; ++index) {
    SDL_RendererInfo info{};
    if (SDL_GetRenderDriverInfo(index, &info) == 0 && info.name != nullptr && std::strcmp(info.name, name) == 0) {
      return index;
    }
  }
  return -1;
}

// SDL's first choice of renderer, or its software renderer in place of a GL
// that rasterises in software. A renderer named by the user (SDL_RENDER_DRIVER)
// is kept as it is.
SDL_Renderer* CreateWindowRenderer(SDL_Window* sdl, bool vsync) {
  const Uint32 flags = SDL_RENDERER_TARGETTEXTURE | (vsync ? SDL_RENDERER_PRESENTVSYNC : 0);
  SDL_Renderer* renderer = SDL_CreateRenderer(sdl, -1, flags);
  if (renderer == nullptr || SDL_GetHint(SDL_HINT_RENDER_DRIVER) != nullptr ||
      !RendererRasterisesInSoftware(renderer)) {
    return renderer;
  }
  const int software = RenderDriverIndex("software");
  if (software < 0) return renderer;
  SDL_DestroyRenderer(renderer);
  // The software renderer draws into the window's surface; without this SDL
  // would make that surface a GL texture again.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  renderer = SDL_CreateRenderer(sdl, software, flags);
  return renderer != nullptr ? renderer : SDL_CreateRenderer(sdl, -1, flags);
}

void DestroySurface(Surface& surface) {
  if (surface.upload != nullptr) SDL_DestroyTexture(surface.upload);
  if (surface.target != nullptr) SDL_DestroyTexture(surface.target);
  if (surface.renderer != nullptr) SDL_DestroyRenderer(surface.renderer);
  surface = Surface{};
}

// The window's surface, made or re-sized to the client size; null without
// an SDL window or a renderer.
Surface* SurfaceOf(HWND window) {
  SDL_Window* sdl = Platform::User::SdlWindowOf(window);
  if (sdl == nullptr) return nullptr;
  PresentState& state = State();
  bool vsync = false;
  {
    std::lock_guard<std::mutex> guard(state.lock);
    vsync = state.vsync;
  }
  Surface& surface = state.surfaces[window];
  if (surface.sdl != sdl) DestroySurface(surface);
  if (surface.renderer == nullptr) {
    surface.sdl = sdl;
    surface.renderer = CreateWindowRenderer(sdl, vsync);
    // A GL renderer makes SDL create the window's X window again, where the window was
    // first created: a window moved since (a dialog placed beside its owner) goes back
    // where the window layer put it.
    RECT placed{};
    int x = 0;
    int y = 0;
    SDL_GetWindowPosition(sdl, &x, &y);
    if (GetWindowRect(window, &placed) && (placed.left != x || placed.top != y)) {
      SDL_SetWindowPosition(sdl, placed.left, placed.top);
    }
    if (surface.renderer == nullptr) {
      state.surfaces.erase(window);
      return nullptr;
    }
    surface.vsync = vsync;
  } else if (surface.vsync != vsync) {
    SDL_RenderSetVSync(surface.renderer, vsync ? 1 : 0);
    surface.vsync = vsync;
  }
  int width = 0;
  int height = 0;
  SDL_GetWindowSize(sdl, &width, &height);
  if (width < 1) width = 1;
  if (height < 1) height = 1;
  if (surface.target == nullptr || width != surface.width || height != surface.height) {
    if (surface.target != nullptr) SDL_DestroyTexture(surface.target);
    surface.target =
        SDL_CreateTexture(surface.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, width, height);
    if (surface.target == nullptr) {
      DestroySurface(surface);
      state.surfaces.erase(window);
      return nullptr;
    }
    SDL_SetTextureBlendMode(surface.target, SDL_BLENDMODE_NONE);
    surface.width = width;
    surface.height = height;
    surface.uploadIsFrame = false;
    // New contents start black.
    SDL_SetRenderTarget(surface.renderer, surface.target);
    SDL_SetRenderDrawColor(surface.renderer, 0, 0, 0, 255);
    SDL_RenderClear(surface.renderer);
  }
  return &surface;
}

// Draws a frame kept in the upload texture into the target, before anything
// else is drawn over it.
void SettleFrame(Surface& surface) {
  if (!surface.uploadIsFrame) return;
  SDL_SetRenderTarget(surface.renderer, surface.target);
  SDL_RenderCopyEx(surface.renderer, surface.upload, nullptr, &surface.frameDest, 0, nullptr, surface.frameFlip);
  surface.uploadIsFrame = false;
}

bool Upload(Surface& surface, const DibView& dib, int srcX, int srcY, int width, int height) {
  if (surface.upload == nullptr || surface.uploadWidth != width || surface.uploadHeight != height) {
    if (surface.upload != nullptr) SDL_DestroyTexture(surface.upload);
    surface.upload =
        SDL_CreateTexture(surface.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, width, height);
    if (surface.upload == nullptr) return false;
    SDL_SetTextureBlendMode(surface.upload, SDL_BLENDMODE_NONE);
    surface.uploadWidth = width;
    surface.uploadHeight = height;
  }
  void* pixels = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(surface.upload, nullptr, &pixels, &pitch) != 0) return false;
  auto* out = static_cast<std::uint8_t*>(pixels);
  // XRGB rows go in as they are: the window's textures are drawn without
  // blending, so the fourth byte is never read.
  const bool direct = dib.bitCount == 32 && dib.masks[0] == 0xFF0000 && dib.masks[1] == 0xFF00 && dib.masks[2] == 0xFF;
  for (int row = 0; row < height; ++row, out += pitch) {
    auto* line = reinterpret_cast<std::uint32_t*>(out);
    const std::uint8_t* source = DibRow(dib, srcY + row);
    if (source == nullptr) {
      // A scan line the caller did not pass: black.
      std::fill(line, line + width, 0u);
    } else if (direct) {
      std::memcpy(line, source + static_cast<std::ptrdiff_t>(srcX) * 4, static_cast<std::size_t>(width) * 4);
    } else {
      ReadDibRow(dib, source, srcX, width, line);
    }
  }
  SDL_UnlockTexture(surface.upload);
  return true;
}

// The DIB's rows as XRGB, top row first, for a window drawn through GL.
bool DrawDibOnTarget(Platform::Gl::WindowTarget* target, const DibView& dib, int srcX, int srcY, int srcWidth,
                     int srcHeight, const SDL_Rect& dest, SDL_RendererFlip flip, bool smooth) {
  if (srcWidth < 1 || srcHeight < 1) return false;
  std::vector<std::uint32_t> rows(static_cast<std::size_t>(srcWidth) * static_cast<std::size_t>(srcHeight));
  for (int row = 0; row < srcHeight; ++row) {
    std::uint32_t* line = rows.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(srcWidth);
    const std::uint8_t* source = DibRow(dib, srcY + row);
    if (source == nullptr) {
      std::fill(line, line + srcWidth, 0u);
    } else {
      ReadDibRow(dib, source, srcX, srcWidth, line);
    }
  }
  return target->DrawRows(rows.data(), srcWidth, srcHeight, dest, flip, smooth);
}

}  // namespace

bool DrawDibOnWindow(HWND window, const DibView& dib, int srcX, int srcY, int srcWidth, int srcHeight,
                     const SDL_Rect& dest, SDL_RendererFlip flip, bool smooth) {
  if (Platform::Gl::WindowTarget* target = Platform::Gl::WindowTargetOf(window)) {
    return DrawDibOnTarget(target, dib, srcX, srcY, srcWidth, srcHeight, dest, flip, smooth);
  }
  Surface* surface = SurfaceOf(window);
  if (surface == nullptr) return false;
  const bool whole = dest.x <= 0 && dest.y <= 0 && dest.x + dest.w >= surface->width &&
                     dest.y + dest.h >= surface->height;
  if (!whole) SettleFrame(*surface);
  if (!Upload(*surface, dib, srcX, srcY, srcWidth, srcHeight)) return false;
  SDL_SetTextureScaleMode(surface->upload, smooth ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
  if (whole) {
    surface->uploadIsFrame = true;
    surface->frameDest = dest;
    surface->frameFlip = flip;
    return true;
  }
  SDL_SetRenderTarget(surface->renderer, surface->target);
  return SDL_RenderCopyEx(surface->renderer, surface->upload, nullptr, &dest, 0, nullptr, flip) == 0;
}

bool FillOnWindow(HWND window, const SDL_Rect& rect, COLORREF color) {
  if (Platform::Gl::WindowTarget* target = Platform::Gl::WindowTargetOf(window)) return target->Fill(rect, color);
  Surface* surface = SurfaceOf(window);
  if (surface == nullptr) return false;
  SettleFrame(*surface);
  SDL_SetRenderTarget(surface->renderer, surface->target);
  SDL_SetRenderDrawBlendMode(surface->renderer, SDL_BLENDMODE_NONE);
  SDL_SetRenderDrawColor(surface->renderer, static_cast<Uint8>(color & 0xFF), static_cast<Uint8>((color >> 8) & 0xFF),
                         static_cast<Uint8>((color >> 16) & 0xFF), 255);
  return SDL_RenderFillRect(surface->renderer, &rect) == 0;
}

void PresentWindowSurface(HWND window, bool observed) {
  if (Platform::Gl::WindowTarget* target = Platform::Gl::WindowTargetOf(window)) {
    target->Present();
    return;
  }
  Surface* surface = SurfaceOf(window);
  if (surface == nullptr) return;
  SDL_SetRenderTarget(surface->renderer, nullptr);
  SDL_RenderSetViewport(surface->renderer, nullptr);
  if (surface->uploadIsFrame) {
    // The frame covers the whole window: nothing to clear first.
    SDL_RenderCopyEx(surface->renderer, surface->upload, nullptr, &surface->frameDest, 0, nullptr,
                     surface->frameFlip);
  } else {
    SDL_RenderCopy(surface->renderer, surface->target, nullptr, nullptr);
  }
  PresentState& state = State();
  FrameObserver observer;
  if (observed) {
    std::lock_guard<std::mutex> guard(state.lock);
    observer = state.observer;
  }
  if (observer) {
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(surface->width) * surface->height);
    const SDL_Rect whole{0, 0, surface->width, surface->height};
    if (SDL_RenderReadPixels(surface->renderer, &whole, SDL_PIXELFORMAT_ARGB8888, pixels.data(),
                             surface->width * 4) == 0) {
      for (std::uint32_t& pixel : pixels) pixel &= 0x00FFFFFFu;
      observer(PresentedFrame{window, surface->width, surface->height, pixels.data()});
    }
  }
  SDL_RenderPresent(surface->renderer);
}

void DropWindowSurface(HWND window) {
  PresentState& state = State();
  auto found = state.surfaces.find(window);
  if (found == state.surfaces.end()) return;
  DestroySurface(found->second);
  state.surfaces.erase(found);
}

bool HasWindowRenderer(HWND window) {
  PresentState& state = State();
  auto found = state.surfaces.find(window);
  return found != state.surfaces.end() && found->second.renderer != nullptr;
}

bool FrameObserverInstalled() {
  PresentState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  return static_cast<bool>(state.observer);
}

void HandOverFrame(const PresentedFrame& frame) {
  PresentState& state = State();
  FrameObserver observer;
  {
    std::lock_guard<std::mutex> guard(state.lock);
    observer = state.observer;
  }
  if (observer) observer(frame);
}

}  // namespace Platform::Gdi

namespace Platform {

void SetPresentVSync(bool on) {
  Gdi::PresentState& state = Gdi::State();
  std::lock_guard<std::mutex> guard(state.lock);
  state.vsync = on;
}

bool GetPresentVSync() {
  Gdi::PresentState& state = Gdi::State();
  std::lock_guard<std::mutex> guard(state.lock);
  return state.vsync;
}

void SetFrameObserver(FrameObserver observer) {
  Gdi::PresentState& state = Gdi::State();
  std::lock_guard<std::mutex> guard(state.lock);
  state.observer = std::move(observer);
}

bool QueueInputEvent(HWND window, SDL_Event event) {
  SDL_Window* sdl = window != nullptr ? User::SdlWindowOf(window) : nullptr;
  const Uint32 id = sdl != nullptr ? SDL_GetWindowID(sdl) : 0;
  switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      if (event.key.windowID == 0) event.key.windowID = id;
      break;
    case SDL_MOUSEMOTION:
      if (event.motion.windowID == 0) event.motion.windowID = id;
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      if (event.button.windowID == 0) event.button.windowID = id;
      break;
    case SDL_MOUSEWHEEL:
      if (event.wheel.windowID == 0) event.wheel.windowID = id;
      break;
    case SDL_TEXTINPUT:
      if (event.text.windowID == 0) event.text.windowID = id;
      break;
    case SDL_WINDOWEVENT:
      if (event.window.windowID == 0) event.window.windowID = id;
      break;
    default:
      break;
  }
  if (event.common.timestamp == 0) event.common.timestamp = SDL_GetTicks();
  return SDL_PushEvent(&event) == 1;
}

}  // namespace Platform
