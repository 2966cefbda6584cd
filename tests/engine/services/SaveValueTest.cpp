// Single values of save files: ids that mean nothing inside a save, negative slots,
// missing files started from nothing, the store answering from memory, the saved flag,
// files that cannot be made, and the read-save-data and write-save-data commands.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "DatabaseWriter.h"
#include "data/BasicGameData.h"
#include "data/CommonEvent.h"
#include "data/Database.h"
#include "data/DataFile.h"
#include "data/DatabaseSave.h"
#include "data/EngineSettings.h"
#include "data/ErrorLog.h"
#include "data/SceneServices.h"
#include "engine/ErrorReportSupport.h"
#include "interpreter/EventInterpreter.h"
#include "interpreter/InterpreterServices.h"
#include "interpreter/VariableStore.h"
#include "map/GameSystemState.h"
#include "map/Game_Player.h"
#include "picture/Picture.h"
#include "services/EvCmdSaveLoad.h"
#include "services/GameSnapshot.h"
#include "services/SaveFile.h"
#include "services/SaveValue.h"
#include "services/SystemValues.h"

namespace MD_FILE_LOCAL {

struct Report {
    bool flush;
    std::string first, second, third;
};
std::vector<Report>& Reports()
{
    static std::vector<Report> reports;
    return reports;
}

constexpr std::int32_t Normal(std::int32_t n)
{
    return 2000000 + n;
}
constexpr std::int32_t Text(std::int32_t n)
{
    return 3000000 + n;
}
// The saved flag as a system value.
constexpr std::int32_t SavedFlagId = 9000024;
// A cell of the variable database: type 0, data 0, item 0.
constexpr std::int32_t VariableDbCell = 1100000000;

std::vector<std::uint8_t> FileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class SaveValueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        scratch_.Enter("mdvalue");
        keptSettings_ = EngineSettings;
        EngineSettings.language = 0;
        EngineSettings.testPlay = 0;
        EngineSettings.exeFolder = scratch_.GameFolder();
        EngineSettings.dataFolderPath = EngineSettings.exeFolder + "Data/";
        keptTexts_ = BasicGameData.texts;
        if (BasicGameData.texts.empty())
            BasicGameData.texts.resize(1);
        BasicGameData.texts[0] = "Quest";
        Reports().clear();
        keptErrors_ = ErrorLogHooks;
        keptEv_ = EvServices;
        ErrorLogHooks.ErrWin_Show = [](bool flush, const std::string& a, const std::string& b, const std::string& c) {
            Reports().push_back({flush, a, b, c});
        };
        EvServices.ErrWin_Show = [](bool flush, const std::string& a, const std::string& b, const std::string& c) {
            Reports().push_back({flush, a, b, c});
        };
        keptHooks_ = VariableStore_Hooks();
        SysValues_Install();
        keptVariableDb_ = VariableDatabase;
        keptSystem_ = SystemState;
        keptStore_ = Var_GameStore();
        keptPictures_ = Pictures;
        keptSystemDb_ = SystemDatabase;
        keptCommonEvents_ = CommonEventList;
        keptCounts_ = DbLoadedRecordCounts;
        keptKinds_ = DbLoadedItemKinds;
        keptInitial_ = DbLoadedInitialValues;
        // 100 normal variables (system type 14); every other array empty. The game's
        // variable database has one type of one record with a number item; a save's copy
        // of it takes its definition from the data folder.
        CommonEventList.clear();
        SystemDatabase.types.assign(24, DbType{});
        SystemDatabase.types[14].records.assign(100, DbData{});
        GameData::DatabaseDesc project;
        GameData::DbTypeDefDesc definition;
        definition.typeName = "Bag";
        definition.itemNames = {"count"};
        definition.initialValues = std::vector<std::int32_t>{0};
        project.definitions = {definition};
        PutBytes("Data/BasicData/CDataBase.project", GameData::BuildDatabaseProjectFile(project));
        DbLoadedRecordCounts = {1};
        DbLoadedItemKinds = {{1}};
        DbLoadedInitialValues = {{0}};
        Database db;
        db.kind = DbKind_Variable;
        DbType type;
        type.slotCodes = {1000};
        type.records = {DbData{{0}, {}}};
        db.types = {type};
        Db_MoveAssign(VariableDatabase, db);
        Var_GameStore() = VariableStore(&SystemState);
        SnapStore_Reset();
    }
    void TearDown() override
    {
        SnapStore_Reset();
        Save_WriteFaultForTest = SaveWriteFault::None;
        Pictures = keptPictures_;
        Var_GameStore() = keptStore_;
        SystemState = keptSystem_;
        Var_GameStore().systemState = &SystemState;
        SystemDatabase = keptSystemDb_;
        CommonEventList = keptCommonEvents_;
        VariableDatabase = keptVariableDb_;
        DbLoadedRecordCounts = keptCounts_;
        DbLoadedItemKinds = keptKinds_;
        DbLoadedInitialValues = keptInitial_;
        VariableStore_SetSystemValueHooks(keptHooks_);
        EvServices = keptEv_;
        ErrorLogHooks = keptErrors_;
        SaveStreamCursor = {};
        SaveFormatVersion = SaveFormat_Unset;
        SaveTextIsUtf8 = true;
        BasicGameData.texts = keptTexts_;
        EngineSettings = keptSettings_;
        scratch_.Leave();
    }
    std::filesystem::path Host(const std::string& relative) const
    {
        return std::filesystem::path(scratch_.Path()) / relative;
    }
    std::string FullName(const std::string& relative) const { return EngineSettings.exeFolder + relative; }
    void PutBytes(const std::string& relative, const std::vector<std::uint8_t>& bytes) const
    {
        std::filesystem::create_directories(Host(relative).parent_path());
        std::ofstream(Host(relative), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // The running game saved to a slot with variable 5 and string 2 as given, then the
    // store forgotten, as a save of an earlier session would be found.
    void SaveRunningGame(std::int32_t slot, std::int32_t number, const std::string& text)
    {
        Var_SetInt(Normal(5), number);
        Var_SetString(Text(2), text);
        ASSERT_TRUE(Save_SaveToFile(slot, Save_DefaultBaseName));
        SnapStore_Reset();
    }
    // Whether the store knows anything of the name at all.
    static bool StoreKnows(const std::string& fullName)
    {
        return Snapshots.snapshots.count(fullName) != 0 || Snapshots.loaded.count(fullName) != 0 ||
               Snapshots.missing.count(fullName) != 0 || Snapshots.pending.count(fullName) != 0;
    }

    ErrorReportTest::ScratchFolder scratch_;
    EngineSettingsRecord keptSettings_;
    std::vector<std::string> keptTexts_;
    ErrorLogHookTable keptErrors_;
    InterpreterServiceTable keptEv_;
    VariableStoreHooks keptHooks_;
    Database keptVariableDb_;
    std::vector<std::int32_t> keptCounts_;
    std::vector<std::vector<std::int32_t>> keptKinds_, keptInitial_;
    GameSystemState keptSystem_;
    VariableStore keptStore_;
    PictureList keptPictures_;
    Database keptSystemDb_;
    std::vector<CommonEvent> keptCommonEvents_;
};

TEST_F(SaveValueTest, IdsThatTheRunningEventResolvesNeitherReadNorWriteAndNeverTouchTheDisk)
{
    SaveRunningGame(2, 7, "kept");
    const std::string name = FullName("Save/SaveData02.sav");
    const std::vector<std::uint8_t> before = FileBytes(Host("Save/SaveData02.sav"));
    const struct {
        std::int32_t id;
        bool refusedAsString;
    } cases[] = {
        {1100000, false}, {1100005, false}, {1199999, false},
        {1600000, true}, {1600005, true}, {1699999, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(Save_ReadSaveVariable(2, c.id, Save_DefaultBaseName), 0);
        Save_WriteSaveVariable(2, c.id, 99, Save_DefaultBaseName);
        if (c.refusedAsString) {
            EXPECT_EQ(Save_ReadSaveString(2, c.id, Save_DefaultBaseName), "");
            Save_WriteSaveString(2, c.id, "x", Save_DefaultBaseName);
        }
        EXPECT_FALSE(StoreKnows(name));
        // A missing slot stays unknown too: nothing was looked for.
        Save_WriteSaveVariable(9, c.id, 99, Save_DefaultBaseName);
        EXPECT_FALSE(StoreKnows(FullName("Save/SaveData09.sav")));
    }
    EXPECT_FALSE(std::filesystem::exists(Host("Save/SaveData09.sav")));
    EXPECT_EQ(FileBytes(Host("Save/SaveData02.sav")), before);
    EXPECT_TRUE(Reports().empty());

    // The ids on either side are read from the file.
    EXPECT_EQ(Save_ReadSaveVariable(2, Normal(5), Save_DefaultBaseName), 7);
    EXPECT_TRUE(SnapStore_IsLoaded(name));
}

// A system string and a value of the party's characters are the running game's own: a
// save's variables hold neither, so writing them into a save leaves the running game as
// it is and the save untouched.
TEST_F(SaveValueTest, SystemStringsAndCharacterValuesAreNotWrittenIntoASave)
{
    SaveRunningGame(2, 7, "kept");
    const std::string name = FullName("Save/SaveData02.sav");
    const Game_Player keptPlayer = Player_Get();
    const std::string keptPrefix = SystemState.messagePrefix;
    VariableStoreHooks hooks = VariableStore_Hooks();
    hooks.findPartyMember = [](std::int32_t k) -> VarCharacter* { return k == 0 ? &Player_Get() : nullptr; };
    VariableStore_SetSystemValueHooks(hooks);
    Player_Get().SetHalfTileX(4);
    SystemState.messagePrefix = "before";

    Save_WriteSaveString(2, 9900026, "after", Save_DefaultBaseName);    // the message prefix
    Save_WriteSaveString(2, 9900010, "Hero.png", Save_DefaultBaseName);  // the player's image
    Save_WriteSaveVariable(2, 9180002, 40, Save_DefaultBaseName);        // the player's half-tile X
    EXPECT_EQ(SystemState.messagePrefix, "before");
    EXPECT_EQ(Player_Get().HalfTileX(), 4);
    EXPECT_EQ(Player_Get().graphicFile, keptPlayer.graphicFile);
    EXPECT_TRUE(Snapshots.pending.empty());
    EXPECT_FALSE(StoreKnows(name));

    SystemState.messagePrefix = keptPrefix;
    Player_Get() = keptPlayer;
}

TEST_F(SaveValueTest, ANegativeSlotReadsZeroOrTheCataloguesErrorTextAndWritesNothing)
{
    EXPECT_EQ(Save_ReadSaveVariable(-1, Normal(5), Save_DefaultBaseName), 0);
    EXPECT_EQ(Save_ReadSaveString(-1, Text(2), Save_DefaultBaseName), "ERROR -1番目以下のデータを読みに行っています");
    EngineSettings.language = 1;
    EXPECT_EQ(Save_ReadSaveString(-1, Text(2), Save_DefaultBaseName), "ERROR Reading data at index -1 or below");
    Save_WriteSaveVariable(-1, Normal(5), 3, Save_DefaultBaseName);
    Save_WriteSaveString(-3, Text(2), "x", Save_DefaultBaseName);
    EXPECT_TRUE(Snapshots.snapshots.empty());
    EXPECT_TRUE(Snapshots.pending.empty());
    EXPECT_FALSE(std::filesystem::exists(Host("Save")));
    EXPECT_TRUE(Reports().empty());
}

TEST_F(SaveValueTest, AMissingSlotReadsZeroAndAWriteStartsItFromNothing)
{
    const std::string name = FullName("Save/SaveData04.sav");
    EXPECT_EQ(Save_ReadSaveVariable(4, Normal(5), Save_DefaultBaseName), 0);
    EXPECT_EQ(Save_ReadSaveString(4, Text(2), Save_DefaultBaseName), "");
    EXPECT_EQ(Save_ReadSaveVariable(4, SavedFlagId, Save_DefaultBaseName), 0);
    EXPECT_TRUE(SnapStore_IsMissing(name));

    // The running game has values of its own that the new save must not take.
    Var_SetInt(Normal(6), 1234);
    Save_WriteSaveVariable(4, Normal(5), 77, Save_DefaultBaseName);
    // Folders and an empty file at once; the values wait for the flush.
    ASSERT_TRUE(std::filesystem::exists(Host("Save/SaveData04.sav")));
    EXPECT_EQ(std::filesystem::file_size(Host("Save/SaveData04.sav")), 0u);
    EXPECT_EQ(Snapshots.pending[name], 1);
    EXPECT_TRUE(SnapStore_IsLoaded(name));
    EXPECT_FALSE(SnapStore_IsMissing(name));
    EXPECT_EQ(Save_ReadSaveVariable(4, Normal(5), Save_DefaultBaseName), 77);
    EXPECT_EQ(Save_ReadSaveVariable(4, Normal(6), Save_DefaultBaseName), 0);

    Save_FlushPending();
    EXPECT_TRUE(Snapshots.pending.empty());
    EXPECT_GT(std::filesystem::file_size(Host("Save/SaveData04.sav")), 20u);
    EXPECT_TRUE(Reports().empty());

    // Read afresh from its file: the written value, new state otherwise, and no types of
    // the variable database.
    SnapStore_Reset();
    EXPECT_EQ(Save_ReadSaveVariable(4, Normal(5), Save_DefaultBaseName), 77);
    EXPECT_EQ(Save_ReadSaveVariable(4, Normal(6), Save_DefaultBaseName), 0);
    EXPECT_EQ(Save_ReadSaveVariable(4, SavedFlagId, Save_DefaultBaseName), 1);
    EXPECT_TRUE(SnapStore_Get(name).variableDb.types.empty());
    EXPECT_EQ(Save_ReadSaveVariable(4, VariableDbCell, Save_DefaultBaseName), 0);
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0].first, "【DBアクセスエラー】 対象のセーブデータ内に可変DBが存在しません！");
    DatabaseRangeError = 0;
}

