// Command 122, the string operation: every edit and search operation on hand-worked
// texts (Japanese included), the source kinds and targets, the queries, file reads,
// writes and listings inside a fresh game folder, the refusal of names that leave it,
// and the text entry.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Win32.h"
#include "Win32Platform.h"
#include "data/BasicGameData.h"
#include "data/EngineSettings.h"
#include "data/MapData.h"
#include "engine/interpreter/InterpreterTestSupport.h"
#include "interpreter/EventCommands.h"

namespace MD_FILE_LOCAL {

using namespace InterpreterTest;
namespace fs = std::filesystem;

// Maps a small index to a string variable ID by offset from VarId_StringBase, so S(0) is the base
// itself and S(2) lies two above it; the tests use these IDs as the targets and sources of command
// 122.
constexpr std::int32_t S(std::int32_t n)
{
    return VarId_StringBase + n;
}
// Numeric variable IDs, used here as length holders, indirection holders and numeric targets.
constexpr std::int32_t V(std::int32_t n)
{
    return NormalVariable(n);
}

// Flags word: source kind, operation, further bits.
constexpr std::int32_t Flags(int kind, int op, std::int32_t bits = 0)
{
    // The kind fills the low byte and the operation starts at bit 8, with further bits ORed on
    // top; for example Flags(1, 9) is 1 | 9 << 8 = 2305, and Flags(3, 1, 1 << 12) adds 4096. The
    // operations used here reach 15, so they stay in bits 8 to 11 and leave bit 12 and above for
    // flags.
    return kind | (op << 8) | bits;
}
// As the edit cases show, this bit strips control sequences from an assigned text and turns append
// into cutting the source's last character.
constexpr std::int32_t Bit18 = 1 << 18;

// The refusal report for names that leave the game folder, compared exactly against the first part
// of a logged error.
const std::string Outside = "エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)";
// The report that test play gives first for absolute or climbing names; for a write it comes with
// Outside as the second part.
const std::string ClimbHint = "[文字列操作] ﾃｽﾄ専用ｴﾗｰ:絶対ｱﾄﾞﾚｽ指定か上位ﾌｫﾙﾀﾞ指定(..)が行われています。";

// Each test runs in a fresh temporary folder that is both the current directory and the engine's
// exe folder; SetUp saves the globals it changes and TearDown puts them back.
class EvCmdStringTest : public InterpreterFixture {
protected:
    void SetUp() override
    {
        InterpreterFixture::SetUp();
        // mkdtemp rewrites the trailing XXXXXX in place, hence the mutable copy; a null result
        // means no folder was made, and the ASSERT ends SetUp there.
        std::string pattern = (fs::temp_directory_path() / "mdstrop-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        // The current directory is kept so TearDown can restore it; a zero return from
        // GetCurrentDirectoryW is a failure.
        WCHAR current[4096];
        ASSERT_GT(GetCurrentDirectoryW(4096, current), 0u);
        savedCurrent_ = current;
        savedExe_ = EngineSettings.exeFolder;
        savedUtf8_ = BasicGameData.textIsUtf8;
        // The game folder as start-up keeps it: a Windows path with "/" separators.
        std::string exe = Platform::Utf16ToUtf8(Platform::FromHostPath(folder_)) + "/";
        // Turns any backslash from the converted path into "/", so exeFolder uses one separator
        // throughout and ends in "/".
        for (char& c : exe)
            if (c == '\\')
                c = '/';
        EngineSettings.exeFolder = exe;
        // The temporary folder also becomes the current directory, so the current directory and
        // exeFolder name the same place.
        ASSERT_TRUE(SetCurrentDirectoryW(Platform::FromHostPath(folder_).c_str()));
        // Test play is off by default, so refusals give the plain report; the tests that want the
        // hint switch it on themselves.
        EngineSettings.testPlay = 0;
        // UTF-8 game text by default; the encoding tests set 0 to see code-page conversion on
        // reads and writes.
        BasicGameData.textIsUtf8 = 1;
        Ev_ResetState(I);
        I.eventId = -1;
        I.commonEventId = -1;
        // Counter 0 with state -1 is the idle state; after an entry opens, the tests expect 1 and
        // 1, and a nonzero counter makes a further entry wait.
        Ev_TextEntryDisplayCounter = 0;
        Ev_TextEntryState = -1;
    }

    void TearDown() override
    {
        // Set back to 0 rather than to a saved value, since SetUp also starts every test from 0.
        EngineSettings.testPlay = 0;
        // No entry outlives the test (the interpreter would store its text on destruction).
        I.textEntryHandle = 0;
        SetCurrentDirectoryW(savedCurrent_.c_str());
        EngineSettings.exeFolder = savedExe_;
        BasicGameData.textIsUtf8 = savedUtf8_;
        Ev_TextEntryDisplayCounter = 0;
        Ev_TextEntryState = -1;
        // The error_code overload keeps a failed cleanup from throwing out of TearDown.
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
        InterpreterFixture::TearDown();
    }

    // Runs one command 122 on the test's interpreter; its answer.
    bool Run(EventCommand command)
    {
        // currentCommand points at the local copy only for this call and is cleared afterwards, so
        // no pointer to the dead copy remains; the result is true when the command has finished
        // and false when it must be run again, as a waiting text entry shows.
        I.currentCommand = &command;
        const bool done = EvCmd_StringOperation(I);
        I.currentCommand = nullptr;
        return done;
    }
    // target <- (op) literal text.
    bool RunLiteral(std::int32_t target, int op, const std::string& text, std::int32_t bits = 0,
                    std::vector<std::int32_t> extra = {})
    {
        // Kind 0 takes its text from strings[0]; the args are target, flags and an unused 0, and
        // any extra args follow at index 3, such as the signature switch of a write or the
        // encoding choice of a read.
        EventCommand command = Cmd(122, {target, Flags(0, op, bits), 0}, 0, {text});
        command.args.insert(command.args.end(), extra.begin(), extra.end());
        return Run(command);
    }

    static std::string Str(std::int32_t id) { return Var_GetString(id); }
    // Grows the values vector when it is too short for the compatibility slot before storing the
    // version; the entry length test uses 200, 229 and 319.
    static void SetCompatibility(std::uint16_t version)
    {
        if (BasicGameData.values.size() <= BasicGameData_ValueCompatibility)
            BasicGameData.values.resize(BasicGameData_ValueCompatibility + 1);
        BasicGameData.values[BasicGameData_ValueCompatibility] = version;
    }
    // Host paths let the tests check and prepare files directly, without going through command
    // 122.
    std::string Host(const std::string& relative) const { return folder_ + "/" + relative; }
    std::string HostText(const std::string& relative) const
    {
        // Binary mode keeps CR LF pairs and a signature exactly as written; a missing file opens
        // as a failed stream and yields an empty string.
        std::ifstream in(Host(relative), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    void PutHost(const std::string& relative, const std::string& bytes) const
    {
        // Creates any parent folders first, then truncates, so a file from an earlier write is
        // replaced whole.
        fs::create_directories(fs::path(Host(relative)).parent_path());
        std::ofstream out(Host(relative), std::ios::binary | std::ios::trunc);
        out << bytes;
    }

    // The interpreter every Run call uses; SetUp resets it and TearDown clears its entry handle.
    EventInterpreter I;
    std::string folder_;

private:
    std::u16string savedCurrent_;
    std::string savedExe_;
    // Replaced in SetUp before any test body runs, so the -1 is never written back.
    std::int32_t savedUtf8_ = -1;
};

// ---- edit and search operations ----

struct EditCase {
    const char* name;
    // Used as Flags(1, op, bits): kind 1 reads the source from the variable in args[2], here S(1).
    int op;
    std::int32_t bits;
    std::string cur;          // the target's text before
    std::string src;          // the source variable's text before
    std::string replacement;  // strings[1] (operation 9)
    std::string target;       // the target's text after
    std::string source;       // the source variable's text after
};

// Each case sets the target S(0) and the source S(1) afresh, runs one command, and checks both,
// because the cut operations also change the source; for example "cut first line" turns source
// "a\r\nb\r\nc" into target "a" and leaves "b\nc".
TEST_F(EvCmdStringTest, EditAndSearchOperations)
{
    // \c[51] as a sequence: its last digit byte is "A" (51 + 14 = 65).
    const std::string colour = std::string("\x01\x06\x02\x0E\x0E", 5) + "A" + "\x01";
    // The escaped backslash; stripping turns it into one "\" while the line end sequence is
    // dropped entirely.
    const std::string backslash("\x01\x02\x01", 3);
    const std::string lineEnd("\x01\x02\x05", 3);  // \E
    const std::vector<EditCase> cases = {
        {"assign", 0, 0, "古い", "日本語", "", "日本語", "日本語"},
        {"assign 12", 12, 0, "古い", "日本語", "", "日本語", "日本語"},
        {"assign 13", 13, 0, "古い", "abc", "", "abc", "abc"},
        {"strip sequences", 0, Bit18, "古い", "あ" + backslash + "い" + lineEnd + "う", "", "あ\\いう",
         "あ" + backslash + "い" + lineEnd + "う"},
        {"append", 1, 0, "前", "後", "", "前後", "後"},
        {"append 15", 15, 0, "前", "後", "", "前後", "後"},
        {"cut last character", 1, Bit18, "x", "abc", "", "c", "ab"},
        {"cut last Japanese character", 1, Bit18, "x", "日本語", "", "語", "日本"},
        {"cut last of one character", 1, Bit18, "x", "字", "", "字", ""},
        {"cut last of empty", 1, Bit18, "x", "", "", "", ""},
        {"cut last sequence", 1, Bit18, "x", "a" + colour, "", colour, "a"},
        {"first line", 2, 0, "x", "a\r\nb\nc", "", "a", "a\r\nb\nc"},
        {"first line without feed", 2, 0, "x", "一行\r", "", "一行", "一行\r"},
        {"cut first line", 3, 0, "x", "a\r\nb\r\nc", "", "a", "b\nc"},
        {"cut first line without feed", 3, 0, "x", "abc", "", "abc", ""},
        {"cut first character", 4, 0, "x", "日本", "", "日", "本"},
        {"cut first sequence", 4, 0, "x", colour + "x", "", colour, "x"},
        {"cut first of empty", 4, 0, "x", "", "", "", ""},
        {"remove all", 8, 0, "abcabc", "b", "", "acac", "b"},
        {"remove all Japanese", 8, 0, "猫と猫と犬", "猫", "", "とと犬", "猫"},
        {"remove nothing", 8, 0, "abc", "", "", "abc", ""},
        {"remove skips sequences", 8, 0, "A" + colour + "A", "A", "", colour, "A"},
        {"replace all", 9, 0, "aaa", "a", "aa", "aaaaaa", "a"},
        {"replace all Japanese", 9, 0, "猫と猫", "猫", "犬", "犬と犬", "猫"},
        {"replace by nothing", 9, 0, "a-b-c", "-", "", "abc", "-"},
        {"text before", 10, 0, "名前：太郎", "：", "", "名前", "："},
        {"text before drops CR", 10, 0, "名前：太郎", "：\r", "", "名前", "：\r"},
        {"text before not found", 10, 0, "名前：太郎", "＝", "", "<<NotFound>>", "＝"},
        {"text before empty", 10, 0, "abc", "", "", "<<NotFound>>", ""},
        {"text after", 11, 0, "名前：太郎", "：", "", "太郎", "："},
        {"text after at the end", 11, 0, "名前：", "：", "", "", "："},
        {"text after not found", 11, 0, "abc", "x", "", "<<NotFound>>", "x"},
    };
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.name);
        Var_SetString(S(0), c.cur);
        Var_SetString(S(1), c.src);
        // strings[0] stays empty for kind 1; strings[1] carries the replacement that only
        // operation 9 uses.
        EXPECT_TRUE(Run(Cmd(122, {S(0), Flags(1, c.op, c.bits), S(1)}, 0, {"", c.replacement})));
        EXPECT_EQ(Str(S(0)), c.target);
        EXPECT_EQ(Str(S(1)), c.source);
    }
    // None of the cases, the empty texts and sequences included, logs an error.
    EXPECT_TRUE(Errors().empty());
}

TEST_F(EvCmdStringTest, UndecodableFirstCharacterIsReportedAndCutAsOneByte)
{
    // 0xFF cannot begin a UTF-8 character, so operation 4 cuts it as one byte, leaving "abc" in
    // the source, and reports once with the whole source text as the second part.
    Var_SetString(S(1), "\xFF" "abc");
    EXPECT_TRUE(Run(Cmd(122, {S(0), Flags(1, 4), S(1)})));
    EXPECT_EQ(Str(S(0)), "\xFF");
    EXPECT_EQ(Str(S(1)), "abc");
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0].first,
              "【文字列操作】処理に失敗しました。ファイル読み込み時の文字コードが違う可能性があります(内部処理はUTF-8)");
    EXPECT_EQ(Errors()[0].second, "\xFF" "abc");
}

