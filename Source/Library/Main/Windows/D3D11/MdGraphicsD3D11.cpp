// The Direct3D 11 back end's start and end. The start runs in steps that each
// log an announcement ending in "...." and then "成功" or "失敗", so a log
// read after a fall-back to software drawing names the step that refused.
// Every release is guarded by a null test and clears its pointer, which lets
// one end routine serve a finished start, a start that stopped half-way and
// an end that runs twice.
#include "D3D11/MdGraphicsD3D11.h"
#include "MdGraphicsHardware.h"

#include <algorithm>
#include <cstring>

#include "MdBase.h"
#include "MdChar.h"
#include "MdGraphFilter.h"
#include "MdGraphics.h"
#include "D3D11/MdGraphicsD3D11Batch.h"
#include "D3D11/MdGraphicsD3D11Draw.h"
#include "D3D11/MdGraphicsD3D11Filter.h"
#include "D3D11/MdGraphicsD3D11Mask.h"
#include "D3D11/MdGraphicsD3D11Prepare.h"
#include "D3D11/MdGraphicsD3D11Screen.h"
#include "D3D11/MdGraphicsD3D11Shader.h"
#include "D3D11/MdGraphicsD3D11Shape.h"
#include "D3D11/MdGraphicsD3D11State.h"
#include "D3D11/MdGraphicsD3D11Target.h"
#include "D3D11/MdGraphicsD3D11Texture.h"
#include "MdGraphicsHwSupport.h"
#include "MdGraphicsScreen.h"
#include "MdGraphRestore.h"
#include "MdGraphicsState.h"
#include "MdInput.h"
#include "MdLog.h"
#include "MdMask.h"
#include "MdModel.h"
#include "D3D11/MdModelD3D11.h"
#include "MdWindow.h"
#include "Win32Kernel.h"

