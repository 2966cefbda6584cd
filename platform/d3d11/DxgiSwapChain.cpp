// Swap chains: a window's picture kept in one texture of the Direct3D 11
// device, made through the device like any other texture. Presenting copies
// that buffer to the window (on a desktop: a blit onto the window's own
// framebuffer and a swap) and hands the frame to the frame observer. There is
// no rotation of buffers: the present copies, so buffer 0 is the only one the
// application draws into, as with the discard effect.
//
// While a swap chain holds its window, the window is a GL window target
// (GlWindowTarget.h): gdi32 draws its fills and DIB blits into buffer 0 and
// its presents are this swap chain's. For a multisample buffer, GDI drawing
// goes onto the resolved picture, which the next present then shows.
#include <epoxy/gl.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "DxgiInternal.h"
#include "GlCore.h"
#include "GlWindowTarget.h"
#include "LayerTextures.h"
#include "PlatformCom.h"
#include "PlatformPresent.h"
#include "SdlVideo.h"
#include "Win32D3D11.h"
#include "WindowSurface.h"

namespace Platform::Dxgi {

namespace {

constexpr UINT kPresentTest = 0x1;   // DXGI_PRESENT_TEST: nothing is shown
constexpr UINT kMaxBuffers = 16;
constexpr UINT kMaxSyncInterval = 4;
constexpr HRESULT kAccessDenied = static_cast<HRESULT>(0x80070005u);   // E_ACCESSDENIED

// The buffer formats a window can show.
bool IsDisplayFormat(DXGI_FORMAT format) {
  return format == DXGI_FORMAT_R8G8B8A8_UNORM || format == DXGI_FORMAT_B8G8R8A8_UNORM ||
         format == DXGI_FORMAT_R16G16B16A16_FLOAT;
}

// What the swap chain's GL work changes, put back afterwards, so that the
// device's contexts find the state they set (they are told as well, through
// GlStateTouched, and bind their own again).
class GlStateKeeper {
 public:
  GlStateKeeper() {
    // An error left by earlier GL work is not this work's: it is let go, so
    // that what is checked afterwards is only what the swap chain did.
    for (int drained = 0; drained < 8 && glGetError() != GL_NO_ERROR; ++drained) {
    }
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFramebuffer_);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFramebuffer_);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture_);
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &packBuffer_);
    glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &unpackBuffer_);
    glGetIntegerv(GL_PACK_ALIGNMENT, &packAlignment_);
    glGetIntegerv(GL_PACK_ROW_LENGTH, &packRowLength_);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &unpackAlignment_);
    glGetIntegerv(GL_UNPACK_ROW_LENGTH, &unpackRowLength_);
    glGetIntegerv(GL_UNPACK_SKIP_ROWS, &unpackSkipRows_);
    glGetIntegerv(GL_UNPACK_SKIP_PIXELS, &unpackSkipPixels_);
    glGetIntegerv(GL_SCISSOR_BOX, scissorBox_);
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clearColour_);
    glGetBooleanv(GL_COLOR_WRITEMASK, colourMask_);
    scissor_ = glIsEnabled(GL_SCISSOR_TEST);
    srgb_ = glIsEnabled(GL_FRAMEBUFFER_SRGB);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_FRAMEBUFFER_SRGB);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  }
  ~GlStateKeeper() {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(readFramebuffer_));
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(drawFramebuffer_));
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture_));
    glBindBuffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(packBuffer_));
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, static_cast<GLuint>(unpackBuffer_));
    glPixelStorei(GL_PACK_ALIGNMENT, packAlignment_);
    glPixelStorei(GL_PACK_ROW_LENGTH, packRowLength_);
    glPixelStorei(GL_UNPACK_ALIGNMENT, unpackAlignment_);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, unpackRowLength_);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, unpackSkipRows_);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, unpackSkipPixels_);
    glScissor(scissorBox_[0], scissorBox_[1], scissorBox_[2], scissorBox_[3]);
    glClearColor(clearColour_[0], clearColour_[1], clearColour_[2], clearColour_[3]);
    glColorMask(colourMask_[0], colourMask_[1], colourMask_[2], colourMask_[3]);
    if (scissor_) glEnable(GL_SCISSOR_TEST);
    if (srgb_) glEnable(GL_FRAMEBUFFER_SRGB);
    Platform::D3D11::GlStateTouched();
  }
  GlStateKeeper(const GlStateKeeper&) = delete;
  GlStateKeeper& operator=(const GlStateKeeper&) = delete;

 private:
  GLint readFramebuffer_ = 0;
  GLint drawFramebuffer_ = 0;
  GLint texture_ = 0;
  GLint packBuffer_ = 0;
  GLint unpackBuffer_ = 0;
  GLint packAlignment_ = 4;
  GLint packRowLength_ = 0;
  GLint unpackAlignment_ = 4;
  GLint unpackRowLength_ = 0;
  GLint unpackSkipRows_ = 0;
  GLint unpackSkipPixels_ = 0;
  GLint scissorBox_[4] = {0, 0, 0, 0};
  GLfloat clearColour_[4] = {0, 0, 0, 0};
  GLboolean colourMask_[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
  GLboolean scissor_ = GL_FALSE;
  GLboolean srgb_ = GL_FALSE;
};

