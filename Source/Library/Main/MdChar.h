// Character codes: measuring, reading, writing and converting characters and
// strings in every CharCodeFormat, and the string functions by character code.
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

std::uint32_t TranscodeChar(std::uint32_t code, int sourceCode, int destCode);
int TranscodeString(const void* source, int sourceLength, int sourceCode, void* dest, int destSize, int destCode);
int MeasureCharBytes(const void* text, int code);
std::uint32_t ReadCharCode(const void* text, int code, int* bytes);
int GetCharCodeUnitSize(int code);
int WriteCharCode(std::uint32_t charCode, int code, void* buffer, int room);
int WriteCharCodeCore(std::uint32_t charCode, int code, void* buffer);
int GetStringByteSizeByCode(const void* text, int code, std::uint32_t* codes);
void SetupDefaultCharCodes();

}  // namespace MdLib
