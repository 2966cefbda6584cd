// Swap chain 0 of a Direct3D 9 device: one back buffer (presents copy, so
// every buffer of the chain is that one), and the picture of the window it
// presents to. A present copies the source rectangle of the back buffer onto
// the destination rectangle of the picture (stretched smoothly when the sizes
// differ), hands the picture to the frame observer, and on a desktop shows it
// on the window. Headless nothing waits for a refresh.
#include <epoxy/gl.h>

#include <algorithm>

#include "D3D9Objects.h"
#include "GlCore.h"
#include "SdlVideo.h"
#include "WindowSurface.h"

namespace Platform::D3D9 {

SwapChain::SwapChain(Device* device, const D3DPRESENT_PARAMETERS& parameters, HWND window)
    : device_(device), parameters_(parameters), window_(window) {}

SwapChain::~SwapChain() {
  delete backBuffer_;
  if (exclusive_) Platform::User::LeaveExclusiveMode(window_);
  if (OnVideoThread() && Platform::Gl::IsStarted()) {
    if (pictureFramebuffer_ != 0) glDeleteFramebuffers(1, &pictureFramebuffer_);
    if (picture_ != 0) glDeleteTextures(1, &picture_);
    TouchedGl();
  } else if (picture_ != 0) {
    DeleteTextureLater(picture_);
  }
}

HRESULT SwapChain::Start() {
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
  const bool lockable = (parameters_.Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER) != 0;
  backBuffer_ = new Surface(device_, device_, FindFormat(desc.Format), desc, lockable);
  return backBuffer_->Make() ? D3D_OK : D3DERR_OUTOFVIDEOMEMORY;
}

HRESULT SwapChain::QueryInterface(REFIID iid, void** object) {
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
  if (!OnVideoThread() || surface == nullptr) return D3DERR_INVALIDCALL;
  *surface = nullptr;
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

bool SwapChain::PictureFor(int width, int height) {
  if (picture_ != 0 && width == pictureWidth_ && height == pictureHeight_) return true;
  if (picture_ == 0) glGenTextures(1, &picture_);
  if (pictureFramebuffer_ == 0) glGenFramebuffers(1, &pictureFramebuffer_);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, picture_);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, pictureFramebuffer_);
  glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, picture_, 0);
  glDrawBuffer(GL_COLOR_ATTACHMENT0);
  if (glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return false;
  // A new picture starts black: what no present covered shows nothing.
  const GLfloat black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  glClearBufferfv(GL_COLOR, 0, black);
  pictureWidth_ = width;
  pictureHeight_ = height;
  return true;
}

HRESULT SwapChain::Present(const RECT* source, const RECT* dest, HWND windowOverride, const RGNDATA*, DWORD) {
  if (!OnVideoThread()) return D3DERR_INVALIDCALL;
  if (device_->PresentLosesDevice()) return D3DERR_DEVICELOST;
  // Rectangles need the copy effect, which keeps the back buffer as it is.
  if ((source != nullptr || dest != nullptr) && parameters_.SwapEffect != D3DSWAPEFFECT_COPY) {
    return D3DERR_INVALIDCALL;
  }
  const D3DSURFACE_DESC& buffer = backBuffer_->desc();
  const RECT from = source != nullptr ? *source
                                      : RECT{0, 0, static_cast<LONG>(buffer.Width), static_cast<LONG>(buffer.Height)};
  if (from.left < 0 || from.top < 0 || from.left >= from.right || from.top >= from.bottom ||
      static_cast<UINT>(from.right) > buffer.Width || static_cast<UINT>(from.bottom) > buffer.Height) {
    return D3DERR_INVALIDCALL;
  }
  const HWND window = windowOverride != nullptr ? windowOverride : window_;
  SDL_Window* sdl = Platform::User::SdlWindowOf(window);
  // A window that is gone shows nothing, which is no failure.
  if (sdl == nullptr) return D3D_OK;
  RECT client{};
  GetClientRect(window, &client);
  const int width = std::max<LONG>(1, client.right);
  const int height = std::max<LONG>(1, client.bottom);
  const RECT to = dest != nullptr ? *dest : RECT{0, 0, width, height};
  if (to.left >= to.right || to.top >= to.bottom) return D3DERR_INVALIDCALL;
  DeleteLeftTextures();
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_FRAMEBUFFER_SRGB);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  if (!PictureFor(width, height)) {
    TouchedGl();
    return D3DERR_INVALIDCALL;
  }
  glBindFramebuffer(GL_READ_FRAMEBUFFER, device_->ReadFramebuffer());
  if (!AttachForTransfer(GL_READ_FRAMEBUFFER, *backBuffer_->format(), backBuffer_->place())) {
    TouchedGl();
    return D3DERR_INVALIDCALL;
  }
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, pictureFramebuffer_);
  const bool same = from.right - from.left == to.right - to.left && from.bottom - from.top == to.bottom - to.top;
  glBlitFramebuffer(from.left, from.top, from.right, from.bottom, to.left, to.top, to.right, to.bottom,
                    GL_COLOR_BUFFER_BIT, same ? GL_NEAREST : GL_LINEAR);
  if (Platform::Gdi::FrameObserverInstalled()) {
    // GL packs each pixel as A << 24 | R << 16 | G << 8 | B; clearing the top
    // byte leaves XRGB. Row 0 is the top row, so the rows come out top-down.
    frame_.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, pictureFramebuffer_);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glReadPixels(0, 0, width, height, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, frame_.data());
    for (std::uint32_t& pixel : frame_) pixel &= 0x00FFFFFFu;
    Platform::Gdi::HandOverFrame(PresentedFrame{window, width, height, frame_.data()});
  }
  Platform::Gl::ContextInfo info;
  const bool headless = !Platform::Gl::Query(&info) || info.headless;
  if (!headless && (SDL_GetWindowFlags(sdl) & SDL_WINDOW_OPENGL) != 0 && Platform::Gl::MakeCurrentOnWindow(sdl)) {
    int drawableWidth = 0;
    int drawableHeight = 0;
    SDL_GL_GetDrawableSize(sdl, &drawableWidth, &drawableHeight);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, pictureFramebuffer_);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // The window's rows count from its bottom: the blit turns the picture over.
    glBlitFramebuffer(0, 0, width, height, 0, drawableHeight, drawableWidth, 0, GL_COLOR_BUFFER_BIT,
                      drawableWidth == width && drawableHeight == height ? GL_NEAREST : GL_LINEAR);
    SDL_GL_SetSwapInterval(parameters_.PresentationInterval == D3DPRESENT_INTERVAL_IMMEDIATE ? 0 : 1);
    SDL_GL_SwapWindow(sdl);
    Platform::Gl::MakeCurrentOffscreen();
  }
  TouchedGl();
  return D3D_OK;
}

}  // namespace Platform::D3D9