// ---- sources and targets ----

TEST_F(EvCmdStringTest, NumericTargetReceivesTheDecimalValue)
{
    // A numeric target takes the decimal value at the start of the text: leading spaces are
    // skipped and the trailing non-digits end the number, so "  -7円" gives -7, and the "<NoFile>"
    // answer gives 0.
    RunLiteral(V(3), 0, "12");
    EXPECT_EQ(Var_GetInt(V(3)), 12);
    RunLiteral(V(3), 0, "  -7円");
    EXPECT_EQ(Var_GetInt(V(3)), -7);
    RunLiteral(V(3), 5, "missing.txt");  // "<NoFile>"
    EXPECT_EQ(Var_GetInt(V(3)), 0);
}

TEST_F(EvCmdStringTest, IndirectSourceAndTarget)
{
    // Kind 2: variable 5 holds the ID of the string that is read and written back.
    Var_SetInt(V(5), S(2));
    Var_SetString(S(2), "間接");
    // Operation 4 through variable 5: the first character goes to S(0) and the rest is written
    // back to S(2), not to variable 5.
    EXPECT_TRUE(Run(Cmd(122, {S(0), Flags(2, 4), V(5)})));
    EXPECT_EQ(Str(S(0)), "間");
    EXPECT_EQ(Str(S(2)), "接");
    // Kind 2 through a string ID reads that string itself.
    Var_SetString(S(3), "直接");
    EXPECT_TRUE(Run(Cmd(122, {S(0), Flags(2, 0), S(3)})));
    EXPECT_EQ(Str(S(0)), "直接");
    // Bit 4: variable 6 holds the target's ID.
    Var_SetInt(V(6), S(7));
    // The written text lands in S(7) while variable 6 keeps holding the ID.
    EXPECT_TRUE(Run(Cmd(122, {V(6), Flags(0, 0, 1 << 4), 0}, 0, {"届いた"})));
    EXPECT_EQ(Str(S(7)), "届いた");
    EXPECT_EQ(Var_GetInt(V(6)), S(7));
}

