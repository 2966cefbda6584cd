// Swap chain 0 of a Direct3D 9 device: one back buffer (presents copy, so
// every buffer of the chain is that one), and the picture of the window it
// presents to. A present copies the source rectangle of the back buffer onto
// the destination rectangle of the picture (stretched smoothly when the sizes
// differ), hands the picture to the frame observer, and on a desktop shows it
// on the window. Headless nothing waits for a refresh. GDI's fills and DIB
// blits on the window draw into the same picture, so the strips a present
// leaves around its rectangle can be painted through GDI.
#include <epoxy/gl.h>

#include <algorithm>
#include <utility>

#include "D3D9Objects.h"
#include "GlCore.h"
#include "SdlVideo.h"
#include "WindowSurface.h"

namespace Platform::D3D9 {

// Only stores the arguments; the back buffer and all GL objects are made later, by Start and
// PictureFor.
SwapChain::SwapChain(Device* device, const D3DPRESENT_PARAMETERS& parameters, HWND window)
    : device_(device), parameters_(parameters), window_(window) {}

SwapChain::~SwapChain() {
  // Clearing the window target first stops GDI drawing on the window from reaching this chain
  // while it is being torn down.
  Platform::Gl::ClearWindowTarget(window_, this);
  delete backBuffer_;
  if (exclusive_) Platform::User::LeaveExclusiveMode(window_);
  // A zero name marks a texture that was never generated, and both loops below skip it.
  const unsigned textures[] = {picture_, upload_};
  // GL names can be deleted here only on the video thread once GL is running; otherwise the
  // textures go to DeleteTextureLater.
  if (OnVideoThread() && Platform::Gl::IsStarted()) {
    const GLuint framebuffers[] = {pictureFramebuffer_, uploadFramebuffer_};
    for (GLuint framebuffer : framebuffers) {
      if (framebuffer != 0) glDeleteFramebuffers(1, &framebuffer);
    }
    for (GLuint texture : textures) {
      if (texture != 0) glDeleteTextures(1, &texture);
    }
    TouchedGl();
  } else {
    for (unsigned texture : textures) {
      if (texture != 0) DeleteTextureLater(texture);
    }
  }
}

HRESULT SwapChain::Start() {
  // Full screen needs an SDL window and exclusive mode at the back buffer's size. exclusive_
  // records success so the destructor leaves that mode, even if a later step of Start fails.
  if (!parameters_.Windowed) {
    if (Platform::User::SdlWindowOf(window_) == nullptr) return D3DERR_INVALIDCALL;
    if (Platform::User::EnterExclusiveMode(window_, -1, static_cast<int>(parameters_.BackBufferWidth),
                                           static_cast<int>(parameters_.BackBufferHeight)) != DISP_CHANGE_SUCCESSFUL) {
      return D3DERR_NOTAVAILABLE;
    }
    exclusive_ = true;
  }
  D3DSURFACE_DESC desc{};
  desc.Format = parameters_.BackBufferFormat;
  desc.Type = D3DRTYPE_SURFACE;
  desc.Usage = D3DUSAGE_RENDERTARGET;
  desc.Pool = D3DPOOL_DEFAULT;
  desc.Width = parameters_.BackBufferWidth;
  desc.Height = parameters_.BackBufferHeight;
  // The back buffer is a default-pool render target, lockable only when the present flags ask for
  // it.
  const bool lockable = (parameters_.Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER) != 0;
  backBuffer_ = new Surface(device_, device_, FindFormat(desc.Format), desc, lockable);
  // If Make fails after exclusive mode was entered, the mode stays until the destructor runs.
  if (!backBuffer_->Make()) return D3DERR_OUTOFVIDEOMEMORY;
  // GDI's drawing on the window goes into the picture from now on.
  if (Platform::User::SdlWindowOf(window_) != nullptr) {
    Platform::Gdi::DropWindowSurface(window_);
    Platform::Gl::SetWindowTarget(window_, this);
  }
  return D3D_OK;
}

HRESULT SwapChain::QueryInterface(REFIID iid, void** object) {
  // On success the caller gets an added reference; on any unknown interface the output is set to
  // null.
  if (object == nullptr) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IDirect3DSwapChain9) {
    AddRef();
    *object = static_cast<IDirect3DSwapChain9*>(this);
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

HRESULT SwapChain::GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** surface) {
  // The output stays untouched when the thread or pointer check fails, but is nulled before the
  // type and index checks.
  if (!OnVideoThread() || surface == nullptr) return D3DERR_INVALIDCALL;
  *surface = nullptr;
  // Every index below BackBufferCount yields the one back buffer: with a count of 2, indices 0 and
  // 1 both return the same surface, each with an added reference the caller must release.
  if (type != D3DBACKBUFFER_TYPE_MONO || index >= parameters_.BackBufferCount) return D3DERR_INVALIDCALL;
  backBuffer_->AddRef();
  *surface = backBuffer_;
  return D3D_OK;
}

HRESULT SwapChain::GetPresentParameters(D3DPRESENT_PARAMETERS* parameters) {
  if (!OnVideoThread() || parameters == nullptr) return D3DERR_INVALIDCALL;
  *parameters = parameters_;
  return D3D_OK;
}

bool SwapChain::PictureFor(HWND window) {
  if (Platform::User::SdlWindowOf(window) == nullptr) return false;
  RECT client{};
  GetClientRect(window, &client);
  // A zero-sized client area, such as a minimized window, still gets a 1 by 1 picture.
  const int width = std::max<LONG>(1, client.right);
  const int height = std::max<LONG>(1, client.bottom);
  PrepareGl();
  // The picture is kept while the window and size match, so earlier presents and GDI drawing
  // survive; any change reallocates its storage below and loses the old contents.
  if (picture_ != 0 && window == pictureWindow_ && width == pictureWidth_ && height == pictureHeight_) {
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, pictureFramebuffer_);
    return true;
  }
  if (picture_ == 0) glGenTextures(1, &picture_);
  if (pictureFramebuffer_ == 0) glGenFramebuffers(1, &pictureFramebuffer_);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, picture_);
  // A single level makes the texture complete without mipmaps, so it can be attached and blitted.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  // With no unpack buffer bound, the null pointer means no initial data rather than an offset into
  // a buffer.
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, pictureFramebuffer_);
  glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, picture_, 0);
  glDrawBuffer(GL_COLOR_ATTACHMENT0);
  // On failure the window and size are not recorded, so the next call rebuilds the picture again.
  if (glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return false;
  // A new picture starts black: what nothing covered shows nothing.
  const GLfloat black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  glClearBufferfv(GL_COLOR, 0, black);
  pictureWindow_ = window;
  pictureWidth_ = width;
  pictureHeight_ = height;
  return true;
}

