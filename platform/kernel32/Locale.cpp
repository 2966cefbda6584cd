// The system locale as Windows programs see it, answered from the host's
// locale variables (LC_ALL, then LC_CTYPE, then LANG, as POSIX orders them):
// the ANSI/OEM code page and the locale's language.
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "PlatformPath.h"

namespace {

struct LanguageInfo {
  const char* code;           // ISO 639-1
  WORD primaryLanguage;       // Windows' primary language id
  const char* englishName;
};

constexpr LanguageInfo kLanguages[] = {
    {"ja", 0x11, "Japanese"},   {"en", 0x09, "English"},    {"zh", 0x04, "Chinese"},
    {"ko", 0x12, "Korean"},     {"fr", 0x0C, "French"},     {"de", 0x07, "German"},
    {"es", 0x0A, "Spanish"},    {"it", 0x10, "Italian"},    {"pt", 0x16, "Portuguese"},
    {"ru", 0x19, "Russian"},    {"nl", 0x13, "Dutch"},      {"sv", 0x1D, "Swedish"},
    {"pl", 0x15, "Polish"},     {"tr", 0x1F, "Turkish"},    {"th", 0x1E, "Thai"},
    {"vi", 0x2A, "Vietnamese"}, {"id", 0x21, "Indonesian"}, {"uk", 0x22, "Ukrainian"},
    {"cs", 0x05, "Czech"},      {"hu", 0x0E, "Hungarian"},  {"fi", 0x0B, "Finnish"},
    {"da", 0x06, "Danish"},     {"nb", 0x14, "Norwegian"},  {"el", 0x08, "Greek"},
    {"ar", 0x01, "Arabic"},     {"he", 0x0D, "Hebrew"},
};

// The host's locale name for character handling: "ja_JP.UTF-8", "C"...
std::string_view HostLocale() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && value[0] != 0) return value;
  }
  return {};
}

// "ja_JP.UTF-8" -> "ja", "zh_TW" -> "zh"; "C", "POSIX" and "" -> "".
std::string_view LanguageCode(std::string_view locale) {
  const std::size_t end = locale.find_first_of("_.@");
  std::string_view language = locale.substr(0, end);
  if (language == "C" || language == "POSIX") return {};
  return language;
}

std::string_view Territory(std::string_view locale) {
  const std::size_t underscore = locale.find('_');
  if (underscore == std::string_view::npos) return {};
  std::string_view rest = locale.substr(underscore + 1);
  return rest.substr(0, rest.find_first_of(".@"));
}

UINT CodePageOf(std::string_view locale) {
  const std::string_view language = LanguageCode(locale);
  if (language == "ja") return 932;
  if (language == "ko") return 949;
  if (language == "zh") {
    const std::string_view territory = Territory(locale);
    if (territory == "TW" || territory == "HK" || territory == "MO") return 950;
    return 936;
  }
  return 1252;
}

const LanguageInfo* LanguageByCode(std::string_view code) {
  for (const LanguageInfo& info : kLanguages)
    if (code == info.code) return &info;
  return nullptr;
}

const LanguageInfo* LanguageById(WORD primary) {
  for (const LanguageInfo& info : kLanguages)
    if (primary == info.primaryLanguage) return &info;
  return nullptr;
}

// The text a locale query answers, or false with the error set.
bool LocaleText(LCID locale, LCTYPE type, std::string* text) {
  type &= ~LOCALE_NOUSEROVERRIDE;
  const std::string_view host = HostLocale();
  // The default locales, and the neutral 0, stand for the host's; a specific
  // LCID (0x0411...) is answered for its own language.
  const LanguageInfo* language;
  UINT codePage;
  const WORD primary = static_cast<WORD>(locale & 0x3FF);
  if (locale == LOCALE_SYSTEM_DEFAULT || locale == LOCALE_USER_DEFAULT || locale == 0 || primary == 0) {
    language = LanguageByCode(LanguageCode(host));
    codePage = CodePageOf(host);
  } else {
    language = LanguageById(primary);
    if (language == nullptr) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return false;
    }
    const WORD sub = static_cast<WORD>((locale >> 10) & 0x3F);
    std::string name = language->code;
    if (name == "zh") name += (sub == 1 || sub == 3 || sub == 5) ? "_TW" : "_CN";
    codePage = CodePageOf(name);
  }
  if (language == nullptr) language = LanguageByCode("en");   // unknown, C, POSIX, unset

  switch (type) {
    case LOCALE_SENGLANGUAGE:
      *text = language->englishName;
      return true;
    case LOCALE_SISO639LANGNAME:
      *text = language->code;
      return true;
    case LOCALE_IDEFAULTANSICODEPAGE:
    case LOCALE_IDEFAULTCODEPAGE:
      *text = std::to_string(codePage);
      return true;
    default:
      SetLastError(ERROR_INVALID_FLAGS);
      return false;
  }
}

// What both forms of GetLocaleInfo check and answer: the characters the text needs with
// its NUL (which fit the buffer when size is not 0), or 0 after an error.
int LocaleAnswer(LCID locale, LCTYPE type, bool noBuffer, int size, std::string* text) {
  if (size < 0 || (noBuffer && size != 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (!LocaleText(locale, type, text)) return 0;
  const int needed = static_cast<int>(text->size()) + 1;
  if (size == 0) return needed;
  if (size < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  return needed;
}

}  // namespace

UINT GetACP() { return CodePageOf(HostLocale()); }

UINT GetOEMCP() { return CodePageOf(HostLocale()); }

// Every answer is ASCII, so the A and W forms count the same characters.
int GetLocaleInfoA(LCID locale, LCTYPE type, LPSTR data, int size) {
  std::string text;
  const int needed = LocaleAnswer(locale, type, data == nullptr, size, &text);
  if (needed == 0 || size == 0) return needed;
  std::memcpy(data, text.c_str(), static_cast<std::size_t>(needed));
  return needed;
}

int GetLocaleInfoW(LCID locale, LCTYPE type, LPWSTR data, int size) {
  std::string text;
  const int needed = LocaleAnswer(locale, type, data == nullptr, size, &text);
  if (needed == 0 || size == 0) return needed;
  for (int i = 0; i < needed; ++i) data[i] = static_cast<WCHAR>(text.c_str()[i]);
  return needed;
}
