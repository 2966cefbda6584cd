// PNG output through libpng's write API (RGBA, 8 bits a channel) and the generated test
// images. The generators place colours by the same cell arithmetic a drawer uses to find
// them, so a test can work out any drawn pixel from the picture alone.

#include "ImageWriter.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <algorithm>
#include <stdexcept>

namespace GameData {

namespace {

// Gives 63488 colours: 32 red levels, 32 blue levels and 62 green levels. CellColour uses green
// values 1 to 62 only, never 0 or 63.
constexpr std::uint32_t ColourCount = 32u * 32u * 62u;
// Consecutive indices land 40503 apart modulo the count, for example 1 gives 40503 and 2 gives
// 17518.
constexpr std::uint32_t ColourStride = 40503;  // coprime with ColourCount: a bijection

// Repeats the top bits to widen 5 bits to 8: 0 gives 0, 16 gives 132 and 31 gives 255. Distinct
// inputs give distinct bytes.
std::uint8_t Expand5(std::uint32_t v)
{
    return static_cast<std::uint8_t>((v << 3) | (v >> 2));
}

// Widens 6 bits to 8 the same way: 1 gives 4, 40 gives 162 and 62 gives 251.
std::uint8_t Expand6(std::uint32_t v)
{
    return static_cast<std::uint8_t>((v << 2) | (v >> 4));
}

void CheckSize(int width, int height)
{
    // These bounds are shared by the constructor, every generator and the encoder; DecodePng
    // checks the same range itself.
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384)
        throw std::runtime_error("image size must be 1 to 16384 pixels a side");
}

// libpng reports a failure by jumping back to the setjmp of WriteImage: the message is
// kept for the exception thrown after the jump. No C++ object lives in the frames it skips.
void PngError(png_structp png, png_const_charp message)
{
    // The error pointer is the 256-byte message array of EncodePng. snprintf truncates longer
    // messages, and png_longjmp returns to the setjmp in WriteImage.
    auto* text = static_cast<char*>(png_get_error_ptr(png));
    std::snprintf(text, 256, "%s", message);
    png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

void AppendBytes(png_structp png, png_bytep data, png_size_t length)
{
    // The write callback appends each chunk libpng produces to the vector registered with
    // png_set_write_fn.
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

void NoFlush(png_structp) {}

}  // namespace

RgbaImage::RgbaImage(int w, int h)
{
    // The size is checked before any member is set, so a rejected size throws without building the
    // pixels.
    CheckSize(w, h);
    width = w;
    height = h;
    pixels.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), RgbaPixel{});
}

RgbaPixel& RgbaImage::At(int x, int y)
{
    // Pixels are stored row by row: in a 10-pixel-wide image, (3, 2) is index 2 * 10 + 3 = 23.
    if (x < 0 || y < 0 || x >= width || y >= height)
        throw std::out_of_range("pixel outside the image");
    return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
}

const RgbaPixel& RgbaImage::At(int x, int y) const
{
    // The const overload goes through the checked non-const At, so both throw for the same
    // positions.
    return const_cast<RgbaImage*>(this)->At(x, y);
}

void RgbaImage::FillCell(int x, int y, int w, int h, RgbaPixel colour)
{
    // Every write goes through At, so a rectangle reaching outside the image throws part way
    // through the fill.
    for (int row = y; row < y + h; ++row)
        for (int column = x; column < x + w; ++column)
            At(column, row) = colour;
    // The marker replaces the top-left pixel of a non-empty cell, so the cell's colour is found at
    // any of its other pixels.
    if (w > 0 && h > 0)
        At(x, y) = CellMarker;
}

RgbaPixel CellColour(std::uint32_t index)
{
    // Index 1 gives s = 40503, so red is Expand5(23) = 189, green is Expand6(40) = 162 and blue is
    // Expand5(17) = 140. Indices wrap at ColourCount, so 63488 gives the same colour as 0.
    const std::uint32_t s =
        static_cast<std::uint32_t>((std::uint64_t{index % ColourCount} * ColourStride) % ColourCount);
    return RgbaPixel{Expand5(s % 32u), Expand6(1u + s / 1024u), Expand5((s / 32u) % 32u), 255};
}

