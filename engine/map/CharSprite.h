#pragma once

// The drawing record of one character on the map (the player, a follower or a map
// event) and its images: the chip sheet cut into cells, the shadow graphic and up to five
// overlay sheets of the same size. The record holds only indices into the engine's
// graphic cache; the images themselves belong to the cache, which lives beside the
// pictures and is reached through CharSpriteCache below. Drawing a character for one
// frame (cell choice, placement with shake and zoom, culling, opacity, bush and colour
// passes) is CharSprite_Update. The decision that shapes the file: loading runs every
// frame for every character, so its first test (nothing changed) compares three values
// and allocates nothing.
//
// Main thread only. The blend mode, draw brightness and mask setting are library-wide
// and are left as the last draw set them, apart from the brightness after a colour pass.

#include <cstdint>
#include <string>
#include <vector>

struct Game_Character;

struct CharSprite {
    std::int32_t graphic = -1;          // cache index of the chip image, -1 none
    std::int32_t cell = 0;              // element of the entry: 0 whole image, 1 + k part k
    std::int32_t shadowCell = 0;
    std::int32_t shadowGraphic = -1;
    Game_Character* character = nullptr;   // not owned; its `sprite` points back here
    std::int32_t screenX = 0;           // feet centre, shake included
    std::int32_t screenY = 0;
    std::int32_t priority = 0;          // 999 when the character is on top
    std::int32_t depth = 0;             // screen y of the ground under the character
    std::int32_t opacity = 0;
    std::int32_t blend = 0;
    std::int32_t tileGraphic = -1;      // pageGraphic the images were made for
    std::int32_t halfCellWidth = 0;
    std::int32_t anchorHeight = 0;
    std::int32_t shadowHalfWidth = 0;
    std::int32_t shadowHeight = 0;
    std::string chipFile;               // graphicFile the images were made for
    std::uint8_t loadFailed = 0;        // never cleared: the sprite is rebuilt instead
    std::int32_t cellWidth = 0;
    std::int32_t cellHeight = 0;
    std::int32_t layout = 0;            // 0 plain, 1 "T.png", 2 "TX.png", -1 "$.png"
    std::int32_t cellsPerRow = 6;
    std::int32_t shadowCellsPerRow = 0;
    std::vector<std::int32_t> overlayGraphics;
    std::vector<std::string> overlayFiles;
    std::vector<std::int32_t> overlayHalfWidths;
    std::vector<std::int32_t> overlayHeights;
    std::vector<std::int32_t> overlayCellWidths;
    std::vector<std::int32_t> overlayCellHeights;
};

// ---- the graphic cache, as the sprites use it ----
// Each entry is filled by the cache's owner; an entry left null answers as if every
// image were missing (no entry, no elements), so a sprite then draws nothing.
struct CharSpriteCacheTable {
    // Loads a file into the cache unless it is there (the first load fixes the
    // division): cellSize 1 makes columns and rows the pixel size of one part, else
    // their counts. The entry's index, or -1 after the cache reported the failure.
    int (*Load)(int columns, int rows, int cellSize, const std::string& name) = nullptr;
    // The number of elements (whole image and parts) of entry `index`; 0 when there is
    // no such entry.
    int (*ElementCount)(int index) = nullptr;
    // The graph handle of element `element` of entry `index`; -1 when absent.
    int (*Element)(int index, int element) = nullptr;
};
extern CharSpriteCacheTable CharSpriteCache;

// ---- the library's drawing calls ----
// Starts filled with the library's own functions; a test may put recorders in place.
struct CharSpriteGraphicsCalls {
    int (*ChangeBlendMode)(int mode, int param);
    int (*ChangeDrawBright)(int red, int green, int blue);
    int (*RenderGraph)(int x, int y, int graph, int trans);
    int (*RenderGraphStretched)(int x1, int y1, int x2, int y2, int graph, int trans);
    int (*RenderGraphPart)(int x, int y, int srcX, int srcY, int width, int height, int graph, int trans, int turnX,
                           int turnY);
    int (*DeriveSubGraph)(int x, int y, int width, int height, int graph);
    int (*DisposeGraph)(int graph);
    int (*SetMaskScreenUseFlag)(int flag);
    int (*QueryGraphSize)(int graph, int* width, int* height);
};
extern CharSpriteGraphicsCalls CharSpriteGraphics;
CharSpriteGraphicsCalls CharSprite_LibraryGraphics();

// Both tables back to their start values (tests).
void CharSprite_ResetTables();

// ---- the record ----

// Defaults, the two-way link with the character (when one is given), then one update.
void CharSprite_Construct(CharSprite& sprite, Game_Character* character);
// Brings the images in line with the character's graphic settings. Failures set the
// load-failed byte.
void CharSprite_LoadChipImage(CharSprite& sprite);
// Draws the character for this frame. Nothing without a character.
void CharSprite_Update(CharSprite& sprite);

// ---- the pieces of the frame's arithmetic, for the drawer and its tests ----

// The chip cell of a character on a sheet of `cellsPerRow` cells per row with the
// given layout (0, 1 or 2), and the shadow cell on `shadowCellsPerRow`.
struct CharSpriteCells {
    std::int32_t cell = 0;
    std::int32_t shadowCell = 0;
};
CharSpriteCells CharSprite_ChooseCells(const Game_Character& character, int layout, int cellsPerRow,
                                       int shadowCellsPerRow, int patterns);

// The library blend mode and parameter for a character blend mode (0..3); false for
// any other mode, which leaves the blend mode unchanged.
bool CharSprite_LibraryBlend(int blendMode, int opacity, bool inBush, int& mode, int& param);

// True when the character stands on two bush tiles of the highest layer that has both
// flagged, and neither jumps nor is lifted.
bool CharSprite_InBush(const Game_Character& character);

// ---- the scene's sprite lists ----

// The player's, its followers' and the map events' sprites, built anew.
void CharSprite_ResetAll();
// Reloads the chip images of every event sprite.
void CharSprite_ReloadEventChips();
// Draws the sprite of a scene code: k >= 0 map event k, -10 the player, -11 to -15
// followers 0 to 4. A code without a character draws nothing.
void CharSprite_DrawCode(int code);
// The record of a scene code, or null (tests).
CharSprite* CharSprite_ForCode(int code);
// True for a map event drawn below every other character and below the middle tile
// layer's rows: one that shows a tile of the map's base tile image (a piece of floor)
// and is not on top.
bool CharSprite_DrawsBelowCharacters(const Game_Character& character);
// The draw-order facts of a scene code: graphicHeight becomes its chip cell height once
// its sheet is loaded (left as given before); bucket 2 for a character on top, 0 for a
// map event drawn below the others, else 1. Followers answer the player's bucket, which
// the whole party shares. A code without a character leaves both as given.
void CharSprite_BucketInfo(int code, int& graphicHeight, int& bucket);

// Fills the scene's sprite entries (Sprites_Reset, Sprites_ReloadEventChips,
// Sprite_Draw, Sprite_BucketInfo).
void CharSprite_InstallServices();
