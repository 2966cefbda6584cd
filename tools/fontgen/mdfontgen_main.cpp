// mdfontgen: renders printable ASCII of a freely licensed monospace face
// (DejaVu Sans Mono) into 1-bit 8 x 16 cells, lays the 128 cells of the codes
// 0 to 127 out as the top half of a 128 x 256 1-bit BMP, packs it with the
// library's LZ coder and writes it in the library's Base64 form, together
// with the skeleton font data file of the built-in font, as a C++ source.
//
//   mdfontgen <font file> <licence text file> <output .cpp>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ArchiveEncoders.h"

using MdArchiveTool::EncodeArchiveLZ;
using MdArchiveTool::EncodeBase64Blob;

namespace {

constexpr int kCellWidth = 8;
constexpr int kCellHeight = 16;
constexpr int kPixelSize = 13;   // DejaVu Sans Mono advances 8 pixels at 13
constexpr int kBaseline = 12;

void Put16(std::vector<std::uint8_t>& out, std::size_t at, unsigned value) {
  out[at] = static_cast<std::uint8_t>(value);
  out[at + 1] = static_cast<std::uint8_t>(value >> 8);
}
void Put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// 128 x 256, 1 bit, bottom-up rows; palette 0 black, 1 white.
std::vector<std::uint8_t> RenderBitmap(const char* fontFile) {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, fontFile, 0, &face) != 0 ||
      FT_Set_Pixel_Sizes(face, 0, kPixelSize) != 0) {
    std::fprintf(stderr, "mdfontgen: cannot open %s\n", fontFile);
    return {};
  }
  constexpr int width = 128, height = 256, pitch = width / 8;
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(pitch) * height, 0);   // top-down
  for (int code = 0x21; code < 0x7F; ++code) {
    if (FT_Load_Char(face, static_cast<FT_ULong>(code), FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0) continue;
    const FT_Bitmap& bitmap = face->glyph->bitmap;
    const int cellX = (code % 16) * kCellWidth, cellY = (code / 16) * kCellHeight;
    for (unsigned row = 0; row < bitmap.rows; ++row) {
      const int y = kBaseline - face->glyph->bitmap_top + static_cast<int>(row);
      if (y < 0 || y >= kCellHeight) continue;
      for (unsigned column = 0; column < bitmap.width; ++column) {
        const int x = face->glyph->bitmap_left + static_cast<int>(column);
        if (x < 0 || x >= kCellWidth) continue;
        if (((bitmap.buffer[row * bitmap.pitch + column / 8] >> (7 - column % 8)) & 1) == 0) continue;
        const int px = cellX + x, py = cellY + y;
        pixels[static_cast<std::size_t>(py) * pitch + px / 8] |= static_cast<std::uint8_t>(0x80 >> (px % 8));
      }
    }
  }
  FT_Done_Face(face);
  FT_Done_FreeType(library);

  const std::size_t offset = 14 + 40 + 8;
  std::vector<std::uint8_t> bmp(offset + pixels.size(), 0);
  bmp[0] = 'B';
  bmp[1] = 'M';
  Put32(bmp, 2, static_cast<std::uint32_t>(bmp.size()));
  Put32(bmp, 10, static_cast<std::uint32_t>(offset));
  Put32(bmp, 14, 40);
  Put32(bmp, 18, width);
  Put32(bmp, 22, height);
  Put16(bmp, 26, 1);
  Put16(bmp, 28, 1);
  Put32(bmp, 34, static_cast<std::uint32_t>(pixels.size()));
  Put32(bmp, 46, 2);
  Put32(bmp, 58, 0x00FFFFFF);   // palette entry 1: white (entry 0 stays black)
  for (int y = 0; y < height; ++y) {
    std::copy(pixels.begin() + static_cast<std::ptrdiff_t>(y) * pitch,
              pixels.begin() + static_cast<std::ptrdiff_t>(y + 1) * pitch,
              bmp.begin() + static_cast<std::ptrdiff_t>(offset + static_cast<std::size_t>(height - 1 - y) * pitch));
  }
  return bmp;
}

// The skeleton font data file: no glyphs, face "ＭＳ ゴシック", size 16,
// height 18, largest cell 40, character set 1, own string code, ascent 15.
std::vector<std::uint8_t> Skeleton() {
  std::vector<std::uint8_t> body(388, 0);
  const char16_t name[] = u"ＭＳ ゴシック";
  for (std::size_t i = 0; name[i] != 0; ++i) Put16(body, i * 2, name[i]);
  Put16(body, 256 + 2, 16);       // size
  Put16(body, 256 + 4, 18);       // height
  Put16(body, 256 + 10, 40);      // largest glyph cell
  Put16(body, 256 + 12, 1);       // character set
  Put16(body, 256 + 14, 0xFFFF);  // code format
  Put16(body, 256 + 16, 15);      // ascent
  const std::vector<std::uint8_t> packed = EncodeArchiveLZ(body.data(), body.size());
  std::vector<std::uint8_t> file(24, 0);
  file[0] = 'F';
  file[1] = 'N';
  file[2] = 'T';
  file[3] = 'F';
  file[4] = 1;
  file.insert(file.end(), packed.begin(), packed.end());
  Put32(file, 8, static_cast<std::uint32_t>(file.size()));   // no glyph images
  return file;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: mdfontgen <font file> <licence text file> <output .cpp>\n");
    return 2;
  }
  const std::vector<std::uint8_t> bmp = RenderBitmap(argv[1]);
  if (bmp.empty()) return 1;
  const std::vector<std::uint8_t> packed = EncodeArchiveLZ(bmp.data(), bmp.size());
  const std::string text = EncodeBase64Blob(packed.data(), packed.size());
  const std::vector<std::uint8_t> skeleton = Skeleton();

  std::ifstream licenceFile(argv[2]);
  std::stringstream licence;
  licence << licenceFile.rdbuf();

  std::ofstream out(argv[3]);
  out << "// The built-in font's data, written by tools/fontgen (mdfontgen); do not edit.\n"
         "// The glyphs are DejaVu Sans Mono rendered at 8 x 16; its licence follows.\n//\n";
  std::string line;
  while (std::getline(licence, line)) out << "// " << line << "\n";
  out << "#include \"MdFont.h\"\n\nnamespace MdLib {\n\n";
  out << "const char BuiltinFontBitmapText[] =\n";
  for (std::size_t i = 0; i < text.size(); i += 96) out << "    \"" << text.substr(i, 96) << "\"\n";
  out << "    ;\n\n";
  out << "const std::uint8_t BuiltinFontSkeleton[] = {";
  for (std::size_t i = 0; i < skeleton.size(); ++i) {
    if (i % 12 == 0) out << "\n   ";
    char byte[8];
    std::snprintf(byte, sizeof(byte), " 0x%02X,", skeleton[i]);
    out << byte;
  }
  out << "\n};\nconst int BuiltinFontSkeletonSize = " << skeleton.size() << ";\n\n}  // namespace MdLib\n";
  return out ? 0 : 1;
}