namespace {

// The libpng part of the encoder: only plain locals, as a failure longjmps out of it.
bool WriteImage(const png_byte* data, png_uint_32 width, png_uint_32 height, std::vector<std::uint8_t>* out,
                char* message)
{
    // The message array is passed as the error pointer, and it keeps "cannot create a writer" when
    // creation itself fails.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, message, &PngError, &PngWarning);
    if (png == nullptr)
        return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // A nonzero return means PngError has jumped back here; the structures are freed and false
    // reports the failure.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, out, &AppendBytes, &NoFlush);
    // The image is written as non-interlaced 8-bit RGBA, one row of width * 4 bytes at a time from
    // the flat buffer.
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (png_uint_32 y = 0; y < height; ++y)
        png_write_row(png, data + static_cast<std::size_t>(y) * width * 4);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

std::vector<std::uint8_t> EncodePng(const RgbaImage& image)
{
    CheckSize(image.width, image.height);
    // The pixel vector has to match the stated size, or the rows handed to libpng would run past
    // the buffer.
    if (image.pixels.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height))
        throw std::runtime_error("image pixel count does not match its size");
    std::vector<png_byte> data;
    data.reserve(image.pixels.size() * 4);
    // Pixels are already row-major, so flattening them in order gives the top-to-bottom rows that
    // WriteImage expects.
    for (const RgbaPixel& p : image.pixels) {
        data.push_back(p.r);
        data.push_back(p.g);
        data.push_back(p.b);
        data.push_back(p.a);
    }
    std::vector<std::uint8_t> out;
    char message[256] = "cannot create a writer";
    if (!WriteImage(data.data(), static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), &out,
                    message))
        throw std::runtime_error(std::string("libpng: ") + message);
    return out;
}

void WritePng(const std::string& path, const RgbaImage& image)
{
    // Encoding happens before the file is opened, so an encoding failure throws without touching
    // the path. No folders are created here.
    const std::vector<std::uint8_t> bytes = EncodePng(image);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file)
        throw std::runtime_error("cannot create " + path);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!file)
        throw std::runtime_error("cannot write " + path);
}

RgbaImage DecodePng(const std::vector<std::uint8_t>& bytes)
{
    png_image header;
    std::memset(&header, 0, sizeof(header));
    // The simplified read API converts the stored format to 8-bit RGBA because format is set
    // before the finish call.
    header.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&header, bytes.data(), bytes.size()) == 0)
        throw std::runtime_error(std::string("PNG: ") + header.message);
    header.format = PNG_FORMAT_RGBA;
    if (header.width == 0 || header.height == 0 || header.width > 16384 || header.height > 16384) {
        png_image_free(&header);
        throw std::runtime_error("PNG: image size out of range");
    }
    RgbaImage image(static_cast<int>(header.width), static_cast<int>(header.height));
    static_assert(sizeof(RgbaPixel) == 4);
    // A row stride of 0 means tightly packed rows; the static_assert lets the pixel vector serve
    // directly as that buffer.
    if (png_image_finish_read(&header, nullptr, image.pixels.data(), 0, nullptr) == 0) {
        const std::string message = header.message;
        png_image_free(&header);
        throw std::runtime_error("PNG: " + message);
    }
    return image;
}

RgbaImage MakeTileSetImage(int tileSize, int rows)
{
    CheckSize(tileSize * 8, tileSize * rows);
    RgbaImage image(tileSize * 8, tileSize * rows);
    // The sheet is 8 tiles wide, and tile n sits at column n % 8, row n / 8, coloured by
    // CellColour(n). Tile 0 is left unfilled; with 32-pixel tiles, tile 9 starts at (32, 32).
    for (int n = 1; n < 8 * rows; ++n)
        image.FillCell(n % 8 * tileSize, n / 8 * tileSize, tileSize, tileSize,
                       CellColour(static_cast<std::uint32_t>(n)));
    return image;
}

RgbaImage MakeAutotileImage(int tileSize, int frames, std::uint32_t colourBase)
{
    // Each tile is split into half-size blocks: 10 rows by 2 * frames columns across frames tiles
    // wide and 5 tiles tall. The block at (r, c) gets colourBase + r * 2 * frames + c, so with 3
    // frames the block at row 1, column 0 gets base + 6.
    if (tileSize < 2 || tileSize % 2 != 0)
        throw std::runtime_error("autotile size must be even");
    CheckSize(tileSize * frames, tileSize * 5);
    RgbaImage image(tileSize * frames, tileSize * 5);
    const int half = tileSize / 2;
    for (int r = 0; r < 10; ++r)
        for (int c = 0; c < 2 * frames; ++c)
            image.FillCell(c * half, r * half, half, half,
                           CellColour(colourBase + static_cast<std::uint32_t>(r * 2 * frames + c)));
    return image;
}