// Expands by marking the text, so that every expansion is visible.
std::string MarkingExpand(const std::string& text, std::int32_t, std::int32_t, std::int32_t, bool, bool,
                          const std::string*, const std::string*, bool)
{
    // Each call appends one "!", so the number of marks counts the expansions; the further
    // parameters are ignored.
    return text + "!";
}

TEST_F(EvCmdStringTest, LiteralSourceIsExpandedTwiceAndTheTargetTextNever)
{
    EvServices.TextCode_Expand = &MarkingExpand;
    Var_SetString(S(0), "c");
    // The literal "a" is expanded twice to "a!!" and appended to "c", which is not expanded,
    // giving "ca!!".
    RunLiteral(S(0), 1, "a");
    EXPECT_EQ(Str(S(0)), "ca!!");
    // The replacement of operation 9 is expanded once; the final step expands the
    // emptied source.
    Var_SetString(S(0), "xax");
    Var_SetString(S(1), "a");
    // The replacement "b" becomes "b!", so "xax" turns into "xb!x", and the final "!" comes from
    // expanding the emptied source, for "xb!x!".
    Run(Cmd(122, {S(0), Flags(1, 9), S(1)}, 0, {"", "b"}));
    EXPECT_EQ(Str(S(0)), "xb!x!");
}

