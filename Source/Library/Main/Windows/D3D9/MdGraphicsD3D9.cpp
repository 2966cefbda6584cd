// The Direct3D 9 back end's start and end. The start runs in steps that each
// log an announcement ending in "...." and then "成功" or "失敗", so a log
// read after a fall-back to software drawing names the step that refused.
// Every release is guarded by a null test and clears its pointer, which lets
// one end routine serve a finished start, a start that stopped half-way and
// an end that runs twice.
#include "D3D9/MdGraphicsD3D9.h"

#include "D3D9/MdGraphicsD3D9Draw.h"
#include "D3D9/MdGraphicsD3D9Filter.h"
#include "D3D9/MdGraphicsD3D9Image.h"
#include "D3D9/MdGraphicsD3D9Mask.h"
#include "D3D9/MdGraphicsD3D9Movie.h"
#include "D3D9/MdGraphicsD3D9Prepare.h"
#include "D3D9/MdGraphicsD3D9Shader.h"
#include "D3D9/MdGraphicsD3D9Target.h"
#include "D3D9/MdGraphicsD3D9Texture.h"
#include "MdGraphicsHardware.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>

#include "D3D9/MdGraphicsD3D9Screen.h"
#include "D3D9/MdGraphicsD3D9State.h"
#include "D3D9/MdModelD3D9.h"
#include "MdBase.h"
#include "MdBaseImage.h"
#include "MdChar.h"
#include "MdGraphFilter.h"
#include "MdGraphRestore.h"
#include "MdGraphics.h"
#include "MdGraphicsHwSupport.h"
#include "MdGraphicsScreen.h"
#include "MdHandle.h"
#include "MdLog.h"
#include "MdMask.h"
#include "MdMemImg.h"
#include "MdModel.h"
#include "MdMovie.h"
#include "MdSystem.h"
#include "MdWinAPI.h"
#include "MdWindow.h"
#include "Win32Kernel.h"
#include "Win32User.h"