RgbaImage MakeChipSheet(int cellWidth, int cellHeight, int patterns, int directions, std::uint32_t colourBase)
{
    CheckSize(cellWidth * patterns, cellHeight * directions);
    RgbaImage image(cellWidth * patterns, cellHeight * directions);
    // Rows are directions and columns are patterns; cell (d, p) is coloured colourBase + d *
    // patterns + p.
    for (int d = 0; d < directions; ++d)
        for (int p = 0; p < patterns; ++p)
            image.FillCell(p * cellWidth, d * cellHeight, cellWidth, cellHeight,
                           CellColour(colourBase + static_cast<std::uint32_t>(d * patterns + p)));
    return image;
}

namespace {

void FillRect(RgbaImage& image, int x, int y, int w, int h, RgbaPixel colour)
{
    for (int yy = y; yy < y + h; ++yy)
        for (int xx = x; xx < x + w; ++xx)
            if (xx >= 0 && yy >= 0 && xx < image.width && yy < image.height)
                image.At(xx, yy) = colour;
}

// One figure in the cell at (left, top) of size w x h, facing row `facing` (0 down,
// 1 left, 2 right, 3 up) at walking pattern `pattern` (1 stands).
void DrawFigure(RgbaImage& image, int left, int top, int w, int h, int facing, int pattern, const FigureLook& look)
{
    const RgbaPixel eye{16, 16, 32, 255};
    // Pattern 0 gives a stride of -1, pattern 1 gives 0 and pattern 2 gives +1. For h = 32 the
    // head starts 4 pixels down and is 10 tall, the body starts at 14 and is 10 tall, and the legs
    // start at 24 and are 8 tall.
    const int stride = pattern == 1 ? 0 : (pattern == 0 ? -1 : 1);
    const int cx = left + w / 2;
    const int headW = w / 2;
    const int headH = h * 5 / 16;
    const int headTop = top + h / 8;
    const int bodyTop = headTop + headH;
    const int bodyH = h * 5 / 16;
    const int legTop = bodyTop + bodyH;
    const int legH = top + h - legTop;
    const int headLeft = cx - headW / 2;
    // Head: skin, hair over the top third (all of it from behind).
    FillRect(image, headLeft, headTop, headW, headH, look.skin);
    // Facing up (3) the hair covers the whole head; otherwise it covers the top third.
    FillRect(image, headLeft, headTop, headW, facing == 3 ? headH : headH / 3, look.hair);
    const int eyeY = headTop + headH / 2;
    // Only the down, left and right views get eyes. A side view puts one eye near the front edge
    // and a third of the head in hair at the back, and the two side views mirror each other.
    if (facing == 0) {
        FillRect(image, headLeft + headW / 4, eyeY, 2, 2, eye);
        FillRect(image, headLeft + headW - headW / 4 - 2, eyeY, 2, 2, eye);
    } else if (facing == 1) {
        FillRect(image, headLeft + 1, eyeY, 2, 2, eye);
        FillRect(image, headLeft + headW - headW / 3, headTop, headW / 3, headH, look.hair);
    } else if (facing == 2) {
        FillRect(image, headLeft + headW - 3, eyeY, 2, 2, eye);
        FillRect(image, headLeft, headTop, headW / 3, headH, look.hair);
    }
    // Body and arms; walking swings the arms against the legs.
    const int bodyW = w * 7 / 16;
    const int bodyLeft = cx - bodyW / 2;
    FillRect(image, bodyLeft, bodyTop, bodyW, bodyH, look.shirt);
    const int armW = std::max(2, w / 10);
    // Arms swing only in the front and back views. Pattern 0 makes armSwing +1, lowering the right
    // arm 2 pixels; pattern 2 lowers the left arm.
    const int armSwing = facing == 0 || facing == 3 ? -stride : 0;
    FillRect(image, bodyLeft - armW, bodyTop + 1 + (armSwing < 0 ? 2 : 0), armW, bodyH - 2, look.shirt);
    FillRect(image, bodyLeft + bodyW, bodyTop + 1 + (armSwing > 0 ? 2 : 0), armW, bodyH - 2, look.shirt);
    // Legs: apart and even at rest; a stride lifts one (front and back views) or steps
    // them apart (side views).
    const int legW = std::max(2, bodyW / 3);
    if (facing == 0 || facing == 3) {
        // With legH = 8 the lift is 2: pattern 0 shortens the left leg and pattern 2 the right.
        const int lift = std::max(1, legH / 4);
        FillRect(image, cx - legW - 1, legTop, legW, legH - (stride < 0 ? lift : 0), look.trousers);
        FillRect(image, cx + 1, legTop, legW, legH - (stride > 0 ? lift : 0), look.trousers);
    } else {
        // From the side the legs part; the one that swings forward is lifted a little, so
        // the two strides mirror each other.
        const int step = stride * std::max(2, w / 8);
        const int lift = stride != 0 ? std::max(1, legH / 4) : 0;
        // With w = 32 the step is 4, so the legs stand 8 pixels apart and the second one is
        // lifted. At rest both legs are drawn at the same x.
        FillRect(image, cx - legW / 2 - step, legTop, legW, legH, look.trousers);
        FillRect(image, cx - legW / 2 + step, legTop, legW, legH - lift, look.trousers);
    }
}

bool InRing(int x, int y, int w, int h, int from, int thickness)
{
    // The result covers the band inside the rectangle inset by from but outside the one inset by
    // from + thickness; from 0 with thickness 2 is the outer 2-pixel frame.
    const int inner = from + thickness;
    const bool insideOuter = x >= from && y >= from && x < w - from && y < h - from;
    const bool insideInner = x >= inner && y >= inner && x < w - inner && y < h - inner;
    return insideOuter && !insideInner;
}

}  // namespace

