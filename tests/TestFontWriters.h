// Writers of small font files for the font tests: a TrueType font whose
// glyphs are rectangles (with a family, weight and slant of our choosing and,
// when asked, variation sequences in a format 14 cmap), and a BDF font of one
// bitmap strike. The shapes are known exactly, so that a test can work out
// every pixel a glyph should give.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace test_fonts {

// A glyph of filled rectangles (xMin, yMin, xMax, yMax in font units, y up).
struct TtfGlyph {
  // Each rectangle becomes one four-point contour; an empty list gives a glyph with no outline,
  // only its advance.
  std::vector<std::array<std::int16_t, 4>> rects;
  std::uint16_t advance = 0;
};

// Everything WriteTrueType needs: names for the name table, metrics for hhea and OS/2, the weight
// and slant that set the style bits, and the glyphs in glyph-index order.
struct TtfFont {
  std::string family = "MdTest Sans";
  std::string style = "Regular";
  std::uint16_t unitsPerEm = 1000;
  std::int16_t ascender = 800, descender = -200;
  std::uint16_t weightClass = 400;
  bool italic = false;
  std::vector<TtfGlyph> glyphs;                       // glyph 0 is .notdef
  std::map<std::uint32_t, std::uint16_t> cmap;        // code (up to U+FFFF) -> glyph
  std::vector<std::tuple<std::uint32_t, std::uint32_t, std::uint16_t>> variants;  // base, selector, glyph
};

namespace detail {

// Writers that append big-endian integers, keeping only the low bits of the value: U16 of 0x1234
// appends 0x12 then 0x34.
inline void U8(std::vector<std::uint8_t>& out, unsigned v) { out.push_back(static_cast<std::uint8_t>(v)); }
inline void U16(std::vector<std::uint8_t>& out, unsigned v) {
  U8(out, v >> 8);
  U8(out, v);
}
inline void U24(std::vector<std::uint8_t>& out, std::uint32_t v) {
  U8(out, v >> 16);
  U16(out, v & 0xFFFF);
}
inline void U32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  U16(out, v >> 16);
  U16(out, v & 0xFFFF);
}
inline void Zeros(std::vector<std::uint8_t>& out, std::size_t n) { out.insert(out.end(), n, 0); }
inline void Set32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

}  // namespace detail

