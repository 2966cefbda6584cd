#pragma once

// Message-text control codes and the internal control sequences they become.
//
// Authors write control codes into the texts of event commands: value codes (\v[n],
// \s[n], \self[n], \cself[n], \sys[n], \sysS[n], \udb[...], \cdb[...], \sdb[...]) are
// replaced by the current values, formatting codes (\c[n], \f[n], <C>, \E, ...) by
// internal control sequences that the text renderer reads. TextCode_Expand does both
// (TextCode.cpp).
//
// An internal control sequence is a run of raw bytes inside the UTF-8 text: 0x01, a
// length byte L (the bytes after the 0x01), the sequence code and L - 2 argument bytes.
// Ordinary text never holds a byte 0x01 outside a sequence, so every reader skips a
// sequence whole by its length byte. Numbers are written as base-64 digits, most
// significant first, each stored as its value + 14. Older saves hold a two-byte form
// without the length byte; TextCode_UpgradeSequences rewrites it. The conversions that
// work on sequences are in TextCodeSequence.cpp.
//
// Main thread only.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// ---- expansion ----

// Expands the control codes of a text. eventId, commonEventId and mapId are the running
// event's (for \self and \cself). variablesOnly: only the value codes are expanded and
// every other backslash, "<" and carriage return stays as written (file names, event
// names, addresses). addAffixes puts prefix and suffix (null counts as empty) around the
// text before the expansion; leadingNumber takes a first line "@<number>" off the text
// and stores the number in system value 0. Faulty codes are reported through the error
// window and expanded as far as they go; the text is never read outside its bytes and at
// most two expansion passes run (the second only when a database text or data name was
// inserted).
std::string TextCode_Expand(const std::string& text, std::int32_t eventId, std::int32_t commonEventId,
                            std::int32_t mapId, bool variablesOnly = false, bool addAffixes = false,
                            const std::string* prefix = nullptr, const std::string* suffix = nullptr,
                            bool leadingNumber = false);

// Code kinds found by the scanner.
inline constexpr std::int32_t TextCodeKind_DoubleBackslash = 1;   // "\\"
inline constexpr std::int32_t TextCodeKind_LoneBackslash = 2;     // "\" + a byte that starts no code
inline constexpr std::int32_t TextCodeKind_Variable = 10;         // \v[n]; 11 .. 19: \v1[n] .. \v9[n]
inline constexpr std::int32_t TextCodeKind_String = 20;           // \s[n]
inline constexpr std::int32_t TextCodeKind_Self = 30;             // \self[n]
inline constexpr std::int32_t TextCodeKind_CommonSelf = 31;       // \cself[n]
inline constexpr std::int32_t TextCodeKind_SystemValue = 40;      // \sys[n]
inline constexpr std::int32_t TextCodeKind_SystemString = 41;     // \sysS[n]
inline constexpr std::int32_t TextCodeKind_UserDb = 50;           // \udb[...]
inline constexpr std::int32_t TextCodeKind_VariableDb = 51;       // \cdb[...]
inline constexpr std::int32_t TextCodeKind_SystemDb = 52;         // \sdb[...]
inline constexpr std::int32_t TextCodeKind_CarriageReturn = 100;  // 0x0D
// 101 .. 150: the formatting codes (\c[ 101, \font[ 102, \f[ 103, \m[ 104, \E 105, \N 106,
// \-[ 107, \r[ 108, \> 112, \< 113, \sp[ 114, \. 116, \! 117, \^ 120, \space[ 122,
// <L> 123, <C> 124, <R> 125, \i[ 126, \img[ 127, \mx[ 130, \my[ 131, \A+ 132, \A- 133,
// \ax[ 135, \ay[ 136, \iS[ 137, \cE[ 141, \imgS[ 142, \wE[ 143, \cS[ 144, \isize[ 145,
// \bx[ 146, \f+[ 147, \sh+ 148, \sh- 149, \pic[ 150).

// Finds the control codes of a text in text order: kinds[k] is the kind of the k-th code,
// positions[k] the byte offset of its backslash (or "<", or the carriage return).
// Sequences already in the text are skipped whole. With variablesOnly only the value
// codes (kinds 10 .. 52) are recorded; a doubled backslash is stepped over in both modes.
void TextCode_ScanCharacters(const std::string& text, bool variablesOnly, std::vector<std::int32_t>& kinds,
                             std::vector<std::size_t>& positions);

// The expander names a picture's source through EvServices.Pic_GetSourceName (null: no
// pictures, "<<NotFound>>"). Test play is EngineSettings.testPlay.

// Installs the expander as EvServices.TextCode_Expand and the upgrade of old sequences as
// the variable store's upgradeSequences hook (keeping the store's other hooks). Call it
// once the store's hooks are set; calling it again is harmless.
void TextCode_Install();

// ---- internal control sequences ----

