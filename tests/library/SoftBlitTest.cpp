// The software image blits: pixel values worked out by hand from each blend
// mode's arithmetic, the refusals, the colour-key rules, the run-length walk,
// the scaled walk's choice of source pixels, and the checks that keep a blit
// inside its images when its inputs do not fit.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "SoftBlitTestSupport.h"

namespace MD_FILE_LOCAL {

using namespace softblit_test;
using namespace MdLib;

// Marks a pixel case drawn without a blend graph.
constexpr int kNone = -1;

// One pixel drawn 1:1: a 1x1 source (colour, alpha) over a 1x1 destination.
struct PixelCase {
  const char* what;
  int mode;
  // The blend parameter passed with the mode.
  int param;
  int colorType;
  Kind kind;
  std::uint32_t bright;
  int graph;               // blend-graph factor, or kNone
  // The transparency flag passed to the blit.
  int trans;
  std::uint32_t color;     // source colour (a palette entry for a palette source)
  int alpha;               // alpha sources only
  // The destination pixel before the draw.
  std::uint32_t dst;
  std::uint32_t expected;
};

// All three low bytes at 0xFF, so no brightening.
constexpr std::uint32_t kNoBright = 0xFFFFFFFFu;
constexpr int T16 = MEMIMG_COLORTYPE_R5G6B5;
constexpr int T32 = MEMIMG_COLORTYPE_XRGB8;
constexpr Kind P = Kind::kPalette;
constexpr Kind D = Kind::kDirect;
constexpr Kind A = Kind::kAlpha;

// Each row is drawn once 1:1 and once scaled by DrawsTheWorkedValue, and must give `expected` both
// times. Take "m1 16 p4 changes nothing": red 4 × 31 / 255 = 0 and green 4 × 63 / 255 = 0. At p5,
// green becomes 315 / 255 = 1.
const PixelCase kPixelCases[] = {
    // ---- mode 0 ----
    {"m0 32 plain copy moves the fourth byte", 0, 0, T32, D, kNoBright, kNone, 0, 0xAB123456, 0, 0, 0xAB123456},
    {"m0 32 palette plain copy sets fourth byte 0", 0, 0, T32, P, kNoBright, kNone, 0, 0x00123456, 0, 0xFF000000,
     0x00123456},
    {"m0 32 palette bright keeps the fourth byte (86*254/255=85)", 0, 0, T32, P, 0x00FFFFFE, kNone, 0, 0x00123456, 0,
     0xFF000000, 0xFF123455},
    {"m0 32 alpha 255 trans on: whole copy", 0, 0, T32, A, kNoBright, kNone, 1, 0x00FF0000, 255, 0, 0xFFFF0000},
    {"m0 32 alpha 255 trans off: alpha form 254", 0, 0, T32, A, kNoBright, kNone, 0, 0x00FF0000, 255, 0,
     0x00FE0000},
    {"m0 16 bright 808080 white", 0, 0, T16, D, 0x00808080, kNone, 0, 0xFFFF, 0, 0, Rgb16(15, 31, 15)},
    {"m0 16 graph 255 over black: 31 -> 30", 0, 0, T16, D, kNoBright, 255, 0, Rgb16(31, 0, 0), 0, 0,
     Rgb16(30, 0, 0)},
    {"m0 16 graph 0 leaves the destination", 0, 0, T16, P, kNoBright, 0, 0, 0xFFFF, 0, 0x1234, 0x1234},
    {"m0 32 graph 0 leaves the destination", 0, 0, T32, A, 0x00808080, 0, 0, 0x00FFFFFF, 77, 0x12345678,
     0x12345678},
    {"m0 16 alpha 128 white over white", 0, 0, T16, A, kNoBright, kNone, 1, 0xFFFF, 128, 0xFFFF, 0xFFFF},
    {"m0 16 alpha 128 black over white", 0, 0, T16, A, kNoBright, kNone, 0, 0x0000, 128, 0xFFFF,
     Rgb16(15, 31, 15)},
    {"m0 32 graph 255 alpha 255: 255 over 0 gives 253", 0, 0, T32, A, kNoBright, 255, 0, 0x000000FF, 255, 0,
     0x000000FD},
    // ---- mode 1 ----
    {"m1 32 p100 255 over 0 gives 99", 1, 100, T32, D, kNoBright, kNone, 0, 0x00FF0000, 0, 0, 0x00630000},
    {"m1 32 p100 0 over 255 gives 155, fourth byte kept", 1, 100, T32, D, kNoBright, kNone, 0, 0, 0, 0x7FFFFFFF,
     0x7F9B9B9B},
    {"m1 16 p128 red 31 over 0", 1, 128, T16, D, kNoBright, kNone, 0, Rgb16(31, 0, 0), 0, 0, Rgb16(15, 0, 0)},
    {"m1 16 p254 red 31 over 0", 1, 254, T16, D, kNoBright, kNone, 0, Rgb16(31, 0, 0), 0, 0, Rgb16(30, 0, 0)},
    {"m1 16 p128 red 0 over 31", 1, 128, T16, D, kNoBright, kNone, 0, 0, 0, Rgb16(31, 0, 0), Rgb16(16, 0, 0)},
    {"m1 16 p254 red 0 over 31", 1, 254, T16, D, kNoBright, kNone, 0, 0, 0, Rgb16(31, 0, 0), Rgb16(1, 0, 0)},
    {"m1 16 p4 changes nothing", 1, 4, T16, D, kNoBright, kNone, 0, 0xFFFF, 0, 0, 0},
    {"m1 16 p5 changes green only", 1, 5, T16, D, kNoBright, kNone, 0, 0xFFFF, 0, 0, Rgb16(0, 1, 0)},
    {"m1 32 p128 255/0 and 0/255", 1, 128, T32, D, kNoBright, kNone, 0, 0x00FF0000, 0, 0x000000FF, 0x007F007F},
    {"m1 32 p254 255/0 and 0/255", 1, 254, T32, D, kNoBright, kNone, 0, 0x00FF0000, 0, 0x000000FF, 0x00FD0001},
    {"m1 32 p1 255/0 stays 0, 0/255 gives 254", 1, 1, T32, D, kNoBright, kNone, 0, 0x00FF0000, 0, 0x000000FF,
     0x000000FE},
    {"m1 32 graph 255 p254 gives 252 and 2", 1, 254, T32, P, kNoBright, 255, 0, 0x00FF0000, 0, 0x000000FF,
     0x00FC0002},
    {"m1 16 graph 255 p254 gives 30 and 0", 1, 254, T16, D, kNoBright, 255, 0, Rgb16(31, 0, 0), 0, Rgb16(0, 0, 31),
     Rgb16(30, 0, 0)},
    {"m1 32 alpha 255 p200 trans on: 199", 1, 200, T32, A, kNoBright, kNone, 1, 0x00FF0000, 255, 0, 0x00C70000},
    {"m1 32 alpha 255 p200 trans off: 198", 1, 200, T32, A, kNoBright, kNone, 0, 0x00FF0000, 255, 0, 0x00C60000},
    {"m1 16 bright 808080 p254 white over black", 1, 254, T16, D, 0x00808080, kNone, 0, 0xFFFF, 0, 0,
     Rgb16(14, 30, 14)},
    {"m1 32 alpha 0 trans off leaves the destination", 1, 128, T32, A, kNoBright, kNone, 0, 0x00FFFFFF, 0,
     0xAA123456, 0xAA123456},
    {"m1 p255 is mode 0's whole copy", 1, 255, T32, D, kNoBright, kNone, 0, 0xAB123456, 0, 0, 0xAB123456},
    {"m1 p0 draws nothing", 1, 0, T32, D, kNoBright, kNone, 0, 0xAB123456, 0, 0x11223344, 0x11223344},
    // ---- mode 2 ----
    {"m2 16 p255 white over anything", 2, 255, T16, D, kNoBright, kNone, 0, 0xFFFF, 0, 0x1234, 0xFFFF},
    {"m2 16 p128 white over black", 2, 128, T16, D, kNoBright, kNone, 0, 0xFFFF, 0, 0, Rgb16(15, 31, 15)},
    {"m2 32 p128 white over black, fourth byte 0", 2, 128, T32, D, kNoBright, kNone, 0, 0x00FFFFFF, 0,
     0xFF000000, 0x00808080},
    {"m2 16 blue 16+16", 2, 255, T16, D, kNoBright, kNone, 0, Rgb16(0, 0, 16), 0, Rgb16(0, 0, 16),
     Rgb16(0, 1, 31)},
    {"m2 16 green 32+32", 2, 255, T16, D, kNoBright, kNone, 0, Rgb16(0, 32, 0), 0, Rgb16(0, 32, 0),
     Rgb16(1, 62, 0)},
    {"m2 16 green 63+2", 2, 255, T16, D, kNoBright, kNone, 0, Rgb16(0, 63, 0), 0, Rgb16(0, 2, 0), Rgb16(1, 63, 0)},
    {"m2 16 green 1+1 ORs", 2, 255, T16, P, kNoBright, kNone, 0, Rgb16(0, 1, 0), 0, Rgb16(0, 1, 0),
     Rgb16(0, 1, 0)},
    {"m2 16 red 16+16", 2, 255, T16, D, kNoBright, kNone, 0, Rgb16(16, 0, 0), 0, Rgb16(16, 0, 0),
     Rgb16(31, 0, 0)},
    {"m2 32 blue 128+128", 2, 255, T32, D, kNoBright, kNone, 0, 0x00000080, 0, 0x00000080, Xrgb(0, 0, 1, 255)},
    {"m2 32 green 128+128", 2, 255, T32, D, kNoBright, kNone, 0, 0x00008000, 0, 0x00008000, Xrgb(0, 1, 255, 0)},
    {"m2 32 red 128+128 carries into the fourth byte", 2, 255, T32, D, kNoBright, kNone, 0, 0x00800000, 0,
     0x00800000, Xrgb(1, 255, 0, 0)},
    {"m2 32 graph 255 p255 gives 253", 2, 255, T32, D, kNoBright, 255, 0, 0x00FF0000, 0, 0, 0x00FD0000},
    {"m2 32 alpha 255 trans on: 255", 2, 255, T32, A, kNoBright, kNone, 1, 0x00FF0000, 255, 0, 0x00FF0000},
    {"m2 32 alpha 255 trans off: 253", 2, 255, T32, A, kNoBright, kNone, 0, 0x00FF0000, 255, 0, 0x00FD0000},
    {"m2 16 alpha first then bright: 12", 2, 255, T16, A, 0x0080FFFF, kNone, 0, Rgb16(31, 0, 0), 200, 0,
     Rgb16(12, 0, 0)},
    {"m2 16 graph 255 p255 red 31 gives 30", 2, 255, T16, D, kNoBright, 255, 0, Rgb16(31, 0, 0), 0, 0,
     Rgb16(30, 0, 0)},
    {"m2 32 alpha 0 trans off clears the fourth byte", 2, 255, T32, A, kNoBright, kNone, 0, 0x00FFFFFF, 0,
     0xFF123456, 0x00123456},
    {"m2 16 alpha 0 trans off keeps the pixel", 2, 255, T16, A, kNoBright, kNone, 0, 0xFFFF, 0, 0x1234, 0x1234},
    {"m2 p0 draws nothing", 2, 0, T16, D, kNoBright, kNone, 0, 0xFFFF, 0, 0x1234, 0x1234},
    // ---- mode 3 ----
    {"m3 16 (10,20,10) - (3,5,12)", 3, 255, T16, D, kNoBright, kNone, 0, Rgb16(3, 5, 12), 0, Rgb16(10, 20, 10),
     0x4A00},
    {"m3 16 white over white", 3, 255, T16, D, kNoBright, kNone, 0, 0xFFFF, 0, 0xFFFF, Rgb16(1, 0, 0)},
    {"m3 16 black over white", 3, 255, T16, P, kNoBright, kNone, 0, 0, 0, 0xFFFF, Rgb16(31, 62, 31)},
    {"m3 16 black over black", 3, 255, T16, D, kNoBright, kNone, 0, 0, 0, 0, Rgb16(1, 0, 0)},
    {"m3 16 white over (10,20,10)", 3, 255, T16, D, kNoBright, kNone, 0, 0xFFFF, 0, Rgb16(10, 20, 10), 0},
    {"m3 16 (8,16,8) from (16,32,16)", 3, 255, T16, D, kNoBright, kNone, 0, Rgb16(8, 16, 8), 0, Rgb16(16, 32, 16),
     Rgb16(9, 16, 8)},
    {"m3 16 p128 white over white", 3, 128, T16, D, kNoBright, kNone, 0, 0xFFFF, 0, 0xFFFF, Rgb16(17, 32, 16)},
    {"m3 32 zero subtrahend", 3, 255, T32, D, kNoBright, kNone, 0, 0, 0, 0x12345678, 0x00355778},
    {"m3 32 0x40s from (FF,80,80,80)", 3, 255, T32, D, kNoBright, kNone, 0, 0x00404040, 0, 0xFF808080,
     0x00414140},
    {"m3 32 white over white, source fourth byte ignored", 3, 255, T32, D, kNoBright, kNone, 0, 0xABFFFFFF, 0,
     0xFFFFFFFF, 0x00010100},
    {"m3 32 alpha graph all 255: t = 252", 3, 255, T32, A, kNoBright, 255, 0, 0x00FFFFFF, 255, 0xFFFFFFFF,
     0x00030303},
    {"m3 16 alpha first then bright: tB = 2", 3, 255, T16, A, 0x00FFFF80, kNone, 0, Rgb16(0, 0, 31), 34, 0xFFFF,
     Rgb16(31, 62, 29)},
    {"m3 16 graph 255 blue 31: tB = 30", 3, 255, T16, D, kNoBright, 255, 0, Rgb16(0, 0, 31), 0, 0xFFFF,
     Rgb16(31, 62, 1)},
    {"m3 16 alpha 0 trans off still subtracts 0", 3, 255, T16, A, kNoBright, kNone, 0, 0xFFFF, 0, 0xFFFF,
     Rgb16(31, 62, 31)},
    {"m3 16 alpha 0 trans on is skipped", 3, 255, T16, A, kNoBright, kNone, 1, 0xFFFF, 0, 0xFFFF, 0xFFFF},
    {"m3 p0 draws nothing", 3, 0, T32, D, kNoBright, kNone, 0, 0x00FFFFFF, 0, 0xFFFFFFFF, 0xFFFFFFFF},
    // ---- mode 4 ----
    {"m4 32 128 x 200 = 100", 4, 0, T32, D, kNoBright, kNone, 0, 0x00000080, 0, 0x000000C8, 0x00000064},
    {"m4 32 255x255, 128x255, 255x1", 4, 77, T32, D, kNoBright, kNone, 0, Xrgb(0, 255, 128, 255), 0,
     Xrgb(0x5A, 255, 255, 1), Xrgb(0x5A, 254, 127, 0)},
    {"m4 16 white over white", 4, 0, T16, D, kNoBright, kNone, 0, 0xFFFF, 0, 0xFFFF, 0xF7DE},
    {"m4 16 red 31 over 16", 4, 0, T16, D, kNoBright, kNone, 0, Rgb16(31, 0, 0), 0, Rgb16(16, 0, 0),
     Rgb16(15, 0, 0)},
    {"m4 32 alpha 255 trans on: 254", 4, 0, T32, A, kNoBright, kNone, 1, 0x00FF0000, 255, 0x00FF0000, 0x00FE0000},
    {"m4 32 alpha 255 trans off: 253", 4, 0, T32, A, kNoBright, kNone, 0, 0x00FF0000, 255, 0x00FF0000,
     0x00FD0000},
    {"m4 32 alpha 0 trans off: black, fourth byte kept", 4, 0, T32, A, kNoBright, kNone, 0, 0x00FFFFFF, 0,
     0x7FFFFFFF, 0x7F000000},
    {"m4 32 alpha 1, 2, 128", 4, 0, T32, A, kNoBright, kNone, 0, 0x00FFFFFF, 128, 0x00FFFFFF, 0x007F7F7F},
    {"m4 32 alpha 2", 4, 0, T32, A, kNoBright, kNone, 0, 0x00FFFFFF, 2, 0x00FFFFFF, 0x00010101},
    {"m4 32 alpha 1", 4, 0, T32, A, kNoBright, kNone, 0, 0x00FFFFFF, 1, 0x00FFFFFF, 0},
    {"m4 32 graph 255 white", 4, 0, T32, D, kNoBright, 255, 0, 0x00FFFFFF, 0, 0x00FFFFFF, 0x00FDFDFD},
    {"m4 16 graph 255 white", 4, 0, T16, D, kNoBright, 255, 0, 0xFFFF, 0, 0xFFFF, Rgb16(29, 61, 29)},
    {"m4 16 graph 0 turns black", 4, 0, T16, D, kNoBright, 0, 0, 0xFFFF, 0, 0xFFFF, 0},
    {"m4 16 bright 808080", 4, 0, T16, D, 0x00808080, kNone, 0, 0xFFFF, 0, 0xFFFF, Rgb16(14, 30, 14)},
    {"m4 32 bright 808080", 4, 0, T32, P, 0x00808080, kNone, 0, 0x00FFFFFF, 0, 0x00FFFFFF, 0x007F7F7F},
    {"m4 32 bright 0 draws black", 4, 0, T32, D, 0, kNone, 0, 0x00FFFFFF, 0, 0x00FFFFFF, 0},
    // ---- mode 10 ----
    {"m10 16 p255 white source gives black", 10, 255, T16, D, kNoBright, kNone, 0, 0xFFFF, 0, 0x1234, 0x0000},
    {"m10 16 p255 red source gives 0x07FF", 10, 255, T16, D, kNoBright, kNone, 0, 0xF800, 0, 0x1234, 0x07FF},
    {"m10 32 p255 black over black", 10, 255, T32, D, kNoBright, kNone, 0, 0, 0, 0x33000000, 0x33FEFEFE},
    {"m10 32 p255 white over white", 10, 255, T32, D, kNoBright, kNone, 0, 0x00FFFFFF, 0, 0x00FFFFFF, 0},
    {"m10 32 p128 black over black", 10, 128, T32, D, kNoBright, kNone, 0, 0, 0, 0, 0x007F7F7F},
    {"m10 16 p128 black over black", 10, 128, T16, D, kNoBright, kNone, 0, 0, 0, 0, Rgb16(15, 31, 15)},
    {"m10 32 p128 white over white", 10, 128, T32, D, kNoBright, kNone, 0, 0x00FFFFFF, 0, 0x00FFFFFF, 0x007F7F7F},
    {"m10 16 p128 white over white", 10, 128, T16, D, kNoBright, kNone, 0, 0xFFFF, 0, 0xFFFF, Rgb16(16, 32, 16)},
    {"m10 16 bright 0 p255 turns black", 10, 255, T16, D, 0, kNone, 0, 0x1234, 0, 0xFFFF, 0},
    {"m10 32 graph 255 p255 black over black", 10, 255, T32, D, kNoBright, 255, 0, 0, 0, 0, 0x00FDFDFD},
    {"m10 16 graph 255 p255 black over black", 10, 255, T16, D, kNoBright, 255, 0, 0, 0, 0, Rgb16(30, 62, 30)},
    {"m10 32 alpha 255 trans on: 254", 10, 255, T32, A, kNoBright, kNone, 1, 0, 255, 0, 0x00FEFEFE},
    {"m10 32 alpha 255 trans off: 253", 10, 255, T32, A, kNoBright, kNone, 0, 0, 255, 0, 0x00FDFDFD},
    {"m10 32 palette entry 0 blends toward white", 10, 255, T32, P, kNoBright, kNone, 0, 0, 0, 0, 0x00FEFEFE},
    {"m10 p0 leaves the destination", 10, 0, T16, D, kNoBright, kNone, 0, 0, 0, 0x1234, 0x1234},
    // ---- mode 11 ----
    {"m11 32 p255 white source", 11, 255, T32, D, kNoBright, kNone, 0, 0x00FFFFFF, 0, Xrgb(127, 1, 200, 128),
     Xrgb(127, 0, 199, 127)},
    {"m11 16 p255 white source", 11, 255, T16, D, kNoBright, kNone, 0, 0xFFFF, 0, 0xFFFF, 0xF7DE},
    {"m11 32 p128 black source", 11, 128, T32, D, kNoBright, kNone, 0, 0, 0, 0x00FF0000, 0x007F0000},
    {"m11 16 p128 black source", 11, 128, T16, D, kNoBright, kNone, 0, 0, 0, 0xFFFF, 0x8410},
    {"m11 32 p1 white over 200", 11, 1, T32, D, kNoBright, kNone, 0, 0x00FFFFFF, 0, 0x000000C8, 0x000000C7},
    {"m11 16 p1 white keeps white", 11, 1, T16, D, kNoBright, kNone, 0, 0xFFFF, 0, 0xFFFF, 0xFFFF},
    {"m11 16 p9 white keeps white", 11, 9, T16, D, kNoBright, kNone, 0, 0xFFFF, 0, 0xFFFF, 0xFFFF},
    {"m11 16 p1 graph 255", 11, 1, T16, D, kNoBright, 255, 0, 0xFFFF, 0, 0xFFFF, 0xF7DE},
    {"m11 32 black p200 over 41 opaque", 11, 200, T32, D, kNoBright, kNone, 0, 0, 0, 41, 8},
    {"m11 32 black p200 over 41 alpha 255 trans off", 11, 200, T32, A, kNoBright, kNone, 0, 0, 255, 41, 9},
    {"m11 32 black p200 over 41 alpha 255 trans on", 11, 200, T32, A, kNoBright, kNone, 1, 0, 255, 41, 8},
    {"m11 16 black p128 red 1 opaque", 11, 128, T16, D, kNoBright, kNone, 0, 0, 0, Rgb16(1, 0, 0), Rgb16(1, 0, 0)},
    {"m11 16 black p128 red 1 alpha 255", 11, 128, T16, A, kNoBright, kNone, 0, 0, 255, Rgb16(1, 0, 0), 0},
    {"m11 32 black over 255 graph 255", 11, 255, T32, D, kNoBright, 255, 0, 0, 0, 0x000000FF, 1},
    {"m11 32 black over 255 alpha 255", 11, 255, T32, A, kNoBright, kNone, 0, 0, 255, 0x000000FF, 1},
    {"m11 32 black over 255 graph and alpha 255", 11, 255, T32, A, kNoBright, 255, 0, 0, 255, 0x000000FF, 2},
    {"m11 16 wide green, alpha 255 trans off", 11, 200, T16, A, kNoBright, kNone, 0, Rgb16(0, 23, 0), 255,
     Rgb16(0, 2, 0), Rgb16(0, 1, 0)},
    {"m11 16 wide green, alpha 200 trans on", 11, 200, T16, A, kNoBright, kNone, 1, Rgb16(0, 23, 0), 200,
     Rgb16(0, 2, 0), Rgb16(0, 1, 0)},
    {"m11 16 ordinary green under bright", 11, 200, T16, A, 0x00FFFFFE, kNone, 0, Rgb16(0, 23, 0), 255,
     Rgb16(0, 2, 0), 0},
    {"m11 32 alpha 0 trans off keeps the pixel", 11, 255, T32, A, kNoBright, kNone, 0, 0, 0, 0x12345678,
     0x12345678},
};

// Failure messages and test listings show a case by its description rather
// than by its bytes.
void PrintTo(const PixelCase& c, std::ostream* out) { *out << c.what; }

// Parameterised over the pixel table; each instance receives one PixelCase.
class SoftBlitPixelTest : public SoftBlitFixture, public ::testing::WithParamInterface<PixelCase> {};

// The raw source element for a colour and alpha in the source kind's layout.
std::uint32_t SourceElement(const PixelCase& c) {
  // For non-alpha kinds the colour is the element itself. A palette source never reaches this
  // function, because the test stores index 9 instead.
  if (c.kind != Kind::kAlpha) return c.color;
  // The alpha goes above the colour: bits 16–23 for 16-bit, the fourth byte for 32-bit.
  if (c.colorType == T16) return (c.color & 0xFFFFu) | (static_cast<std::uint32_t>(c.alpha) << 16);
  return (c.color & 0x00FFFFFFu) | (static_cast<std::uint32_t>(c.alpha) << 24);
}

TEST_P(SoftBlitPixelTest, DrawsTheWorkedValue) {
  const PixelCase& c = GetParam();
  SCOPED_TRACE(c.what);
  Image src, dst, graph;
  MakeImage(src, 1, 1, c.colorType, c.kind, /*key*/ 0x77777777u);
  MakeImage(dst, 1, 1, c.colorType, Kind::kDirect);
  if (c.kind == Kind::kPalette) {
    // The single source pixel holds index 9, and entry 9 holds the case's colour.
    src.SetPalette(9, c.color);
    src.Set(0, 0, 9);
  } else {
    src.Set(0, 0, SourceElement(c));
  }
  dst.Set(0, 0, c.dst);
  // A graph image exists only for cases that give a factor. Otherwise the blit receives null.
  if (c.graph != kNone) {
    MakeGraph(graph, 1, 1);
    graph.Set(0, 0, static_cast<std::uint32_t>(c.graph));
  }
  SetSoftDrawBlendMode(c.mode, c.param);
  SetSoftDrawBright(c.bright);
  SoftDrawImage(dst.get(), src.get(), 0, 0, c.trans, c.graph != kNone ? graph.get() : nullptr);
  EXPECT_EQ(dst.Get(0, 0), c.expected) << std::hex << "got 0x" << dst.Get(0, 0) << " want 0x" << c.expected;

  // The scaled blit runs the same kernels: the same pixel drawn into a 2x1
  // rectangle gives the same value twice.
  Image wide;
  // Both destination pixels start at the case's value, since each is expected to be blended from
  // the same start.
  MakeImage(wide, 2, 1, c.colorType, Kind::kDirect);
  wide.Set(0, 0, c.dst);
  wide.Set(1, 0, c.dst);
  // The 2×1 rectangle differs from the 1×1 source size, so the scaled walk runs rather than the
  // exact-size path.
  const BaseImageRect rect{0, 0, 2, 1};
  SoftDrawScaledImage(wide.get(), src.get(), &rect, c.trans, c.graph != kNone ? graph.get() : nullptr);
  EXPECT_EQ(wide.Get(0, 0), c.expected) << "scaled";
  EXPECT_EQ(wide.Get(1, 0), c.expected) << "scaled";
}

// Each case's name is its description with every run of other characters than
// letters and digits made one underscore ("m0 32 graph 0 leaves ..." becomes
// "m0_32_graph_0_leaves_..."), so that a failing case can be found and rerun
// by name. A description that comes out the same as an earlier one's gets
// "_2", "_3", ... in table order.
std::string PixelCaseIdentifier(const char* what) {
  // Separators are only recorded as a gap. An underscore is written just before the next kept
  // character, and never at the start. So "m0 32 palette bright keeps the fourth byte
  // (86*254/255=85)" ends in "..._86_254_255_85", with the closing parenthesis dropped.
  std::string name;
  bool gap = false;
  for (const char* p = what; *p != '\0'; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    const bool kept = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (!kept) {
      gap = true;
      continue;
    }
    if (gap && !name.empty()) name += '_';
    gap = false;
    name += static_cast<char>(c);
  }
  return name;
}

std::string PixelCaseName(const ::testing::TestParamInfo<PixelCase>& info) {
  const std::string name = PixelCaseIdentifier(info.param.what);
  // Counts earlier table rows with the same identifier. The third row sharing a name therefore
  // gets "_3".
  int earlier = 0;
  for (std::size_t i = 0; i < info.index; ++i) {
    if (PixelCaseIdentifier(kPixelCases[i].what) == name) ++earlier;
  }
  return earlier == 0 ? name : name + "_" + std::to_string(earlier + 1);
}

// Uses the table's description-based names instead of the index names the test framework would
// otherwise use.
INSTANTIATE_TEST_SUITE_P(WorkedValues, SoftBlitPixelTest, ::testing::ValuesIn(kPixelCases), PixelCaseName);

// ---- Refusals -------------------------------------------------------------------

class SoftBlitTest : public SoftBlitFixture {};

// Each refused combination must leave the 2×2 destination at its fill value 0x12 after both the
// 1:1 and the scaled draw.
TEST_F(SoftBlitTest, RefusedCombinationsDrawNothing) {
  struct Refusal {
    const char* what;
    int srcType;
    int dstType;
    Kind dstKind;
    int mode;
  };
  const Refusal refusals[] = {
      {"16-bit source, 32-bit destination", T16, T32, Kind::kDirect, 0},
      {"32-bit source, 16-bit destination", T32, T16, Kind::kDirect, 0},
      {"palette destination", T32, T32, Kind::kPalette, 0},
      {"destination with alpha", T32, T32, Kind::kAlpha, 0},
      {"mode 5", T32, T32, Kind::kDirect, 5},
      {"mode 9", T32, T32, Kind::kDirect, 9},
      {"mode 12", T32, T32, Kind::kDirect, 12},
      {"mode -1", T32, T32, Kind::kDirect, -1},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.what);
    Image src, dst;
    MakeImage(src, 2, 2, r.srcType, Kind::kDirect);
    MakeImage(dst, 2, 2, r.dstType, r.dstKind);
    src.Fill(0x0000FFFF);
    dst.Fill(0x00000012);
    // Parameter 128 is used so that, if a refusal failed, a blending mode would still change the
    // pixel.
    SetSoftDrawBlendMode(r.mode, 128);
    SoftDrawImage(dst.get(), src.get(), 0, 0, 0, nullptr);
    const BaseImageRect rect{0, 0, 2, 1};
    SoftDrawScaledImage(dst.get(), src.get(), &rect, 0, nullptr);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 2; ++x) EXPECT_EQ(dst.Get(x, y), 0x12u);
  }
}

