// Loading saves: a whole saved game (variable database cells and pictures included) read
// back from its file, older formats, broken files that must leave the running game as it
// was, and the save and load command's choice of file and its refusals.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "DatabaseWriter.h"
#include "SaveFrameWriter.h"
#include "data/BasicGameData.h"
#include "data/CommonEvent.h"
#include "data/DataFile.h"
#include "data/Database.h"
#include "data/DatabaseSave.h"
#include "data/EngineSettings.h"
#include "data/ErrorLog.h"
#include "engine/ErrorReportSupport.h"
#include "interpreter/EventInterpreter.h"
#include "interpreter/InterpreterServices.h"
#include "interpreter/TextCode.h"
#include "interpreter/VariableStore.h"
#include "map/GameSystemState.h"
#include "map/Game_Player.h"
#include "map/MapState.h"
#include "picture/PictureSave.h"
#include "picture/Picture.h"
#include "picture/PictureList.h"
#include "services/EvCmdSaveLoad.h"
#include "services/GameSnapshot.h"
#include "services/SaveComponentRead.h"
#include "services/SaveFile.h"
#include "services/SaveValue.h"

namespace MD_FILE_LOCAL {

// The three texts handed to an error-window hook, kept in the order they were passed, so a test
// can check both the message and the name shown with it.
struct Report {
    std::string first, second, third;
};
// A function-local static, so the capture-free hook lambdas installed in SetUp can append to it;
// SetUp clears it, so each test counts only its own reports.
std::vector<Report>& Reports()
{
    static std::vector<Report> reports;
    return reports;
}

// Reads the whole file as raw bytes; a file that cannot be opened yields no bytes.
std::vector<std::uint8_t> FileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The plain frame of a written save (bytes 20 on descrambled by the file's own reader).
std::vector<std::uint8_t> PlainFile(const std::filesystem::path& path)
{
    std::vector<std::uint8_t> bytes = FileBytes(path);
    // Opening the frame can change the format version and text flag globals, so both are kept
    // around the call and put back, leaving the format state that later reads depend on as it was.
    const std::int16_t keptVersion = SaveFormatVersion;
    const bool keptUtf8 = SaveTextIsUtf8;
    Save_OpenFrame(bytes);
    SaveFormatVersion = keptVersion;
    SaveTextIsUtf8 = keptUtf8;
    return bytes;
}

// Points the engine at a scratch game folder, keeps every global a test may change, and puts each
// back in TearDown, so tests do not see each other's saves, snapshots or hooks.
class SaveLoadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        scratch_.Enter("mdload");
        keptSettings_ = EngineSettings;
        EngineSettings.language = 0;
        EngineSettings.exeFolder = scratch_.GameFolder();
        EngineSettings.dataFolderPath = EngineSettings.exeFolder + "Data/";
        keptTexts_ = BasicGameData.texts;
        // The saves written in these tests carry this title; the "another game" cases change the
        // title's first letter in a file to make it foreign to the running game.
        if (BasicGameData.texts.empty())
            BasicGameData.texts.resize(1);
        BasicGameData.texts[0] = "Quest";
        Reports().clear();
        // Both the error log and the interpreter route their reports here, so a report counts
        // whichever path raised it.
        ErrorLogHooks.ErrWin_Show = [](bool, const std::string& a, const std::string& b, const std::string& c) {
            Reports().push_back({a, b, c});
        };
        EvServices.ErrWin_Show = [](bool, const std::string& a, const std::string& b, const std::string& c) {
            Reports().push_back({a, b, c});
        };
        keptVariableDb_ = VariableDatabase;
        keptCounts_ = DbLoadedRecordCounts;
        keptKinds_ = DbLoadedItemKinds;
        keptInitial_ = DbLoadedInitialValues;
        keptSystem_ = SystemState;
        keptStore_ = Var_GameStore();
        keptPictures_ = Pictures;
        keptSystemDb_ = SystemDatabase;
        keptCommonEvents_ = CommonEventList;
        // 100 normal variables (system type 14); every other array empty.
        CommonEventList.clear();
        SystemDatabase.types.assign(24, DbType{});
        SystemDatabase.types[14].records.assign(100, DbData{});
        // A fresh store bound to the global system state, so variables start empty in every test.
        Var_GameStore() = VariableStore(&SystemState);
        // Drops snapshots cached by earlier tests, so the first read of any save goes to its file.
        SnapStore_Reset();
    }
    void TearDown() override
    {
        SnapStore_Reset();
        Pictures = keptPictures_;
        Var_GameStore() = keptStore_;
        SystemState = keptSystem_;
        // The restored store is pointed at the global state again, so it reads the SystemState
        // restored just above.
        Var_GameStore().systemState = &SystemState;
        SystemDatabase = keptSystemDb_;
        CommonEventList = keptCommonEvents_;
        DbLoadedRecordCounts = keptCounts_;
        DbLoadedItemKinds = keptKinds_;
        DbLoadedInitialValues = keptInitial_;
        VariableDatabase = keptVariableDb_;
        EvServices.ErrWin_Show = nullptr;
        ErrorLogHooks = {};
        // The stream cursor and format globals go back to their unset state, so no read state from
        // a failed load reaches the next test.
        SaveStreamCursor = {};
        SaveFormatVersion = SaveFormat_Unset;
        SaveTextIsUtf8 = true;
        Db_SavedTextConvert = nullptr;
        BasicGameData.texts = keptTexts_;
        EngineSettings = keptSettings_;
        scratch_.Leave();
    }
    // The host path of a game-relative name. The engine itself builds names from
    // EngineSettings.exeFolder instead.
    std::filesystem::path Host(const std::string& relative) const
    {
        return std::filesystem::path(scratch_.Path()) / relative;
    }
    void PutBytes(const std::string& relative, const std::vector<std::uint8_t>& bytes) const
    {
        std::filesystem::create_directories(Host(relative).parent_path());
        std::ofstream(Host(relative), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // The game's variable database: one type of a number and a string item (no
    // definitions beyond that), with one record.
    void GiveTheGameAVariableDatabase()
    {
        // The project file written to the data folder is where a save's copy of the variable
        // database takes its definition from. The loaded counts, item kinds and initial values
        // below must agree with it: one record, a number item and a string item, and both initial
        // values 0.
        GameData::DatabaseDesc project;
        GameData::DbTypeDefDesc definition;
        definition.typeName = "Bag";
        definition.itemNames = {"count", "label"};
        definition.initialValues = std::vector<std::int32_t>{0, 0};
        project.definitions = {definition};
        PutBytes("Data/BasicData/CDataBase.project", GameData::BuildDatabaseProjectFile(project));
        DbLoadedRecordCounts = {1};
        DbLoadedItemKinds = {{1, 2}};
        DbLoadedInitialValues = {{0, 0}};
        Database db;
        db.kind = DbKind_Variable;
        DbType type;
        type.slotCodes = {1000, 2000};
        type.records = {DbData{{0}, {""}}};
        db.types = {type};
        Db_MoveAssign(VariableDatabase, db);
    }

    ErrorReportTest::ScratchFolder scratch_;
    EngineSettingsRecord keptSettings_;
    std::vector<std::string> keptTexts_;
    Database keptVariableDb_;
    std::vector<std::int32_t> keptCounts_;
    std::vector<std::vector<std::int32_t>> keptKinds_, keptInitial_;
    GameSystemState keptSystem_;
    VariableStore keptStore_;
    PictureList keptPictures_;
    Database keptSystemDb_;
    std::vector<CommonEvent> keptCommonEvents_;
};

TEST_F(SaveLoadTest, ADescribedStateComesBackFromItsFileAndSavesAgainToTheSameBody)
{
    GiveTheGameAVariableDatabase();
    // Type 0, record 0, item 0 is the number; item 1 is the string. The non-ASCII text checks that
    // the text survives the round trip through the file.
    ASSERT_TRUE(Db_SetInt(VariableDatabase, 0, 0, 0, -123456));
    ASSERT_TRUE(Db_SetString(VariableDatabase, 0, 0, 1, "鍵と地図"));
    Var_SetInt(2000000 + 7, 4242);
    Var_SetString(3000000 + 2, "second line\nhere");
    PicList_Clear(Pictures, false);
    // Each field is derived from the id, so every picture can be checked after loading. Picture 40
    // gets opacity 140; picture 5 gets angle 50.
    for (const std::int32_t id : {5, 40}) {
        Picture& picture = PicList_InsertNew(Pictures, PicList_LowerBound(id), id);
        picture.source = "Picture/p" + std::to_string(id) + ".png";
        picture.opacity = 100 + id;
        picture.angle = id * 10;
    }
    // The index is rebuilt after the inserts, before anything reads the list by id.
    PicList_RebuildIndex(Pictures);

    ASSERT_TRUE(Save_SaveToFile(3, Save_DefaultBaseName));
    const std::vector<std::uint8_t> first = PlainFile(Host("Save/SaveData03.sav"));
    // The store is emptied so the load below must read the file rather than answer from memory.
    SnapStore_Reset();

    const std::string name = EngineSettings.exeFolder + "Save/SaveData03.sav";
    // A non-applying load: the second argument is false, where the broken-file test passes true
    // for an applying one. The checks below read the store's snapshot for the name.
    ASSERT_TRUE(Save_LoadFromFile(3, false, false, Save_DefaultBaseName));
    GameSnapshot& snapshot = SnapStore_Get(name);
    ASSERT_EQ(snapshot.variableDb.types.size(), 1u);
    EXPECT_EQ(Db_GetInt(snapshot.variableDb, 0, 0, 0), -123456);
    EXPECT_EQ(Db_GetString(snapshot.variableDb, 0, 0, 1), "鍵と地図");
    EXPECT_EQ(Var_GetInt(snapshot.variables, 2000000 + 7), 4242);
    ASSERT_EQ(snapshot.pictures.pictures.size(), 2u);
    EXPECT_EQ(snapshot.pictures.pictures[0].id, 5);
    EXPECT_EQ(snapshot.pictures.pictures[1].id, 40);
    EXPECT_EQ(snapshot.pictures.pictures[1].source, "Picture/p40.png");
    EXPECT_EQ(snapshot.pictures.pictures[1].opacity, 140);
    EXPECT_EQ(snapshot.pictures.pictures[0].angle, 50);

    // The snapshot written again: the same body from the start tag to the end.
    ASSERT_TRUE(Save_WriteFile(false, name));
    const std::vector<std::uint8_t> second = PlainFile(Host("Save/SaveData03.sav"));
    ASSERT_EQ(first.size(), second.size());
    // The first 20 bytes are left out of the comparison. From byte 20 on, the rewritten snapshot
    // must match the first save byte for byte.
    EXPECT_TRUE(std::equal(first.begin() + 20, first.end(), second.begin() + 20));
    EXPECT_TRUE(Reports().empty());
}

TEST_F(SaveLoadTest, SavedTextsAreConvertedByTheFilesFormatAndTextFlag)
{
    const struct {
        std::int32_t version;
        bool utf8;
        DbSavedTextConverter expected;
    } cases[] = {
        {124, true, &TextCode_UpgradeSavedText},
        {124, false, &TextCode_UpgradeSavedCodePageText},
        {125, true, nullptr},
        {140, false, &Db_SavedTextFromCodePage},
    };
    // Each case sets the format globals, then checks that a read scope installs the expected
    // converter while it lives and clears it to null when it ends.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        SaveFormatVersion = c.version;
        SaveTextIsUtf8 = c.utf8;
        {
            const SaveComponentReadScope scope(false);
            EXPECT_EQ(Db_SavedTextConvert, c.expected);
        }
        EXPECT_EQ(Db_SavedTextConvert, nullptr);
    }

    // The variable database of a version-124 save: the old two-byte sequence 01 05 of a
    // text reads as the current three-byte form 01 02 05; the rest is as saved.
    GiveTheGameAVariableDatabase();
    // The length is given explicitly, and the literal is split so "b" is not taken as a further
    // hex digit of \x05; the string is the four bytes a, 01, 05, b.
    ASSERT_TRUE(Db_SetString(VariableDatabase, 0, 0, 1, std::string("a\x01\x05" "b", 4)));
    SaveStreamCursor = {};
    SaveStreamCursor.measureOnly = 1;
    Db_WriteVariableDbToSave(VariableDatabase);
    std::vector<std::uint8_t> section(static_cast<std::size_t>(SaveStreamCursor.offset));
    SaveStreamCursor = {};
    SaveStreamCursor.buffer = section.data();
    SaveStreamCursor.size = static_cast<std::int32_t>(section.size());
    Db_WriteVariableDbToSave(VariableDatabase);
    SaveStreamCursor = {};
    SaveStreamCursor.buffer = section.data();
    SaveStreamCursor.size = static_cast<std::int32_t>(section.size());
    // The section was written in the current layout; reading it as version 124 with UTF-8 text
    // selects TextCode_UpgradeSavedText, per the first case in the table.
    SaveFormatVersion = 124;
    SaveTextIsUtf8 = true;
    Database loaded;
    {
        const SaveComponentReadScope scope(false);
        ASSERT_TRUE(Db_LoadVariableDbFromSave(loaded));
    }
    EXPECT_EQ(Db_GetString(loaded, 0, 0, 1), std::string("a\x01\x02\x05" "b", 5));
    EXPECT_EQ(Db_SavedTextConvert, nullptr);
}

// Serialises one piece of a save with the engine's writer: a measuring pass, then the bytes.
template <typename Write>
std::vector<std::uint8_t> Piece(Write write)
{
    // The first pass only advances the offset, which gives the size of the buffer. The second pass
    // writes into that buffer. The cursor is cleared at the end so later code never writes through
    // a pointer into the returned vector's old storage.
    SaveStreamCursor = {};
    SaveStreamCursor.measureOnly = 1;
    write();
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(SaveStreamCursor.offset));
    SaveStreamCursor = {};
    SaveStreamCursor.buffer = bytes.data();
    SaveStreamCursor.size = static_cast<std::int32_t>(bytes.size());
    write();
    SaveStreamCursor = {};
    return bytes;
}

