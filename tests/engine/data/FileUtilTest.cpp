// String and file helpers: Base64 and percent encoding, integer text ring, replace-all,
// text files with Windows line ends, and moving a folder's contents.
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <string>

#include "MdWinAPI.h"
#include "Win32.h"
#include "data/FileUtil.h"
#include "engine/data/GameDataTestSupport.h"

namespace MD_FILE_LOCAL {

namespace fs = std::filesystem;
using GameDataTest::GameFolderTest;
using GameDataTest::Reports;

// ---- Base64 ----

TEST(FileUtilTest, Base64MatchesTheStandardVectors)
{
    struct Case {
        std::string input;
        std::string expected;
    };
    // RFC 4648 section 10, and "abc".
    const Case cases[] = {
        {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"abc", "YWJj"},
        {std::string("\xFF\xFE\x00", 3), "//4A"},     {std::string("\xFB\xFF", 2), "+/8="},
    };
    // The last two cases cover the '/' and '+' characters of the alphabet and a NUL byte. They are
    // built with explicit lengths so that the NUL is kept.
    for (const Case& c : cases) {
        EXPECT_EQ(Str_Base64Encode(c.input.data(), c.input.size()), c.expected) << c.input;
    }
    // A null pointer with zero length is accepted and gives the empty text.
    EXPECT_EQ(Str_Base64Encode(nullptr, 0), "");
}

TEST(FileUtilTest, Base64IsOneLineHoweverLong)
{
    const std::string zeros(100, '\0');
    std::string expected;
    for (int i = 0; i < 33; ++i)
        expected += "AAAA";
    expected += "AA==";
    // 100 bytes make 33 full groups of three (132 characters) plus one byte left over, which gives
    // "AA==". The 136 characters carry no line breaks.
    EXPECT_EQ(Str_Base64Encode(zeros.data(), zeros.size()), expected);
}

// ---- percent encoding ----

TEST(FileUtilTest, PercentEncode)
{
    struct Case {
        std::string input;
        std::string expected;
    };
    // The cases show that a space becomes '+', and letters, digits, "*.-_&=" stay as they are.
    // '/', '~', '%', '+', '?', '#', control bytes and bytes above 0x7F become '%' with two
    // uppercase hex digits.
    const Case cases[] = {
        {"a b&c=d/\xC3\xA9", "a+b&c=d%2F%C3%A9"},
        {"AZaz09*.-_&=", "AZaz09*.-_&="},
        {"~%+?#", "%7E%25%2B%3F%23"},
        {std::string("\x01\x7F\xFF", 3), "%01%7F%FF"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Str_PercentEncode(c.input), c.expected) << c.input;
    }
}

// ---- integer text ----

TEST(FileUtilTest, IntToTextAndItsRing)
{
    EXPECT_STREQ(Str_IntToText(0), "0");
    EXPECT_STREQ(Str_IntToText(-1), "-1");
    EXPECT_STREQ(Str_IntToText(INT_MAX), "2147483647");
    // INT_MIN is the one value whose negation overflows int, so its text must not come from
    // negating it.
    EXPECT_STREQ(Str_IntToText(INT_MIN), "-2147483648");

    // The results live in a ring of buffers. Counting the call for 100, the 11th call (110) reuses
    // the first buffer, so the ring has ten entries and a returned pointer keeps its text for the
    // next nine calls only.
    const char* first = Str_IntToText(100);
    for (int i = 1; i <= 9; ++i)
        Str_IntToText(100 + i);
    EXPECT_STREQ(first, "100");
    EXPECT_EQ(Str_IntToText(110), first);
    EXPECT_STREQ(first, "110");
}

// ---- replace-all ----

TEST(FileUtilTest, ReplaceAll)
{
    struct Case {
        std::string text, from, to, expected;
    };
    // The search resumes after each inserted text and matches do not overlap: "aaaa" with "aa" to
    // "a" gives "aa".
    const Case cases[] = {
        {"aaa", "a", "aa", "aaaaaa"},   // the inserted text is never searched again
        {"aaaa", "aa", "a", "aa"},
        {"abab", "ab", "b", "bb"},
        {"a.b.c", ".", "", "abc"},
        {"xyz", "q", "r", "xyz"},
        {"abc", "", "x", "abc"},        // an empty search text changes nothing
        {"", "a", "b", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Str_ReplaceAll(c.text, c.from, c.to), c.expected) << c.text << " " << c.from << "->" << c.to;
    }
}

// ---- clipboard ----

// A clipboard of our own in the library's table of Windows functions, so that the copy can
// be watched whether or not the system has one.
struct FakeClipboard {
    // The state is static so that the plain function pointers stored in the table can reach it
    // without captures.
    static inline bool openSucceeds = true;
    static inline int opens = 0, empties = 0, closes = 0;
    static inline UINT format = 0;
    static inline std::u16string content;

