// The mask screens' shared checks and row loops (see the header).
#include "MdGraphicsMaskSupport.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "MdLog.h"
#include "MdMask.h"

namespace MdLib {

int CheckMaskFormatsHw(bool hasColourFormat, bool hasAlphaFormat) {
  // The colour check runs first, so when both formats are missing only the colour buffer's line is
  // logged.
  if (!hasColourFormat) {
    AddLogTextUTF16(u"マスク描画用カラーバッファで使用できるテクスチャフォーマットがありませんでした");
    return -1;
  }
  if (!hasAlphaFormat) {
    AddLogTextUTF16(u"マスク描画用アルファチャンネルバッファで使用できるテクスチャフォーマットがありませんでした");
    return -1;
  }
  return 0;
}

BaseImageRect ClipToMaskMapHw(const BaseImageRect& rect, int textureWidth, int textureHeight) {
  const MaskScreen& screen = MaskScreenData;
  // Without a mask map the answer is the empty rectangle at the origin, whatever `rect` is.
  if (screen.maskMap == nullptr) return BaseImageRect{0, 0, 0, 0};
  // Left and top are clamped to 0, and right and bottom to the smallest of the map and texture
  // sizes. For example, rect {-4, 2, 900, 50} with a 640 x 480 map and a 512 x 512 texture gives
  // {0, 2, 512, 50}.
  return BaseImageRect{std::max(rect.left, 0), std::max(rect.top, 0),
                       std::min({rect.right, screen.mapWidth, textureWidth}),
                       std::min({rect.bottom, screen.mapHeight, textureHeight})};
}

void FillMaskRowsHw(std::uint8_t* first, int pitch, int rowBytes, int rows, std::uint8_t value) {
  // A null pointer or a non-positive row length writes nothing, and a non-positive row count
  // leaves the loop empty.
  if (first == nullptr || rowBytes <= 0) return;
  for (int y = 0; y < rows; ++y) {
    std::memset(first + static_cast<std::ptrdiff_t>(y) * pitch, value, static_cast<std::size_t>(rowBytes));
  }
}

void CopyMaskBytesToTexelsHw(const BaseImageRect& rect, std::uint8_t* first, int pitch, int texelBytes,
                             int byteIndex) {
  const MaskScreen& screen = MaskScreenData;
  // byteIndex must name a byte inside one texel, so a four-byte texel takes 0 to 3. Any other
  // index, or a missing target or map, writes nothing.
  if (first == nullptr || screen.maskMap == nullptr || byteIndex < 0 || byteIndex >= texelBytes) return;
  const int width = rect.right - rect.left;
  // Each row starts at its own mask-map row (the map's pitch) and its own texel row (the texture
  // pitch), so the two pitches may differ. Within a row the texel pointer steps texelBytes at a
  // time.
  for (int y = 0; y < rect.bottom - rect.top; ++y) {
    const std::uint8_t* source =
        screen.maskMap + static_cast<std::ptrdiff_t>(rect.top + y) * screen.pitch + rect.left;
    std::uint8_t* texel = first + static_cast<std::ptrdiff_t>(y) * pitch + byteIndex;
    for (int x = 0; x < width; ++x, texel += texelBytes) *texel = source[x];
  }
}

}  // namespace MdLib
