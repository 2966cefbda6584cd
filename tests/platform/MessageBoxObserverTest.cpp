// The message-box observer: each MessageBoxW is told, in UTF-8, before the
// box is answered (headless: with its default button).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <vector>

#include "PlatformPresent.h"
#include "SdlVideo.h"
#include "Win32.h"

namespace {

class MessageBoxObserverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_TRUE(Platform::User::EnsureVideo());
  }
  void TearDown() override { Platform::SetMessageBoxObserver(nullptr); }
};

TEST_F(MessageBoxObserverTest, EveryBoxIsToldBeforeItIsAnswered) {
  std::vector<Platform::ShownMessageBox> seen;
  Platform::SetMessageBoxObserver([&](const Platform::ShownMessageBox& box) { seen.push_back(box); });
  const HWND owner = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x1234));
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
