// GIF files for tests, written with giflib's encoder: one frame on a logical
// screen, with its own or the global colour map and, when asked, a graphics
// control block naming a transparent index.
#pragma once

#include <gif_lib.h>

#include <cstdint>
#include <vector>

namespace gif_test {

struct GifColour {
  std::uint8_t red, green, blue;
};

struct GifDesc {
  int screenWidth = 1;
  int screenHeight = 1;
  int background = 0;
  int left = 0;                    // the frame on the screen
  int top = 0;
  int width = 1;
  int height = 1;
  bool interlace = false;
  bool localMap = false;           // the colours as the frame's own map, else the global one
  int transparent = -1;            // -1: no graphics control block
  std::vector<GifColour> colours;  // a power of two, 2 to 256 entries
  std::vector<std::uint8_t> pixels;  // width * height indices, top row first
};

inline int AppendGifBytes(GifFileType* gif, const GifByteType* bytes, int count) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(gif->UserData);
  out->insert(out->end(), bytes, bytes + count);
  return count;
}

// The file's bytes; empty when giflib refused the description.
inline std::vector<std::uint8_t> WriteGif(const GifDesc& desc) {
  std::vector<std::uint8_t> out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, AppendGifBytes, &error);
  if (gif == nullptr) return {};
  std::vector<GifColorType> colours;
  for (const GifColour& c : desc.colours) colours.push_back({c.red, c.green, c.blue});
  ColorMapObject* map = GifMakeMapObject(static_cast<int>(colours.size()), colours.data());
  bool ok = map != nullptr;
  EGifSetGifVersion(gif, true);
  ok = ok && EGifPutScreenDesc(gif, desc.screenWidth, desc.screenHeight, 8, desc.background,
                               desc.localMap ? nullptr : map) == GIF_OK;
  if (ok && desc.transparent >= 0) {
    GraphicsControlBlock control{};
    control.DisposalMode = DISPOSAL_UNSPECIFIED;
    control.TransparentColor = desc.transparent;
    GifByteType extension[4];
    const size_t length = EGifGCBToExtension(&control, extension);
    ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension) == GIF_OK;
  }
  ok = ok && EGifPutImageDesc(gif, desc.left, desc.top, desc.width, desc.height, desc.interlace,
                              desc.localMap ? map : nullptr) == GIF_OK;
  // An interlaced frame's rows go out in the order of its four passes.
  std::vector<int> order;
  if (desc.interlace) {
    const int start[4] = {0, 4, 2, 1};
    const int step[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass) {
      for (int row = start[pass]; row < desc.height; row += step[pass]) order.push_back(row);
    }
  } else {
    for (int row = 0; row < desc.height; ++row) order.push_back(row);
  }
  std::vector<GifPixelType> line(static_cast<std::size_t>(desc.width));
  for (int row : order) {
    if (!ok) break;
    for (int x = 0; x < desc.width; ++x) line[x] = desc.pixels[static_cast<std::size_t>(row) * desc.width + x];
    ok = EGifPutLine(gif, line.data(), desc.width) == GIF_OK;
  }
  if (EGifCloseFile(gif, &error) != GIF_OK) ok = false;
  GifFreeMapObject(map);
  return ok ? out : std::vector<std::uint8_t>{};
}

}  // namespace gif_test