// A framebuffer with one colour texture attached; false when GL refuses it.
bool AttachTexture(GLuint* framebuffer, GLenum target, GLuint texture) {
  if (*framebuffer == 0) glGenFramebuffers(1, framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, *framebuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target, texture, 0);
  glDrawBuffer(GL_COLOR_ATTACHMENT0);
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

class SwapChain final : public Platform::Counted<IDXGISwapChain1>, public Platform::Gl::WindowTarget {
 public:
  SwapChain(ID3D11Device* device, HWND window, const SwapChainSettings& settings)
      : device_(device), window_(window), settings_(settings) {
    device_->AddRef();
    Platform::Gl::ContextInfo info;
    headless_ = !Platform::Gl::Query(&info) || info.headless;
  }

  // Makes buffer 0 and takes the window.
  HRESULT Start() {
    ID3D11Texture2D* buffer = nullptr;
    const HRESULT made = MakeBuffer(settings_.width, settings_.height, settings_.format, &buffer);
    if (FAILED(made)) return made;
    buffer_ = buffer;
    Platform::Gdi::DropWindowSurface(window_);
    Platform::Gl::SetWindowTarget(window_, this);
    return S_OK;
  }

  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IDXGIObject || iid == IID_IDXGISwapChain || iid == IID_IDXGISwapChain1) {
      AddRef();
      *object = static_cast<IDXGISwapChain1*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }

  HRESULT Present(UINT syncInterval, UINT flags) override {
    if (!OnMainThread()) return DXGI_ERROR_INVALID_CALL;
    if (syncInterval > kMaxSyncInterval) return DXGI_ERROR_INVALID_CALL;
    if ((flags & kPresentTest) != 0) return S_OK;
    return ShowFrame(static_cast<int>(syncInterval)) ? S_OK : E_FAIL;
  }

  HRESULT GetBuffer(UINT index, REFIID iid, void** surface) override {
    if (!OnMainThread()) return DXGI_ERROR_INVALID_CALL;
    if (surface == nullptr) return E_INVALIDARG;
    *surface = nullptr;
    if (index != 0) return DXGI_ERROR_INVALID_CALL;
    return buffer_->QueryInterface(iid, surface);
  }

  HRESULT SetFullscreenState(BOOL fullscreen, IDXGIOutput* target) override {
    if (!OnMainThread()) return DXGI_ERROR_INVALID_CALL;
    if (!fullscreen) {
      Platform::User::LeaveExclusiveMode(window_);
      return S_OK;
    }
    int display = -1;
    if (target != nullptr) {
      DXGI_OUTPUT_DESC desc{};
      if (FAILED(target->GetDesc(&desc))) return E_INVALIDARG;
      display = Platform::User::DisplayFromDeviceName(desc.DeviceName);
      if (display < 0) return E_INVALIDARG;
    }
    if (Platform::User::SdlWindowOf(window_) == nullptr) return DXGI_ERROR_INVALID_CALL;
    if (Platform::User::EnterExclusiveMode(window_, display, static_cast<int>(settings_.width),
                                           static_cast<int>(settings_.height)) != DISP_CHANGE_SUCCESSFUL) {
      return DXGI_ERROR_NOT_CURRENTLY_AVAILABLE;
    }
    return S_OK;
  }

  HRESULT GetDesc(DXGI_SWAP_CHAIN_DESC* desc) override {
    if (!OnMainThread()) return DXGI_ERROR_INVALID_CALL;
    if (desc == nullptr) return E_INVALIDARG;
    *desc = DXGI_SWAP_CHAIN_DESC{};
    desc->BufferDesc.Width = settings_.width;
    desc->BufferDesc.Height = settings_.height;
    desc->BufferDesc.RefreshRate = settings_.refreshRate;
    desc->BufferDesc.Format = settings_.format;
    desc->SampleDesc = settings_.samples;
    desc->BufferUsage = settings_.usage;
    desc->BufferCount = settings_.bufferCount;
    desc->OutputWindow = window_;
    // Another window taking the display's exclusive mode ends this one's.
    desc->Windowed = Platform::User::IsInExclusiveMode(window_) ? FALSE : TRUE;
    desc->SwapEffect = settings_.swapEffect;
    desc->Flags = settings_.flags;
    return S_OK;
  }

  HRESULT ResizeBuffers(UINT bufferCount, UINT width, UINT height, DXGI_FORMAT format, UINT flags) override {
    if (!OnMainThread()) return DXGI_ERROR_INVALID_CALL;
    // The application must have let go of the buffer: the chain's own
    // reference is the only one left.
    const ULONG references = buffer_->AddRef();
    buffer_->Release();
    if (references > 2) return DXGI_ERROR_INVALID_CALL;
    if (bufferCount > kMaxBuffers) return DXGI_ERROR_INVALID_CALL;
    if (format == DXGI_FORMAT_UNKNOWN) format = settings_.format;
    if (!IsDisplayFormat(format)) return DXGI_ERROR_INVALID_CALL;
    if (width == 0 || height == 0) {
      RECT client{};
      const bool known = Platform::User::SdlWindowOf(window_) != nullptr && GetClientRect(window_, &client);
      if (width == 0) width = known ? static_cast<UINT>(std::max(1L, static_cast<long>(client.right))) : settings_.width;
      if (height == 0) {
        height = known ? static_cast<UINT>(std::max(1L, static_cast<long>(client.bottom))) : settings_.height;
      }
    }
    ID3D11Texture2D* buffer = nullptr;
    const HRESULT made = MakeBuffer(width, height, format, &buffer);
    if (FAILED(made)) return made;
    ReleaseGlObjects();
    buffer_->Release();
    buffer_ = buffer;
    settings_.width = width;
    settings_.height = height;
    settings_.format = format;
    if (bufferCount != 0) settings_.bufferCount = bufferCount;
    settings_.flags = flags;
    return S_OK;
  }

  HRESULT GetContainingOutput(IDXGIOutput** output) override {
    if (!OnMainThread()) return DXGI_ERROR_INVALID_CALL;
    if (output == nullptr) return E_INVALIDARG;
    *output = nullptr;
    if (Platform::User::SdlWindowOf(window_) == nullptr) return DXGI_ERROR_INVALID_CALL;
    int display = Platform::User::DisplayOfWindow(window_);
    if (static_cast<std::size_t>(display) >= AdapterDisplays().size()) display = 0;
    return MakeOutput(display, output);
  }

  // ---- the window target: gdi32's drawing ----

  bool Fill(const SDL_Rect& rect, std::uint32_t colorRef) override {
    if (!OnMainThread()) return false;
    if (rect.w <= 0 || rect.h <= 0) return true;
    GlStateKeeper keeper;
    const GLuint target = DrawTarget();
    if (target == 0) return false;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target);
    glEnable(GL_SCISSOR_TEST);
    // Framebuffer rows count from the buffer's top row, as the client area's do.
    glScissor(rect.x, rect.y, rect.w, rect.h);
    glClearColor(static_cast<float>(colorRef & 0xFF) / 255.0f, static_cast<float>((colorRef >> 8) & 0xFF) / 255.0f,
                 static_cast<float>((colorRef >> 16) & 0xFF) / 255.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    return glGetError() == GL_NO_ERROR;
  }

  bool DrawRows(const std::uint32_t* rows, int width, int height, const SDL_Rect& dest, SDL_RendererFlip flip,
                bool smooth) override {
    if (!OnMainThread() || rows == nullptr || width <= 0 || height <= 0) return false;
    GlStateKeeper keeper;
    const GLuint target = DrawTarget();
    if (target == 0) return false;
    // The rows go in opaque: the fourth byte of XRGB is not alpha.
    std::vector<std::uint32_t> opaque(rows, rows + static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (std::uint32_t& pixel : opaque) pixel |= 0xFF000000u;
    if (upload_ == 0) glGenTextures(1, &upload_);
    glBindTexture(GL_TEXTURE_2D, upload_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, opaque.data());
    if (!AttachTexture(&uploadFramebuffer_, GL_TEXTURE_2D, upload_)) return false;
    GLint x0 = dest.x;
    GLint x1 = dest.x + dest.w;
    GLint y0 = dest.y;
    GLint y1 = dest.y + dest.h;
    if ((flip & SDL_FLIP_HORIZONTAL) != 0) std::swap(x0, x1);
    if ((flip & SDL_FLIP_VERTICAL) != 0) std::swap(y0, y1);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, uploadFramebuffer_);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target);
    glBlitFramebuffer(0, 0, width, height, x0, y0, x1, y1, GL_COLOR_BUFFER_BIT, smooth ? GL_LINEAR : GL_NEAREST);
    return glGetError() == GL_NO_ERROR;
  }

  void Present() override {
    if (OnMainThread()) ShowFrame(0);
  }

 private:
  // The last Release may come from any thread: the window and GL are left
  // alone there (GL names made on the main thread stay until the context goes).
  ~SwapChain() override {
    Platform::Gl::ClearWindowTarget(window_, this);
    if (OnMainThread()) {
      Platform::User::LeaveExclusiveMode(window_);
      if (Platform::Gl::IsStarted()) ReleaseGlObjects();
    }
    if (buffer_ != nullptr) buffer_->Release();
    device_->Release();
  }

  HRESULT MakeBuffer(UINT width, UINT height, DXGI_FORMAT format, ID3D11Texture2D** buffer) {
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = width;
    desc.Height = height;
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = format;
    desc.SampleDesc = settings_.samples;
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE;
    return device_->CreateTexture2D(&desc, nullptr, buffer);
  }

  void ReleaseGlObjects() {
    const GLuint framebuffers[] = {bufferFramebuffer_, resolvedFramebuffer_, uploadFramebuffer_};
    for (GLuint framebuffer : framebuffers) {
      if (framebuffer != 0) glDeleteFramebuffers(1, &framebuffer);
    }
    const GLuint textures[] = {resolved_, upload_};
    for (GLuint texture : textures) {
      if (texture != 0) glDeleteTextures(1, &texture);
    }
    bufferFramebuffer_ = resolvedFramebuffer_ = uploadFramebuffer_ = 0;
    resolved_ = upload_ = 0;
    resolvedHoldsFrame_ = false;
    Platform::D3D11::GlStateTouched();
  }

  // Buffer 0 as a framebuffer (made once per buffer); 0 when GL refuses it.
  GLuint BufferFramebuffer() {
    Platform::D3D11::GlTexture texture;
    if (!Platform::D3D11::GlTextureOf(buffer_, &texture)) return 0;
    multisample_ = texture.samples > 1;
    if (bufferFramebuffer_ != 0) return bufferFramebuffer_;
    if (!AttachTexture(&bufferFramebuffer_, texture.target, texture.name)) return 0;
    return bufferFramebuffer_;
  }

  // A single-sample copy of a multisample buffer, made up to date unless GDI
  // drew on it since the last present.
  GLuint ResolvedFramebuffer(GLuint source) {
    if (resolved_ == 0) {
      glGenTextures(1, &resolved_);
      glBindTexture(GL_TEXTURE_2D, resolved_);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(settings_.width),
                   static_cast<GLsizei>(settings_.height), 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
      if (!AttachTexture(&resolvedFramebuffer_, GL_TEXTURE_2D, resolved_)) return 0;
    }
    if (!resolvedHoldsFrame_) {
      const auto width = static_cast<GLint>(settings_.width);
      const auto height = static_cast<GLint>(settings_.height);
      glBindFramebuffer(GL_READ_FRAMEBUFFER, source);
      glBindFramebuffer(GL_DRAW_FRAMEBUFFER, resolvedFramebuffer_);
      glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    return resolvedFramebuffer_;
  }

  // Where the frame is read from: buffer 0, or its resolved copy.
  GLuint FrameSource() {
    const GLuint buffer = BufferFramebuffer();
    if (buffer == 0 || !multisample_) return buffer;
    return ResolvedFramebuffer(buffer);
  }

  // Where GDI draws: buffer 0, or for a multisample buffer its resolved copy,
  // which then holds the frame until the present.
  GLuint DrawTarget() {
    const GLuint target = FrameSource();
    if (target != 0 && multisample_) resolvedHoldsFrame_ = true;
    return target;
  }

  // Hands the frame to the observer and shows it on the window. A window
  // that is gone shows nothing, which is no failure; a buffer that GL cannot
  // read is.
  bool ShowFrame(int syncInterval) {
    SDL_Window* sdl = Platform::User::SdlWindowOf(window_);
    if (sdl == nullptr) return true;
    GlStateKeeper keeper;
    const GLuint source = FrameSource();
    if (source == 0) return false;
    const auto width = static_cast<GLint>(settings_.width);
    const auto height = static_cast<GLint>(settings_.height);
    if (Platform::Gdi::FrameObserverInstalled()) {
      // GL packs each pixel as the word A << 24 | R << 16 | G << 8 | B (bytes
      // B, G, R, A); clearing the top byte leaves the frame's XRGB. The rows
      // are kept between presents, so a frame costs no allocation.
      frame_.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
      glBindFramebuffer(GL_READ_FRAMEBUFFER, source);
      glReadPixels(0, 0, width, height, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, frame_.data());
      // Row 0 of the buffer is its top row, so the rows come out top-down.
      for (std::uint32_t& pixel : frame_) pixel &= 0x00FFFFFFu;
      Platform::Gdi::HandOverFrame(PresentedFrame{window_, width, height, frame_.data()});
    }
    if (!headless_ && (SDL_GetWindowFlags(sdl) & SDL_WINDOW_OPENGL) != 0 &&
        Platform::Gl::MakeCurrentOnWindow(sdl)) {
      int drawableWidth = 0;
      int drawableHeight = 0;
      SDL_GL_GetDrawableSize(sdl, &drawableWidth, &drawableHeight);
      glBindFramebuffer(GL_READ_FRAMEBUFFER, source);
      glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
      // The window's rows count from its bottom: the blit turns the picture over.
      const bool same = drawableWidth == width && drawableHeight == height;
      glBlitFramebuffer(0, 0, width, height, 0, drawableHeight, drawableWidth, 0, GL_COLOR_BUFFER_BIT,
                        same ? GL_NEAREST : GL_LINEAR);
      SDL_GL_SetSwapInterval(syncInterval > 0 ? 1 : 0);
      SDL_GL_SwapWindow(sdl);
      Platform::Gl::MakeCurrentOffscreen();
    }
    resolvedHoldsFrame_ = false;
    return true;
  }

  ID3D11Device* device_;
  HWND window_;
  SwapChainSettings settings_;
  ID3D11Texture2D* buffer_ = nullptr;
  bool headless_ = true;
  bool multisample_ = false;
  bool resolvedHoldsFrame_ = false;
  GLuint bufferFramebuffer_ = 0;
  GLuint resolved_ = 0;
  GLuint resolvedFramebuffer_ = 0;
  GLuint upload_ = 0;
  GLuint uploadFramebuffer_ = 0;
  std::vector<std::uint32_t> frame_;  // the last frame handed to the observer
};

}  // namespace

