// The Direct3D 11 back end's output windows, sub back buffer and flip.
//
// One decision shapes this file: the library draws into the sub back buffer,
// never straight into a swap chain (except full screen at the screen's own
// resolution), so a window of any size, scale or display mode shows the same
// logical screen; the flip alone knows where that screen lands.
#include "D3D11/MdGraphicsD3D11Screen.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "MdGraphRestore.h"
#include "MdGraphicsResource.h"
#include "D3D11/MdGraphicsD3D11Prepare.h"
#include "D3D11/MdGraphicsD3D11Shader.h"
#include "D3D11/MdGraphicsD3D11State.h"
#include "D3D11/MdGraphicsD3D11Target.h"
#include "D3D11/MdGraphicsD3D11Wrap.h"
#include "MdGraphicsHwSupport.h"
#include "MdGraphicsScreen.h"
#include "MdGraphicsState.h"
#include "MdLog.h"
#include "MdMemory.h"
#include "MdWinAPI.h"
#include "MdWindow.h"

namespace MdLib {

// The output-window records; index 0 is the main window, the one the flip presents, full-screen
// switching acts on and the sub back buffer carries over from. Count is the number of records with
// InUse set.
OutputWindowTableD3D11 OutputWindowsD3D11{};
// The single sub back buffer the library draws into: a single-sample texture, an optional
// multisample texture, their views, a conversion buffer for software screens, and the size and
// format chosen when it was made.
SubBackBufferD3D11State SubBackBufferD3D11{};
// Hooks served by other parts of the back end; any may be null, and every caller here checks
// before calling and falls back to a default.
D3D11ScreenHooks D3D11Screen{};

namespace {

// One format for the swap chains, the hardware sub back buffer and the multisample resolve, so the
// stretch and the resolve never cross formats.
constexpr DXGI_FORMAT kSwapChainFormat = DXGI_FORMAT_R8G8B8A8_UNORM;
// ResizeOutputWindowBufferD3D11 passes this same count, so a resize never changes the number of
// buffers.
constexpr UINT kSwapChainBufferCount = 2;
// Shader input lets the swap chain's buffer get a shader-resource view, which
// CreateSubBackBufferD3D11 reads to carry the back buffer's picture over.
constexpr UINT kSwapChainUsage = DXGI_USAGE_SHADER_INPUT | DXGI_USAGE_RENDER_TARGET_OUTPUT;
// DXGI is told to leave the window alone and to ignore Alt+Enter; full-screen changes go only
// through SetFullscreenStateD3D11 and RecreateOutputWindowD3D11.
constexpr UINT kWindowAssociation = DXGI_MWA_NO_WINDOW_CHANGES | DXGI_MWA_NO_ALT_ENTER;

// Guards every index taken from a caller before it reaches the fixed-size Windows array.
bool ValidIndex(int index) { return index >= 0 && index < OUTPUT_WINDOW_D3D11_MAX; }

// Plain edge differences; an inverted rectangle gives a negative size, which callers test before
// using it as a size.
int RectWidthOf(const RECT& rect) { return static_cast<int>(rect.right - rect.left); }
int RectHeightOf(const RECT& rect) { return static_cast<int>(rect.bottom - rect.top); }

// Without a hook the answer is one sample at quality 0; the hook may overwrite either value.
void QueryMultiSample(int* count, int* quality) {
  *count = 1;
  *quality = 0;
  if (D3D11Screen.queryMultiSample != nullptr) D3D11Screen.queryMultiSample(count, quality);
}

// The screen is kept as a software image that the flip uploads.
int QuerySoftwareScreen(int* standardFormat, const void** pixels, int* pitch) {
  *standardFormat = -1;
  *pixels = nullptr;
  *pitch = 0;
  // With no hook the outputs keep -1, null and 0 and the screen counts as a hardware one.
  if (D3D11Screen.querySoftwareScreen == nullptr) return 0;
  // Any non-zero hook answer becomes 1, so callers can compare against 0 or convert to bool.
  return D3D11Screen.querySoftwareScreen(standardFormat, pixels, pitch) != 0 ? 1 : 0;
}

// Everything a record holds of Direct3D: back-buffer views, output, swap chain.
void ReleaseRecordObjects(int index) {
  OutputWindowD3D11& record = OutputWindowsD3D11.Windows[index];
  // Views and buffer texture go before the output and swap chain; each pointer is nulled, so a
  // second call on the same record, as on the failure paths of RecreateOutputWindowD3D11, releases
  // nothing twice.
  ReleaseOutputWindowBufferD3D11(index);
  if (record.Output != nullptr) ComObjectRelease(record.Output);
  record.Output = nullptr;
  if (record.SwapChain != nullptr) ComObjectRelease(record.SwapChain);
  record.SwapChain = nullptr;
}

// Null views are skipped, so a missing back buffer or sub buffer view simply clears nothing.
void ClearView(ID3D11RenderTargetView* view, const float color[4]) {
  if (view != nullptr) D3D11DeviceContextClearRenderTargetViewASync(view, color, 0);
}

void BackgroundColor(float color[4]) {
  // Bytes 0..255 become floats 0..1, e.g. 128 becomes about 0.502.
  for (int i = 0; i < 4; ++i) color[i] = static_cast<float>(GraphicsSystem.backgroundColor[i] / 255.0);
}

// A failed query counts as no support, the same as a missing TEXTURE2D bit.
bool SupportsTexture2D(DXGI_FORMAT format) {
  UINT support = 0;
  return SUCCEEDED(D3D11DeviceCheckFormatSupport(format, &support)) && (support & D3D11_FORMAT_SUPPORT_TEXTURE2D) != 0;
}

// With no hook the answer is DXGI_FORMAT_UNKNOWN, which the conversion test in the switch then
// treats as a format that needs conversion.
DXGI_FORMAT TextureClassFormat(int formatClass) {
  return D3D11Screen.textureClassFormat != nullptr ? D3D11Screen.textureClassFormat(formatClass) : DXGI_FORMAT_UNKNOWN;
}

const ColorFormat* ColorFormatOf(DXGI_FORMAT format) {
  return D3D11Screen.colorFormatOfDxgiFormat != nullptr ? D3D11Screen.colorFormatOfDxgiFormat(format) : nullptr;
}

// The format classes passed to the textureClassFormat hook for standard formats 0 and, as the last
// fallback, 1 and 2.
constexpr int kClass16BitColor = 6;
constexpr int kClass16BitAlphaTest = 10;

// The texture format that holds a software screen of a standard colour
// format, and whether its pixels must be converted first. Other standard
// formats keep the format chosen last time.
void ChooseSoftwareScreenFormat(int standardFormat, DXGI_FORMAT* format, bool* convert) {
  *convert = false;
  // Example: standard format 0 whose class format comes back as B5G6R5 uploads directly; any other
  // answer converts into the buffer first.
  switch (standardFormat) {
    case 0:
      *format = TextureClassFormat(kClass16BitColor);
      *convert = *format != DXGI_FORMAT_B5G6R5_UNORM;
      break;
    // Format 1 always converts, even when B5G5R5A1 is supported, since the screen's own layout is
    // not taken as-is.
    case 1:
      if (SupportsTexture2D(DXGI_FORMAT_B5G5R5A1_UNORM)) {
        *format = DXGI_FORMAT_B5G5R5A1_UNORM;
      } else if (SupportsTexture2D(DXGI_FORMAT_B5G6R5_UNORM)) {
        *format = DXGI_FORMAT_B5G6R5_UNORM;
      } else {
        *format = TextureClassFormat(kClass16BitAlphaTest);
      }
      *convert = true;
      break;
    // Format 2 uploads directly only when the texture ends up B5G5R5A1; the B5G6R5 fallback always
    // converts, and the class fallback converts unless it is B5G5R5A1 itself.
    case 2:
      if (SupportsTexture2D(DXGI_FORMAT_B5G5R5A1_UNORM)) {
        *format = DXGI_FORMAT_B5G5R5A1_UNORM;
      } else if (SupportsTexture2D(DXGI_FORMAT_B5G6R5_UNORM)) {
        *format = DXGI_FORMAT_B5G6R5_UNORM;
        *convert = true;
      } else {
        *format = TextureClassFormat(kClass16BitAlphaTest);
        *convert = *format != DXGI_FORMAT_B5G5R5A1_UNORM;
      }
      break;
    // Format 3 matches the texture layout byte for byte, so no conversion.
    case 3:
      *format = DXGI_FORMAT_R8G8B8A8_UNORM;
      break;
    // Format 4 goes straight into B8G8R8A8 when the device supports it; otherwise into R8G8B8A8
    // with a conversion.
    case 4:
      if (SupportsTexture2D(DXGI_FORMAT_B8G8R8A8_UNORM)) {
        *format = DXGI_FORMAT_B8G8R8A8_UNORM;
      } else {
        *format = DXGI_FORMAT_R8G8B8A8_UNORM;
        *convert = true;
      }
      break;
    // Unknown formats leave *format untouched; the caller passes sub.Format, so the format of the
    // last sub buffer stays.
    default:
      break;
  }
}

// Converts the software screen when the texture needs another format and
// uploads it into the sub back buffer.
void UploadSoftwareScreen(int standardFormat, const void* pixels, int pitch) {
  const SubBackBufferD3D11State& sub = SubBackBufferD3D11;
  // Nothing to upload without pixels or before the sub texture exists.
  if (pixels == nullptr || sub.Texture == nullptr) return;
  // The box covers the whole texture at the size recorded when the sub buffer was made.
  const D3D11_BOX box{0, 0, 0, static_cast<UINT>(sub.Width), static_cast<UINT>(sub.Height), 1};
  // ConvertBuffer exists only when ChooseSoftwareScreenFormat asked for a conversion at creation
  // time.
  if (sub.ConvertBuffer != nullptr) {
    const ColorFormat* textureFormat = ColorFormatOf(sub.Format);
    const ColorFormat* screenFormat = GetStandardColorFormat(standardFormat);
    // Either format unknown: the upload is skipped and the texture keeps its last picture.
    if (textureFormat == nullptr || screenFormat == nullptr) return;
    // Tightly packed rows, e.g. 640 pixels at 2 bytes each give 1280 bytes, matching the width ×
    // height × bytes size the buffer was allocated with.
    const int rowPitch = sub.Width * textureFormat->bytesPerPixel;
    const BaseImageRect whole{0, 0, sub.Width, sub.Height};
    // The whole screen is converted from the screen's layout into the texture's layout before the
    // upload.
    ConvertPixelFormatBlt(sub.ConvertBuffer, rowPitch, textureFormat, pixels, pitch, screenFormat, nullptr, 0, nullptr,
                          0, 0, &whole, 0, 0, 0, 0, 0);
    D3D11DeviceContextUpdateSubresource(sub.Texture, 0, &box, sub.ConvertBuffer, static_cast<UINT>(rowPitch), 0);
  } else {
    // The image's own pitch: a padded screen row still lands on its row.
    D3D11DeviceContextUpdateSubresource(sub.Texture, 0, &box, pixels, static_cast<UINT>(pitch), 0);
  }
}

}  // namespace

// ---- output windows ----------------------------------------------------------

int RegisterOutputWindowD3D11(HWND window, int mainTarget) {
  // Called before any WinAPIData function pointer is used.
  MakeWinApiTablePresent();
  OutputWindowTableD3D11& table = OutputWindowsD3D11;
  // The scan stops once every in-use record has been seen, remembering the last free slot passed
  // on the way.
  int seen = 0;
  int freeIndex = -1;
  int i = 0;
  for (; i < OUTPUT_WINDOW_D3D11_MAX && seen < table.Count; ++i) {
    const OutputWindowD3D11& record = table.Windows[i];
    if (record.InUse) {
      // A window already registered answers its existing index; the match uses
      // SwapChainDesc.OutputWindow, which CreateOutputWindowD3D11 fills from the swap chain.
      if (record.SwapChainDesc.OutputWindow == window) return i;
      ++seen;
    } else {
      freeIndex = i;
    }
  }
  // Full table: no record is touched.
  if (table.Count >= OUTPUT_WINDOW_D3D11_MAX) return -1;
  // Example: Count 2 in slots 0 and 1 with no gap ends the loop at i = 2, the first slot past
  // them.
  if (freeIndex < 0) freeIndex = i;  // every record before it is in use

  OutputWindowD3D11& record = table.Windows[freeIndex];
  // The record starts from zero, so nothing of a released window leaks into the new one.
  record = OutputWindowD3D11{};
  record.Window = window;
  record.MainTarget = mainTarget;
  // On either failure whatever was made is released and the record cleared; Count stays, and InUse
  // is set only after both steps succeed.
  if (CreateOutputWindowD3D11(freeIndex) < 0 || SetupOutputWindowBufferD3D11(freeIndex) < 0) {
    ReleaseRecordObjects(freeIndex);
    record = OutputWindowD3D11{};
    return -1;
  }
  record.InUse = 1;
  ++table.Count;
  return freeIndex;
}

// Makes the swap chain and finds the output for one record; the window and main-target flag must
// already be set.
int CreateOutputWindowD3D11(int index) {
  if (!ValidIndex(index)) return -1;
  OutputWindowD3D11& record = OutputWindowsD3D11.Windows[index];
  const WinApiTable& api = WinAPIData;
  const GraphicsSystemState& g = GraphicsSystem;

  UINT width = 0;
  UINT height = 0;
  BOOL windowed = TRUE;
  if (record.MainTarget) {
    // Full screen only for the main target with the main window not windowed and a resolution mode
    // other than 0.
    record.FullScreen = (!MainWindow.windowed && GetEffectiveResolutionMode() != 0) ? 1 : 0;
    if (record.FullScreen) {
      // Picks g.selectedMode, whose size becomes the swap chain's size.
      SelectFullScreenDisplayMode();
      width = static_cast<UINT>(g.selectedMode.width);
      height = static_cast<UINT>(g.selectedMode.height);
      windowed = FALSE;
      // MainFullScreen follows the state the swap chain is created in, so SetFullscreenStateD3D11
      // can skip no-op changes.
      OutputWindowsD3D11.MainFullScreen = 1;
      AddLogFormatUTF16(u"[フルスクリーンモード %dx%d]", static_cast<int>(width), static_cast<int>(height));
    } else {
      // A windowed main target uses the logical screen size; the flip later resizes the buffers to
      // the client size when they differ.
      width = static_cast<UINT>(g.screenWidth);
      height = static_cast<UINT>(g.screenHeight);
      OutputWindowsD3D11.MainFullScreen = 0;
      const RECT& r = MainWindow.windowRect;
      AddLogFormatUTF16(u"[ウインドウモード %dx%d ( %d, %d )-( %d, %d )]", static_cast<int>(width),
                        static_cast<int>(height), static_cast<int>(r.left), static_cast<int>(r.top),
                        static_cast<int>(r.right), static_cast<int>(r.bottom));
    }
  } else {
    // Other windows are always windowed and sized from their client area.
    record.FullScreen = 0;
    OutputWindowsD3D11.MainFullScreen = 0;
    RECT client{};
    RECT frame{};
    // A missing function pointer leaves the rectangle zero, so the size is 0 × 0.
    if (api.GetClientRectFunc != nullptr) api.GetClientRectFunc(record.Window, &client);
    if (api.GetWindowRectFunc != nullptr) api.GetWindowRectFunc(record.Window, &frame);
    width = static_cast<UINT>(RectWidthOf(client));
    height = static_cast<UINT>(RectHeightOf(client));
    AddLogFormatUTF16(u"[ウインドウモード %dx%d ( %d, %d )-( %d, %d ) Not Main Target]", static_cast<int>(width),
                      static_cast<int>(height), static_cast<int>(frame.left), static_cast<int>(frame.top),
                      static_cast<int>(frame.right), static_cast<int>(frame.bottom));
  }

  // Every device of this back end runs at feature level 11_0 or above, so
  // multisampling is offered whenever it is asked for.
  int sampleCount = 1;
  int sampleQuality = 0;
  // Only counts above 1 are fitted to the device; anything else becomes exactly one sample at
  // quality 0.
  QueryMultiSample(&sampleCount, &sampleQuality);
  if (sampleCount > 1) {
    FitMultiSampleSettingsD3D11(kSwapChainFormat, &sampleCount, &sampleQuality, 0);
  } else {
    sampleCount = 1;
    sampleQuality = 0;
  }
  // The fitted values, not the requested ones, are handed back through the hook.
  if (D3D11Screen.storeMultiSample != nullptr) D3D11Screen.storeMultiSample(sampleCount, sampleQuality);

  // A refresh rate of 0 becomes 60 Hz.
  const UINT refreshRate = g.refreshRate != 0 ? static_cast<UINT>(g.refreshRate) : 60;
  // With an IDXGIFactory2 the swap chain is made with CreateSwapChainForHwnd; otherwise with the
  // older CreateSwapChain.
  const bool factory2 = D3D11Interfaces.Factory2 != nullptr;
  HRESULT result = S_OK;
  IDXGISwapChain* swapChain = nullptr;
  if (factory2) {
    AddLogTextUTF16(u"IDXGISwapChain2 を作成します.... ");
    DXGI_SWAP_CHAIN_DESC1 desc{};
    desc.Width = width;
    desc.Height = height;
    desc.Format = kSwapChainFormat;
    desc.Stereo = FALSE;
    desc.SampleDesc.Count = static_cast<UINT>(sampleCount);
    desc.SampleDesc.Quality = static_cast<UINT>(sampleQuality);
    desc.BufferUsage = kSwapChainUsage;
    desc.BufferCount = kSwapChainBufferCount;
    desc.Scaling = DXGI_SCALING_STRETCH;
    desc.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
    desc.AlphaMode = DXGI_ALPHA_MODE_UNSPECIFIED;
    desc.Flags = DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH;
    DXGI_SWAP_CHAIN_FULLSCREEN_DESC fullScreenDesc{};
    fullScreenDesc.RefreshRate.Numerator = refreshRate;
    fullScreenDesc.RefreshRate.Denominator = 1;
    fullScreenDesc.ScanlineOrdering = DXGI_MODE_SCANLINE_ORDER_UNSPECIFIED;
    fullScreenDesc.Scaling = DXGI_MODE_SCALING_UNSPECIFIED;
    // The windowed flag of the flip-model path lives in the full-screen description, not the main
    // one.
    fullScreenDesc.Windowed = windowed;
    IDXGISwapChain1* swapChain1 = nullptr;
    result = DXGIFactory2CreateSwapChainForHwnd(record.Window, &desc, &fullScreenDesc, nullptr, &swapChain1);
    // IDXGISwapChain1 derives from IDXGISwapChain, so both paths store the same base pointer.
    swapChain = swapChain1;
  } else {
    AddLogTextUTF16(u"IDXGISwapChain を作成します.... ");
    DXGI_SWAP_CHAIN_DESC desc{};
    desc.BufferDesc.Width = width;
    desc.BufferDesc.Height = height;
    desc.BufferDesc.RefreshRate.Numerator = refreshRate;
    desc.BufferDesc.RefreshRate.Denominator = 1;
    desc.BufferDesc.Format = kSwapChainFormat;
    desc.BufferDesc.ScanlineOrdering = DXGI_MODE_SCANLINE_ORDER_UNSPECIFIED;
    desc.BufferDesc.Scaling = DXGI_MODE_SCALING_UNSPECIFIED;
    desc.SampleDesc.Count = static_cast<UINT>(sampleCount);
    desc.SampleDesc.Quality = static_cast<UINT>(sampleQuality);
    desc.BufferUsage = kSwapChainUsage;
    desc.BufferCount = kSwapChainBufferCount;
    desc.OutputWindow = record.Window;
    desc.Windowed = windowed;
    desc.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
    desc.Flags = DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH;
    result = DXGIFactoryCreateSwapChain(&desc, &swapChain);
  }
  // Success is judged by the pointer; the HRESULT is only logged.
  if (swapChain == nullptr) {
    AddLogFormatUTF16(u"失敗 エラーコード：0x%08x", static_cast<unsigned>(result));
    ReleaseRecordObjects(index);
    return -1;
  }
  record.SwapChain = swapChain;

  DXGIFactoryMakeWindowAssociation(record.Window, kWindowAssociation);
  AddLogTextUTF16(u"成功\n");
  AddLogFormatUTF16(factory2 ? u"IDXGIFactory2->CreateSwapChainForHwnd の戻り値：0x%08x"
                             : u"IDXGIFactory->CreateSwapChain の戻り値：0x%08x",
                    static_cast<unsigned>(result));

  // The cached description supplies OutputWindow for the lookups in RegisterOutputWindowD3D11 and
  // ReleaseOutputWindowD3D11.
  DXGISwapChainGetDesc(swapChain, &record.SwapChainDesc);
  AddLogTextUTF16(u"IDXGIOutput を取得します.... ");
  // The output is required: the flip waits for vertical blank on it and full-screen switching
  // targets it.
  const HRESULT outputResult = DXGISwapChainGetContainingOutput(swapChain, &record.Output);
  if (record.Output == nullptr) {
    AddLogFormatUTF16(u"失敗 エラーコード：0x%08x", static_cast<unsigned>(outputResult));
    ReleaseRecordObjects(index);
    return -1;
  }
  AddLogTextUTF16(u"成功\n");
  return 0;
}

namespace {

// Empties the cached render-target slot that holds `texture` (its buffers
// are about to go) and answers the slot, -1 when none holds it.
int UnbindCachedTarget(ID3D11Texture2D* texture) {
  // Only the first slot holding the texture is emptied and answered.
  if (texture == nullptr) return -1;
  for (int slot = 0; slot < D3D11_RENDER_TARGET_NUM; ++slot) {
    if (D3D11State.renderTargetTexture[slot] == texture) {
      SetCachedRenderTargetD3D11(nullptr, nullptr, slot);
      return slot;
    }
  }
  return -1;
}

void RebindCachedTarget(int slot, const OutputWindowD3D11& record) {
  // The new buffer goes back into the slot the old one was emptied from; -1 binds nothing.
  if (slot >= 0) SetCachedRenderTargetD3D11(record.BufferTexture, record.BufferRTV, slot);
}

}  // namespace

int RecreateOutputWindowD3D11(int index) {
  if (!ValidIndex(index)) return -1;
  OutputWindowD3D11& record = OutputWindowsD3D11.Windows[index];
  // The cached slot is emptied before the buffer is released, so the state cache never holds a
  // released texture.
  const int boundSlot = UnbindCachedTarget(record.BufferTexture);
  // The swap chain is taken out of full screen before it is released, as DXGI requires.
  if (record.FullScreen && record.SwapChain != nullptr) DXGISwapChainSetFullscreenState(record.SwapChain, FALSE, nullptr);
  ReleaseRecordObjects(index);
  if (CreateOutputWindowD3D11(index) < 0) {
    ReleaseRecordObjects(index);
    return -1;
  }
  // On a buffer failure the slot stays empty and the record keeps its new swap chain.
  if (SetupOutputWindowBufferD3D11(index) < 0) return -1;
  RebindCachedTarget(boundSlot, record);
  return 0;
}

int ResizeOutputWindowBufferD3D11(int index, int width, int height) {
  // Non-positive sizes are refused before anything is released.
  if (width <= 0 || height <= 0 || !ValidIndex(index)) return -1;
  OutputWindowD3D11& record = OutputWindowsD3D11.Windows[index];
  if (record.SwapChain == nullptr) return -1;
  // ResizeBuffers fails while any reference to the buffers is held, so the cached slot and the
  // record's views go first.
  const int boundSlot = UnbindCachedTarget(record.BufferTexture);
  ReleaseOutputWindowBufferD3D11(index);
  // Flags 0 drop the ALLOW_MODE_SWITCH flag given at creation.
  if (FAILED(DXGISwapChainResizeBuffers(record.SwapChain, kSwapChainBufferCount, static_cast<UINT>(width),
                                        static_cast<UINT>(height), kSwapChainFormat, 0))) {
    AddLogTextUTF16(u"バックバッファのサイズ変更に失敗しました\n");
    return -1;
  }
  if (SetupOutputWindowBufferD3D11(index) < 0) return -1;
  RebindCachedTarget(boundSlot, record);
  return 0;
}

int SetupOutputWindowBufferD3D11(int index) {
  if (!ValidIndex(index)) return -1;
  OutputWindowD3D11& record = OutputWindowsD3D11.Windows[index];
  // Buffer 0 of the swap chain; success is judged by the pointer.
  DXGISwapChainGetBuffer(record.SwapChain, 0, IID_ID3D11Texture2D, reinterpret_cast<void**>(&record.BufferTexture));
  if (record.BufferTexture == nullptr) {
    AddLogTextUTF16(u"スワップチェインのバッファの ID3D11Texture2D の取得に失敗しました\n");
    return -1;
  }
  // The cached description's size is what the flip compares with the client size and clips the
  // stretch against.
  D3D11Texture2DGetDesc(record.BufferTexture, &record.BufferTextureDesc);
  // Null descriptions make views over the whole buffer in its own format.
  D3D11DeviceCreateShaderResourceView(record.BufferTexture, nullptr, &record.BufferSRV);
  if (record.BufferSRV == nullptr) {
    AddLogTextUTF16(u"スワップチェインのバッファの ID3D11ShaderResourceView の作成に失敗しました\n");
    return -1;
  }
  D3D11DeviceCreateRenderTargetView(record.BufferTexture, nullptr, &record.BufferRTV);
  if (record.BufferRTV == nullptr) {
    AddLogTextUTF16(u"スワップチェインのバッファの ID3D11RenderTargetView の作成に失敗しました\n");
    return -1;
  }
  return 0;
}

// Each pointer is nulled after release, so later checks see no buffer.
int ReleaseOutputWindowBufferD3D11(int index) {
  if (!ValidIndex(index)) return -1;
  OutputWindowD3D11& record = OutputWindowsD3D11.Windows[index];
  D3D11ShaderResourceViewRelease(record.BufferSRV);
  record.BufferSRV = nullptr;
  D3D11RenderTargetViewRelease(record.BufferRTV);
  record.BufferRTV = nullptr;
  D3D11Texture2DRelease(record.BufferTexture);
  record.BufferTexture = nullptr;
  return 0;
}

int ReleaseOutputWindowD3D11(HWND window, int index) {
  OutputWindowTableD3D11& table = OutputWindowsD3D11;
  // A non-null window wins: the index argument is ignored and the record is found by its window.
  if (window != nullptr) {
    index = -1;
    for (int i = 0; i < OUTPUT_WINDOW_D3D11_MAX; ++i) {
      if (table.Windows[i].InUse && table.Windows[i].SwapChainDesc.OutputWindow == window) {
        index = i;
        break;
      }
    }
    if (index < 0) return -1;
  } else if (!ValidIndex(index) || !table.Windows[index].InUse) {
    return -1;
  }
  ReleaseRecordObjects(index);
  // Clearing the record frees its slot for RegisterOutputWindowD3D11's scan.
  table.Windows[index] = OutputWindowD3D11{};
  --table.Count;
  return 0;
}

int SetFullscreenStateD3D11(int fullScreen) {
  OutputWindowTableD3D11& table = OutputWindowsD3D11;
  const OutputWindowD3D11& main = table.Windows[0];
  const int wanted = fullScreen != 0 ? 1 : 0;
  // Only the main window is switched; no swap chain, or the state already wanted, does nothing.
  if (main.SwapChain == nullptr || wanted == table.MainFullScreen) return 0;
  if (wanted) {
    // Full screen goes on the output found at creation; windowed passes no output.
    DXGISwapChainSetFullscreenState(main.SwapChain, TRUE, main.Output);
  } else {
    DXGISwapChainSetFullscreenState(main.SwapChain, FALSE, nullptr);
  }
  table.MainFullScreen = wanted;
  return 0;
}

// ---- sub back buffer ---------------------------------------------------------

int CreateSubBackBufferD3D11() {
  SubBackBufferD3D11State& sub = SubBackBufferD3D11;
  // An existing sub buffer answers 0 at once, so the flip's repeated calls cost nothing.
  if (sub.Texture != nullptr) return 0;
  if (D3D11Interfaces.Device == nullptr) return -1;
  // A failed step leaves nothing half made: the next flip tries again from the start.
  FlushPendingDraws();

  // The logical screen size, independent of any window or display mode.
  sub.Width = GraphicsSystem.screenWidth;
  sub.Height = GraphicsSystem.screenHeight;
  const UINT width = static_cast<UINT>(sub.Width);
  const UINT height = static_cast<UINT>(sub.Height);
  int standardFormat = -1;
  const void* pixels = nullptr;
  int pitch = 0;
  // A software screen makes a shader-resource-only texture that UploadSoftwareScreen fills each
  // flip.
  const bool software = QuerySoftwareScreen(&standardFormat, &pixels, &pitch) != 0;

  int sampleCount = 1;
  int sampleQuality = 0;
  QueryMultiSample(&sampleCount, &sampleQuality);
  // Multisampling is tried only for a hardware screen.
  if (sampleCount >= 2 && !software) FitMultiSampleSettingsD3D11(kSwapChainFormat, &sampleCount, &sampleQuality, 0);
  // A count the device brought down to 1 makes no multisample texture.
  if (sampleCount >= 2 && !software) {
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = width;
    desc.Height = height;
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = kSwapChainFormat;
    desc.SampleDesc.Count = static_cast<UINT>(sampleCount);
    desc.SampleDesc.Quality = static_cast<UINT>(sampleQuality);
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET;
    D3D11DeviceCreateTexture2D(&desc, nullptr, &sub.MSTexture);
    if (sub.MSTexture == nullptr) {
      LogFormatted(u"サブバックバッファマルチサンプリング用テクスチャの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d \n",
                   static_cast<int>(desc.Format), sub.Width, sub.Height);
      // Every failure releases what was made so far.
      ReleaseSubBackBufferD3D11();
      return -1;
    }
  }

  // The single-sample texture is always made: it is the shader source for the flip and, with
  // multisampling, the resolve target.
  D3D11_TEXTURE2D_DESC desc{};
  desc.Width = width;
  desc.Height = height;
  desc.MipLevels = 1;
  desc.ArraySize = 1;
  desc.SampleDesc.Count = 1;
  desc.Usage = D3D11_USAGE_DEFAULT;
  // A hardware screen draws here, so it takes the swap chain's format and render-target binding.
  if (!software) {
    sub.Format = kSwapChainFormat;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET;
  } else {
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    bool convert = false;
    // sub.Format goes in as the fallback, so an unknown standard format keeps the last choice.
    ChooseSoftwareScreenFormat(standardFormat, &sub.Format, &convert);
    if (convert) {
      const ColorFormat* textureFormat = ColorFormatOf(sub.Format);
      // Example: 640 × 480 at 2 bytes per pixel allocates 614400 zeroed bytes; an unknown format
      // or 0 bytes leaves the buffer null and fails the creation.
      if (textureFormat != nullptr && textureFormat->bytesPerPixel > 0) {
        sub.ConvertBuffer = MD_ALLOC_ZEROED(static_cast<std::size_t>(width) * height *
                                            static_cast<std::size_t>(textureFormat->bytesPerPixel));
      }
      if (sub.ConvertBuffer == nullptr) {
        AddLogTextUTF16(u"サブバックバッファへのテクスチャ転送用のメモリ確保に失敗しました\n");
        ReleaseSubBackBufferD3D11();
        return -1;
      }
    }
  }
  desc.Format = sub.Format;
  D3D11DeviceCreateTexture2D(&desc, nullptr, &sub.Texture);
  if (sub.Texture == nullptr) {
    LogFormatted(u"サブバックバッファ用テクスチャの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d \n",
                 static_cast<int>(desc.Format), sub.Width, sub.Height);
    ReleaseSubBackBufferD3D11();
    return -1;
  }

  // Software screens get no render-target view; hardware ones draw into the multisample texture
  // when it exists.
  if (!software) {
    D3D11_RENDER_TARGET_VIEW_DESC viewDesc{};
    viewDesc.Format = sub.Format;
    if (sub.MSTexture != nullptr) {
      viewDesc.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2DMS;
      D3D11DeviceCreateRenderTargetView(sub.MSTexture, &viewDesc, &sub.RTV);
    } else {
      viewDesc.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2D;
      D3D11DeviceCreateRenderTargetView(sub.Texture, &viewDesc, &sub.RTV);
    }
    if (sub.RTV == nullptr) {
      LogFormatted(u"サブバックバッファ用レンダーターゲットビューの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d \n",
                   static_cast<int>(sub.Format), sub.Width, sub.Height);
      ReleaseSubBackBufferD3D11();
      return -1;
    }
  }

  // The shader-resource view is always over the single-sample texture, which the flip stretches
  // from.
  D3D11_SHADER_RESOURCE_VIEW_DESC viewDesc{};
  viewDesc.Format = sub.Format;
  viewDesc.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
  viewDesc.Texture2D.MostDetailedMip = 0;
  viewDesc.Texture2D.MipLevels = 1;
  D3D11DeviceCreateShaderResourceView(sub.Texture, &viewDesc, &sub.SRV);
  if (sub.SRV == nullptr) {
    LogFormatted(u"サブバックバッファ用シェーダーリソースビューの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d \n",
                 static_cast<int>(sub.Format), sub.Width, sub.Height);
    ReleaseSubBackBufferD3D11();
    return -1;
  }

  OutputWindowD3D11& main = OutputWindowsD3D11.Windows[0];
  if (!software && main.BufferTexture != nullptr) {
    // What was drawn into the back buffer so far carries over to the new screen.
    const RECT kept{0, 0, static_cast<LONG>(std::min(width, main.BufferTextureDesc.Width)),
                    static_cast<LONG>(std::min(height, main.BufferTextureDesc.Height))};
    StretchRectD3D11(main.BufferTexture, main.BufferSRV, &kept, sub.MSTexture != nullptr ? sub.MSTexture : sub.Texture,
                     sub.RTV, &kept, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
  }
  // The back buffer is cleared after the copy, so no stale picture shows around the stretched
  // screen.
  const float black[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  ClearView(main.BufferRTV, black);
  if (!software) {
    // The library draws into the new texture from now on.
    const int wasForced = D3D11State.forceApply;
    D3D11State.forceApply = 1;
    SetCachedRenderTargetD3D11(sub.MSTexture != nullptr ? sub.MSTexture : sub.Texture, sub.RTV, 0);
    D3D11State.forceApply = wasForced;
  }
  return 0;
}

int ReleaseSubBackBufferD3D11() {
  SubBackBufferD3D11State& sub = SubBackBufferD3D11;
  // No released texture stays recorded as a draw target.
  UnbindCachedTarget(sub.MSTexture != nullptr ? sub.MSTexture : sub.Texture);
  // Views are released before the textures they view; every pointer is nulled, so a repeat call
  // finds nothing.
  D3D11ShaderResourceViewRelease(sub.SRV);
  sub.SRV = nullptr;
  D3D11RenderTargetViewRelease(sub.RTV);
  sub.RTV = nullptr;
  D3D11Texture2DRelease(sub.MSTexture);
  sub.MSTexture = nullptr;
  D3D11Texture2DRelease(sub.Texture);
  sub.Texture = nullptr;
  if (sub.ConvertBuffer != nullptr) FreeMemoryBlock(sub.ConvertBuffer);
  sub.ConvertBuffer = nullptr;
  return 0;
}

// ---- the flip ------------------------------------------------------------------

int ComputeFlipRectsD3D11(const FlipGeometryD3D11& geometry, RECT* source, RECT* dest) {
  // Computes the source rectangle on the screen and the destination on the back buffer from a
  // geometry snapshot; -1 only for an empty flip source.
  const FlipGeometryD3D11& s = geometry;
  RECT src{0, 0, s.ScreenWidth, s.ScreenHeight};
  // A caller's flip source is clipped to the screen; nothing left of it fails the flip.
  if (s.FlipSourceSet) {
    BaseImageRect clipped{static_cast<std::int32_t>(s.FlipSource.left), static_cast<std::int32_t>(s.FlipSource.top),
                          static_cast<std::int32_t>(s.FlipSource.right),
                          static_cast<std::int32_t>(s.FlipSource.bottom)};
    ClipRectToArea(&clipped, BaseImageRect{0, 0, s.ScreenWidth, s.ScreenHeight});
    if (clipped.right <= clipped.left || clipped.bottom <= clipped.top) return -1;
    src = RECT{clipped.left, clipped.top, clipped.right, clipped.bottom};
  }

  // By default the destination is the screen size at the back buffer's origin.
  RECT dst{0, 0, s.ScreenWidth, s.ScreenHeight};
  if (s.Windowed) {
    // 320 × 240 emulation overrides any flip source: 320 × 240 goes to 640 × 480 times the scale,
    // e.g. 960 × 720 at 1.5.
    if (s.Emulation320x240) {
      src = RECT{0, 0, 320, 240};
      dst = RECT{0, 0, static_cast<LONG>(640 * s.ScaleX), static_cast<LONG>(480 * s.ScaleY)};
    } else {
      // Scaled size, e.g. 640 × 480 at 2.0 gives 1280 × 960.
      const int w = static_cast<int>(s.ScreenWidth * s.ScaleX);
      const int h = static_cast<int>(s.ScreenHeight * s.ScaleY);
      int x = 0;
      int y = 0;
      // A maximised window that keeps the screen's size centres the picture, e.g. client width
      // 1920, w 1280, margin 0 give x = 320.
      if (s.Maximised && !s.FreeSizing) {
        x = (s.MaximisedClientWidth - w - s.MarginX) / 2;
        y = (s.MaximisedClientHeight - h - s.MarginY) / 2;
      }
      dst = RECT{x, y, x + w, y + h};
      // With a toolbar the picture sits at the window's bottom edge, or, when free sizing, just
      // below the toolbar; x is kept.
      if (s.Toolbar) {
        if (!s.FreeSizing) {
          dst.bottom = s.WindowHeight;
          dst.top = s.WindowHeight - h;
        } else {
          dst.top = s.ToolbarHeight;
          dst.bottom = s.ToolbarHeight + h;
        }
      }
    }
  } else if (s.ResolutionMode != 2) {
    dst = s.FullScreenDest;
  }
  if (source != nullptr) *source = src;
  if (dest != nullptr) *dest = dst;
  return 0;
}

void ClipFlipRectsToBackBufferD3D11(RECT* source, RECT* dest, int backBufferWidth, int backBufferHeight) {
  if (source == nullptr || dest == nullptr) return;
  // 64-bit products: a large window times a large source cannot wrap.
  if (dest->right > backBufferWidth) {
    const std::uint64_t cut = static_cast<std::uint64_t>(dest->right - backBufferWidth) *
                              static_cast<std::uint32_t>(source->right) / static_cast<std::uint32_t>(dest->right);
    source->right -= static_cast<LONG>(cut);
    dest->right = backBufferWidth;
  }
  if (dest->bottom > backBufferHeight) {
    const std::uint64_t cut = static_cast<std::uint64_t>(dest->bottom - backBufferHeight) *
                              static_cast<std::uint32_t>(source->bottom) / static_cast<std::uint32_t>(dest->bottom);
    source->bottom -= static_cast<LONG>(cut);
    dest->bottom = backBufferHeight;
  }
}

namespace {

// A snapshot of the window and graphics state, so ComputeFlipRectsD3D11 reads only its argument.
FlipGeometryD3D11 CurrentFlipGeometry() {
  const GraphicsSystemState& g = GraphicsSystem;
  const MainWindowState& w = MainWindow;
  FlipGeometryD3D11 s{};
  s.ScreenWidth = g.screenWidth;
  s.ScreenHeight = g.screenHeight;
  s.Windowed = w.windowed;
  s.ResolutionMode = GetEffectiveResolutionMode();
  s.Emulation320x240 = g.emulation320x240;
  s.ScaleX = 1.0;
  s.ScaleY = 1.0;
  // Scale is 1 in full screen; only windowed mode asks for the window scale.
  if (s.Windowed) GetWindowScaleFactor(&s.ScaleX, &s.ScaleY);
  s.Maximised = w.maximised;
  s.FreeSizing = w.keepClientSize;
  s.MaximisedClientWidth = RectWidthOf(w.maximisedClientRect);
  s.MaximisedClientHeight = RectHeightOf(w.maximisedClientRect);
  s.Toolbar = w.toolbarWindow != nullptr ? 1 : 0;
  if (s.Toolbar) s.ToolbarHeight = MeasureToolbarHeight();
  s.WindowHeight = RectHeightOf(w.windowRect);
  if (D3D11Screen.queryFlipSourceRect != nullptr) {
    s.FlipSourceSet = D3D11Screen.queryFlipSourceRect(&s.FlipSource) != 0 ? 1 : 0;
  }
  // ComputeFullScreenDestRect fills the destination fields read on the next line; it is called
  // only when ComputeFlipRectsD3D11 would use them.
  if (!s.Windowed && s.ResolutionMode != 2) {
    ComputeFullScreenDestRect();
    s.FullScreenDest = RECT{g.destLeft, g.destTop, g.destRight, g.destBottom};
  }
  return s;
}

// The transparent window modes show the screen through the layered window
// instead of a present. 0, or -1 when the screen cannot be read.
int PresentLayered(const OutputWindowD3D11& main, bool vsync) {
  // No present runs on this path, so a vertical-blank wait is done by hand.
  if (vsync && main.Output != nullptr) DXGIOutputWaitForVBlank(main.Output);
  // Slot 0 is pointed at the back screen for the read and restored at the end on both paths, so
  // the caller's draw target is unchanged.
  RenderTargetSlot& slot = DrawSettings.targetSlots[0];
  const RenderTargetSlot kept = slot;
  slot = RenderTargetSlot{DRAW_TARGET_BACK, 0, 0};
  const BaseImageRect area{0, 0, GraphicsSystem.screenWidth, GraphicsSystem.screenHeight};
  BASEIMAGE image{};
  int result = 0;
  // The whole screen is locked for reading; a failed lock fails the flip.
  if (LockGraphPixelsForRead(&area, &image, -1, 0, 0, 1, 0) < 0) {
    result = -1;
  } else {
    if (D3D11Screen.presentToLayeredWindow != nullptr) D3D11Screen.presentToLayeredWindow(&image);
    UnlockGraphPixels();
  }
  slot = kept;
  return result;
}

}  // namespace

// Puts the logical screen into the main window's back buffer and presents it; -1 without a device
// or on a failed present.
int ScreenFlipD3D11() {
  MakeWinApiTablePresent();
  if (D3D11Interfaces.Device == nullptr) return -1;
  const MainWindowState& w = MainWindow;
  // An inactive window with an inactive picture set shows that picture
  // instead. The window layer keeps no record of that picture being drawn,
  // so the skip asks nothing more.
  if (!w.active && w.inactiveGraph != 0) return 0;

  int standardFormat = -1;
  const void* pixels = nullptr;
  int pitch = 0;
  const bool software = QuerySoftwareScreen(&standardFormat, &pixels, &pitch) != 0;
  RECT flipSource{};
  const bool flipSourceSet =
      D3D11Screen.queryFlipSourceRect != nullptr && D3D11Screen.queryFlipSourceRect(&flipSource) != 0;
  // Only full screen in resolution mode 2 with no flip source and no software screen draws
  // straight into the swap chain; every other case needs the sub buffer.
  if (w.windowed || GetEffectiveResolutionMode() != 2 || flipSourceSet || software) CreateSubBackBufferD3D11();
  FlushPendingDraws();

  OutputWindowD3D11& main = OutputWindowsD3D11.Windows[0];
  const WinApiTable& api = WinAPIData;
  // A destroyed main window skips the present and answers 0.
  if (api.IsWindowFunc != nullptr && !api.IsWindowFunc(main.Window)) return 0;

  const int clientWidth = RectWidthOf(w.clientRect);
  const int clientHeight = RectHeightOf(w.clientRect);
  // When the client size differs from the back buffer, the sub buffer is made first, so the
  // picture lives in it and not only in the buffers the resize discards.
  if (clientWidth > 0 && clientHeight > 0 &&
      (static_cast<UINT>(clientWidth) != main.BufferTextureDesc.Width ||
       static_cast<UINT>(clientHeight) != main.BufferTextureDesc.Height)) {
    CreateSubBackBufferD3D11();
    ResizeOutputWindowBufferD3D11(0, clientWidth, clientHeight);
  }

  const SubBackBufferD3D11State& sub = SubBackBufferD3D11;
  // Without a sub buffer the swap chain's buffer already holds the picture.
  if (sub.Texture != nullptr) {
    RECT source{};
    RECT dest{};
    if (ComputeFlipRectsD3D11(CurrentFlipGeometry(), &source, &dest) < 0) return -1;
    const int backWidth = static_cast<int>(main.BufferTextureDesc.Width);
    const int backHeight = static_cast<int>(main.BufferTextureDesc.Height);
    ClipFlipRectsToBackBufferD3D11(&source, &dest, backWidth, backHeight);
    // When the back buffer's size differs from the screen, it is cleared to the background colour
    // so uncovered borders show that colour.
    if (backWidth != sub.Width || backHeight != sub.Height) {
      float color[4];
      BackgroundColor(color);
      ClearView(main.BufferRTV, color);
    }
    // The software screen is uploaded before the stretch reads the texture.
    if (software) UploadSoftwareScreen(standardFormat, pixels, pitch);
    // The multisample picture is resolved into the single-sample texture the stretch samples.
    if (sub.MSTexture != nullptr) {
      D3D11DeviceContextResolveSubresource(sub.Texture, 0, sub.MSTexture, 0, kSwapChainFormat);
    }
    // Filter 1 keeps the pixels sharp, as the software present does.
    const int bilinear = GraphicsSystem.stretchFilterMode == 1 ? 0 : 1;
    StretchRectD3D11(sub.Texture, sub.SRV, &source, main.BufferTexture, main.BufferRTV, &dest, bilinear, 0, nullptr,
                     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
  }

  const bool vsync = GetVSyncWaitFlag() != 0;
  if (!w.layeredColorKey && !w.layeredPerPixelAlpha) {
    if (main.SwapChain != nullptr) {
      // Sync interval 1 waits for vertical blank when vsync is on, 0 presents at once.
      if (FAILED(DXGISwapChainPresent(main.SwapChain, vsync ? 1 : 0, 0))) return -1;
      // A minimised window's present does not wait for the display.
      if (w.runWhileInactive && vsync && w.minimised && main.Output != nullptr) DXGIOutputWaitForVBlank(main.Output);
    }
  } else if (PresentLayered(main, vsync) < 0) {
    return -1;
  }

  // Forces the cached state back onto the device and prepares the draw state again after the
  // present.
  ReapplyDeviceDrawState();
  return 0;
}

// Clears every bound colour target to the background colour and the depth buffer to 1; the area is
// ignored. 0 even without a device.
int ClearDrawScreenD3D11(const RECT* /*area*/) {
  if (D3D11Interfaces.Device == nullptr) return 0;
  float color[4];
  BackgroundColor(color);
  for (int slot = 0; slot < RENDER_TARGET_SLOT_COUNT; ++slot) {
    const RenderTargetSlot& target = DrawSettings.targetSlots[slot];
    // Empty slots are skipped.
    if (target.handle == 0) continue;
    ID3D11RenderTargetView* view = nullptr;
    // A graph handle clears its recorded face and mip level.
    if (GraphRecord* graph = LookupGraphRecord(target.handle, 0); graph != nullptr) {
      view = GraphTargetViewD3D11(graph, target.surface, target.mipLevel);
    } else if (ShadowMapRecord* shadowMap = slot == 0 ? LookupShadowMapRecord(target.handle, 0) : nullptr;
               shadowMap != nullptr) {
      view = static_cast<ID3D11RenderTargetView*>(shadowMap->device.slots[SHADOWMAP_OBJECT_TARGET_VIEW]);
    } else if (slot == 0 && target.handle == DRAW_TARGET_STORED) {
      view = D3D11State.renderTargetView[0];
    } else if (slot == 0) {
      view = SubBackBufferD3D11.RTV != nullptr ? SubBackBufferD3D11.RTV : OutputWindowsD3D11.Windows[0].BufferRTV;
    }
    if (view == nullptr) continue;
    // Queued vertices are drawn before each clear, so they are not drawn on top of the cleared
    // picture.
    FlushPendingDraws();
    ClearView(view, color);
  }
  // The depth buffer is cleared once, after all slots, at depth 1.0 with the stencil untouched.
  if (D3D11State.depthView != nullptr) {
    D3D11DeviceContextClearDepthStencilView(D3D11State.depthView, D3D11_CLEAR_DEPTH, 1.0f, 0);
  }
  return 0;
}

}  // namespace MdLib
