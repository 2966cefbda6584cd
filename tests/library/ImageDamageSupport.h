// Damaged copies of good image files for the readers' robustness tests: every cut of a
// file and single flipped bytes of its first bytes, each run through the whole loader
// search. A copy may load (a cut in padding, a flipped pixel) or be refused; either way
// nothing is read or written outside a buffer (the sanitizers watch) and no block of
// memory is left behind.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ImageTestSupport.h"
#include "MdMemory.h"

namespace image_test {

// loader: the reader of the files' own format, run on every copy besides the search.
inline void ExpectDamagedCopiesFailCleanly(const std::vector<Bytes>& files, MdLib::ImageLoaderFunc loader,
                                           std::size_t flippedBytes = 160) {
  const int blocks = MdLib::GetMemoryBlockCount();
  auto run = [&](const Bytes& copy) {
    for (int headerOnly = 0; headerOnly < 2; ++headerOnly) {
      OwnedImage own;
      if (RunLoader(loader, copy, own.get(), headerOnly) == 0 && headerOnly == 0) {
        EXPECT_NE(own->pixels, nullptr);
      }
    }
    OwnedImage any;
    if (RunAllLoaders(copy, any.get()) == 0) {
      EXPECT_NE(any->pixels, nullptr);
    }
  };
  for (const Bytes& file : files) {
    for (std::size_t cut = 0; cut < file.size(); ++cut) {
      run(Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut)));
    }
    for (std::size_t at = 0; at < file.size() && at < flippedBytes; ++at) {
      for (std::uint8_t flip : {0xFF, 0x80, 0x10, 0x01}) {
        Bytes damaged = file;
        damaged[at] ^= flip;
        run(damaged);
      }
    }
  }
  EXPECT_EQ(MdLib::GetMemoryBlockCount(), blocks);
}

}  // namespace image_test