// ---- queries ----

MapData& QueryMap()
{
    // A function-local static, so one map lives across the tests; Queries refills its events
    // before use.
    static MapData map;
    return map;
}
const MapData* CurrentMap()
{
    return &QueryMap();
}
// Only the addresses of these two ints are used, as two distinct pointers that GraphicNames
// compares; nothing is read through them.
int eventObjects[2];
std::int32_t EventCount()
{
    return 2;
}
Game_Character* EventAt(std::int32_t index)
{
    return reinterpret_cast<Game_Character*>(&eventObjects[index]);
}
// The first event reports a tile field of 5 with one empty name, and every other event three file
// names, which the event file name query joins with line feeds.
bool GraphicNames(Game_Character* event, std::int32_t& tileField, std::vector<std::string>& names)
{
    if (event == EventAt(0)) {
        tileField = 5;
        names = {""};
    } else {
        tileField = -1;
        names = {"Chara.png", "Face.png", "Extra.png"};
    }
    return true;
}
std::string PictureName(std::int32_t number)
{
    // Only picture 3 has a name; every other number gives "<<NotFound>>".
    return number == 3 ? std::string("pic/三.png") : std::string("<<NotFound>>");
}
std::string TileName(std::int32_t index)
{
    return "tile" + std::to_string(index) + ".png";
}
std::vector<std::string> soundQueries;
// Records each name asked for, so Queries can check that exactly the two sound queries reach the
// service and the refusal test that none did.
std::int32_t SoundLength(const std::string& name)
{
    soundQueries.push_back(name);
    return name == "SE/鐘.ogg" ? 1234 : -1;
}

// Installs the stubs, then runs each query as a literal read (kind 0, operation 5) into S(0),
// which is reset to "old" each time so an unchanged target would show.
TEST_F(EvCmdStringTest, Queries)
{
    MapData& map = QueryMap();
    map.events.assign(2, MapEventData{});
    map.events[0].id = 4;
    map.events[0].name = "宝箱";
    map.events[1].id = 9;
    map.events[1].name = "村人";
    EvServices.Map_CurrentMapData = &CurrentMap;
    EvServices.Map_EventCount = &EventCount;
    EvServices.Map_EventAt = &EventAt;
    EvServices.Event_GetGraphicNames = &GraphicNames;
    EvServices.Pic_GetSourceName = &PictureName;
    EvServices.Map_TileSetFileName = &TileName;
    EvServices.Sound_GetLengthMs = &SoundLength;
    soundQueries.clear();
    CommonEventList_Resize(3);
    CommonEventList[1].name = "戦闘";
    // Two common events share this name; the ID query answers 1, the lower ID.
    CommonEventList[2].name = "戦闘";
    // The file checked by the existence queries; "Data/HERE.TXT" also answers 1, so the lookup
    // ignores case.
    PutHost("Data/here.txt", "x");

    struct QueryCase {
        std::string query;
        std::string answer;
    };
    // Tile indexes answer only from 0 to 31; 32 and -1 give "<<NotFound>>" without calling
    // TileName's range into question.
    const std::vector<QueryCase> cases = {
        {"<<GET_SOUNDTIME>>SE/鐘.ogg", "1234"},
        {"<<GET_SOUNDTIME>>SE/none.ogg", "-1"},
        {"<<GET_FILE_EXIST>>Data/here.txt", "1"},
        {"<<GET_FILE_EXIST>>Data/HERE.TXT", "1"},
        {"<<GET_FILE_EXIST>>Data/gone.txt", "0"},
        {"<<GET_MAPEVENT_ID_FROM_NAME>>村人", "9"},
        {"<<GET_MAPEVENT_ID_FROM_NAME>>王様", "-1"},
        {"<<GET_MAPEVENT_NAME_FROM_ID>>4", "宝箱"},
        {"<<GET_MAPEVENT_NAME_FROM_ID>>5", "<<NotFound>>"},
        {"<<GET_COMMONEVENT_ID_FROM_NAME>>戦闘", "1"},
        {"<<GET_COMMONEVENT_ID_FROM_NAME>>休憩", "-1"},
        {"<<GET_FILENAME_FROM_PICTURE>>3", "pic/三.png"},
        {"<<GET_FILENAME_FROM_PICTURE>>4", "<<NotFound>>"},
        {"<<GET_TILE_FILENAME>>0", "tile0.png"},
        {"<<GET_TILE_FILENAME>>31", "tile31.png"},
        {"<<GET_TILE_FILENAME>>32", "<<NotFound>>"},
        {"<<GET_TILE_FILENAME>>-1", "<<NotFound>>"},
        {"<<GET_MAPEV_FILENAME>>4", "<TILE>37"},
        {"<<GET_MAPEV_FILENAME>>9", "Chara.png\nFace.png\nExtra.png"},
        {"<<GET_MAPEV_FILENAME>>7", "<<NotFound>>"},
        // a(1) X(1) b(1) 日本(4), the line feeds removed.
        {"<<GET_STRING_WIDTH_COUNT>>a\\b\r\n日本\n", "7"},
        // The escaped backslash counts as one "X"; ｱ is half width.
        {std::string("<<GET_STRING_WIDTH_COUNT>>\x01\x02\x01") + "ｱ", "2"},
        {"<<NO_SUCH_QUERY>>", "<NoFile>"},
    };
    for (const QueryCase& c : cases) {
        SCOPED_TRACE(c.query);
        Var_SetString(S(0), "old");
        RunLiteral(S(0), 5, c.query);
        EXPECT_EQ(Str(S(0)), c.answer);
    }
    // The exact list and order show each sound query called the service once.
    EXPECT_EQ(soundQueries, (std::vector<std::string>{"SE/鐘.ogg", "SE/none.ogg"}));
    EXPECT_TRUE(Errors().empty());
}