namespace MdLib {

// Formats holds one Direct3D format per texture format class; DepthFormats holds the 16-, 24- and
// 32-bit Z buffer formats. Both are filled during the device start.
TextureFormatTableD3D9Info TextureFormatTableD3D9 = {};
// Shared start state: the back buffer and depth surfaces, the back buffer format, device caps,
// shader-level flags, the scene flag and the chosen ways of reading the screen.
D3D9StartState D3D9Start = {};

namespace {

using Create9Func = IDirect3D9* (*)(UINT);
using Create9ExFunc = HRESULT (*)(UINT, IDirect3D9Ex**);

// True only when the screen is not windowed and the effective resolution mode is nonzero. The
// device start, monitor rectangle and sub back buffer all branch on this same test.
bool ExclusiveFullScreen() { return !IsWindowedMode() && GetEffectiveResolutionMode() != 0; }

// ---- format names ---------------------------------------------------------

struct FormatName {
  D3DFORMAT format;
  const char16_t* name;
};
// Looked up by FormatNameD3D9 for log text; a format not listed gets an empty name.
const FormatName kFormatNames[] = {
    {D3DFMT_R5G6B5, u"D3DFMT_R5G6B5"},
    {D3DFMT_X1R5G5B5, u"D3DFMT_X1R5G5B5"},
    {D3DFMT_A1R5G5B5, u"D3DFMT_A1R5G5B5"},
    {D3DFMT_A4R4G4B4, u"D3DFMT_A4R4G4B4"},
    {D3DFMT_X8R8G8B8, u"D3DFMT_X8R8G8B8"},
    {D3DFMT_A8R8G8B8, u"D3DFMT_A8R8G8B8"},
    {D3DFMT_X8B8G8R8, u"D3DFMT_X8B8G8R8"},
    {D3DFMT_A8B8G8R8, u"D3DFMT_A8B8G8R8"},
    {D3DFMT_DXT1, u"D3DFMT_DXT1"},
    {D3DFMT_DXT2, u"D3DFMT_DXT2"},
    {D3DFMT_DXT3, u"D3DFMT_DXT3"},
    {D3DFMT_DXT4, u"D3DFMT_DXT4"},
    {D3DFMT_DXT5, u"D3DFMT_DXT5"},
    {D3DFMT_A16B16G16R16, u"D3DFMT_A16B16G16R16"},
    {D3DFMT_A16B16G16R16F, u"D3DFMT_A16B16G16R16F"},
    {D3DFMT_A32B32G32R32F, u"D3DFMT_A32B32G32R32F"},
    {D3DFMT_G16R16, u"D3DFMT_G16R16"},
    {D3DFMT_G16R16F, u"D3DFMT_G16R16F"},
    {D3DFMT_G32R32F, u"D3DFMT_G32R32F"},
    {D3DFMT_R16F, u"D3DFMT_R16F"},
    {D3DFMT_R32F, u"D3DFMT_R32F"},
    {D3DFMT_L8, u"D3DFMT_L8"},
    {D3DFMT_A8L8, u"D3DFMT_A8L8"},
    {D3DFMT_L16, u"D3DFMT_L16"},
    {D3DFMT_D16, u"D3DFMT_D16"},
    {D3DFMT_D24X8, u"D3DFMT_D24X8"},
    {D3DFMT_D32, u"D3DFMT_D32"},
};

// ---- format checks --------------------------------------------------------

bool TextureFormatPasses(D3DFORMAT format, DWORD usage) {
  // Checked on the HAL device of the chosen adapter against the back buffer format, so
  // D3D9Start.BackBufferFormat must be set first, as CreateDeviceD3D9 does.
  return Direct3D9CheckDeviceFormat(D3D9Interfaces.Adapter, D3DDEVTYPE_HAL, D3D9Start.BackBufferFormat, usage,
                                    D3DRTYPE_TEXTURE, format) == D3D_OK;
}

// Candidates are tried in order, so list order is preference. The result is D3DFMT_UNKNOWN when
// none pass, including for an empty list.
D3DFORMAT FirstPassing(std::initializer_list<D3DFORMAT> candidates, DWORD usage) {
  for (D3DFORMAT format : candidates) {
    if (TextureFormatPasses(format, usage)) return format;
  }
  return D3DFMT_UNKNOWN;
}

// The screen format serves as both the adapter format and the render target format.
bool DepthMatches(D3DFORMAT format) {
  const D3DFORMAT screen = D3D9Start.BackBufferFormat;
  return Direct3D9CheckDepthStencilMatch(D3D9Interfaces.Adapter, D3DDEVTYPE_HAL, screen, screen, format) == D3D_OK;
}

// A depth format passes only if it works as a depth-stencil surface and also matches the screen
// format.
bool DepthPasses(D3DFORMAT format) {
  return Direct3D9CheckDeviceFormat(D3D9Interfaces.Adapter, D3DDEVTYPE_HAL, D3D9Start.BackBufferFormat,
                                    D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, format) == D3D_OK &&
         DepthMatches(format);
}

// depth[0] is always D16, unchecked, and is what CreateZBufferD3D9 uses. depth[1] prefers D24X8,
// then D32, then D16. depth[2] prefers D32, then D24X8, then D16; D16 there needs only a match. If
// none holds, depth[2] keeps its earlier value. For example, an adapter with only D24X8 gives
// {D16, D24X8, D24X8}.
void ChooseDepthFormats() {
  D3DFORMAT* depth = TextureFormatTableD3D9.DepthFormats;
  depth[0] = D3DFMT_D16;
  depth[1] = DepthPasses(D3DFMT_D24X8) ? D3DFMT_D24X8 : DepthPasses(D3DFMT_D32) ? D3DFMT_D32 : D3DFMT_D16;
  if (DepthPasses(D3DFMT_D32)) {
    depth[2] = D3DFMT_D32;
  } else if (DepthPasses(D3DFMT_D24X8)) {
    depth[2] = D3DFMT_D24X8;
  } else if (DepthMatches(D3DFMT_D16)) {
    depth[2] = D3DFMT_D16;
  }
  AddLogFormatUTF16(u"16bit Zバッファフォーマットは %s です", FormatNameD3D9(depth[0]));
  AddLogFormatUTF16(u"24bit Zバッファフォーマットは %s です", FormatNameD3D9(depth[1]));
  AddLogFormatUTF16(u"32bit Zバッファフォーマットは %s です", FormatNameD3D9(depth[2]));
}

// One class with logs: the found line names the format, the none line is
// logged as it stands.
D3DFORMAT ChooseLogged(std::initializer_list<D3DFORMAT> candidates, DWORD usage, const char16_t* found,
                       const char16_t* none) {
  // found must contain one %s for the format's name; a null found or none skips that log line. The
  // result is D3DFMT_UNKNOWN when no candidate passes.
  const D3DFORMAT format = FirstPassing(candidates, usage);
  if (format != D3DFMT_UNKNOWN) {
    if (found != nullptr) AddLogFormatUTF16(found, FormatNameD3D9(format));
  } else if (none != nullptr) {
    AddLogTextUTF16(none);
  }
  return format;
}

// The labels of the optional classes 24..34 (and, drawable, 38..48): the
// found line's with blanks, the none line's without.
struct OptionalClass {
  const char16_t* found;
  const char16_t* none;
  // Candidates for the sampled class, checked with usage 0.
  std::initializer_list<D3DFORMAT> plain;
  // Candidates for the drawable class, checked as render targets.
  std::initializer_list<D3DFORMAT> drawable;
};

// The found and none lines of an optional class, drawable or not.
void ChooseOptional(int formatClass, const OptionalClass& row, bool drawable) {
  std::u16string found;
  std::u16string none = u"使用できる";
  if (drawable) {
    // The drawable prefix on the found line has a trailing blank for classes 38 to 40 only. Class
    // 38 reads with a blank before its type name; class 41 onward runs the prefix straight into
    // it.
    found = formatClass <= 40 ? u"描画用 " : u"描画用";
    none += u"描画用";
  }
  found += row.found;
  found += u"カラーフォーマットは %s です";
  none += row.none;
  none += u"カラーフォーマットがありませんでした\n";
  // Written whether or not a format was found, so an unsupported class reads D3DFMT_UNKNOWN.
  TextureFormatTableD3D9.Formats[formatClass] =
      ChooseLogged(drawable ? row.drawable : row.plain, drawable ? D3DUSAGE_RENDERTARGET : 0, found.c_str(),
                   none.c_str());
}

// Returns -1 when class 6, 8, 9, 10 or 11 has no format, and 0 otherwise. Every other class may
// end up D3DFMT_UNKNOWN or copy another class. screenBits chooses which width backs classes 0 to 5
// and 49 to 50.
int ChooseTextureFormats(int screenBits) {
  D3DFORMAT* f = TextureFormatTableD3D9.Formats;
  // Cleared first, so classes this routine never writes (19 to 23), and every class after an early
  // return, read D3DFMT_UNKNOWN.
  std::fill(f, f + TEXTURE_FORMAT_CLASS_NUM_D3D9, D3DFMT_UNKNOWN);

  f[6] = ChooseLogged({D3DFMT_R5G6B5, D3DFMT_X1R5G5B5}, 0, u"16bit カラーフォーマットは %s です",
                      u"使用できる 16bit カラーフォーマットが見つかりませんでした\n");
  if (f[6] == D3DFMT_UNKNOWN) return -1;
  f[7] = ChooseLogged({D3DFMT_X8R8G8B8}, 0, u"32bit カラーフォーマットは %s です", nullptr);
  // The 32-bit class falls back to the 16-bit one instead of failing the start.
  if (f[7] == D3DFMT_UNKNOWN) f[7] = f[6];
  f[8] = ChooseLogged({D3DFMT_A4R4G4B4, D3DFMT_A8R8G8B8}, 0, u"アルファ付き 16bit カラーフォーマットは %s です",
                      u"使用できるアルファ付き 16bit カラーフォーマットが見つかりませんでした\n");
  if (f[8] == D3DFMT_UNKNOWN) return -1;
  f[9] = ChooseLogged({D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4}, 0, u"アルファ付き 32bit カラーフォーマットは %s です",
                      u"使用できるアルファ付き 32bit カラーフォーマットが見つかりませんでした\n");
  if (f[9] == D3DFMT_UNKNOWN) return -1;
  f[10] = ChooseLogged({D3DFMT_A1R5G5B5, D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4}, 0,
                       u"アルファテスト用 16bit カラーフォーマットは %s です",
                       u"使用できるアルファテスト用 16bit カラーフォーマットが見つかりませんでした\n");
  if (f[10] == D3DFMT_UNKNOWN) return -1;
  f[11] = ChooseLogged({D3DFMT_A8R8G8B8, D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4}, 0,
                       u"アルファテスト用 32bit カラーフォーマットは %s です",
                       u"使用できるアルファテスト用 32bit カラーフォーマットが見つかりませんでした\n");
  if (f[11] == D3DFMT_UNKNOWN) return -1;

  // With screenBits 16, classes 0 to 5 copy classes 6, 8 and 10 in pairs; with any other value
  // they copy 7, 9 and 11.
  const bool sixteen = screenBits == 16;
  f[0] = f[1] = sixteen ? f[6] : f[7];
  f[2] = f[3] = sixteen ? f[8] : f[9];
  f[4] = f[5] = sixteen ? f[10] : f[11];

  // fallback is the class used when the compressed format is refused: DXT1 falls back to class 10
  // (alpha test, 16 bit), the others to class 9 (alpha, 32 bit).
  struct Compressed {
    D3DFORMAT format;
    const char16_t* head;
    const char16_t* found;
    int fallback;
  };
  const Compressed compressed[] = {
      {D3DFMT_DXT1, u"ＤＸＴ１テクスチャフォーマットは%s", u"D3DFMT_DXT1 です", 10},
      {D3DFMT_DXT2, u"ＤＸＴ２テクスチャフォーマットは%s", u"D3DFMT_DXT2 です", 9},
      {D3DFMT_DXT3, u"ＤＸＴ３テクスチャフォーマットは%s", u"D3DFMT_DXT3 です", 9},
      {D3DFMT_DXT4, u"ＤＸＴ４テクスチャフォーマットは%s", u"D3DFMT_DXT4 です", 9},
      {D3DFMT_DXT5, u"ＤＸＴ５テクスチャフォーマットは%s", u"D3DFMT_DXT5 です", 9},
  };
  // For example, when DXT3 is refused, class 14 takes class 9's format and the log prints the
  // refusal text in place of the name.
  for (int i = 0; i < 5; ++i) {
    const Compressed& c = compressed[i];
    const bool ok = TextureFormatPasses(c.format, 0);
    AddLogFormatUTF16(c.head, ok ? c.found : u"使えません");
    f[12 + i] = ok ? c.format : f[c.fallback];
  }
  // Classes 17 and 18 copy class 9.
  f[17] = f[18] = f[9];

  // Row i fills class 24 + i with its plain list and class 38 + i with its drawable list, in the
  // same order.
  const OptionalClass optional[] = {
      {u"ABGR 整数 16 ビット型", u"ABGR整数16ビット型", {D3DFMT_A16B16G16R16}, {D3DFMT_A16B16G16R16}},
      {u"ABGR 浮動小数点 16 ビット型", u"ABGR浮動小数点16ビット型", {D3DFMT_A16B16G16R16F}, {D3DFMT_A16B16G16R16F}},
      {u"ABGR 浮動小数点 32 ビット型",
       u"ABGR浮動小数点32ビット型",
       {D3DFMT_A32B32G32R32F, D3DFMT_A16B16G16R16F},
       {D3DFMT_A32B32G32R32F, D3DFMT_A16B16G16R16F}},
      {u"１チャンネル整数 8 ビット型", u"１チャンネル整数8ビット型", {D3DFMT_A8R8G8B8}, {D3DFMT_L8, D3DFMT_A8L8, D3DFMT_A8R8G8B8}},
      {u"１チャンネル整数 16 ビット型",
       u"１チャンネル整数16ビット型",
       {D3DFMT_G16R16, D3DFMT_A16B16G16R16},
       {D3DFMT_L16, D3DFMT_G16R16, D3DFMT_A16B16G16R16}},
      {u"１チャンネル浮動小数点 16 ビット型",
       u"１チャンネル浮動小数点16ビット型",
       {D3DFMT_R16F, D3DFMT_G16R16F, D3DFMT_A16B16G16R16F, D3DFMT_A32B32G32R32F},
       {D3DFMT_R16F, D3DFMT_G16R16F, D3DFMT_A16B16G16R16F, D3DFMT_A32B32G32R32F}},
      {u"１チャンネル浮動小数点 32 ビット型",
       u"１チャンネル浮動小数点32ビット型",
       {D3DFMT_R32F, D3DFMT_G32R32F, D3DFMT_A32B32G32R32F, D3DFMT_A16B16G16R16F},
       {D3DFMT_R32F, D3DFMT_G32R32F, D3DFMT_A32B32G32R32F, D3DFMT_A16B16G16R16F}},
      {u"２チャンネル整数 8 ビット型", u"２チャンネル整数8ビット型", {D3DFMT_A8R8G8B8}, {D3DFMT_A8L8, D3DFMT_A8R8G8B8}},
      {u"２チャンネル整数 16 ビット型",
       u"２チャンネル整数16ビット型",
       {D3DFMT_G16R16, D3DFMT_A16B16G16R16},
       {D3DFMT_G16R16, D3DFMT_A16B16G16R16}},
      {u"２チャンネル浮動小数点 16 ビット型",
       u"２チャンネル浮動小数点16ビット型",
       {D3DFMT_G16R16F, D3DFMT_A16B16G16R16F, D3DFMT_A32B32G32R32F},
       {D3DFMT_G16R16F, D3DFMT_A16B16G16R16F, D3DFMT_A32B32G32R32F}},
      {u"２チャンネル浮動小数点 32 ビット型",
       u"２チャンネル浮動小数点32ビット型",
       {D3DFMT_G32R32F, D3DFMT_A32B32G32R32F, D3DFMT_A16B16G16R16F},
       {D3DFMT_G32R32F, D3DFMT_A32B32G32R32F, D3DFMT_A16B16G16R16F}},
  };
  for (int i = 0; i < 11; ++i) ChooseOptional(24 + i, optional[i], false);

  // Class 35 is not required. The order depends on the screen: an R5G6B5 back buffer prefers
  // R5G6B5, and any other prefers X1R5G5B5, before falling back to X8R8G8B8.
  if (D3D9Start.BackBufferFormat == D3DFMT_R5G6B5) {
    f[35] = ChooseLogged({D3DFMT_R5G6B5, D3DFMT_X1R5G5B5, D3DFMT_X8R8G8B8}, D3DUSAGE_RENDERTARGET,
                         u"描画用 16bit カラーフォーマットは %s です",
                         u"使用できる描画用 16bit カラーフォーマットがありませんでした\n");
  } else {
    f[35] = ChooseLogged({D3DFMT_X1R5G5B5, D3DFMT_R5G6B5, D3DFMT_X8R8G8B8}, D3DUSAGE_RENDERTARGET,
                         u"描画用 16bit カラーフォーマットは %s です",
                         u"使用できる描画用 16bit カラーフォーマットがありませんでした\n");
  }
  // Classes 36 and 37 are not required either; the start continues when they stay unknown.
  f[36] = ChooseLogged({D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5}, D3DUSAGE_RENDERTARGET,
                       u"描画用 32bit カラーフォーマットは %s です",
                       u"使用できる描画用 32bit カラーフォーマットがありませんでした\n");
  f[37] = ChooseLogged({D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4}, D3DUSAGE_RENDERTARGET,
                       u"描画用アルファ付き 32bit カラーフォーマットは %s です",
                       u"使用できる描画用アルファ付き 32bit カラーフォーマットがありませんでした\n");
  for (int i = 0; i < 11; ++i) ChooseOptional(38 + i, optional[i], true);

  // This test is for 32, while the earlier one was for 16. A screenBits other than 16 or 32
  // therefore takes the 32-bit classes for 0 to 5 but the 16-bit ones for 49 and 50.
  const bool thirtyTwo = screenBits == 32;
  f[49] = thirtyTwo ? f[36] : f[35];
  f[50] = thirtyTwo ? f[11] : f[10];
  return 0;
}

// Only writes the log; nothing stores whether vertex texture fetch works.
void LogVertexTextureFetch() {
  struct Row {
    D3DFORMAT format;
    const char16_t* yes;
    const char16_t* no;
  };
  const Row rows[] = {
      {D3DFMT_A8R8G8B8, u"A8R8G8B8 カラーフォーマットは頂点テクスチャフェッチに使用できます\n",
       u"A8R8G8B8 カラーフォーマットは頂点テクスチャフェッチに使用できません\n"},
      {D3DFMT_X8R8G8B8, u"X8R8G8B8 カラーフォーマットは頂点テクスチャフェッチに使用できます\n",
       u"X8R8G8B8 カラーフォーマットは頂点テクスチャフェッチに使用できません\n"},
      {D3DFMT_R5G6B5, u"R5G6B5 カラーフォーマットは頂点テクスチャフェッチに使用できます\n",
       u"R5G6B5 カラーフォーマットは頂点テクスチャフェッチに使用できません\n"},
      {D3DFMT_A1R5G5B5, u"A1R5G5B5 カラーフォーマットは頂点テクスチャフェッチに使用できます\n",
       u"A1R5G5B5 カラーフォーマットは頂点テクスチャフェッチに使用できません\n"},
      {D3DFMT_X1R5G5B5, u"X1R5G5B5 カラーフォーマットは頂点テクスチャフェッチに使用できます\n",
       u"X1R5G5B5 カラーフォーマットは頂点テクスチャフェッチに使用できません\n"},
  };
  for (const Row& row : rows) {
    AddLogTextUTF16(TextureFormatPasses(row.format, D3DUSAGE_QUERY_VERTEXTEXTURE) ? row.yes : row.no);
  }
}

// destSize is in bytes. A failed or empty transcoding leaves dest as an empty string.
void CopyToLibraryText(const char16_t* text, char* dest, int destSize) {
  if (TranscodeString(text, -1, MD_CHARCODE_UTF16LE, dest, destSize, GetLibraryCharCode()) <= 0) dest[0] = '\0';
}

// Stops at a NUL byte or after size bytes, whichever comes first, because the adapter identifier
// fields are fixed arrays. Each byte becomes the code unit of the same value; no code page is
// applied.
std::u16string FromAscii(const char* text, std::size_t size) {
  std::u16string out;
  for (std::size_t i = 0; i < size && text[i] != '\0'; ++i) out += static_cast<char16_t>(static_cast<unsigned char>(text[i]));
  return out;
}

// The front end's capability fields from the device's.
void FillCapabilities(const D3DCAPS9& caps) {
  // A reported size of 0 becomes 256, and maxTextureSize is the smaller of width and height.
  TextureDeviceCaps& tex = GraphTextureCaps;
  GraphicsDeviceCapsInfo& dev = GraphicsDeviceCaps;
  tex.maxTextureWidth = caps.MaxTextureWidth == 0 ? 256 : static_cast<int>(caps.MaxTextureWidth);
  tex.maxTextureHeight = caps.MaxTextureHeight == 0 ? 256 : static_cast<int>(caps.MaxTextureHeight);
  tex.maxTextureSize = std::min(tex.maxTextureWidth, tex.maxTextureHeight);
  tex.powerOfTwoRequired = (caps.TextureCaps & D3DPTEXTURECAPS_POW2) != 0 ? 1 : 0;
  tex.squareRequired = (caps.TextureCaps & D3DPTEXTURECAPS_SQUAREONLY) != 0 ? 1 : 0;
  tex.powerOfTwoConditional = (caps.TextureCaps & D3DPTEXTURECAPS_NONPOW2CONDITIONAL) != 0 ? 1 : 0;
  dev.maxPrimitiveCount = static_cast<int>(caps.MaxPrimitiveCount);
  dev.maxVertexIndex = static_cast<int>(caps.MaxVertexIndex);
  // Capped at 8 render targets.
  dev.renderTargetNum = static_cast<int>(std::min<DWORD>(caps.NumSimultaneousRTs, 8));
  dev.subtractBlend = (caps.PrimitiveMiscCaps & D3DPMISCCAPS_BLENDOP) != 0 ? 1 : 0;
  dev.blendOperations = dev.subtractBlend;
  dev.separateAlphaBlend = (caps.PrimitiveMiscCaps & D3DPMISCCAPS_SEPARATEALPHABLEND) != 0 ? 1 : 0;
  // Fixed values for this back end: half-pixel offset applies, vertex colours are BGRA, and there
  // is no multisampling.
  dev.noHalfPixelOffset = 0;
  dev.vertexColorBGRA = 1;
  dev.multiSampleCount = 0;
  dev.multiSampleQuality = 0;

  D3D9StartState& s = D3D9Start;
  s.TssArgTemp = (caps.PrimitiveMiscCaps & D3DPMISCCAPS_TSSARGTEMP) != 0 ? 1 : 0;
  s.BlendOp = dev.subtractBlend;
  // The low 16 bits hold the major and minor version, for example 0x0300 for 3.0.
  const DWORD vs = caps.VertexShaderVersion & 0xFFFF;
  const DWORD ps = caps.PixelShaderVersion & 0xFFFF;
  s.VertexShader20 = vs >= 0x200 ? 1 : 0;
  s.PixelShader20 = ps >= 0x200 ? 1 : 0;
  s.VertexShader30 = vs >= 0x300 ? 1 : 0;
  s.PixelShader30 = ps >= 0x300 ? 1 : 0;
  // Shader model 3 counts only when both stages have it. Vertex 3.0 with pixel 2.0 clears both 3.0
  // flags but keeps the 2.0 flags.
  if (!(s.VertexShader30 && s.PixelShader30)) s.VertexShader30 = s.PixelShader30 = 0;
}

// With software vertex processing, the device's vertex version is logged as the emulated one, and
// the adapter's version saved at device creation as the hardware one.
void LogCapabilities(const D3DCAPS9& caps) {
  const D3D9StartState& s = D3D9Start;
  AddLogFormatUTF16(u"一度に描画できるプリミティブの最大数:%d", static_cast<int>(caps.MaxPrimitiveCount));
  AddLogFormatUTF16(u"対応している最大頂点インデックス:%d", static_cast<int>(caps.MaxVertexIndex));
  AddLogFormatUTF16(u"同時にレンダリングできるバッファの数:%d", static_cast<int>(caps.NumSimultaneousRTs));
  AddLogFormatUTF16(u"最大テクスチャサイズ　幅:%d 高さ:%d", static_cast<int>(caps.MaxTextureWidth),
                    static_cast<int>(caps.MaxTextureHeight));
  AddLogFormatUTF16(u"テクスチャステージテンポラリレジスタ：%s", s.TssArgTemp ? u"使用可" : u"使用不可");
  AddLogFormatUTF16(u"減算合成のハードウェア対応：%s", s.BlendOp ? u"ネイティブ" : u"エミュレート");
  const unsigned deviceVs = caps.VertexShaderVersion & 0xFFFF;
  if (s.HardwareVertexProcessing) {
    AddLogFormatUTF16(u"ハードウェア頂点シェーダーバージョンコード：%x", deviceVs);
    AddLogTextUTF16(u"エミュレーション頂点シェーダーバージョンコード：エミュレーション無し\n");
  } else {
    AddLogFormatUTF16(u"ハードウェア頂点シェーダーバージョンコード：%x",
                      static_cast<unsigned>(s.HardwareVertexShaderVersion & 0xFFFF));
    AddLogFormatUTF16(u"エミュレーション頂点シェーダーバージョンコード：%x", deviceVs);
  }
  AddLogFormatUTF16(u"ピクセルシェーダーバージョンコード：%x", static_cast<unsigned>(caps.PixelShaderVersion & 0xFFFF));
}

// The four 16-bit formats take 2 bytes; every other format is counted as 4.
int BytesPerPixelD3D9(D3DFORMAT format) {
  switch (format) {
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
      return 2;
    default:
      return 4;
  }
}

// Copies s rows of `rowBytes` from a locked rectangle into another.
void CopyRows(const D3DLOCKED_RECT& from, const D3DLOCKED_RECT& to, int rows, int rowBytes) {
  // Each row is offset by its own lock's pitch, since the two pitches can differ. rowBytes must
  // fit within both.
  for (int y = 0; y < rows; ++y) {
    std::memcpy(static_cast<std::uint8_t*>(to.pBits) + static_cast<std::ptrdiff_t>(y) * to.Pitch,
                static_cast<const std::uint8_t*>(from.pBits) + static_cast<std::ptrdiff_t>(y) * from.Pitch,
                static_cast<std::size_t>(rowBytes));
  }
}

// Whether reading the screen by locking the back buffer beats the copy
// through a render target; three passes, the last one's times count.
void MeasureBackBufferLock() {
  D3D9StartState& s = D3D9Start;
  // Cleared first, so any failure below leaves the lock path unused.
  s.UseBackBufferLock = 0;
  const D3DFORMAT format = s.BackBufferFormat;
  const int bytes = BytesPerPixelD3D9(format);
  bool lockTimed = false;
  bool copyTimed = false;
  std::uint64_t lockTime = 0;
  std::uint64_t copyTime = 0;
  for (int pass = 0; pass < 3; ++pass) {
    // The largest power of two up to 256 that fits both screen sides. For example, a 200 × 150
    // screen gives 128.
    int size = 256;
    while (size > 1 && (size > GraphicsSystem.screenWidth || size > GraphicsSystem.screenHeight)) size /= 2;
    // Flags and times are reset on every pass, so only the last pass decides.
    lockTimed = copyTimed = false;
    const RECT rect{0, 0, size, size};
    IDirect3DSurface9* a = nullptr;
    D3DLOCKED_RECT lockedA{};
    // a is the system-memory surface that both timed paths copy into. If it cannot be made or
    // locked, the pass is skipped and its flags stay false.
    if (Direct3DDevice9CreateOffscreenPlainSurface(size, size, format, D3DPOOL_SYSTEMMEM, &a, nullptr) != D3D_OK ||
        a == nullptr || Direct3DSurface9LockRect(a, &lockedA, &rect, D3DLOCK_READONLY) != D3D_OK) {
      ReleaseAndClear(a);
      continue;
    }
    // Lock path: lock the back buffer itself and copy its rows.
    std::uint64_t start = GetPerfCount();
    D3DLOCKED_RECT lockedBack{};
    if (s.BackBuffer != nullptr && Direct3DSurface9LockRect(s.BackBuffer, &lockedBack, &rect, D3DLOCK_READONLY) == D3D_OK) {
      CopyRows(lockedBack, lockedA, size, size * bytes);
      Direct3DSurface9UnlockRect(s.BackBuffer);
      lockTime = GetPerfCount() - start;
      lockTimed = true;
    }
    // Copy path: stretch the back buffer into a render target, fetch that into system memory, lock
    // it and copy. The two releases are inside the timing.
    start = GetPerfCount();
    IDirect3DSurface9* target = nullptr;
    IDirect3DSurface9* b = nullptr;
    D3DLOCKED_RECT lockedB{};
    if (Direct3DDevice9CreateRenderTarget(size, size, format, D3DMULTISAMPLE_NONE, 0, FALSE, &target, nullptr) ==
            D3D_OK &&
        Direct3DDevice9CreateOffscreenPlainSurface(size, size, format, D3DPOOL_SYSTEMMEM, &b, nullptr) == D3D_OK &&
        Direct3DDevice9StretchRect(s.BackBuffer, &rect, target, &rect, D3DTEXF_NONE) == D3D_OK &&
        Direct3DDevice9GetRenderTargetData(target, b) == D3D_OK &&
        Direct3DSurface9LockRect(b, &lockedB, &rect, D3DLOCK_READONLY) == D3D_OK) {
      CopyRows(lockedB, lockedA, size, size * bytes);
      Direct3DSurface9UnlockRect(b);
      ReleaseAndClear(target);
      ReleaseAndClear(b);
      copyTime = GetPerfCount() - start;
      copyTimed = true;
    }
    // Covers a chain that stopped part way; after a success these pointers are already null.
    ReleaseAndClear(target);
    ReleaseAndClear(b);
    Direct3DSurface9UnlockRect(a);
    ReleaseAndClear(a);
  }
  // Both paths must have worked in the last pass before any choice is made.
  if (!lockTimed || !copyTimed) {
    AddLogTextUTF16(u"バックバッファはロックできません\n");
    return;
  }
  AddLogFormatUTF16(u"バックバッファロック転送の時間:%dnsec  一時的な描画可能バッファを使用した転送の時間:%dnsec",
                    static_cast<int>(PerfCountToNanoseconds(lockTime)),
                    static_cast<int>(PerfCountToNanoseconds(copyTime)));
  // A tie goes to the copy path.
  if (lockTime < copyTime) {
    s.UseBackBufferLock = 1;
    AddLogTextUTF16(u"バックバッファロックを使用します\n");
  } else {
    AddLogTextUTF16(u"バックバッファロックを使用しません\n");
  }
}

void ReleaseStartObjects() {
  ReleaseAndClear(D3D9Start.DepthSurface);
  ReleaseAndClear(D3D9Start.BackBuffer);
}

// Releases in reverse order of creation and returns -1, so a start step can return it directly.
// Every release tolerates objects that were never made.
int EndFailedStart() {
  ReleaseSubBackBufferD3D9();
  ReleaseStartObjects();
  ReleaseDirect3DDevice9();
  D3D9Start.InScene = 0;
  ReleaseDirect3D9Object();
  FreeD3D9Library();
  ReleaseDirectDraw7Object();
  return -1;
}

}  // namespace

// Smallest power of two not below size; for example 600 and 800 both give 1024, and 1 or less
// gives 1.
int NextPowerOfTwoD3D9(int size) {
  int power = 1;
  while (power < size) power *= 2;
  return power;
}

const char16_t* FormatNameD3D9(D3DFORMAT format) {
  for (const FormatName& entry : kFormatNames) {
    if (entry.format == format) return entry.name;
  }
  return u"";
}

// ---- the Direct3D object --------------------------------------------------

int CreateDirect3D9Object() {
  // Any earlier object is released first. The Ex object, when made, is stored in both pointers, so
  // later code reaches it through Direct3D9 as well. The plain function is used when Ex is
  // disabled, missing or fails. Returns 0 or -1.
  D3D9InterfaceState& d = D3D9Interfaces;
  ReleaseDirect3D9Object();
  if (!D3D9Start.Direct3D9ExDisabled) {
    AddLogTextUTF16(u"IDirect3D9Ex オブジェクトを取得します.... ");
    auto createEx = LookUp<Create9ExFunc>(d.Module, "Direct3DCreate9Ex");
    IDirect3D9Ex* object = nullptr;
    if (createEx != nullptr && createEx(D3D_SDK_VERSION, &object) == D3D_OK && object != nullptr) {
      d.Direct3D9Ex = object;
      d.Direct3D9 = object;
    }
  }
  if (d.Direct3D9 == nullptr) {
    AddLogTextUTF16(u"IDirect3D9 オブジェクトを取得します.... ");
    auto create = LookUp<Create9Func>(d.Module, "Direct3DCreate9");
    if (create == nullptr) {
      AddLogTextUTF16(u"Direct3DCreate9 APIのアドレス取得に失敗しました\n");
      return -1;
    }
    d.Direct3D9 = create(D3D_SDK_VERSION);
    if (d.Direct3D9 == nullptr) {
      AddLogTextUTF16(u"IDirect3D9 オブジェクトの取得に失敗しました\n");
      return -1;
    }
  }
  LogResult(true);
  return 0;
}

// ---- the device -----------------------------------------------------------

int CreateDirect3DDevice9() {
  // Returns 0 on success and -1 on a failure that CreateDeviceD3D9 may retry with other settings.
  // It returns -2 when the Ex device fails; Ex is then disabled so that the start makes a plain
  // Direct3D object and tries again.
  D3D9InterfaceState& d = D3D9Interfaces;
  D3D9StartState& s = D3D9Start;
  GraphicsSystemState& g = GraphicsSystem;
  if (d.Direct3D9 == nullptr) return -1;
  // The function table is loaded before the composition calls below and the DWM entry test read
  // it.
  if (!WinAPIData.LoadedFlag) LoadWinApiTable();

  D3DPRESENT_PARAMETERS parameters{};
  parameters.BackBufferCount = 1;
  parameters.EnableAutoDepthStencil = FALSE;
  parameters.hDeviceWindow = GetOutputTargetHwnd();
  parameters.MultiSampleType = D3DMULTISAMPLE_NONE;
  parameters.MultiSampleQuality = 0;
  parameters.PresentationInterval = g.vsyncWaitOff == 0 ? D3DPRESENT_INTERVAL_ONE : D3DPRESENT_INTERVAL_IMMEDIATE;
  // The lock-timing path in MeasureBackBufferLock locks the back buffer, which needs this flag.
  parameters.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
  D3DDISPLAYMODEEX fullScreenMode{};
  const bool exclusive = ExclusiveFullScreen();
  d.Adapter = 0;
  if (exclusive) {
    SelectFullScreenDisplayMode();
    const DisplayModeEntry& mode = g.selectedMode;
    // A zero field in the selected mode falls back to the stored screen setting.
    const int width = mode.width > 0 ? mode.width : g.screenWidth;
    const int height = mode.height > 0 ? mode.height : g.screenHeight;
    const int bits = mode.colorBits > 0 ? mode.colorBits : g.bitDepth;
    const int rate = mode.refreshRate > 0 ? mode.refreshRate : g.refreshRate;
    // A depth of 16 prefers R5G6B5 when the adapter lists any mode in it. Any depth other than 16
    // or 32 returns -1, which makes CreateDeviceD3D9 retry with g.bitDepth set to 32.
    if (bits == 16) {
      parameters.BackBufferFormat =
          d.Direct3D9->GetAdapterModeCount(d.Adapter, D3DFMT_R5G6B5) > 0 ? D3DFMT_R5G6B5 : D3DFMT_X1R5G5B5;
    } else if (bits == 32) {
      parameters.BackBufferFormat = D3DFMT_X8R8G8B8;
    } else {
      AddLogTextUTF16(u"非対応のバックバッファービット深度が指定されました\n");
      return -1;
    }
    parameters.BackBufferWidth = static_cast<UINT>(width);
    parameters.BackBufferHeight = static_cast<UINT>(height);
    parameters.Windowed = FALSE;
    parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
    parameters.FullScreen_RefreshRateInHz = static_cast<UINT>(rate);
    // Filled only here and passed to CreateDeviceEx only for the exclusive screen; the windowed
    // case passes null.
    fullScreenMode.Size = sizeof fullScreenMode;
    fullScreenMode.Width = parameters.BackBufferWidth;
    fullScreenMode.Height = parameters.BackBufferHeight;
    fullScreenMode.RefreshRate = parameters.FullScreen_RefreshRateInHz;
    fullScreenMode.Format = parameters.BackBufferFormat;
    fullScreenMode.ScanLineOrdering = D3DSCANLINEORDERING_PROGRESSIVE;
    AddLogFormatUTF16(u"画面解像度を %u x %u  リフレッシュレートを %dHz に変更します", parameters.BackBufferWidth,
                      parameters.BackBufferHeight, rate);
    SetDesktopCompositionEnabled(0);
    if (WinAPIData.DwmEnableCompositionFunc != nullptr) AddLogTextUTF16(u"Desktop Window Manager を無効にしました\n");
  } else {
    // Windowed devices take the desktop's current format and present by copy.
    D3DDISPLAYMODE display{};
    d.Direct3D9->GetAdapterDisplayMode(0, &display);
    parameters.BackBufferFormat = display.Format;
    parameters.Windowed = TRUE;
    parameters.SwapEffect = D3DSWAPEFFECT_COPY;
    int width = g.screenWidth;
    int height = g.screenHeight;
    // A full screen with resolution mode 0 is drawn windowed but still uses the selected mode's
    // size when it has one.
    if (!IsWindowedMode() && g.selectedMode.width > 0) {
      width = g.selectedMode.width;
      height = g.selectedMode.height;
    }
    parameters.BackBufferWidth = static_cast<UINT>(width);
    parameters.BackBufferHeight = static_cast<UINT>(height);
    // The stored depth follows the desktop; any other desktop format leaves g.bitDepth as it was.
    if (display.Format == D3DFMT_X8R8G8B8) {
      g.bitDepth = 32;
      SetMemImgDefaultColorType(MEMIMG_COLORTYPE_XRGB8);
    } else if (display.Format == D3DFMT_R5G6B5 || display.Format == D3DFMT_X1R5G5B5 ||
               display.Format == D3DFMT_A1R5G5B5) {
      g.bitDepth = 16;
      SetMemImgDefaultColorType(MEMIMG_COLORTYPE_R5G6B5);
    }
    SetDesktopCompositionEnabled(1);
  }

  D3DCAPS9 adapterCaps{};
  Direct3D9GetDeviceCaps(d.Adapter, D3DDEVTYPE_HAL, &adapterCaps);
  // Mixed vertex processing only when the adapter has shader 2.0 for both stages; otherwise
  // software.
  s.HardwareVertexProcessing =
      (adapterCaps.VertexShaderVersion & 0xFFFF) >= 0x200 && (adapterCaps.PixelShaderVersion & 0xFFFF) >= 0x200 ? 1 : 0;
  s.HardwareVertexShaderVersion = adapterCaps.VertexShaderVersion;
  // Reads the flag on each call, so the retry after clearing it asks for software processing.
  auto behaviour = [&]() -> DWORD {
    return s.HardwareVertexProcessing ? D3DCREATE_MIXED_VERTEXPROCESSING : D3DCREATE_SOFTWARE_VERTEXPROCESSING;
  };
  const HWND focus = GetMainHwnd();

  if (d.Direct3D9Ex != nullptr) {
    AddLogTextUTF16(u"IDirect3DDevice9Ex オブジェクトを取得します.... ");
    D3DDISPLAYMODEEX* modePointer = exclusive ? &fullScreenMode : nullptr;
    IDirect3DDevice9Ex* device = nullptr;
    HRESULT made = d.Direct3D9Ex->CreateDeviceEx(d.Adapter, D3DDEVTYPE_HAL, focus, behaviour(), &parameters,
                                                 modePointer, &device);
    if (made != D3D_OK || device == nullptr) {
      s.HardwareVertexProcessing = 0;
      device = nullptr;
      made = d.Direct3D9Ex->CreateDeviceEx(d.Adapter, D3DDEVTYPE_HAL, focus, behaviour(), &parameters, modePointer,
                                           &device);
    }
    if (made != D3D_OK || device == nullptr) {
      // Disabled so that the start's next pass builds a plain Direct3D object instead of failing
      // outright.
      s.Direct3D9ExDisabled = 1;
      AddLogTextUTF16(u"Direct3DDevice9Ex の作成に失敗しました\n");
      return -2;
    }
    d.DeviceEx = device;
    d.Device = device;
    device->SetMaximumFrameLatency(1);
  } else {
    AddLogTextUTF16(u"IDirect3DDevice9 オブジェクトを取得します.... ");
    IDirect3DDevice9* device = nullptr;
    HRESULT made = d.Direct3D9->CreateDevice(d.Adapter, D3DDEVTYPE_HAL, focus, behaviour(), &parameters, &device);
    if (made != D3D_OK || device == nullptr) {
      s.HardwareVertexProcessing = 0;
      device = nullptr;
      made = d.Direct3D9->CreateDevice(d.Adapter, D3DDEVTYPE_HAL, focus, behaviour(), &parameters, &device);
    }
    if (made != D3D_OK || device == nullptr) {
      AddLogTextUTF16(u"Direct3DDevice9 の作成に失敗しました\n");
      return -1;
    }
    d.Device = device;
  }
  AddLogTextUTF16(s.HardwareVertexProcessing ? u"ハードウエア頂点演算を使用します\n" : u"ソフトウエア頂点演算を使用します\n");

  // Black with zero alpha for the exclusive screen unless the resolution mode is 2. Otherwise the
  // background colour, stored as red, green, blue, alpha in c[0] to c[3].
  D3DCOLOR clear = D3DCOLOR_ARGB(0, 0, 0, 0);
  if (IsWindowedMode() || GetEffectiveResolutionMode() == 2) {
    const std::int32_t* c = g.backgroundColor;
    clear = D3DCOLOR_ARGB(static_cast<unsigned>(c[3]) & 0xFF, static_cast<unsigned>(c[0]) & 0xFF,
                          static_cast<unsigned>(c[1]) & 0xFF, static_cast<unsigned>(c[2]) & 0xFF);
  }
  // Z testing is on before any depth surface exists, since no automatic one was asked for;
  // CreateZBufferD3D9 sets it later.
  Direct3DDevice9SetRenderState(D3DRS_ZENABLE, 1);
  Direct3DDevice9Clear(0, nullptr, D3DCLEAR_TARGET, clear, 1.0f, 0);
  // Each present shows a cleared back buffer, which is cleared again afterwards, so both the shown
  // image and the next frame start from the clear colour.
  for (int i = 0; i < 3; ++i) {
    d.Device->Present(nullptr, nullptr, GetOutputTargetHwnd(), nullptr);
    Direct3DDevice9Clear(0, nullptr, D3DCLEAR_TARGET, clear, 1.0f, 0);
  }
  d.Device->GetSwapChain(0, &d.SwapChain);
  CopyToLibraryText(u"DirectX 9", GraphicsDeviceCaps.apiName, sizeof GraphicsDeviceCaps.apiName);
  return 0;
}

int CreateDeviceD3D9() {
  D3D9InterfaceState& d = D3D9Interfaces;
  D3D9StartState& s = D3D9Start;
  GraphicsSystemState& g = GraphicsSystem;
  if (!WinAPIData.LoadedFlag) LoadWinApiTable();
  if (d.Direct3D9 == nullptr) return -1;
  ReleaseAndClear(s.BackBuffer);
  // Earlier device objects are dropped first, so this also serves a re-creation.
  ReleaseDirect3DDevice9();
  s.InScene = 0;
  // No device exists here, so the shader-model level reads 0: the back
  // buffer, the Z buffer and the sub back buffer are never multisampled.
  GraphicsDeviceCaps.multiSampleCount = 0;
  GraphicsDeviceCaps.multiSampleQuality = 0;

  // On -1 the retries build on each other: first 32 bits, then 32 bits at 800 × 600, then 32 bits
  // at 1024 × 768. A -2 or a final failure goes straight back to the caller.
  int made = CreateDirect3DDevice9();
  if (made == -1) {
    g.bitDepth = 32;
    SetMemImgDefaultColorType(MEMIMG_COLORTYPE_XRGB8);
    made = CreateDirect3DDevice9();
  }
  if (made == -1) {
    StoreScreenSize(800, 600);
    made = CreateDirect3DDevice9();
  }
  if (made == -1) {
    StoreScreenSize(1024, 768);
    made = CreateDirect3DDevice9();
  }
  if (made != 0) return made;

  // Uses the DirectDraw object that InitializeDeviceD3D9 made before the device.
  MeasureVSyncIntervalDirectDraw7();
  Direct3DDevice9GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &s.BackBuffer);
  LogResult(true);

