// "Game.ini" beside the executable: read with its defaults, written whole with the bytes of
// Windows text mode.
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "PackagingWriter.h"
#include "Win32Platform.h"
#include "data/EngineSettings.h"
#include "data/GameIni.h"
#include "engine/data/GameDataTestSupport.h"

namespace MD_FILE_LOCAL {

using GameDataTest::Reports;

// Everything Ini_Read hands back: the five out-parameters and the settings it fills.
struct IniValues {
    // Each field starts at -99, a value the tests never expect, so an out-parameter that Ini_Read
    // leaves unwritten shows up in a failed check.
    int start = -99;
    int softMode = -99;
    int windowMode = -99;
    int soundMode = -99;
    int frameSkip = -99;
};

class GameIniTest : public GameDataTest::GameFolderTest {
protected:
    void SetUp() override
    {
        GameFolderTest::SetUp();
        // The whole record is copied because the tests change many fields, while the base class
        // restores only the language and data folder fields.
        saved_ = EngineSettings;
        // Ini_Read and Ini_Write find Game.ini in the platform's game folder, so it is pointed at
        // the temp folder. TearDown clears it again with nullptr.
        Platform::SetGameFolder(Platform::FromHostPath(folder_).c_str());
    }
    void TearDown() override
    {
        Platform::SetGameFolder(nullptr);
        EngineSettings = saved_;
        GameFolderTest::TearDown();
    }

    std::string IniPath() const { return folder_ + "/Game.ini"; }

    void WriteIni(const std::string& text)
    {
        // The bytes go out as given, without line-end translation, so each test chooses its own
        // line ends and NUL bytes.
        GameDataTest::WriteHostBytes(IniPath(), std::vector<std::uint8_t>(text.begin(), text.end()));
    }

    IniValues Read()
    {
        IniValues v;
        Ini_Read(v.start, v.softMode, v.windowMode, v.soundMode, v.frameSkip);
        return v;
    }

