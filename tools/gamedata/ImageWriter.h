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

// ---- pictures for a game to show ----
// The generators below draw shapes rather than coded cells, for the demo game; their
// colours are those given, so a test still knows every pixel.

// The colours of a drawn figure.
struct FigureLook {
    RgbaPixel hair;
    RgbaPixel skin;
    RgbaPixel shirt;
    RgbaPixel trousers;
};

// A character sheet of 3 walking patterns across and 4 directions down (rows facing
// down, left, right and up), each cell cellWidth x cellHeight (at least 16 x 16), with a
// figure standing on the cell's bottom edge: head with hair and (except facing up) eyes
// on the side it faces, shirt with arms, and legs. Pattern 1 stands; patterns 0 and 2
// stride, one leg forward and the arms swinging the other way. Transparent around.
RgbaImage MakeFigureSheet(int cellWidth, int cellHeight, const FigureLook& look);

// Rings every figure of a sheet of cellWidth x cellHeight cells with `colour`: each
// transparent pixel that has an opaque pixel of the same cell beside it (left, right,
// above or below) takes the colour, so a figure stands out from any ground.
void OutlineCells(RgbaImage& sheet, int cellWidth, int cellHeight, RgbaPixel colour);

// A sign board on a post, the same in all 3 x 4 cells of a character sheet (a sign does
// not turn), each cell cellWidth x cellHeight (at least 16 x 16).
RgbaImage MakeSignSheet(int cellWidth, int cellHeight, RgbaPixel board, RgbaPixel post);

// A window skin of 3 x 3 parts of part x part pixels (part at least 4): the 2-pixel
// outer ring in `border`, a 1-pixel ring inside it in `light`, and everything within in
// `fill`. So the corner parts hold the rounded-off corners (their outermost pixel
// transparent), the edge parts the straight rings, the centre part only `fill`.
RgbaImage MakeWindowSkin(int part, RgbaPixel border, RgbaPixel light, RgbaPixel fill);
// The pixel of MakeWindowSkin at (x, y) of a skin whose parts are `part` pixels.
RgbaPixel WindowSkinPixel(int part, int x, int y, RgbaPixel border, RgbaPixel light, RgbaPixel fill);

// A choice cursor of `frames` frames stacked down, each 3 x 3 parts of part x part pixels
// (3 part wide, 3 part x frames high): per frame a 2-pixel ring around the frame's edge
// in the frame's colour, transparent inside. Frame f's colour is colours[f % size].
RgbaImage MakeChoiceCursor(int part, int frames, const std::vector<RgbaPixel>& colours);

// A page cursor of `frames` frames stacked down, each size x size (size at least 4): a
// triangle pointing down, frame f drawn f pixels lower (a bob), transparent around.
RgbaImage MakePageCursor(int size, int frames, RgbaPixel colour);

}  // namespace GameData