// Sequence codes (byte 2 of a sequence).
inline constexpr std::uint8_t TextSeq_Lead = 0x01;
inline constexpr std::uint8_t TextSeq_Backslash = 0x01;       // a backslash standing for itself
inline constexpr std::uint8_t TextSeq_Colour = 0x02;          // \c[n]
inline constexpr std::uint8_t TextSeq_FontSize = 0x03;        // \f[n]
inline constexpr std::uint8_t TextSeq_Margin = 0x04;          // \m[n]
inline constexpr std::uint8_t TextSeq_E = 0x05;               // \E
inline constexpr std::uint8_t TextSeq_N = 0x06;               // \N
inline constexpr std::uint8_t TextSeq_LineSpacing = 0x07;     // \-[n]
inline constexpr std::uint8_t TextSeq_Ruby = 0x09;            // \r[ (opening only)
inline constexpr std::uint8_t TextSeq_Left = 0x0B;            // \<
inline constexpr std::uint8_t TextSeq_Speed = 0x0C;           // \sp[n]
inline constexpr std::uint8_t TextSeq_Dot = 0x0E;             // \.
inline constexpr std::uint8_t TextSeq_Bang = 0x0F;            // \!
inline constexpr std::uint8_t TextSeq_Caret = 0x10;           // \^
inline constexpr std::uint8_t TextSeq_Font = 0x11;            // \font[n]
inline constexpr std::uint8_t TextSeq_Space = 0x12;           // \space[n]
inline constexpr std::uint8_t TextSeq_AlignLeft = 0x13;       // <L>
inline constexpr std::uint8_t TextSeq_AlignCentre = 0x14;     // <C>
inline constexpr std::uint8_t TextSeq_AlignRight = 0x15;      // <R>
inline constexpr std::uint8_t TextSeq_Icon = 0x16;            // \i[n]
inline constexpr std::uint8_t TextSeq_Image = 0x17;           // \img[ (opening only)
inline constexpr std::uint8_t TextSeq_MoveX = 0x18;           // \mx[n]
inline constexpr std::uint8_t TextSeq_MoveY = 0x19;           // \my[n]
inline constexpr std::uint8_t TextSeq_AntiAliasOn = 0x1A;     // \A+
inline constexpr std::uint8_t TextSeq_AntiAliasOff = 0x1B;    // \A-
inline constexpr std::uint8_t TextSeq_AbsoluteX = 0x1D;       // \ax[n]
inline constexpr std::uint8_t TextSeq_AbsoluteY = 0x1E;       // \ay[n]
inline constexpr std::uint8_t TextSeq_IconSelf = 0x1F;        // \iS[n]
inline constexpr std::uint8_t TextSeq_Right = 0x20;           // \>
inline constexpr std::uint8_t TextSeq_EdgeColour = 0x21;      // \cE[n]
inline constexpr std::uint8_t TextSeq_ImageSelf = 0x22;       // \imgS[ (opening only)
inline constexpr std::uint8_t TextSeq_Weight = 0x23;          // \wE[n]
inline constexpr std::uint8_t TextSeq_ShadowColour = 0x24;    // \cS[n]
inline constexpr std::uint8_t TextSeq_IconSize = 0x25;        // \isize[n]
inline constexpr std::uint8_t TextSeq_BoxX = 0x26;            // \bx[n]
inline constexpr std::uint8_t TextSeq_FontSizeAdd = 0x27;     // \f+[n]
inline constexpr std::uint8_t TextSeq_ShadowOn = 0x28;        // \sh+
inline constexpr std::uint8_t TextSeq_ShadowOff = 0x29;       // \sh-

// Digits and the value byte of \font hold their value plus this offset.
inline constexpr int TextSeq_DigitOffset = 14;

// The complete current-form sequence of a code holding value (already limited to the
// code's range by the caller; the value byte of \font and the digits of every code are
// kept within their bytes). Codes without arguments ignore value. Empty for an unused
// code.
std::string TextCode_MakeSequence(std::uint8_t code, std::int32_t value = 0);

// One sequence as a reader sees it.
struct TextCodeSequence {
    std::uint8_t code = 0;
    std::size_t size = 0;     // L + 1, the whole sequence
    std::int32_t value = 0;   // the held value (digits or byte decoded); 0 for none
};
// Reads the sequence that starts at pos (a byte 0x01). False when there is none or it
// runs past the end of the text (size then counts the bytes up to the end).
bool TextCode_ReadSequence(std::string_view text, std::size_t pos, TextCodeSequence& sequence);

// Base-64 digits offset by 14, most significant first: count 2 or 3.
void TextCode_AppendDigits(std::string& out, std::int32_t value, int count);
std::int32_t TextCode_DecodeDigits(const unsigned char* digits, int count);

// Every known two-byte sequence of older saves rewritten to the current form.
std::string TextCode_UpgradeSequences(const std::string& text);
// Db_SavedTextConvert forms for saves older than version 125: the upgrade alone (UTF-8
// saves), and the code-page conversion followed by the upgrade (saves not in UTF-8).
std::string TextCode_UpgradeSavedText(std::string text);
std::string TextCode_UpgradeSavedCodePageText(std::string text);

// The argument-free sequences written out again as their codes, the sequences of \f,
// \i, \mx, \my, \ax, \ay, \iS, \cE, \wE and \cS removed; every other sequence stays.
std::string TextCode_SequencesToText(const std::string& text);

// Every backslash sequence (01 02 01) turned into a plain backslash.
std::string TextCode_EscapeBackslashes(const std::string& text);
