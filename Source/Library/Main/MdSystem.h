// Library-wide state: the last error and the clocks.
#pragma once

#include <cstdint>

#include "Win32Types.h"

namespace MdLib {

// Stores the code and the text (wide character code, may be null) as the last error; 0.
int SetLibraryLastError(int code, const WCHAR* text);
int GetLibraryLastErrorCode();
const WCHAR* GetLibraryLastErrorText();

// timeGetTime with bit 31 cleared; -1 when winmm is not present.
int GetMillisecondCount();

}  // namespace MdLib