  // The display rectangle is taken from the monitor only for the exclusive screen; otherwise it
  // keeps its earlier value.
  if (ExclusiveFullScreen()) {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    const HMONITOR monitor = Direct3D9GetAdapterMonitor(d.Adapter);
    if (monitor != nullptr && GetMonitorInfoW(monitor, &info)) {
      GraphicsDeviceCaps.displayRect[0] = info.rcMonitor.left;
      GraphicsDeviceCaps.displayRect[1] = info.rcMonitor.top;
      GraphicsDeviceCaps.displayRect[2] = info.rcMonitor.right;
      GraphicsDeviceCaps.displayRect[3] = info.rcMonitor.bottom;
    }
  }

  // Read from the created device, so the caps reflect the vertex processing finally chosen.
  Direct3DDevice9GetDeviceCaps(&s.DeviceCaps);
  FillCapabilities(s.DeviceCaps);

  D3DADAPTER_IDENTIFIER9 identifier{};
  if (Direct3D9GetAdapterIdentifier(0, 0, &identifier) == D3D_OK) {
    const std::u16string driver = FromAscii(identifier.Driver, sizeof identifier.Driver);
    const std::u16string description = FromAscii(identifier.Description, sizeof identifier.Description);
    AddLogFormatUTF16(u"Driver:%s  Description:%s", driver.c_str(), description.c_str());
    CopyToLibraryText(description.c_str(), GraphicsDeviceCaps.deviceName, sizeof GraphicsDeviceCaps.deviceName);
  }

