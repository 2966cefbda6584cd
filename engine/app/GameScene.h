#pragma once

// The game scene: what the engine draws besides the global game state (the drawing
// records of the player, its followers and the map's events, the tile-map drawer, the
// panorama and fog scroll blocks, the row buckets of the map draw), the frame timing and
// the two-entry scene table. Start-up builds one; the restart loop calls the entry of the
// current scene index; entry 1 runs the game frame by frame.
//
// The sprites, the tile-map drawer and the message and choice windows belong to
// subsystems that the scene reaches through SceneServices; the scene keeps only what is
// its own (the scroll blocks, the row buckets, the timing). The library calls it makes go
// through SceneLibrary, which starts filled with the library's own functions so that a
// test may record the draw order. The row buckets are plain data with pure operations:
// the map draw's order can be worked out from character positions alone.
//
// Main thread only.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "app/FrameTiming.h"
#include "picture/PictureDraw.h"

struct GameScene;

// ---- the row buckets of the map draw ----

// Character codes in the buckets: k >= 0 map event k, -10 the player, -11 to -15 the
// followers 0 to 4. Scene_NextCharacterToDraw also answers -1 (done) and -1000 - r
// (tile layer 1, map row r); an r that names no row comes out as -998 and is skipped.
inline constexpr int SceneCode_Player = -10;
inline constexpr int SceneCode_Follower0 = -11;
inline constexpr int SceneCode_Done = -1;
inline constexpr int SceneCode_TileRowBase = -1000;

struct SceneRowBuckets {
    // Bucket 0 drawn first, then 1 (interleaved with the tile layer 1 rows), then 2; each
    // a vector of sub-rows, each sub-row the codes listed in it.
    std::array<std::vector<std::vector<int>>, 3> buckets;
    // The walk's position: sub-row, index within it, bucket; whether the tile row that
    // follows the current sub-row was already given.
    int subRow = 0;
    int index = 0;
    int subRowsToScan = 0;
    int bucket = 0;
    bool rowCodeGiven = false;
    // Pixels per sub-row: tileSize / 8, or / 12 for 48-pixel tiles.
    int tileSubdivision = 4;
    int subRowOffset = 0;
};

// What the bucketing and the walk read of the screen and the map.
struct SceneMapView {
    int screenHeight = 480;
    int pixelScale = 1;
    int tileSize = 32;
    int mapHeight = 15;      // in tiles
    bool loopY = false;
    // 0 plain, 1 zoomed, 2 zoomed without the lower bounds; with the zoom percentage and
    // the scroll row value of the zoomed modes.
    int zoomMode = 0;
    int zoomPercent = 100;
    int scrollRow = 0;
};

// One character to bucket. screenY is its draw-order y (Game_Character::GetScreenZ),
// graphicHeight its chip cell height in pixels; bucket 0, 1 or 2 (for map events: 0 drawn
// below the others, 1 plain, 2 the upper group; the player's entry gives the bucket of
// the whole party).
struct SceneBucketEntry {
    int code = 0;
    int screenY = 0;
    int graphicHeight = 0;
    int bucket = 1;
};

// Pixels per sub-row for a tile size.
int Scene_TileSubdivision(int tileSize);

// Fills the buckets: map events of bucket 0, then of bucket 1, in event order; the
// followers 4 down to 0 and the player into the player's bucket; map events of bucket 2.
// Characters below the top or too far below the view are left out (the player never).
// The walk starts afresh.
void Scene_BucketCharactersByRow(SceneRowBuckets& rows, const SceneMapView& view,
                                 std::span<const SceneBucketEntry> characters);

// The next code of the draw order, for the view's top y in map pixels.
int Scene_NextCharacterToDraw(SceneRowBuckets& rows, const SceneMapView& view, int topY);

// The top y of the character walk: the map scroll y (quarter pixels) in map pixels,
// brought into the map's height.
int Scene_MapTopY(std::int32_t scrollY, int mapHeight, int tileSize, int screenHeight, bool loopX, bool loopY);

// ---- map change ----

// The map scroll (quarter pixels) that centres the view on a destination in half tiles,
// with the screen offset in pixels; kept inside the map on an axis that does not loop.
std::int32_t Scene_CentreScroll(std::int32_t destination, int viewSize, std::int32_t screenOffset, int tileSize,
                                std::int32_t mapTiles, bool loops);