void SwapChain::ShowPicture(HWND window) {
  SDL_Window* sdl = Platform::User::SdlWindowOf(window);
  if (sdl == nullptr || picture_ == 0) return;
  // The read-back runs only while an observer is installed; frame_ is reused from one present to
  // the next and resized to the current picture.
  if (Platform::Gdi::FrameObserverInstalled()) {
    // GL packs each pixel as A << 24 | R << 16 | G << 8 | B; clearing the top
    // byte leaves XRGB. Row 0 is the top row, so the rows come out top-down.
    frame_.resize(static_cast<std::size_t>(pictureWidth_) * static_cast<std::size_t>(pictureHeight_));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, pictureFramebuffer_);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    // Pixels are four bytes, so an alignment of 4 and a row length of 0 give tightly packed rows.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glReadPixels(0, 0, pictureWidth_, pictureHeight_, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, frame_.data());
    for (std::uint32_t& pixel : frame_) pixel &= 0x00FFFFFFu;
    Platform::Gdi::HandOverFrame(PresentedFrame{window, pictureWidth_, pictureHeight_, frame_.data()});
  }
  Platform::Gl::ContextInfo info;
  // If the context cannot be queried, the present is treated as headless and only the observer
  // sees the frame.
  const bool headless = !Platform::Gl::Query(&info) || info.headless;
  if (!headless && (SDL_GetWindowFlags(sdl) & SDL_WINDOW_OPENGL) != 0 && Platform::Gl::MakeCurrentOnWindow(sdl)) {
    int drawableWidth = 0;
    int drawableHeight = 0;
    SDL_GL_GetDrawableSize(sdl, &drawableWidth, &drawableHeight);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, pictureFramebuffer_);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // The window's rows count from its bottom: the blit turns the picture over.
    glBlitFramebuffer(0, 0, pictureWidth_, pictureHeight_, 0, drawableHeight, drawableWidth, 0, GL_COLOR_BUFFER_BIT,
                      drawableWidth == pictureWidth_ && drawableHeight == pictureHeight_ ? GL_NEAREST : GL_LINEAR);
    // Immediate presentation turns vsync off; any other interval, even one above 1, waits for one
    // refresh.
    SDL_GL_SetSwapInterval(parameters_.PresentationInterval == D3DPRESENT_INTERVAL_IMMEDIATE ? 0 : 1);
    SDL_GL_SwapWindow(sdl);
    // Later GL work in this file expects the offscreen context, so the window's context is left at
    // once.
    Platform::Gl::MakeCurrentOffscreen();
  }
}

