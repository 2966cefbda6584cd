#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// A tile set names the images a map is drawn from (one base tile image and up to 31
// autotile images) and holds one tag byte and one flag word per chip. Chip indices: 0 to 31
// are the autotile slots, 32 + k is chip k of the base tile image. All tile sets are loaded
// at each restart from "BasicData/TileSetData.dat"; older file versions are upgraded on
// reading so that the indices always follow this layout. Main thread only.

inline constexpr int TileSet_FileNameCount = 32;
inline constexpr int TileSet_AutotileSlots = 32;

struct TileSet {
    std::string name;
    // fileNames[0] is the base tile image, 1 to 31 the autotile images.
    std::array<std::string, TileSet_FileNameCount> fileNames;
    // Kept for the drawing code; not filled from the file.
    std::u16string nameWide;
    std::array<std::u16string, TileSet_FileNameCount> fileNamesWide;
    // One per chip index; a new tile set has the 32 autotile slots, tags 0 to 31, flags 0.
    std::vector<std::uint8_t> chipTags;
    std::vector<std::int32_t> chipFlags;

    TileSet();
};

// Frees what a tile set holds and leaves it as a new one.
void TileSet_Destroy(TileSet& tileSet);

// Every tile set of the game; a new list holds one default tile set.
struct TileSetList {
    std::vector<TileSet> tileSets = std::vector<TileSet>(1);
};

// The version of the tile-set file being read: 1 to 4, from its version byte (0xCF to 0xD2).
// It keeps its last value when a file with another version byte is refused.
extern int TileSetFormatVersion;

// The file's name under the data folder.
inline constexpr const char TileSet_FileName[] = "BasicData/TileSetData.dat";
// Its path: the data folder (EngineSettings.dataFolderPath) and the name.
std::string TileSet_FilePath();

// Loads "BasicData/TileSetData.dat" from the data folder (EngineSettings.dataFolderPath)
// into list. 1 on success; 0 when the file cannot be opened or has an unknown version (no
// message), or is broken: a wrong terminator, or counts and lengths that run past its end
// (the "tile set data could not be read" box). Tile sets read before a failure stay.
int TileSetList_LoadFile(TileSetList& list);
// The same from a complete path.
int TileSetList_LoadFileFrom(TileSetList& list, const std::string& path);
// The box of a tile-set file that cannot be read ("tile set data could not be read"),
// for a caller whose load failed without one (a missing file, an unknown version); its
// copy on stderr is followed by why the file at `path` cannot be read.
void TileSet_ReportBrokenFile(const std::string& path);

// Reads one tile-set record of version TileSetFormatVersion from the DataFileCursor and
// upgrades it to the newest chip layout. A first separator other than 0xFF is reported and
// reading goes on. False only when the record runs past the end of the file.
bool TileSet_ReadOne(TileSet& tileSet);

// The chip index of a chip number used by event commands: 8 and up are base tile chips
// (c + 24), 0 to 7 the first autotiles, -11 to -34 autotiles 8 to 31 (-3 - c). Any other
// number is reported through the error window, in three lines (the message, the chip
// number, the running event's position), and gives 0.
int TileSet_ConvertChipNumber(int chipNumber);
