#pragma once

// Our writer of the event data formats: move routes, event commands, event pages, map
// files, common-event records, "CommonEvent.dat" and ".common" export files, and a game
// folder that gathers them. A description holds the values as the engine keeps them
// (texts in UTF-8); the writer lays them out byte by byte in file order.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "GameDataWriter.h"

namespace GameData {

struct RouteCommandDesc {
    std::uint8_t code = 0;
    std::vector<std::int32_t> args;
    std::string text;   // stored byte for byte (no code-page conversion), at most 254 bytes
};

struct RouteDesc {
    // Option bytes b0 to b5, with the values of a new route. The file stores them in the
    // order b1, b2, b3, b0, b4, b5.
    std::array<std::uint8_t, 6> b{0, 3, 3, 3, 3, 2};
    std::vector<RouteCommandDesc> commands;
};

struct CommandDesc {
    std::vector<std::int32_t> args{0};   // args[0] is the command code
    std::uint8_t indent = 0;
    std::vector<std::string> strings;
    std::optional<RouteDesc> route;
};

struct PageDesc {
    std::int32_t graphicNumber = -1;
    std::string graphicFile;
    std::array<std::uint8_t, 4> options{2, 1, 255, 0};
    std::uint8_t conditionHeader = 0;
    std::array<std::uint8_t, 4> conditionFlags{0x20, 0x20, 0x20, 0x20};
    std::array<std::int32_t, 4> conditionIds{0, 0, 0, 0};
    std::array<std::int32_t, 4> conditionValues{0, 0, 0, 0};
    RouteDesc route;
    std::vector<CommandDesc> commands{CommandDesc{}};
    std::vector<std::uint8_t> extraBytes{0, 0, 0};
};

struct EventDesc {
    std::int32_t id = 0;
    std::string name;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::vector<std::uint8_t> extraBytes;
    std::vector<PageDesc> pages{PageDesc{}};
};

struct MapDesc {
    DataFileOptions file;
    std::int32_t leadInt = 0;          // the int32 at offset 20, which readers skip
    std::uint8_t version = 'f';         // 'e' or 'f'
    std::string title;
    std::int32_t tileSetIndex = 0;
    std::int32_t width = 20;
    std::int32_t height = 15;
    // Layer data present: 3 x width x height cells, layer by layer, x outer and y inner.
    // Absent: the int32 -1 stands in their place.
    bool writeLayers = true;
    // Cell (layer, x, y) = layers[layer][x * height + y]; a missing entry is written as 0.
    std::array<std::vector<std::int32_t>, 3> layers;
    std::vector<EventDesc> events;
};

struct CommonEventDesc {
    std::uint8_t startByte = 0x0A;      // any value but 0
    std::int32_t id = 0;                // stored; the loaders number events themselves
    std::uint8_t trigger = 0x20;
    std::int32_t conditionId = 2000000;
    std::int32_t conditionValue = 0;
    std::uint8_t option1 = 0;
    std::uint8_t option2 = 0;
    std::string name;
    std::vector<CommandDesc> commands{CommandDesc{}};
    std::vector<std::uint8_t> extraBytes{0};
    std::string note;                   // written only when extraBytes is not empty

    // Sections written, 1 to 5. After section k the record stores 0x8D + k when it ends
    // there and 0x8E + k when section k + 1 follows.
    int sections = 5;
    // Replaces the byte written after section k (index k - 1) when set.
    std::array<std::optional<std::uint8_t>, 5> sectionByteOverride{};

    std::vector<std::string> argNames;                          // k1 entries
    std::vector<std::uint8_t> argKinds;                         // k2 entries
    std::vector<std::vector<std::string>> argOptionNames;       // k3 lists
    std::vector<std::vector<std::int32_t>> argOptionValues;     // k4 lists
    std::vector<std::int32_t> argDefaults;                      // k5 entries
    std::int32_t storedNumber = 0;
    std::vector<std::string> selfNames;                         // up to 100; the rest empty
    std::string memo;
    std::string returnName;
    std::int32_t returnSlot = -1;
};

struct CommonEventFileDesc {
    DataFileOptions file;
    std::uint8_t version = 0x90;        // 0x8F, 0x90 or 0xC9
    std::vector<CommonEventDesc> events;
    std::uint8_t terminator = 0x90;     // 0x8F or 0x90
};

// The records, appended to a ByteWriter. utf8 says whether the file's texts are
// UTF-8; otherwise texts are written in the data code page (CP932).
void WriteRoute(ByteWriter& out, const RouteDesc& route);
void WriteCommand(ByteWriter& out, const CommandDesc& command, bool utf8);
void WritePage(ByteWriter& out, const PageDesc& page, bool utf8);
void WriteEvent(ByteWriter& out, const EventDesc& event, bool utf8);
void WriteCommonEventRecord(ByteWriter& out, const CommonEventDesc& event, bool utf8);

// Whole files.
std::vector<std::uint8_t> BuildMapFile(const MapDesc& map);
std::vector<std::uint8_t> BuildCommonEventFile(const CommonEventFileDesc& file);
// A ".common" export file: magic 0x030C386D (UTF-8) or 0x030C386C, count, records.
std::vector<std::uint8_t> BuildCommonExportFile(const std::vector<CommonEventDesc>& events, bool utf8);

// A game folder: <folder>/Game.exe's place, <folder>/<dataFolderName>/... . Files are
// named relative to the data folder ("MapData/Map000.mps", "BasicData/CommonEvent.dat").
struct GameFolderDesc {
    std::string dataFolderName = "Data";
    std::vector<std::pair<std::string, MapDesc>> maps;
    std::optional<CommonEventFileDesc> commonEvents;   // "BasicData/CommonEvent.dat"
    // Any further files (basic data, tile sets, databases...), already built.
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> otherFiles;
    // Files of the game folder itself, beside the data folder, named relative to it (a
    // ".common" export that a script names as written, from the game folder).
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> gameFolderFiles;
};

// Writes every file of the description below gameFolder. Throws std::runtime_error on a
// failure.
void WriteGameFolder(const std::string& gameFolder, const GameFolderDesc& game);

}  // namespace GameData
