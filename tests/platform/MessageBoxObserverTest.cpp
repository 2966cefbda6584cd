// The message-box observer: each MessageBoxW is told, in UTF-8, before the
// box is answered (headless: with its default button).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>
#include <vector>

#include "PlatformPresent.h"
#include "SdlVideo.h"
#include "Win32.h"

namespace MD_FILE_LOCAL {

// The dummy SDL video driver is selected before video starts, so each box is answered without a
// display.
class MessageBoxObserverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_TRUE(Platform::User::EnsureVideo());
  }
  // Clearing the observer stops a lambda that captured a finished test's locals from being called
  // later.
  void TearDown() override { Platform::SetMessageBoxObserver(nullptr); }
};

TEST_F(MessageBoxObserverTest, EveryBoxIsToldBeforeItIsAnswered) {
  std::vector<Platform::ShownMessageBox> seen;
  Platform::SetMessageBoxObserver([&](const Platform::ShownMessageBox& box) { seen.push_back(box); });
  // The owner is an arbitrary value that is never dereferenced; the observer is expected to pass
  // it through unchanged.
  const HWND owner = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x1234));
  // Headless, each box returns its default button. That is the first button unless MB_DEFBUTTON2
  // selects the second, which is why the second call gets IDCANCEL.
  EXPECT_EQ(MessageBoxW(owner, u"本文\r\nline", u"題", MB_YESNO | MB_ICONWARNING), IDYES);
  EXPECT_EQ(MessageBoxW(nullptr, nullptr, nullptr, MB_OKCANCEL | MB_DEFBUTTON2), IDCANCEL);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].owner, owner);
  EXPECT_EQ(seen[0].caption, "\xE9\xA1\x8C");                            // 題
  EXPECT_EQ(seen[0].text, "\xE6\x9C\xAC\xE6\x96\x87\r\nline");          // 本文
  EXPECT_EQ(seen[0].type, MB_YESNO | MB_ICONWARNING);
  EXPECT_EQ(seen[1].owner, nullptr);
  EXPECT_EQ(seen[1].caption, "Error");   // a box without a caption is captioned "Error"
  EXPECT_EQ(seen[1].text, "");
  EXPECT_EQ(seen[1].type, MB_OKCANCEL | MB_DEFBUTTON2);

  // Removed, it hears nothing more.
  Platform::SetMessageBoxObserver(nullptr);
  MessageBoxW(nullptr, u"x", u"y", MB_OK);
  EXPECT_EQ(seen.size(), 2u);
}

TEST_F(MessageBoxObserverTest, ButtonsAreLabelledInTheLanguageOfTheLocale) {
  // The labels a Japanese desktop and any other give each button, in the order shown.
  struct Case {
    const char* lcAll;   // nullptr: unset, LANG decides
    const char* lang;
    UINT type;
    std::vector<std::string> labels;
  };
  // LC_ALL wins over LANG in both directions, and the eucJP codeset and a bare "ja" still count as
  // Japanese. Only Japanese gets translated labels; German, C and the fully unset case all get the
  // English labels.
  const Case cases[] = {
      {"ja_JP.UTF-8", "en_US.UTF-8", MB_OK, {"OK"}},
      {"ja_JP.UTF-8", nullptr, MB_OKCANCEL, {"OK", "キャンセル"}},
      {"ja_JP.UTF-8", nullptr, MB_ABORTRETRYIGNORE, {"中止", "再試行", "無視"}},
      {"ja_JP.UTF-8", nullptr, MB_YESNOCANCEL, {"はい", "いいえ", "キャンセル"}},
      {"ja", nullptr, MB_YESNO | MB_ICONWARNING, {"はい", "いいえ"}},
      {nullptr, "ja_JP.eucJP", MB_RETRYCANCEL, {"再試行", "キャンセル"}},
      {"ja_JP.UTF-8", nullptr, MB_CANCELTRYCONTINUE, {"キャンセル", "再実行", "続行"}},
      {"en_US.UTF-8", "ja_JP.UTF-8", MB_OKCANCEL, {"OK", "Cancel"}},
      {"en_GB.UTF-8", nullptr, MB_ABORTRETRYIGNORE, {"Abort", "Retry", "Ignore"}},
      {"de_DE.UTF-8", nullptr, MB_YESNOCANCEL, {"Yes", "No", "Cancel"}},
      {"C", nullptr, MB_RETRYCANCEL | MB_DEFBUTTON2, {"Retry", "Cancel"}},
      {nullptr, nullptr, MB_CANCELTRYCONTINUE, {"Cancel", "Try Again", "Continue"}},
  };
  // This fixture does not reset the locale variables, so the test saves and clears them itself and
  // restores them after the loop. Only EXPECT checks run in between, so the restore is always
  // reached.
  const char* const names[] = {"LC_ALL", "LC_CTYPE", "LANG"};
  std::optional<std::string> saved[3];
  for (int i = 0; i < 3; ++i) {
    if (const char* value = getenv(names[i])) saved[i] = value;
    unsetenv(names[i]);
  }
  std::vector<Platform::ShownMessageBox> seen;
  Platform::SetMessageBoxObserver([&](const Platform::ShownMessageBox& box) { seen.push_back(box); });
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.lcAll != nullptr ? c.lcAll : "-") + " / " + (c.lang != nullptr ? c.lang : "-"));
    if (c.lcAll != nullptr) setenv("LC_ALL", c.lcAll, 1);
    else unsetenv("LC_ALL");
    if (c.lang != nullptr) setenv("LANG", c.lang, 1);
    else unsetenv("LANG");
    // Clearing per case means the size check counts only the box shown for this case.
    seen.clear();
    MessageBoxW(nullptr, u"text", u"caption", c.type);
    EXPECT_EQ(seen.size(), 1u);
    // The guard keeps back() from being called on an empty vector when the observer was not told.
    if (!seen.empty()) {
      EXPECT_EQ(seen.back().buttons, c.labels);
    }
  }
  for (int i = 0; i < 3; ++i) {
    if (saved[i]) setenv(names[i], saved[i]->c_str(), 1);
    else unsetenv(names[i]);
  }
}

// An observer installed from inside a notification takes effect from the next box onward. The
// first box reaches only the old observer and the second reaches only the new one, so each count
// ends at 1.
TEST_F(MessageBoxObserverTest, AnObserverMayReplaceItself) {
  int first = 0;
  int second = 0;
  Platform::SetMessageBoxObserver([&](const Platform::ShownMessageBox&) {
    ++first;
    Platform::SetMessageBoxObserver([&](const Platform::ShownMessageBox&) { ++second; });
  });
  MessageBoxW(nullptr, u"a", u"b", MB_OK);
  MessageBoxW(nullptr, u"a", u"b", MB_OK);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 1);
}

}  // namespace