  D3DSURFACE_DESC desc{};
  if (s.BackBuffer != nullptr) Direct3DSurface9GetDesc(s.BackBuffer, &desc);
  // With no back buffer, the zeroed description gives D3DFMT_UNKNOWN. An unlisted format is logged
  // by number, but the start goes on.
  s.BackBufferFormat = desc.Format;
  const char16_t* screenName = u"";
  if (desc.Format == D3DFMT_X8R8G8B8 || desc.Format == D3DFMT_R5G6B5 || desc.Format == D3DFMT_X1R5G5B5) {
    screenName = FormatNameD3D9(desc.Format);
  } else {
    AddLogFormatUTF16(u"バックバッファが対応していないフォーマット %d です", static_cast<int>(desc.Format));
  }
  AddLogFormatUTF16(u"画面のフォーマットは %s です", screenName);

  // Must follow the line above, because every depth and texture format check compares against
  // BackBufferFormat.
  ChooseDepthFormats();
  // A depth of 0 is treated as 16.
  const int screenBits = g.bitDepth == 0 ? 16 : g.bitDepth;
  if (ChooseTextureFormats(screenBits) < 0) return -1;
  LogVertexTextureFetch();
  LogCapabilities(s.DeviceCaps);
  // Last, because it needs the device, the back buffer and its format.
  MeasureBackBufferLock();
  return 0;
}

