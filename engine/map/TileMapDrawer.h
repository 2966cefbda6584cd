#pragma once

// The tile-map drawer: draws the current map's three tile layers in the three passes that
// the game scene weaves around the characters (pass 0 before them, pass 1 one screen row
// at a time between them, pass 2 after them). Every layer of every visible cell is drawn
// exactly once a frame, in layer order, in the earliest pass its draw class allows; a
// per-cell progress table shared by the passes remembers how far each cell got.
//
// Images come from the graphic cache through MapDrawGraphics: the base tile image cut
// into tiles (plain tile n is element n + 1), each autotile image cut into half-tile
// quarters (quarter column c, row r of an image F frames wide is element 1 + r × 2F + c).
// An autotile cell value k × 100000 + abcd composes its four quarters from sections a, b,
// c and d of the current animation frame.
//
// Size problems of the images go to the engine's error report (Ev_ShowError) and drawing
// goes on; a negative cell is reported and ends the game through the normal path (scene
// index -1, data-error exit status): the pass stops and nothing more is drawn until reset.
//
// Tile mode 1 draws the map from the game-system state's list of images instead (filled
// by an event command): a cell value names an image (plain tile v image v + 33, autotile k
// image k), drawn whole at the cell plus the image's offsets, one frame of a vertical
// strip at a time. Runs of empty cells are skipped through a table, built once per view
// position, that chains each row's cells with tiles. Columns never wrap in this mode:
// a view column whose map column lies left or right of the map shows nothing, even on a
// map that loops in x (rows wrap on a map that loops in y).
//
// Main thread only. The drawer leaves the library's blend mode at (0, 255).

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// How the drawer reaches the graphic cache and the library. The library calls start
// filled with the library's own functions (a test may record them instead); the two cache
// entries start null, which means every image is missing and no tile is drawn.
struct MapDrawGraphicsTable {
    // Loads a file into the graphic cache unless it is there: columns and rows, or with
    // cellSizeFlag 1 the part width and height in pixels. True when the name is cached
    // afterwards (or empty); false after the cache reported the failure.
    bool (*loadGraphic)(int columns, int rows, int cellSizeFlag, const std::string& name) = nullptr;
    // The handles of a cached file: element 0 the whole image, then its parts row by row.
    // Null when the name is not cached (for instance after the cache was emptied).
    const std::vector<int>* (*cachedHandles)(const std::string& name) = nullptr;

    int (*RenderGraph)(int x, int y, int graph, int trans) = nullptr;
    int (*RenderGraphStretched)(int x1, int y1, int x2, int y2, int graph, int trans) = nullptr;
    int (*RenderGraphStretchedF)(float x1, float y1, float x2, float y2, int graph, int trans) = nullptr;
    int (*ChangeBlendMode)(int mode, int param) = nullptr;
    int (*SetMaskScreenUseFlag)(int flag) = nullptr;
    int (*QueryGraphSize)(int graph, int* width, int* height) = nullptr;
};
extern MapDrawGraphicsTable MapDrawGraphics;
// The library's functions, no cache.
MapDrawGraphicsTable MapDraw_LibraryGraphics();

inline constexpr int MapDraw_AutotileCount = 31;
inline constexpr int MapDraw_ProgressSide = 200;

struct MapDraw {
    std::string baseFile;
    std::array<std::string, MapDraw_AutotileCount> autotileFiles;
    // -1 none, else 0: the base image was loaded for baseFile (the handles themselves are
    // read from the cache at every pass, so an emptied cache is noticed).
    int baseGraphic = -1;
    std::array<int, MapDraw_AutotileCount> autotileGraphics{};
    std::array<int, MapDraw_AutotileCount> autotileFrameCounts{};
    // One per tile id: 0 drawn in pass 0, 1 in pass 1, 2 in pass 2.
    std::vector<std::uint8_t> drawClasses;
    std::array<std::uint8_t, MapDraw_AutotileCount> autotilePresent{};
    int animationFrame = 0;
    std::vector<int> progress = std::vector<int>(MapDraw_ProgressSide * MapDraw_ProgressSide, -1);
    int originX = 0;
    int originY = 0;
    // Set by the tile-changing event commands; the scene's refresh takes it.
    bool tileFlagsChanged = false;
    // A negative cell ended the game: nothing more is drawn until the next reset.
    bool ended = false;
    // The drawer has drawn a pass since its reset (the position-information command reads
    // the animation frame only then).
    bool current = false;

    // ---- tile mode 1 ----
    // Per visible cell (view row and column counted from the first visible ones) the last
    // layer drawn this frame, -1 none.
    std::vector<int> mode1Progress = std::vector<int>(MapDraw_ProgressSide * MapDraw_ProgressSide, -1);
    // Per visible row (counted from the first visible row), per view column u (counted
    // from the first visible column): for a column with tiles, and for column 0, the next
    // column with tiles; after the row's last one the column count (past the end).
    std::vector<int> mode1Skip = std::vector<int>(MapDraw_ProgressSide * MapDraw_ProgressSide, 0);
    // The view the skip table was built for: the map cell under the first visible cell
    // (not wrapped), the table's columns and rows, the map size. Unset before a build.
    bool mode1SkipBuilt = false;
    std::array<std::int64_t, 6> mode1SkipView{};
    // The file names the images were loaded for, the whole image of each (0: none, the
    // image is not drawn) and its frames, read again from the cache every frame.
    std::vector<std::string> mode1Files;
    std::vector<int> mode1Images;
    std::vector<std::vector<int>> mode1Parts;
};

// The scene's one drawer.
extern MapDraw MapDrawer;

void MapDraw_Reset();
void MapDraw_BuildTileFlags();
void MapDraw_LoadTileSetImages();
// Pass 0, 1 or 2; row is the map row of pass 1 and ignored otherwise.
void MapDraw_DrawTileLayer(int pass, int row);
// The same in tile mode 1 (MapDraw_DrawTileLayer calls it in that mode).
void MapDraw_DrawTileRows(int pass, int row);
// Tile facts for the position-information command: kind 0 pattern digits, 1 animation
// frame (from 1), 2 frame count, 3 element number of a quarter, 4 animation cycle length,
// 5 value, others kind itself. x and y in half tiles.
int MapDraw_GetTileInfo(int kind, int value, int x, int y, int layer, bool perQuarter);

// The row iteration values of a screen: the end row for a screen height (or the end
// column for a width) in pixels already divided by the pixel scale.
int MapDraw_EndCount(int screenPixels, int tileSize);

// The four element numbers (top-left, top-right, bottom-left, bottom-right) of an autotile
// cell value at an animation frame, for an image of `frames` frames.
std::array<int, 4> MapDraw_AutotileElements(std::int32_t value, int animationFrame, int frames);

// Fills the scene's MapDraw_* entries (reset, tile-flag refresh, tile layer) and the
// interpreter's tile-mode and tile-changed entries with this drawer.
void MapDraw_InstallServices();
