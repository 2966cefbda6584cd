#pragma once

// Drawn ground for a game to show: grass tiles, a water autotile with a sandy shore, foam
// and moving ripples, and a flower-bed autotile whose blossoms sway.
//
// The autotiles follow the layout the tile-map drawer reads: `frames` frames side by
// side, each one tile wide, and five sections stacked, each one tile tall. A cell takes
// each of its quarters from the same quarter of the section its corner digit names:
// 0 a corner with no neighbour on either side, 1 an edge joined above or below only,
// 2 an edge joined left or right only, 3 an inner corner (joined on both sides, not
// across the diagonal), 4 the inside. Every section is drawn from one rule, the distance
// of a pixel from the nearest open side (AutotileInsideDistance), so quarters of any two
// sections that the corner codes put side by side meet without a seam, and a lone cell
// is a rounded pool or bed.

#include "ImageWriter.h"

namespace GameData {

// How far the centre of pixel (x, y) of a tile of `section` (0 to 4) lies inside the
// joined area, in pixels: for each quarter the open sides are those its section leaves
// open (the tile's outer vertical edge for section 1, the horizontal one for 2, both for
// 0, the outer corner point for 3, none for 4 which answers tileSize). Section 0's
// corner is rounded with radius `rounding` beyond the distance `inset` (the contour at
// that distance is a quarter circle).
double AutotileInsideDistance(int tileSize, int section, int x, int y, double inset, double rounding);

// ---- grass ----

// The grass of variant v (0, 1, 2, ...): a green ground speckled with short darker blades
// and lighter tips, the same noise on every tile of a variant (so tiles repeat without a
// seam) and different between variants.
RgbaPixel GrassPixel(int tileSize, int variant, int x, int y);
// A base tile-set image one row of 8 tiles: tile 0 empty (transparent), tiles 1 to
// `variants` grass variants 0 to variants - 1, the rest empty. Throws std::runtime_error
// unless 1 <= variants <= 7 and tileSize >= 8.
RgbaImage MakeGrassTileSet(int tileSize, int variants);

// ---- water ----

// The water autotile's colours. The shore is the band of pixels less than 3/16 of a tile
// inside the joined area (a lone cell's corners rounded with a quarter-tile radius, and
// clear beyond the rounding): sand, its last two pixels wet; then foam one pixel wide (two in odd frames, as the
// water laps); then water, shallow near the shore and deep beyond, crossed by short
// ripple dashes that drift one tile to the right over the frames.
struct WaterLook {
    RgbaPixel sand{216, 192, 136, 255};
    RgbaPixel wetSand{168, 144, 96, 255};
    RgbaPixel foam{224, 240, 248, 255};
    RgbaPixel shallow{72, 144, 208, 255};
    RgbaPixel deep{40, 96, 176, 255};
    RgbaPixel ripple{152, 200, 240, 255};
};

// The pixel of section `section` at (x, y) of animation frame `frame` of `frames`.
RgbaPixel WaterPixel(int tileSize, int frames, int frame, int section, int x, int y, const WaterLook& look = {});
// The whole image: frames x tileSize wide, 5 x tileSize tall. Throws std::runtime_error
// unless tileSize is a multiple of 8 of at least 16 and frames is at least 1.
RgbaImage MakeWaterAutotile(int tileSize, int frames, const WaterLook& look = {});

// ---- flowers ----

// The flower bed: dark soil (speckled) with rounded outer corners, and on it blossoms on
// a grid of four by four per tile (each inside its own quarter, so none is cut by a
// quarter's edge; four in five grid places hold one): a yellow eye, a diamond of petals
// in one of the petal colours and a stem below. A blossom is drawn where its eye lies at
// least 4 pixels inside the bed; the outermost pixel of the bed stays clear, so the
// ground shows around it. Over the frames each blossom leans one pixel to one side, back,
// and to the other, unless that would take its eye nearer the bed's edge than 4 pixels.
struct FlowerLook {
    RgbaPixel soil{112, 80, 48, 255};
    RgbaPixel soilDark{88, 60, 36, 255};
    RgbaPixel eye{248, 216, 64, 255};
    RgbaPixel leaf{40, 112, 40, 255};
    RgbaPixel petals[4] = {{240, 120, 168, 255}, {248, 248, 248, 255}, {208, 64, 104, 255}, {136, 176, 248, 255}};
};

RgbaPixel FlowerPixel(int tileSize, int frames, int frame, int section, int x, int y, const FlowerLook& look = {});
// The whole image, as MakeWaterAutotile.
RgbaImage MakeFlowerAutotile(int tileSize, int frames, const FlowerLook& look = {});

}  // namespace GameData
