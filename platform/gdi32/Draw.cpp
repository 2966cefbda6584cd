// Drawing into device contexts: DIB blits (SetDIBitsToDevice, StretchDIBits),
// FillRect and Rectangle, onto a window's contents or a DIB section. Every
// call resolves its device context once and then takes one of two paths: a
// window's device context hands the rows to the window surface (SDL scales),
// a memory device context converts pixel by pixel into its DIB section
// (nearest).
#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

#include "Bitmap.h"
#include "DeviceContext.h"
#include "Win32Kernel.h"
#include "Win32User.h"
#include "WindowSurface.h"

using namespace Platform::Gdi;

namespace {

// Where a device context draws.
struct Destination {
  HWND window = nullptr;     // a window's contents
  DibView section;           // or a DIB section (bits null: neither)
  int stretchMode = BLACKONWHITE;
  HBRUSH brush = nullptr;
};

bool ResolveDestination(HDC dc, Destination* out) {
  DeviceContext record;
  if (!ReadDeviceContext(dc, &record)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  out->window = record.window;
  out->stretchMode = record.stretchMode;
  out->brush = record.brush;
  if (record.memory && record.bitmap != nullptr) FindDibSection(record.bitmap, &out->section);
  return true;
}

void MarkDrawn(HDC dc) {
  UpdateDeviceContext(dc, [](DeviceContext& context) { context.drew = true; });
}

// Coordinates come from callers as int and may lie anywhere in its range;
// sums and differences of them are taken in 64 bits. No window or section is
// larger than this on a side, so a destination that starts at or beyond it,
// or ends at or before 0, shows nothing; one that does not fits in int with
// its far edge.
constexpr std::int64_t kSurfaceSideMax = std::int64_t{1} << 24;

// Nearest-neighbour copy of the source rectangle (top-down rows) onto the
// destination rectangle of a DIB section, mirrored as asked.
void BlitToSection(const DibView& target, std::int64_t destX, std::int64_t destY, std::int64_t destWidth,
                   std::int64_t destHeight, const DibView& source, int srcX, int srcY, int srcWidth, int srcHeight,
                   bool flipX, bool flipY) {
  const std::int64_t left = std::max<std::int64_t>(destX, 0);
  const std::int64_t top = std::max<std::int64_t>(destY, 0);
  const std::int64_t right = std::min<std::int64_t>(destX + destWidth, target.width);
  const std::int64_t bottom = std::min<std::int64_t>(destY + destHeight, target.height);
  if (left >= right || top >= bottom) return;
  std::vector<std::uint32_t> row(static_cast<std::size_t>(srcWidth));
  int loadedRow = -1;
  for (std::int64_t y = top; y < bottom; ++y) {
    std::int64_t sy = (2 * (y - destY) + 1) * srcHeight / (2 * destHeight);
    if (flipY) sy = srcHeight - 1 - sy;
    const int sourceRow = srcY + static_cast<int>(sy);
    const std::uint8_t* line = DibRow(source, sourceRow);
    if (line == nullptr) continue;
    if (sourceRow != loadedRow) {
      ReadDibRow(source, line, srcX, srcWidth, row.data());
      loadedRow = sourceRow;
    }
    for (std::int64_t x = left; x < right; ++x) {
      std::int64_t sx = (2 * (x - destX) + 1) * srcWidth / (2 * destWidth);
      if (flipX) sx = srcWidth - 1 - sx;
      WriteDibPixel(target, static_cast<int>(x), static_cast<int>(y), row[static_cast<std::size_t>(sx)]);
    }
  }
}

// The shared blit: source rectangle (top-down rows, inside the DIB) onto a
// destination rectangle; negative sizes mirror. 1 drawn (or wholly outside
// every surface, so nothing to draw), 0 failed.
int Blit(HDC dc, std::int64_t destX, std::int64_t destY, std::int64_t destWidth, std::int64_t destHeight,
         const DibView& source, std::int64_t srcX, std::int64_t srcY, std::int64_t srcWidth, std::int64_t srcHeight) {
  Destination destination;
  if (!ResolveDestination(dc, &destination)) return 0;
  const bool flipX = (destWidth < 0) != (srcWidth < 0);
  const bool flipY = (destHeight < 0) != (srcHeight < 0);
  if (destWidth < 0) {
    destX += destWidth;
    destWidth = -destWidth;
  }
  if (destHeight < 0) {
    destY += destHeight;
    destHeight = -destHeight;
  }
  if (srcWidth < 0) {
    srcX += srcWidth;
    srcWidth = -srcWidth;
  }
  if (srcHeight < 0) {
    srcY += srcHeight;
    srcHeight = -srcHeight;
  }
  if (destWidth == 0 || destHeight == 0 || srcWidth == 0 || srcHeight == 0) return 0;
  if (srcX < 0 || srcY < 0 || srcX + srcWidth > source.width || srcY + srcHeight > source.height) return 0;
  if (destWidth > kDibSideMax * 8 || destHeight > kDibSideMax * 8) return 0;
  if (destX >= kSurfaceSideMax || destY >= kSurfaceSideMax || destX + destWidth <= 0 || destY + destHeight <= 0) {
    return 1;
  }
  const int sx = static_cast<int>(srcX);
  const int sy = static_cast<int>(srcY);
  const int sw = static_cast<int>(srcWidth);
  const int sh = static_cast<int>(srcHeight);
  if (destination.window != nullptr) {
    const SDL_Rect rect{static_cast<int>(destX), static_cast<int>(destY), static_cast<int>(destWidth),
                        static_cast<int>(destHeight)};
    const int flip = (flipX ? SDL_FLIP_HORIZONTAL : 0) | (flipY ? SDL_FLIP_VERTICAL : 0);
    if (!DrawDibOnWindow(destination.window, source, sx, sy, sw, sh, rect, static_cast<SDL_RendererFlip>(flip),
                         destination.stretchMode == HALFTONE)) {
      return 0;
    }
    MarkDrawn(dc);
    return 1;
  }
  if (destination.section.bits == nullptr) return 0;   // the screen, or a memory DC without a DIB section
  BlitToSection(destination.section, destX, destY, destWidth, destHeight, source, sx, sy, sw, sh, flipX, flipY);
  return 1;
}

// Fills a rectangle (right and bottom exclusive) with a colour.
bool FillColor(HDC dc, const Destination& destination, RECT rect, COLORREF color) {
  if (rect.right <= rect.left || rect.bottom <= rect.top) return true;
  // What lies outside every surface is dropped first, so that the size fits in int.
  rect.left = static_cast<LONG>(std::max<std::int64_t>(rect.left, 0));
  rect.top = static_cast<LONG>(std::max<std::int64_t>(rect.top, 0));
  rect.right = static_cast<LONG>(std::min<std::int64_t>(rect.right, kSurfaceSideMax));
  rect.bottom = static_cast<LONG>(std::min<std::int64_t>(rect.bottom, kSurfaceSideMax));
  if (rect.right <= rect.left || rect.bottom <= rect.top) return true;
  if (destination.window != nullptr) {
    const SDL_Rect area{rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
    if (!FillOnWindow(destination.window, area, color)) return false;
    MarkDrawn(dc);
    return true;
  }
  const DibView& target = destination.section;
  if (target.bits == nullptr) return false;
  const std::uint32_t xrgb = ((color & 0xFF) << 16) | (color & 0xFF00) | ((color >> 16) & 0xFF);
  const int left = std::max<int>(rect.left, 0);
  const int top = std::max<int>(rect.top, 0);
  const int right = std::min<int>(rect.right, target.width);
  const int bottom = std::min<int>(rect.bottom, target.height);
  for (int y = top; y < bottom; ++y) {
    for (int x = left; x < right; ++x) WriteDibPixel(target, x, y, xrgb);
  }
  return true;
}

}  // namespace

int SetStretchBltMode(HDC dc, int mode) {
  if (mode < BLACKONWHITE || mode > HALFTONE) return 0;
  int previous = 0;
  if (!UpdateDeviceContext(dc, [&](DeviceContext& context) {
        previous = context.stretchMode;
        context.stretchMode = mode;
      })) {
    return 0;
  }
  return previous;
}

int SetDIBitsToDevice(HDC dc, int xDest, int yDest, DWORD width, DWORD height, int xSrc, int ySrc, UINT startScan,
                      UINT lines, const void* bits, const BITMAPINFO* info, UINT usage) {
  DibView source;
  if (bits == nullptr || usage != DIB_RGB_COLORS || !DescribeDib(info, bits, &source) ||
      width > static_cast<DWORD>(kDibSideMax) || height > static_cast<DWORD>(kDibSideMax) ||
      startScan >= static_cast<UINT>(source.height)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  source.firstScan = static_cast<int>(startScan);
  source.scanCount = static_cast<int>(std::min<UINT>(lines, static_cast<UINT>(source.height) - startScan));
  // The source rectangle clipped to the DIB; the destination moves with it.
  // ySrc counts from the bottom of a bottom-up DIB.
  std::int64_t w = width;
  std::int64_t h = height;
  std::int64_t x = xDest;
  std::int64_t y = yDest;
  std::int64_t top = source.topDown ? std::int64_t{ySrc} : std::int64_t{source.height} - ySrc - h;
  std::int64_t left = xSrc;
  if (left < 0) {
    w += left;
    x -= left;
    left = 0;
  }
  if (top < 0) {
    h += top;
    y -= top;
    top = 0;
  }
  w = std::min<std::int64_t>(w, source.width - left);
  h = std::min<std::int64_t>(h, source.height - top);
  if (w <= 0 || h <= 0) return 0;
  if (Blit(dc, x, y, w, h, source, left, top, w, h) == 0) return 0;
  return source.scanCount;
}

int StretchDIBits(HDC dc, int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc, int srcWidth,
                  int srcHeight, const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop) {
  DibView source;
  if (bits == nullptr || usage != DIB_RGB_COLORS || rop != SRCCOPY || !DescribeDib(info, bits, &source) ||
      srcWidth < -kDibSideMax || srcWidth > kDibSideMax || srcHeight < -kDibSideMax || srcHeight > kDibSideMax) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const int rows = srcHeight < 0 ? -srcHeight : srcHeight;
  // ySrc counts from the bottom of a bottom-up DIB; Blit takes top-down rows
  // and mirrors from the far edge of a negative height.
  std::int64_t top = ySrc;
  if (!source.topDown) {
    top = std::int64_t{source.height} - ySrc - rows;
    if (srcHeight < 0) top += rows;
  }
  if (Blit(dc, xDest, yDest, destWidth, destHeight, source, xSrc, top, srcWidth, srcHeight) == 0) return 0;
  return rows;
}

int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
  COLORREF color = 0;
  bool hollow = false;
  Destination destination;
  if (rect == nullptr || !BrushColor(brush, &color, &hollow) || !ResolveDestination(dc, &destination)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (hollow) return 1;
  return FillColor(dc, destination, *rect, color) ? 1 : 0;
}

BOOL Rectangle(HDC dc, int left, int top, int right, int bottom) {
  Destination destination;
  if (!ResolveDestination(dc, &destination)) return FALSE;
  if (right < left) std::swap(left, right);
  if (bottom < top) std::swap(top, bottom);
  // The edges one pixel inside, kept within int at its ends.
  const int innerLeft = left < INT_MAX ? left + 1 : left;
  const int innerTop = top < INT_MAX ? top + 1 : top;
  const int innerRight = right > INT_MIN ? right - 1 : right;
  const int innerBottom = bottom > INT_MIN ? bottom - 1 : bottom;
  COLORREF color = RGB(255, 255, 255);
  bool hollow = false;
  if (destination.brush != nullptr && !BrushColor(destination.brush, &color, &hollow)) hollow = true;
  bool drawn = true;
  if (!hollow) drawn = FillColor(dc, destination, RECT{innerLeft, innerTop, innerRight, innerBottom}, color);
  // The default pen: one black pixel around the inside of the rectangle.
  const COLORREF pen = RGB(0, 0, 0);
  drawn = FillColor(dc, destination, RECT{left, top, right, std::min(innerTop, bottom)}, pen) && drawn;
  drawn = FillColor(dc, destination, RECT{left, std::max(innerBottom, top), right, bottom}, pen) && drawn;
  drawn = FillColor(dc, destination, RECT{left, top, std::min(innerLeft, right), bottom}, pen) && drawn;
  drawn = FillColor(dc, destination, RECT{std::max(innerRight, left), top, right, bottom}, pen) && drawn;
  return drawn ? TRUE : FALSE;
}