    static BOOL Open(HWND) { ++opens; return openSucceeds ? TRUE : FALSE; }
    static BOOL Empty() { ++empties; return TRUE; }
    static BOOL Close() { ++closes; return TRUE; }
    // Records the format, reads the handle directly as a NUL-ended UTF-16 text, frees it, and
    // returns the same non-null handle as success.
    static HANDLE Set(UINT f, HANDLE data)
    {
        format = f;
        content = static_cast<const char16_t*>(data);
        GlobalFree(data);
        return data;
    }
};

class ClipboardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The table is made present before the copy, so that TearDown restores a filled table,
        // including the four clipboard pointers replaced here.
        MdLib::MakeWinApiTablePresent();
        saved_ = MdLib::WinAPIData;
        MdLib::WinAPIData.OpenClipboardFunc = &FakeClipboard::Open;
        MdLib::WinAPIData.EmptyClipboardFunc = &FakeClipboard::Empty;
        MdLib::WinAPIData.SetClipboardDataFunc = &FakeClipboard::Set;
        MdLib::WinAPIData.CloseClipboardFunc = &FakeClipboard::Close;
        FakeClipboard::openSucceeds = true;
        FakeClipboard::opens = FakeClipboard::empties = FakeClipboard::closes = 0;
        FakeClipboard::format = 0;
        FakeClipboard::content.clear();
    }
    void TearDown() override { MdLib::WinAPIData = saved_; }

private:
    MdLib::WinApiTable saved_{};
};

TEST_F(ClipboardTest, CopiesTheTextAsUnicodeText)
{
    // "a", then a three-byte UTF-8 sequence, then a four-byte one; the four-byte one must become a
    // surrogate pair in the UTF-16 result.
    EXPECT_EQ(Str_CopyToClipboard("a\xE3\x81\x82\xF0\x9F\x98\x80"), 1);
    EXPECT_EQ(FakeClipboard::format, 13u);   // CF_UNICODETEXT
    EXPECT_EQ(FakeClipboard::content, u"a\u3042\U0001F600");
    EXPECT_EQ(FakeClipboard::empties, 1);
    EXPECT_EQ(FakeClipboard::closes, 1);
}

TEST_F(ClipboardTest, EmptyTextOrAClosedClipboardCopiesNothing)
{
    EXPECT_EQ(Str_CopyToClipboard(""), 0);
    EXPECT_EQ(Str_CopyToClipboard(nullptr), 0);
    // Empty and null text are refused before the clipboard is opened.
    EXPECT_EQ(FakeClipboard::opens, 0);

    FakeClipboard::openSucceeds = false;
    // When opening fails, nothing is emptied or set.
    EXPECT_EQ(Str_CopyToClipboard("x"), 0);
    EXPECT_EQ(FakeClipboard::opens, 1);
    EXPECT_EQ(FakeClipboard::empties, 0);
    EXPECT_TRUE(FakeClipboard::content.empty());
}

TEST_F(ClipboardTest, WithoutTheSystemsClipboardFunctionsNothingIsCopied)
{
    MdLib::WinAPIData.SetClipboardDataFunc = nullptr;
    // With one function missing, the clipboard is not even opened, so all needed functions are
    // checked before any call.
    EXPECT_EQ(Str_CopyToClipboard("x"), 0);
    EXPECT_EQ(FakeClipboard::opens, 0);
}

// ---- files ----

// Relative paths, as scripts give them, resolve against the system's current folder: the
// game folder of the test.
class FileUtilFolderTest : public GameFolderTest {
protected:
    void SetUp() override
    {
        GameFolderTest::SetUp();
        char16_t saved[1024] = {};
        GetCurrentDirectoryW(1024, saved);
        savedFolder_ = saved;
        // ASSERT in SetUp stops the test if the folder cannot be entered, so no relative path
        // resolves elsewhere.
        ASSERT_TRUE(SetCurrentDirectoryA(folder_.c_str()));
    }
    void TearDown() override
    {
        SetCurrentDirectoryW(savedFolder_.c_str());
        GameFolderTest::TearDown();
    }