    // Settings far from every default, so that a value left untouched shows.
    static void SetUnusualSettings()
    {
        EngineSettings.softMode = 7;
        EngineSettings.windowMode = 7;
        EngineSettings.soundMode = 7;
        EngineSettings.proxy = "stale";
        EngineSettings.proxyPort = "stale";
        EngineSettings.screenShotFlag = 7;
        EngineSettings.f12Reset = 7;
        EngineSettings.displayNumber = 7;
        EngineSettings.oldDirectXUse = 7;
        EngineSettings.clipboardUse = 7;
        EngineSettings.mainTextToClipboard = 7;
        EngineSettings.selectedTextToClipboardF2 = 7;
    }

private:
    EngineSettingsRecord saved_;
};

// The defaults are window mode 1, sound mode 3, and screen shot, F12 reset and clipboard use 1.
// Every other number is 0 and both proxy texts are empty.
void ExpectDefaults(const IniValues& v)
{
    EXPECT_EQ(v.start, 0);
    EXPECT_EQ(v.softMode, 0);
    EXPECT_EQ(v.windowMode, 1);
    EXPECT_EQ(v.soundMode, 3);
    EXPECT_EQ(v.frameSkip, 0);
    EXPECT_EQ(EngineSettings.proxy, "");
    EXPECT_EQ(EngineSettings.proxyPort, "");
    EXPECT_EQ(EngineSettings.screenShotFlag, 1);
    EXPECT_EQ(EngineSettings.f12Reset, 1);
    EXPECT_EQ(EngineSettings.displayNumber, 0);
    EXPECT_EQ(EngineSettings.oldDirectXUse, 0);
    EXPECT_EQ(EngineSettings.clipboardUse, 1);
    EXPECT_EQ(EngineSettings.mainTextToClipboard, 0);
    EXPECT_EQ(EngineSettings.selectedTextToClipboardF2, 0);
}

TEST_F(GameIniTest, WrittenFileHasTheExpectedBytesAndReadsBack)
{
    struct Case {
        int language;
        const char* comment;
    };
    // Only the comment after the SEandBGM value depends on the language; every other byte of the
    // file is the same for both.
    const Case cases[] = {
        {0, "  # 0:SE･BGMなし 1:SEのみ 2:BGMのみ 3:SE+BGMあり"},
        {1, "  # 0:No Sound 1:Only SE 2:Only BGM 3:SE+BGM ON"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        EngineSettings.language = c.language;
        EngineSettings.softMode = 1;
        // A negative window mode checks that the sign is written and read back.
        EngineSettings.windowMode = -1;
        EngineSettings.soundMode = 2;
        EngineSettings.proxy = "proxy.example.net";
        EngineSettings.proxyPort = "8080";
        EngineSettings.screenShotFlag = 0;
        EngineSettings.f12Reset = 0;
        EngineSettings.displayNumber = 2;
        EngineSettings.oldDirectXUse = 1;
        EngineSettings.clipboardUse = 0;
        EngineSettings.mainTextToClipboard = 1;
        EngineSettings.selectedTextToClipboardF2 = 1;
        // The two arguments become the Start and FrameSkip lines, 1 and 3 here, and 1 is the
        // success answer.
        ASSERT_EQ(Ini_Write(1, 3), 1);

        // Text mode turns every "\n" into "\r\n"; the first line already ends in "\r\n".
        const std::string expected = std::string("[DEFAULT]\r\r\n"
                                                 "Start=1\r\n"
                                                 "SoftModeFlag=1\r\n"
                                                 "WindowModeFlag=-1\r\n"
                                                 "SEandBGM=2") +
                                     c.comment +
                                     "\r\n"
                                     "FrameSkip=3\r\n"
                                     "Proxy=proxy.example.net\r\n"
                                     "ProxyPort=8080\r\n"
                                     "ScreenShotFlag=0\r\n"
                                     "F12_Reset=0\r\n"
                                     "Display_Number=2\r\n"
                                     "Old_DirectX_Use=1\r\n"
                                     "ClipBoard_Use=0\r\n"
                                     "MainText_to_ClipBoard=1\r\n"
                                     "SelectedText_to_ClipBoard_F2=1\r\n";
        const std::vector<std::uint8_t> bytes = GameDataTest::ReadHostBytes(IniPath());
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), expected);

        // Every setting is moved away from the written value before reading, so each check below
        // can pass only if Ini_Read took the value from the file.
        SetUnusualSettings();
        const IniValues v = Read();
        EXPECT_EQ(v.start, 1);
        EXPECT_EQ(v.softMode, 1);
        EXPECT_EQ(v.windowMode, -1);
        EXPECT_EQ(v.soundMode, 2);
        EXPECT_EQ(v.frameSkip, 3);
        EXPECT_EQ(EngineSettings.proxy, "proxy.example.net");
        EXPECT_EQ(EngineSettings.proxyPort, "8080");
        EXPECT_EQ(EngineSettings.screenShotFlag, 0);
        EXPECT_EQ(EngineSettings.f12Reset, 0);
        EXPECT_EQ(EngineSettings.displayNumber, 2);
        EXPECT_EQ(EngineSettings.oldDirectXUse, 1);
        EXPECT_EQ(EngineSettings.clipboardUse, 0);
        EXPECT_EQ(EngineSettings.mainTextToClipboard, 1);
        EXPECT_EQ(EngineSettings.selectedTextToClipboardF2, 1);
    }
    EXPECT_TRUE(Reports().empty());
}

