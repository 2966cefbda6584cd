// The model module's built-in graphs: the white and black 8 x 8 stand-ins
// for missing textures, the stepped toon ramp and the grey gradation ramp.
//
// Each lives only as long as the device: it is made on first use, marked
// device-bound so that a reset deletes it with the device, and watched so
// that its handle variable turns -1 when that happens; the next use makes it
// again. Three of them are small run-length TGA files held here, so they go
// through the same image loading as any game texture; the grey ramp has 256
// different columns and is cheaper to fill as a base image.
#include <cstdint>
#include <cstring>

#include "MdBaseImage.h"
#include "MdGraphics.h"
#include "MdGraphicsScreen.h"
#include "MdHandle.h"
#include "MdModel.h"

namespace MdLib {

namespace {

// Every file below is a TGA 2.0 file of image type 10 (run-length true
// colour): an 18-byte header, the packets, and the 26-byte footer (no
// extension or developer area, then "TRUEVISION-XFILE." with its zero).
// Header: no image ID, no colour map, type 10, no colour-map fields
// (all zero), origin (0, 0), width and height little-endian, bits per
// pixel, descriptor 0x20 (rows top first) plus the alpha bits. A packet byte
// 0x80 | (n - 1) repeats the one pixel after it n times; pixels are stored
// blue, green, red (, alpha). Packets stay within a row, as the format asks.
#define MD_TGA_FOOTER                                                                                     \
  0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 'T', 'R', 'U', 'E', 'V', 'I', 'S', 'I', 'O', 'N', '-', \
      'X', 'F', 'I', 'L', 'E', '.', 0x00

// 8 x 8, 32 bits, 8 alpha bits: each row one run of 8 white opaque pixels.
#define MD_TGA_WHITE_ROW 0x87, 0xFF, 0xFF, 0xFF, 0xFF
const std::uint8_t kWhiteTga[] = {
    0x00, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0x08, 0x00, 32, 0x28,
    MD_TGA_WHITE_ROW, MD_TGA_WHITE_ROW, MD_TGA_WHITE_ROW, MD_TGA_WHITE_ROW,
    MD_TGA_WHITE_ROW, MD_TGA_WHITE_ROW, MD_TGA_WHITE_ROW, MD_TGA_WHITE_ROW,
    MD_TGA_FOOTER};
#undef MD_TGA_WHITE_ROW

// 8 x 8, 24 bits: each row one run of 8 black pixels.
#define MD_TGA_BLACK_ROW 0x87, 0x00, 0x00, 0x00
const std::uint8_t kBlackTga[] = {
    0x00, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0x08, 0x00, 24, 0x20,
    MD_TGA_BLACK_ROW, MD_TGA_BLACK_ROW, MD_TGA_BLACK_ROW, MD_TGA_BLACK_ROW,
    MD_TGA_BLACK_ROW, MD_TGA_BLACK_ROW, MD_TGA_BLACK_ROW, MD_TGA_BLACK_ROW,
    MD_TGA_FOOTER};
#undef MD_TGA_BLACK_ROW

// 256 x 8, 24 bits: each row four runs of 64 pixels (0x80 | 63), grey 0, 85,
// 170 and 255, the thirds of the range a toon shade steps through.
#define MD_TGA_TOON_ROW 0xBF, 0, 0, 0, 0xBF, 85, 85, 85, 0xBF, 170, 170, 170, 0xBF, 255, 255, 255
const std::uint8_t kToonTga[] = {
    0x00, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x08, 0x00, 24, 0x20,
    MD_TGA_TOON_ROW, MD_TGA_TOON_ROW, MD_TGA_TOON_ROW, MD_TGA_TOON_ROW,
    MD_TGA_TOON_ROW, MD_TGA_TOON_ROW, MD_TGA_TOON_ROW, MD_TGA_TOON_ROW,
    MD_TGA_FOOTER};
#undef MD_TGA_TOON_ROW
#undef MD_TGA_FOOTER

constexpr std::uint32_t kMagenta = 0xFF00FF;

// The front end's load parameters for a 32-bit texture with alpha. The
// ramps are loaded with the colour key off (the load option set): a ramp's
// every value is a shade, never a hole. The plain graphs keep the key, and
// its colour is magenta whatever the game chose, so neither white nor black
// can ever turn transparent.
void InitBuiltinLoadParam(GraphLoadParam* param, bool colorKey) {
  InitGraphLoadParam(param);
  param->alphaImageFlag = colorKey ? 0 : 1;
  InitTextureSetupParam(&param->setup, 32, 1, 0);
  if (colorKey) {
    param->setup.transColor = kMagenta;
    param->imageParams.keyColor = kMagenta;
  }
}

// Binds a new graph to the device's lifetime and to its handle variable.
int KeepBuiltinGraph(int graph, std::int32_t* variable) {
  *variable = -1;
  if (graph < 0) return -1;
  MarkGraphDeviceBound(graph, 1);
  *variable = graph;
  SetHandleDeleteWatch(graph, variable);
  return graph;
}

int MakeGraphFromTga(const std::uint8_t* bytes, int size, bool colorKey) {
  GraphLoadParam param;
  InitBuiltinLoadParam(&param, colorKey);
  return MakeGraphFromMemWithParamEx(&param, 0, -1, bytes, size, nullptr, 0, 0, 0, 0);
}

// The variable's graph while it still exists. A stale value (a handle that
// went without its watch running, or the zero of a module never started)
// counts as absent rather than being handed out.
bool HasLiveGraph(const std::int32_t* variable) { return *variable >= 0 && IsValidGraphHandle(*variable); }

}  // namespace

const std::uint8_t* MV1GetBuiltinTgaBytes(int which, int* size) {
  const std::uint8_t* bytes = nullptr;
  int length = 0;
  switch (which) {
    case MODEL_BUILTIN_WHITE_TGA:
      bytes = kWhiteTga;
      length = static_cast<int>(sizeof kWhiteTga);
      break;
    case MODEL_BUILTIN_BLACK_TGA:
      bytes = kBlackTga;
      length = static_cast<int>(sizeof kBlackTga);
      break;
    case MODEL_BUILTIN_TOON_TGA:
      bytes = kToonTga;
      length = static_cast<int>(sizeof kToonTga);
      break;
    default: break;
  }
  if (size != nullptr) *size = length;
  return bytes;
}

int MV1MakeGreyRampGraph() {
  BASEIMAGE image{};
  if (CreateXRGB8BaseImage(256, 8, &image) < 0) return -1;
  for (int y = 0; y < 8; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(image.pixels) +
                                                 static_cast<std::size_t>(y) * static_cast<std::size_t>(image.pitch));
    for (std::uint32_t x = 0; x < 256; ++x) row[x] = x << 16 | x << 8 | x;
  }
  GraphLoadParam param;
  InitBuiltinLoadParam(&param, false);
  const int graph = MakeGraphFromBaseImageWithParam(&param, 0, -1, &image, nullptr, 0, 0, 0, nullptr);
  DisposeBaseImage(&image);
  return graph < 0 ? -1 : graph;
}