// ---- pictures ----

// ---- the scene ----

using SceneEntry = void (*)(GameScene& scene);

struct GameScene {
    // Map scroll in pixels (the map state's quarter pixels / 4), copied every frame.
    int mapOriginX = 0;
    int mapOriginY = 0;
    // Panorama and fog scroll state: two ints -1, then zeros, after a reset.
    std::array<std::int32_t, 12> panoramaScroll{};
    std::array<std::int32_t, 12> fogScroll{};
    SceneRowBuckets rowBuckets;
    // The frame timing (drawThisFrame, the accumulator, the periods, frameDrawn) and the
    // clock it runs on: the library's, or a test's.
    FrameTiming timing;
    FrameClock clock;
    // For the status overlay: the microsecond starts of the last four frames (newest
    // first) and the last update's and draw's durations.
    std::array<std::int64_t, 4> frameStampsUs{};
    std::int64_t updateDurationUs = 0;
    std::int64_t drawDurationUs = 0;
    // Entry 0 Scene_Empty, entry 1 Scene_EnterMainLoop.
    std::array<SceneEntry, 2> sceneTable{};
};

// The frame counter: one more each frame, modulo 10,000,000.
extern std::int32_t Scene_FrameCounter;

// Set by the save reader when a save left the tile layers out: the next resume reloads
// the current map's tiles.
void Scene_SetTileLayersMissing(bool missing);

// Builds the scene (its construction ends in Scene_Reset) with the start-up values of
// its windows. Never null.
GameScene* Scene_Create();
// The scene that Scene_Create made last and that is not destroyed yet; null when none.
GameScene* Scene_Active();
// Tears the scene down; null does nothing.
void Scene_Destroy(GameScene* scene);

// Makes the interpreters measure a frame on the active scene's clock, from the start the
// frame timing took (an endless loop's report names the time its frame had run); no
// time passes while no scene exists. Once at start-up.
void Scene_InstallFrameClock();

// Re-creates the message and choice window images and opens the mask screen with its use
// turned off. Every restart pass.
void Scene_InitWindows(GameScene& scene);

// Calls the scene-table entry at sceneIndex (0 does nothing, 1 runs the main loop until
// the scene index is no longer 1 or the window closes). Other indices do nothing.
void Scene_CallEntry(GameScene& scene, int sceneIndex);

// Rebuilds the sprites and the tile-map drawer from the current game state and resets
// the scroll blocks.
void Scene_Reset(GameScene& scene);

void Scene_Empty(GameScene& scene);
void Scene_EnterMainLoop(GameScene& scene);
// Runs frames until the scene index is no longer 1 or the window closes.
void Scene_RunMainLoop(GameScene& scene);
// One frame: the resume after a restart or load, the update, and the draw when the frame
// timing chose to draw.
void Scene_UpdateAndDraw(GameScene& scene);
// Enters the destination map of the runtime state (loading it when it is another map),
// places the player and scrolls the view onto it.
void Scene_ChangeMap(GameScene& scene);
// The map layers with the characters between them.
void Scene_DrawMap(GameScene& scene);

// ---- the library calls of the scene ----

struct SceneLibraryCalls {
    int (*PumpWindowMessages)();
    int (*PresentBackBuffer)();
    // EraseDrawTargetRect without a rectangle: the whole draw target.
    int (*EraseDrawTargetRect)();
    int (*EraseDrawTarget)();
    int (*ChangeDrawBright)(int red, int green, int blue);
    int (*ChangeBlendMode)(int mode, int param);
    int (*ChangeDrawMode)(int mode);
    // A box (x1, y1)-(x2, y2) in a MakeScreenColorCode colour; fill 1 filled.
    int (*RenderRectangle)(int x1, int y1, int x2, int y2, int red, int green, int blue, int fill);
    int (*RenderGraph)(int x, int y, int graph, int trans);
    int (*OpenMaskScreen)();
    int (*SetMaskScreenUseFlag)(int flag);
    // The first point-of-view value of pad 1's DirectInput state (-1 centred or absent).
    int (*FirstPadPov)();
    int (*IsMainWindowActive)();
};
extern SceneLibraryCalls SceneLibrary;
// The library's own functions.
SceneLibraryCalls Scene_LibraryCalls();
