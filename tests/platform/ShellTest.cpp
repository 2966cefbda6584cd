// ShellExecuteW: a program started with an argument vector split by the Windows
// command-line rules, never through a shell; and the split and quoting themselves.
//
// The rules (worked by hand): spaces and tabs separate arguments outside quotes; a
// double quote opens or closes a quoted part; 2n backslashes before a quote give n
// backslashes and the quote still groups, 2n + 1 give n backslashes and a literal quote;
// backslashes elsewhere stay; "" inside quotes is one quote.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "TempFolder.h"
#include "Win32Shell.h"

namespace MD_FILE_LOCAL {

using ShellTest = TempFolderTest;

std::string Narrow(const std::u16string& text) {
  return Platform::Utf16ToUtf8(text);
}

TEST(ShellCommandLine, SplitsByTheWindowsRules) {
  struct Case {
    std::u16string line;
    std::vector<std::u16string> arguments;
  };
  const Case cases[] = {
      {u"a b\tc", {u"a", u"b", u"c"}},
      {u"  \"a b\" c  ", {u"a b", u"c"}},
      {u"a\\\\b \\c", {u"a\\\\b", u"\\c"}},
      {u"\"a\\\"b\"", {u"a\"b"}},
      {u"a\\\\\"b c\"", {u"a\\b c"}},
      {u"a\\\\\\\"b", {u"a\\\"b"}},
      {u"\"a\"\"b\"", {u"a\"b"}},
      {u"\"\" x", {u"", u"x"}},
      {u"$(x) ; y", {u"$(x)", u";", u"y"}},
      {u"", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Platform::SplitCommandLine(c.line), c.arguments) << Narrow(c.line);
  }
}

TEST(ShellCommandLine, QuotedArgumentsReadBackUnchanged) {
  const std::u16string arguments[] = {u"plain", u"", u"two words", u"$(x) ; y", u"q\"uote", u"end\\",
                                      u"dir\\ with\\\\", u"\\\"", u"tab\there", u"\u3042 \u3044"};
  std::u16string line;
  std::vector<std::u16string> expected;
  for (const std::u16string& argument : arguments) {
    EXPECT_EQ(Platform::SplitCommandLine(Platform::QuoteArgument(argument)), std::vector<std::u16string>{argument})
        << Narrow(argument);
    line += Platform::QuoteArgument(argument) + u" ";
    expected.push_back(argument);
  }
  EXPECT_EQ(Platform::SplitCommandLine(line), expected);
}

// A program that makes a file for each argument it gets: a shell would have run "$(x)"
// and split at ";".
TEST_F(ShellTest, ProgramGetsItsArgumentsUnchanged) {
  // The arguments reach the program as they are: host paths.
  const std::u16string first = Platform::Utf8ToUtf16(Host("$(x) ; y"));
  const std::u16string second = Platform::Utf8ToUtf16(Host("second \"one\""));
  const std::u16string parameters = Platform::QuoteArgument(first) + u" " + Platform::QuoteArgument(second);
  const HINSTANCE answer =
      ShellExecuteW(nullptr, u"open", Platform::FromHostPath("/usr/bin/touch").c_str(), parameters.c_str(), nullptr, 1);
  EXPECT_GT(reinterpret_cast<INT_PTR>(answer), 32);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!(std::filesystem::exists(Host("$(x) ; y")) && std::filesystem::exists(Host("second \"one\""))) &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(std::filesystem::exists(Host("$(x) ; y")));
  EXPECT_TRUE(std::filesystem::exists(Host("second \"one\"")));
  EXPECT_FALSE(std::filesystem::exists(Host("y")));
  EXPECT_FALSE(std::filesystem::exists(Host(";")));
}

TEST_F(ShellTest, MissingProgramsAndOtherOperationsAreRefused) {
  EXPECT_EQ(reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, nullptr, Win(u"none").c_str(), nullptr, nullptr, 1)),
            SE_ERR_FNF);
  EXPECT_EQ(reinterpret_cast<INT_PTR>(
                ShellExecuteW(nullptr, u"print", Platform::FromHostPath("/usr/bin/touch").c_str(), nullptr, nullptr, 1)),
            SE_ERR_NOASSOC);
  EXPECT_EQ(reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, nullptr, nullptr, nullptr, nullptr, 1)), SE_ERR_FNF);
}

// A variable of the environment set for one test and put back afterwards.
class EnvironmentValue {
 public:
  EnvironmentValue(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    if (value != nullptr)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~EnvironmentValue() {
    if (had_)
      setenv(name_, old_.c_str(), 1);
    else
      unsetenv(name_);
  }
  EnvironmentValue(const EnvironmentValue&) = delete;
  EnvironmentValue& operator=(const EnvironmentValue&) = delete;

 private:
  const char* name_;
  bool had_ = false;
  std::string old_;
};

// A document (a file that is not a program) goes to the desktop's opener found in PATH,
// as its one argument; here the opener is a script of the test that writes down what it
// got, one argument a line.
TEST_F(ShellTest, DocumentGoesToTheOpenerAsItsOneArgument) {
  WriteHostFile("bin/xdg-open", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.args\"\n");
  std::filesystem::permissions(Host("bin/xdg-open"), std::filesystem::perms::owner_all);
  WriteHostFile("my log; $(x).txt", "x");
  const EnvironmentValue path("PATH", Host("bin").c_str());
  const EnvironmentValue display("DISPLAY", ":99");
  const EnvironmentValue driver("SDL_VIDEODRIVER", nullptr);
  const HINSTANCE answer =
      ShellExecuteW(nullptr, u"open", Win(u"my log; $(x).txt").c_str(), nullptr, nullptr, 1);
  EXPECT_GT(reinterpret_cast<INT_PTR>(answer), 32);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::string written;
  while (std::chrono::steady_clock::now() < deadline) {
    written = ReadHostFile(Host("bin/xdg-open.args"));
    if (!written.empty() && written.back() == '\n') break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(written, Host("my log; $(x).txt") + "\n");
}

// Without a display (the dummy or offscreen video driver, or no display server named) a
// document is not opened and nothing is started.
TEST_F(ShellTest, DocumentWithoutADisplayStartsNothing) {
  WriteHostFile("bin/xdg-open", "#!/bin/sh\ntouch \"$0.ran\"\n");
  std::filesystem::permissions(Host("bin/xdg-open"), std::filesystem::perms::owner_all);
  WriteHostFile("text.txt", "x");
  const EnvironmentValue path("PATH", Host("bin").c_str());
  struct Row {
    const char* display;
    const char* driver;
  };
  for (const Row row : {Row{":99", "dummy"}, Row{":99", "offscreen"}, Row{nullptr, nullptr}}) {
    const EnvironmentValue display("DISPLAY", row.display);
    const EnvironmentValue wayland("WAYLAND_DISPLAY", nullptr);
    const EnvironmentValue driver("SDL_VIDEODRIVER", row.driver);
    EXPECT_EQ(reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, u"open", Win(u"text.txt").c_str(), nullptr, nullptr, 1)),
              SE_ERR_NOASSOC);
  }
  // Nothing was started: the opener would have left its mark by now had it run, since
  // ShellExecuteW answered before starting it.
  EXPECT_FALSE(std::filesystem::exists(Host("bin/xdg-open.ran")));
}

}  // namespace
