#pragma once

// Our writer of a whole game folder that the player can start and play: "Game.dat", the
// three databases, the tile sets, the common events and the maps, with the database
// types that start-up and the restart pass read already in place. A description starts
// from StarterGame() (the smallest game that runs: one empty map to start on) and adds
// what a test or the demo game needs.
//
// The system database types that the player reads by number:
//   type 0   the maps: item 0 the map file (relative to the data folder), item 3 the loop
//            setting (0 none, 1 horizontal, 2 vertical, 3 both)
//   types 1, 2, 3   the music, ambient sound and sound-effect lists (file, volume, tempo,
//            balance)
//   type 7   the place list: record 0 is the start (item 0 the map, items 1, 2 x, y in tiles)
//   types 14 to 23  the sizes of the ten variable arrays: array i holds as many variables
//            as type 14 + i has records (array 0 the normal variables)

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "BasicDataWriter.h"
#include "DatabaseWriter.h"
#include "EventDataWriter.h"
#include "ImageWriter.h"
#include "TileSetWriter.h"

namespace GameData {

inline constexpr int SystemDbMapType = 0;
inline constexpr int SystemDbPlaceType = 7;
inline constexpr int SystemDbPanoramaType = 13;
inline constexpr int SystemDbFirstArrayType = 14;
inline constexpr int SystemDbTypeCount = 24;

struct PlayableGameDesc {
    BasicDataDescription basicData;
    DatabaseDesc systemDatabase;
    DatabaseDesc userDatabase;
    DatabaseDesc variableDatabase;
    TileSetFileDescription tileSets;
    CommonEventFileDesc commonEvents;
    // Map files by their name relative to the data folder; the system database's type 0
    // names them by map number.
    std::vector<std::pair<std::string, MapDesc>> maps;
    // Pictures written as PNG files, by their name relative to the data folder (tile
    // sets, autotiles, character chips, panoramas).
    std::vector<std::pair<std::string, RgbaImage>> images;
    // Other files as they are (music, sound effects), by their name relative to the data
    // folder.
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files;
    // Files of the game folder itself, beside the data folder, by their name relative to
    // it: what scripts open by a name as written (a ".common" export, BuildCommonExportFile).
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> gameFolderFiles;
    std::string dataFolderName = "Data";
};

// The smallest game that runs: 640 x 480 at 60 frames per second with 32-pixel tiles and
// no MIDI; one tile set without images; map 0 ("MapData/Map000.mps", 20 x 15, empty) as
// the start at tile (0, 0); 100 normal variables and 10 in each spare array; empty sound
// lists; a user and a variable database of one empty type each; no common events.
PlayableGameDesc StarterGame();

// Sets the record count of system database type 14 + array (0 to 9) to count.
void SetVariableArraySize(PlayableGameDesc& game, int array, int count);

// Makes map `number` the file `fileName` (relative to the data folder) holding `map`: the
// record `number` of system database type 0 names the file, without looping (records
// added before it name no file), and the file replaces any map of that name. Throws
// std::invalid_argument for a negative number.
void SetMap(PlayableGameDesc& game, int number, const std::string& fileName, const MapDesc& map);

// The start: map number and tile (x, y), record 0 of system database type 7.
void SetStartPosition(PlayableGameDesc& game, int map, int x, int y);

// Panoramas. AddPanorama adds a record to system database type 13 (item 0 the image
// file, items 1 and 2 the scroll speeds x and y, item 3 the parallax divisor) and answers
// its entry. SetMapPanorama gives system database type 0 its item 4, the panorama entry
// of each map (-1, none, for the maps not named), and sets it for map `number`; call it
// after SetMap for that map.
int AddPanorama(PlayableGameDesc& game, const std::string& file, int speedX, int speedY, int parallax);
void SetMapPanorama(PlayableGameDesc& game, int number, int entry);

// Every file of the game, named relative to the data folder.
GameFolderDesc BuildGameFolderDesc(const PlayableGameDesc& game);

// Writes the game below gameFolder (its data folder inside). Throws std::runtime_error on
// failure.
void WritePlayableGame(const std::string& gameFolder, const PlayableGameDesc& game);

}  // namespace GameData
