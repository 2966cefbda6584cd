// "Log.txt": UTF-8 with its signature, a milliseconds prefix, TAB indents and
// CR LF line ends, written into the folder that was current at the first line.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include "MdLog.h"
#include "MdMemory.h"
#include "MdSystem.h"
#include "MdWinAPI.h"
#include "MemoryTestSupport.h"

namespace MD_FILE_LOCAL {

using namespace MdLib;
namespace fs = std::filesystem;
using memory_test::WindowsPath;

class LogTest : public testing::Test {
 protected:
  void SetUp() override { memory_test::EnterLogFolder("/tmp/mdlog_test_XXXXXX", folder_, oldFolder_); }

  void TearDown() override {
    memory_test::LeaveLogFolder(folder_, oldFolder_);
    SetLogOutputFlag(1);
  }

  std::string ReadLog() const { return memory_test::ReadLogFile(folder_); }

  // The file after its signature bytes, which must be there.
  std::string ReadLogBody() const {
    const std::string content = ReadLog();
    EXPECT_GE(content.size(), 3u);
    if (content.size() < 3) return {};
    EXPECT_EQ(content.substr(0, 3), "\xEF\xBB\xBF");
    return content.substr(3);
  }

  fs::path folder_;
  WCHAR oldFolder_[1024] = {};
};

// One line: decimal milliseconds, a colon, then `rest` exactly.
void ExpectLine(const std::string& body, const std::string& rest) {
  const std::regex pattern("^[0-9]+:([\\s\\S]*)$");
  std::smatch match;
  ASSERT_TRUE(std::regex_match(body, match, pattern)) << body;
  EXPECT_EQ(match[1].str(), rest);
}

TEST_F(LogTest, TextWithoutLineFeedIsContinuedByTheNextCall) {
  EXPECT_EQ(AddLogTextUTF16(u"a"), 0);
  EXPECT_EQ(AddLogTextUTF16(u"b\n"), 0);
  ExpectLine(ReadLogBody(), "ab\r\n");
}

TEST_F(LogTest, EachLineGetsItsOwnPrefix) {
  AddLogTextUTF16(u"one\n");
  AddLogTextUTF16(u"two\n");
  const std::regex pattern("^[0-9]+:one\r\n[0-9]+:two\r\n$");
  const std::string body = ReadLogBody();
  EXPECT_TRUE(std::regex_match(body, pattern)) << body;
}

TEST_F(LogTest, IndentWritesOneTabPerLevelAndNeverGoesNegative) {
  OpenLogFile();   // opening resets the indent, so raise it afterwards
  IncreaseLogIndent();
  IncreaseLogIndent();
  AddLogTextUTF16(u"deep\n");
  DecreaseLogIndent();
  DecreaseLogIndent();
  DecreaseLogIndent();
  AddLogTextUTF16(u"flat\n");
  IncreaseLogIndent();
  AddLogTextUTF16(u"one\n");
  DecreaseLogIndent();

  const std::regex pattern("^[0-9]+:\t\tdeep\r\n[0-9]+:flat\r\n[0-9]+:\tone\r\n$");
  const std::string body = ReadLogBody();
  EXPECT_TRUE(std::regex_match(body, pattern)) << body;
}

TEST_F(LogTest, LineFeedsBecomeCrLfUntilTheFirstExistingCrLf) {
  struct Case {
    const char16_t* text;
    const char* written;
  };
  const Case cases[] = {
      {u"x\ny\r\nz\n", "x\r\ny\r\nz\n"},
      {u"\nlead\n", "\r\nlead\r\n"},
      {u"p\r\nq\nr\n", "p\r\nq\nr\n"},
      {u"a\rb\n", "a\rb\r\n"},
      {u"end\r\n", "end\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    CloseLogFile();   // each case starts a fresh file
    AddLogTextUTF16(c.text);
    ExpectLine(ReadLogBody(), c.written);
  }
}

TEST_F(LogTest, TextsOfEveryCodeAreWrittenAsUtf8) {
  AddLogTextUTF16(u"ログ開始\n");
  AddLogTextSJIS("\x83\x8D\x83\x4F\n");   // "ログ" in Shift-JIS
  AddLogTextW(u"wide\n");
  const std::regex pattern("^[0-9]+:ログ開始\r\n[0-9]+:ログ\r\n[0-9]+:wide\r\n$");
  const std::string body = ReadLogBody();
  EXPECT_TRUE(std::regex_match(body, pattern)) << body;
}

TEST_F(LogTest, FormattedVariantsAppendALineFeed) {
  AddLogFormatUTF16(u"%d-%s", 42, u"ab");
  AddLogFormatSJIS("%04d", 7);
  AddLogFormatW(u"%x", 255);
  const std::regex pattern("^[0-9]+:42-ab\r\n[0-9]+:0007\r\n[0-9]+:ff\r\n$");
  const std::string body = ReadLogBody();
  EXPECT_TRUE(std::regex_match(body, pattern)) << body;
}

TEST_F(LogTest, LongLineIsBuiltInABlockThatIsGivenBack) {
  // Long enough that the doubled length passes the stack line of 1024 units.
  std::u16string text;
  std::string expected;
  for (int i = 0; i < 700; ++i) {
    text += u"あ";
    expected += "あ";
    if (i % 100 == 99) {
      text += u'\n';
      expected += "\r\n";
    }
  }
  AddLogTextUTF16(u"");   // opens the log first
  const int blocks = GetMemoryBlockCount();
  AddLogTextUTF16(text.c_str());
  EXPECT_EQ(GetMemoryBlockCount(), blocks);
  ExpectLine(ReadLogBody(), expected);

  // Nothing but line feeds: every one doubles, the longest a line can grow.
  CloseLogFile();
  OpenLogFile();
  IncreaseLogIndent();
  AddLogTextUTF16(std::u16string(600, u'\n').c_str());
  DecreaseLogIndent();
  ExpectLine(ReadLogBody(), [] {
    std::string pairs = "\t";
    for (int i = 0; i < 600; ++i) pairs += "\r\n";
    return pairs;
  }());
  EXPECT_EQ(GetMemoryBlockCount(), blocks);
}

TEST_F(LogTest, ErrorVariantsRecordTheLastErrorAndReturnMinusOne) {
  EXPECT_EQ(AddLogTextUTF16WithError(0x01010001, u"failed\n"), -1);
  EXPECT_EQ(GetLibraryLastErrorCode(), 0x01010001);
  EXPECT_EQ(std::u16string(GetLibraryLastErrorText()), u"failed\n");

  EXPECT_EQ(AddLogFormatUTF16WithError(7, u"code %d", 7), -1);
  EXPECT_EQ(GetLibraryLastErrorCode(), 7);
  EXPECT_EQ(std::u16string(GetLibraryLastErrorText()), u"code 7\n");

  // Without a code nothing is recorded.
  EXPECT_EQ(AddLogTextUTF16WithError(0, u"fine\n"), 0);
  EXPECT_EQ(GetLibraryLastErrorCode(), 7);

  EXPECT_EQ(AddErrorLogText("plain error\n"), -1);
  const std::regex pattern("^[0-9]+:failed\r\n[0-9]+:code 7\r\n[0-9]+:fine\r\n[0-9]+:plain error\r\n$");
  const std::string body = ReadLogBody();
  EXPECT_TRUE(std::regex_match(body, pattern)) << body;
}

TEST_F(LogTest, LastErrorTextIsCutToItsBuffer) {
  std::u16string text(5000, u'e');
  SetLibraryLastError(3, text.c_str());
  EXPECT_EQ(std::u16string(GetLibraryLastErrorText()), text.substr(0, 4095));
  SetLibraryLastError(4, nullptr);
  EXPECT_EQ(GetLibraryLastErrorCode(), 4);
  EXPECT_EQ(std::u16string(GetLibraryLastErrorText()), u"");
}

TEST_F(LogTest, OutputSwitchedOffCreatesNoFile) {
  SetLogOutputFlag(0);
  EXPECT_EQ(AddLogTextUTF16(u"hidden\n"), 0);
  // The last error is still recorded while output is off.
  EXPECT_EQ(AddLogTextUTF16WithError(9, u"hidden error\n"), -1);
  EXPECT_EQ(GetLibraryLastErrorCode(), 9);
  // Formatted lines too: without a code they go nowhere, with one the text
  // is still made for the last error.
  EXPECT_EQ(AddLogFormatUTF16(u"hidden %d", 1), 0);
  EXPECT_EQ(AddLogFormatW(u"hidden %d", 2), 0);
  EXPECT_EQ(AddLogFormatUTF16WithError(11, u"code %d while off", 11), -1);
  EXPECT_EQ(GetLibraryLastErrorCode(), 11);
  EXPECT_EQ(std::u16string(GetLibraryLastErrorText()), u"code 11 while off\n");
  EXPECT_FALSE(fs::exists(folder_ / "Log.txt"));

  SetLogOutputFlag(1);
  AddLogTextUTF16(u"shown\n");
  ExpectLine(ReadLogBody(), "shown\r\n");
}

TEST_F(LogTest, ReopeningTruncatesTheFile) {
  AddLogTextUTF16(u"first\n");
  CloseLogFile();
  AddLogTextUTF16(u"second\n");
  ExpectLine(ReadLogBody(), "second\r\n");
}

TEST_F(LogTest, FolderIsTheCurrentFolderAtTheFirstLine) {
  AddLogTextUTF16(u"here\n");
  fs::create_directory(folder_ / "sub");
  ASSERT_TRUE(WinSetCurrentDirectory(WindowsPath(folder_ / "sub").c_str()));
  AddLogTextUTF16(u"still here\n");
  // Even a reopened log stays in that folder.
  CloseLogFile();
  AddLogTextUTF16(u"again\n");
  EXPECT_FALSE(fs::exists(folder_ / "sub" / "Log.txt"));
  ExpectLine(ReadLogBody(), "again\r\n");
}

}  // namespace