namespace MdLib {

// The adapter listing: filled once by EnumAdapterInfoD3D11, which sets its listed flag, and read
// when an adapter is chosen for the window and when the device's name is logged.
AdapterTableD3D11 AdapterTable = {};
// The start's own record: the two modules, the extra adapter interfaces, the deferred context, the
// chosen adapter index and the feature level the device was made with; every end routine clears
// what it releases here.
D3D11StartState D3D11Start = {};
// The settings CreateD3D11Device reads: minimum feature level, WARP, multithread and BGRA support.
D3D11CreateSettings D3D11CreateSetting = {};
// Filled during device creation: one format per texture class, a triple of formats per depth size
// and the screen format.
TextureFormatTableD3D11Info TextureFormatTableD3D11 = {};

namespace {

using CreateDeviceFunc = HRESULT (*)(IDXGIAdapter*, D3D_DRIVER_TYPE, HMODULE, UINT, const D3D_FEATURE_LEVEL*, UINT,
                                     UINT, ID3D11Device**, D3D_FEATURE_LEVEL*, ID3D11DeviceContext**);
using CreateFactoryFunc = HRESULT (*)(REFIID, void**);
using CreateFactory2Func = HRESULT (*)(UINT, REFIID, void**);

// ---- format names -------------------------------------------------------

struct FormatName {
  DXGI_FORMAT format;
  const char16_t* name;
};
// Used only to name formats in the log; a format missing here is logged under the unknown name
// rather than as a null pointer.
const FormatName kFormatNames[] = {
    {DXGI_FORMAT_R8G8B8A8_UNORM, u"DXGI_FORMAT_R8G8B8A8_UNORM"},
    {DXGI_FORMAT_B5G6R5_UNORM, u"DXGI_FORMAT_B5G6R5_UNORM"},
    {DXGI_FORMAT_B5G5R5A1_UNORM, u"DXGI_FORMAT_B5G5R5A1_UNORM"},
    {DXGI_FORMAT_B4G4R4A4_UNORM, u"DXGI_FORMAT_B4G4R4A4_UNORM"},
    {DXGI_FORMAT_B8G8R8X8_UNORM, u"DXGI_FORMAT_B8G8R8X8_UNORM"},
    {DXGI_FORMAT_B8G8R8A8_UNORM, u"DXGI_FORMAT_B8G8R8A8_UNORM"},
    {DXGI_FORMAT_R16G16B16A16_UNORM, u"DXGI_FORMAT_R16G16B16A16_UNORM"},
    {DXGI_FORMAT_R16G16B16A16_FLOAT, u"DXGI_FORMAT_R16G16B16A16_FLOAT"},
    {DXGI_FORMAT_R32G32B32A32_FLOAT, u"DXGI_FORMAT_R32G32B32A32_FLOAT"},
    {DXGI_FORMAT_R8_UNORM, u"DXGI_FORMAT_R8_UNORM"},
    {DXGI_FORMAT_R16_UNORM, u"DXGI_FORMAT_R16_UNORM"},
    {DXGI_FORMAT_R16_FLOAT, u"DXGI_FORMAT_R16_FLOAT"},
    {DXGI_FORMAT_R32_FLOAT, u"DXGI_FORMAT_R32_FLOAT"},
    {DXGI_FORMAT_R8G8_UNORM, u"DXGI_FORMAT_R8G8_UNORM"},
    {DXGI_FORMAT_R16G16_UNORM, u"DXGI_FORMAT_R16G16_UNORM"},
    {DXGI_FORMAT_R16G16_FLOAT, u"DXGI_FORMAT_R16G16_FLOAT"},
    {DXGI_FORMAT_R32G32_FLOAT, u"DXGI_FORMAT_R32G32_FLOAT"},
    {DXGI_FORMAT_D16_UNORM, u"DXGI_FORMAT_D16_UNORM"},
    {DXGI_FORMAT_D24_UNORM_S8_UINT, u"DXGI_FORMAT_D24_UNORM_S8_UINT"},
    {DXGI_FORMAT_D32_FLOAT, u"DXGI_FORMAT_D32_FLOAT"},
};

// A linear search over the table above; any format not in it gives the unknown name.
const char16_t* NameOf(DXGI_FORMAT format) {
  for (const FormatName& entry : kFormatNames) {
    if (entry.format == format) return entry.name;
  }
  return u"DXGI_FORMAT_UNKNOWN";
}

// Every bit asked for must be reported, not just one: with kDrawable a format that is a 2D texture
// but no render target fails. A failed check counts as unsupported.
bool Supports(DXGI_FORMAT format, UINT bits) {
  UINT support = 0;
  if (FAILED(D3D11DeviceCheckFormatSupport(format, &support))) return false;
  return (support & bits) == bits;
}

// One class chosen from its candidates: the first the device supports with
// `bits`, else `fallback`; the success line names it, the failure line (when
// given) is logged instead when nothing passed.
struct ClassChoice {
  // The index into TextureFormatTableD3D11.Formats that this choice fills.
  int cls;
  // Tried in order; slots left out of the initialiser are zero, which is DXGI_FORMAT_UNKNOWN, and
  // that ends the list.
  DXGI_FORMAT candidates[4];
  // A format line with one %s for the chosen format's name; null logs nothing on success.
  const char16_t* success;
  const char16_t* failure;
};

constexpr UINT kTexture = D3D11_FORMAT_SUPPORT_TEXTURE2D;
constexpr UINT kDrawable = D3D11_FORMAT_SUPPORT_TEXTURE2D | D3D11_FORMAT_SUPPORT_RENDER_TARGET;

// Tries each candidate until one supports `bits`. For class 27 (R8, R8G8, R8G8B8A8), a device
// without R8 but with R8G8 gets R8G8 and logs it by name.
void ChooseClass(const ClassChoice& choice, UINT bits, DXGI_FORMAT fallback) {
  DXGI_FORMAT chosen = DXGI_FORMAT_UNKNOWN;
  for (DXGI_FORMAT candidate : choice.candidates) {
    if (candidate == DXGI_FORMAT_UNKNOWN) break;
    if (Supports(candidate, bits)) {
      chosen = candidate;
      break;
    }
  }
  const bool found = chosen != DXGI_FORMAT_UNKNOWN;
  // With no candidate supported the class still gets a format, the fallback, so the table never
  // keeps a value from an earlier device.
  if (!found) chosen = fallback;
  TextureFormatTableD3D11.Formats[choice.cls] = chosen;
  // With no failure line the success line is logged even for the fallback, so a device lacking
  // both 16-bit formats logs R8G8B8A8 for class 6.
  if (found || choice.failure == nullptr) {
    if (choice.success != nullptr) AddLogFormatUTF16(choice.success, NameOf(chosen));
  } else {
    // The failure line replaces the success line; the class keeps the fallback, which for the
    // numeric classes is DXGI_FORMAT_UNKNOWN.
    AddLogTextUTF16(choice.failure);
  }
}

// A block-compressed class: its one format, else another class's format.
void ChooseCompressed(int cls, DXGI_FORMAT format, int fallbackClass, const char16_t* head,
                      const char16_t* foundTail) {
  // Compressed formats are tested only as 2D textures; no render target is asked for.
  const bool ok = Supports(format, kTexture);
  // The fallback is read from the table, so the fallback class must already be filled: the caller
  // sets classes 9 and 10 before these.
  TextureFormatTableD3D11.Formats[cls] = ok ? format : TextureFormatTableD3D11.Formats[fallbackClass];
  AddLogFormatUTF16(head, ok ? foundTail : u"使えません");
}

// Classes 24..48: numeric formats, tested as textures (below 35) or as
// drawable textures; 0 when nothing passes.
const ClassChoice kNumericClasses[] = {
    {24, {DXGI_FORMAT_R16G16B16A16_UNORM}, u"ABGR 整数 16 ビット型カラーフォーマットは %s です",
     u"使用できる ABGR 整数 16 ビット型カラーフォーマットがありませんでした\n"},
    {25, {DXGI_FORMAT_R16G16B16A16_FLOAT}, u"ABGR 浮動小数点 16 ビット型カラーフォーマットは %s です",
     u"使用できるABGR 浮動小数点 16 ビット型カラーフォーマットがありませんでした\n"},
    {26, {DXGI_FORMAT_R32G32B32A32_FLOAT, DXGI_FORMAT_R16G16B16A16_FLOAT},
     u"ABGR 浮動小数点 32 ビット型カラーフォーマットは %s です",
     u"使用できるABGR 浮動小数点 32 ビット型カラーフォーマットがありませんでした\n"},
    {27, {DXGI_FORMAT_R8_UNORM, DXGI_FORMAT_R8G8_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM},
     u"１チャンネル整数 8 ビット型カラーフォーマットは %s です",
     u"使用できる１チャンネル整数 8 ビット型カラーフォーマットがありませんでした\n"},
    {28, {DXGI_FORMAT_R16_UNORM, DXGI_FORMAT_R16G16_UNORM, DXGI_FORMAT_R16G16B16A16_UNORM},
     u"１チャンネル整数 16 ビット型カラーフォーマットは %s です",
     u"使用できる１チャンネル整数 16 ビット型カラーフォーマットがありませんでした\n"},
    {29,
     {DXGI_FORMAT_R16_FLOAT, DXGI_FORMAT_R16G16_FLOAT, DXGI_FORMAT_R16G16B16A16_FLOAT,
      DXGI_FORMAT_R32G32B32A32_FLOAT},
     u"１チャンネル浮動小数点 16 ビット型カラーフォーマットは %s です",
     u"使用できる１チャンネル浮動小数点 16 ビット型カラーフォーマットがありませんでした\n"},
    {30,
     {DXGI_FORMAT_R32_FLOAT, DXGI_FORMAT_R32G32_FLOAT, DXGI_FORMAT_R32G32B32A32_FLOAT,
      DXGI_FORMAT_R16G16B16A16_FLOAT},
     u"１チャンネル浮動小数点 32 ビット型カラーフォーマットは %s です",
     u"使用できる１チャンネル浮動小数点 32 ビット型カラーフォーマットがありませんでした\n"},
    {31, {DXGI_FORMAT_R8G8_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM}, u"２チャンネル整数 8 ビット型カラーフォーマットは %s です",
     u"使用できる２チャンネル整数 8 ビット型カラーフォーマットがありませんでした\n"},
    {32, {DXGI_FORMAT_R16G16_UNORM, DXGI_FORMAT_R16G16B16A16_UNORM},
     u"２チャンネル整数 16 ビット型カラーフォーマットは %s です",
     u"使用できる２チャンネル整数 16 ビット型カラーフォーマットがありませんでした\n"},
    {33, {DXGI_FORMAT_R16G16_FLOAT, DXGI_FORMAT_R16G16B16A16_FLOAT, DXGI_FORMAT_R32G32B32A32_FLOAT},
     u"２チャンネル浮動小数点 16 ビット型カラーフォーマットは %s です",
     u"使用できる２チャンネル浮動小数点 16 ビット型カラーフォーマットがありませんでした\n"},
    {34, {DXGI_FORMAT_R32G32_FLOAT, DXGI_FORMAT_R32G32B32A32_FLOAT, DXGI_FORMAT_R16G16B16A16_FLOAT},
     u"２チャンネル浮動小数点 32 ビット型カラーフォーマットは %s です",
     u"使用できる２チャンネル浮動小数点 32 ビット型カラーフォーマットがありませんでした\n"},
    {35, {DXGI_FORMAT_B5G6R5_UNORM, DXGI_FORMAT_B8G8R8X8_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM},
     u"描画用 16bit カラーフォーマットは %s です", u"使用できる 16bit 描画可能カラーフォーマットが見つかりませんでした\n"},
    {36, {DXGI_FORMAT_B8G8R8X8_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM}, u"描画用 32bit カラーフォーマットは %s です",
     u"使用できる 32bit 描画可能カラーフォーマットが見つかりませんでした\n"},
    {37, {DXGI_FORMAT_R8G8B8A8_UNORM}, u"描画用アルファ付き 32bit カラーフォーマットは %s です",
     u"使用できるアルファ付き 32bit 描画可能カラーフォーマットが見つかりませんでした\n"},
    {38, {DXGI_FORMAT_R16G16B16A16_UNORM}, u"描画用 ABGR 整数 16 ビット型カラーフォーマットは %s です",
     u"使用できる描画用 ABGR 整数 16 ビット型カラーフォーマットがありませんでした\n"},
    {39, {DXGI_FORMAT_R16G16B16A16_FLOAT}, u"描画用 ABGR 浮動小数点 16 ビット型カラーフォーマットは %s です",
     u"使用できる描画用 ABGR 浮動小数点 16 ビット型カラーフォーマットがありませんでした\n"},
    {40, {DXGI_FORMAT_R32G32B32A32_FLOAT, DXGI_FORMAT_R16G16B16A16_FLOAT},
     u"描画用 ABGR 浮動小数点 32 ビット型カラーフォーマットは %s です",
     u"使用できる描画用 ABGR 浮動小数点 32 ビット型カラーフォーマットがありませんでした\n"},
    {41, {DXGI_FORMAT_R8_UNORM, DXGI_FORMAT_R8G8_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM},
     u"描画用１チャンネル整数 8 ビット型カラーフォーマットは %s です",
     u"使用できる描画用１チャンネル整数 8 ビット型カラーフォーマットがありませんでした\n"},
    {42, {DXGI_FORMAT_R16_UNORM, DXGI_FORMAT_R16G16_UNORM, DXGI_FORMAT_R16G16B16A16_UNORM},
     u"描画用１チャンネル整数 16 ビット型カラーフォーマットは %s です",
     u"使用できる描画用１チャンネル整数 16 ビット型カラーフォーマットがありませんでした\n"},
    {43,
     {DXGI_FORMAT_R16_FLOAT, DXGI_FORMAT_R16G16_FLOAT, DXGI_FORMAT_R16G16B16A16_FLOAT,
      DXGI_FORMAT_R32G32B32A32_FLOAT},
     u"描画用１チャンネル浮動小数点 16 ビット型カラーフォーマットは %s です",
     u"使用できる描画用１チャンネル浮動小数点 16 ビット型カラーフォーマットがありませんでした\n"},
    {44,
     {DXGI_FORMAT_R32_FLOAT, DXGI_FORMAT_R32G32_FLOAT, DXGI_FORMAT_R32G32B32A32_FLOAT,
      DXGI_FORMAT_R16G16B16A16_FLOAT},
     u"描画用１チャンネル浮動小数点 32 ビット型カラーフォーマットは %s です",
     u"使用できる描画用１チャンネル浮動小数点 32 ビット型カラーフォーマットがありませんでした\n"},
    {45, {DXGI_FORMAT_R8G8_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM},
     u"描画用２チャンネル整数 8 ビット型カラーフォーマットは %s です",
     u"使用できる描画用２チャンネル整数 8 ビット型カラーフォーマットがありませんでした\n"},
    {46, {DXGI_FORMAT_R16G16_UNORM, DXGI_FORMAT_R16G16B16A16_UNORM},
     u"描画用２チャンネル整数 16 ビット型カラーフォーマットは %s です",
     u"使用できる描画用２チャンネル整数 16 ビット型カラーフォーマットがありませんでした\n"},
    {47, {DXGI_FORMAT_R16G16_FLOAT, DXGI_FORMAT_R16G16B16A16_FLOAT, DXGI_FORMAT_R32G32B32A32_FLOAT},
     u"描画用２チャンネル浮動小数点 16 ビット型カラーフォーマットは %s です",
     u"使用できる描画用２チャンネル浮動小数点 16 ビット型カラーフォーマットがありませんでした\n"},
    {48, {DXGI_FORMAT_R32G32_FLOAT, DXGI_FORMAT_R32G32B32A32_FLOAT, DXGI_FORMAT_R16G16B16A16_FLOAT},
     u"描画用２チャンネル浮動小数点 32 ビット型カラーフォーマットは %s です",
     u"使用できる描画用２チャンネル浮動小数点 32 ビット型カラーフォーマットがありませんでした\n"},
};

// The order of the steps matters: classes 7, 12, 13, 14, 15 and 49 copy formats of classes filled
// before them.
void ChooseTextureFormats() {
  DXGI_FORMAT* f = TextureFormatTableD3D11.Formats;
  const ClassChoice colour16 = {6, {DXGI_FORMAT_B5G6R5_UNORM, DXGI_FORMAT_B5G5R5A1_UNORM},
                                u"16bit カラーフォーマットは %s です", nullptr};
  // Tries B5G6R5 then B5G5R5A1; with neither, class 6 becomes R8G8B8A8.
  ChooseClass(colour16, kTexture, DXGI_FORMAT_R8G8B8A8_UNORM);
  const ClassChoice colour32 = {7, {DXGI_FORMAT_B8G8R8X8_UNORM}, u"32bit カラーフォーマットは %s です", nullptr};
  // Falls back to whatever class 6 got, so a device without B8G8R8X8 uses the 16-bit choice, or
  // R8G8B8A8 if that also fell back.
  ChooseClass(colour32, kTexture, f[6]);
  const ClassChoice alpha16 = {8, {DXGI_FORMAT_B4G4R4A4_UNORM}, u"アルファ付き 16bit カラーフォーマットは %s です",
                               nullptr};
  ChooseClass(alpha16, kTexture, DXGI_FORMAT_R8G8B8A8_UNORM);
  // R8G8B8A8 is set without a support test; the other classes that copy class 9 rely on it.
  f[9] = DXGI_FORMAT_R8G8B8A8_UNORM;
  AddLogFormatUTF16(u"アルファ付き 32bit カラーフォーマットは %s です", NameOf(f[9]));
  const ClassChoice test16 = {10, {DXGI_FORMAT_B5G5R5A1_UNORM}, u"アルファテスト用 16bit カラーフォーマットは %s です",
                              nullptr};
  ChooseClass(test16, kTexture, DXGI_FORMAT_R8G8B8A8_UNORM);
  f[11] = DXGI_FORMAT_R8G8B8A8_UNORM;
  AddLogFormatUTF16(u"アルファテスト用 32bit カラーフォーマットは %s です", NameOf(f[11]));
  // Classes 0 to 5 all get R8G8B8A8 with no test and no log line.
  for (int cls = 0; cls <= 5; ++cls) f[cls] = DXGI_FORMAT_R8G8B8A8_UNORM;
  // Without BC1 the class takes class 10's format, the alpha-test 16-bit choice.
  ChooseCompressed(12, DXGI_FORMAT_BC1_UNORM, 10, u"ＤＸＴ１テクスチャフォーマットは%s", u" DXGI_FORMAT_BC1_UNORM です");
  // No DXT2 format is used: the class copies the alpha 32-bit format and the log says it cannot be
  // used.
  f[13] = f[9];
  AddLogTextUTF16(u"ＤＸＴ２テクスチャフォーマットは使えません");
  ChooseCompressed(14, DXGI_FORMAT_BC2_UNORM, 9, u"ＤＸＴ３テクスチャフォーマットは%s", u" DXGI_FORMAT_BC2_UNORM です");
  f[15] = f[9];
  AddLogTextUTF16(u"ＤＸＴ４テクスチャフォーマットは使えません");
  ChooseCompressed(16, DXGI_FORMAT_BC3_UNORM, 9, u"ＤＸＴ５テクスチャフォーマットは%s", u" DXGI_FORMAT_BC3_UNORM です");
  ChooseCompressed(17, DXGI_FORMAT_BC7_UNORM, 9, u"BC7_UNORM テクスチャフォーマットは%s",
                   u" DXGI_FORMAT_BC7_UNORM です");
  ChooseCompressed(18, DXGI_FORMAT_BC7_UNORM_SRGB, 9, u"BC7_UNORM_SRGB テクスチャフォーマットは%s",
                   u" DXGI_FORMAT_BC7_UNORM_SRGB です");
  // Classes 19 to 23 stay without a format; TextureClassFormatD3D11 gives DXGI_FORMAT_UNKNOWN for
  // them.
  for (int cls = 19; cls <= 23; ++cls) f[cls] = DXGI_FORMAT_UNKNOWN;
  for (const ClassChoice& choice : kNumericClasses) {
    // Classes from 35 up must also be render targets; 24 to 34 need only be textures. Nothing
    // supported leaves DXGI_FORMAT_UNKNOWN.
    ChooseClass(choice, choice.cls >= 35 ? kDrawable : kTexture, DXGI_FORMAT_UNKNOWN);
  }
  // Read after the loop because it copies class 35 or 36: a 32-bit screen takes the drawable
  // 32-bit choice, any other depth the drawable 16-bit one.
  f[49] = GraphicsSystem.bitDepth == 32 ? f[36] : f[35];
  f[50] = DXGI_FORMAT_R8_UNORM;
}

// Each size gets three formats copied as a whole; only the third entry, the one passed to the
// support test, is logged.
void ChooseDepthFormats() {
  DXGI_FORMAT (*d)[3] = TextureFormatTableD3D11.DepthFormats;
  const DXGI_FORMAT depth16[3] = {DXGI_FORMAT_D16_UNORM, DXGI_FORMAT_R16_UNORM, DXGI_FORMAT_D16_UNORM};
  const DXGI_FORMAT depth24[3] = {DXGI_FORMAT_R24G8_TYPELESS, DXGI_FORMAT_R24_UNORM_X8_TYPELESS,
                                  DXGI_FORMAT_D24_UNORM_S8_UINT};
  const DXGI_FORMAT depth32[3] = {DXGI_FORMAT_R32_TYPELESS, DXGI_FORMAT_R32_FLOAT, DXGI_FORMAT_D32_FLOAT};
  // The 16-bit triple is used without a support test.
  std::memcpy(d[0], depth16, sizeof depth16);
  AddLogFormatUTF16(u"16bit Zバッファフォーマットは %s です", NameOf(d[0][2]));
  // Without D24_UNORM_S8_UINT as a depth-stencil format the 24-bit slot holds the 16-bit triple;
  // sizeof depth16 is the size of any triple.
  std::memcpy(d[1], Supports(DXGI_FORMAT_D24_UNORM_S8_UINT, D3D11_FORMAT_SUPPORT_DEPTH_STENCIL) ? depth24 : depth16,
              sizeof depth16);
  AddLogFormatUTF16(u"24bit Zバッファフォーマットは %s です", NameOf(d[1][2]));
  // Falls back to slot 1 as already chosen, so a device with neither D24 nor D32 depth ends with
  // the 16-bit triple in all three slots.
  std::memcpy(d[2], Supports(DXGI_FORMAT_D32_FLOAT, D3D11_FORMAT_SUPPORT_DEPTH_STENCIL) ? depth32 : d[1],
              sizeof depth16);
  AddLogFormatUTF16(u"32bit Zバッファフォーマットは %s です", NameOf(d[2][2]));
}

// Used only for the log; a level outside this list logs no name after the colon.
const char16_t* FeatureLevelName(D3D_FEATURE_LEVEL level) {
  switch (level) {
    case D3D_FEATURE_LEVEL_9_1: return u"D3D_FEATURE_LEVEL_9_1";
    case D3D_FEATURE_LEVEL_9_2: return u"D3D_FEATURE_LEVEL_9_2";
    case D3D_FEATURE_LEVEL_9_3: return u"D3D_FEATURE_LEVEL_9_3";
    case D3D_FEATURE_LEVEL_10_0: return u"D3D_FEATURE_LEVEL_10_0";
    case D3D_FEATURE_LEVEL_10_1: return u"D3D_FEATURE_LEVEL_10_1";
    case D3D_FEATURE_LEVEL_11_0: return u"D3D_FEATURE_LEVEL_11_0";
    case D3D_FEATURE_LEVEL_11_1: return u"D3D_FEATURE_LEVEL_11_1";
  }
  return u"";
}

// Fixed capabilities first, then the values of the one row matching the feature level.
void FillCapabilities(D3D_FEATURE_LEVEL level) {
  GraphicsDeviceCapsInfo& caps = GraphicsDeviceCaps;
  TextureDeviceCaps& tex = GraphTextureCaps;
  caps.separateAlphaBlend = 1;
  caps.blendOperations = 1;
  tex.squareRequired = 0;
  caps.maxVertexIndex = 0xFFFF;
  caps.noHalfPixelOffset = 1;
  struct Row {
    D3D_FEATURE_LEVEL level;
    // A row's -1 leaves powerOfTwoRequired as it was; the 9_x rows do that.
    int targets, side, primitives, bgra, powerOfTwo;  // powerOfTwo -1: unchanged
  };
  const Row rows[] = {
      {D3D_FEATURE_LEVEL_9_1, 1, 2048, 0xFFFF, 0, -1},
      {D3D_FEATURE_LEVEL_9_2, 1, 2048, 0xFFFFF, 0, -1},
      {D3D_FEATURE_LEVEL_9_3, 4, 4096, 0xFFFFF, 0, -1},
      {D3D_FEATURE_LEVEL_10_0, 8, 8192, 2147483647, 1, 0},
      {D3D_FEATURE_LEVEL_10_1, 8, 8192, 2147483647, 1, 0},
      {D3D_FEATURE_LEVEL_11_0, 8, 16384, 2147483647, 1, 0},
      {D3D_FEATURE_LEVEL_11_1, 8, 16384, 2147483647, 1, 0},
  };
  // A level no row matches leaves the per-level fields untouched, powerOfTwoConditional included.
  for (const Row& row : rows) {
    if (row.level != level) continue;
    caps.renderTargetNum = row.targets;
    tex.maxTextureWidth = tex.maxTextureHeight = row.side;
    caps.maxPrimitiveCount = row.primitives;
    caps.vertexColorBGRA = row.bgra;
    if (row.powerOfTwo >= 0) tex.powerOfTwoRequired = row.powerOfTwo;
    tex.powerOfTwoConditional = 1;
  }
  // Both sides come from the same row, so this is that side, e.g. 16384 at level 11_0.
  tex.maxTextureSize = std::min(tex.maxTextureWidth, tex.maxTextureHeight);
  if (caps.renderTargetNum > 8) caps.renderTargetNum = 8;
  // The draw preparation reads these: it runs again before the next draw.
  D3D11State.stateDirty = 1;
}

// A conversion giving nothing or failing leaves an empty string rather than a partial one.
void CopyToLibraryText(const char16_t* text, char* dest, int destSize) {
  if (TranscodeString(text, -1, MD_CHARCODE_UTF16LE, dest, destSize, GetLibraryCharCode()) <= 0) dest[0] = '\0';
}

// Edges count as inside: a window exactly filling an output is contained by it.
bool Contains(const RECT& outer, const RECT& inner) {
  return inner.left >= outer.left && inner.right <= outer.right && inner.top >= outer.top &&
         inner.bottom <= outer.bottom;
}

// With IDXGIFactory6 the adapters come in high-performance order, otherwise in the factory's own
// order; listing and device creation both go through here, so an index taken from the listing
// names the same adapter when the factory kind is the same.
HRESULT EnumAdapter(UINT index, IDXGIAdapter** adapter) {
  if (D3D11Interfaces.Factory6 != nullptr) {
    return DXGIFactory6EnumAdapterByGpuPreference(index, DXGI_GPU_PREFERENCE_HIGH_PERFORMANCE, IID_IDXGIAdapter,
                                                  reinterpret_cast<void**>(adapter));
  }
  return DXGIFactoryEnumAdapters(index, adapter);
}

void ReleaseAdapters() {
  ReleaseAndClear(D3D11Interfaces.Adapter);
  ReleaseAndClear(D3D11Start.Adapter1);
  ReleaseAndClear(D3D11Start.Adapter2);
  ReleaseAndClear(D3D11Start.Adapter3);
  ReleaseAndClear(D3D11Start.Adapter4);
}

// The context is unbound and its pending commands submitted before its reference goes; a null
// context is ignored.
void ReleaseContext(ID3D11DeviceContext*& context) {
  if (context == nullptr) return;
  context->ClearState();
  context->Flush();
  ReleaseAndClear(context);
}

}  // namespace

// ---- modules ------------------------------------------------------------

int LoadD3D11Library() {
  // The announcement stays open on the log line until LogResult writes the result.
  AddLogTextUTF16(u"d3d11.dll の読み込み.... ");
  // The module handle is kept for the whole life of the device; FreeD3D11Library is its only
  // release.
  D3D11Start.D3D11Module = LoadLibraryW(u"d3d11.dll");
  LogResult(D3D11Start.D3D11Module != nullptr);
  return D3D11Start.D3D11Module != nullptr ? 0 : -1;
}

// A second call, or a call before any load, does nothing and still returns 0.
int FreeD3D11Library() {
  if (D3D11Start.D3D11Module == nullptr) return 0;
  FreeLibrary(D3D11Start.D3D11Module);
  D3D11Start.D3D11Module = nullptr;
  AddLogTextUTF16(u"d3d11.dll の解放 1\n");
  return 0;
}

// The log flag lets the adapter listing load the module quietly.
int LoadDXGILibrary(int log) {
  if (log) AddLogTextUTF16(u"dxgi.dll の読み込み.... ");
  D3D11Start.DXGIModule = LoadLibraryW(u"dxgi.dll");
  if (D3D11Start.DXGIModule == nullptr) {
    // The result ends the announcement's line before the release logs its own.
    if (log) LogResult(false);
    // A failed dxgi.dll load also unloads d3d11.dll, so the start's modules are both loaded or
    // neither.
    FreeD3D11Library();
    return -1;
  }
  if (log) LogResult(true);
  return 0;
}

// Like FreeD3D11Library, it does nothing when the module is not loaded.
int FreeDXGILibrary(int log) {
  if (D3D11Start.DXGIModule == nullptr) return 0;
  FreeLibrary(D3D11Start.DXGIModule);
  D3D11Start.DXGIModule = nullptr;
  if (log) AddLogTextUTF16(u"dxgi.dll の解放 1\n");
  return 0;
}

// ---- factory and adapters -------------------------------------------------

int CreateDXGIFactoryObject(int log) {
  // Any factory from an earlier call goes first, so each call ends with at most the one it made.
  ReleaseDXGIFactoryObject();
  D3D11InterfaceState& d = D3D11Interfaces;
  auto announce = [log](const char16_t* api) {
    if (log) LogFormatted(u"API %s のアドレスを取得します.... ", api);
  };
  // Ends the address announcement with the success word, then announces the creation and logs its
  // result; it writes nothing when log is off.
  auto created = [log](const char16_t* name, bool ok) {
    if (!log) return;
    AddLogTextUTF16(u"成功\n");
    LogFormatted(u"%s を作成します.... ", name);
    LogResult(ok);
  };
  HMODULE dxgi = D3D11Start.DXGIModule;
  announce(u"CreateDXGIFactory2");
  // Tried newest first: IDXGIFactory2, then IDXGIFactory1, then IDXGIFactory, each only while no
  // factory exists.
  auto create2 = LookUp<CreateFactory2Func>(dxgi, "CreateDXGIFactory2");
  if (create2 == nullptr) {
    if (log) LogResult(false);
  } else {
    void* factory = nullptr;
    const bool ok = SUCCEEDED(create2(0, IID_IDXGIFactory2, &factory)) && factory != nullptr;
    created(u"IDXGIFactory2", ok);
    if (ok) {
      // One reference is held and shared by up to three pointers; ReleaseDXGIFactoryObject
      // releases it once through Factory and only clears the others.
      d.Factory2 = static_cast<IDXGIFactory2*>(factory);
      d.Factory1 = d.Factory2;
      d.Factory = d.Factory2;
    }
  }
  // Reached when CreateDXGIFactory2 is missing or failed.
  if (d.Factory == nullptr) {
    announce(u"CreateDXGIFactory1");
    auto create1 = LookUp<CreateFactoryFunc>(dxgi, "CreateDXGIFactory1");
    if (create1 == nullptr) {
      if (log) LogResult(false);
    } else {
      void* factory = nullptr;
      const bool ok = SUCCEEDED(create1(IID_IDXGIFactory1, &factory)) && factory != nullptr;
      created(u"IDXGIFactory1", ok);
      if (ok) {
        d.Factory1 = static_cast<IDXGIFactory1*>(factory);
        d.Factory = d.Factory1;
      }
    }
  }
  // The last form; its failure is the only one that makes the whole call fail.
  if (d.Factory == nullptr) {
    announce(u"CreateDXGIFactory");
    auto create = LookUp<CreateFactoryFunc>(dxgi, "CreateDXGIFactory");
    if (create == nullptr) {
      if (log) LogResult(false);
      return -1;
    }
    void* factory = nullptr;
    const bool ok = SUCCEEDED(create(IID_IDXGIFactory, &factory)) && factory != nullptr;
    created(u"IDXGIFactory", ok);
    if (!ok) return -1;
    d.Factory = static_cast<IDXGIFactory*>(factory);
  }
  // IDXGIFactory6 is optional: without it the call still returns 0 and EnumAdapter uses the plain
  // enumeration.
  if (log) AddLogTextUTF16(u"API CreateDXGIFactory6 のアドレスを取得します.... ");
  void* factory6 = nullptr;
  // The Factory6 pointer holds its own reference, which ReleaseDXGIFactoryObject leaves alone:
  // callers release it themselves.
  if (SUCCEEDED(d.Factory->QueryInterface(IID_IDXGIFactory6, &factory6)) && factory6 != nullptr) {
    d.Factory6 = static_cast<IDXGIFactory6*>(factory6);
  }
  if (log) LogResult(d.Factory6 != nullptr);
  return 0;
}

// Releases the shared factory reference once and clears the aliases that point at the same object.
int ReleaseDXGIFactoryObject() {
  D3D11InterfaceState& d = D3D11Interfaces;
  ReleaseAndClear(d.Factory);
  d.Factory1 = nullptr;
  d.Factory2 = nullptr;
  return 0;
}

int IsDXGIFactoryCreated() { return D3D11Interfaces.Factory != nullptr ? 1 : 0; }
int IsDXGIFactory6Available() { return D3D11Interfaces.Factory6 != nullptr ? 1 : 0; }

// The listing happens once; later calls return 0 at once, so adapters added later are not seen.
int EnumAdapterInfoD3D11() {
  AdapterTableD3D11& table = AdapterTable;
  if (table.Listed) return 0;
  // Without a factory of the start's own, one is made for the listing only.
  bool ownFactory = false;
  bool ownModule = false;
  if (D3D11Interfaces.Factory == nullptr) {
    if (D3D11Start.DXGIModule == nullptr) {
      D3D11Start.DXGIModule = LoadLibraryW(u"dxgi.dll");
      if (D3D11Start.DXGIModule == nullptr) return -1;
      ownModule = true;
    }
    // Logging is off here, so the factory steps of a listing-only factory leave no lines.
    if (CreateDXGIFactoryObject(0) < 0) {
      if (ownModule) FreeDXGILibrary(0);
      return -1;
    }
    ownFactory = true;
  }
  AddLogTextUTF16(u"IDXGIAdapter を列挙\n");
  // Cleared before the loop so a failed first enumeration leaves an empty table, not an earlier
  // count.
  table.Num = 0;
  for (UINT index = 0; index < ADAPTER_INFO_MAX; ++index) {
    IDXGIAdapter* adapter = nullptr;
    // The first index that fails, usually the end of the adapters, ends the listing.
    if (FAILED(EnumAdapter(index, &adapter)) || adapter == nullptr) break;
    AdapterInfoD3D11& info = table.Adapters[index];
    // The entry is reset first so outputs of an earlier listing do not remain past the new
    // OutputNum.
    info = AdapterInfoD3D11{};
    DXGIAdapterGetDesc(adapter, &info.Desc);
    // The memory is shifted down 20 bits to whole megabytes, e.g. 4294967296 bytes logs as 4096.
    AddLogFormatUTF16(u"\tAdapter No.%d Desc:%s  VRAM:%dMB", static_cast<int>(index), info.Desc.Description,
                      static_cast<int>(info.Desc.DedicatedVideoMemory >> 20));
    for (UINT o = 0; o < ADAPTER_OUTPUT_MAX; ++o) {
      IDXGIOutput* output = nullptr;
      if (FAILED(DXGIAdapterEnumOutputs(adapter, o, &output)) || output == nullptr) break;
      DXGI_OUTPUT_DESC& desc = info.OutputDesc[o];
      DXGIOutputGetDesc(output, &desc);
      AddLogFormatUTF16(u"\t\tOutput Device No.%d Name:%s ( %d, %d )-( %d, %d )", static_cast<int>(o),
                        desc.DeviceName, desc.DesktopCoordinates.left, desc.DesktopCoordinates.top,
                        desc.DesktopCoordinates.right, desc.DesktopCoordinates.bottom);
      ComObjectRelease(output);
      // The count follows the last output read, so OutputNum counts only outputs that came back.
      info.OutputNum = static_cast<int>(o) + 1;
    }
    ComObjectRelease(adapter);
    table.Num = static_cast<int>(index) + 1;
  }
  table.Listed = 1;
  // A factory made just for the listing goes again, with its Factory6, so the start later makes
  // its own with logging.
  if (ownFactory) {
    ReleaseDXGIFactoryObject();
    ReleaseAndClear(D3D11Interfaces.Factory6);
  }
  if (ownModule) FreeDXGILibrary(0);
  return 0;
}

// Three passes: keep the current adapter if one of its outputs contains the window, else take the
// first adapter with such an output, else take the adapter whose last desktop output overlaps the
// window most.
int ChooseAdapterForWindowD3D11(const AdapterTableD3D11& table, const RECT& window, int current) {
  auto holdsWindow = [&](int index) {
    const AdapterInfoD3D11& info = table.Adapters[index];
    for (int o = 0; o < info.OutputNum; ++o) {
      if (Contains(info.OutputDesc[o].DesktopCoordinates, window)) return true;
    }
    return false;
  };
  // An out-of-range current index skips this pass instead of reading past the table.
  if (current >= 0 && current < table.Num && holdsWindow(current)) return current;
  for (int i = 0; i < table.Num; ++i) {
    if (holdsWindow(i)) return i;
  }
  // With no overlap anywhere the current index comes back unchanged.
  int best = current;
  long long bestArea = 0;
  for (int i = 0; i < table.Num; ++i) {
    const AdapterInfoD3D11& info = table.Adapters[i];
    const RECT* last = nullptr;
    for (int o = 0; o < info.OutputNum; ++o) {
      // Only the last output attached to the desktop is weighed for each adapter.
      if (info.OutputDesc[o].AttachedToDesktop) last = &info.OutputDesc[o].DesktopCoordinates;
    }
    if (last == nullptr) continue;
    // The overlap's width: window (100,100)-(900,700) on output (0,0)-(800,600) gives 700 by 500,
    // an area of 350000.
    const long long w = static_cast<long long>(std::min(last->right, window.right)) - std::max(last->left, window.left);
    const long long h = static_cast<long long>(std::min(last->bottom, window.bottom)) - std::max(last->top, window.top);
    // Outputs that only touch or miss the window add nothing.
    if (w <= 0 || h <= 0) continue;
    if (w * h > bestArea) {
      bestArea = w * h;
      best = i;
    }
  }
  return best;
}

// ---- the device -------------------------------------------------------------

int CreateD3D11Device() {
  D3D11InterfaceState& d = D3D11Interfaces;
  // Needs d3d11.dll loaded by LoadD3D11Library.
  if (D3D11Start.D3D11Module == nullptr) return -1;
  // Desktop composition is switched on for windowed use and for resolution mode 0.
  if (IsWindowedMode() || GetEffectiveResolutionMode() == 0) SetDesktopCompositionEnabled(1);

  AddLogTextUTF16(u"API D3D11CreateDevice のアドレスを取得します.... ");
  auto create = LookUp<CreateDeviceFunc>(D3D11Start.D3D11Module, "D3D11CreateDevice");
  LogResult(create != nullptr);
  if (create == nullptr) return -1;

  AddLogTextUTF16(u"IDXGIAdapter を取得します.... ");
  // The chosen index is stored back, so a later start first tries the same adapter.
  D3D11Start.AdapterIndex = ChooseAdapterForWindowD3D11(AdapterTable, MainWindow.clientRect, D3D11Start.AdapterIndex);
  // Closes the open log line with the failure word, then releases whatever exists by then; every
  // release accepts null, so one routine serves each failure point.
  auto fail = [&]() {
    LogResult(false);
    ReleaseContext(D3D11Start.DeferredContext);
    ReleaseContext(d.Context);
    ReleaseAndClear(d.Device);
    ReleaseAdapters();
    ReleaseAndClear(d.DXGIDevice1);
    return -1;
  };
  // An index that no adapter has, including a negative one cast to UINT, makes the enumeration
  // fail and the start stop here.
  if (FAILED(EnumAdapter(static_cast<UINT>(D3D11Start.AdapterIndex), &d.Adapter)) || d.Adapter == nullptr) {
    return fail();
  }
  LogResult(true);

  struct Later {
    const IID* iid;
    IUnknown** slot;
    const char16_t* announce;
  };
  const Later later[] = {{&IID_IDXGIAdapter1, &D3D11Start.Adapter1, u"IDXGIAdapter1 を取得します.... "},
                         {&IID_IDXGIAdapter2, &D3D11Start.Adapter2, u"IDXGIAdapter2 を取得します.... "},
                         {&IID_IDXGIAdapter3, &D3D11Start.Adapter3, u"IDXGIAdapter3 を取得します.... "},
                         {&IID_IDXGIAdapter4, &D3D11Start.Adapter4, u"IDXGIAdapter4 を取得します.... "}};
  // Each newer adapter interface is asked only while the one before it came; a missing one ends
  // the asking but not the start.
  for (const Later& step : later) {
    AddLogTextUTF16(step.announce);
    void* object = nullptr;
    const bool ok = SUCCEEDED(d.Adapter->QueryInterface(*step.iid, &object)) && object != nullptr;
    LogResult(ok);
    if (!ok) break;
    *step.slot = static_cast<IUnknown*>(object);
  }

  const D3D11CreateSettings& settings = D3D11CreateSetting;
  D3D_FEATURE_LEVEL levels[7];
  UINT levelCount = 0;
  // By default only levels 11_1 and 11_0 are asked for; a minimum or WARP opens the list to lower
  // levels.
  if (settings.MinFeatureLevel <= 0 && !settings.UseWarp) {
    AddLogTextUTF16(u"Direct3D 11 FeatureLevel 11_0 以上を対象とします\n");
    levels[levelCount++] = D3D_FEATURE_LEVEL_11_1;
    levels[levelCount++] = D3D_FEATURE_LEVEL_11_0;
  } else {
    AddLogTextUTF16(u"指定の Direct3D 11 FeatureLevel 以上を対象とします\n");
    // WARP without a minimum asks for 10_0 and up.
    const int minimum =
        settings.MinFeatureLevel <= 0 ? static_cast<int>(D3D_FEATURE_LEVEL_10_0) : settings.MinFeatureLevel;
    const D3D_FEATURE_LEVEL all[] = {D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_1,
                                     D3D_FEATURE_LEVEL_10_0, D3D_FEATURE_LEVEL_9_3,  D3D_FEATURE_LEVEL_9_2,
                                     D3D_FEATURE_LEVEL_9_1};
    for (D3D_FEATURE_LEVEL level : all) {
      // The level values grow with the level, so a minimum of 10_1 keeps 11_1, 11_0 and 10_1; the
      // array holds all seven if every level passes.
      if (static_cast<int>(level) >= minimum) levels[levelCount++] = level;
    }
  }

  AddLogTextUTF16(u"ID3D11Device オブジェクトを取得します.... ");
  // Without the multithread setting the device is made single-threaded.
  UINT flags = settings.Multithread ? 0 : D3D11_CREATE_DEVICE_SINGLETHREADED;
  if (settings.BgraSupport) flags |= D3D11_CREATE_DEVICE_BGRA_SUPPORT;
  // WARP needs a null adapter with the WARP driver type; a given adapter needs the unknown driver
  // type.
  IDXGIAdapter* adapter = settings.UseWarp ? nullptr : d.Adapter;
  const D3D_DRIVER_TYPE driver = settings.UseWarp ? D3D_DRIVER_TYPE_WARP : D3D_DRIVER_TYPE_UNKNOWN;
  // The level the device actually got goes into D3D11Start.FeatureLevel, which the capabilities
  // and the log read afterwards.
  if (FAILED(create(adapter, driver, nullptr, flags, levels, levelCount, D3D11_SDK_VERSION, &d.Device,
                    &D3D11Start.FeatureLevel, &d.Context)) ||
      d.Device == nullptr || d.Context == nullptr) {
    return fail();
  }
  LogResult(true);

  // A deferred context needs the multithread setting, which nothing sets;
  // the layer offers none, so that setting fails the start here.
  if (settings.Multithread) {
    AddLogTextUTF16(u"ID3D11DeviceContext( DeferredContext ) オブジェクトを取得します.... ");
    return fail();
  }
  AddLogTextUTF16(u"IDXGIDevice1 を取得します.... ");
  void* dxgiDevice = nullptr;
  // IDXGIDevice1 is optional: without it the start goes on and only the frame latency stays unset.
  const bool haveDxgi = SUCCEEDED(d.Device->QueryInterface(IID_IDXGIDevice1, &dxgiDevice)) && dxgiDevice != nullptr;
  LogResult(haveDxgi);
  if (haveDxgi) {
    d.DXGIDevice1 = static_cast<IDXGIDevice1*>(dxgiDevice);
    // At most one frame is queued ahead of the display.
    d.DXGIDevice1->SetMaximumFrameLatency(1);
    AddLogTextUTF16(u"IDXGIDevice1->SetMaximunFrameLatency( 1 ); を実行しました\n");
  }
  return 0;
}

// Contexts go before the device, the device before the adapters and the factory; Factory6 holds
// its own reference and is released apart.
int ReleaseD3D11Device() {
  D3D11InterfaceState& d = D3D11Interfaces;
  ReleaseContext(D3D11Start.DeferredContext);
  ReleaseContext(d.Context);
  ReleaseAndClear(d.DXGIDevice1);
  ReleaseAndClear(d.Device);
  ReleaseAdapters();
  ReleaseDXGIFactoryObject();
  ReleaseAndClear(d.Factory6);
  return 0;
}

int IsD3D11DeviceCreated() { return D3D11Interfaces.Device != nullptr ? 1 : 0; }

int CreateDeviceD3D11() {
  // Anything left by an earlier start is released first.
  ReleaseD3D11Device();
  if (CreateDXGIFactoryObject(1) < 0) return -1;
  // The start's factory already exists here, so the listing uses it and makes none of its own.
  if (EnumAdapterInfoD3D11() < 0) return -1;
  // The adapter index chosen in CreateD3D11Device is what the device name below is looked up by.
  if (CreateD3D11Device() < 0) return -1;
  // Each device lights models per vertex until more than three lights are on.
  ModelPixelLightingD3D11 = 0;
  // The main window becomes record 0 of the output windows.
  if (RegisterOutputWindowD3D11(GetOutputTargetHwnd(), 1) < 0) return -1;

  // Exclusive full screen records the display's rectangle, listing the displays first when that
  // has not been done.
  if (!IsWindowedMode() && GetEffectiveResolutionMode() != 0) {
    if (DisplayList.displays == nullptr) EnumerateDisplays();
    if (const DisplayInfo* display = GetScreenDisplay()) {
      GraphicsDeviceCaps.displayRect[0] = display->left;
      GraphicsDeviceCaps.displayRect[1] = display->top;
      GraphicsDeviceCaps.displayRect[2] = display->right;
      GraphicsDeviceCaps.displayRect[3] = display->bottom;
    }
  }

  // Needs the feature level the device got, so it follows the device's creation.
  FillCapabilities(D3D11Start.FeatureLevel);
  // An index past the listing takes the description from the adapter interface itself.
  const AdapterInfoD3D11* adapter = D3D11Start.AdapterIndex < AdapterTable.Num
                                        ? &AdapterTable.Adapters[D3D11Start.AdapterIndex]
                                        : nullptr;
  DXGI_ADAPTER_DESC desc{};
  if (adapter != nullptr) {
    desc = adapter->Desc;
  } else {
    DXGIAdapterGetDesc(D3D11Interfaces.Adapter, &desc);
  }
  AddLogFormatUTF16(u"Graphics Device:%s", desc.Description);
  CopyToLibraryText(desc.Description, GraphicsDeviceCaps.deviceName, sizeof GraphicsDeviceCaps.deviceName);

  // The screen format is fixed, with no support test.
  TextureFormatTableD3D11.ScreenFormat = DXGI_FORMAT_R8G8B8A8_UNORM;
  AddLogFormatUTF16(u"画面のフォーマットは %s です", NameOf(TextureFormatTableD3D11.ScreenFormat));
  // Both choosers ask the device for format support, so they need the device made above.
  ChooseDepthFormats();
  ChooseTextureFormats();

  AddLogFormatUTF16(u"使用する機能レベル:%s", FeatureLevelName(D3D11Start.FeatureLevel));
  AddLogFormatUTF16(u"同時にレンダリングできるバッファの数:%d", GraphicsDeviceCaps.renderTargetNum);
  AddLogFormatUTF16(u"最大テクスチャサイズ　幅:%d 高さ:%d", GraphTextureCaps.maxTextureWidth,
                    GraphTextureCaps.maxTextureHeight);
  // The result is dropped: the first call builds the function-local format table, so it exists
  // from the start on.
  GetColorFormatForDxgiFormat(DXGI_FORMAT_R8G8B8A8_UNORM);
  return 0;
}

// ---- start and end -------------------------------------------------------

namespace {

// A start that stops half-way ends with nothing left, the unpacked shader
// code included: the back end is not running, so no graphics end follows to
// free it, and a later start must not find it recorded as unpacked.
int EndFailedStart() {
  TerminateGraphicsD3D11();
  return -1;
}

}  // namespace

// A mode change that keeps the device rebuilds only the sub back buffer and depth buffer;
// otherwise everything is built from the modules up.
int InitializeDeviceD3D11() {
  bool hadSubBackBuffer = false;
  // The device is kept only when a mode change is running, the setting asks for it, and a device
  // exists.
  const bool keepDevice = GraphicsSystem.modeChangeRunning && GraphicsSystem.keepDeviceOnModeChange &&
                          IsD3D11DeviceCreated();
  if (keepDevice) {
    // Noted before the release so the sub back buffer comes back even in windowed mode when one
    // existed.
    hadSubBackBuffer = SubBackBufferD3D11.Texture != nullptr;
    ReleaseSubBackBufferD3D11();
  } else {
    // A refused module ends like any other step, so that the log shows the
    // object counts of the end.
    if (LoadD3D11Library() < 0 || LoadDXGILibrary(1) < 0) return EndFailedStart();
    // The steps run in order and the first non-zero result stops the start; later steps use the
    // device and buffers of earlier ones.
    if (CreateDeviceD3D11() != 0 || CreateStandardVertexBufferD3D11() != 0 || CreateBaseShadersD3D11() != 0 ||
        CreateConstantBuffersD3D11() != 0 || CreateBaseInputLayoutsD3D11() != 0) {
      return EndFailedStart();
    }
    // Only the brightness filters read the volume: a device without it still draws everything else.
    CreateBrightnessVolumeTextureD3D11();
    if (InitStretchRectD3D11() != 0) return EndFailedStart();
  }
  // Made on both paths, the depth buffer follows the current screen size.
  if (CreateDepthBufferD3D11() != 0) return EndFailedStart();
  const bool exclusive = !IsWindowedMode() && GetEffectiveResolutionMode() != 0;
  // Exclusive full screen always draws through the sub back buffer; otherwise only a kept device
  // that had one gets it back.
  if ((exclusive || hadSubBackBuffer) && CreateSubBackBufferD3D11() != 0) return EndFailedStart();
  // Set only when every step succeeded; a failed start leaves it at 0 through
  // TerminateDeviceD3D11.
  GraphicsHardwareActive = 1;
  return 0;
}

// Maps the device start's result to 0 or -1.
int InitializeFirstStageD3D11() { return InitializeDeviceD3D11() < 0 ? -1 : 0; }

// Pushes the cached states onto the device, clears the draw screen and records the API name.
int InitializeSecondStageD3D11() {
  ReapplyDeviceStatesD3D11();
  ClearDrawScreenD3D11(nullptr);
  CopyToLibraryText(u"DirectX 11", GraphicsDeviceCaps.apiName, sizeof GraphicsDeviceCaps.apiName);
  return 0;
}

// Objects that belong to the device go first, then the device, factory and modules; it runs to the
// end even when the start stopped half-way.
int TerminateDeviceD3D11() {
  MV1ReleaseAllVertexBuffers();
  TerminateStretchRectD3D11();
  ReleaseTextureUploadBufferD3D11();
  ReleaseSamplerStatesD3D11();
  ReleaseRasterizerStatesD3D11();
  ReleaseDepthStencilStatesD3D11();
  ReleaseBlendStatesD3D11();
  ReleaseCommonVertexBufferD3D11();
  ReleaseCommonIndexBufferD3D11();
  ReleaseStandardVertexBufferD3D11();
  TerminateBaseInputLayoutsD3D11();
  TerminateModelInputLayoutsD3D11();
  ReleaseShaderObjectsD3D11();
  // Also when the device never came: the base shaders' flag goes with the back end.
  GraphicsSystem.shadersReady = 0;
  ReleaseConstantBuffersD3D11();
  // Full screen is left before the depth buffer, sub back buffer and output windows are released.
  if (OutputWindowsD3D11.MainFullScreen) SetFullscreenStateD3D11(0);
  ReleaseDepthBufferD3D11();
  ReleaseDrawScreenLockCacheD3D11();
  ReleaseSubBackBufferD3D11();
  TerminateBrightnessVolumeTextureD3D11();
  // Every window record in use, the main window's record 0 included, is released.
  for (int i = 0; i < OUTPUT_WINDOW_D3D11_MAX; ++i) {
    if (OutputWindowsD3D11.Windows[i].InUse) ReleaseOutputWindowD3D11(nullptr, i);
  }
  ReleaseD3D11Device();
  ReleaseDXGIFactoryObject();
  FreeD3D11Library();
  FreeDXGILibrary(1);
  // Runs after all releases, so the counts logged are what outlived the end.
  DumpD3D11ObjectCounts();
  ResetStateCacheD3D11();
  // Textures and views of the released device must not be bound again by
  // the next device's first re-application.
  D3D11DrawSettings.drawTexture = nullptr;
  D3D11DrawSettings.drawTextureView = nullptr;
  D3D11DrawSettings.blendTexture = nullptr;
  D3D11DrawSettings.blendTextureView = nullptr;
  // Cleared last, after every device object is gone.
  GraphicsHardwareActive = 0;
  return 0;
}

// The device end plus the shader code kept across device restores.
int TerminateGraphicsD3D11() {
  TerminateDeviceD3D11();
  // The unpacked code outlives a device restore but not the graphics.
  TerminateShaderCodeD3D11();
  TerminateNormal3DShaderCodeD3D11();
  TerminateModelShaderCodeD3D11();
  return 0;
}

namespace {

// The cache's start values pushed onto a new device, with the batch mapped
// from here on so that drawing routines can write into it.
void StartDeviceStatesD3D11() {
  SetDefaultDeviceStatesD3D11();
  ReapplyDeviceStatesD3D11();
  FlushVertexBatchD3D11(0, 0);
}

// A new device knows nothing of the front end's targets, lights, draw area
// and transforms: they go onto it again as the game left them.
void ReapplyFrontEndStateD3D11(const KeptDrawState& kept) {
  // Slot 0 is attached first since that resets the view; the kept draw state puts the game's view
  // back later.
  const RenderTargetSlot& target = kept.slots[0];
  AttachRenderTargetSlot(0, target.handle, target.surface, target.mipLevel);
  ReapplyDrawSettingsD3D11();
  // Graphs made only for the old device go; the others get their pixels
  // back into the textures made for the new one.
  DeleteDeviceBoundGraphs();
  RestoreAllGraphs();
  // What restoring the graphs changed on the device is put back from the
  // cache.
  ReapplyDeviceStatesD3D11();
  // Model vertex buffers released with the old device are made again for the new one.
  MV1RebuildAllVertexBuffers(0);
  // Marked changed so the lights go to the new device even if their values match the cache.
  DrawTransforms.lightsChanged = 1;
  // The lighting switch comes from the kept transforms, not from the new device's start values.
  SetLightingEnable(kept.transforms.lightingOff == 0 ? 1 : 0);
  PutBackDrawTransforms(kept);
  ReattachFurtherTargetSlots(kept);
}

}  // namespace

// full 1 brings a new screen size, depth and refresh rate; any other value keeps them and only
// restarts input.
int RestoreGraphicsSystemD3D11(int full, int width, int height, int colorBits, int refreshRate) {
  const bool keepDevice = GraphicsSystem.modeChangeRunning && GraphicsSystem.keepDeviceOnModeChange;
  // Re-attaching the draw target below resets the view to the target's:
  // what the game set is kept before anything changes.
  const KeptDrawState kept = KeepDrawStateForRestore();
  // Device objects go only when the device itself is replaced.
  if (!keepDevice) ReleaseDeviceObjectsForReset();
  if (full == 1) {
    StoreScreenSize(width, height);
    GraphicsSystem.bitDepth = colorBits;
    GraphicsSystem.refreshRate = refreshRate;
  } else {
    ShutdownInput();
    StartupInput();
  }
  // The requested resolution mode becomes the effective one before the device start reads it.
  GraphicsSystem.resolutionModeEffective = GraphicsSystem.resolutionModeRequested;
  // Its result is not checked: a failed start has already ended the back end through
  // EndFailedStart.
  InitializeDeviceD3D11();
  if (!keepDevice) RecreateHandleResourcesD3D11();
  RecreateMaskScreen();
  // A kept device keeps its states; only window 0's buffers and the draw area follow the new size.
  if (keepDevice) {
    // A windowed resize outside a window mode change only resizes the buffers; otherwise window
    // 0's output is made again.
    if (IsWindowedMode() && !MainWindow.modeChanging) {
      ResizeOutputWindowBufferD3D11(0, width, height);
    } else {
      RecreateOutputWindowD3D11(0);
    }
    ChangeDrawArea(0, 0, width, height);
    return 0;
  }
  // The new device starts from the cache's start values; what the game set
  // goes onto it again below and through the next draws' preparation.
  StartDeviceStatesD3D11();
  ReapplyFrontEndStateD3D11(kept);
  return 0;
}

// ---- colours -------------------------------------------------------------

const ColorFormat* GetColorFormatForDxgiFormat(DXGI_FORMAT format) {
  // Packed formats give one mask per channel, e.g. red 0x000000FF in R8G8B8A8; the rest leave the
  // masks 0 and fill the last three columns, which in each row match the channel count, bits per
  // channel and whether the format is float.
  static const DeviceColorLayout<DXGI_FORMAT> kEntries[] = {
      {DXGI_FORMAT_B5G6R5_UNORM, 16, 0xF800, 0x07E0, 0x001F, 0, 0, 0, 0},
      {DXGI_FORMAT_B5G5R5A1_UNORM, 16, 0x7C00, 0x03E0, 0x001F, 0x8000, 0, 0, 0},
      {DXGI_FORMAT_B4G4R4A4_UNORM, 16, 0x0F00, 0x00F0, 0x000F, 0xF000, 0, 0, 0},
      {DXGI_FORMAT_R8G8B8A8_UNORM, 32, 0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000, 0, 0, 0},
      {DXGI_FORMAT_B8G8R8X8_UNORM, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0, 0, 0, 0},
      {DXGI_FORMAT_B8G8R8A8_UNORM, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000, 0, 0, 0},
      {DXGI_FORMAT_R16G16B16A16_UNORM, 64, 0, 0, 0, 0, 4, 16, 0},
      {DXGI_FORMAT_R16G16B16A16_FLOAT, 64, 0, 0, 0, 0, 4, 16, 1},
      {DXGI_FORMAT_R32G32B32A32_FLOAT, 128, 0, 0, 0, 0, 4, 32, 1},
      {DXGI_FORMAT_R8_UNORM, 8, 0, 0, 0, 0, 1, 8, 0},
      {DXGI_FORMAT_R16_UNORM, 16, 0, 0, 0, 0, 1, 16, 0},
      {DXGI_FORMAT_R16_FLOAT, 16, 0, 0, 0, 0, 1, 16, 1},
      {DXGI_FORMAT_R32_FLOAT, 32, 0, 0, 0, 0, 1, 32, 1},
      {DXGI_FORMAT_R8G8_UNORM, 16, 0, 0, 0, 0, 2, 8, 0},
      {DXGI_FORMAT_R16G16_UNORM, 32, 0, 0, 0, 0, 2, 16, 0},
      {DXGI_FORMAT_R16G16_FLOAT, 32, 0, 0, 0, 0, 2, 16, 1},
      {DXGI_FORMAT_R32G32_FLOAT, 64, 0, 0, 0, 0, 2, 32, 1},
  };
  // Built once, on the first call.
  static const DeviceColorFormats formats(kEntries);
  return formats.Find(format);
}

// Alpha is the blend parameter's low byte when blending or when alpha is forced, else opaque.
// drawBright 0x00FF8040 with parameter 128 gives 0x80FF8040 with BGRA vertex colours and
// 0x804080FF without.
std::uint32_t ComputeDrawDiffuseColorD3D11() {
  const DrawSettingsInfo& s = DrawSettings;
  const std::uint32_t alpha =
      (s.blendMode != 0 || s.alphaAlways) ? static_cast<std::uint32_t>(s.blendParam) & 0xFF : 0xFF;
  const std::uint32_t red = (s.drawBright >> 16) & 0xFF;
  const std::uint32_t green = (s.drawBright >> 8) & 0xFF;
  const std::uint32_t blue = s.drawBright & 0xFF;
  // Packs red at bit 16 when the device reads vertex colours as BGRA; the other order swaps red
  // and blue.
  if (GraphicsDeviceCaps.vertexColorBGRA) return alpha << 24 | red << 16 | green << 8 | blue;
  return alpha << 24 | blue << 16 | green << 8 | red;
}

// Filter shader handles of the old device are dropped before the new states are pushed.
int InitDeviceStatesD3D11() {
  ResetFilterShaderHandles();
  for (int i = 0; i < DRAW_SAMPLER_COUNT; ++i) {
    // An address mode left at 0 becomes 3 for every sampler and axis before the states reach the
    // device.
    if (DrawSettings.addressU[i] == 0) DrawSettings.addressU[i] = 3;
    if (DrawSettings.addressV[i] == 0) DrawSettings.addressV[i] = 3;
    if (DrawSettings.addressW[i] == 0) DrawSettings.addressW[i] = 3;
  }
  StartDeviceStatesD3D11();
  return 0;
}

// ---- installation -------------------------------------------------------

namespace {

// A null rectangle clears the whole draw screen; otherwise the fields are copied into a RECT.
int ClearDrawTargetD3D11(const BaseImageRect* rect) {
  if (rect == nullptr) return ClearDrawScreenD3D11(nullptr);
  const RECT area{rect->left, rect->top, rect->right, rect->bottom};
  return ClearDrawScreenD3D11(&area);
}

// A class outside the table gives DXGI_FORMAT_UNKNOWN rather than reading past the array.
DXGI_FORMAT TextureClassFormatD3D11(int formatClass) {
  if (formatClass < 0 || formatClass >= TEXTURE_FORMAT_CLASS_NUM) return DXGI_FORMAT_UNKNOWN;
  return TextureFormatTableD3D11.Formats[formatClass];
}

// The kept count and quality are both the request the swap chain and the sub
// back buffer read and the values they write back once fitted.
void QueryMultiSampleD3D11(int* count, int* quality) {
  *count = GraphicsDeviceCaps.multiSampleCount;
  *quality = GraphicsDeviceCaps.multiSampleQuality;
}

// Written by the swap chain and the sub back buffer once they know the count and quality the
// device accepted.
void StoreMultiSampleD3D11(int count, int quality) {
  GraphicsDeviceCaps.multiSampleCount = count;
  GraphicsDeviceCaps.multiSampleQuality = quality;
}

// The screen image exists only while the front end draws in memory: 16-bit
// screens are R5G6B5 (standard format 0), the others XRGB8, whose bytes
// B, G, R, X are the 32-bit ARGB layout (standard format 4).
int QuerySoftwareScreenImage(int* standardFormat, const void** pixels, int* pitch) {
  // Without a memory screen, or with one whose magic or buffers are missing, 0 comes back and the
  // outputs are left unwritten.
  const MEMIMG& screen = ScreenMemImg;
  if (screen.magic != MEMIMG_MAGIC || screen.block == nullptr || screen.pixels == nullptr) return 0;
  *standardFormat = screen.block->colorType == MEMIMG_COLORTYPE_R5G6B5 ? 0 : 4;
  *pixels = screen.pixels;
  *pitch = screen.block->pitch;
  return 1;
}

// 0 when no flip source rectangle is set; the rectangle is then left unwritten.
int QueryFlipSourceRectangle(RECT* rect) {
  if (GraphicsSystem.flipSourceRectSet == 0) return 0;
  const std::int32_t* r = GraphicsSystem.flipSourceRect;
  *rect = RECT{r[0], r[1], r[2], r[3]};
  return 1;
}

}  // namespace

// Fills the back end's hooks and installs each part of the Direct3D 11 back end; returns 0.
int InstallDirect3D11() {
  GraphicsBackEndHooks& b = Direct3D11BackEnd;
  b.initializeFirstStage = InitializeFirstStageD3D11;
  b.isDeviceCreated = IsD3D11DeviceCreated;
  b.initHardwareGraphics = InitDeviceStatesD3D11;
  b.initializeSecondStage = InitializeSecondStageD3D11;
  b.clearDrawTarget = ClearDrawTargetD3D11;
  InstallDirect3D11Batch();
  InstallDirect3D11Prepare();
  InstallDirect3D11Shapes();
  InstallDirect3D11Textures();
  InstallDirect3D11Target();
  InstallDirect3D11Filter();
  InstallDirect3D11Mask();
  InstallHardwareBackEndDispatch();
  InstallDirect3D11Model();
  Direct3D11Restore.restoreGraphicsSystem = RestoreGraphicsSystemD3D11;
  // Wraps the call so the window layer's hook gets no result.
  WindowGraphics.setFullscreenStateD3D11 = [](int flag) { SetFullscreenStateD3D11(flag); };
  D3D11Screen.textureClassFormat = TextureClassFormatD3D11;
  D3D11Screen.colorFormatOfDxgiFormat = GetColorFormatForDxgiFormat;
  D3D11Screen.queryMultiSample = QueryMultiSampleD3D11;
  D3D11Screen.storeMultiSample = StoreMultiSampleD3D11;
  D3D11Screen.querySoftwareScreen = QuerySoftwareScreenImage;
  D3D11Screen.queryFlipSourceRect = QueryFlipSourceRectangle;
  return 0;
}

}  // namespace MdLib