TEST_F(SaveValueTest, WritesInOneFrameReachTheFileTogetherAndReadsAnswerFromMemory)
{
    SaveRunningGame(7, 21, "other");
    SaveRunningGame(6, 11, "old");
    const std::string name = FullName("Save/SaveData06.sav");

    // Two writes, one pending entry: the flush writes the file once with both values.
    Save_WriteSaveVariable(6, Normal(5), 12, Save_DefaultBaseName);
    Save_WriteSaveString(6, Text(2), "new", Save_DefaultBaseName);
    ASSERT_EQ(Snapshots.pending.size(), 1u);
    EXPECT_EQ(Snapshots.pending[name], 1);
    Save_FlushPending();
    SnapStore_Reset();
    EXPECT_EQ(Save_ReadSaveVariable(6, Normal(5), Save_DefaultBaseName), 12);
    EXPECT_EQ(Save_ReadSaveString(6, Text(2), Save_DefaultBaseName), "new");

    // Once read, the store answers: a write and the reads after it never open the file,
    // which is gone from the disk meanwhile.
    std::filesystem::remove(Host("Save/SaveData06.sav"));
    Save_WriteSaveVariable(6, Normal(5), 13, Save_DefaultBaseName);
    EXPECT_FALSE(std::filesystem::exists(Host("Save/SaveData06.sav")));
    EXPECT_EQ(Save_ReadSaveVariable(6, Normal(5), Save_DefaultBaseName), 13);
    EXPECT_EQ(Save_ReadSaveString(6, Text(2), Save_DefaultBaseName), "new");
    Save_FlushPending();

    // A file changed on disk by other means: the old answer until the store is cleared,
    // as an applying load clears it.
    std::filesystem::copy_file(Host("Save/SaveData07.sav"), Host("Save/SaveData06.sav"),
                               std::filesystem::copy_options::overwrite_existing);
    EXPECT_EQ(Save_ReadSaveVariable(6, Normal(5), Save_DefaultBaseName), 13);
    EXPECT_EQ(Save_ReadSaveString(6, Text(2), Save_DefaultBaseName), "new");
    SnapStore_Clear();
    EXPECT_EQ(Save_ReadSaveVariable(6, Normal(5), Save_DefaultBaseName), 21);
    EXPECT_TRUE(Reports().empty());
}

