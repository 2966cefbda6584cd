// A writer of font data files ("FNTF") for the font tests and the fuzz seeds:
// hand-made glyphs, kerning pairs and, for the hostile cases, raw offsets and
// sizes. The body and packed glyph images go through the archive LZ encoder.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ArchiveEncoders.h"

namespace font_test {

// Each glyph takes one 32-byte record in the body. x, y and advance are written as 16-bit two's
// complement, so -1 becomes 0xFFFF. The image bytes are stored as they are, or LZ-packed when
// packed is set.
struct TestGlyph {
  std::uint32_t code;
  std::int16_t x, y, advance;
  std::uint16_t width, height;
  std::uint32_t pitch;
  std::vector<std::uint8_t> image;
  bool packed = false;
  // When 0 or more: the image offset written into the table as it is (the
  // glyph's image bytes are then not stored).
  std::int64_t rawOffset = -1;
};

// Each pair takes 16 bytes in the body: first, second and amount, with the last 4 bytes left zero.
struct TestKerningPair {
  std::uint32_t first, second;
  std::int32_t amount;
};

// version goes to file byte 4; a version of 0 also removes 44 bytes from the body.
struct TestFontFile {
  int version = 1;
  int kind = 0;               // 0: 1 bit, 1: 4 bits, 2: 8 bits
  std::uint16_t size = 16, height = 16, cell = 16;
  std::int16_t ascent = 14;
  std::vector<TestGlyph> glyphs;
  std::vector<TestKerningPair> kerning;
  std::int64_t unpackSize = -1;   // the header's unpacking buffer size; -1: the largest packed image
};

// Both helpers write little-endian: Put16(out, 0, 0x1234) writes 34 12, and Put32 writes four
// bytes, low first. Bytes at..at+1 (or at..at+3) must already exist in out.
inline void Put16(std::vector<std::uint8_t>& out, std::size_t at, unsigned value) {
  out[at] = static_cast<std::uint8_t>(value);
  out[at + 1] = static_cast<std::uint8_t>(value >> 8);
}
inline void Put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The body holds the face name at 0, header fields from 256, the kind at 320, glyph records from
// 388 and kerning pairs after them. It is LZ-packed behind a 24-byte head and followed by the
// unpacked image area; glyph offsets count from the start of that area.
inline std::vector<std::uint8_t> WriteFontFile(const TestFontFile& font) {
  std::vector<std::uint8_t> images;
  // With two glyphs, the pairs start at 388 + 64 = 452.
  const std::size_t pairsAt = 388 + 32 * font.glyphs.size();
  std::vector<std::uint8_t> body(pairsAt + 16 * font.kerning.size(), 0);
  const std::u16string name = u"Test Face";
  for (std::size_t i = 0; i < name.size(); ++i) Put16(body, i * 2, name[i]);
  Put16(body, 256 + 0, 4);             // thickness
  Put16(body, 256 + 2, font.size);
  Put16(body, 256 + 4, font.height);
  Put16(body, 256 + 10, font.cell);
  Put16(body, 256 + 12, 0);
  Put16(body, 256 + 14, 0xFFFF);
  Put16(body, 256 + 16, static_cast<std::uint16_t>(font.ascent));
  Put32(body, 256 + 20, static_cast<std::uint32_t>(font.kerning.size()));
  body[320] = static_cast<std::uint8_t>(font.kind);
  std::uint32_t unpackSize = 0;
  for (std::size_t g = 0; g < font.glyphs.size(); ++g) {
    const TestGlyph& glyph = font.glyphs[g];
    const std::size_t at = 388 + g * 32;
    Put32(body, at, glyph.code);
    body[at + 4] = glyph.packed ? 1 : 0;
    Put16(body, at + 6, static_cast<std::uint16_t>(glyph.x));
    Put16(body, at + 8, static_cast<std::uint16_t>(glyph.y));
    Put16(body, at + 10, static_cast<std::uint16_t>(glyph.advance));
    Put16(body, at + 12, glyph.width);
    Put16(body, at + 14, glyph.height);
    Put32(body, at + 20, glyph.pitch);
    // A raw offset is stored untouched and adds no image bytes, so the offsets of later glyphs do
    // not move.
    if (glyph.rawOffset >= 0) {
      Put32(body, at + 16, static_cast<std::uint32_t>(glyph.rawOffset));
      continue;
    }
    // The offset is the number of bytes already in the image area, so the first stored glyph sits
    // at 0.
    Put32(body, at + 16, static_cast<std::uint32_t>(images.size()));
    if (glyph.packed) {
      const std::vector<std::uint8_t> packed = MdArchiveTool::EncodeArchiveLZ(glyph.image.data(), glyph.image.size());
      images.insert(images.end(), packed.begin(), packed.end());
      // The default unpacking size is the largest unpacked image, not its packed length; with no
      // packed glyph it stays 0.
      unpackSize = std::max<std::uint32_t>(unpackSize, static_cast<std::uint32_t>(glyph.image.size()));
    } else {
      images.insert(images.end(), glyph.image.begin(), glyph.image.end());
    }
  }
  for (std::size_t k = 0; k < font.kerning.size(); ++k) {
    Put32(body, pairsAt + k * 16, font.kerning[k].first);
    Put32(body, pairsAt + k * 16 + 4, font.kerning[k].second);
    Put32(body, pairsAt + k * 16 + 8, static_cast<std::uint32_t>(font.kerning[k].amount));
  }
  // Erasing bytes 276..319 drops the kerning count, puts the kind at 276 and moves the glyph
  // records to 344; the offsets already written do not change.
  if (font.version == 0) body.erase(body.begin() + 276, body.begin() + 320);
  const std::vector<std::uint8_t> packedBody = MdArchiveTool::EncodeArchiveLZ(body.data(), body.size());
  std::vector<std::uint8_t> file(24, 0);
  std::memcpy(file.data(), "FNTF", 4);
  file[4] = static_cast<std::uint8_t>(font.version);
  file.insert(file.end(), packedBody.begin(), packedBody.end());
  // This is written before the images are appended, so it marks where the image area starts: 24
  // plus the length of the packed body.
  Put32(file, 8, static_cast<std::uint32_t>(file.size()));
  Put32(file, 12, font.unpackSize >= 0 ? static_cast<std::uint32_t>(font.unpackSize) : unpackSize);
  Put32(file, 16, static_cast<std::uint32_t>(font.glyphs.size()));
  file.insert(file.end(), images.begin(), images.end());
  return file;
}

}  // namespace font_test