RgbaImage MakeFigureSheet(int cellWidth, int cellHeight, const FigureLook& look)
{
    if (cellWidth < 16 || cellHeight < 16)
        throw std::runtime_error("a figure needs a cell of at least 16 x 16 pixels");
    CheckSize(cellWidth * 3, cellHeight * 4);
    RgbaImage image(cellWidth * 3, cellHeight * 4);
    // Rows are facings and columns are walking patterns, giving 4 x 3 cells.
    for (int facing = 0; facing < 4; ++facing)
        for (int pattern = 0; pattern < 3; ++pattern)
            DrawFigure(image, pattern * cellWidth, facing * cellHeight, cellWidth, cellHeight, facing, pattern, look);
    return image;
}

void OutlineCells(RgbaImage& sheet, int cellWidth, int cellHeight, RgbaPixel colour)
{
    if (cellWidth < 1 || cellHeight < 1 || sheet.width % cellWidth != 0 || sheet.height % cellHeight != 0)
        throw std::runtime_error("the cells do not divide the sheet");
    // Opacity is tested on this unchanged copy, so outline pixels drawn earlier never count as
    // opaque and the outline stays one pixel wide.
    const RgbaImage figures = sheet;
    auto opaque = [&figures](int x, int y) { return figures.At(x, y).a != 0; };
    for (int y = 0; y < sheet.height; ++y)
        for (int x = 0; x < sheet.width; ++x) {
            if (opaque(x, y))
                continue;
            const int left = x / cellWidth * cellWidth;
            const int top = y / cellHeight * cellHeight;
            // Only the four direct neighbours inside the same cell are tested, so a figure never
            // outlines into the next cell. Any transparent pixel touching one with nonzero alpha
            // takes the colour.
            const bool beside = (x > left && opaque(x - 1, y)) || (x + 1 < left + cellWidth && opaque(x + 1, y)) ||
                                (y > top && opaque(x, y - 1)) || (y + 1 < top + cellHeight && opaque(x, y + 1));
            if (beside)
                sheet.At(x, y) = colour;
        }
}

