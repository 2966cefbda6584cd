// Read-only graphics questions: graph and screen sizes, whether hardware
// draws, and the fixed table of texture colour formats with the rule that
// picks an entry for a graph's format description. Graph creation stores
// that index as the source block's format code and the back ends create
// their textures from it.
#include <cstddef>
#include <cstring>
#include <mutex>

#include "MdGraphics.h"
#include "MdGraphicsScreen.h"
#include "MdSystem.h"
#include "MdWindow.h"

namespace MdLib {

namespace {

// Indexed by the format code that SelectTextureFormatIndex returns. BuildTextureFormatTable fills
// it on the first GetTextureColorFormatByIndex call, so read it only through that accessor.
ColorFormat g_textureFormats[TEXTURE_FORMAT_NUM];

// Each entry sits at a fixed index that SelectTextureFormatIndex hands out, so an entry moved here
// must move there too. Entries never written keep the zero the namespace-scope array starts with.
void BuildTextureFormatTable() {
  ColorFormat* t = g_textureFormats;
  // 0..5 palette formats and 23 stay all zero.
  SetupColorFormatFromMasks(&t[6], 16, 0xF800, 0x07E0, 0x001F, 0);
  SetupColorFormatFromMasks(&t[7], 32, 0xFF0000, 0xFF00, 0xFF, 0);
  SetupColorFormatFromMasks(&t[8], 16, 0x0F00, 0x00F0, 0x000F, 0xF000);
  SetupColorFormatFromMasks(&t[9], 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
  SetupColorFormatFromMasks(&t[10], 16, 0x7C00, 0x03E0, 0x001F, 0x8000);
  SetupColorFormatFromMasks(&t[11], 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
  // Indexes 12 to 22 take block kinds 1 to 11 in order, kind 1 at 12 and kind 11 at 22, matching
  // the 11 + k the selector returns. They share the 32-bit masks, but their colour bit count is 4
  // for kind 1 and 8 for the rest, with no bytes per pixel.
  for (int kind = 1; kind <= 11; ++kind) {
    ColorFormat& f = t[11 + kind];
    SetupColorFormatFromMasks(&f, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
    f.kind = static_cast<std::uint8_t>(kind);
    f.colorBits = kind == 1 ? 4 : 8;
    f.bytesPerPixel = 0;
  }
  // Channel formats: (count, bits, float).
  struct Channels {
    int index, count, bits, floatFlag;
  };
  // Two runs of one pattern: 24 to 34 for graphs that are not drawable and 38 to 48 for drawable
  // ones. Each run goes four, one, then two channels, and each drawable entry sits 14 above its
  // twin; for example, one 8-bit channel is 27, or 41 drawable.
  const Channels channels[] = {
      {24, 4, 16, 0}, {25, 4, 16, 1}, {26, 4, 32, 1},
      {27, 1, 8, 0},  {28, 1, 16, 0}, {29, 1, 16, 1}, {30, 1, 32, 1},
      {31, 2, 8, 0},  {32, 2, 16, 0}, {33, 2, 16, 1}, {34, 2, 32, 1},
      {38, 4, 16, 0}, {39, 4, 16, 1}, {40, 4, 32, 1},
      {41, 1, 8, 0},  {42, 1, 16, 0}, {43, 1, 16, 1}, {44, 1, 32, 1},
      {45, 2, 8, 0},  {46, 2, 16, 0}, {47, 2, 16, 1}, {48, 2, 32, 1},
  };
  for (const Channels& c : channels) {
    // The total bit count is count times bits; for example, two 16-bit float channels give 32
    // bits.
    SetupColorFormatFromMasks(&t[c.index], c.count * c.bits, 0, 0, 0, 0, c.count, c.bits, c.floatFlag);
  }
  // Drawable entries built with the same masks as 6, 7 and 9.
  SetupColorFormatFromMasks(&t[35], 16, 0xF800, 0x07E0, 0x001F, 0);
  SetupColorFormatFromMasks(&t[36], 32, 0xFF0000, 0xFF00, 0xFF, 0);
  SetupColorFormatFromMasks(&t[37], 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
}

}  // namespace

const ColorFormat* GetTextureColorFormatByIndex(int index) {
  // call_once builds the table exactly once, even when several threads make the first call
  // together; later calls go straight to the range check.
  static std::once_flag built;
  std::call_once(built, BuildTextureFormatTable);
  // An index outside the table gives nullptr, so a caller passing an unchecked code must test for
  // it.
  if (index < 0 || index >= TEXTURE_FORMAT_NUM) return nullptr;
  return &g_textureFormats[index];
}

// The tests run in a fixed order: block kind, then channel count, then palette depths, then
// drawable, then float, channel width and alpha. Example: one channel, b = 0, bits = 16, not
// float, not drawable gives v = 16, which is not below 16, so 27 + 1 = 28.
int SelectTextureFormatIndex(const GraphFormatDesc* desc) {
  const int a = desc->alpha, d = desc->drawable, k = desc->blockKind, ka = desc->keyAlpha;
  const int f = desc->floatFormat, bits = desc->colorBits, c = desc->channelCount, b = desc->channelBits;
  // A block kind in 1 to 11 decides alone, whatever the other fields say.
  if (k >= 1 && k <= 11) return 11 + k;
  if (c == 1) {
    const int v = b != 0 ? b : bits;
    if (f) return (d ? 43 : 29) + (v < 32 ? 0 : 1);
    return (d ? 41 : 27) + (v < 16 ? 0 : 1);
  }
  if (c == 2) {
    // With a per-channel width the test uses it; without one, the total bits stand in, so 32 total
    // bits means 16 per channel. Example: float, not drawable, b = 0, bits = 64 gives 33 + 1 = 34.
    if (f) return (d ? 47 : 33) + ((b != 0 ? b < 32 : bits < 64) ? 0 : 1);
    return (d ? 45 : 31) + ((b != 0 ? b < 16 : bits < 32) ? 0 : 1);
  }
  // At 4 and 8 bits the palette entries 0 to 5 are chosen, alpha checked before key alpha.
  if (bits == 4) return a ? 2 : ka ? 4 : 0;
  if (bits == 8) return a ? 3 : ka ? 5 : 1;
  if (d) {
    // For drawable float formats, b = 0 with bits = 128 gives 40, and b = 16 gives 39.
    if (f) return b == 0 ? (bits >= 128 ? 40 : 39) : (b < 32 ? 39 : 40);
    if (b > 8) return 38;
    // For drawable graphs either alpha form takes 37, since the drawable run has no separate
    // key-alpha entry.
    if (a == 1 || ka == 1) return 37;
    return bits == 16 ? 35 : 36;
  }
  if (f) return b == 0 ? (bits >= 128 ? 26 : 25) : (b < 32 ? 25 : 26);
  if (b > 8) return 24;
  // Only exactly 16 bits takes the 16-bit entry. For example, 24 bits with alpha gives 9.
  if (a) return bits == 16 ? 8 : 9;
  if (ka) return bits == 16 ? 10 : 11;
  return bits == 16 ? 6 : 7;
}

// Only four fields are set, with channel count and kind left zero, so the result comes from the
// colour branches. Example: alpha = 1, bits32 = 1, drawable = 0 gives 9.
const ColorFormat* LookupTextureColorFormat(int alpha, int keyAlpha, int bits32, int drawable) {
  GraphFormatDesc desc{};
  desc.alpha = static_cast<std::uint8_t>(alpha);
  desc.keyAlpha = static_cast<std::uint8_t>(keyAlpha);
  desc.drawable = static_cast<std::uint8_t>(drawable);
  desc.colorBits = bits32 ? 32 : 16;
  return GetTextureColorFormatByIndex(SelectTextureFormatIndex(&desc));
}

int IsHardwareRenderingActive() {
  // Before initialisation this reports whether hardware is allowed, not whether it is in use.
  if (!LibrarySystem.initialised) return HardwareForbiddenFlag ? 0 : 1;
  return GraphicsHardwareActive ? 1 : 0;
}

int IsFullScreenResolutionModeActive() {
  return !MainWindow.windowed && GraphicsSystem.resolutionModeEffective != 0 ? 1 : 0;
}

int GetNoHalfPixelOffsetFlag() { return GraphicsDeviceCaps.noHalfPixelOffset; }

namespace {

// The display list, built when there is none; false when it cannot be.
bool DisplayListReady() {
  // The list is built on first need; if enumeration fails, every caller returns -1 or an empty
  // entry.
  if (DisplayList.displays != nullptr) return true;
  return EnumerateDisplays() == 0 && DisplayList.displays != nullptr;
}

}  // namespace

int CountDisplays() { return DisplayListReady() ? DisplayList.count : -1; }

int CountDisplayModes(int display) {
  if (!DisplayListReady() || display < 0 || display >= DisplayList.count) return -1;
  return DisplayList.displays[display].modeCount;
}

DisplayModeEntry* QueryDisplayModeEntry(DisplayModeEntry* entry, int modeIndex, int displayIndex) {
  if (entry == nullptr) return nullptr;
  *entry = DisplayModeEntry{0, 0, 0, 0};
  if (!DisplayListReady() || displayIndex < 0 || displayIndex >= DisplayList.count) return entry;
  const DisplayInfo& display = DisplayList.displays[displayIndex];
  if (display.modes == nullptr || modeIndex < 0 || modeIndex >= display.modeCount) return entry;
  *entry = display.modes[modeIndex];
  return entry;
}

int CountGraphHandles() {
  // A graph handle type not yet initialised counts as zero handles.
  const HandleTypeInfo& info = HandleTypeTable[HANDLETYPE_GRAPH];
  return info.Initialized ? info.LiveCount : 0;
}

namespace {

void ScreenSize(int* width, int* height) {
  // 640 x 480 stands wherever QueryDrawTargetSize leaves the values unwritten.
  int w = 640, h = 480;
  QueryDrawTargetSize(DRAW_TARGET_BACK, &w, &h);
  if (width != nullptr) *width = w;
  if (height != nullptr) *height = h;
}

}  // namespace

int QueryGraphSize(int handle, int* width, int* height) {
  // Handles -4 and -2 are answered with the back screen's size, without a graph lookup.
  if (handle == -4 || handle == -2) {
    ScreenSize(width, height);
    return 0;
  }
  const GraphRecord* graph = LookupGraphRecord(handle, 0);
  if (graph == nullptr) return -1;
  if (width != nullptr) *width = graph->width;
  if (height != nullptr) *height = graph->height;
  return 0;
}

int QueryGraphTextureSize(int handle, int* width, int* height) {
  const GraphRecord* graph = LookupGraphRecord(handle, 0);
  if (graph == nullptr || graph->source == nullptr) return -1;
  const GraphSourceBlock* block = graph->source;
  // Memory images and graphs without tiles report the graph size; other graphs report tile 0's
  // texture size.
  if (block->format.memImage || block->tileCount == 0) {
    if (width != nullptr) *width = graph->width;
    if (height != nullptr) *height = graph->height;
    return 0;
  }
  if (width != nullptr) *width = block->tiles[0].textureWidth;
  if (height != nullptr) *height = block->tiles[0].textureHeight;
  return 0;
}

}  // namespace MdLib

namespace MdLib {

int ReadDrawTargetPixel(int x, int y) {
  // The pixel is read from whatever target slot 0 holds.
  const int target = DrawSettings.targetSlots[0].handle;
  int width = 0, height = 0;
  if (QueryDrawTargetSize(target, &width, &height) < 0) return -1;
  if (x < 0 || y < 0 || x >= width || y >= height) return -1;
  // On hardware the device is read, after the same bounds check.
  if (GraphicsHardwareActive) return ReadPixelHw(x, y);
  const MEMIMG* image = nullptr;
  if (target >= 0) {
    if (GraphRecord* graph = LookupGraphRecord(target, 0)) image = GetGraphMemImg(graph);
  }
  // When the target is no graph, or its graph has no memory image, the software draw target is
  // read instead.
  if (image == nullptr) image = GetSoftwareDrawTargetImage();
  if (image == nullptr || image->block == nullptr || x >= image->width || y >= image->height) return -1;
  const std::uint8_t* row = image->pixels + static_cast<std::ptrdiff_t>(y) * image->block->pitch;
  const int depth = GraphScreenBitDepth();
  // Only these two layouts are answered, and the raw pixel value comes back in the target's own
  // format; any other layout gives -1.
  if (depth == 16 && image->block->colorType == MEMIMG_COLORTYPE_R5G6B5) {
    std::uint16_t value;
    std::memcpy(&value, row + x * 2, 2);
    return value;
  }
  if (depth == 32 && image->block->colorType == MEMIMG_COLORTYPE_XRGB8) {
    std::uint32_t value;
    std::memcpy(&value, row + x * 4, 4);
    return static_cast<int>(value);
  }
  return -1;
}

}  // namespace MdLib

namespace MdLib {

int QueryDrawTarget() { return DrawSettings.targetSlots[0].handle; }

int QueryDrawArea(BaseImageRect* rect) {
  rect->left = DrawSettings.drawArea.left;
  rect->top = DrawSettings.drawArea.top;
  rect->right = DrawSettings.drawArea.right;
  rect->bottom = DrawSettings.drawArea.bottom;
  return 0;
}

int QueryScreenBitDepth() { return GraphScreenBitDepth(); }

int QueryScreenDimensions(int* width, int* height, int* colorBits) {
  int w = 640, h = 480;
  QueryDrawTargetSize(DRAW_TARGET_BACK, &w, &h);
  if (width != nullptr) *width = w;
  if (height != nullptr) *height = h;
  if (colorBits != nullptr) *colorBits = GraphScreenBitDepth();
  return 0;
}

int QueryRequestedScreenSize(int* width, int* height) {
  int w = 0, h = 0;
  if (WindowGraphics.queryRequestedScreenSize != nullptr) WindowGraphics.queryRequestedScreenSize(&w, &h);
  // A missing query or a non-positive size falls back to 640 x 480.
  if (w <= 0 || h <= 0) {
    w = 640;
    h = 480;
  }
  if (width != nullptr) *width = w;
  if (height != nullptr) *height = h;
  return 0;
}

// The value is inverted: 1 when keepOnReleaseAll is zero.
int GetGraphReleasableFlag() { return GraphCreateSettings.keepOnReleaseAll == 0 ? 1 : 0; }

int GetTransparentKeyColor(int* red, int* green, int* blue) {
  // An 8-bit screen gives -1 and leaves the outputs untouched.
  if (GraphScreenBitDepth() == 8) return -1;
  const std::uint32_t t = static_cast<std::uint32_t>(GraphCreateSettings.transColor);
  if (red != nullptr) *red = static_cast<int>((t >> 16) & 0xFF);
  if (green != nullptr) *green = static_cast<int>((t >> 8) & 0xFF);
  if (blue != nullptr) *blue = static_cast<int>(t & 0xFF);
  return 0;
}

int CopyDrawTargetRectToBaseImage(int left, int top, int right, int bottom, BASEIMAGE* image, int destX,
                                  int destY) {
  // Example: left 100, right 200 and destX 10 need an image at least 110 wide.
  if (left < 0 || top < 0 || left >= right || top >= bottom) return -1;
  if (image->width < right - left + destX || image->height < bottom - top + destY) return -1;
  BASEIMAGE locked{};
  const BaseImageRect rect{left, top, right, bottom};
  // UnlockGraphPixels follows whether or not the copy succeeds.
  if (LockGraphPixelsForRead(&rect, &locked, -1, -1, -1, 0, 0) < 0) return -1;
  const int result = CopyBaseImageAt(destX, destY, &locked, image);
  UnlockGraphPixels();
  return result < 0 ? -1 : 0;
}

int CopyDrawTargetToBaseImage(int left, int top, int right, int bottom, BASEIMAGE* image) {
  return CopyDrawTargetRectToBaseImage(left, top, right, bottom, image, 0, 0);
}

}  // namespace MdLib

namespace MdLib {

namespace {

// The movie handle feeding the graph's image: -1 none, -2 invalid graph.
int AttachedMovie(int handle) {
  const GraphRecord* graph = LookupGraphRecord(handle, 0);
  if (graph == nullptr || graph->source == nullptr) return -2;
  return graph->source->movie;
}

}  // namespace

// Returns -1 for an invalid graph, and 0 when no movie feeds it or no service is installed.
int GetGraphMoviePlayState(int handle) {
  const int movie = AttachedMovie(handle);
  if (movie == -2) return -1;
  if (movie == -1 || GraphHandleServices.getMoviePlayState == nullptr) return 0;
  return GraphHandleServices.getMoviePlayState(movie);
}

int QueryGraphMovieFrameCount(int handle) {
  const int movie = AttachedMovie(handle);
  if (movie == -2) return -1;
  if (movie == -1 || GraphHandleServices.queryMovieFrameCount == nullptr) return 0;
  return GraphHandleServices.queryMovieFrameCount(movie);
}

std::int64_t QueryGraphMovieFrameTime(int handle) {
  const int movie = AttachedMovie(handle);
  if (movie == -2) return -1;
  if (movie == -1 || GraphHandleServices.queryMovieFrameTime == nullptr) return 0;
  return GraphHandleServices.queryMovieFrameTime(movie);
}

}  // namespace MdLib
