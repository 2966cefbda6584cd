// The code pages and the language name answered from the host's locale variables.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>

#include "Win32.h"

namespace MD_FILE_LOCAL {

// Each test starts with LC_ALL, LC_CTYPE and LANG all unset, and the host's own values come back
// afterwards. Because of this, a test can set any of them without affecting later tests or the
// rest of the process.
class LocaleTest : public ::testing::Test {
 protected:
  // Each variable's current value is saved before it is unset, with std::nullopt meaning it was
  // unset. Slot i of saved_ always belongs to kNames[i].
  void SetUp() override {
    for (int i = 0; i < 3; ++i) {
      const char* value = getenv(kNames[i]);
      saved_[i] = value != nullptr ? std::optional<std::string>(value) : std::nullopt;
      unsetenv(kNames[i]);
    }
  }
  // Variables that were set before the test get their saved value back, overwriting whatever the
  // test left. Variables that were unset are unset again, so nothing set by a test survives it.
  void TearDown() override {
    for (int i = 0; i < 3; ++i) {
      if (saved_[i]) setenv(kNames[i], saved_[i]->c_str(), 1);
      else unsetenv(kNames[i]);
    }
  }
  // Reads the language name for the system default locale into a 64-byte buffer. A zero length
  // means the call failed, and it is reported as "<error>" so that the comparison fails visibly.
  static std::string Language() {
    char name[64] = {};
    const int length = GetLocaleInfoA(LOCALE_SYSTEM_DEFAULT, LOCALE_SENGLANGUAGE, name, sizeof(name));
    return length > 0 ? std::string(name) : "<error>";
  }

  // These are listed in the precedence order the tests check, LC_ALL over LC_CTYPE over LANG.
  static constexpr const char* kNames[3] = {"LC_ALL", "LC_CTYPE", "LANG"};
  std::optional<std::string> saved_[3];
};

// Only LANG is set here, and the code page depends on region as well as language. zh_CN and zh_SG
// give 936, while zh_TW and zh_HK give 950. C, POSIX, C.UTF-8, an empty value and an unknown name
// all fall back to 1252 and English. French and German also get 1252, but each keeps its own
// language name.
TEST_F(LocaleTest, CodePageAndLanguageFollowLang) {
  const struct {
    const char* lang;
    UINT codePage;
    const char* language;
  } cases[] = {
      {"ja_JP.UTF-8", 932, "Japanese"}, {"ja", 932, "Japanese"},         {"zh_CN.UTF-8", 936, "Chinese"},
      {"zh_SG", 936, "Chinese"},        {"zh_TW.UTF-8", 950, "Chinese"}, {"zh_HK.Big5-HKSCS", 950, "Chinese"},
      {"ko_KR.EUC-KR", 949, "Korean"},  {"en_US.UTF-8", 1252, "English"}, {"fr_FR.UTF-8", 1252, "French"},
      {"de_DE@euro", 1252, "German"},   {"C", 1252, "English"},           {"POSIX", 1252, "English"},
      {"C.UTF-8", 1252, "English"},     {"", 1252, "English"},            {"xx_YY", 1252, "English"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lang);
    setenv("LANG", c.lang, 1);
    // Under every LANG in the table, the ANSI and OEM code pages are expected to be the same
    // number.
    EXPECT_EQ(GetACP(), c.codePage);
    EXPECT_EQ(GetOEMCP(), c.codePage);
    EXPECT_EQ(Language(), c.language);
  }
}

// Each setenv is checked right away, so the order of the steps matters. LC_CTYPE overrides LANG,
// and a later LC_ALL overrides both.
TEST_F(LocaleTest, LcAllAndLcCtypeComeBeforeLang) {
  setenv("LANG", "en_US.UTF-8", 1);
  setenv("LC_CTYPE", "ja_JP.UTF-8", 1);
  EXPECT_EQ(GetACP(), 932u);
  EXPECT_EQ(Language(), "Japanese");
  setenv("LC_ALL", "ko_KR.UTF-8", 1);
  EXPECT_EQ(GetACP(), 949u);
  EXPECT_EQ(Language(), "Korean");
  setenv("LC_ALL", "", 1);   // empty counts as unset
  // With LC_ALL now empty, LC_CTYPE decides again and gives 932.
  EXPECT_EQ(GetACP(), 932u);
}

// CP_ACP is resolved again at each conversion from the current locale. The same call decodes the
// same kind of input differently once LANG changes.
TEST_F(LocaleTest, AnsiCodePageFollowsTheLocaleInConversions) {
  setenv("LANG", "ja_JP.UTF-8", 1);
  WCHAR text[4] = {};
  // Two input bytes producing a count of 1 shows that code page 932 reads them as a single
  // double-byte character.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "\x95\x5C", 2, text, 4), 1);
  EXPECT_EQ(text[0], u'表');
  setenv("LANG", "en_US.UTF-8", 1);
  // Under 1252 the single byte 0x80 becomes one wide character.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "\x80", 1, text, 4), 1);
  EXPECT_EQ(text[0], u'€');
}

TEST_F(LocaleTest, SizesFollowWindowsRules) {
  setenv("LANG", "ja_JP.UTF-8", 1);
  // Size 0 asks for the size, terminator included.
  EXPECT_EQ(GetLocaleInfoA(LOCALE_SYSTEM_DEFAULT, LOCALE_SENGLANGUAGE, nullptr, 0), 9);
  char exact[9];
  // A buffer of exactly 9 chars fits the 8 letters plus the terminator, so the call succeeds.
  EXPECT_EQ(GetLocaleInfoA(LOCALE_SYSTEM_DEFAULT, LOCALE_SENGLANGUAGE, exact, 9), 9);
  EXPECT_STREQ(exact, "Japanese");
  char small[8] = "#######";
  // The buffer is one byte short, so the call returns 0 and sets ERROR_INSUFFICIENT_BUFFER instead
  // of truncating.
  EXPECT_EQ(GetLocaleInfoA(LOCALE_SYSTEM_DEFAULT, LOCALE_SENGLANGUAGE, small, 8), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);

  WCHAR wide[16];
  EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SENGLANGUAGE, nullptr, 0), 9);
  EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SENGLANGUAGE, wide, 16), 9);
  EXPECT_EQ(std::u16string(wide), u"Japanese");
  // The code page is returned as decimal text, and the count of 4 includes the terminator.
  EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_IDEFAULTANSICODEPAGE, wide, 16), 4);
  EXPECT_EQ(std::u16string(wide), u"932");

  // A specific locale answers for itself, whatever the host's.
  char name[32];
  // A locale identifier passed directly gives English here, even though LANG is Japanese.
  EXPECT_GT(GetLocaleInfoA(0x0409, LOCALE_SENGLANGUAGE, name, 32), 0);
  EXPECT_STREQ(name, "English");
  // An info type the code does not recognise fails with ERROR_INVALID_FLAGS.
  EXPECT_EQ(GetLocaleInfoA(LOCALE_SYSTEM_DEFAULT, 0x7777, name, 32), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_FLAGS);
}

}  // namespace
