// A small game for the targets whose readers work against a loaded game (the save
// readers, the message-text expander): three databases and five common events, made by
// our writer of the game data formats and loaded by the engine's own loaders. The seed
// maker writes its files as seeds too.
#pragma once

#include <cstdint>
#include <string>

#include "DatabaseWriter.h"
#include "EventDataWriter.h"
#include "FuzzSupport.h"
#include "data/CommonEvent.h"
#include "data/Database.h"
#include "interpreter/TextCode.h"
#include "interpreter/VariableStore.h"

namespace fuzz {

inline GameData::DbTypeDefDesc SmallDefinition(const std::string& name, std::vector<std::string> items, int records)
{
    GameData::DbTypeDefDesc definition;
    definition.typeName = name;
    definition.itemNames = std::move(items);
    for (int d = 0; d < records; ++d)
        definition.dataNames.push_back(name + "-" + std::to_string(d));
    definition.initialValues = std::vector<std::int32_t>(definition.itemNames.size(), 7);
    return definition;
}

// Types of slot codes {1000, 2000}, with records records each, one record holding a text
// with a value code for the expander's second pass.
inline GameData::DbTypeValuesDesc SmallType(int records, std::int32_t source = 0)
{
    GameData::DbTypeValuesDesc type;
    type.dataNameSource = source;
    type.slotCodes = {1000, 2000, 1001};
    for (int d = 0; d < records; ++d)
        type.records.push_back({{d * 3, -d}, {d == 1 ? "v\\v[3]" : "text" + std::to_string(d)}});
    return type;
}

inline GameData::GameFolderDesc SmallGame()
{
    GameData::GameFolderDesc game;
    game.dataFolderName = "Data";
    // System database: types 14 and 15 size arrays 0 and 1.
    GameData::DatabaseDesc system;
    for (int t = 0; t < 24; ++t) {
        const int records = t == 14 ? 10 : t == 15 ? 5 : 2;
        system.types.push_back(SmallType(records));
        system.definitions.push_back(SmallDefinition("sys" + std::to_string(t), {"n", "s", "m"}, records));
    }
    GameData::DatabaseDesc user;
    for (int t = 0; t < 3; ++t) {
        user.types.push_back(SmallType(4, t == 2 ? 1 : 0));
        user.definitions.push_back(SmallDefinition("user" + std::to_string(t), {"hp", "name", "mp"}, 4));
    }
    GameData::DatabaseDesc variable;
    for (int t = 0; t < 2; ++t) {
        variable.types.push_back(SmallType(3, t == 1 ? 20000 : 0));
        variable.definitions.push_back(SmallDefinition("var" + std::to_string(t), {"a", "b", "c"}, 3));
    }
    GameData::AddDatabaseFiles(game, GameData::DatabaseBaseSystem, system);
    GameData::AddDatabaseFiles(game, GameData::DatabaseBaseUser, user);
    GameData::AddDatabaseFiles(game, GameData::DatabaseBaseVariable, variable);

    GameData::CommonEventFileDesc events;
    for (int e = 0; e < 5; ++e) {
        GameData::CommonEventDesc event;
        event.id = e;
        event.name = "common" + std::to_string(e);
        event.selfNames = {"first", "second"};
        events.events.push_back(event);
    }
    game.commonEvents = events;
    return game;
}

// The database the CSV import writes into: a type of numbers and strings (with an item
// that holds nothing) and a type of strings.
inline Database CsvDatabase()
{
    Database db;
    db.kind = DbKind_User;
    DbType mixed;
    mixed.slotCodes = {1000, 2000, 1001, 0, 2001};
    mixed.records.assign(6, DbData{{0, 0}, {"", ""}});
    DbType texts;
    texts.slotCodes = {2000, 2001, 2002};
    texts.records.assign(3, DbData{{}, {"", "", ""}});
    db.types = {mixed, texts};
    db.definitions.resize(2);
    db.definitions[0].itemNames = {"hp", "name", "mp", "none", "note"};
    db.definitions[1].itemNames = {"a", "b", "c"};
    return db;
}

// Writes the small game into the game folder and loads it: databases with their name
// indexes, common events, a fresh variable store, and the expander installed.
inline void LoadSmallGame()
{
    GameData::WriteGameFolder(Folder(), SmallGame());
    Db_LoadAll(false);
    Db_BuildNameIndex();
    CommonEv_LoadFile("BasicData/CommonEvent.dat");
    Var_GameStore() = VariableStore();
    TextCode_Install();
}

}  // namespace fuzz