TEST_F(EvCmdStringTest, QueriesWithoutTheirSubsystemsGiveTheirFailureResults)
{
    // With the services left unset, each query gives its failure value and no lookup takes place.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"<<GET_SOUNDTIME>>SE/鐘.ogg", "-1"},
        {"<<GET_MAPEVENT_ID_FROM_NAME>>村人", "-1"},
        {"<<GET_MAPEVENT_NAME_FROM_ID>>4", "<<NotFound>>"},
        {"<<GET_FILENAME_FROM_PICTURE>>3", "<<NotFound>>"},
        {"<<GET_MAPEV_FILENAME>>4", "<<NotFound>>"},
    };
    for (const auto& [query, answer] : cases) {
        SCOPED_TRACE(query);
        RunLiteral(S(0), 5, query);
        EXPECT_EQ(Str(S(0)), answer);
    }
}

TEST_F(EvCmdStringTest, FileQueriesRefuseNamesOutsideTheGameFolder)
{
    EvServices.Sound_GetLengthMs = &SoundLength;
    soundQueries.clear();
    PutHost("inside.txt", "x");
    // This name climbs out and back into the same folder, so it names inside.txt, yet it is still
    // refused with answer 0: the check goes by the form of the name, not the place it resolves to.
    const std::string escape = "../" + fs::path(folder_).filename().string() + "/inside.txt";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"<<GET_FILE_EXIST>>" + folder_ + "/inside.txt", "0"},
        {"<<GET_FILE_EXIST>>" + escape, "0"},
        {"<<GET_FILE_EXIST>>C:\\inside.txt", "0"},
        {"<<GET_SOUNDTIME>>/usr/share/sounds/a.ogg", "-1"},
        {"<<GET_SOUNDTIME>>..\\SE\\a.ogg", "-1"},
    };
    // Each name gets its failure answer and exactly one Outside report, and the last check shows
    // the sound service was never asked.
    for (const auto& [query, answer] : cases) {
        SCOPED_TRACE(query);
        Errors().clear();
        RunLiteral(S(0), 5, query);
        EXPECT_EQ(Str(S(0)), answer);
        ASSERT_EQ(Errors().size(), 1u);
        EXPECT_EQ(Errors()[0].first, Outside);
    }
    EXPECT_TRUE(soundQueries.empty());
}

// ---- files ----

TEST_F(EvCmdStringTest, WriteThenReadBack)
{
    Var_SetString(S(0), "x\ny日本");
    Var_SetString(S(1), "save/a.txt");
    // Operation 6 writes the target's text into the file named by the source variable.
    EXPECT_TRUE(Run(Cmd(122, {S(0), Flags(1, 6), S(1)})));
    // Text mode: the line feed goes out as CR LF; the target is not written.
    EXPECT_EQ(HostText("save/a.txt"), "x\r\ny日本");
    EXPECT_EQ(Str(S(0)), "x\ny日本");

    // A read returns the bytes as stored, so the CR LF written out stays CR LF.
    RunLiteral(S(2), 5, "save/a.txt");
    EXPECT_EQ(Str(S(2)), "x\r\ny日本");
    // The name as the backslash form of Windows paths reads the same file.
    RunLiteral(S(3), 5, "save\\a.txt");
    EXPECT_EQ(Str(S(3)), "x\r\ny日本");
    EXPECT_TRUE(Errors().empty());
}

TEST_F(EvCmdStringTest, WriteWithSignatureAndReadDropsIt)
{
    Var_SetString(S(0), "署名");
    // The fourth arg 1 asks for the UTF-8 signature in front of the text.
    Run(Cmd(122, {S(0), Flags(0, 6), 0, 1}, 0, {"out/b.txt"}));
    EXPECT_EQ(HostText("out/b.txt"), "\xEF\xBB\xBF署名");
    // A content that already begins with the signature gets no second one.
    Var_SetString(S(0), "\xEF\xBB\xBF" "一つ");
    Run(Cmd(122, {S(0), Flags(0, 6), 0, 1}, 0, {"out/c.txt"}));
    EXPECT_EQ(HostText("out/c.txt"), "\xEF\xBB\xBF一つ");

    // The read drops the signature again, giving back only the text.
    RunLiteral(S(1), 5, "out/b.txt");
    EXPECT_EQ(Str(S(1)), "署名");
}

TEST_F(EvCmdStringTest, WritesOutsideTheGameFolderAreRefused)
{
    // Whether these files existed before is recorded, so the final checks compare with that state
    // and a leftover file fails no run.
    const std::string parentFile = fs::path(folder_).parent_path().string() + "/x";
    const bool parentExisted = fs::exists(parentFile);
    const bool tmpExisted = fs::exists("/tmp/x");
    // Absolute, climbing, drive, root-relative and nested climbing names, and "./x", which is
    // refused even though it stays inside the folder.
    for (const std::string name : {"/tmp/x", "..\\x", "C:\\x", "../x", "\\x", "save/../../x", "./x"}) {
        SCOPED_TRACE(name);
        Errors().clear();
        Var_SetString(S(0), "内容");
        Var_SetString(S(1), name);
        EXPECT_TRUE(Run(Cmd(122, {S(0), Flags(1, 6), S(1)})));
        EXPECT_EQ(Str(S(0)), "内容");
        ASSERT_EQ(Errors().size(), 1u);
        EXPECT_EQ(Errors()[0].first, Outside);
        // The refused name is passed back as the second part of the report.
        EXPECT_EQ(Errors()[0].second, name);
    }
    EXPECT_EQ(fs::exists(parentFile), parentExisted);
    EXPECT_EQ(fs::exists("/tmp/x"), tmpExisted);
    // None of the names was quietly turned into a file inside the game folder.
    EXPECT_FALSE(fs::exists(Host("x")));
    EXPECT_FALSE(fs::exists(Host("tmp")));
}

