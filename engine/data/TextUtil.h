#pragma once

#include <string>
#include <string_view>

// The engine keeps its text as UTF-8 and crosses to UTF-16 at every system call. These
// conversions go through MultiByteToWideChar / WideCharToMultiByte (flags 0; UTF-8 is code
// page 65001). Functions marked "ring" return a pointer into their own ring of 10 result
// slots: the pointer stays valid until the same function has been called ten more times,
// so a caller may pass it straight on but must copy it to keep it. Main thread only.

// Number of slots of every result ring of the text utilities.
inline constexpr int TextUtil_RingSlots = 10;

// The code page named by a locale string such as "jpn_jpn.932": the decimal number after
// the first "." as atoi reads it; 0 (the system's code page) when there is none.
unsigned int Str_LocaleCodePage(const char* localeName);

// UTF-8 (NUL-terminated) to UTF-16. Ring. A null text gives the empty text.
const char16_t* Str_Utf8ToWide(const char* text);
// UTF-16 (NUL-terminated) to UTF-8. Ring. A null text gives the empty text.
const char* Str_WideToUtf8(const char16_t* text);
// Text in the locale's code page (NUL-terminated) to UTF-8, returned by value; a copy also
// enters a ring. *byteLength (when given) receives the UTF-8 byte length.
std::string Str_CodePageToUtf8(const char* text, int* byteLength, const char* localeName);
// UTF-8 to the locale's code page. Ring.
const char* Str_Utf8ToCodePage(const char* text, const char* localeName);
// UTF-16 to the locale's code page; a leading byte-order mark is dropped when at least one
// character follows it. Ring.
const char* Str_WideToCodePage(const char16_t* text, const char* localeName);
// A code-page string that may hold control sequences (0x01, length n, n - 1 more bytes):
// the text between the sequences is converted, the sequences are copied unchanged. Also
// kept in a ring.
std::string Str_CodePageToUtf8Parts(std::string_view text, const char* localeName);

// The text with the ASCII letters a to z in upper case (the C locale's toupper); every
// other byte, multi-byte characters' included, as it is.
std::string Str_AsciiUpper(std::string_view text);

// The decimal value of a text: an optional sign, then digits up to the first other
// character; no digits give 0. Values beyond the 32-bit range stop at its ends.
int Str_ParseIntSaturating(std::string_view text);

// True when the text is well-formed UTF-8 (lead and continuation bytes only; overlong
// forms and surrogates are not tested). A null text is not valid.
bool Str_IsValidUtf8(const char* text);

// Display width of a UTF-8 text in half-width cells: one per single-byte character and per
// half-width katakana/Hangul form, two per other character. Control bytes add nothing but
// widen the character that follows them to two cells.
int Str_DisplayWidth(std::string_view text);

// Position of needle in text at or after start, or -1. Needles of 1 to 3 bytes are never
// matched inside a control sequence (unless they begin with 0x01 themselves); longer needles
// are plain substring searches. An empty needle is never found.
int Str_FindSkippingCtl(std::string_view text, std::string_view needle, int start);

// The text without its control sequences: a backslash sequence (class 1) leaves "\", a ruby
// opening (class 9) keeps the base text up to "," and drops the rest up to "]", an image
// opening (classes 23 and 34) drops its bracket up to "]", every other class leaves nothing.
std::string Str_StripCtlBytes(std::string_view text);

// True when a path named by an event script may be used for reading or writing: refuses
// absolute paths ("/x", "\x", "\\host", "//host", drive letters), any ":" or "%", any ".."
// after the first byte, and any "./" or ".\". mode is accepted for the callers' sake and
// changes nothing.
bool File_IsSafeRelativePath(const char* path, int mode = 0);