// Builds each table in its own buffer, then writes the table directory and the tables, each padded
// to four bytes, and returns the whole file.
inline std::vector<std::uint8_t> WriteTrueType(const TtfFont& font) {
  using namespace detail;
  const std::size_t glyphCount = font.glyphs.size();
  std::int16_t xMin = 0, yMin = 0, xMax = 0, yMax = 0;
  std::uint16_t maxAdvance = 0, maxPoints = 0, maxContours = 0;
  std::vector<std::uint8_t> glyf, loca, hmtx;
  for (const TtfGlyph& g : font.glyphs) {
    // Short loca stores offsets halved, so glyf is kept at even length; a glyph with no rectangles
    // adds no glyf bytes, so its entry equals the next one and it has no outline.
    U16(loca, static_cast<unsigned>(glyf.size() / 2));
    U16(hmtx, g.advance);
    maxAdvance = std::max(maxAdvance, g.advance);
    if (g.rects.empty()) {
      U16(hmtx, 0);
      continue;
    }
    std::int16_t gx0 = g.rects[0][0], gy0 = g.rects[0][1], gx1 = g.rects[0][2], gy1 = g.rects[0][3];
    for (const auto& r : g.rects) {
      gx0 = std::min(gx0, r[0]);
      gy0 = std::min(gy0, r[1]);
      gx1 = std::max(gx1, r[2]);
      gy1 = std::max(gy1, r[3]);
    }
    U16(hmtx, static_cast<std::uint16_t>(gx0));   // the left side bearing is the glyph's left edge
    // The font box starts at (0, 0), so it always contains the origin, even when every glyph lies
    // above or to the right of it.
    xMin = std::min(xMin, gx0);
    yMin = std::min(yMin, gy0);
    xMax = std::max(xMax, gx1);
    yMax = std::max(yMax, gy1);
    U16(glyf, static_cast<unsigned>(g.rects.size()));
    U16(glyf, static_cast<std::uint16_t>(gx0));
    U16(glyf, static_cast<std::uint16_t>(gy0));
    U16(glyf, static_cast<std::uint16_t>(gx1));
    U16(glyf, static_cast<std::uint16_t>(gy1));
    // Each contour's last point index: with two rectangles these are 3 and 7.
    for (std::size_t c = 0; c < g.rects.size(); ++c) U16(glyf, static_cast<unsigned>(c * 4 + 3));
    U16(glyf, 0);   // no instructions
    for (std::size_t p = 0; p < g.rects.size() * 4; ++p) U8(glyf, 0x01);   // on curve, 16-bit deltas
    // Each contour clockwise: (x0, y0) (x0, y1) (x1, y1) (x1, y0).
    int px = 0, py = 0;
    // All x deltas come before all y deltas, so the y deltas are gathered apart and appended
    // after; deltas run on across contours from (0, 0): a rectangle (100, 0, 300, 700) gives x
    // 100, 0, 200, 0 and y 0, 700, 0, -700, negatives in two's complement.
    std::vector<std::uint8_t> ys;
    for (const auto& r : g.rects) {
      const int xs[4] = {r[0], r[0], r[2], r[2]};
      const int yv[4] = {r[1], r[3], r[3], r[1]};
      for (int i = 0; i < 4; ++i) {
        U16(glyf, static_cast<std::uint16_t>(xs[i] - px));
        U16(ys, static_cast<std::uint16_t>(yv[i] - py));
        px = xs[i];
        py = yv[i];
      }
    }
    glyf.insert(glyf.end(), ys.begin(), ys.end());
    // Keeps the next glyph's offset even, so the halved loca entry is exact.
    if (glyf.size() % 2) U8(glyf, 0);
    maxPoints = std::max<std::uint16_t>(maxPoints, static_cast<std::uint16_t>(g.rects.size() * 4));
    maxContours = std::max<std::uint16_t>(maxContours, static_cast<std::uint16_t>(g.rects.size()));
  }
  // The closing entry gives loca glyphCount + 1 offsets, so the last glyph's length is known.
  U16(loca, static_cast<unsigned>(glyf.size() / 2));

  std::vector<std::uint8_t> head;
  U32(head, 0x00010000);
  U32(head, 0x00010000);
  U32(head, 0);   // checksum adjustment
  U32(head, 0x5F0F3CF5);
  U16(head, 0x000B);
  U16(head, font.unitsPerEm);
  Zeros(head, 16);   // created, modified
  U16(head, static_cast<std::uint16_t>(xMin));
  U16(head, static_cast<std::uint16_t>(yMin));
  U16(head, static_cast<std::uint16_t>(xMax));
  U16(head, static_cast<std::uint16_t>(yMax));
  // Style bits: 1 for weights of 700 and up, 2 for italic; a bold italic gets 3.
  U16(head, (font.weightClass >= 700 ? 1u : 0u) | (font.italic ? 2u : 0u));
  U16(head, 8);    // lowest readable size
  U16(head, 2);    // direction hint
  U16(head, 0);    // short loca
  U16(head, 0);

  std::vector<std::uint8_t> hhea;
  U32(hhea, 0x00010000);
  U16(hhea, static_cast<std::uint16_t>(font.ascender));
  U16(hhea, static_cast<std::uint16_t>(font.descender));
  U16(hhea, 0);
  U16(hhea, maxAdvance);
  Zeros(hhea, 6);
  U16(hhea, 1);    // caret slope rise
  Zeros(hhea, 14);
  // Every glyph gets its own advance-and-bearing pair in hmtx, so the number of long metrics is
  // the glyph count.
  U16(hhea, static_cast<unsigned>(glyphCount));

  std::vector<std::uint8_t> maxp;
  U32(maxp, 0x00010000);
  U16(maxp, static_cast<unsigned>(glyphCount));
  U16(maxp, maxPoints);
  U16(maxp, maxContours);
  Zeros(maxp, 4);
  U16(maxp, 2);    // zones
  Zeros(maxp, 16);

  std::vector<std::uint8_t> os2;
  U16(os2, 3);
  U16(os2, maxAdvance / 2);
  U16(os2, font.weightClass);
  U16(os2, 5);     // width class
  Zeros(os2, 2 + 20 + 2 + 10 + 16);
  os2.insert(os2.end(), {'M', 'd', 'T', 'k'});
  // One selection bit only: italic wins over bold, so a bold italic is marked italic alone; the
  // regular bit is set only for upright fonts under 700.
  U16(os2, font.italic ? 0x01 : (font.weightClass >= 700 ? 0x20 : 0x40));
  // The cmap map is ordered, so its first and last keys are the lowest and highest codes; an empty
  // map gives 0 for both.
  U16(os2, font.cmap.empty() ? 0 : font.cmap.begin()->first);
  U16(os2, font.cmap.empty() ? 0 : std::min<std::uint32_t>(font.cmap.rbegin()->first, 0xFFFF));
  U16(os2, static_cast<std::uint16_t>(font.ascender));
  U16(os2, static_cast<std::uint16_t>(font.descender));
  U16(os2, 0);
  U16(os2, static_cast<std::uint16_t>(font.ascender));
  U16(os2, static_cast<std::uint16_t>(-font.descender));
  U32(os2, 1);     // Latin 1
  U32(os2, 0);
  Zeros(os2, 10);

  // cmap: (0, 5) variation sequences when there are any, (3, 1) segments.
  std::vector<std::uint8_t> format4;
  {
    // One segment per mapped code, each starting and ending at that code, plus the 0xFFFF segment
    // that ends every format 4 table.
    std::vector<std::pair<std::uint32_t, std::uint16_t>> segments(font.cmap.begin(), font.cmap.end());
    segments.emplace_back(0xFFFF, 0);
    const unsigned segCount = static_cast<unsigned>(segments.size());
    unsigned searchRange = 2, selector = 0;
    // searchRange ends as twice the largest power of two not above segCount, and selector as that
    // power's exponent: for 3 segments, 4 and 1, with a range shift of 6 - 4 = 2.
    while (searchRange * 2 <= segCount * 2) {
      searchRange *= 2;
      ++selector;
    }
    U16(format4, 4);
    U16(format4, 16 + 8 * segCount);
    U16(format4, 0);
    U16(format4, segCount * 2);
    U16(format4, searchRange);
    U16(format4, selector);
    U16(format4, segCount * 2 - searchRange);
    for (const auto& s : segments) U16(format4, s.first);
    U16(format4, 0);
    for (const auto& s : segments) U16(format4, s.first);
    // With idRangeOffset zero, idDelta is glyph minus code modulo 65536: code 0x41 to glyph 3
    // gives 0xFFC2; the closing segment's delta of 1 sends 0xFFFF to glyph 0.
    for (const auto& s : segments) U16(format4, s.first == 0xFFFF ? 1 : (s.second - s.first) & 0xFFFF);
    for (std::size_t i = 0; i < segments.size(); ++i) U16(format4, 0);
  }
  std::vector<std::uint8_t> format14;
  if (!font.variants.empty()) {
    // The ordered map emits the selector records in ascending selector order.
    std::map<std::uint32_t, std::vector<std::pair<std::uint32_t, std::uint16_t>>> bySelector;
    for (const auto& [base, sel, glyph] : font.variants) bySelector[sel].emplace_back(base, glyph);
    U16(format14, 14);
    U32(format14, 0);   // length, set below
    U32(format14, static_cast<std::uint32_t>(bySelector.size()));
    const std::size_t recordsAt = format14.size();
    // Eleven bytes per record (3-byte selector, default and non-default offsets), filled in as
    // each record's mapping list is appended.
    Zeros(format14, 11 * bySelector.size());
    std::size_t record = 0;
    for (auto& [sel, mappings] : bySelector) {
      std::sort(mappings.begin(), mappings.end());
      const std::size_t at = recordsAt + 11 * record++;
      format14[at] = static_cast<std::uint8_t>(sel >> 16);
      format14[at + 1] = static_cast<std::uint8_t>(sel >> 8);
      format14[at + 2] = static_cast<std::uint8_t>(sel);
      // No default variation table; the non-default offset is measured from the start of this
      // subtable, which is where format14 begins.
      Set32(format14, at + 3, 0);
      Set32(format14, at + 7, static_cast<std::uint32_t>(format14.size()));
      U32(format14, static_cast<std::uint32_t>(mappings.size()));
      for (const auto& [base, glyph] : mappings) {
        U24(format14, base);
        U16(format14, glyph);
      }
    }
    Set32(format14, 2, static_cast<std::uint32_t>(format14.size()));
  }
  std::vector<std::uint8_t> cmap;
  U16(cmap, 0);
  const unsigned subtables = format14.empty() ? 1 : 2;
  U16(cmap, subtables);
  // Subtable data starts after the 4-byte header and 8 bytes per encoding record; the (0, 5)
  // record precedes (3, 1), and its data is placed first in the same order.
  std::size_t offset = 4 + 8 * subtables;
  if (!format14.empty()) {
    U16(cmap, 0);
    U16(cmap, 5);
    U32(cmap, static_cast<std::uint32_t>(offset));
    offset += format14.size();
  }
  U16(cmap, 3);
  U16(cmap, 1);
  U32(cmap, static_cast<std::uint32_t>(offset));
  cmap.insert(cmap.end(), format14.begin(), format14.end());
  cmap.insert(cmap.end(), format4.begin(), format4.end());

  std::vector<std::uint8_t> name;
  {
    const std::string full = font.family + " " + font.style;
    std::string postscript = font.family + "-" + font.style;
    // Family and style with spaces removed: "MdTest Sans" and "Regular" give "MdTestSans-Regular".
    postscript.erase(std::remove(postscript.begin(), postscript.end(), ' '), postscript.end());
    const std::vector<std::pair<unsigned, std::string>> names = {
        {1, font.family}, {2, font.style}, {3, full}, {4, full}, {6, postscript}};
    U16(name, 0);
    U16(name, static_cast<unsigned>(names.size()));
    U16(name, static_cast<unsigned>(6 + 12 * names.size()));
    std::vector<std::uint8_t> strings;
    for (const auto& [id, text] : names) {
      U16(name, 3);
      U16(name, 1);
      U16(name, 0x409);
      U16(name, id);
      U16(name, static_cast<unsigned>(text.size() * 2));
      U16(name, static_cast<unsigned>(strings.size()));
      // Each byte is widened to a big-endian 16-bit unit, so only single-byte text maps to the
      // intended characters; the record length is twice the byte count.
      for (const char c : text) U16(strings, static_cast<unsigned char>(c));
    }
    name.insert(name.end(), strings.begin(), strings.end());
  }

  std::vector<std::uint8_t> post;
  U32(post, 0x00030000);
  U32(post, font.italic ? 0xFFF40000u : 0);   // -12 degrees
  Zeros(post, 24);

  // Directory entries must be sorted by tag; "OS/2" comes first because uppercase letters sort
  // before lowercase.
  const std::vector<std::pair<std::string, const std::vector<std::uint8_t>*>> tables = {
      {"OS/2", &os2}, {"cmap", &cmap}, {"glyf", &glyf}, {"head", &head}, {"hhea", &hhea},
      {"hmtx", &hmtx}, {"loca", &loca}, {"maxp", &maxp}, {"name", &name}, {"post", &post}};
  std::vector<std::uint8_t> file;
  U32(file, 0x00010000);
  U16(file, static_cast<unsigned>(tables.size()));
  U16(file, 128);   // search range for 10 tables
  // Entry selector 3 is log2 of 8, matching the fixed 128; both must change if the table count
  // leaves the 8 to 15 range.
  U16(file, 3);
  U16(file, static_cast<unsigned>(tables.size() * 16 - 128));
  std::size_t at = 12 + 16 * tables.size();
  std::vector<std::uint8_t> data;
  for (const auto& [tag, table] : tables) {
    std::vector<std::uint8_t> padded = *table;
    // Each table is padded to four bytes for its checksum and placement, so every offset stays a
    // multiple of four; the recorded length is the unpadded size.
    padded.resize((padded.size() + 3) & ~std::size_t{3}, 0);
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < padded.size(); i += 4) {
      // The checksum is the wrapping sum of the padded table's big-endian 32-bit words.
      sum += (static_cast<std::uint32_t>(padded[i]) << 24) | (padded[i + 1] << 16) | (padded[i + 2] << 8) | padded[i + 3];
    }
    file.insert(file.end(), tag.begin(), tag.end());
    U32(file, sum);
    U32(file, static_cast<std::uint32_t>(at + data.size()));
    U32(file, static_cast<std::uint32_t>(table->size()));
    data.insert(data.end(), padded.begin(), padded.end());
  }
  file.insert(file.end(), data.begin(), data.end());
  return file;
}

