// Shared ground of the database command tests: type 3 "Items" in each of the three
// databases, items 0 "Price" (number, default 5), 1 "Name" (string), 2 "Stock" (number,
// default 7), data names "d0", "d1", ...; the name indexes built from them; and a run of
// commands as a map event's page (the general forms) or a compiled common event.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "InterpreterTestSupport.h"
#include "interpreter/EvCmdDatabase.h"

namespace DatabaseCommandTest {

using namespace InterpreterTest;


constexpr std::int32_t ItemsType = 3;
constexpr std::int32_t Price = 0;
constexpr std::int32_t Name = 1;
constexpr std::int32_t Stock = 2;

constexpr std::int32_t StringVariable(std::int32_t index)
{
    return VarId_StringBase + index;
}

// Control word: operand kind, operation, selector, mode and name flags.
constexpr std::int32_t Control(int kind, int operation, int selector, int mode, std::int32_t names = 0)
{
    return kind | (operation << 4) | (selector << 8) | (mode << 12) | names;
}
constexpr std::int32_t ByType = 1 << 16;
constexpr std::int32_t ByData = 1 << 17;
constexpr std::int32_t ByItem = 1 << 18;

inline Database& Db(int selector)
{
    return selector == 0 ? VariableDatabase : selector == 1 ? SystemDatabase : UserDatabase;
}

inline std::int32_t CellId(int selector, std::int32_t data, std::int32_t item)
{
    const std::int32_t base = selector == 0 ? 1100000000 : selector == 1 ? 1300000000 : 1000000000;
    return base + (ItemsType * 10000 + data) * 100 + item;
}

inline void MakeItems(Database& db, std::int32_t records)
{
    if (db.types.size() <= ItemsType) {
        db.types.resize(ItemsType + 1);
        db.definitions.resize(ItemsType + 1);
    }
    DbType& type = db.types[ItemsType];
    type.slotCodes = {1000, 2000, 1001};
    type.records.assign(static_cast<std::size_t>(records), DbData{{5, 7}, {""}});
    type.dataNameSource = 0;
    DbTypeDef& definition = db.definitions[ItemsType];
    definition.typeName = "Items";
    definition.itemNames = {"Price", "Name", "Stock"};
    definition.itemInitialValues = {5, 0, 7};
    definition.dataNames.clear();
    for (std::int32_t data = 0; data < records; ++data)
        definition.dataNames.push_back("d" + std::to_string(data));
}

class DatabaseCommandFixture : public InterpreterFixture {
protected:
    void SetUp() override
    {
        InterpreterFixture::SetUp();
        savedVariable_ = VariableDatabase;
        savedUser_ = UserDatabase;
        savedLoaded_ = DbLoadedRecordCounts;
        for (int k = 0; k < 3; ++k)
            savedIndexes_[k] = DbNameIndexes[k];
        Reset(10);
    }

    void TearDown() override
    {
        VariableDatabase = savedVariable_;
        UserDatabase = savedUser_;
        DbLoadedRecordCounts = savedLoaded_;
        for (int k = 0; k < 3; ++k)
            DbNameIndexes[k] = savedIndexes_[k];
        InterpreterFixture::TearDown();
    }

    // Ten records of Items in every database (system types 14 .. 23 of the fixture stay).
    void Reset(std::int32_t records)
    {
        VariableDatabase.types.clear();
        VariableDatabase.definitions.clear();
        UserDatabase.types.clear();
        UserDatabase.definitions.clear();
        VariableDatabase.kind = DbKind_Variable;
        UserDatabase.kind = DbKind_User;
        SystemDatabase.kind = DbKind_System;
        SystemDatabase.definitions.resize(SystemDatabase.types.size());
        for (int selector = 0; selector < 3; ++selector)
            MakeItems(Db(selector), records);
        DbLoadedRecordCounts = {1, 1, 1, records};
        Db_BuildNameIndex();
        Errors().clear();
    }

    // Runs the commands once, as a map event's page (general) or a compiled common
    // event. setup runs after the store is made, before the run.
    template <typename Setup>
    void Run(const std::vector<EventCommand>& commands, bool compiled, Setup setup)
    {
        CommonEventList.clear();
        const std::int32_t k = AddCommonEvent(commands);
        RebuildStore();
        EvCommands_RegisterDatabase();
        setup();
        EventInterpreter I;
        std::vector<EventCommand> page = commands;
        page.push_back(End());
        if (compiled) {
            CommonEventOptimizer(Var_GameStore());
            compiledCode_ = CommonEventList[static_cast<std::size_t>(k)].commands[0].args[0];
            StartCommonEvent(I, k);
        } else {
            StartPage(I, page, 0, 0);
        }
        RunFrame(I);
        EXPECT_TRUE(Ev_IsIdle(I));
    }
    void Run(const std::vector<EventCommand>& commands, bool compiled = false)
    {
        Run(commands, compiled, [] {});
    }

    static std::int32_t& Cell(int selector, std::int32_t data, std::int32_t numberCell)
    {
        return Db(selector).types[ItemsType].records[static_cast<std::size_t>(data)].numbers[static_cast<std::size_t>(numberCell)];
    }
    static std::string& Text(int selector, std::int32_t data)
    {
        return Db(selector).types[ItemsType].records[static_cast<std::size_t>(data)].strings[0];
    }
    static std::vector<std::string> ReportLines()
    {
        std::vector<std::string> lines;
        for (const ErrorReport& report : Errors())
            lines.push_back(report.first);
        return lines;
    }

    std::int32_t compiledCode_ = 0;

private:
    Database savedVariable_;
    Database savedUser_;
    std::vector<std::int32_t> savedLoaded_;
    DbNameIndex savedIndexes_[3];
};

}  // namespace DatabaseCommandTest