TEST_F(SoftBlitTest, SingleChannelImagesDrawNothing) {
  for (int type : {MEMIMG_COLORTYPE_BYTE, MEMIMG_COLORTYPE_WORD}) {
    Image src, dst;
    // The single-channel images are set up directly rather than through MakeImage, because they
    // have no colour kind.
    ASSERT_EQ(SetupMemImg(src.get(), 2, 2, -1, 0, type, 0, 0, 0, nullptr), 0);
    ASSERT_EQ(SetupMemImg(dst.get(), 2, 2, -1, 0, type, 0, 0, 0, nullptr), 0);
    src.Fill(0xFF);
    dst.Fill(0x12);
    SoftDrawImage(dst.get(), src.get(), 0, 0, 0, nullptr);
    // A 1×2 rectangle differs from the 2×2 source, so the scaled path is tried as well.
    const BaseImageRect rect{0, 0, 1, 2};
    SoftDrawScaledImage(dst.get(), src.get(), &rect, 0, nullptr);
    EXPECT_EQ(dst.Get(0, 0), 0x12u);
    EXPECT_EQ(dst.Get(1, 1), 0x12u);
  }
}

TEST_F(SoftBlitTest, ClipRectangleLimitsTheDraw) {
  Image src, dst;
  MakeImage(src, 4, 4, T32, Kind::kDirect);
  MakeImage(dst, 8, 8, T32, Kind::kDirect);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) src.Set(x, y, static_cast<std::uint32_t>(0x100 + y * 16 + x));
  // Wholly outside: nothing.
  SetClip(0, 0, 2, 2);
  // The source covers destination 3..6 on both axes, which does not meet the clip 0..2. Every
  // pixel must stay 0.
  SoftDrawImage(dst.get(), src.get(), 3, 3, 0, nullptr);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(dst.Get(x, y), 0u);
  // Partly visible: exactly the pixels inside the clip, each where the
  // unclipped draw puts it.
  SetClip(2, 3, 5, 8);
  // The source covers 1..4 on both axes, and the clip is x 2..4, y 3..7. Only the 3×2 block x
  // 2..4, y 3..4 is drawn.
  SoftDrawImage(dst.get(), src.get(), 1, 1, 0, nullptr);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      const bool inside = x >= 2 && x < 5 && y >= 3 && y < 8 && x >= 1 && x < 5 && y >= 1 && y < 5;
      // A drawn pixel holds the source pixel offset by the draw position (1, 1).
      const std::uint32_t want = inside ? static_cast<std::uint32_t>(0x100 + (y - 1) * 16 + (x - 1)) : 0u;
      EXPECT_EQ(dst.Get(x, y), want) << x << "," << y;
    }
  }
}

