#pragma once

// The numbered icons that message texts and string pictures show inline. The game lists
// its icon files in "BasicData\EncodedIconList.xxxxx" (one file name per line, the number
// read from the name's characters 4 to 7); a game without that list gets every
// "icon???.png" of the "BasicData" folder, and every "icon????.png" numbered 1000 or more.
// Icons live until the next Txt_LoadIcons, which replaces all of them.
//
// Main thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "graphics/GraphGeneration.h"

// Icon numbers run from 0 to MessageIconSlotCount - 1.
inline constexpr int MessageIconSlotCount = 10000;

struct MessageIconTable {
    // Graph handle per icon number; 0 or below: no icon. As long as the highest loaded
    // number + 1.
    std::vector<std::int32_t> handles;
    // The graph generation the icons were loaded in.
    GraphGeneration generation = 0;
    // Pixel sizes per icon number; always MessageIconSlotCount entries, 0 where no icon.
    std::vector<std::int32_t> widths = std::vector<std::int32_t>(MessageIconSlotCount, 0);
    std::vector<std::int32_t> heights = std::vector<std::int32_t>(MessageIconSlotCount, 0);
};

// The one icon table, from start-up to shut-down. It owns every handle in it.
extern MessageIconTable MessageIcons;

// The icon of a number when it is drawable (0 <= number <= 9999, inside the handle list,
// handle above 0): true with its handle and size. False otherwise, outputs untouched.
bool Txt_FindIcon(int number, int& handle, int& width, int& height);

// Empties the text font cache, releases every icon and loads the game's icons again:
// from the icon list when it opens, else from the folder search. Icon files that are
// missing, unreadable or named outside the data folder are skipped without a report.
void Txt_LoadIcons();

// Deletes every icon handle (unless the library has deleted them already) and empties the
// table (shut-down, tests).
void Txt_ReleaseIcons();

// One icon found while loading: the file name relative to the data folder and the number.
struct MessageIconEntry {
    std::string name;
    int number = -1;
};

// The entries of an icon list's text: carriage returns dropped, one line per line feed,
// no entry for the empty text after a final line feed. A line shorter than four
// characters has no number field and is skipped. The number is the decimal integer at
// the start of characters 4 to 7 (C-style: sign, leading digits; no digits gives 0).
std::vector<MessageIconEntry> Txt_ParseIconList(const std::string& text);
