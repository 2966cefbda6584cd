// The log's file back end: "Log.txt" as UTF-8 with its signature bytes.
#pragma once

#include "Win32Types.h"

namespace MdLib {

// Deletes the file and creates it anew holding only the UTF-8 signature
// EF BB BF. 0, or -1 when the file cannot be created (nothing is reported).
int CreateLogFile(const WCHAR* path);

// Appends a UTF-16 text to the file as UTF-8 (without terminator) and passes
// it to the debugger output. -1 when winmm is not present; a file that cannot
// be opened is skipped silently (0).
int AppendLogFileText(const WCHAR* path, const WCHAR* text);

}  // namespace MdLib