// ---- Colour key -------------------------------------------------------------------

TEST_F(SoftBlitTest, ColourKeyRules) {
  // trans 1 with the key flag off draws the key pixel too.
  {
    Image src, dst;
    MakeImage(src, 2, 1, T16, Kind::kDirect, 0x1234);
    MakeImage(dst, 2, 1, T16, Kind::kDirect);
    src.Set(0, 0, 0x1234);
    src.Set(1, 0, 0x4321);
    // With the image's key flag off, transparency 1 performs no key test.
    src.block()->useColorKey = 0;
    SoftDrawImage(dst.get(), src.get(), 0, 0, 1, nullptr);
    EXPECT_EQ(dst.Get(0, 0), 0x1234u);
    EXPECT_EQ(dst.Get(1, 0), 0x4321u);
    src.block()->useColorKey = 1;
    dst.Fill(0);
    SoftDrawImage(dst.get(), src.get(), 0, 0, 1, nullptr);
    EXPECT_EQ(dst.Get(0, 0), 0u);
    EXPECT_EQ(dst.Get(1, 0), 0x4321u);
  }
  // A 32-bit pixel that differs from the key only in its fourth byte is drawn.
  {
    Image src, dst;
    MakeImage(src, 2, 1, T32, Kind::kDirect, 0x00FF00FF);
    MakeImage(dst, 2, 1, T32, Kind::kDirect);
    src.Set(0, 0, 0x00FF00FF);
    // This pixel differs from the key only in its fourth byte, so it is drawn with that byte.
    src.Set(1, 0, 0x01FF00FF);
    SoftDrawImage(dst.get(), src.get(), 0, 0, 1, nullptr);
    EXPECT_EQ(dst.Get(0, 0), 0u);
    EXPECT_EQ(dst.Get(1, 0), 0x01FF00FFu);
  }
  // A palette key above 255 matches no index.
  {
    Image src, dst;
    // Indices run from 0 to 255, so key 256 never matches. Both index-0 pixels draw palette entry
    // 0.
    MakeImage(src, 2, 1, T16, Kind::kPalette, 256);
    MakeImage(dst, 2, 1, T16, Kind::kDirect);
    src.SetPalette(0, 0xAAAA);
    src.Set(0, 0, 0);
    src.Set(1, 0, 0);
    SoftDrawImage(dst.get(), src.get(), 0, 0, 1, nullptr);
    EXPECT_EQ(dst.Get(0, 0), 0xAAAAu);
    EXPECT_EQ(dst.Get(1, 0), 0xAAAAu);
  }
}

