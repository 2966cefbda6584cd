#pragma once

// Our writer of save files around given component bytes: the 20-byte header (seeds at
// bytes 0, 3, 9; the check byte 2; 'U' at 6 for UTF-8 texts; 0 at 8; the filler 0), the
// start tag 0x19, the u16 title length counting its NUL, the title, the u16 format
// version, the components as given (map, system state, variables, player, pictures,
// variable database), the replay block, the end tag 0x19, and any bytes asked for after
// it. The check byte is the sum of the plain bytes from 20 through the end tag; the whole
// body from 20 to the file's end is scrambled with the seeds (all 0: a plain file).
//
// Written from the layout by hand, so that the engine's save reader and writer are
// checked against an independent producer.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "GameDataWriter.h"

namespace GameData {

struct SaveFrameOptions {
    std::string title;            // the bytes as stored (encode first for a file that is not UTF-8)
    std::uint16_t version = 140;
    Seeds seeds{0, 0, 0};
    bool utf8 = true;
    std::vector<std::uint8_t> components;
    // The replay block: absent writes the byte 0; present writes 1, the u32 count and each
    // entry (code byte, then an int32 for codes 250 and up, else one byte).
    std::optional<std::vector<std::pair<std::uint8_t, std::int32_t>>> replay;
    std::uint8_t startTag = 0x19;
    std::uint8_t endTag = 0x19;
    std::size_t bytesAfterEnd = 0;   // zero bytes after the end tag
    std::uint8_t sumOffset = 0;      // added to the check byte (non-zero: a wrong sum)
};

std::vector<std::uint8_t> WriteSaveFrame(const SaveFrameOptions& options);

}  // namespace GameData
