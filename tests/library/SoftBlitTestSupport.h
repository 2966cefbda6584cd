// Shared helpers of the software blit tests: images set up in every source kind (the
// images themselves are in SoftBlitImage.h) and a fixture that puts the software draw
// state into a known state.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "MdBaseImage.h"
#include "MdMemImg.h"
#include "MdMemImgDrawFunction3.h"
#include "SoftBlitImage.h"

namespace softblit_test {

using namespace MdLib;

// Sets up `out` as a colour-type 0 / 1 image of the given kind (with the
// run-length buffer when `runLengthBuffer`), colour key `key`.
inline void MakeImage(Image& out, int width, int height, int colorType, Kind kind, std::uint32_t key = 0,
                      bool runLengthBuffer = false) {
  ASSERT_EQ(SetupMemImg(out.get(), width, height, -1, key, colorType, kind == Kind::kPalette ? 1 : 0,
                        kind == Kind::kAlpha ? 1 : 0, runLengthBuffer ? 1 : 0, nullptr),
            0);
}

// A one-byte-per-pixel blend-graph image.
inline void MakeGraph(Image& out, int width, int height) {
  ASSERT_EQ(SetupMemImg(out.get(), width, height, -1, 0, MEMIMG_COLORTYPE_BYTE, 0, 0, 0, nullptr), 0);
}

// Puts SoftDrawState into a known state for each test: tables built, a
// generous clip rectangle, mode 0, no bright, and a blend-graph table that
// maps each byte to itself (so a test chooses g by the graph byte).
class SoftBlitFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    BuildSoftDrawTables();
    const BaseImageRect clip{0, 0, 4096, 4096};
    SetSoftDrawClipRect(&clip);
    SetSoftDrawBlendMode(0, 255);
    SetSoftDrawBright(0xFFFFFFFFu);
    for (int i = 0; i < 256; ++i) SoftDrawState.blendGraphTable[i] = static_cast<std::uint8_t>(i);
  }
  void SetClip(int l, int t, int r, int b) {
    const BaseImageRect clip{l, t, r, b};
    SetSoftDrawClipRect(&clip);
  }
};

}  // namespace softblit_test