// ---- Run-length walk ------------------------------------------------------------------

// A keyed (or alpha) sprite with its run-length data built, runs longer than
// 64 pixels included.
void MakeSprite(Image& img, int colorType, Kind kind, std::uint32_t key, int width, int height) {
  // The buffer for run-length data is requested so BuildMemImgRunLengthData can fill it below.
  MakeImage(img, width, height, colorType, kind, key, /*runLengthBuffer*/ true);
  // A fixed seed gives every test the same sprite.
  std::uint32_t seed = 12345;
  auto next = [&seed]() {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  for (int i = 0; i < 256; ++i) img.SetPalette(i, colorType == T16 ? (next() & 0xFFFF) : (next() & 0xFFFFFF));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Bands: a transparent run, an opaque run, then mixed pixels.
      const int band = (x + y) % 90;
      std::uint32_t v = next();
      if (kind == Kind::kPalette) {
        // A random index that happens to equal the key becomes 1, so only band pixels below 20 are
        // keyed.
        v = band < 20 ? key : (v & 0xFF) == key ? 1 : (v & 0xFF);
      } else if (kind == Kind::kDirect) {
        v = colorType == T16 ? (v & 0xFFFF) : v;
        // Direct pixels are keyed in bands below 20, and in bands above 80 when the random value
        // is odd.
        if (band < 20 || (band > 80 && (v & 1))) v = key;
      } else {
        // Alpha is 0 below band 20, 255 up to band 74, and random in the remaining bands.
        std::uint32_t a = band < 20 ? 0 : band < 75 ? 255 : (v >> 3) & 0xFF;
        v = colorType == T16 ? ((v & 0xFFFF) | (a << 16)) : ((v & 0xFFFFFF) | (a << 24));
      }
      img.Set(x, y, v);
    }
  }
  ASSERT_EQ(BuildMemImgRunLengthData(img.get()), 0);
  // The tests that follow depend on the data being accepted as usable.
  ASSERT_EQ(IsMemImgRunLengthUsable(img.get()), 1);
}

