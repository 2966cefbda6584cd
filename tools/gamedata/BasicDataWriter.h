#pragma once

// Our writer of "Game.dat": option bytes, texts, 16-bit values, two unused tables and the
// format byte, behind the header of "Game.dat" (plain marks Z, E, L, K, M at bytes 1, 4, 5,
// 7, 8; seeds at bytes 0, 8 and 6 in that order; 'U' at byte 9 for UTF-8 texts).
//
// Layout written (little-endian; offsets absolute):
//   header (10) | int32 n | n option bytes | int32 k | k texts | int32 formatOffset |
//   int32 L | int32 k2 | k2 uint16 values | int32 firstTableOffset | int32 secondTableOffset |
//   L uint16 (first table) | L uint16 (second table) | format byte (at formatOffset)

#include <cstdint>
#include <string>
#include <vector>

#include "GameDataWriter.h"

namespace GameData {

struct BasicDataDescription {
    // The defaults of a new game in the authoring tool.
    std::vector<std::uint8_t> options = {
        32, 8, 8, 1, 60, 1, 0, 3, 0, 0, 0, 6, 6, 0, 0, 4, 4, 1,
        0,  1, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0,
    };
    std::vector<std::string> texts = std::vector<std::string>(13);
    std::vector<std::uint16_t> values = {
        0, 1, 1, 2, 2, 4, 4, 8, 8, 16, 16, 32, 32, 64, 64, 10000, 640, 480, 319, 0, 0, 0,
    };
    // Two tables of the same length L; the player does not use them.
    std::vector<std::uint16_t> firstTable;
    std::vector<std::uint16_t> secondTable;
    std::uint8_t formatByte = 0xC3;
    // Scrambled: seeds[0] at byte 0, seeds[1] at byte 8 (in place of the 'M'), seeds[2] at
    // byte 6; the body from offset 10 is scrambled with them in that order. seeds[1] must
    // not be 'M' then (the file would read as plain). Texts are UTF-8 or, when utf8 is
    // false, converted to the code page given (iconv name).
    DataFileOptions storage;
    const char* codePage = "CP932";
};

// The complete "Game.dat".
std::vector<std::uint8_t> BasicDataFile(const BasicDataDescription& description);
// Writes it to path. Throws std::runtime_error on failure.
void WriteBasicData(const std::string& path, const BasicDataDescription& description);

}  // namespace GameData