TEST_F(SaveValueTest, TheSavedFlagTellsWhetherTheFileWasReadOrWritten)
{
    SaveRunningGame(1, 5, "a");
    EXPECT_EQ(Save_ReadSaveVariable(2, SavedFlagId, Save_DefaultBaseName), 0);   // missing
    EXPECT_EQ(Save_ReadSaveVariable(1, SavedFlagId, Save_DefaultBaseName), 1);   // read
    // Started from nothing: new state until its file is written.
    Save_WriteSaveVariable(3, Normal(1), 1, Save_DefaultBaseName);
    EXPECT_EQ(Save_ReadSaveVariable(3, SavedFlagId, Save_DefaultBaseName), 0);
    Save_FlushPending();
    EXPECT_EQ(Save_ReadSaveVariable(3, SavedFlagId, Save_DefaultBaseName), 1);
    SnapStore_Reset();
    EXPECT_EQ(Save_ReadSaveVariable(3, SavedFlagId, Save_DefaultBaseName), 1);
}

TEST_F(SaveValueTest, AFileThatCannotBeReadIsLeftForTheFlushToReplaceWhole)
{
    // Shorter than the header: not loaded, and not moved aside either.
    const std::vector<std::uint8_t> cut = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    PutBytes("Save/SaveData05.sav", cut);
    Save_WriteSaveVariable(5, Normal(5), 55, Save_DefaultBaseName);
    EXPECT_EQ(FileBytes(Host("Save/SaveData05.sav")), cut);

    // A failing flush leaves it as it was.
    Save_WriteFaultForTest = SaveWriteFault::Write;
    Save_FlushPending();
    EXPECT_EQ(FileBytes(Host("Save/SaveData05.sav")), cut);
    Save_WriteFaultForTest = SaveWriteFault::None;

    Save_WriteSaveVariable(5, Normal(6), 66, Save_DefaultBaseName);
    Save_FlushPending();
    SnapStore_Reset();
    EXPECT_EQ(Save_ReadSaveVariable(5, Normal(5), Save_DefaultBaseName), 55);
    EXPECT_EQ(Save_ReadSaveVariable(5, Normal(6), Save_DefaultBaseName), 66);
    EXPECT_TRUE(Reports().empty());
}