TEST_F(EvCmdStringTest, ClimbingNamesInTestPlayShowTheAuthorsHint)
{
    // In test play a write of such a name logs one error: the hint first, Outside as the second
    // part.
    EngineSettings.testPlay = 1;
    Var_SetString(S(0), "内容");
    Run(Cmd(122, {S(0), Flags(0, 6), 0}, 0, {"..\\x"}));
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0].first, ClimbHint);
    EXPECT_EQ(Errors()[0].second, Outside);
    // A read of such a name ends the command without writing the target.
    Errors().clear();
    RunLiteral(S(0), 5, "C:\\boot.ini");
    EXPECT_EQ(Str(S(0)), "内容");
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0].first, ClimbHint);
    // Outside test play a read of such a name is still refused, with the plain report.
    EngineSettings.testPlay = 0;
    Errors().clear();
    // A base64 read (operation 14) is refused in the same way, with the name as the second part.
    RunLiteral(S(0), 14, "/etc/hostname");
    EXPECT_EQ(Str(S(0)), "内容");
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0].first, Outside);
    EXPECT_EQ(Errors()[0].second, "/etc/hostname");
}

TEST_F(EvCmdStringTest, WriteRefusesDatabaseFilesAndEmptyNames)
{
    Var_SetString(S(0), "壊す");
    // Folders named BasicData are matched without case and at any depth, and both .dat and
    // .project files in them are refused.
    for (const std::string name : {"BasicData/DataBase.dat", "basicdata\\X.project", "Data/BasicData/SysDataBase.dat"}) {
        SCOPED_TRACE(name);
        Errors().clear();
        Run(Cmd(122, {S(0), Flags(0, 6), 0}, 0, {name}));
        ASSERT_EQ(Errors().size(), 1u);
        EXPECT_EQ(Errors()[0].first,
                  "【文字列操作】Basicdataと名の付くフォルダ内に.datや.projectファイルを出力することはできません。");
        EXPECT_EQ(Errors()[0].second, name);
    }
    EXPECT_FALSE(fs::exists(Host("BasicData/DataBase.dat")));
    // A text file there is fine.
    Errors().clear();
    // A .txt file in such a folder is written normally.
    Run(Cmd(122, {S(0), Flags(0, 6), 0}, 0, {"BasicData/note.txt"}));
    EXPECT_EQ(HostText("BasicData/note.txt"), "壊す");

    EngineSettings.testPlay = 1;
    // An empty name in test play logs its own report and writes nothing.
    Run(Cmd(122, {S(0), Flags(0, 6), 0}, 0, {""}));
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0].first, "[文字列操作] テスト専用エラー:書き込み先が空欄です。ファイル出力しませんでした。");
}

TEST_F(EvCmdStringTest, ReadsOfMissingFilesAndEncodings)
{
    // A missing file answers "<NoFile>" without any report, for both the text read and the base64
    // read.
    RunLiteral(S(0), 5, "nothing/here.txt");
    EXPECT_EQ(Str(S(0)), "<NoFile>");
    RunLiteral(S(0), 14, "nothing.bin");
    EXPECT_EQ(Str(S(0)), "<NoFile>");
    EXPECT_TRUE(Errors().empty());

    // The signature is dropped.
    PutHost("bom.txt", "\xEF\xBB\xBF" "本文");
    RunLiteral(S(0), 5, "bom.txt");
    EXPECT_EQ(Str(S(0)), "本文");

    // "日本" in code page 932, and its UTF-8.
    const std::string sjis("\x93\xFA\x96\x7B", 4);
    PutHost("sjis.txt", sjis);
    RunLiteral(S(0), 5, "sjis.txt");  // not UTF-8: converted
    EXPECT_EQ(Str(S(0)), "日本");
    RunLiteral(S(0), 5, "sjis.txt", 0, {1});  // 1: never converted
    EXPECT_EQ(Str(S(0)), sjis);
    PutHost("utf8.txt", "日本");
    RunLiteral(S(0), 5, "utf8.txt", 0, {0});  // 0: valid UTF-8 stays
    EXPECT_EQ(Str(S(0)), "日本");
    PutHost("sjis-ascii.txt", "abc");
    RunLiteral(S(0), 5, "sjis-ascii.txt", 0, {2});  // 2: converted (ASCII is the same)
    EXPECT_EQ(Str(S(0)), "abc");
    // A game whose data is in the code page converts every read.
    BasicGameData.textIsUtf8 = 0;
    RunLiteral(S(0), 5, "sjis.txt", 0, {1});
    EXPECT_EQ(Str(S(0)), "日本");
}