int CreateZBufferD3D9() {
  D3D9StartState& s = D3D9Start;
  if (!IsDirect3DDevice9Created()) return -1;
  ReleaseAndClear(s.DepthSurface);
  AddLogTextUTF16(u"Ｚバッファを作成します.... ");
  // Power-of-two sides that cover the screen; for example 800 × 600 gives 1024 × 1024, in the
  // 16-bit format from DepthFormats[0].
  s.ZBufferWidth = NextPowerOfTwoD3D9(GraphicsSystem.screenWidth);
  s.ZBufferHeight = NextPowerOfTwoD3D9(GraphicsSystem.screenHeight);
  if (Direct3DDevice9CreateDepthStencilSurface(static_cast<UINT>(s.ZBufferWidth), static_cast<UINT>(s.ZBufferHeight),
                                               TextureFormatTableD3D9.DepthFormats[0], D3DMULTISAMPLE_NONE, 0, TRUE,
                                               &s.DepthSurface, nullptr) != D3D_OK ||
      s.DepthSurface == nullptr) {
    // Cleared so that a failed create leaves no stale pointer.
    s.DepthSurface = nullptr;
    AddLogTextUTF16(u"Ｚバッファの作成に失敗しました\n");
    return -1;
  }
  Direct3DDevice9SetDepthStencilSurface(s.DepthSurface);
  Direct3DDevice9Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
  LogResult(true);
  return 0;
}

