// Base functions: the character-code state and the wrappers that run the
// string and printing routines in the library or the wide character code.
#pragma once

namespace MdLib {

// The library character code and the wide character code (each set up from
// the system on first use when still 0).
int GetLibraryCharCode();
int GetWideCharCode();
int SetCharCodeFormatPublic(int code);
void ApplyCharCodeFormat(int code);
int GetFontCharSetNumber();
void SetFontCharSetNumber(int number);
void SetWideCharCodeFormat(int code);
int MeasureCharBytesByCode(int code, const void* text);

}  // namespace MdLib
