#pragma once

// Where a picture's image comes from. Every (name, split across, split down) a picture has
// shown is loaded once into the shared PictureImageCache (Picture.h) and reused by every
// later picture that asks for the same key; a picture that needs pixels of its own (a
// filter changes them) loads a private, uncached copy instead.
//
// The two snapshot names "<SCREENSHOT>" and "<MAP_SCREENSHOT>" take the game-system
// state's snapshot graphs; any other name beginning with "<", and any name that would
// leave the data folder, is reported as a missing file.
//
// Main thread only.

#include <cstddef>
#include <cstdint>
#include <string>

#include "picture/Picture.h"

// The library's calls on a movie attached to a graph, filled at start-up. Each entry left
// null gives the answer for a graph without a movie: 0, no effect.
struct PictureMovieHookTable {
    // Starts playback (play type, option); -1 for an invalid graph.
    int (*PlayGraphMovie)(int graph, int playType, int option) = nullptr;
    int (*StopGraphMovie)(int graph) = nullptr;
    int (*SeekGraphMovie)(int graph, int milliseconds) = nullptr;
    // Playback rate as a factor (1.0 normal).
    int (*SetGraphMoviePlayRate)(int graph, double rate) = nullptr;
    // Volume 0..10000 first, then the graph.
    int (*SetGraphMovieVolume)(int volume, int graph) = nullptr;
    // Position in milliseconds.
    int (*QueryGraphMoviePlayTime)(int graph) = nullptr;
};
extern PictureMovieHookTable PictureMovieHooks;

// The movie volume the library takes for the game's BGM volume percentage v:
// 10000 - (100 - v)^3 / 100 (integer division; v outside 0..100 is clamped).
int Pic_MovieVolume(int bgmVolumePercent);

// Gives the picture the cached image of (name, splitX, splitY), loading it on first use.
// True when the picture has an image afterwards; false when the file is missing, may not
// be opened or cannot be decoded (reported through the error window, silently for an
// empty name and "<<ERROR>>", and for a snapshot name before its snapshot exists); after
// a failure the picture keeps its previous image fields.
// Sets image, parts, partWidth/partHeight, startPartWidth/startPartHeight (to the part
// size before the call), imageWidth/imageHeight, isMovie, movieLoop, splitX/splitY (the
// counts used: 1 x 1 when the image is smaller than the counts asked for, also when the
// entry is found again), shape -1 and shapeFilled 1; for a newly loaded entry also
// moviePlaying, movieSeek, movieVolume and movieSpeed.
bool Pic_LoadImage(Picture& picture, std::int32_t splitX, std::int32_t splitY, const std::string& name);

// The graph generation of cache entry `index`: 0 (undated) when the entry has none.
GraphGeneration Pic_CacheEntryGeneration(std::size_t index);
// Notes the current graph generation for cache entry `index`, before its graphs are made.
void Pic_DateCacheEntry(std::size_t index);

// The same file loaded again into graphs the picture owns (no cache, no snapshot names, no
// movie start); the same picture fields except the movie settings. The caller (the
// private filter copy) deletes the handles.
bool Pic_LoadPrivateImage(Picture& picture, std::int32_t splitX, std::int32_t splitY, const std::string& name);