TEST_F(EvCmdStringTest, CodePageGameWritesItsCodePage)
{
    BasicGameData.textIsUtf8 = 0;
    Var_SetString(S(0), "日本\n");
    Run(Cmd(122, {S(0), Flags(0, 6), 0}, 0, {"cp.txt"}));
    // The code-page game writes code-page bytes, and its line feed goes out as CR LF as in UTF-8
    // games.
    EXPECT_EQ(HostText("cp.txt"), std::string("\x93\xFA\x96\x7B\r\n", 6));
}

TEST_F(EvCmdStringTest, TextStopsAtTheFirstZeroByteAndBase64KeepsEveryByte)
{
    // The text read stops at the zero byte, giving "a", while base64 encodes all three bytes; an
    // empty file reads as an empty string, not "<NoFile>".
    PutHost("bin.dat", std::string("a\0b", 3));
    RunLiteral(S(0), 5, "bin.dat");
    EXPECT_EQ(Str(S(0)), "a");
    RunLiteral(S(0), 14, "bin.dat");
    EXPECT_EQ(Str(S(0)), "YQBi");
    PutHost("man.txt", "Man");
    RunLiteral(S(0), 14, "man.txt");
    EXPECT_EQ(Str(S(0)), "TWFu");
    PutHost("empty.txt", "");
    Var_SetString(S(0), "old");
    RunLiteral(S(0), 14, "empty.txt");
    EXPECT_EQ(Str(S(0)), "");
}

TEST_F(EvCmdStringTest, FolderListing)
{
    PutHost("list/b.txt", "b");
    PutHost("list/A.txt", "a");
    PutHost("list/日本.txt", "j");
    fs::create_directories(Host("list/sub"));
    fs::create_directories(Host("empty"));
    PutHost("file.txt", "f");

    // Operation 7 lists the folder's entries, subfolders included, one per line; a trailing "/"
    // gives the same list, an empty folder an empty string, and a plain file "<<ERROR>>" with no
    // report.
    RunLiteral(S(0), 7, "list");
    // Sorted by name without case, as the folder enumeration gives them.
    EXPECT_EQ(Str(S(0)), "A.txt\nb.txt\nsub\n日本.txt");
    RunLiteral(S(0), 7, "list/");
    EXPECT_EQ(Str(S(0)), "A.txt\nb.txt\nsub\n日本.txt");
    RunLiteral(S(0), 7, "empty");
    EXPECT_EQ(Str(S(0)), "");
    RunLiteral(S(0), 7, "file.txt");
    EXPECT_EQ(Str(S(0)), "<<ERROR>>");
    EXPECT_TRUE(Errors().empty());

    // A missing folder is reported and the target stays.
    Var_SetString(S(0), "old");
    RunLiteral(S(0), 7, "gone");
    EXPECT_EQ(Str(S(0)), "old");
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0].first, "【文字列操作】指定されたフォルダが存在しません。");
    EXPECT_EQ(Errors()[0].second, "gone");

    // Folders outside the game folder are never listed.
    for (const std::string name : {"..", "../", "/", "/tmp", "C:\\", ".\\list"}) {
        SCOPED_TRACE(name);
        Errors().clear();
        RunLiteral(S(0), 7, name);
        EXPECT_EQ(Str(S(0)), "old");
        EXPECT_EQ(Errors().size(), 1u);
    }
    // In test play the climbing name gets the hint, with the name as the second part.
    EngineSettings.testPlay = 1;
    Errors().clear();
    RunLiteral(S(0), 7, "..");
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0].first, ClimbHint);
    EXPECT_EQ(Errors()[0].second, "..");
}

// ---- text entry ----

struct EntryRequest {
    // What OpenEntry was asked for, so the entry tests can check the length, the cancel switch and
    // the preset.
    std::int32_t maxLength = 0;
    bool allowCancel = false;
    bool hasPreset = false;
    std::string preset;
};
std::vector<EntryRequest> entryRequests;
std::int32_t OpenEntry(std::int32_t maxLength, bool allowCancel, const std::string* preset)
{
    // The preset is copied only when one is given; the fixed handle 77 is what the test expects in
    // textEntryHandle afterwards.
    entryRequests.push_back({maxLength, allowCancel, preset != nullptr, preset != nullptr ? *preset : ""});
    return 77;
}

TEST_F(EvCmdStringTest, TextEntryOpensOneEntryAtATime)
{
    EvServices.TextEntry_Open = &OpenEntry;
    entryRequests.clear();
    // Version 319 leaves the length unstretched, as the length test shows.
    SetCompatibility(319);
    // Nine bytes: two three-byte characters around the three-byte escaped backslash.
    Var_SetString(S(0), std::string("前\x01\x02\x01後", 9));
    Var_SetInt(V(1), 12);
    // Kind 3, append, cancel allowed, preset with the present text.
    EXPECT_TRUE(Run(Cmd(122, {S(0), Flags(3, 1, (1 << 12) | (1 << 13)), V(1)})));
    ASSERT_EQ(entryRequests.size(), 1u);
    EXPECT_EQ(entryRequests[0].maxLength, 12);
    EXPECT_TRUE(entryRequests[0].allowCancel);
    ASSERT_TRUE(entryRequests[0].hasPreset);
    EXPECT_EQ(entryRequests[0].preset, "前\\後");
    EXPECT_EQ(I.textEntryHandle, 77);
    EXPECT_EQ(I.textEntryTarget, S(0));
    EXPECT_EQ(I.textEntryText, std::string("前\x01\x02\x01後", 9));
    EXPECT_EQ(Ev_TextEntryDisplayCounter, 1);
    EXPECT_EQ(Ev_TextEntryState, 1);
    EXPECT_EQ(Str(S(0)), "");  // cleared until the entry ends

    // A second entry, from any interpreter, waits.
    EventInterpreter other;
    Ev_ResetState(other);
    EventCommand second = Cmd(122, {S(1), Flags(3, 0), 8});
    other.currentCommand = &second;
    // While the display counter is nonzero the command reports false and opens nothing; once it is
    // 0, the same command finishes and opens a second entry without cancel or preset.
    EXPECT_FALSE(EvCmd_StringOperation(other));
    EXPECT_EQ(entryRequests.size(), 1u);
    Ev_TextEntryDisplayCounter = 0;
    EXPECT_TRUE(EvCmd_StringOperation(other));
    ASSERT_EQ(entryRequests.size(), 2u);
    EXPECT_FALSE(entryRequests[1].allowCancel);
    EXPECT_FALSE(entryRequests[1].hasPreset);
    other.currentCommand = nullptr;
    // Cleared so that destroying this interpreter stores no entry text.
    other.textEntryHandle = 0;
}