void FillPattern(Image& img) {
  // A per-pixel pattern that differs across neighbours. Set keeps only as many bytes as the
  // image's pixel size.
  for (int y = 0; y < img.image.height; ++y)
    for (int x = 0; x < img.image.width; ++x) img.Set(x, y, static_cast<std::uint32_t>(x * 2654435761u + y * 40503u));
}

// Collects pixels row by row, so two images compare as plain vectors.
std::vector<std::uint32_t> Pixels(Image& img) {
  std::vector<std::uint32_t> out;
  for (int y = 0; y < img.image.height; ++y)
    for (int x = 0; x < img.image.width; ++x) out.push_back(img.Get(x, y));
  return out;
}

TEST_F(SoftBlitTest, RunLengthWalkMatchesTheNormalWalk) {
  // trans 2 turns the key test on but never takes the run-length walk, so it
  // gives the normal walk's pixels to compare with.
  for (int colorType : {T16, T32}) {
    for (Kind kind : {Kind::kPalette, Kind::kDirect, Kind::kAlpha}) {
      for (int mode : {0, 1, 2, 3, 4, 10, 11}) {
        for (bool withGraph : {false, true}) {
          SCOPED_TRACE(std::string(KindName(kind)) + " type " + std::to_string(colorType) + " mode " +
                       std::to_string(mode) + (withGraph ? " graph" : ""));
          Image sprite, graph, a, b;
          // Key 7 for palette sprites; 0x0000F81F for the other kinds, where alpha sprites ignore
          // it.
          MakeSprite(sprite, colorType, kind, kind == Kind::kPalette ? 7 : 0x0000F81F, 150, 5);
          MakeGraph(graph, 150, 5);
          FillPattern(graph);
          MakeImage(a, 160, 7, colorType, Kind::kDirect);
          MakeImage(b, 160, 7, colorType, Kind::kDirect);
          FillPattern(a);
          FillPattern(b);
          const std::vector<std::uint32_t> before = Pixels(a);
          SetSoftDrawBlendMode(mode, 200);
          // A bright colour is used only for the multiply mode.
          SetSoftDrawBright(mode == 4 ? 0x00C0D0E0 : 0xFFFFFFFF);
          const MEMIMG* g = withGraph ? graph.get() : nullptr;
          SoftDrawImage(a.get(), sprite.get(), 3, 1, 1, g);
          SoftDrawImage(b.get(), sprite.get(), 3, 1, 2, g);
          EXPECT_EQ(Pixels(a), Pixels(b));
          // Requiring a change keeps two identical no-op draws from passing.
          EXPECT_NE(Pixels(a), before);
        }
      }
    }
  }
}

