#pragma once

// A small game for the variable-store tests: the three databases, the common-event list,
// the basic data's compatibility version, the message language and the store's hooks are
// set up by the fixture and put back afterwards. The engine's error window is installed
// (its log goes to a scratch folder) and its reports are collected line by line.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/ErrorWindow.h"
#include "data/BasicGameData.h"
#include "data/CommonEvent.h"
#include "data/DataFile.h"
#include "data/Database.h"
#include "data/EngineSettings.h"
#include "engine/ErrorReportSupport.h"
#include "interpreter/InterpreterServices.h"
#include "interpreter/VariableStore.h"

namespace vartest {

struct Report {
    std::string first, second, third;
};

inline std::vector<Report>& Reports()
{
    static std::vector<Report> reports;
    return reports;
}

inline void CollectReport(const std::string&, const std::string& text)
{
    Report r;
    const std::size_t a = text.find('\n');
    const std::size_t b = a == std::string::npos ? std::string::npos : text.find('\n', a + 1);
    r.first = text.substr(0, a);
    if (a != std::string::npos)
        r.second = text.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
    if (b != std::string::npos)
        r.third = text.substr(b + 1);
    Reports().push_back(r);
}

inline std::string Position()
{
    return "POS";
}

// A type whose items have the given slot codes, with count records sized to them.
inline DbType MakeType(std::vector<std::int32_t> codes, int count)
{
    DbType type;
    type.slotCodes = std::move(codes);
    std::size_t numbers = 0;
    std::size_t strings = 0;
    for (std::int32_t code : type.slotCodes) {
        if (code >= 1000 && code <= 1999)
            numbers = std::max<std::size_t>(numbers, static_cast<std::size_t>(code - 1000 + 1));
        if (code >= 2000 && code <= 2999)
            strings = std::max<std::size_t>(strings, static_cast<std::size_t>(code - 2000 + 1));
    }
    type.records.assign(static_cast<std::size_t>(count), DbData{});
    for (DbData& record : type.records) {
        record.numbers.assign(numbers, 0);
        record.strings.assign(strings, std::string());
    }
    return type;
}

inline DbTypeDef MakeDefinition(const std::string& name, std::size_t items, int records)
{
    DbTypeDef def;
    def.typeName = name;
    def.dataNames.assign(static_cast<std::size_t>(records), std::string());
    def.itemNames.assign(items, std::string());
    def.itemInitialValues.assign(items, 0);
    return def;
}

class VariableFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedUser = UserDatabase;
        savedVariable = VariableDatabase;
        savedSystem = SystemDatabase;
        savedEvents = CommonEventList;
        savedValues = BasicGameData.values;
        savedLanguage = EngineSettings.language;
        savedHooks = VariableStore_Hooks();
        savedStore = Var_GameStore();
        for (int i = 0; i < 3; ++i)
            savedNames[i] = DbNameIndexes[i];

        Ev_ResetServices();
        EngineSettings.language = 0;   // Japanese: every message is its own key
        Reports().clear();
        scratch_.Enter("mdvar");
        ErrWin_Install();
        ErrorReportTest::WatchReports(&CollectReport);
        VariableStoreHooks hooks;
        hooks.positionText = &Position;
        VariableStore_SetSystemValueHooks(hooks);

        // System database: types 14 .. 23 give the array sizes (array 0: 10, array 3: 10,
        // array 1: 5, the others none).
        SystemDatabase = Database();
        SystemDatabase.kind = DbKind_System;
        for (int t = 0; t < 24; ++t) {
            int records = 0;
            if (t == 14 || t == 17)
                records = 10;
            else if (t == 15)
                records = 5;
            SystemDatabase.types.push_back(MakeType({1000}, records));
            SystemDatabase.definitions.push_back(MakeDefinition("sys" + std::to_string(t), 1, records));
        }
        // User database: type 2 has a number, a string and a number item, 4 records.
        UserDatabase = Database();
        UserDatabase.kind = DbKind_User;
        for (int t = 0; t < 3; ++t) {
            UserDatabase.types.push_back(t == 2 ? MakeType({1000, 2000, 1001}, 4) : MakeType({1000}, 1));
            UserDatabase.definitions.push_back(MakeDefinition("user" + std::to_string(t), t == 2 ? 3 : 1, t == 2 ? 4 : 1));
        }
        // Variable database: type 0 with a number and a string item, 3 records.
        VariableDatabase = Database();
        VariableDatabase.kind = DbKind_Variable;
        VariableDatabase.types.push_back(MakeType({1000, 2000}, 3));
        VariableDatabase.definitions.push_back(MakeDefinition("var0", 2, 3));
        VariableDatabase.definitions[0].itemInitialValues = {30, 0};

        SetCompatibility(319);
        CommonEventList_Resize(5);
        Var_GameStore() = VariableStore();
    }

    void TearDown() override
    {
        ErrorReportTest::StopWatchingReports();
        Ev_ResetServices();
        scratch_.Leave();
        VariableStore_SetSystemValueHooks(savedHooks);
        Var_GameStore() = savedStore;
        for (int i = 0; i < 3; ++i)
            DbNameIndexes[i] = savedNames[i];
        UserDatabase = savedUser;
        VariableDatabase = savedVariable;
        SystemDatabase = savedSystem;
        CommonEventList = savedEvents;
        BasicGameData.values = savedValues;
        EngineSettings.language = savedLanguage;
    }

    static void SetCompatibility(std::uint16_t version)
    {
        if (BasicGameData.values.size() <= BasicGameData_ValueCompatibility)
            BasicGameData.values.resize(BasicGameData_ValueCompatibility + 1);
        BasicGameData.values[BasicGameData_ValueCompatibility] = version;
    }

    static VariableStore& Store() { return Var_GameStore(); }

private:
    ErrorReportTest::ScratchFolder scratch_;
    Database savedUser, savedVariable, savedSystem;
    std::vector<CommonEvent> savedEvents;
    std::vector<std::uint16_t> savedValues;
    int savedLanguage = 1;
    VariableStoreHooks savedHooks;
    VariableStore savedStore;
    DbNameIndex savedNames[3];
};

}  // namespace vartest