// ---- start and end -------------------------------------------------------

int InitializeDeviceD3D9() {
  // Stays 0 until every required step has worked, so any early return leaves hardware drawing off.
  GraphicsHardwareActive = 0;
  if (LoadD3D9Library() < 0) {
    AddLogTextUTF16(u"d3d9.dll の読み込みに失敗しました\n");
    return -1;
  }
  if (CreateDirectDraw7Object() < 0) return EndFailedStart();
  for (;;) {
    if (CreateDirect3D9Object() < 0) return EndFailedStart();
    const int made = CreateDeviceD3D9();
    // A -2 means the Ex device failed and Ex is now disabled, so the loop makes the Direct3D
    // object again through the plain path.
    if (made == -2) continue;
    if (made < 0) return EndFailedStart();
    break;
  }
  if (CreateZBufferD3D9() < 0) return EndFailedStart();
  // Without the base shaders the back end draws through the fixed pipeline.
  CreateBaseShadersD3D9();
  if (GraphicsSystem.shadersReady != 0) {
    CreateVertexDeclarationsD3D9();
    CreateBrightnessVolumeTextureD3D9();
    // Same test as ExclusiveFullScreen: the sub back buffer is made only for the exclusive screen.
    if (!IsWindowedMode() && GetEffectiveResolutionMode() != 0) CreateSubBackBufferD3D9();
  }
  GraphicsHardwareActive = 1;
  return 0;
}