TEST_F(SaveValueTest, AFileThatCannotBeMadeIsReportedAndTheValueStaysInTheStore)
{
    // A plain file where the save folder should be.
    PutBytes("Save", {1});
    const std::string name = FullName("Save/SaveData03.sav");
    Save_WriteSaveVariable(3, Normal(5), 8, Save_DefaultBaseName);
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_FALSE(Reports()[0].flush);
    EXPECT_EQ(Reports()[0].first, "エラー：セーブデータが保存できませんでした、ファイルのアクセス権限を確認してください");
    EXPECT_EQ(Reports()[0].second, name);
    EXPECT_EQ(Save_ReadSaveVariable(3, Normal(5), Save_DefaultBaseName), 8);

    // The flush fails without a word.
    Save_FlushPending();
    EXPECT_EQ(Reports().size(), 1u);
    EXPECT_TRUE(Snapshots.pending.empty());
    EXPECT_EQ(Save_ReadSaveVariable(3, Normal(5), Save_DefaultBaseName), 8);
}

TEST_F(SaveValueTest, ARestartPassWritesPendingValuesBeforeForgettingTheStore)
{
    SceneServiceTable kept = SceneServices;
    Save_InstallServices();
    Save_WriteSaveVariable(8, Normal(5), 88, Save_DefaultBaseName);
    SceneServices.Snapshot_Reset();
    SceneServices = kept;
    EXPECT_TRUE(Snapshots.snapshots.empty());
    EXPECT_TRUE(Snapshots.pending.empty());
    EXPECT_EQ(Save_ReadSaveVariable(8, Normal(5), Save_DefaultBaseName), 88);
}