TEST_F(SoftBlitTest, RunLengthWalkIsTakenOnlyWhenUnclipped) {
  // Line data that no longer matches the pixels shows which walk ran: the
  // run-length walk skips the pixel that its data calls transparent.
  Image sprite, dst;
  // Per MakeSprite's bands, pixel (0, 0) lies in band 0 and therefore holds the key.
  MakeSprite(sprite, T32, Kind::kDirect, 0x00ABCDEF, 40, 3);
  // Row 0 pixel 0 is in a skip run; give it a visible colour behind the data's back.
  ASSERT_EQ(sprite.Get(0, 0), 0x00ABCDEFu);
  // Only the pixel changes; the run-length data still marks it transparent.
  sprite.Set(0, 0, 0x00010203);
  MakeImage(dst, 50, 5, T32, Kind::kDirect);
  SoftDrawImage(dst.get(), sprite.get(), 1, 1, 1, nullptr);
  // The run-length walk skipped the pixel, so the destination's starting 0 remains.
  EXPECT_EQ(dst.Get(1, 1), 0u) << "unclipped: run-length walk";
  dst.Fill(0);
  SoftDrawImage(dst.get(), sprite.get(), 1, 1, 2, nullptr);
  EXPECT_EQ(dst.Get(1, 1), 0x00010203u) << "trans 2: normal walk";
  dst.Fill(0);
  // The sprite covers rows 1 to 3, and the clip ends at row 3, which removes its last row.
  SetClip(0, 0, 50, 3);  // cuts the sprite's last row
  SoftDrawImage(dst.get(), sprite.get(), 1, 1, 1, nullptr);
  EXPECT_EQ(dst.Get(1, 1), 0x00010203u) << "clipped by one row: normal walk";
  // A view of part of the block never walks the block's data.
  SetClip(0, 0, 4096, 4096);
  dst.Fill(0);
  MEMIMG view{};
  // The view covers the first two rows of the sprite's block.
  ASSERT_EQ(CreateSubMemImg(&view, sprite.get(), 0, 0, 40, 2), 0);
  SoftDrawImage(dst.get(), &view, 1, 1, 1, nullptr);
  EXPECT_EQ(dst.Get(1, 1), 0x00010203u) << "sub-image: normal walk";
  ReleaseMemImg(&view);
}

