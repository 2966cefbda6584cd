// What the memory-image, base-image draw and software-draw tests share: a
// memory image and a base image released at the end of a test, reading
// single pixels of 32-bit and 16-bit views, and a fixture that keeps the
// software draw settings of one test from the next.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "MdBaseImage.h"
#include "MdMemImg.h"

namespace memimg_test {

// A zeroed record that releases its view at the end of a test.
struct ScopedMemImg {
  MdLib::MEMIMG image{};
  ScopedMemImg() = default;
  ScopedMemImg(const ScopedMemImg&) = delete;
  ScopedMemImg& operator=(const ScopedMemImg&) = delete;
  ~ScopedMemImg() { MdLib::ReleaseMemImg(&image); }
  MdLib::MEMIMG* get() { return &image; }
};

// A zeroed base image that frees its pixels at the end of a test.
struct ScopedBaseImage {
  MdLib::BASEIMAGE image{};
  ~ScopedBaseImage() { MdLib::DisposeBaseImage(&image); }
};

inline std::uint32_t Read32(const MdLib::MEMIMG& image, int x, int y) {
  std::uint32_t v;
  std::memcpy(&v, image.pixels + y * image.block->pitch + x * 4, 4);
  return v;
}

inline std::uint16_t Read16(const MdLib::MEMIMG& image, int x, int y) {
  std::uint16_t v;
  std::memcpy(&v, image.pixels + y * image.block->pitch + x * 2, 2);
  return v;
}

// Builds the draw tables, saves the draw settings the tests change (clip,
// blend mode and parameter, brightness), starts from mode 0, parameter 255
// and no colour modulation, and puts the settings back afterwards.
class SoftDrawSettingsTest : public testing::Test {
 protected:
  void SetUp() override {
    MdLib::BuildSoftDrawTables();
    savedClip_ = MdLib::SoftDrawState.clipRect;
    savedMode_ = MdLib::SoftDrawState.blendMode;
    savedParam_ = MdLib::SoftDrawState.blendParam;
    savedBright_ = MdLib::SoftDrawState.bright;
    SetState(0, 255, 0x00FFFFFF);
  }
  void TearDown() override {
    MdLib::SoftDrawState.clipRect = savedClip_;
    MdLib::SoftDrawState.blendMode = savedMode_;
    MdLib::SoftDrawState.blendParam = savedParam_;
    MdLib::SoftDrawState.bright = savedBright_;
  }
  static void SetState(int mode, int param, std::uint32_t bright) {
    MdLib::SetSoftDrawBlendMode(mode, param);
    MdLib::SetSoftDrawBright(bright);
  }
  static void SetClip(int l, int t, int r, int b) {
    const MdLib::BaseImageRect rect{l, t, r, b};
    MdLib::SetSoftDrawClipRect(&rect);
  }

 private:
  MdLib::BaseImageRect savedClip_{};
  int savedMode_ = 0;
  int savedParam_ = 0;
  std::uint32_t savedBright_ = 0;
};

}  // namespace memimg_test
