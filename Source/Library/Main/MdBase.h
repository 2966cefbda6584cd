// Base functions: the character-code state and the wrappers that run the
// string and printing routines in the library or the wide character code, the
// sine table and small math wrappers, 128-bit helpers and byte-block routines.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "Win32Types.h"

namespace MdLib {

// ---- character-code state ----
// The library character code and the wide character code (each set up from
// the system on first use when still 0).
int GetLibraryCharCode();
int GetWideCharCode();
// Sets the library character code (ApplyCharCodeFormat); 0.
int SetCharCodeFormatPublic(int code);
// Stores the library code, picks the font character-set number for it and
// sets the wide code to 1200 when it is still unset.
void ApplyCharCodeFormat(int code);
int GetFontCharSetNumber();
void SetFontCharSetNumber(int number);
void SetWideCharCodeFormat(int code);
// Bytes of the first character of `text` in `code` (MeasureCharBytes).
int MeasureCharBytesByCode(int code, const void* text);

// ---- string wrappers in the library character code (byte strings) ----
void AppendCharStringSafe(char* dest, int destSize, const char* source);
int CompareCharString(const char* a, const char* b);
void CopyCharString(char* dest, const char* source);
void CopyCharStringSafe(char* dest, int destSize, const char* source);
int GetCharStringLength(const char* text);
// size in units; %s/%c read the library code, %S/%C the wide code.
int FormatCharStringN(char* buffer, std::size_t size, const char* format, ...);

// ---- string wrappers in the wide character code ----
// size in units; %s/%c read the wide code, %S/%C the library code.
int FormatWideStringN(WCHAR* buffer, std::size_t size, const WCHAR* format, ...);
int FormatWideString(WCHAR* buffer, const WCHAR* format, ...);
int FormatWideStringNV(WCHAR* buffer, std::size_t size, const WCHAR* format, va_list args);
WCHAR* IntToWideString(int value, WCHAR* buffer, int radix);
void AppendWideString(WCHAR* dest, const WCHAR* source);
void AppendWideStringSafe(WCHAR* dest, int destSize, const WCHAR* source);
// The character is cut to 16 bits.
WCHAR* FindWideChar(const WCHAR* text, int character);
int CompareWideString(const WCHAR* a, const WCHAR* b);
void CopyWideString(WCHAR* dest, const WCHAR* source);
void CopyWideStringSafe(WCHAR* dest, int destSize, const WCHAR* source);
int CompareWideStringNoCase(const WCHAR* a, const WCHAR* b);
void CopyWideStringNSafe(WCHAR* dest, int destSize, const WCHAR* source, int n);
WCHAR* FindWideSubstring(const WCHAR* text, const WCHAR* pattern);
WCHAR* UpperWideString(WCHAR* text);

// ---- sine table and math wrappers ----
constexpr int SINE_TABLE_SIZE = 65536;
// Entry i: the sine of i * 2pi / 65536 (angle in single precision). Filled by
// InitializeSineTable at library start-up; read-only afterwards.
extern float SineTableFloat[SINE_TABLE_SIZE];
int InitializeSineTable();
void ComputeSinCos(float angle, float* sine, float* cosine);
void ComputeSinCosDouble(double angle, double* sine, double* cosine);
float AcosFloat(float x);
float ExpFloat(float x);
float PowFloat(float x, float y);
float SqrtFloat(float x);
double SqrtDouble(double x);
double Log10Double(double x);
double Atan2Float(double y, double x);
// Truncation towards zero. A NaN or a value outside the integer range gives
// the smallest integer (the processor's "integer indefinite").
std::int64_t DoubleToInt64(double x);
void DoubleArray4ToInt(const double in[4], int out[4]);
void FloatArray4ToInt(const float in[4], int out[4]);

// ---- 128-bit helpers (four 32-bit words, least significant first) ----
void Multiply128(std::uint64_t a, std::uint64_t b, std::uint32_t out[4]);
// quotient = dividend / divisor modulo 2^64; 0. A divisor of 0 gives -1 and a
// quotient of 0.
int Divide128(const std::uint32_t dividend[4], std::uint64_t divisor, std::uint64_t* quotient);

// ---- byte blocks (lengths in bytes; 0 does nothing) ----
void CopyMemoryBytes(void* dest, const void* source, std::size_t length);
void MoveMemoryBytes(void* dest, const void* source, std::size_t length);
void FillMemoryBytes(void* dest, int value, std::size_t length);
void FillInt32Array(void* dest, std::int32_t value, std::size_t count);
// 0 when equal; at the first differing byte -1 when a's byte is the larger,
// 1 when it is the smaller.
int CompareMemoryBytes(const void* a, const void* b, std::size_t length);

}  // namespace MdLib
