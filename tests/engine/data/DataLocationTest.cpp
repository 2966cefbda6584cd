// Where start-up finds the game's data: the list file, the archive probe, the archive kinds
// with their keys, and the folder operations beside them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ArchiveWriter.h"
#include "MdArchive_.h"
#include "MdFile.h"
#include "PackagingWriter.h"
#include "Win32Platform.h"
#include "data/DataFile.h"
#include "data/DataLocation.h"
#include "data/EngineSettings.h"
#include "engine/data/GameDataTestSupport.h"

namespace MD_FILE_LOCAL {

using GameDataTest::Reports;
namespace fs = std::filesystem;

// Payload of the one member every test archive holds; it is stored without its closing zero, so a
// successful ReadNote compares equal to it.
constexpr char NoteText[] = "note in the data";

// A real archive of our writer holding "BasicData/Note.txt", enciphered with key, with the
// kind bits (upper half of the flags word at 44) and the format version patched in.
std::vector<std::uint8_t> MakeArchive(const std::string& key, std::uint16_t kindBits, std::uint16_t version = 8,
                                      const std::string& member = "BasicData/Note.txt")
{
    // The key string enciphers the members. Readable archives pass App_ArchiveKindKey of the kind
    // patched in; any other key still gives an archive that locates, but its member does not read
    // back as the note.
    MdArchiveTool::ArchiveWriteOptions options;
    options.keyString = key;
    std::string error;
    std::vector<std::uint8_t> bytes = MdArchiveTool::BuildArchive(
        {{member, std::vector<std::uint8_t>(NoteText, NoteText + sizeof(NoteText) - 1)}}, options, &error);
    // A build failure fails the test but still returns. The size guard below then hands back the
    // short vector unpatched, so the writes at 46 and 47 stay inside it.
    EXPECT_FALSE(bytes.empty()) << error;
    if (bytes.size() < 64)
        return bytes;
    // The version is little-endian in bytes 2 and 3. The default 8 gives 08 00; 7 gives 07 00,
    // which the probe reports as kind 9.
    bytes[2] = static_cast<std::uint8_t>(version);
    bytes[3] = static_cast<std::uint8_t>(version >> 8);
    // Kind bits are little-endian in bytes 46 and 47, so 314 = 0x013A gives 3A 01. With version 8,
    // the probe maps bits 0, 300 and 314 to kinds 10, 11 and 12.
    bytes[46] = static_cast<std::uint8_t>(kindBits);
    bytes[47] = static_cast<std::uint8_t>(kindBits >> 8);
    return bytes;
}

// Raw bytes with no length prefix or closing zero, used for files that must not look like
// archives.
std::vector<std::uint8_t> Text(const std::string& text)
{
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

// Points the engine settings and the platform at the temporary game folder and puts the archive
// library into one fixed configuration before each test. TearDown undoes both, so no test sees
// another's settings, open archives or stream functions.
class DataLocationTest : public GameDataTest::GameFolderTest {
protected:
    void SetUp() override
    {
        GameFolderTest::SetUp();
        // The settings are kept whole so that tests which rewrite archiveExtension are rolled back
        // in TearDown.
        saved_ = EngineSettings;
        windowsFolder_ = Platform::Utf16ToUtf8(Platform::FromHostPath(folder_));
        Platform::SetGameFolder(Platform::FromHostPath(folder_).c_str());
        // The executable's folder as start-up keeps it: "/" from the fifth character on.
        std::string exe = windowsFolder_ + "\\";
        // Starting at index 4 leaves the drive part alone: "Z:\tmp\mdgame-1\" becomes
        // "Z:\tmp/mdgame-1/", and the backslash at index 2 survives.
        std::replace(exe.begin() + 4, exe.end(), '\\', '/');
        EngineSettings.exeFolder = exe;
        EngineSettings.dataFolderName = "Data/";
        EngineSettings.dataFolderPath = exe + "Data/";
        // This is the default extension a list file may replace; several tests check that it stays
        // ".zelk" when nothing overrides it.
        EngineSettings.archiveExtension = ".zelk";

        // The active stream functions are copied before they are reset, so TearDown can reinstall
        // exactly these.
        streams_ = *MdLib::GetActiveFileStreamFunctions();
        // Each call sets one archive option: use on, no key, priority 0, no custom streams.
        // Results then do not depend on what an earlier test configured.
        MdLib::InitializeArchiveAccess();
        MdLib::ConfigureArchiveUse(1);
        MdLib::ConfigureArchiveKey(nullptr);
        MdLib::ConfigureArchivePriority(0);
        MdLib::SetFileStreamFunctionsW(nullptr);
    }
    void TearDown() override
    {
        // Archives are closed first, while the stream functions they were opened through are still
        // the installed ones.
        MdLib::CloseAllArchives();
        MdLib::ConfigureArchiveExtension(nullptr);
        MdLib::ConfigureArchiveKey(nullptr);
        MdLib::SetFileStreamFunctionsW(&streams_);
        Platform::SetGameFolder(nullptr);
        EngineSettings = saved_;
        GameFolderTest::TearDown();
    }

    void Put(const std::string& relative, const std::vector<std::uint8_t>& bytes)
    {
        // Paths are relative to the host game folder, which is also the executable's folder.
        // "Data/..." therefore lands in the data folder, and a bare name sits beside the
        // executable.
        GameDataTest::WriteHostBytes(folder_ + "/" + relative, bytes);
    }
    void PutList(const std::string& relative, const GameData::ListFileDesc& desc)
    {
        Put(relative, GameData::BuildListFile(desc));
    }

    // The note read through the library's file layer (archives included), or nothing.
    std::optional<std::string> ReadNote(const std::string& relative = "BasicData/Note.txt")
    {
        std::vector<std::uint8_t> storage;
        const DataFileLoadResult result = DataFile_ReadWhole(EngineSettings.dataFolderPath + relative, storage);
        // The shared cursor is detached before the local buffer goes out of scope.
        DataFileCursor.Detach();
        // Any result but Ok gives nullopt, which compares unequal to every string, NoteText
        // included.
        if (result != DataFileLoadResult::Ok)
            return std::nullopt;
        return std::string(storage.begin(), storage.end());
    }

    std::string windowsFolder_;   // "Z:\...\mdgame-xxxx"

private:
    EngineSettingsRecord saved_;
    MdLib::FileStreamFunctions streams_{};
};

TEST_F(DataLocationTest, ExeFolderIsTheFolderOfGameExe)
{
    // Both forms end in a backslash, and the narrow one is the UTF-8 form of the wide one.
    EXPECT_EQ(File_ExeFolderWide(), Platform::FromHostPath(folder_) + u"\\");
    EXPECT_EQ(File_ExeFolder(), windowsFolder_ + "\\");
}

TEST_F(DataLocationTest, ProbeGivesTheKindOfEachFile)
{
    // This readable archive is kept only so its first 40 bytes can be cut off for the short case.
    const std::vector<std::uint8_t> archive = MakeArchive("k", 0);
    Put("Text.zelk", Text(std::string(100, 'x')));
    // A 40-byte prefix of a real archive is rejected as not an archive (-2), the same as plain
    // text.
    Put("Short.zelk", std::vector<std::uint8_t>(archive.begin(), archive.begin() + 40));
    // Version 7 with kind bits 0 probes as 9, not 10, so the version bytes alone change the kind.
    Put("Old.zelk", MakeArchive("k", 0, 7));
    Put("K10.zelk", MakeArchive("k", 0));
    Put("K11.zelk", MakeArchive("k", 300));
    Put("K12.zelk", MakeArchive("k", 314));
    // Kind bits other than 0, 300 and 314 give -3 even with a current version.
    Put("K5.zelk", MakeArchive("k", 5));
    Put("K301.zelk", MakeArchive("k", 301));
    fs::create_directories(folder_ + "/Folder");
    fs::create_directories(folder_ + "/Dir.zelk");

    struct Case {
        const char* name;
        int kind;
    };
    const Case cases[] = {
        {"None.zelk", -1},   // neither file nor folder
        {"Folder.zelk", 0},  // the folder of its name exists
        {"Dir.zelk", -1},    // a folder is not an archive file, and "Dir" does not exist
        {"Text.zelk", -2},  {"Short.zelk", -2}, {"Old.zelk", 9},   {"K10.zelk", 10},
        {"K11.zelk", 11},   {"K12.zelk", 12},   {"K5.zelk", -3},   {"K301.zelk", -3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The probe takes a full path under the executable's folder.
        EXPECT_EQ(App_ProbeDataArchive((EngineSettings.exeFolder + c.name).c_str()), c.kind);
    }
}

TEST_F(DataLocationTest, ListFileGivesKeyAndExtension)
{
    struct ListFile {
        std::string path;
        GameData::ListFileDesc desc;
        // 0 keeps the whole file; any other value cuts the built file to that many bytes.
        std::size_t truncateTo = 0;
    };
    struct Case {
        const char* title;
        std::vector<ListFile> files;
        // -1 searches beside the executable and 0 searches the data folder. The cases show neither
        // finds a file placed in the other, and mode 1 does not find one beside the executable.
        int mode;
        std::string key;
        std::string extension;
    };
    // A 128-byte key is taken. One byte more rejects the whole list file, so the extension also
    // stays at its default.
    const std::string key128(128, 'q');
    const std::string key129(129, 'q');
    // The first desc field indexes the extension table. These cases map 1 to ".data", 3 to ".bin",
    // 5 to ".content", 6 to ".res" and 7 to ".resource"; 8 lies past the table. Where a Game file
    // and a List file both exist, the Game file's key and extension win.
    const std::vector<Case> cases = {
        {"no list file", {}, -1, "", ".zelk"},
        {"List.pak naming .bin", {{"List.pak", {3, 0x9C, "secret-key"}}}, -1, "secret-key", ".bin"},
        {"base names before extensions",
         {{"List.zelk", {2, 5, "second"}}, {"Game.resource", {1, 7, "first"}}},
         -1,
         "first",
         ".data"},
        {"wrong marker", {{"Game.zelk", {1, 3, "k", 148}}}, -1, "", ".zelk"},
        {"one byte short", {{"Game.zelk", {1, 3, "k"}, 23735}}, -1, "", ".zelk"},
        {"key of 128", {{"GameFile.assets", {6, 200, key128}}}, -1, key128, ".res"},
        {"key of 129", {{"GameFile.assets", {6, 200, key129}}}, -1, "", ".zelk"},
        {"no key", {{"Data2.bin", {5, 1, ""}}}, -1, "", ".content"},
        {"extension index beyond the table", {{"Game.zelk", {8, 1, "k"}}}, -1, "", ".zelk"},
        {"key bytes of any value", {{"Game.zelk", {7, 0xFF, "\x01\xFF\x80z"}}}, -1, "\x01\xFF\x80z", ".resource"},
        {"data folder", {{"Data/BasicData2.res", {6, 11, "inner"}}}, 0, "inner", ".res"},
        {"data folder not searched beside", {{"Data/BasicData2.res", {6, 11, "inner"}}}, -1, "", ".zelk"},
        {"beside not searched in data folder", {{"Game.zelk", {1, 3, "k"}}}, 0, "", ".zelk"},
        {"other mode", {{"Game.zelk", {1, 3, "k"}}}, 1, "", ".zelk"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // Each case starts from an empty game folder holding only an empty Data folder.
        fs::remove_all(folder_);
        fs::create_directories(folder_ + "/Data");
        for (const ListFile& file : c.files) {
            std::vector<std::uint8_t> bytes = GameData::BuildListFile(file.desc);
            if (file.truncateTo != 0)
                bytes.resize(file.truncateTo);
            Put(file.path, bytes);
        }
        // This is an in-out argument that changes only when a list file is accepted, so every
        // rejected case still reads ".zelk".
        std::string extension = ".zelk";
        // The return value is the key; an empty string covers both "no list file" and "rejected
        // list file".
        EXPECT_EQ(File_FindGameData("", 0, 0, extension, "", c.mode), c.key);
        EXPECT_EQ(extension, c.extension);
    }
}

TEST_F(DataLocationTest, DataFolderWithoutArchivesIsReadFromDisk)
{
    Put("Data/BasicData/Note.txt", Text("on disk"));
    // 0 lets start-up go on. With no archive present, the data folder is read as plain files.
    ASSERT_EQ(App_LocateGameData(), 0);
    EXPECT_TRUE(Reports().empty());
    EXPECT_EQ(EngineSettings.archiveExtension, ".zelk");
    EXPECT_EQ(ReadNote(), "on disk");
}

TEST_F(DataLocationTest, EachReadableKindReadsItsArchiveWithItsOwnKey)
{
    struct Case {
        int kind;
        std::uint16_t bits;
        int listExtension;   // -1: no list file
        const char* archiveName;
    };
    // The last two cases add a list file whose extension index, 4 or 2, makes the search look for
    // .assets or .pak. The archive is still enciphered with its kind's key, not the list key, and
    // reads correctly.
    const Case cases[] = {
        {10, 0, -1, "Data.zelk"},
        {11, 300, -1, "Data.zelk"},
        {12, 314, -1, "Data.zelk"},
        {12, 314, 4, "Data.assets"},
        {10, 0, 2, "Data.pak"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archiveName + std::string(" kind ") + std::to_string(c.kind));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        // Archives opened by the previous case are closed before its files are deleted.
        MdLib::CloseAllArchives();
        Reports().clear();
        EngineSettings.archiveExtension = ".zelk";
        if (c.listExtension >= 0)
            PutList("Game.zelk", {static_cast<std::uint8_t>(c.listExtension), 42, "list key"});
        Put(c.archiveName, MakeArchive(App_ArchiveKindKey(c.kind), c.bits));

        ASSERT_EQ(App_LocateGameData(), 0);
        EXPECT_TRUE(Reports().empty());
        // Afterwards the archive's own extension is in effect, e.g. ".assets" for the fourth case.
        EXPECT_EQ(EngineSettings.archiveExtension, fs::path(c.archiveName).extension().string());
        EXPECT_EQ(ReadNote(), NoteText);
    }
}

TEST_F(DataLocationTest, AnArchiveOfAnotherKindsKeyCannotBeRead)
{
    // The header says kind 11, but the members were enciphered with kind 10's key.
    Put("Data.zelk", MakeArchive(App_ArchiveKindKey(10), 300));
    // Locating still succeeds; the mismatch shows only when the member is read.
    ASSERT_EQ(App_LocateGameData(), 0);
    EXPECT_NE(ReadNote(), NoteText);
}

TEST_F(DataLocationTest, ListKeyServesArchivesNestedInTheDataFolder)
{
    // No archive of the extension lies in the data folder itself, so the kind stays 0 and the
    // list file's key and extension go to the archive layer.
    PutList("List.data", {1, 77, "ListKey!"});
    // The nested archive is addressed as a folder: Data/Maps/Inner.data serves "Maps/Inner/x.txt".
    Put("Data/Maps/Inner.data", MakeArchive("ListKey!", 0, 8, "x.txt"));
    ASSERT_EQ(App_LocateGameData(), 0);
    EXPECT_TRUE(Reports().empty());
    EXPECT_EQ(EngineSettings.archiveExtension, ".data");
    EXPECT_EQ(ReadNote("Maps/Inner/x.txt"), NoteText);
}

TEST_F(DataLocationTest, ArchivesInTheDataFolderMustShareOneKind)
{
    struct Case {
        const char* title;
        std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files;
        bool ok;
    };
    // Each case holds an archive named BasicData.zelk whose member Note.txt is read as
    // BasicData/Note.txt.
    const std::vector<Case> cases = {
        {"archives of one kind",
         {{"Data/BasicData.zelk", MakeArchive(App_ArchiveKindKey(11), 300, 8, "Note.txt")},
          {"Data/Maps.zelk", MakeArchive(App_ArchiveKindKey(11), 300)}},
         true},
        // A non-archive before the last archive is skipped: the last probe decides.
        {"non-archive first",
         {{"Data/A.zelk", Text(std::string(80, 'n'))},
          {"Data/BasicData.zelk", MakeArchive(App_ArchiveKindKey(12), 314, 8, "Note.txt")}},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        fs::remove_all(folder_);
        MdLib::CloseAllArchives();
        Reports().clear();
        for (const auto& [path, bytes] : c.files)
            Put(path, bytes);
        ASSERT_EQ(App_LocateGameData(), 0);
        EXPECT_TRUE(Reports().empty());
        EXPECT_EQ(ReadNote(), NoteText);
    }
}

TEST_F(DataLocationTest, FailuresShowOneBoxAndEndStartUp)
{
    const std::string missing = "以下のゲームデータのフォルダが見つかりませんでした、起動を中止します。\r\n\r\n ";
    const std::string failed = "以下のゲームデータの読み込みに失敗しました。起動を中止します。\r\n\r\n ";
    const std::string notData = "以下のゲームデータが古すぎるバージョンで読み込めないか、\r\n"
                                "ゲームデータと認識できませんでした。起動を中止します。\r\n\r\n ";
    const std::string mixed = "以下の2つの暗号化データの種類が異なります。\r\n"
                              "暗号化のバージョンが統一されていなければデータを読み込むことはできません。\r\n"
                              "起動を中断します。\r\n\r\n ";
    const std::string unknown = "以下の暗号化データは、現在の Game.exe では\r\n"
                                "動作させられない未知のバージョンのため読み込めません。\r\n"
                                "起動を中断します。\r\n\r\n ";
    const std::string tooOld = "以下の暗号化データは、古すぎるフォーマットのため\r\n"
                               "読み込むことができませんでした。\r\n"
                               "起動を中断します。\r\n\r\n ";
    // Archives beside the executable are named in the messages by full path in the
    // executable-folder form. Those in the data folder are named by file name alone, or, for a
    // non-archive, relative to the game folder.
    const std::string beside = EngineSettings.exeFolder + "Data.zelk";
    struct Case {
        const char* title;
        std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files;
        std::string text;
    };
    // A mixed-kind failure names both archives, separated like the message lines. The missing case
    // writes a backslash before "Data/", unlike the settings path.
    const std::vector<Case> cases = {
        {"no data at all", {}, missing + windowsFolder_ + "\\Data/"},
        {"unknown kind beside", {{"Data.zelk", MakeArchive("k", 7)}}, failed + beside},
        {"not an archive beside", {{"Data.zelk", Text(std::string(70, 't'))}}, notData + beside},
        {"old format beside", {{"Data.zelk", MakeArchive("k", 0, 6)}}, notData + beside},
        {"two kinds in the folder",
         {{"Data/A.zelk", MakeArchive("k", 0)}, {"Data/B.zelk", MakeArchive("k", 300)}},
         mixed + "A.zelk\r\n\r\n B.zelk"},
        {"non-archive last in the folder",
         {{"Data/A.zelk", MakeArchive("k", 0)}, {"Data/Z.zelk", Text(std::string(70, 'z'))}},
         notData + "Data/Z.zelk"},
        {"unknown kind in the folder", {{"Data/A.zelk", MakeArchive("k", 2)}}, unknown + "A.zelk"},
        {"old format in the folder", {{"Data/A.zelk", MakeArchive("k", 0, 3)}}, tooOld + "A.zelk"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        Reports().clear();
        for (const auto& [path, bytes] : c.files)
            Put(path, bytes);
        // -1 ends start-up, and every failure case raises exactly one box titled "Error!".
        EXPECT_EQ(App_LocateGameData(), -1);
        ASSERT_EQ(Reports().size(), 1u);
        EXPECT_EQ(Reports()[0].title, "Error!");
        EXPECT_EQ(Reports()[0].text, c.text);
    }
}

TEST_F(DataLocationTest, ArchiveBesideTheExecutableDecidesOverTheFolder)
{
    // Only this archive carries a kind key, and the note is read through it.
    Put("Data.zelk", MakeArchive(App_ArchiveKindKey(10), 0));
    // Probed, these two would fail start-up.
    Put("Data/A.zelk", MakeArchive("k", 0));
    Put("Data/B.zelk", MakeArchive("k", 300));
    // Success with no report shows that the folder's mixed archives are not probed once an archive
    // beside the executable is found.
    ASSERT_EQ(App_LocateGameData(), 0);
    EXPECT_TRUE(Reports().empty());
    EXPECT_EQ(ReadNote(), NoteText);
}

TEST_F(DataLocationTest, KindKeysHaveTheirLengthsAndNoZeroBytes)
{
    EXPECT_EQ(App_ArchiveKindKey(10).size(), 30u);
    EXPECT_EQ(App_ArchiveKindKey(11).size(), 40u);
    const std::string key12 = App_ArchiveKindKey(12);
    ASSERT_EQ(key12.size(), 45u);
    EXPECT_EQ(key12.find('\0'), std::string::npos);
    // A second call returns the same bytes.
    EXPECT_EQ(App_ArchiveKindKey(12), key12);
    // x1 = 0x2F6B1D35 * 1103515245 + 12345 = 0xDF7FC5CA (mod 2^32); (x1 >> 16) & 0x7FFF =
    // 0x5F7F = 24447; 24447 mod 255 = 222. The next three follow the same way.
    EXPECT_EQ(static_cast<unsigned char>(key12[0]), 222);
    EXPECT_EQ(static_cast<unsigned char>(key12[1]), 66);
    EXPECT_EQ(static_cast<unsigned char>(key12[2]), 45);
    EXPECT_EQ(static_cast<unsigned char>(key12[3]), 82);
    // Kinds outside 10 to 12, including the error codes and 9, have no key.
    for (const int kind : {-3, -2, -1, 0, 9, 13})
        EXPECT_EQ(App_ArchiveKindKey(kind), "") << kind;
}

TEST_F(DataLocationTest, DownloadsMergeIntoTheDataFolderButNeverLeaveIt)
{
    Put("Data/a.txt", Text("old"));
    Put("Data/_NetDownloadData/a.txt", Text("new"));
    Put("Data/_NetDownloadData/sub/b.txt", Text("b"));
    // The merge overwrites existing files (a.txt), creates missing subfolders (sub) and removes
    // the download folder once it is empty.
    File_RemoveDownloadFolder();
    EXPECT_EQ(GameDataTest::ReadHostBytes(folder_ + "/Data/a.txt"), Text("new"));
    EXPECT_EQ(GameDataTest::ReadHostBytes(folder_ + "/Data/sub/b.txt"), Text("b"));
    EXPECT_FALSE(fs::exists(folder_ + "/Data/_NetDownloadData"));

    // Names that could point outside the data folder stay where they are, and so does the
    // download folder holding them.
    Put("Data/_NetDownloadData/..\\evil.txt", Text("e"));
    Put("Data/_NetDownloadData/c:evil.txt", Text("e"));
    Put("Data/_NetDownloadData/sub/..\\..\\evil2.txt", Text("e"));
    Put("Data/_NetDownloadData/ok.txt", Text("ok"));
    File_RemoveDownloadFolder();
    EXPECT_EQ(GameDataTest::ReadHostBytes(folder_ + "/Data/ok.txt"), Text("ok"));
    EXPECT_TRUE(fs::exists(folder_ + "/Data/_NetDownloadData/..\\evil.txt"));
    EXPECT_TRUE(fs::exists(folder_ + "/Data/_NetDownloadData/c:evil.txt"));
    EXPECT_TRUE(fs::exists(folder_ + "/Data/_NetDownloadData/sub/..\\..\\evil2.txt"));
    // Nothing appears at any place those names could resolve to.
    EXPECT_FALSE(fs::exists(folder_ + "/evil.txt"));
    EXPECT_FALSE(fs::exists(folder_ + "/evil2.txt"));
    EXPECT_FALSE(fs::exists(folder_ + "/Data/evil2.txt"));
    EXPECT_FALSE(fs::exists(folder_ + "/Data/c:evil.txt"));
}

TEST_F(DataLocationTest, FolderChainIsCreatedBelowTheBase)
{
    struct Case {
        const char* path;
        const char* name;
        std::vector<const char*> folders;
    };
    const Case cases[] = {
        {"Save/Slot1/Save01.sav", "Save01.sav", {"Save", "Save/Slot1"}},
        {"a\\b\\c.txt", "c.txt", {"a", "a/b"}},
        {"x/../../y/f.txt", "f.txt", {"x", "x/y"}},   // ".." removed: "x///y/f.txt"
        {"..\\..\\up.txt", "up.txt", {}},
        {"plain.txt", "plain.txt", {}},
    };
    // The base ends in "/" inside the executable's folder, so created folders land under Out.
    const std::string base = EngineSettings.exeFolder + "Out/";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        fs::remove_all(folder_ + "/Out");
        fs::create_directories(folder_ + "/Out");
        // The return value is the last path part, split on either separator.
        EXPECT_EQ(File_CreateFolderChain(c.path, base), c.name);
        for (const char* folder : c.folders)
            EXPECT_TRUE(fs::is_directory(folder_ + "/Out/" + folder)) << folder;
        // Counting every entry under Out shows that the call creates folders only, never the file
        // itself.
        std::size_t count = 0;
        for (const auto& entry : fs::recursive_directory_iterator(folder_ + "/Out")) {
            (void)entry;
            ++count;
        }
        EXPECT_EQ(count, c.folders.size());
        // The game folder holds exactly one entry, Out, so nothing was created above the base.
        EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1);
    }
}

}  // namespace
