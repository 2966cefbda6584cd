#pragma once

// The record of the mask screen's operations since the last fill. The library's mask
// screen does not survive a loss of the graphics device, so every fill and stamp the
// effect command makes is recorded here and can be replayed to rebuild it exactly. Mask
// images are loaded from the data folder once and kept by file name.
//
// Main thread only.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// The first value of a fill entry; stamp positions are raised to at least -9998, so no
// stamp can be taken for a fill.
inline constexpr std::int32_t MaskFillEntryMark = -9999;
// The lowest x a stamp is made and recorded at.
inline constexpr std::int32_t MaskLowestStampX = -9998;

// Fill entry: (MaskFillEntryMark, -1, fill value 0 or 1). Stamp entry: (x, y, mode) with
// the final position in screen pixels and mode 0 (AND) or 1 (OR).
struct MaskListEntry {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t value = 0;
    bool operator==(const MaskListEntry&) const = default;
};

struct MaskListRecord {
    // 1 once the mask screen has been created.
    std::int32_t MaskScreenOpen = 0;
    // Mask handle of each loaded mask image by file name; -1 for a name that failed, so
    // that it is reported once until the cache is emptied.
    std::map<std::string, std::int32_t> cache;
    // The recorded operations, oldest first: a fill and the stamps made since.
    std::vector<MaskListEntry> entries;
    // File name of each stamp entry; empty for the fill.
    std::vector<std::string> names;
    // 1 while operations are recorded, 0 during a replay.
    std::int32_t MaskRecording = 1;
};

extern MaskListRecord MaskList;

// Records an operation while recording: kind -1 starts the record anew with a fill of
// value; kind 1 appends the stamp (x, y, value as its mode) with its file name; any other
// kind records nothing.
void Mask_ApplyEntry(int kind, int x, int y, int value, const std::string& name);

// Deletes the cached mask images and, once the mask screen exists, fills it with 0 and
// records that fill.
void Mask_ClearAll();

// Stamps the mask image of name (loaded once, relative to the data folder) at (x, y) in
// game pixels: scaled by the pixel scale, centred on that point when centre is 1, x
// raised to at least -9998. Mode 0 ANDs, 1 ORs; any other mode neither stamps nor records.
void Mask_LoadAndDraw(int x, int y, int mode, int centre, const std::string& name);

// Rebuilds the mask screen from the record (after a device loss or mode change): reopens
// it and replays every fill and stamp at its recorded place. The record is unchanged.
void Mask_Recreate();