HRESULT CreateSwapChain(IUnknown* device, HWND window, const SwapChainSettings& settings,
                        IDXGISwapChain1** swapChain) {
  if (swapChain == nullptr) return DXGI_ERROR_INVALID_CALL;
  *swapChain = nullptr;
  if (device == nullptr || !Platform::D3D11::IsLayerDevice(device)) return E_INVALIDARG;
  if (window == nullptr || Platform::User::SdlWindowOf(window) == nullptr) return DXGI_ERROR_INVALID_CALL;
  if (Platform::Gl::WindowTargetOf(window) != nullptr) return kAccessDenied;
  if (settings.bufferCount == 0 || settings.bufferCount > kMaxBuffers) return DXGI_ERROR_INVALID_CALL;
  if (!IsDisplayFormat(settings.format) || settings.samples.Count == 0) return DXGI_ERROR_INVALID_CALL;
  ID3D11Device* d3dDevice = nullptr;
  if (FAILED(device->QueryInterface(IID_ID3D11Device, reinterpret_cast<void**>(&d3dDevice)))) return E_INVALIDARG;
  SwapChainSettings chosen = settings;
  if (chosen.width == 0 || chosen.height == 0) {
    RECT client{};
    GetClientRect(window, &client);
    if (chosen.width == 0) chosen.width = static_cast<UINT>(std::max(1L, static_cast<long>(client.right)));
    if (chosen.height == 0) chosen.height = static_cast<UINT>(std::max(1L, static_cast<long>(client.bottom)));
  }
  auto* made = new SwapChain(d3dDevice, window, chosen);
  d3dDevice->Release();
  const HRESULT started = made->Start();
  if (FAILED(started)) {
    made->Release();
    return started;
  }
  *swapChain = made;
  // A chain asked for full screen starts there when the display has its
  // mode; otherwise it stays windowed and says so, as a hidden full screen.
  if (!settings.windowed && FAILED(made->SetFullscreenState(TRUE, nullptr))) return DXGI_STATUS_OCCLUDED;
  return S_OK;
}

}  // namespace Platform::Dxgi