int InitializeFirstStageD3D9() {
  // A new device starts with every constant register unknown: the store
  // forgets what it sent before the start writes the base shaders' fixed
  // registers into it, and activating the base area afterwards sends them.
  CreateShaderConstantStoreD3D9(&ShaderConstantsD3D9);
  if (InitializeDeviceD3D9() < 0) return -1;
  // Reached only after a full start; a failed start returns -1 with the area mask unchanged.
  SetShaderConstantAreaMaskD3D9(&ShaderConstantsD3D9, 1);
  return 0;
}

int IsDeviceCreatedD3D9() { return IsDirect3DDevice9Created(); }

int InitDeviceStatesD3D9() {
  // Returns 0 when there is no device as well, so callers cannot tell the two apart.
  if (!IsDirect3DDevice9Created()) return 0;
  // Order: forget the filter shader handles, set the default state record, send it to the device,
  // then open the scene before any draw state is prepared.
  ResetFilterShaderHandles();
  SetDefaultDeviceStatesD3D9();
  ReapplyDeviceStatesD3D9();
  BeginSceneD3D9();
  // The base draw state, so that the first draw starts from a known one.
  PrepareDrawStateD3D9(0);
  // Then the batch: its buffers preset, one point at (0, 0) pending. After
  // the preparation, whose setters would otherwise flush that point away.
  PresetVertexBatchD3D9();
  return 0;
}