RgbaImage MakeSignSheet(int cellWidth, int cellHeight, RgbaPixel board, RgbaPixel post)
{
    if (cellWidth < 16 || cellHeight < 16)
        throw std::runtime_error("a sign needs a cell of at least 16 x 16 pixels");
    CheckSize(cellWidth * 3, cellHeight * 4);
    RgbaImage image(cellWidth * 3, cellHeight * 4);
    const RgbaPixel ink{40, 24, 8, 255};
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 3; ++column) {
            const int left = column * cellWidth;
            const int top = row * cellHeight;
            // For a 32 x 32 cell the board starts 8 pixels down and is 12 tall. The 4-pixel post
            // is drawn first and reaches the cell bottom, so the board covers its top. The two ink
            // lines sit 4 and 8 pixels into the board and are 22 and 18 pixels wide, and every
            // cell gets the same sign.
            const int boardTop = top + cellHeight / 4;
            const int boardH = cellHeight * 3 / 8;
            FillRect(image, left + cellWidth / 2 - 2, boardTop, 4, top + cellHeight - boardTop, post);
            FillRect(image, left + 2, boardTop, cellWidth - 4, boardH, board);
            // Two lines of "writing".
            FillRect(image, left + 5, boardTop + boardH / 3, cellWidth - 10, 1, ink);
            FillRect(image, left + 5, boardTop + 2 * boardH / 3, cellWidth - 14, 1, ink);
        }
    return image;
}

RgbaPixel WindowSkinPixel(int part, int x, int y, RgbaPixel border, RgbaPixel light, RgbaPixel fill)
{
    // The piece is a 3 x 3 grid of part-sized squares, for example 24 x 24 for part 8. The four
    // corner pixels get RgbaPixel{}, the outer 2-pixel ring the border, the next 1-pixel ring the
    // light and the rest the fill.
    const int size = 3 * part;
    // The outermost corner pixels are cut off, rounding the corners.
    const bool cornerX = x == 0 || x == size - 1;
    const bool cornerY = y == 0 || y == size - 1;
    if (cornerX && cornerY)
        return RgbaPixel{};
    if (InRing(x, y, size, size, 0, 2))
        return border;
    if (InRing(x, y, size, size, 2, 1))
        return light;
    return fill;
}

RgbaImage MakeWindowSkin(int part, RgbaPixel border, RgbaPixel light, RgbaPixel fill)
{
    if (part < 4)
        throw std::runtime_error("a window skin part is at least 4 pixels");
    CheckSize(3 * part, 3 * part);
    RgbaImage image(3 * part, 3 * part);
    // Every pixel is set from WindowSkinPixel, so the whole square is covered, corners included.
    for (int y = 0; y < 3 * part; ++y)
        for (int x = 0; x < 3 * part; ++x)
            image.At(x, y) = WindowSkinPixel(part, x, y, border, light, fill);
    return image;
}

RgbaImage MakeChoiceCursor(int part, int frames, const std::vector<RgbaPixel>& colours)
{
    if (part < 3 || frames < 1 || colours.empty())
        throw std::runtime_error("a choice cursor needs parts of 3 pixels, a frame and a colour");
    CheckSize(3 * part, 3 * part * frames);
    RgbaImage image(3 * part, 3 * part * frames);
    // Frames are stacked vertically, each 3 * part square, and only the outer 2-pixel ring is
    // drawn. Frame f uses colours[f % count], so 4 frames with 2 colours alternate.
    for (int f = 0; f < frames; ++f)
        for (int y = 0; y < 3 * part; ++y)
            for (int x = 0; x < 3 * part; ++x)
                if (InRing(x, y, 3 * part, 3 * part, 0, 2))
                    image.At(x, f * 3 * part + y) = colours[static_cast<std::size_t>(f) % colours.size()];
    return image;
}

RgbaImage MakePageCursor(int size, int frames, RgbaPixel colour)
{
    if (size < 4 || frames < 1)
        throw std::runtime_error("a page cursor is at least 4 pixels and has a frame");
    CheckSize(size, size * frames);
    RgbaImage image(size, size * frames);
    // Each frame holds a triangle of size / 2 rows, and row r spans x = r to size - 1 - r.
    const int rows = size / 2;
    for (int f = 0; f < frames; ++f) {
        // Frame f is moved down f pixels, capped at size - rows so the triangle stays in its
        // frame. For size 8 the offset runs 0, 1, 2, 3, 4, 4...
        const int top = f * size + std::min(f, size - rows);
        for (int r = 0; r < rows; ++r)
            FillRect(image, r, top + r, size - 2 * r, 1, colour);
    }
    return image;
}

}  // namespace GameData
