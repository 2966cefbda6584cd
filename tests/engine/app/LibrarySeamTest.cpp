// Where the engine core meets the library's life cycle: the clipboard copy
// goes through the library's live clipboard, and a missing database file
// ends the library before the process exits with code 1.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "MdLog.h"
#include "MdSystem.h"
#include "MdWinAPI.h"
#include "Win32Platform.h"
#include "data/DataFile.h"
#include "data/Database.h"
#include "data/FileUtil.h"

namespace MD_FILE_LOCAL {

namespace fs = std::filesystem;

std::u16string WindowsPath(const fs::path& host)
{
    std::u16string path = u"Z:";
    for (char c : host.string())
        path += c == '/' ? u'\\' : static_cast<char16_t>(c);
    return path;
}

// Headless, in a fresh folder that receives the library's "Log.txt".
class LibrarySeamTest : public testing::Test {
protected:
    void SetUp() override
    {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        std::string name = "/tmp/mdseam_test_XXXXXX";
        ASSERT_NE(mkdtemp(name.data()), nullptr);
        folder_ = name;
        ASSERT_GT(MdLib::WinGetCurrentDirectory(1024, oldFolder_), 0u);
        ASSERT_TRUE(MdLib::WinSetCurrentDirectory(WindowsPath(folder_).c_str()));
        // The test's own game folder, so that a parallel test's window is no double start.
        Platform::SetGameFolder(WindowsPath(folder_).c_str());
        MdLib::CloseLogFile();
        MdLib::ClearLogFolder();
    }
    void TearDown() override
    {
        MdLib::ShutdownLibrary();
        Platform::SetGameFolder(nullptr);
        MdLib::CloseLogFile();
        MdLib::ClearLogFolder();
        MdLib::WinSetCurrentDirectory(oldFolder_);
        std::error_code error;
        fs::remove_all(folder_, error);
    }

    std::string ReadLog() const
    {
        std::ifstream file(folder_ / "Log.txt", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }

    fs::path folder_;
    WCHAR oldFolder_[1024] = {};
};

TEST_F(LibrarySeamTest, ClipboardCopyReachesTheLibraryClipboard)
{
    ASSERT_EQ(MdLib::InitializeLibrary(), 0);
    EXPECT_EQ(Str_CopyToClipboard("漢字\r\nabc"), 1);

    const int size = MdLib::ReadClipboardTextCore(nullptr);
    ASSERT_EQ(size, 17);   // seven units and a terminator, plus 1
    std::vector<char16_t> text(static_cast<std::size_t>(size) / 2 + 1, u'\0');
    ASSERT_EQ(MdLib::ReadClipboardTextCore(text.data()), 0);
    EXPECT_EQ(std::u16string(text.data()), u"漢字\r\nabc");

    // An empty text leaves the clipboard as it was.
    EXPECT_EQ(Str_CopyToClipboard(""), 0);
    EXPECT_EQ(MdLib::ReadClipboardTextCore(nullptr), 17);
}

TEST_F(LibrarySeamTest, MissingDatabaseFileEndsTheLibraryBeforeExiting)
{
    // Tests before this one leave threads running (the library's, SDL's), and a child
    // forked from them may find their locks held and crash: the child starts the program
    // afresh instead. Its own run of the fixture makes a folder of its own, so this
    // test's folder, where its log must go, reaches it through the environment (the
    // child, running the test again up to the statement, keeps the name it inherited).
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    constexpr char SharedFolder[] = "MD_TEST_SEAM_LOG_FOLDER";
    ASSERT_EQ(setenv(SharedFolder, folder_.c_str(), 0), 0);
    Database loaded;
    EXPECT_EXIT(
        {
            const char* shared = std::getenv(SharedFolder);
            if (shared == nullptr)
                std::_Exit(4);
            if (folder_ != shared) {
                std::error_code ignored;
                fs::remove_all(folder_, ignored);
            }
            MdLib::WinSetCurrentDirectory(WindowsPath(shared).c_str());
            MdLib::CloseLogFile();
            MdLib::ClearLogFolder();
            if (MdLib::InitializeLibrary() != 0)
                std::_Exit(3);
            Db_LoadFiles(loaded, "BasicData/Nothing");
        },
        testing::ExitedWithCode(1), "Nothing\\.dat");
    unsetenv(SharedFolder);
    // The library's end wrote its memory dump and closed the window layer.
    const std::string log = ReadLog();
    EXPECT_NE(log.find("ZEdirirの初期化処理終了"), std::string::npos);
    EXPECT_NE(log.find("Alloc memory dump"), std::string::npos);
}

}  // namespace