// Precondition: dropAtEnd is no more than bytes.size(). It removes a trailing int of a character
// record.
void Append(std::vector<std::uint8_t>& to, const std::vector<std::uint8_t>& bytes, std::size_t dropAtEnd = 0)
{
    to.insert(to.end(), bytes.begin(), bytes.end() - static_cast<std::ptrdiff_t>(dropAtEnd));
}

TEST_F(SaveLoadTest, AVersion139FileLoadsWholeAndVersion141IsMovedAside)
{
    GiveTheGameAVariableDatabase();
    ASSERT_TRUE(Db_SetInt(VariableDatabase, 0, 0, 0, 77));
    Var_SetInt(2000000 + 1, 31);
    GameSnapshot state;
    // The captured state is then changed directly, so every checked value differs from a default.
    Snap_CaptureRunningGame(state);
    state.player.posX = 9;
    state.player.posY = 4;
    state.player.followers[2].posX = 3;
    state.system.playTimeSeconds = 4321;

    // Format 139 is format 140 without the last int of every character record (the
    // packed rest pattern and page direction): the player's, then its five followers'.
    // The map has no events.
    ASSERT_TRUE(state.map.events.empty());
    std::vector<std::uint8_t> components;
    Append(components, Piece([&] { Map_SaveWriteEvents(state.map); }));
    Append(components, Piece([&] { SysState_SaveWrite(state.system); }));
    Append(components, Piece([&] { Var_WriteSave(state.variables); }));
    Append(components, Piece([&] { state.player.Game_Character::SaveWrite(); }), 4);
    // The follower count, five, as four bytes.
    Append(components, std::vector<std::uint8_t>{5, 0, 0, 0});
    for (const Game_Character& follower : state.player.followers)
        Append(components, Piece([&] { follower.SaveWrite(); }), 4);
    const std::vector<std::uint8_t> whole = Piece([&] { state.player.SaveWrite(); });
    const std::vector<std::uint8_t> character = Piece([&] { state.player.Game_Character::SaveWrite(); });
    std::size_t followerBytes = 0;
    for (const Game_Character& follower : state.player.followers)
        followerBytes += Piece([&] { follower.SaveWrite(); }).size();
    // The code takes the player's full record as its character part, the four-byte count, its
    // followers, then a remainder. Subtracting the first three from the full size gives the
    // remainder's length, which is copied from the full record's end.
    const std::size_t tail = whole.size() - character.size() - 4 - followerBytes;
    components.insert(components.end(), whole.end() - static_cast<std::ptrdiff_t>(tail), whole.end());
    Append(components, Piece([&] { PicList_SaveWrite(state.pictures); }));
    Append(components, Piece([&] { Db_WriteVariableDbToSave(state.variableDb); }));

    // The same components are framed once as format 139 and once as 141. Only 139 may load; the
    // 141 file is moved aside under the name with ".anotherGame" appended.
    for (const std::uint16_t version : {139, 141}) {
        SCOPED_TRACE(version);
        GameData::SaveFrameOptions options;
        options.title = "Quest";
        options.version = version;
        options.seeds = {0x5A, 0, 0x07};
        options.components = components;
        PutBytes("v.sav", GameData::WriteSaveFrame(options));
        // Each version reads from disk, not from the snapshot of the previous iteration.
        SnapStore_Reset();
        const bool loaded = Save_LoadFromFile(0, false, false, "v.sav");
        EXPECT_EQ(loaded, version == 139);
        if (loaded) {
            GameSnapshot& snapshot = SnapStore_Get(EngineSettings.exeFolder + "v.sav");
            EXPECT_EQ(Db_GetInt(snapshot.variableDb, 0, 0, 0), 77);
            EXPECT_EQ(Var_GetInt(snapshot.variables, 2000000 + 1), 31);
            EXPECT_EQ(snapshot.system.playTimeSeconds, 4321);
            EXPECT_EQ(snapshot.player.posX, 9);
            EXPECT_EQ(snapshot.player.posY, 4);
            ASSERT_EQ(snapshot.player.followers.size(), 5u);
            EXPECT_EQ(snapshot.player.followers[2].posX, 3);
        } else {
            EXPECT_TRUE(std::filesystem::exists(Host("v.sav.anotherGame")));
        }
    }
    EXPECT_EQ(Reports().size(), 1u);   // the newer format's report
}

