#pragma once

// Every image the engine shows from the game's data is loaded here: a file name relative
// to the data folder becomes graph handles of the library, optionally divided into equal
// parts, and the shared images are kept by name so that each file is read once (until the
// cache is emptied, at every restart pass, map change, reset and loaded game).
//
// Main thread only.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "graphics/GraphGeneration.h"

struct GraphicCacheRecord {
    // File name exactly as passed (relative to the data folder) to entry index.
    std::map<std::string, std::int32_t> names;
    // Entry i: element 0 the whole image, then the parts row by row, column by column, so
    // the part in column c and row r is element 1 + r * columns + c.
    std::vector<std::vector<int>> entries;
    std::vector<std::int32_t> columnCounts;
    std::vector<std::int32_t> rowCounts;
    // The graph generation each entry's handles were made in.
    std::vector<GraphGeneration> generations;
};

// The one cache, from start-up to shut-down. It owns every handle in it.
extern GraphicCacheRecord GraphicCache;

// Loads the file into the cache unless the name is there already (the first load fixes
// the division). cellSizeFlag 1: columns and rows are the size of one part in pixels (a
// size of 0 or less is refused: false, no entry); otherwise they are the counts. True
// when the name is in the cache afterwards or is empty; false after a failure, which is
// reported through the error window.
bool LoadGraphic(int columns, int rows, int cellSizeFlag, const std::string& name);

// The entry of a cached name, or null.
const std::vector<int>* Gfx_CachedEntry(const std::string& name);

// Loads the file outside the cache; the caller owns and deletes every handle returned.
// Returns the whole image's handle or -1. With parts given and columns or rows above 1,
// parts becomes the whole image followed by the parts (the order of a cache entry).
// silent: a missing file is not reported.
int Gfx_LoadDividedGraph(int columns, int rows, std::vector<int>* parts, bool silent, const std::string& name);

// Reloads every cached file, in name order. Mode 0 (the device was lost): the handles
// stay and get their images back. Mode 1 (the screen mode changed): every handle of the
// cache is replaced; the old ones are deleted unless the library has deleted them
// already. False at the first missing file, leaving it and the later names as they were.
bool ReLoadGraphic(int mode);

// Deletes every handle of the cache and empties it. Always true.
bool Gfx_ReleaseAllGraphics();

// True for a name longer than three characters ending in ".avi", ".mp4", ".mpg" or ".ogv"
// (letters in any case).
bool Gfx_IsMovieFile(const std::string& name);

// False for a name that would leave the data folder: a ".." component, a leading "/" or
// "\", or a drive letter. Such names are treated as missing files (message texts and
// string variables reach the loaders).
bool Gfx_IsNameInsideDataFolder(const std::string& name);

// Around an image load whose failure is reported: the first forgets the decoder's reason
// of an earlier load; the second, after a failed load, notes the file (its path as the
// engine names it) and the decoder's reason, when it gave one, for the copy of the report
// on stderr.
void Gfx_ForgetDecodeFailure();
void Gfx_NoteDecodeFailure(const std::string& path);

// Fills the scene's restart-pass entries for the cache and the mask list.
void Gfx_InstallServices();

// Reads the whole file the library opened as `handle` (named `path`) and closes it. False,
// with an empty buffer, when its size cannot be known, does not fit the library's int
// sizes, or the read falls short.
bool Gfx_ReadAndClose(int handle, const std::string& path, std::vector<std::uint8_t>& buffer);
bool Gfx_ReadAndClose(int handle, const std::string& path, std::string& buffer);
