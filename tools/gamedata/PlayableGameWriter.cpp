/*
 * Assembles a PlayableGameDesc and turns it into a GameFolderDesc. StarterGame fills all
 * SystemDbTypeCount system types with one-number placeholders, then replaces the map, sound, place
 * and variable-array types with their real layouts. The Set and Add functions edit those same
 * types in place through vector::at, so they need StarterGame's layout first or they throw
 * std::out_of_range. BuildGameFolderDesc serialises every part into named files, and
 * WritePlayableGame writes them.
 */
#include "PlayableGameWriter.h"

#include <stdexcept>

namespace GameData {

namespace {

DbTypeValuesDesc ValuesType(std::vector<std::int32_t> codes, std::vector<DbRecordDesc> records = {})
{
    DbTypeValuesDesc type;
    type.slotCodes = std::move(codes);
    type.records = std::move(records);
    return type;
}

DbTypeDefDesc Definition(std::string name, std::vector<std::string> items)
{
    DbTypeDefDesc definition;
    definition.typeName = std::move(name);
    definition.itemNames = std::move(items);
    return definition;
}

// Values and definition are replaced together at the same index, so both vectors must already hold
// that type.
void SetType(DatabaseDesc& db, int type, DbTypeValuesDesc values, DbTypeDefDesc definition)
{
    db.types.at(static_cast<std::size_t>(type)) = std::move(values);
    db.definitions.at(static_cast<std::size_t>(type)) = std::move(definition);
}

// A database of count types with one number item each and no records.
DatabaseDesc PlainTypes(int count, const std::string& prefix)
{
    DatabaseDesc db;
    // Each type has the single number slot 1000 and the item "value", named prefix plus index, for
    // example "System5".
    for (int t = 0; t < count; ++t) {
        db.types.push_back(ValuesType({1000}));
        db.definitions.push_back(Definition(prefix + std::to_string(t), {"value"}));
    }
    return db;
}

}  // namespace

PlayableGameDesc StarterGame()
{
    PlayableGameDesc game;
    // No MIDI module: option byte 3 asks for one.
    game.basicData.options[3] = 0;

    DatabaseDesc& system = game.systemDatabase;
    // Creating every type first lets each SetType below find its index.
    system = PlainTypes(SystemDbTypeCount, "System");
    // Item 0 the file (string cell 0), items 1 to 3 number cells 0 to 2 (item 3 the loop).
    // A map's BGM and BGS entries: -1, no music (0 would name the first sound entry).
    SetType(system, SystemDbMapType, ValuesType({2000, 1000, 1001, 1002}, {{{-1, -1, 0}, {"MapData/Map000.mps"}}}),
            Definition("Maps", {"file", "bgm", "bgs", "loop"}));
    for (int t = 1; t <= 3; ++t)
        SetType(system, t, ValuesType({2000, 1000, 1001, 1002}),
                Definition("Sound" + std::to_string(t), {"file", "volume", "tempo", "balance"}));
    // The one record {0, 0, 0} is the start at map 0, tile (0, 0); SetStartPosition overwrites it.
    SetType(system, SystemDbPlaceType, ValuesType({1000, 1001, 1002}, {{{0, 0, 0}, {}}}),
            Definition("Places", {"map", "x", "y"}));
    // This sets types 14 to 23: array 0 gets 100 records, each spare array 10.
    for (int array = 0; array < 10; ++array)
        SetVariableArraySize(game, array, array == 0 ? 100 : 10);

    game.userDatabase = PlainTypes(1, "User");
    game.variableDatabase = PlainTypes(1, "Variable");

    TileSetDescription tiles;
    tiles.name = "Plain";
    game.tileSets.tileSets = {tiles};

    MapDesc start;
    start.title = "Start";
    // This file name matches record 0 of the map type.
    game.maps = {{"MapData/Map000.mps", start}};
    return game;
}

void SetVariableArraySize(PlayableGameDesc& game, int array, int count)
{
    if (array < 0 || array > 9 || count < 0)
        throw std::invalid_argument("a variable array is 0 to 9 and its size is not negative");
    const int type = SystemDbFirstArrayType + array;
    // Only the record count matters here, so the records are left default.
    SetType(game.systemDatabase, type, ValuesType({1000}, std::vector<DbRecordDesc>(static_cast<std::size_t>(count))),
            Definition(array == 0 ? "Variables" : "Spare" + std::to_string(array), {"unused"}));
}

void SetMap(PlayableGameDesc& game, int number, const std::string& fileName, const MapDesc& map)
{
    if (number < 0)
        throw std::invalid_argument("a map number is not negative");
    DbTypeValuesDesc& type = game.systemDatabase.types.at(SystemDbMapType);
    std::vector<DbRecordDesc>& records = type.records;
    // Once the maps have a panorama item, a map without one shows none.
    std::vector<std::int32_t> numbers{-1, -1, 0};
    // After SetMapPanorama has added a fifth slot, new records carry four numbers to match, with
    // -1 for no panorama.
    if (type.slotCodes.size() >= 5)
        numbers.push_back(-1);
    // Gaps get placeholder records with an empty file name. With only record 0 present and number
    // 3, records 1 and 2 are added this way, then record 3 receives fileName.
    if (records.size() <= static_cast<std::size_t>(number))
        records.resize(static_cast<std::size_t>(number) + 1, DbRecordDesc{numbers, {""}});
    records[static_cast<std::size_t>(number)] = DbRecordDesc{numbers, {fileName}};
    // Maps are matched by file name, so two numbers naming the same file share one map entry.
    for (auto& entry : game.maps) {
        if (entry.first == fileName) {
            entry.second = map;
            return;
        }
    }
    game.maps.emplace_back(fileName, map);
}

void SetStartPosition(PlayableGameDesc& game, int map, int x, int y)
{
    // This needs the place record that StarterGame adds; without it, at(0) throws.
    game.systemDatabase.types.at(SystemDbPlaceType).records.at(0).numbers = {map, x, y};
}

int AddPanorama(PlayableGameDesc& game, const std::string& file, int speedX, int speedY, int parallax)
{
    DbTypeValuesDesc& type = game.systemDatabase.types.at(SystemDbPanoramaType);
    // The first call replaces the placeholder type 13, dropping anything it held. Later calls see
    // the matching slot codes and keep earlier panoramas.
    if (type.slotCodes != std::vector<std::int32_t>{2000, 1000, 1001, 1002}) {
        SetType(game.systemDatabase, SystemDbPanoramaType, ValuesType({2000, 1000, 1001, 1002}),
                Definition("Panoramas", {"file", "speed x", "speed y", "parallax"}));
    }
    std::vector<DbRecordDesc>& records = game.systemDatabase.types.at(SystemDbPanoramaType).records;
    records.push_back(DbRecordDesc{{speedX, speedY, parallax}, {file}});
    // The entry is the record's position: the first panorama is 0, the second 1.
    return static_cast<int>(records.size()) - 1;
}

void SetMapPanorama(PlayableGameDesc& game, int number, int entry)
{
    DbTypeValuesDesc& type = game.systemDatabase.types.at(SystemDbMapType);
    // The 1003 slot and its item name are added only once.
    if (type.slotCodes.size() < 5) {
        type.slotCodes.push_back(1003);
        game.systemDatabase.definitions.at(SystemDbMapType).itemNames.emplace_back("panorama");
    }
    for (DbRecordDesc& record : type.records) {
        // Records with three numbers get -1 as the panorama; shorter ones are padded with -1 up to
        // four.
        if (record.numbers.size() < 4) {
            record.numbers.resize(3, -1);
            record.numbers.push_back(-1);
        }
    }
    // A map number without a record throws, so SetMap must come first.
    type.records.at(static_cast<std::size_t>(number)).numbers[3] = entry;
}

GameFolderDesc BuildGameFolderDesc(const PlayableGameDesc& game)
{
    GameFolderDesc folder;
    folder.dataFolderName = game.dataFolderName;
    folder.maps = game.maps;
    folder.commonEvents = game.commonEvents;
    // The files go in this order: basic data, tile sets, the three databases, the PNG-encoded
    // images (EncodePng may throw), then the raw files.
    folder.otherFiles.emplace_back("BasicData/Game.dat", BasicDataFile(game.basicData));
    folder.otherFiles.emplace_back("BasicData/TileSetData.dat", TileSetDataFile(game.tileSets));
    AddDatabaseFiles(folder, DatabaseBaseSystem, game.systemDatabase);
    AddDatabaseFiles(folder, DatabaseBaseUser, game.userDatabase);
    AddDatabaseFiles(folder, DatabaseBaseVariable, game.variableDatabase);
    for (const auto& [name, image] : game.images)
        folder.otherFiles.emplace_back(name, EncodePng(image));
    for (const auto& file : game.files)
        folder.otherFiles.push_back(file);
    folder.gameFolderFiles = game.gameFolderFiles;
    return folder;
}

void WritePlayableGame(const std::string& gameFolder, const PlayableGameDesc& game)
{
    WriteGameFolder(gameFolder, BuildGameFolderDesc(game));
}

}  // namespace GameData