int MV1GetBuiltinToonGraph(int kind) {
  std::int32_t* variable = nullptr;
  if (kind == -2) {
    variable = &ModelModule.greyRampGraph;
  } else if (kind == -1) {
    variable = &ModelModule.toonGraph;
  } else {
    return -1;
  }
  if (HasLiveGraph(variable)) return *variable;
  const int graph = kind == -2 ? MV1MakeGreyRampGraph()
                               : MakeGraphFromTga(kToonTga, static_cast<int>(sizeof kToonTga), false);
  return KeepBuiltinGraph(graph, variable);
}

int MV1CreatePlainTextureGraphs() {
  // Only the missing ones are made: a graph still alive keeps its handle,
  // since a second graph behind the same watched variable would be orphaned
  // and its later deletion would clear the variable under the new one.
  int result = 0;
  if (!HasLiveGraph(&ModelModule.whiteGraph) &&
      KeepBuiltinGraph(MakeGraphFromTga(kWhiteTga, static_cast<int>(sizeof kWhiteTga), true),
                       &ModelModule.whiteGraph) < 0) {
    result = -1;
  }
  if (!HasLiveGraph(&ModelModule.blackGraph) &&
      KeepBuiltinGraph(MakeGraphFromTga(kBlackTga, static_cast<int>(sizeof kBlackTga), true),
                       &ModelModule.blackGraph) < 0) {
    result = -1;
  }
  return result;
}

}  // namespace MdLib