TEST_F(EvCmdStringTest, TextEntryLengthIsStretchedForOlderGamesAndClamped)
{
    EvServices.TextEntry_Open = &OpenEntry;
    struct LengthCase {
        std::uint16_t version;
        std::int32_t utf8;
        std::int32_t asked;
        std::int32_t expected;
    };
    // Version 229 stretches 10 to 15; a code-page game stretches 7 to 10 (10.5 rounded down); 2
    // and -5 rise to 4; 9000 falls to 5000; version 200 stretches 4000 to 6000, then clamps it to
    // 5000.
    const std::vector<LengthCase> cases = {
        {319, 1, 10, 10}, {229, 1, 10, 15}, {319, 0, 7, 10},  // 7 * 1.5 = 10.5
        {319, 1, 2, 4},   {319, 1, -5, 4},  {319, 1, 9000, 5000}, {200, 1, 4000, 5000},
    };
    for (const LengthCase& c : cases) {
        SCOPED_TRACE(c.asked);
        entryRequests.clear();
        // Reset each time so every case opens its own entry instead of waiting.
        Ev_TextEntryDisplayCounter = 0;
        SetCompatibility(c.version);
        BasicGameData.textIsUtf8 = c.utf8;
        Run(Cmd(122, {S(0), Flags(3, 0), c.asked}));
        ASSERT_EQ(entryRequests.size(), 1u);
        EXPECT_EQ(entryRequests[0].maxLength, c.expected);
    }
    I.textEntryHandle = 0;
}

TEST_F(EvCmdStringTest, TextEntryWithoutInputSubsystemCountsAsCancelled)
{
    Var_SetString(S(0), "名前");
    // With no TextEntry_Open service the command finishes at once as if cancelled, so append keeps
    // the text and assign clears it; each run logs one error and leaves the entry state idle.
    EXPECT_TRUE(Run(Cmd(122, {S(0), Flags(3, 1), 8})));  // append: the text stays
    EXPECT_EQ(Str(S(0)), "名前");
    EXPECT_TRUE(Run(Cmd(122, {S(0), Flags(3, 0), 8})));  // assign: the text is cleared
    EXPECT_EQ(Str(S(0)), "");
    EXPECT_EQ(I.textEntryHandle, 0);
    EXPECT_EQ(Ev_TextEntryDisplayCounter, 0);
    EXPECT_EQ(Ev_TextEntryState, -1);
    ASSERT_EQ(Errors().size(), 2u);
    EXPECT_NE(Errors()[0].first.find("text entry could not be opened"), std::string::npos);
}

// ---- through the dispatcher ----

TEST_F(EvCmdStringTest, DispatcherRunsTheRegisteredCommand)
{
    // Two commands in one common event, run in a single frame through the dispatcher once the
    // string operation is registered.
    const std::int32_t k = AddCommonEvent({
        Cmd(122, {S(0), Flags(0, 0), 0}, 0, {"最初"}),
        Cmd(122, {S(0), Flags(0, 1), 0}, 0, {"と次"}),
    });
    RebuildStore();
    EvCommands_RegisterStringOperation();
    EventInterpreter runner;
    StartCommonEvent(runner, k);
    RunFrame(runner);
    EXPECT_EQ(Str(S(0)), "最初と次");
    EXPECT_TRUE(Logs().empty());
}

TEST_F(EvCmdStringTest, DispatcherRetriesATextEntryWhileAnotherIsOpen)
{
    EvServices.TextEntry_Open = &OpenEntry;
    entryRequests.clear();
    const std::int32_t k = AddCommonEvent({
        Cmd(122, {S(0), Flags(3, 0), 8}),
        Cmd(122, {S(1), Flags(0, 0), 0}, 0, {"後"}),
    });
    RebuildStore();
    EvCommands_RegisterStringOperation();
    // A nonzero counter makes the entry wait: two frames open nothing and never reach the second
    // command, so S(1) stays empty; after the reset the third frame retries the same command and
    // opens the entry.
    Ev_TextEntryDisplayCounter = 1;  // another interpreter's entry is open
    EventInterpreter runner;
    StartCommonEvent(runner, k);
    RunFrame(runner);
    RunFrame(runner);
    EXPECT_TRUE(entryRequests.empty());
    EXPECT_EQ(Str(S(1)), "");
    Ev_TextEntryDisplayCounter = 0;
    RunFrame(runner);
    EXPECT_EQ(entryRequests.size(), 1u);
    // Cleared so the runner's destruction stores no entry text.
    runner.textEntryHandle = 0;
}

}  // namespace