TEST_F(SaveValueTest, TheLastFileReadIsAnsweredAgainOnlyWhileItIsTheSameSave)
{
    SaveRunningGame(1, 10, "");
    SaveRunningGame(2, 20, "");
    PutBytes("Other/SaveData01.sav", FileBytes(Host("Save/SaveData02.sav")));
    // Alternating names, slots and folders: each answer is its own file's.
    const struct {
        std::int32_t slot;
        const char* base;
        std::int32_t value;
    } reads[] = {
        {1, "Save/SaveData", 10}, {1, "Save/SaveData", 10}, {2, "Save/SaveData", 20},
        {1, "Other/SaveData", 20}, {1, "Save/SaveData", 10},
    };
    for (const auto& r : reads)
        EXPECT_EQ(Save_ReadSaveVariable(r.slot, Normal(5), r.base), r.value) << r.slot << " " << r.base;

    // Another game folder holds no such save.
    EngineSettings.exeFolder += "Other/";
    EXPECT_EQ(Save_ReadSaveVariable(1, Normal(5), Save_DefaultBaseName), 0);
}

// ---- the read-save-data and write-save-data commands ----

class SaveDataCommandTest : public SaveValueTest {
protected:
    void Run(std::vector<std::int32_t> args)
    {
        EventInterpreter interpreter;
        EventCommand command;
        command.args = std::move(args);
        interpreter.currentCommand = &command;
        if (command.args[0] == 221)
            EXPECT_TRUE(EvCmd_ReadSaveData(interpreter));
        else
            EXPECT_TRUE(EvCmd_WriteSaveData(interpreter));
    }
};