TEST_F(SoftBlitTest, RunLengthDataThatDoesNotFitIsNotWalked) {
  struct Damage {
    const char* what;
    // Bytes copied over the start of the data, which is zeroed first.
    std::vector<std::uint8_t> row;  // replaces the start of the data
  };
  // The sprite is 10 wide, 2 rows.
  const Damage damages[] = {
      {"run longer than the row", {0x7F, 0xC0}},
      {"row ends early", {0x43, 0xC0, 0x49, 0xC0}},
      {"no row end anywhere", std::vector<std::uint8_t>(30, 0x00)},
      {"too few rows", {0x49, 0xC0, 0xC0}},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.what);
    Image sprite, a, b;
    MakeSprite(sprite, T16, Kind::kDirect, 0x1111, 10, 2);
    // Bytes cleared and overwritten for the 10×2 sprite: (10 + 5) × 2 = 30. The "no row end
    // anywhere" damage fills exactly this size.
    const std::size_t capacity = (10 + 5) * 2;
    std::memset(sprite.block()->runLengthData, 0x00, capacity);
    // The copy is capped so no damage pattern writes past the cleared range.
    std::memcpy(sprite.block()->runLengthData, damage.row.data(), std::min(damage.row.size(), capacity));
    MakeImage(a, 12, 4, T16, Kind::kDirect);
    MakeImage(b, 12, 4, T16, Kind::kDirect);
    SoftDrawImage(a.get(), sprite.get(), 1, 1, 1, nullptr);
    SoftDrawImage(b.get(), sprite.get(), 1, 1, 2, nullptr);
    // Data that does not fit must fall back to the key test, which is the walk that trans 2 takes.
    EXPECT_EQ(Pixels(a), Pixels(b));
  }
}

// Data rewritten in place after a draw (the flag still set) is checked
// again: rewritten to other runs that fit, the draw walks them as written;
// rewritten to runs that do not fit, the draw takes the key test.
TEST_F(SoftBlitTest, RunLengthDataRewrittenAfterADrawIsCheckedAgain) {
  Image sprite, a, b;
  MakeSprite(sprite, T16, Kind::kDirect, 0x1111, 10, 2);
  MakeImage(a, 12, 4, T16, Kind::kDirect);
  MakeImage(b, 12, 4, T16, Kind::kDirect);
  // A first draw before any rewrite, so the later draws come after data has already been accepted
  // once.
  SoftDrawImage(a.get(), sprite.get(), 1, 1, 1, nullptr);

  const std::uint8_t allDrawn[] = {0x49, 0xC0, 0x49, 0xC0};
  std::memcpy(sprite.block()->runLengthData, allDrawn, sizeof(allDrawn));
  // Rewriting the bytes leaves the block's flag still set.
  ASSERT_EQ(sprite.block()->runLengthValid, 1);
  a.Fill(0);
  SoftDrawImage(a.get(), sprite.get(), 1, 1, 1, nullptr);
  // Each destination pixel equals its source pixel, key-coloured ones included, so the rewritten
  // runs were walked and no key test ran.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 10; ++x) ASSERT_EQ(a.Get(x + 1, y + 1), sprite.Get(x, y)) << x << "," << y;

  const std::uint8_t tooLong[] = {0x7F, 0xC0};
  std::memcpy(sprite.block()->runLengthData, tooLong, sizeof(tooLong));
  a.Fill(0);
  b.Fill(0);
  SoftDrawImage(a.get(), sprite.get(), 1, 1, 1, nullptr);
  SoftDrawImage(b.get(), sprite.get(), 1, 1, 2, nullptr);
  // The too-long rewrite is refused on this second check, and the draw gives the key-test result.
  EXPECT_EQ(Pixels(a), Pixels(b));
}

// ---- Blend-graph image that does not cover the source ----------------------------------

TEST_F(SoftBlitTest, BlendGraphSmallerThanTheSourceRefusesTheDraw) {
  Image src, dst, narrow, low, exact;
  MakeImage(src, 6, 4, T32, Kind::kDirect);
  src.Fill(0x00FFFFFF);
  MakeImage(dst, 20, 20, T32, Kind::kDirect);
  // One graph is a column short and one a row short; the third matches the 6×4 source.
  MakeGraph(narrow, 5, 4);
  MakeGraph(low, 6, 3);
  MakeGraph(exact, 6, 4);
  narrow.Fill(255);
  low.Fill(255);
  exact.Fill(255);
  const BaseImageRect stretched{0, 0, 12, 8};
  // Both short graphs must refuse the 1:1 and the stretched draw, leaving every pixel at 0.
  for (const MEMIMG* g : {narrow.get(), low.get()}) {
    SoftDrawImage(dst.get(), src.get(), 0, 0, 0, g);
    SoftDrawScaledImage(dst.get(), src.get(), &stretched, 0, g);
    for (std::uint32_t v : Pixels(dst)) EXPECT_EQ(v, 0u);
  }
  // The 6×4 source stretches to 12×8, so pixel (11, 7) takes source (5, 3) and its graph byte 255.
  SoftDrawScaledImage(dst.get(), src.get(), &stretched, 0, exact.get());
  EXPECT_EQ(dst.Get(11, 7), 0x00FEFEFEu);  // (255 * 255) >> 8 = 254
}

// A clip rectangle larger than the destination never lets a draw out of it.
TEST_F(SoftBlitTest, ClipRectangleBeyondTheDestinationStaysInside) {
  Image src, dst;
  MakeImage(src, 8, 8, T16, Kind::kDirect);
  src.Fill(0xFFFF);
  MakeImage(dst, 4, 4, T16, Kind::kDirect);
  // The clip reaches far past the 4×4 destination on every side.
  SetClip(-100, -100, 100, 100);
  SoftDrawImage(dst.get(), src.get(), -2, -2, 0, nullptr);
  // A 16×16 rectangle starting at −3 stretches the source over the whole destination and beyond
  // it.
  const BaseImageRect rect{-3, -3, 13, 13};
  SoftDrawScaledImage(dst.get(), src.get(), &rect, 0, nullptr);
  for (std::uint32_t v : Pixels(dst)) EXPECT_EQ(v, 0xFFFFu);
}

// ---- Scaled walk geometry -------------------------------------------------------------

// Source pixel value = its column (+ 0x100 * row); the destination shows which
// source pixel each destination pixel took.
void MakeIndexSource(Image& img, int width, int height) {
  MakeImage(img, width, height, T32, Kind::kDirect);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) img.Set(x, y, static_cast<std::uint32_t>(x + 0x100 * y));
}

std::vector<int> Columns(Image& dst, int y, int from, int to) {
  std::vector<int> out;
  // The low byte of an index-source pixel is the source column it came from.
  for (int x = from; x < to; ++x) out.push_back(static_cast<int>(dst.Get(x, y) & 0xFF));
  return out;
}