TEST_F(SaveLoadTest, BrokenFilesFailAnApplyingLoadAndLeaveTheRunningGameAsItWas)
{
    GiveTheGameAVariableDatabase();
    ASSERT_TRUE(Db_SetInt(VariableDatabase, 0, 0, 0, 5));
    Var_SetInt(2000000 + 3, 17);
    SystemState.playTimeSeconds = 901;
    SystemState.lastSaveSlot = -1;
    ASSERT_TRUE(Save_SaveToFile(2, Save_DefaultBaseName));
    // Put back to -1 after the save, so the checks after each failed load compare against a known
    // value whatever the save did to it.
    SystemState.lastSaveSlot = -1;
    const std::vector<std::uint8_t> whole = PlainFile(Host("Save/SaveData02.sav"));
    // The running game moves on after the save.
    Var_SetInt(2000000 + 3, 18);
    ASSERT_TRUE(Db_SetInt(VariableDatabase, 0, 0, 0, 6));

    struct Case {
        std::string what;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Case> cases;
    // Cuts every 64 bytes from 0, so the first case is an empty file.
    for (std::size_t cut = 0; cut < whole.size(); cut += 64)
        cases.push_back({"cut at " + std::to_string(cut), std::vector<std::uint8_t>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut))});
    cases.push_back({"cut before the end tag", std::vector<std::uint8_t>(whole.begin(), whole.end() - 1)});
    std::vector<std::uint8_t> wrongEnd = whole;
    wrongEnd.back() = 0x18;
    cases.push_back({"wrong end tag", wrongEnd});
    std::vector<std::uint8_t> longer = whole;
    // A file with a good body followed by 200 zero bytes must be refused too.
    longer.insert(longer.end(), 200, 0);
    cases.push_back({"200 bytes after the end", longer});
    std::vector<std::uint8_t> other = whole;
    other[23] = 'G';   // the title's first letter
    cases.push_back({"another game", other});

    const std::uint64_t pictures = Pictures.pictures.size();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Files moved aside by an earlier case are removed, so each case starts from the same
        // folder.
        for (const char* stale : {"Save/SaveData02.sav.broken", "Save/SaveData02.sav.anotherGame"})
            std::filesystem::remove(Host(stale));
        // Written plain (three 0 seeds): the bytes as they are.
        std::vector<std::uint8_t> file = c.bytes;
        // Short cuts are skipped at offsets past their end; the empty file has no bytes at all.
        for (const std::size_t seed : {0u, 3u, 9u})
            if (file.size() > seed)
                file[seed] = 0;
        PutBytes("Save/SaveData02.sav", file);
        SnapStore_Reset();
        // Cleared first, so a load that wrongly went through would show here.
        Ev_LoadedThisFrame = false;
        // An applying load (second argument true). Every check after it compares the running game
        // with the values set after the save.
        EXPECT_FALSE(Save_LoadFromFile(2, true, false, Save_DefaultBaseName));
        EXPECT_EQ(Var_GetInt(2000000 + 3), 18);
        EXPECT_EQ(Db_GetInt(VariableDatabase, 0, 0, 0), 6);
        EXPECT_EQ(SystemState.playTimeSeconds, 901);
        EXPECT_EQ(SystemState.lastSaveSlot, -1);
        EXPECT_EQ(Pictures.pictures.size(), pictures);
        EXPECT_FALSE(Ev_LoadedThisFrame);
        EXPECT_FALSE(SnapStore_IsLoaded(EngineSettings.exeFolder + "Save/SaveData02.sav"));
    }
    // A negative slot and a slot with no file are refused in the same way.
    EXPECT_FALSE(Save_LoadFromFile(-1, true, false, Save_DefaultBaseName));
    EXPECT_FALSE(Save_LoadFromFile(8, true, false, Save_DefaultBaseName));   // no such file
    EXPECT_FALSE(Save_LoadFromFile(8, false, true, Save_DefaultBaseName));
}