// One glyph of a BDF strike: its rows (most significant bit first, width
// bits used), its offset from the pen to the bitmap's bottom left (y up) and
// its advance.
struct BdfGlyph {
  std::uint32_t code;
  int width, height, xOffset, yOffset, advance;
  std::vector<std::uint8_t> rows;   // one byte per row (width at most 8)
};

// Writes a BDF text font of one strike with fixed 8-pixel cells; glyphs are written in the order
// given, and CHARS is their number.
inline std::string WriteBdf(const std::string& family, int pixelSize, int ascent, int descent,
                            const std::vector<BdfGlyph>& glyphs) {
  std::ostringstream out;
  // The property count of 9 matches the nine properties listed below and must change with them.
  out << "STARTFONT 2.1\n"
      << "FONT -MdTest-" << family << "-Medium-R-Normal--" << pixelSize << "-" << pixelSize * 10
      << "-75-75-C-80-ISO10646-1\n"
      << "SIZE " << pixelSize << " 75 75\n"
      << "FONTBOUNDINGBOX 8 " << ascent + descent << " 0 " << -descent << "\n"
      << "STARTPROPERTIES 9\n"
      << "FAMILY_NAME \"" << family << "\"\n"
      << "WEIGHT_NAME \"Medium\"\n"
      << "PIXEL_SIZE " << pixelSize << "\n"
      << "FONT_ASCENT " << ascent << "\n"
      << "FONT_DESCENT " << descent << "\n"
      << "SPACING \"C\"\n"
      << "AVERAGE_WIDTH 80\n"
      << "CHARSET_REGISTRY \"ISO10646\"\n"
      << "CHARSET_ENCODING \"1\"\n"
      << "ENDPROPERTIES\n"
      << "CHARS " << glyphs.size() << "\n";
  for (const BdfGlyph& g : glyphs) {
    // The glyph name is U followed by the decimal code (65 gives U65), and ENCODING is decimal
    // too.
    out << "STARTCHAR U" << g.code << "\nENCODING " << g.code << "\nSWIDTH 666 0\nDWIDTH " << g.advance
        << " 0\nBBX " << g.width << " " << g.height << " " << g.xOffset << " " << g.yOffset << "\nBITMAP\n";
    static const char kHex[] = "0123456789ABCDEF";
    // Each row becomes two hex digits, 0xA5 giving A5; the rows are written as given, with nothing
    // checking their count against height.
    for (const std::uint8_t row : g.rows) out << kHex[row >> 4] << kHex[row & 15] << "\n";
    out << "ENDCHAR\n";
  }
  out << "ENDFONT\n";
  return out.str();
}

}  // namespace test_fonts