TEST_F(GameIniTest, OurWriterProducesThePlayersBytes)
{
    // Only softModeFlag and proxy are set on the desc, so the EngineSettings values set below have
    // to match the desc's other defaults for the two texts to agree byte for byte.
    GameData::GameIniSettings settings;
    settings.softModeFlag = 1;
    settings.proxy = "p";
    const std::string text = GameData::GameIniText(settings);
    EngineSettings.softMode = 1;
    EngineSettings.proxy = "p";
    EngineSettings.proxyPort = "";
    EngineSettings.windowMode = 1;
    EngineSettings.soundMode = 3;
    EngineSettings.screenShotFlag = 1;
    EngineSettings.f12Reset = 1;
    EngineSettings.displayNumber = 0;
    EngineSettings.oldDirectXUse = 0;
    EngineSettings.clipboardUse = 1;
    EngineSettings.mainTextToClipboard = 0;
    EngineSettings.selectedTextToClipboardF2 = 0;
    // Start and FrameSkip are 0 here. The base class sets language 0, so the Japanese comment line
    // is expected.
    ASSERT_EQ(Ini_Write(0, 0), 1);
    const std::vector<std::uint8_t> bytes = GameDataTest::ReadHostBytes(IniPath());
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), text);
}

TEST_F(GameIniTest, MissingEmptyOrKeylessFileGivesEveryDefault)
{
    // A missing file, an empty one, one with only an unknown key, and keys with no "=" all leave
    // every value at its default.
    const char* const files[] = {nullptr, "", "[DEFAULT]\r\nUnknown=5\r\n", "Start\r\nSoftModeFlag\r\n"};
    for (const char* file : files) {
        SCOPED_TRACE(file != nullptr ? file : "(no file)");
        // std::filesystem::remove returns false rather than throwing when the file is already
        // gone, so the first case starts with no file.
        std::filesystem::remove(IniPath());
        if (file != nullptr)
            WriteIni(file);
        SetUnusualSettings();
        ExpectDefaults(Read());
    }
}

// Each key is read with its own width: WindowModeFlag takes two characters, SEandBGM one, and
// Start the whole line, clamped to the int range, stopping at the first non-digit.
TEST_F(GameIniTest, ValuesAreReadByTheirOwnWidth)
{
    using Get = std::function<int(const IniValues&)>;
    const Get start = [](const IniValues& v) { return v.start; };
    const Get soft = [](const IniValues& v) { return v.softMode; };
    const Get window = [](const IniValues& v) { return v.windowMode; };
    const Get sound = [](const IniValues& v) { return v.soundMode; };
    const Get frame = [](const IniValues& v) { return v.frameSkip; };
    const Get display = [](const IniValues&) { return EngineSettings.displayNumber; };
    struct Case {
        std::string file;
        Get get;
        int expected;
    };
    // The NUL case is built with an explicit length of 26, because a plain C string would end at
    // the NUL before the file is written. In the limit cases "WindowModeFlag=" is 15 characters.
    // With limit - 16 hashes the "0" is the last byte read, while with limit - 14 the "=" lands on
    // the first byte not read.
    const std::vector<Case> cases = {
        // Spaces are removed before the keys are searched.
        {"[DEFAULT]\r\nSoftModeFlag = 1\r\n", soft, 1},
        {"WindowModeFlag=-1\r\n", window, -1},
        {"WindowModeFlag=10\r\n", window, 10},
        {"WindowModeFlag=123\r\n", window, 12},   // two characters
        {"SEandBGM=23\r\n", sound, 2},             // one character
        {"SEandBGM=1  # comment\r\n", sound, 1},
        {"Start=12345\r\n", start, 12345},          // the whole line
        {"Start=-42x\r\n", start, -42},
        {"Start=99999999999\r\n", start, INT_MAX},
        {"Start=-99999999999\r\n", start, INT_MIN},
        {"FrameSkip=x\r\n", frame, 0},              // no digits
        {"FrameSkip=\r\n", frame, 0},
        {"FrameSkip=", frame, 0},                   // at the very end
        {"Display_Number=3", display, 3},
        {"Display_Number=\t3\r\n", display, 0},     // other white space stays
        // The first occurrence of "key=" counts, wherever it stands.
        {"# Start=7\r\nStart=2\r\n", start, 7},
        // The text ends at the first NUL byte.
        {std::string("Start=1\r\n\0SoftModeFlag=1\r\n", 26), soft, 0},
        // Only the first 5,000 bytes are read.
        {std::string(GameIni_ReadLimit - 16, '#') + "WindowModeFlag=0", window, 0},
        // ... so a key whose "=" lies beyond them is missing.
        {std::string(GameIni_ReadLimit - 14, '#') + "WindowModeFlag=0", window, 1},
    };
    for (const Case& c : cases) {
        // Only 40 characters go into the trace, since the limit cases are about 5,000 bytes long.
        SCOPED_TRACE(c.file.substr(0, 40));
        WriteIni(c.file);
        // WriteIni truncates, so each case reads only its own text.
        EXPECT_EQ(c.get(Read()), c.expected);
    }
}