// A name that the store holds as loaded (read or written through single values) keeps
// its mark and its values when an applying load of its file fails: the reads that follow
// answer the values from before the load, not those of an emptied snapshot.
TEST_F(SaveLoadTest, AFailedApplyingLoadLeavesALoadedNamesSnapshotAndMarkAsTheyWere)
{
    GiveTheGameAVariableDatabase();
    Var_SetInt(2000000 + 3, 17);
    ASSERT_TRUE(Save_SaveToFile(2, Save_DefaultBaseName));
    // Written plain (three 0 seeds): the bytes as they are.
    std::vector<std::uint8_t> whole = PlainFile(Host("Save/SaveData02.sav"));
    // Zeroed once, so every case below is built from the plain bytes.
    for (const std::size_t seed : {0u, 3u, 9u})
        whole[seed] = 0;
    const std::string name = EngineSettings.exeFolder + "Save/SaveData02.sav";

    struct Case {
        std::string what;
        std::vector<std::uint8_t> bytes;   // empty: no file at all
    };
    std::vector<Case> cases;
    // Sixty bytes: past byte 20 but short of a whole body.
    cases.push_back({"cut inside the components", std::vector<std::uint8_t>(whole.begin(), whole.begin() + 60)});
    std::vector<std::uint8_t> wrongStart = whole;
    // Byte 20 is where the compared body of a save begins, as in the round-trip test.
    wrongStart[20] = 0x18;
    cases.push_back({"wrong start tag", wrongStart});
    std::vector<std::uint8_t> wrongEnd = whole;
    wrongEnd.back() = 0x18;
    cases.push_back({"wrong end tag", wrongEnd});
    std::vector<std::uint8_t> other = whole;
    other[23] = 'G';
    cases.push_back({"another game", other});
    // No bytes means no file: the original is removed and nothing is put in its place.
    cases.push_back({"no file", {}});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* stale : {"Save/SaveData02.sav", "Save/SaveData02.sav.broken", "Save/SaveData02.sav.anotherGame"})
            std::filesystem::remove(Host(stale));
        SnapStore_Reset();
        // The file read once through a single value, then written to in memory.
        PutBytes("Save/SaveData02.sav", whole);
        // The read loads the file into the store and marks the name as loaded; the write changes
        // that snapshot in memory.
        ASSERT_EQ(Save_ReadSaveVariable(2, 2000000 + 3, Save_DefaultBaseName), 17);
        Save_WriteSaveVariable(2, 2000000 + 4, 55, Save_DefaultBaseName);
        Snapshots.pending.clear();   // kept in memory only, as between two flushes
        // The good file is gone before the load, so the values checked after it can only come from
        // the store.
        std::filesystem::remove(Host("Save/SaveData02.sav"));
        if (!c.bytes.empty())
            PutBytes("Save/SaveData02.sav", c.bytes);

        EXPECT_FALSE(Save_LoadFromFile(2, true, false, Save_DefaultBaseName));
        EXPECT_TRUE(SnapStore_IsLoaded(name));
        EXPECT_EQ(Save_ReadSaveVariable(2, 2000000 + 3, Save_DefaultBaseName), 17);
        EXPECT_EQ(Save_ReadSaveVariable(2, 2000000 + 4, Save_DefaultBaseName), 55);
        EXPECT_EQ(SnapStore_Get(name).system.savedFlag, 1);
    }
}