HRESULT SwapChain::Present(const RECT* source, const RECT* dest, HWND windowOverride, const RGNDATA*, DWORD) {
  if (!OnVideoThread()) return D3DERR_INVALIDCALL;
  // The device-lost check comes before any argument check, so a lost device always reports lost.
  if (device_->PresentLosesDevice()) return D3DERR_DEVICELOST;
  // Rectangles need the copy effect, which keeps the back buffer as it is.
  if ((source != nullptr || dest != nullptr) && parameters_.SwapEffect != D3DSWAPEFFECT_COPY) {
    return D3DERR_INVALIDCALL;
  }
  const D3DSURFACE_DESC& buffer = backBuffer_->desc();
  const RECT from = source != nullptr ? *source
                                      : RECT{0, 0, static_cast<LONG>(buffer.Width), static_cast<LONG>(buffer.Height)};
  // For a 640 by 480 back buffer, a source of {0,0,640,480} passes, while {0,0,641,480} or a
  // rectangle with left equal to right fails.
  if (from.left < 0 || from.top < 0 || from.left >= from.right || from.top >= from.bottom ||
      static_cast<UINT>(from.right) > buffer.Width || static_cast<UINT>(from.bottom) > buffer.Height) {
    return D3DERR_INVALIDCALL;
  }
  // The destination is only required to be non-empty; parts of it outside the picture are clipped
  // by the blit.
  if (dest != nullptr && (dest->left >= dest->right || dest->top >= dest->bottom)) return D3DERR_INVALIDCALL;
  const HWND window = windowOverride != nullptr ? windowOverride : window_;
  // A window that is gone shows nothing, which is no failure.
  if (Platform::User::SdlWindowOf(window) == nullptr) return D3D_OK;
  // Making the picture also leaves its framebuffer bound for drawing.
  if (!PictureFor(window)) {
    TouchedGl();
    return D3DERR_INVALIDCALL;
  }
  const RECT to = dest != nullptr ? *dest : RECT{0, 0, pictureWidth_, pictureHeight_};
  // The back buffer is attached to the device's read framebuffer, since the blit needs a
  // framebuffer as its source.
  glBindFramebuffer(GL_READ_FRAMEBUFFER, device_->ReadFramebuffer());
  if (!AttachForTransfer(GL_READ_FRAMEBUFFER, *backBuffer_->format(), backBuffer_->place())) {
    TouchedGl();
    return D3DERR_INVALIDCALL;
  }
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, pictureFramebuffer_);
  // Copying 640 by 480 onto 1280 by 960 differs in size and is filtered linearly; an equal size
  // copies pixels unfiltered.
  const bool same = from.right - from.left == to.right - to.left && from.bottom - from.top == to.bottom - to.top;
  glBlitFramebuffer(from.left, from.top, from.right, from.bottom, to.left, to.top, to.right, to.bottom,
                    GL_COLOR_BUFFER_BIT, same ? GL_NEAREST : GL_LINEAR);
  ShowPicture(window);
  TouchedGl();
  return D3D_OK;
}

