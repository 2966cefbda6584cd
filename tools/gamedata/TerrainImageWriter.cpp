// Grass, water and flower beds drawn pixel by pixel from small rules: a hash for the
// speckle of grass, sand and soil, and for the autotiles the distance of a pixel from the
// open sides of its quarter, which every section shares, so the drawer's joins are clean.

#include "TerrainImageWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>

namespace GameData {

namespace {

constexpr double Pi = 3.14159265358979323846;
constexpr int Sections = 5;

// A well-mixed 32-bit hash of three small integers (position and a variant).
std::uint32_t Hash(int a, int b, int c)
{
    std::uint32_t h = static_cast<std::uint32_t>(a) * 0x9E3779B1u ^ static_cast<std::uint32_t>(b) * 0x85EBCA77u ^
                      static_cast<std::uint32_t>(c) * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return h;
}

void CheckAutotile(int tileSize, int frames)
{
    if (tileSize < 16 || tileSize % 8 != 0 || frames < 1)
        throw std::runtime_error("a drawn autotile needs a tile size, a multiple of 8 of at least 16, and a frame");
    if (tileSize * frames > 16384)
        throw std::runtime_error("too many autotile frames");
}

void CheckPixel(int tileSize, int section, int x, int y)
{
    if (section < 0 || section >= Sections || x < 0 || y < 0 || x >= tileSize || y >= tileSize)
        throw std::out_of_range("autotile pixel outside its section");
}

template <typename PixelOf>
RgbaImage MakeAutotile(int tileSize, int frames, PixelOf pixelOf)
{
    CheckAutotile(tileSize, frames);
    RgbaImage image(tileSize * frames, tileSize * Sections);
    for (int frame = 0; frame < frames; ++frame)
        for (int section = 0; section < Sections; ++section)
            for (int y = 0; y < tileSize; ++y)
                for (int x = 0; x < tileSize; ++x)
                    image.At(frame * tileSize + x, section * tileSize + y) = pixelOf(frame, section, x, y);
    return image;
}

}  // namespace

double AutotileInsideDistance(int tileSize, int section, int x, int y, double inset, double rounding)
{
    CheckPixel(tileSize, section, x, y);
    const int half = tileSize / 2;
    const double u = (x < half ? x : tileSize - 1 - x) + 0.5;   // from the quarter's outer vertical edge
    const double v = (y < half ? y : tileSize - 1 - y) + 0.5;   // from its outer horizontal edge
    switch (section) {
    case 1:
        return u;
    case 2:
        return v;
    case 3:
        return std::hypot(u, v);
    case 4:
        return tileSize;
    default: {
        const double centre = inset + rounding;
        if (u < centre && v < centre)
            return centre - std::hypot(centre - u, centre - v);
        return std::min(u, v);
    }
    }
}

// ---- grass ----

RgbaPixel GrassPixel(int tileSize, int variant, int x, int y)
{
    if (x < 0 || y < 0 || x >= tileSize || y >= tileSize)
        throw std::out_of_range("grass pixel outside its tile");
    const RgbaPixel base{80, 152, 64, 255};
    const RgbaPixel mid{72, 140, 56, 255};
    const RgbaPixel blade{52, 116, 44, 255};
    const RgbaPixel tip{116, 184, 80, 255};
    // A blade is two pixels tall: its seed and the pixel above the seed (wrapping, so the
    // tile repeats without a seam).
    const bool seed = Hash(x, y, variant) % 9 == 0;
    const bool seedBelow = Hash(x, (y + 1) % tileSize, variant) % 9 == 0;
    if (seed || seedBelow)
        return blade;
    const std::uint32_t h = Hash(x, y, variant + 101);
    if (h % 23 == 5)
        return tip;
    return h % 4 == 1 ? mid : base;
}

RgbaImage MakeGrassTileSet(int tileSize, int variants)
{
    if (tileSize < 8 || variants < 1 || variants > 7)
        throw std::runtime_error("a grass tile set holds 1 to 7 variants of tiles of at least 8 pixels");
    RgbaImage image(8 * tileSize, tileSize);
    for (int v = 0; v < variants; ++v)
        for (int y = 0; y < tileSize; ++y)
            for (int x = 0; x < tileSize; ++x)
                image.At((v + 1) * tileSize + x, y) = GrassPixel(tileSize, v, x, y);
    return image;
}

// ---- water ----

RgbaPixel WaterPixel(int tileSize, int frames, int frame, int section, int x, int y, const WaterLook& look)
{
    CheckAutotile(tileSize, frames);
    const int shore = tileSize * 3 / 16;
    const double inside = AutotileInsideDistance(tileSize, section, x, y, shore, tileSize / 4.0);
    const int f = ((frame % frames) + frames) % frames;
    if (inside < 0.0)
        return RgbaPixel{};   // beyond a lone corner's rounded shore: the ground shows
    if (inside < shore - 2)
        return Hash(x, y, 7) % 7 == 0 ? look.wetSand : look.sand;
    if (inside < shore)
        return look.wetSand;
    const int foam = 1 + f % 2;
    if (inside < shore + foam)
        return look.foam;
    // Ripples: short dashes on the quarter-tile rows, each row bent by a sine across the
    // tile; over the frames the dashes drift one whole tile to the right, so the loop
    // closes, and each dash keeps its length (some rows have gaps instead).
    if (inside >= shore + 3) {
        const double phase = 2.0 * Pi * f / frames;
        const int wobble = static_cast<int>(std::lround(std::sin(2.0 * Pi * x / (tileSize / 2.0) + phase)));
        const int row = y + wobble + tileSize;
        const int band = row / (tileSize / 4) % 4;
        const int travelled = x - f * tileSize / frames + band * (tileSize / 8) + tileSize;
        const int dash = travelled / (tileSize / 2) % 2;
        const std::uint32_t h = Hash(band, dash, 3);
        const int length = tileSize / 8 + static_cast<int>(h % 3);
        if (row % (tileSize / 4) == 0 && h % 3 != 0 && travelled % (tileSize / 2) < length)
            return look.ripple;
    }
    // Shallow water near the shore, deep beyond, dithered where they meet.
    const double deepFrom = shore + 2 + tileSize * 5 / 32;
    if (inside < deepFrom)
        return look.shallow;
    if (inside < deepFrom + 2)
        return (x + y) % 2 == 0 ? look.shallow : look.deep;
    return look.deep;
}

RgbaImage MakeWaterAutotile(int tileSize, int frames, const WaterLook& look)
{
    return MakeAutotile(tileSize, frames, [&](int frame, int section, int x, int y) {
        return WaterPixel(tileSize, frames, frame, section, x, y, look);
    });
}

// ---- flowers ----

RgbaPixel FlowerPixel(int tileSize, int frames, int frame, int section, int x, int y, const FlowerLook& look)
{
    CheckAutotile(tileSize, frames);
    CheckPixel(tileSize, section, x, y);
    const double inset = 1.0;
    const double rounding = tileSize / 4.0;
    if (AutotileInsideDistance(tileSize, section, x, y, inset, rounding) < inset)
        return RgbaPixel{};
    // The blossom of this pixel's grid cell, if it has one (four in five do). Eyes sit at
    // the cell's middle or one pixel up and left of it, so a blossom with its lean stays
    // inside its cell (at 32 pixels a tile), and the cells never straddle a quarter's edge.
    const int grid = tileSize / 4;
    const int i = x / grid;
    const int j = y / grid;
    const std::uint32_t h = Hash(i, j, 31);
    const int eyeX = i * grid + grid / 2 - static_cast<int>(h % 2);
    const int eyeY = j * grid + grid / 2 - static_cast<int>(h / 2 % 2);
    if (h / 64 % 5 != 0 && AutotileInsideDistance(tileSize, section, eyeX, eyeY, inset, rounding) >= 4.0) {
        const int f = ((frame % frames) + frames) % frames;
        static const int leanOf[4] = {0, 1, 0, -1};
        int lean = (frames >= 4 ? leanOf[f % 4] : f % 2) * (h / 4 % 2 == 0 ? 1 : -1);
        // A blossom at the bed's edge does not lean out of it.
        if (lean != 0 && AutotileInsideDistance(tileSize, section, eyeX + lean, eyeY, inset, rounding) < 4.0)
            lean = 0;
        const int dx = x - (eyeX + lean);
        const int dy = y - eyeY;
        if (dx == 0 && dy == 0)
            return look.eye;
        if (std::abs(dx) + std::abs(dy) <= 2)
            return look.petals[h / 8 % 4];
        if (x == eyeX && y == eyeY + 3)
            return look.leaf;
    }
    return Hash(x, y, 17) % 5 == 0 ? look.soilDark : look.soil;
}

RgbaImage MakeFlowerAutotile(int tileSize, int frames, const FlowerLook& look)
{
    return MakeAutotile(tileSize, frames, [&](int frame, int section, int x, int y) {
        return FlowerPixel(tileSize, frames, frame, section, x, y, look);
    });
}

}  // namespace GameData