TEST_F(SaveDataCommandTest, TheIdInsideTheSaveIsTakenAsWrittenUnlessBitZeroAsksForItsValue)
{
    // Slot 4 holds 77 in variable 5 and 66 in variable 6; the running game's variable 6
    // holds 2,000,005, the id of variable 5.
    Var_SetInt(Normal(6), 66);
    SaveRunningGame(4, 77, "abc");
    Var_SetInt(Normal(5), 0);
    Var_SetInt(Normal(6), Normal(5));
    const struct {
        std::vector<std::int32_t> args;
        std::int32_t expected;
    } cases[] = {
        {{221, Normal(1), 4, Normal(6)}, 66},
        {{221, Normal(1), 4, Normal(6), 0}, 66},
        {{221, Normal(1), 4, Normal(6), 2}, 66},
        {{221, Normal(1), 4, Normal(6), 1}, 77},
        {{221, Normal(1), 4, Normal(6), 3}, 77},
    };
    for (const auto& c : cases) {
        Var_SetInt(Normal(1), -1);
        Run(c.args);
        EXPECT_EQ(Var_GetInt(Normal(1)), c.expected) << c.args.size() << " " << c.args.back();
    }
    // A slot from a variable, a string destination.
    Var_SetInt(Normal(7), 4);
    Run({221, Text(1), Normal(7), Text(2), 0});
    EXPECT_EQ(Var_GetString(Text(1)), "abc");
    EXPECT_TRUE(Reports().empty());
}

TEST_F(SaveDataCommandTest, AStringOperandNamesTheFileAndNamesOutsideTheGameAreRefused)
{
    Var_SetString(Text(4), "MySave.dat");
    Var_SetString(Text(3), "xyz");
    Run({222, 5, Text(4), Normal(5), 0});
    Run({222, Text(3), Text(4), Text(2), 0});
    Save_FlushPending();
    ASSERT_TRUE(std::filesystem::exists(Host("MySave.dat")));
    SnapStore_Reset();
    Run({221, Normal(1), Text(4), Normal(5), 0});
    Run({221, Text(1), Text(4), Text(2), 0});
    EXPECT_EQ(Var_GetInt(Normal(1)), 5);
    EXPECT_EQ(Var_GetString(Text(1)), "xyz");
    EXPECT_TRUE(Reports().empty());

    SnapStore_Reset();
    Var_SetInt(Normal(1), -1);
    Var_SetString(Text(4), "..\\x");
    Run({221, Normal(1), Text(4), Normal(5), 0});
    Run({222, 5, Text(4), Normal(5), 0});
    ASSERT_EQ(Reports().size(), 2u);
    for (const Report& report : Reports()) {
        EXPECT_EQ(report.first, "エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)");
        EXPECT_EQ(report.second, "..\\x");
    }
    EXPECT_EQ(Var_GetInt(Normal(1)), -1);
    EXPECT_TRUE(Snapshots.snapshots.empty());
    EXPECT_TRUE(Snapshots.missing.empty());
    EXPECT_TRUE(Snapshots.pending.empty());
}

}  // namespace