bool SwapChain::Fill(const SDL_Rect& rect, std::uint32_t colorRef) {
  if (!OnVideoThread()) return false;
  // An empty rectangle succeeds without touching GL or the picture.
  if (rect.w <= 0 || rect.h <= 0) return true;
  if (!PictureFor(window_)) {
    TouchedGl();
    return false;
  }
  glEnable(GL_SCISSOR_TEST);
  // The scissor limits the clear to the rectangle; it is turned off again so later blits and
  // clears are not cut.
  glScissor(rect.x, rect.y, rect.w, rect.h);
  // COLORREF: 0x00BBGGRR, drawn opaque.
  const GLfloat colour[4] = {static_cast<float>(colorRef & 0xFF) / 255.0f,
                             static_cast<float>((colorRef >> 8) & 0xFF) / 255.0f,
                             static_cast<float>((colorRef >> 16) & 0xFF) / 255.0f, 1.0f};
  // For 0x000080FF the clear is red 1.0, green 128/255 and blue 0.
  glClearBufferfv(GL_COLOR, 0, colour);
  glDisable(GL_SCISSOR_TEST);
  // Success is read from the GL error state after the clear.
  const bool drawn = glGetError() == GL_NO_ERROR;
  TouchedGl();
  return drawn;
}

bool SwapChain::DrawRows(const std::uint32_t* rows, int width, int height, const SDL_Rect& dest,
                         SDL_RendererFlip flip, bool smooth) {
  if (!OnVideoThread() || rows == nullptr || width <= 0 || height <= 0) return false;
  if (!PictureFor(window_)) {
    TouchedGl();
    return false;
  }
  // The rows go in opaque: the fourth byte of XRGB is not alpha.
  std::vector<std::uint32_t> opaque(rows, rows + static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (std::uint32_t& pixel : opaque) pixel |= 0xFF000000u;
  if (upload_ == 0) glGenTextures(1, &upload_);
  if (uploadFramebuffer_ == 0) glGenFramebuffers(1, &uploadFramebuffer_);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, upload_);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
  // The upload texture is reallocated at each call's size, so one texture serves images of any
  // size.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, opaque.data());
  glBindFramebuffer(GL_READ_FRAMEBUFFER, uploadFramebuffer_);
  glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, upload_, 0);
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  GLint x0 = dest.x;
  GLint x1 = dest.x + dest.w;
  GLint y0 = dest.y;
  GLint y1 = dest.y + dest.h;
  // Flipping swaps the ends of the destination, so the blit mirrors the image: with x 10 and w
  // 100, a horizontal flip draws from 110 to 10.
  if ((flip & SDL_FLIP_HORIZONTAL) != 0) std::swap(x0, x1);
  if ((flip & SDL_FLIP_VERTICAL) != 0) std::swap(y0, y1);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, pictureFramebuffer_);
  // smooth picks linear filtering, which only matters when the destination size differs from width
  // by height.
  glBlitFramebuffer(0, 0, width, height, x0, y0, x1, y1, GL_COLOR_BUFFER_BIT, smooth ? GL_LINEAR : GL_NEAREST);
  const bool drawn = glGetError() == GL_NO_ERROR;
  TouchedGl();
  return drawn;
}

void SwapChain::Present() {
  // Shows the picture as it stands, without copying the back buffer, so GDI drawing becomes
  // visible; a changed window size first gives a new, black picture.
  if (!OnVideoThread() || !PictureFor(window_)) return;
  ShowPicture(window_);
  TouchedGl();
}

}  // namespace Platform::D3D9