    std::string Read(const std::string& relative) const
    {
        // A missing file reads as the empty string, because the failed stream yields no
        // characters.
        std::ifstream in(folder_ + "/" + relative, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    void Write(const std::string& relative, const std::string& bytes) const
    {
        const fs::path path = fs::path(folder_) / relative;
        // Parent folders are created first, so tests can write nested paths in one call.
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }
    bool Exists(const std::string& relative) const { return fs::exists(fs::path(folder_) / relative); }

private:
    std::u16string savedFolder_;
};

TEST_F(FileUtilFolderTest, WriteTextUsesWindowsLineEndsAndReplacesTheFile)
{
    Write("out.txt", "an older and much longer content");
    EXPECT_TRUE(File_WriteText("a\nb\r\nc", "out.txt"));
    // Text mode turns every line feed into CR LF, even one that already follows a CR.
    EXPECT_EQ(Read("out.txt"), "a\r\nb\r\r\nc");

    // Empty text still creates the file, with no bytes.
    EXPECT_TRUE(File_WriteText("", "empty.txt"));
    EXPECT_TRUE(Exists("empty.txt"));
    EXPECT_EQ(Read("empty.txt"), "");

    // File names are UTF-8.
    EXPECT_TRUE(File_WriteText("x", "\xE6\x97\xA5\xE6\x9C\xAC.txt"));
    EXPECT_EQ(Read("\xE6\x97\xA5\xE6\x9C\xAC.txt"), "x");
    // A successful write files no report.
    EXPECT_TRUE(Reports().empty());
}

TEST_F(FileUtilFolderTest, WriteTextToAnUnopenableFileReportsIt)
{
    // The parent folder is missing and is not created; the single report names the path as it was
    // given.
    EXPECT_FALSE(File_WriteText("x", "missing/out.txt"));
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0].title, "書き込みエラー");
    EXPECT_EQ(Reports()[0].text, "missing/out.txtに書き込めませんでした。\r\nアクセス権限などをご確認下さい。");
    EXPECT_FALSE(Exists("missing"));
}

TEST_F(FileUtilFolderTest, MoveFolderMovesEverythingButDotEntries)
{
    Write("src/a.txt", "new a");
    Write("src/sub/b.txt", "b");
    Write("src/sub/deeper/c.txt", "c");
    Write("src/.cache/d.txt", "d");
    Write("dst/a.txt", "old a");
    Write("dst/keep.txt", "keep");

    // The move merges into an existing destination, folder by folder at every depth, and returns
    // 1.
    EXPECT_EQ(File_MoveFolder("src", "dst"), 1);
    EXPECT_EQ(Read("dst/a.txt"), "new a");      // overwritten
    EXPECT_EQ(Read("dst/keep.txt"), "keep");
    EXPECT_EQ(Read("dst/sub/b.txt"), "b");
    EXPECT_EQ(Read("dst/sub/deeper/c.txt"), "c");
    // The dot folder .cache is neither copied nor removed from the source.
    EXPECT_FALSE(Exists("dst/.cache"));
    // The source stays, emptied of all but its dot entries.
    EXPECT_TRUE(Exists("src"));
    EXPECT_FALSE(Exists("src/a.txt"));
    EXPECT_FALSE(Exists("src/sub"));
    EXPECT_EQ(Read("src/.cache/d.txt"), "d");
}

TEST_F(FileUtilFolderTest, MoveFolderCreatesTheDestinationAndTakesEitherSeparator)
{
    Write("from/x.txt", "x");
    // A trailing separator of either kind is accepted, and the missing destination is created.
    EXPECT_EQ(File_MoveFolder("from\\", "to/"), 1);
    EXPECT_EQ(Read("to/x.txt"), "x");
    EXPECT_FALSE(Exists("from/x.txt"));
}

TEST_F(FileUtilFolderTest, MoveFolderRefusals)
{
    Write("src/a.txt", "a");
    Write("src/inner/b.txt", "b");
    // Paths compare without regard to case, so "SRC" is the same folder as "src".
    EXPECT_EQ(File_MoveFolder("SRC", "src"), 0);            // same folder, other case
    EXPECT_EQ(File_MoveFolder("src", "src/inner"), 0);      // destination inside the source
    // Mixed case and backslashes still put this destination inside the source.
    EXPECT_EQ(File_MoveFolder("src", "Src\\Inner\\x"), 0);
    EXPECT_EQ(File_MoveFolder("absent", "dst"), 0);
    EXPECT_EQ(File_MoveFolder(nullptr, "dst"), 0);
    EXPECT_EQ(File_MoveFolder("src", nullptr), 0);
    EXPECT_EQ(File_MoveFolder("", "dst"), 0);
    // A 300-character destination is past the path limit and is refused.
    EXPECT_EQ(File_MoveFolder("src", std::string(300, 'd').c_str()), 0);   // past the path limit
    // None of the refusals touches the source or creates the destination.
    EXPECT_EQ(Read("src/a.txt"), "a");
    EXPECT_EQ(Read("src/inner/b.txt"), "b");
    EXPECT_FALSE(Exists("dst"));
}

}  // namespace
