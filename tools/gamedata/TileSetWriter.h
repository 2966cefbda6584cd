#pragma once

// Our writer of "BasicData/TileSetData.dat": the version byte, the count, one record per
// tile set in the layout of the file's version, and the terminator, behind the common
// 10-byte header (plain flag 'M').

#include <cstdint>
#include <string>
#include <vector>

#include "GameDataWriter.h"

namespace GameData {

struct TileSetDescription {
    std::string name;
    // Base tile image first, then the autotile images. The version decides how many are
    // written (8 in versions 1 and 2, 16 in version 3, 32 in version 4); missing ones are
    // written empty, surplus ones are left out.
    std::vector<std::string> fileNames;
    std::vector<std::uint8_t> tags;
    // One word each from version 2 on; one byte each (the low 8 bits) in version 1.
    std::vector<std::int32_t> flags;
    std::uint8_t separator = 0xFF;        // the tested separator after the file names
    std::uint8_t secondSeparator = 0xFF;  // the untested one after the tags
};

struct TileSetFileDescription {
    int version = 4;   // 1 to 4: version byte 0xCE + version
    std::vector<TileSetDescription> tileSets;
    std::uint8_t terminator = 0xCF;
    DataFileOptions options;
};

// The version byte of a version (1 -> 0xCF ... 4 -> 0xD2).
inline std::uint8_t TileSetVersionByte(int version)
{
    return static_cast<std::uint8_t>(0xCE + version);
}

// The body (from the version byte on), texts encoded for options.utf8.
std::vector<std::uint8_t> TileSetDataBody(const TileSetFileDescription& description);
// The complete file.
std::vector<std::uint8_t> TileSetDataFile(const TileSetFileDescription& description);
// Writes the complete file to path. Throws std::runtime_error on failure.
void WriteTileSetData(const std::string& path, const TileSetFileDescription& description);

}  // namespace GameData
