#pragma once

// The panorama (a far view drawn below the whole map) and the fog (drawn above the tile
// layers): one image each, at least one screen large, repeated in both directions,
// scrolling by itself and, with a parallax divisor, against the map scroll. Which image
// and which speeds apply is game-system state; the layer itself lives in a block of ints
// that the scene owns (its panorama and fog scroll blocks), so that a scene reset, which
// fills a block with -1, -1 and zeros, forces a reload on the next draw.
//
// Positions are kept in eighths of a pixel. The panorama and fog functions are twins;
// the fog scrolls at speed / frame step instead of speed x frame step, draws with
// transparency and has its own blend. Images come through PanoramaGraphics, filled with
// the library's functions; tests put recorders in their place. Main thread only.

#include <cstdint>
#include <string>

// The layer as it lives in the scene's block (the first eight ints, in this order).
struct MapLayerState {
    std::int32_t loadedEntry = -1;  // the entry the image was loaded for
    std::int32_t graphic = -1;      // graph handle; -1 none
    std::int32_t width = 2;         // image size in pixels
    std::int32_t height = 2;
    std::int32_t travelX = 0;       // accumulated automatic scroll, eighths of a pixel
    std::int32_t travelY = 0;
    std::int32_t offsetX = 0;       // wrap offset, 0 .. 8 x width - 1
    std::int32_t offsetY = 0;
};
inline constexpr int MapLayer_BlockInts = 8;
MapLayerState MapLayer_Read(const std::int32_t* block);
void MapLayer_Write(const MapLayerState& layer, std::int32_t* block);

struct PanoramaGraphicsCalls {
    // The graph of an image file of the data folder (the name as the game gives it),
    // loaded once per name and kept; -1 when it is missing, cannot be decoded or lies
    // outside the data folder. width and height receive its size.
    int (*LoadGraphic)(const std::string& name, int& width, int& height);
    int (*ChangeBlendMode)(int mode, int param);
    int (*RenderGraphPart)(int x, int y, int srcX, int srcY, int width, int height, int graph, int trans, int turnX,
                           int turnY);
    int (*DeriveSubGraph)(int x, int y, int width, int height, int graph);
    int (*RenderGraphStretched)(int x1, int y1, int x2, int y2, int graph, int trans);
    int (*DisposeGraph)(int graph);
};
extern PanoramaGraphicsCalls PanoramaGraphics;
// The library's own functions (images loaded through a name cache of this module).
PanoramaGraphicsCalls Panorama_LibraryGraphics();
// Restores the library's functions.
void Panorama_ResetGraphics();
// Brings back the images the library loader keeps, once the library's graphs have lost
// their pixels, and gives the layers in the blocks (either may be null) their images
// again. Mode 0 (the device was lost): each graph is refilled from its file and keeps its
// handle. Mode 1 (the screen mode changed, which deletes every graph): each image is loaded
// anew and the layers that showed it take the new handle. A file that cannot be loaded is
// reported; after a mode change its layer shows nothing until its settings change.
void Panorama_ReloadImages(int mode, std::int32_t* panoramaBlock, std::int32_t* fogBlock);
// Deletes every image the library loader kept and empties its name cache.
void Panorama_ReleaseImages();

// Loads the layer for the game-system state's current entry (system-database type 13,
// or the direct file for entry -2).
void MapDraw_LoadPanoramaSettings(std::int32_t* block);
void MapDraw_LoadFogSettings(std::int32_t* block);
// Loads the directly given file (its further lines: speed x, speed y, parallax) and
// clears the runtime state's request.
void MapDraw_LoadPanoramaImage(std::int32_t* block);
void MapDraw_LoadFogImage(std::int32_t* block);
// One frame of scrolling.
void MapDraw_ScrollPanorama(std::int32_t* block);
void MapDraw_ScrollFog(std::int32_t* block);
// Reloads what changed, then draws the layer over the whole screen.
void MapDraw_DrawPanorama(std::int32_t* block);
void MapDraw_DrawFog(std::int32_t* block);
