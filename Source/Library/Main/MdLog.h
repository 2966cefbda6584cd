// The library's text log "Log.txt".
#pragma once

#include "Win32Types.h"

namespace MdLib {

int AddLogText(const char* text);              // the library character code
int AddLogTextSJIS(const char* text);          // code page 932
int AddLogTextUTF16(const char16_t* text);
int AddLogTextW(const WCHAR* text);            // the wide character code
int AddLogTextUTF16WithError(int errorCode, const char16_t* text);
int AddErrorLogText(const char* text);
int AddLogFormatSJIS(const char* format, ...);
int AddLogFormatUTF16(const char16_t* format, ...);
int AddLogFormatW(const WCHAR* format, ...);
int AddLogFormatUTF16WithError(int errorCode, const char16_t* format, ...);
int IncreaseLogIndent();
int DecreaseLogIndent();
int SetLogOutputFlag(int flag);
int OpenLogFile();
int CloseLogFile();
// Forgets the log folder, so that the next opening takes the current folder
// again (for a host that runs the library more than once from other folders).
int ClearLogFolder();

}  // namespace MdLib