// A proxy text is the rest of its line less the carriage return of a CR LF line end; a
// line without one keeps every character.
TEST_F(GameIniTest, ProxyTextsLoseOnlyTheCarriageReturnOfTheirLineEnd)
{
    struct Case {
        const char* file;
        const char* proxy;
        const char* port;
    };
    // Spaces are removed before the search, so "Proxy = my host" yields "myhost", and a line
    // ending in LF alone ends a value just as CR LF does.
    const Case cases[] = {
        {"Proxy=proxy.local\r\nProxyPort=3128\r\n", "proxy.local", "3128"},
        // The last line without a line end is read whole.
        {"ProxyPort=3128\r\nProxy=abc", "abc", "3128"},
        {"Proxy=proxy.local\nProxyPort=3128", "proxy.local", "3128"},
        {"Proxy=\r\nProxyPort=\n", "", ""},
        {"Proxy = my host\r\n", "myhost", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        WriteIni(c.file);
        // Only the proxy texts are checked, so the out-parameters are dropped.
        Read();
        EXPECT_EQ(EngineSettings.proxy, c.proxy);
        EXPECT_EQ(EngineSettings.proxyPort, c.port);
    }
}

TEST_F(GameIniTest, UnwritableFileShowsTheBoxAndAnswersZero)
{
    // A folder in the file's place cannot be opened for writing.
    std::filesystem::create_directory(IniPath());
    // The failure answer is 0, with exactly one message box whose title and text are the catalogue
    // keys, because the base class selects Japanese.
    EXPECT_EQ(Ini_Write(0, 0), 0);
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0].title, "書き込みエラー");
    EXPECT_EQ(Reports()[0].text, "Game.iniに書き込めませんでした。\r\nアクセス権限などをご確認下さい。");
}

}  // namespace

namespace MD_FILE_LOCAL {

TEST_F(GameIniTest, SoftModeFollowsTheRendererButTheFileKeepsTheChoice)
{
    // Renderer argument 0 turns soft mode on in memory, yet the file written afterwards holds the
    // player's 0.
    EngineSettings.softMode = 0;
    EngineSettings_FollowRenderer(0);
    EXPECT_EQ(EngineSettings.softMode, 1);
    ASSERT_EQ(Ini_Write(0, 0), 1);
    // The in-memory value is set to -1 first, so the 0 read back differs from what memory now
    // holds.
    EngineSettings.softMode = -1;
    EXPECT_EQ(Read().softMode, 0);

    // A player who chose software keeps it whatever runs.
    EngineSettings.softMode = 1;
    // Clearing softModeFromRenderer marks the 1 as the player's own choice, which renderer
    // argument 1 leaves alone.
    EngineSettings.softModeFromRenderer = 0;
    EngineSettings_FollowRenderer(1);
    EXPECT_EQ(EngineSettings.softMode, 1);
    ASSERT_EQ(Ini_Write(0, 0), 1);
    EXPECT_EQ(Read().softMode, 1);

    // A hardware renderer after a software start gives the drawers back.
    EngineSettings.softMode = 0;
    EngineSettings_FollowRenderer(0);
    // Argument 0 and then 1 restores the 0 that was there before the software renderer forced soft
    // mode on.
    EngineSettings_FollowRenderer(1);
    EXPECT_EQ(EngineSettings.softMode, 0);
}

}  // namespace
