// Drawing into device contexts: DIB blits (SetDIBitsToDevice, StretchDIBits),
// FillRect and Rectangle, onto a window's contents or a DIB section. Every
// call resolves its device context once and then takes one of two paths: a
// window's device context hands the rows to the window surface (SDL scales),
// a memory device context converts pixel by pixel into its DIB section
// (nearest).
#include <algorithm>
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

// Nearest-neighbour copy of the source rectangle (top-down rows) onto the
// destination rectangle of a DIB section, mirrored as asked.
void BlitToSection(const DibView& target, int destX, int destY, int destWidth, int destHeight, const DibView& source,
                   int srcX, int srcY, int srcWidth, int srcHeight, bool flipX, bool flipY) {
  const int left = std::max(destX, 0);
  const int top = std::max(destY, 0);
  const int right = std::min<std::int64_t>(std::int64_t{destX} + destWidth, target.width);
  const int bottom = std::min<std::int64_t>(std::int64_t{destY} + destHeight, target.height);
  if (left >= right || top >= bottom) return;
  std::vector<std::uint32_t> row(static_cast<std::size_t>(srcWidth));
  int loadedRow = -1;
  for (int y = top; y < bottom; ++y) {
    std::int64_t sy = (std::int64_t{2} * (y - destY) + 1) * srcHeight / (std::int64_t{2} * destHeight);
    if (flipY) sy = srcHeight - 1 - sy;
    const int sourceRow = srcY + static_cast<int>(sy);
    const std::uint8_t* line = DibRow(source, sourceRow);
    if (line == nullptr) continue;
    if (sourceRow != loadedRow) {
      ReadDibRow(source, line, srcX, srcWidth, row.data());
      loadedRow = sourceRow;
    }
    for (int x = left; x < right; ++x) {
      std::int64_t sx = (std::int64_t{2} * (x - destX) + 1) * srcWidth / (std::int64_t{2} * destWidth);
      if (flipX) sx = srcWidth - 1 - sx;
      WriteDibPixel(target, x, y, row[static_cast<std::size_t>(sx)]);
    }
  }
}

// The shared blit: source rectangle (top-down rows, inside the DIB) onto a
// destination rectangle; negative sizes mirror. 1 drawn, 0 failed.
int Blit(HDC dc, int destX, int destY, int destWidth, int destHeight, const DibView& source, int srcX, int srcY,
         int srcWidth, int srcHeight) {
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
  if (srcX < 0 || srcY < 0 || srcWidth > source.width - srcX || srcHeight > source.height - srcY) return 0;
  if (destWidth > kDibSideMax * 8 || destHeight > kDibSideMax * 8) return 0;
  if (destination.window != nullptr) {
    const SDL_Rect rect{destX, destY, destWidth, destHeight};
    const int flip = (flipX ? SDL_FLIP_HORIZONTAL : 0) | (flipY ? SDL_FLIP_VERTICAL : 0);
    if (!DrawDibOnWindow(destination.window, source, srcX, srcY, srcWidth, srcHeight, rect,
                         static_cast<SDL_RendererFlip>(flip), destination.stretchMode == HALFTONE)) {
      return 0;
    }
    MarkDrawn(dc);
    return 1;
  }
  if (destination.section.bits == nullptr) return 0;   // the screen, or a memory DC without a DIB section
  BlitToSection(destination.section, destX, destY, destWidth, destHeight, source, srcX, srcY, srcWidth, srcHeight,
                flipX, flipY);
  return 1;
}

// Fills a rectangle (right and bottom exclusive) with a colour.
bool FillColor(HDC dc, const Destination& destination, RECT rect, COLORREF color) {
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
  int w = static_cast<int>(width);
  int h = static_cast<int>(height);
  int top = source.topDown ? ySrc : source.height - ySrc - h;
  int left = xSrc;
  if (left < 0) {
    w += left;
    xDest -= left;
    left = 0;
  }
  if (top < 0) {
    h += top;
    yDest -= top;
    top = 0;
  }
  w = std::min(w, source.width - left);
  h = std::min(h, source.height - top);
  if (w <= 0 || h <= 0) return 0;
  if (Blit(dc, xDest, yDest, w, h, source, left, top, w, h) == 0) return 0;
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
  int top = ySrc;
  if (!source.topDown) {
    top = source.height - ySrc - rows;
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
  COLORREF color = RGB(255, 255, 255);
  bool hollow = false;
  if (destination.brush != nullptr && !BrushColor(destination.brush, &color, &hollow)) hollow = true;
  bool drawn = true;
  if (!hollow) drawn = FillColor(dc, destination, RECT{left + 1, top + 1, right - 1, bottom - 1}, color);
  // The default pen: one black pixel around the inside of the rectangle.
  const COLORREF pen = RGB(0, 0, 0);
  drawn = FillColor(dc, destination, RECT{left, top, right, std::min(top + 1, bottom)}, pen) && drawn;
  drawn = FillColor(dc, destination, RECT{left, std::max(bottom - 1, top), right, bottom}, pen) && drawn;
  drawn = FillColor(dc, destination, RECT{left, top, std::min(left + 1, right), bottom}, pen) && drawn;
  drawn = FillColor(dc, destination, RECT{std::max(right - 1, left), top, right, bottom}, pen) && drawn;
  return drawn ? TRUE : FALSE;
}