int InitializeSecondStageD3D9() {
  ReapplyDeviceStatesD3D9();
  D3D9StartState& s = D3D9Start;
  // Both offsets start at -0.5, but the calibration below moves only the start offset, to -0.1 and
  // then to 0.
  s.SpanStartOffset = s.SpanEndOffset = -0.5f;
  // The calibration draws a circle and reads it back through the front
  // end's entries; with either missing (a table filled only in part) the
  // offsets stay as they are.
  if (Direct3D9BackEnd.drawCircleFilled == nullptr || Direct3D9BackEnd.readPixel == nullptr) return 0;
  auto passes = [] {
    // A radius 10 circle centred at (16, 16) spans x 6 to 26. A correct offset leaves x 5 at the
    // background colour and lights x 26.
    DrawCircleFilledHw(16, 16, 10, MakeScreenColorCode(255, 255, 255), 1);
    const int left = ReadDrawTargetPixel(5, 16);
    const int right = ReadDrawTargetPixel(26, 16);
    const std::int32_t* c = GraphicsSystem.backgroundColor;
    // Paints the test area back with the background colour before the result is judged.
    DrawBoxFilledHw(5, 5, 28, 28, MakeScreenColorCode(c[0], c[1], c[2]));
    // The read answers alpha 255 with every colour, so that lit white reads
    // as -1, the answer of a failed read too: only the colour bits count. A
    // failed read of the black edge fails the check.
    constexpr int kColour = 0xFFFFFF;
    return (left & kColour) == 0 && (right & kColour) != 0;
  };
  if (!passes()) {
    s.SpanStartOffset = -0.1f;
    if (!passes()) s.SpanStartOffset = 0.0f;
  }
  return 0;
}

int SetAllowDirect3D9ExD3D9(int allow) {
  // Only before the library starts; it returns -1 after that. It also clears the
  // hardware-forbidden flag and forbids Direct3D 11, so this back end is the one chosen. An allow
  // of 0 disables Ex.
  if (LibrarySystem.initialised) return -1;
  HardwareForbiddenFlag = 0;
  Direct3D11ForbiddenFlag = 1;
  D3D9Start.Direct3D9ExDisabled = allow == 0 ? 1 : 0;
  return 0;
}

int ReleaseGraphResourcesD3D9() {
  // Every graph's textures; a playing movie learns that its surfaces went
  // with them.
  bool moviePlays = false;
  // Only graphs with a source hold textures. The movie notice is sent once, after all graphs.
  ForEachLoadedHandleD3D9<GraphRecord>(HANDLETYPE_GRAPH, [&](GraphRecord* graph) {
    if (graph->source == nullptr) return;
    ReleaseGraphTextures(graph->source);
    if (graph->source->movie >= 0) moviePlays = true;
  });
  if (moviePlays) MarkMovieSurfacesLost();
  ForEachLoadedHandleD3D9<ShadowMapRecord>(HANDLETYPE_SHADOWMAP, ReleaseShadowMapD3D9);
  ForEachLoadedHandleD3D9<BufferObjectRecord>(HANDLETYPE_VERTEX_BUFFER, ReleaseBufferObjectD3D9);
  ForEachLoadedHandleD3D9<BufferObjectRecord>(HANDLETYPE_INDEX_BUFFER, ReleaseBufferObjectD3D9);
  ForEachLoadedHandleD3D9<ShaderRecord>(HANDLETYPE_SHADER, ReleaseUserShaderD3D9);
  ReleaseSysMemCachesD3D9();
  return 0;
}

int ReleaseDeviceResourcesD3D9() {
  // Mask surfaces and graph resources go first, while the device they belong to still exists.
  ReleaseMaskScreenSurfaces();
  ReleaseGraphResourcesD3D9();
  TerminateDeviceD3D9();
  return 0;
}

int TerminateDeviceD3D9() {
  // Objects that depend on the device are released before the surfaces, the device, the Direct3D
  // object, DirectDraw and the library, in that order.
  if (!WinAPIData.LoadedFlag) LoadWinApiTable();
  MV1ReleaseAllVertexBuffers();
  ReleaseShadersD3D9();
  ReleaseVertexDeclarationsD3D9();
  ReleaseBrightnessVolumeTextureD3D9();
  ForgetD3D9StateObjects();
  // A full screen that changed the display's mode gives the desktop its own
  // back.
  if (DisplayList.modeChanged) {
    // Cleared before the restore, so a second end does not restore again. Calling
    // ChangeDisplaySettingsA with null and 0 returns the display to its registry mode.
    DisplayList.modeChanged = 0;
    const auto change = WindowDetail::TypedEntry<LONG (*)(DEVMODEA*, DWORD)>(WinAPIData.ChangeDisplaySettingsAFunc);
    if (change != nullptr) change(nullptr, 0);
  }
  ReleaseAndClear(D3D9Start.DepthSurface);
  ReleaseSubBackBufferD3D9();
  ReleaseAndClear(D3D9Start.BackBuffer);
  ReleaseMovieSurfacesD3D9();
  ReleaseDirect3DDevice9();
  // Cleared with the device, so EndSceneD3D9 never calls EndScene on a released device.
  D3D9Start.InScene = 0;
  ReleaseDirect3D9Object();
  ReleaseDirectDraw7Object();
  FreeD3D9Library();
  GraphicsHardwareActive = 0;
  return 0;
}

int TerminateGraphicsD3D9() {
  TerminateDeviceD3D9();
  // Also releases the shader code, which TerminateDeviceD3D9 leaves in place.
  ReleaseShaderCodeD3D9();
  return 0;
}

int EndSceneD3D9() {
  // Returns 0 when there is no scene to end. Otherwise it returns EndScene's HRESULT as an int,
  // with the flag already cleared even if that call fails.
  if (!IsDirect3D9Created() || !IsDirect3DDevice9Created() || !D3D9Start.InScene) return 0;
  D3D9Start.InScene = 0;
  return static_cast<int>(Direct3DDevice9EndScene());
}


// ---- installation -------------------------------------------------------

namespace {

// Adapt the back-end routines to the restore hooks' signatures.
int ReleaseDeviceObjectsD3D9() { return ReleaseDeviceResourcesD3D9(); }
int EndOpenSceneD3D9() { return EndSceneD3D9(); }

}  // namespace

int InstallDirect3D9() {
  // The constant store sends through these device setters, so they are set before anything that
  // writes constants.
  ShaderConstantDeviceD3D9Hooks = {Direct3DDevice9SetVertexShaderConstantF, Direct3DDevice9SetVertexShaderConstantI,
                                   Direct3DDevice9SetVertexShaderConstantB, Direct3DDevice9SetPixelShaderConstantF,
                                   Direct3DDevice9SetPixelShaderConstantI, Direct3DDevice9SetPixelShaderConstantB};
  GraphicsBackEndHooks& b = Direct3D9BackEnd;
  b.initializeFirstStage = InitializeFirstStageD3D9;
  b.isDeviceCreated = IsDeviceCreatedD3D9;
  b.initHardwareGraphics = InitDeviceStatesD3D9;
  b.initializeSecondStage = InitializeSecondStageD3D9;
  // Called after the four start entries are in place in Direct3D9BackEnd.
  InstallHardwareBackEndDispatch();
  Direct3D9Restore.restoreGraphicsSystem = RestoreGraphicsSystemD3D9;
  Direct3D9Restore.releaseDeviceObjects = ReleaseDeviceObjectsD3D9;
  Direct3D9Restore.endOpenScene = EndOpenSceneD3D9;
  Direct3D9Restore.isDeviceLost = IsDirect3DDevice9Lost;
  // Each part of the back end then installs its own entries.
  InstallDirect3D9Screen();
  InstallD3D9State();
  InstallDirect3D9Prepare();
  InstallDirect3D9Draw();
  InstallDirect3D9Image();
  InstallDirect3D9Textures();
  InstallDirect3D9Target();
  InstallDirect3D9Filter();
  InstallDirect3D9Mask();
  InstallDirect3D9Movie();
  InstallDirect3D9Model();
  return 0;
}

}  // namespace MdLib
