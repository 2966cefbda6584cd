#pragma once

// Our writer of the game's images: 8-bit RGBA pictures encoded as PNG with libpng, and the
// generators of the tile-set, autotile and character-chip images that tests and the demo
// draw. A generated image gives every cell (and every quarter of an autotile) a colour of
// its own and marks the cell's top-left pixel white, so a drawing that takes the wrong
// cell, the wrong quarter or lands a pixel off shows in the pixels.
//
// The colours use only 8-bit values that a 16-bit (R5G6B5) surface stores exactly, so a
// picture survives any of the library's colour formats unchanged.

#include <cstdint>
#include <string>
#include <vector>

namespace GameData {

struct RgbaPixel {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
    friend bool operator==(const RgbaPixel&, const RgbaPixel&) = default;
};

struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<RgbaPixel> pixels;  // row by row from the top

    RgbaImage() = default;
    RgbaImage(int w, int h);
    RgbaPixel& At(int x, int y);
    const RgbaPixel& At(int x, int y) const;
    // Fills the rectangle (x, y, w, h) with colour, its top-left pixel with the marker.
    void FillCell(int x, int y, int w, int h, RgbaPixel colour);
};

// The top-left marker of every generated cell.
inline constexpr RgbaPixel CellMarker{255, 255, 255, 255};

// The opaque colour of cell number `index` of a generated image (index from 0): distinct
// for every index below 63488, never white or black, exactly representable at 16 bits.
RgbaPixel CellColour(std::uint32_t index);

// The PNG file of an image (8-bit RGBA, not interlaced). Throws std::runtime_error when
// the image is empty or libpng fails.
std::vector<std::uint8_t> EncodePng(const RgbaImage& image);
// Writes EncodePng's bytes to path. Throws std::runtime_error on failure.
void WritePng(const std::string& path, const RgbaImage& image);
// Reads an 8-bit RGBA picture from PNG bytes (any PNG libpng reads, converted). Throws
// std::runtime_error on a broken file.
RgbaImage DecodePng(const std::vector<std::uint8_t>& bytes);

// A base tile-set image: 8 tiles of size × size per row, `rows` rows. Tile n (row by
// row) has colour CellColour(n), except tile 0, which is fully transparent (the empty
// tile).
RgbaImage MakeTileSetImage(int tileSize, int rows);

// An animated autotile image: `frames` frames side by side, each one tile wide, and 5
// sections stacked, each one tile tall (frames × T by 5 × T). It is made of half-tile
// quarters; quarter (column c, row r) has colour CellColour(colourBase + r × 2 × frames + c),
// so each quarter of each section of each frame differs from every other.
RgbaImage MakeAutotileImage(int tileSize, int frames, std::uint32_t colourBase = 0);

// A character chip sheet: `patterns` cells across and `directions` cells down, each
// cellWidth × cellHeight; cell (pattern p, row d) has colour
// CellColour(colourBase + d × patterns + p).
RgbaImage MakeChipSheet(int cellWidth, int cellHeight, int patterns = 3, int directions = 4,
                        std::uint32_t colourBase = 0);

}  // namespace GameData