// ---- the save and load command ----

EventCommand SaveLoadCommand(std::int32_t mode, std::int32_t operand)
{
    // The first argument is the command's code, the second picks the mode (0 saves and 1 loads in
    // these tests), and the third is a slot or a string variable's id.
    EventCommand command;
    command.args = {220, mode, operand};
    return command;
}

class SaveLoadCommandTest : public SaveLoadTest {
protected:
    void Run(std::int32_t mode, std::int32_t operand, std::int32_t parallel = 0)
    {
        EventInterpreter interpreter;
        interpreter.parallelRun = parallel;
        EventCommand command = SaveLoadCommand(mode, operand);
        // The command is a local object, so the pointer is valid only during this call. The
        // command reports success even when it refuses and shows an error.
        interpreter.currentCommand = &command;
        EXPECT_TRUE(EvCmd_SaveLoad(interpreter));
    }
};

// Worked case: the C++ literal "Save\\\\Mine" is Save\\Mine in memory, and its doubled backslash
// comes out as one. The three-byte sequence 01 02 01 also stands for one backslash.
TEST_F(SaveLoadCommandTest, BaseNamesFromTextsLoseEscapedAndDoubledBackslashes)
{
    const struct {
        const char* text;
        const char* base;
    } cases[] = {
        {"MySave.dat", "MySave.dat"},
        {"Save\\\\Mine", "Save\\Mine"},
        {"a\\\\\\\\b", "a\\b"},
        {"a\x01\x02\x01" "b", "a\\b"},
        {"a\x01\x02\x01\\b", "a\\b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EvSave_BaseNameFromText(c.text), c.base) << c.text;
}

TEST_F(SaveLoadCommandTest, SavesBySlotOrByTheStringsNameAndRefusesNamesOutsideTheGame)
{
    // A plain number is a slot: slot 5 writes Save/SaveData05.sav and is recorded as the last save
    // slot.
    Run(0, 5);
    EXPECT_TRUE(std::filesystem::exists(Host("Save/SaveData05.sav")));
    EXPECT_EQ(SystemState.lastSaveSlot, 5);

    Var_SetString(3000000 + 4, "MySave.dat");
    Run(0, 3000000 + 4);
    EXPECT_TRUE(std::filesystem::exists(Host("MySave.dat")));
    // In memory this is Sub\\Two.dat. Its backslash separates folders, so the file lands in Sub.
    Var_SetString(3000000 + 4, "Sub\\\\Two.dat");
    Run(0, 3000000 + 4);
    EXPECT_TRUE(std::filesystem::exists(Host("Sub/Two.dat")));
    EXPECT_TRUE(Reports().empty());

    for (const char* unsafe : {"..\\x", "C:x", "/x", "./x"}) {
        SCOPED_TRACE(unsafe);
        Reports().clear();
        Var_SetString(3000000 + 4, unsafe);
        // Saving, loading and mode 2 each refuse the name, giving three reports with the name as
        // the second text.
        for (std::int32_t mode : {0, 1, 2}) {
            Run(mode, 3000000 + 4);
        }
        ASSERT_EQ(Reports().size(), 3u);
        EXPECT_EQ(Reports()[0].first, "エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)");
        EXPECT_EQ(Reports()[0].second, unsafe);
    }
}

TEST_F(SaveLoadCommandTest, APendingSnapshotIsWrittenFirstAndALoadInAParallelEventIsRefused)
{
    const std::string pending = EngineSettings.exeFolder + "pending.sav";
    // Getting the name creates an empty snapshot for it; marking it pending makes the command's
    // flush write it to disk.
    SnapStore_Get(pending);
    Snapshots.pending[pending] = 1;
    Run(7, 1);   // no such mode: only the flush
    EXPECT_TRUE(std::filesystem::exists(Host("pending.sav")));
    EXPECT_TRUE(Snapshots.pending.empty());
    EXPECT_TRUE(Reports().empty());

    Run(0, 6);
    SnapStore_Reset();
    // Set after the save, so a load that went through would overwrite it with the saved value.
    Var_SetInt(2000000 + 9, 55);
    Run(1, 6, 1);
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0].first, "【エラー】クラッシュの危険があるため、並列実行イベント内でのロードはできません！");
    EXPECT_FALSE(Ev_LoadedThisFrame);
    EXPECT_EQ(Var_GetInt(2000000 + 9), 55);
    // An empty store shows the refusal came before the file was opened.
    EXPECT_TRUE(Snapshots.snapshots.empty());   // the file was not even read
}

}  // namespace
