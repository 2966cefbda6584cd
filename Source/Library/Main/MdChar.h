// Character codes: measuring, reading, writing and converting characters and
// strings in every CharCodeFormat, and the string functions by character code.
//
// Sizes of buffers are in bytes; lengths and counts are in code units of the
// text's code (1, 2 or 4 bytes). A string ends with one zero unit.
#pragma once

#include <cstdint>

namespace MdLib {

// CharCodeFormat values.
enum : int {
  MD_CHARCODE_SHIFTJIS = 932,
  MD_CHARCODE_GB2312 = 936,
  MD_CHARCODE_UHC = 949,
  MD_CHARCODE_BIG5 = 950,
  MD_CHARCODE_WINDOWS_1252 = 1252,
  MD_CHARCODE_ISO_IEC_8859_15 = 32764,
  MD_CHARCODE_ASCII = 32765,
  MD_CHARCODE_UTF16LE = 1200,
  MD_CHARCODE_UTF16BE = 1201,
  MD_CHARCODE_UTF32LE = 32766,
  MD_CHARCODE_UTF32BE = 32767,
  MD_CHARCODE_UTF8 = 65001,
};

// ---- characters and strings in one code, conversion between codes ----

// The code of one character converted to another code; 0 when it has no
// mapping there. Builds the mapping tables of both codes first where needed.
std::uint32_t TranscodeChar(std::uint32_t code, int sourceCode, int destCode);
// The same rule without building tables (a code page whose tables are not
// built yet maps nothing).
std::uint32_t TranscodeCharCore(std::uint32_t code, int sourceCode, int destCode);

// Converts a string. sourceLength counts source units (negative: up to the
// terminator); the conversion always stops at a terminator, and never reads a
// source unit past a non-negative sourceLength. With a destination buffer:
// bytes written including the terminator (always written), 0 when destSize
// cannot hold a terminator. Without one: the bytes the whole result needs,
// including the terminator. -1 when both codes are the same unsupported code.
int TranscodeString(const void* source, int sourceLength, int sourceCode, void* dest, int destSize, int destCode);

// Bytes of the first character (1 to 6); -1 for an invalid UTF-8 first byte,
// a UTF-8 character cut by the terminator, or an unsupported code. A
// double-byte lead byte directly before the terminator measures 1, so that a
// walker stepping by this size never passes a terminator.
int MeasureCharBytes(const void* text, int code);
int MeasureCharBytesCore(const void* text, int code);

// The code of the first character. At the terminator: 0 with bytes = unit
// size. Invalid first byte or unsupported code: 0 with bytes = 0.
std::uint32_t ReadCharCode(const void* text, int code, int* bytes);
// As ReadCharCode, and adds the number of source units consumed to
// *unitCounter when it is given.
std::uint32_t ReadCharCodeCore(const void* text, int code, int* bytes, int* unitCounter);

// 1, 2 or 4; -1 for an unsupported code.
int GetCharCodeUnitSize(int code);
int GetCharCodeUnitSizeCore(int code);

// Writes one character when it fits in room (room applies also without a
// buffer); bytes written, or 0 when it does not fit or the code cannot hold it.
int WriteCharCode(std::uint32_t charCode, int code, void* buffer, int room);
int WriteCharCodeBoundedCore(std::uint32_t charCode, int code, void* buffer, int room);
// Unbounded: bytes written (or needed, without a buffer); 0 when the code
// cannot hold the character.
int WriteCharCodeCore(std::uint32_t charCode, int code, void* buffer);

// 4 * (characters + 1). Decodes the text into codes (ended by 0) when given;
// stops at the terminator, an invalid first byte or a decoded 0.
int GetStringByteSizeByCode(const void* text, int code, std::uint32_t* codes);

// Fills the character-code state from the system's OEM code page, once, while
// the character-set number is still 0.
void SetupDefaultCharCodes();

// ---- string functions by character code ----
// An unsupported code makes every routine do nothing: lengths, comparisons and
// numbers are 0 and searches find nothing.

int GetStringLengthByCode(int code, const void* text);
void CopyStringByCode(int code, void* dest, const void* source);
// Copies at most destSize / unit - 1 units, then a terminator.
void CopyStringSafeByCode(int code, void* dest, int destSize, const void* source);
// Copies at most n units; a shorter source is padded with zero units; no
// terminator is added when n units were copied.
void CopyStringNByCode(int code, void* dest, const void* source, int n);
void CopyStringNSafeByCode(int code, void* dest, int destSize, const void* source, int n);
void AppendStringByCode(int code, void* dest, const void* source);
void AppendStringSafeByCode(int code, void* dest, int destSize, const void* source);
// -1, 0 or 1 by unsigned units; a string that ends earlier is smaller.
int CompareStringByCode(int code, const void* a, const void* b);
int CompareStringNByCode(int code, const void* a, const void* b, int n);
int CompareStringAsciiByCode(int code, const void* a, const char* b);
// Character comparison with a..z folded to A..Z; a shorter encoding sorts first.
int CompareStringNoCaseByCode(int code, const void* a, const void* b);
// Walk by whole characters: never matches inside a double-byte character.
void* FindCharByCode(int code, const void* text, std::uint32_t charCode);
void* FindSubstringByCode(int code, const void* text, const void* pattern);
void* LowerStringByCode(int code, void* text);
void* UpperStringByCode(int code, void* text);
int StringToIntByCode(int code, const void* text);
std::int64_t StringToInt64ByCode(int code, const void* text);
// Radix 2 to 36; the caller gives room for a sign, 32 digits and a terminator.
void* IntToStringByCode(int code, int value, void* buffer, int radix);
void* GetCharPointerByIndex(const void* text, int code, int index);
int CountCharsByCode(const void* text, int code);
// Path in the wide character code. 0, or -1 when the system refuses or the
// path is too long.
int ChangeWorkingFolder(const void* path);
// The current folder in the wide character code; an empty string when it
// does not fit. Returns the buffer.
void* ReadWorkingFolder(void* buffer, int bufferSize);

}  // namespace MdLib