TEST_F(SoftBlitTest, ScaledColumnChoice) {
  struct Case {
    int sourceWidth;
    int destWidth;
    std::vector<int> columns;
  };
  // Each case gives the expected source column for each destination column. For 7 → 5, stepX = 5 ×
  // 65536 / 7 = 46811; column 2 takes 131072 / 46811 = 2 and column 3 takes 196608 / 46811 = 4.
  const Case cases[] = {
      {3, 10, {0, 0, 0, 0, 1, 1, 1, 2, 2, 2}},
      {7, 5, {0, 1, 2, 4, 5}},
      {2, 4, {0, 0, 1, 1}},
      {4, 2, {0, 2}},
  };
  for (const Case& c : cases) {
    Image src, dst;
    MakeIndexSource(src, c.sourceWidth, 1);
    MakeImage(dst, 12, 1, T32, Kind::kDirect);
    // The rectangle starts at column 1 and leaves spare destination columns on its right.
    const BaseImageRect rect{1, 0, 1 + c.destWidth, 1};
    SoftDrawScaledImage(dst.get(), src.get(), &rect, 0, nullptr);
    EXPECT_EQ(Columns(dst, 0, 1, 1 + c.destWidth), c.columns) << c.sourceWidth << " -> " << c.destWidth;
  }
}

TEST_F(SoftBlitTest, ScaledMirrorsAndClipsKeepTheSourceColumns) {
  Image src;
  MakeIndexSource(src, 5, 3);
  // Reference: 5x3 stretched to 13x7, unclipped, unmirrored.
  Image ref;
  MakeImage(ref, 20, 12, T32, Kind::kDirect);
  const BaseImageRect plain{2, 1, 15, 8};
  SoftDrawScaledImage(ref.get(), src.get(), &plain, 0, nullptr);
  auto sourceAt = [&](int i, int j) { return ref.Get(2 + i, 1 + j); };
  // Independent of the walk: column floor(i * 65536 / stepX).
  const std::uint32_t stepX = 13u * 65536u / 5u;
  const std::uint32_t stepY = 7u * 65536u / 3u;
  for (int j = 0; j < 7; ++j)
    for (int i = 0; i < 13; ++i)
      ASSERT_EQ(sourceAt(i, j), (i * 65536u / stepX) + 0x100 * (j * 65536u / stepY)) << i << "," << j;

  struct Case {
    bool mirrorX, mirrorY;
    BaseImageRect clip;
  };
  // Each case sets mirroring and a clip. The last case mirrors both axes inside a clip that cuts
  // all four sides.
  const Case cases[] = {
      {true, false, {0, 0, 20, 12}},  {false, true, {0, 0, 20, 12}}, {true, true, {0, 0, 20, 12}},
      {false, false, {7, 0, 20, 12}}, {false, false, {0, 0, 9, 12}}, {false, false, {0, 4, 20, 12}},
      {false, false, {0, 0, 20, 5}},  {true, true, {5, 3, 11, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.mirrorX) + std::to_string(c.mirrorY) + " clip " + std::to_string(c.clip.left) +
                 "," + std::to_string(c.clip.top) + "," + std::to_string(c.clip.right) + "," +
                 std::to_string(c.clip.bottom));
    Image dst;
    MakeImage(dst, 20, 12, T32, Kind::kDirect);
    // The fill shows any pixel the draw touched outside the expected area.
    dst.Fill(0xEEEEEEEE);
    SetClip(c.clip.left, c.clip.top, c.clip.right, c.clip.bottom);
    // Mirroring swaps the rectangle's left and right, or top and bottom.
    const BaseImageRect rect{c.mirrorX ? 15 : 2, c.mirrorY ? 8 : 1, c.mirrorX ? 2 : 15, c.mirrorY ? 1 : 8};
    SoftDrawScaledImage(dst.get(), src.get(), &rect, 0, nullptr);
    for (int y = 0; y < 12; ++y) {
      for (int x = 0; x < 20; ++x) {
        const bool drawn = x >= 2 && x < 15 && y >= 1 && y < 8 && x >= c.clip.left && x < c.clip.right &&
                           y >= c.clip.top && y < c.clip.bottom;
        std::uint32_t want = 0xEEEEEEEE;
        if (drawn) {
          const std::uint32_t s = sourceAt(x - 2, y - 1);
          // A mirrored draw shows the opposite source column at the same destination spot. Where
          // the plain draw showed column 0, the mirrored one shows column 4.
          const std::uint32_t column = c.mirrorX ? 4 - (s & 0xFF) : (s & 0xFF);
          const std::uint32_t row = c.mirrorY ? 2 - (s >> 8) : (s >> 8);
          want = column + 0x100 * row;
        }
        EXPECT_EQ(dst.Get(x, y), want) << x << "," << y;
      }
    }
  }
}

TEST_F(SoftBlitTest, ScaledBlendGraphFollowsTheMirror) {
  // The factor belongs to the source pixel shown: mode 0 weighted by a graph
  // whose byte is 255 in source column 0 only.
  Image src, graph, dst;
  MakeImage(src, 3, 1, T32, Kind::kDirect);
  src.Fill(0x00FFFFFF);
  MakeGraph(graph, 3, 1);
  graph.Set(0, 0, 255);
  MakeImage(dst, 6, 1, T32, Kind::kDirect);
  // Mirrored over 6 columns, destination columns 4 and 5 map to plain source column 2. Flipped,
  // that is source column 0, whose graph byte is 255.
  const BaseImageRect mirrored{6, 0, 0, 1};
  SoftDrawScaledImage(dst.get(), src.get(), &mirrored, 0, graph.get());
  // (255 × 255) >> 8 = 0xFE at the two columns that show source column 0.
  EXPECT_EQ(Columns(dst, 0, 0, 6), (std::vector<int>{0, 0, 0, 0, 0xFE, 0xFE}));
}

TEST_F(SoftBlitTest, ScaledExactSizeIsTheOneToOneBlitAndEmptyRectanglesDrawNothing) {
  // The exact size takes the 1:1 blit, run-length walk included (stale line
  // data shows it).
  Image sprite, dst;
  // A 30×2 sprite drawn into a 30×2 rectangle at (2, 1), which is the exact-size case.
  MakeSprite(sprite, T16, Kind::kDirect, 0x0F0F, 30, 2);
  ASSERT_EQ(sprite.Get(0, 0), 0x0F0Fu);
  sprite.Set(0, 0, 0x1234);
  MakeImage(dst, 40, 4, T16, Kind::kDirect);
  const BaseImageRect exact{2, 1, 32, 3};
  SoftDrawScaledImage(dst.get(), sprite.get(), &exact, 1, nullptr);
  // The stale data still marks pixel (0, 0) transparent, so it was skipped. That shows the
  // run-length walk ran.
  EXPECT_EQ(dst.Get(2, 1), 0u);
  // Source column 25 lies in band 25, outside the keyed bands, so it is drawn.
  EXPECT_NE(dst.Get(2 + 25, 1), 0u);
  // Left equal to right, or top equal to bottom: nothing.
  Image fresh;
  MakeImage(fresh, 40, 4, T16, Kind::kDirect);
  // Zero-width and zero-height rectangles must leave every destination pixel at 0.
  for (const BaseImageRect& r : {BaseImageRect{5, 0, 5, 4}, BaseImageRect{0, 2, 30, 2}}) {
    SoftDrawScaledImage(fresh.get(), sprite.get(), &r, 0, nullptr);
    for (std::uint32_t v : Pixels(fresh)) EXPECT_EQ(v, 0u);
  }
}

}  // namespace
