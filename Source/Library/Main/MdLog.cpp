// The library's text log "Log.txt": lines held as UTF-16, written as UTF-8,
// each with the milliseconds since the log was opened and TABs for the indent.
#include "MdLog.h"

#include <cstdarg>
#include <cstddef>

#include "MdBase.h"
#include "MdChar.h"
#include "MdLogWin.h"
#include "MdMemory.h"
#include "MdPrintf.h"
#include "MdSystem.h"
#include "MdThreadWin.h"
#include "MdWinAPI.h"

namespace MdLib {

namespace {

constexpr char16_t kLogFileName[] = u"Log.txt";
constexpr std::size_t kLogFolderUnits = 3072 / sizeof(WCHAR);
constexpr std::size_t kLinePathUnits = kLogFolderUnits + 1 + sizeof(kLogFileName) / sizeof(kLogFileName[0]);

int LogOpenFlag = 0;
int LogOutputDisabled = 0;
WCHAR LogFolder[kLogFolderUnits] = {};   // empty until the first line, then kept
int LogIndent = 0;
int LogContinuingLine = 0;   // the last text written did not end in a line feed
int LogStartTime = 0;
CriticalLock LogLock;

std::size_t Utf16Length(const char16_t* text) {
  std::size_t length = 0;
  while (text[length] != 0) ++length;
  return length;
}

// Folder, a backslash unless the folder already ends in one, and "Log.txt".
// The folder is the current folder at the first line, kept from then on.
void BuildLogPath(WCHAR* path) {
  if (LogFolder[0] == 0) {
    if (WinGetCurrentDirectory(static_cast<DWORD>(kLogFolderUnits), LogFolder) >= kLogFolderUnits) LogFolder[0] = 0;
  }
  std::size_t length = 0;
  while (LogFolder[length] != 0) {
    path[length] = LogFolder[length];
    ++length;
  }
  if (length > 0 && path[length - 1] != u'\\' && path[length - 1] != u'/') path[length++] = u'\\';
  for (const char16_t* name = kLogFileName; *name != 0; ++name) path[length++] = *name;
  path[length] = 0;
}

// Writes the number in decimal; returns the units written.
std::size_t WriteDecimal(char16_t* out, int value) {
  char16_t digits[12];
  std::size_t count = 0;
  unsigned int magnitude = value < 0 ? 0u - static_cast<unsigned int>(value) : static_cast<unsigned int>(value);
  do {
    digits[count++] = static_cast<char16_t>(u'0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  std::size_t length = 0;
  if (value < 0) out[length++] = u'-';
  while (count > 0) out[length++] = digits[--count];
  return length;
}

// A line without an error code while the log is off is neither written nor
// kept anywhere: the entry points that format or convert it first skip that
// work (a line with a code still becomes the last error, so it is made).
bool LineGoesNowhere(int errorCode) { return errorCode == 0 && LogOutputDisabled != 0; }

// The core of every entry point.
int WriteLogLine(int errorCode, const char16_t* text) {
  if (errorCode != 0) SetLibraryLastError(errorCode, text);
  const int result = errorCode != 0 ? -1 : 0;
  if (LogOutputDisabled) return result;
  if (!LogOpenFlag) OpenLogFile();
  if (!LogOpenFlag) return result;
  if (text == nullptr) text = u"";

  // A long line needs a buffer from the memory layer. It is taken before the
  // log lock: the memory layer logs while it holds its own lock, so taking a
  // block under the log lock could deadlock the two.
  const std::size_t length = Utf16Length(text);
  char16_t stackLine[1024];
  char16_t* line = stackLine;
  std::size_t room = sizeof(stackLine) / sizeof(stackLine[0]);
  const std::size_t indentGuess = static_cast<std::size_t>(LogIndent);
  if (indentGuess + 2 * length + 16 > 1023) {
    room = 2 * length + indentGuess + 16;
    line = static_cast<char16_t*>(AllocMemoryBlock(room * sizeof(char16_t), __FILE__, __LINE__));
    if (line == nullptr) return -1;
  }

  EnterCriticalLock(&LogLock, __FILE__, __LINE__);

  std::size_t out = 0;
  if (!LogContinuingLine) {
    const int elapsed = (GetMillisecondCount() - LogStartTime) & 0x7FFFFFFF;
    out += WriteDecimal(line + out, elapsed);
    line[out++] = u':';
    // Room for the text doubled by the line feeds and the terminator; only
    // an indent raised by another thread since the guess above can exceed it.
    std::size_t tabs = static_cast<std::size_t>(LogIndent);
    const std::size_t tabRoom = room - out - 2 * length - 1;
    if (tabs > tabRoom) tabs = tabRoom;
    for (std::size_t i = 0; i < tabs; ++i) line[out++] = u'\t';
  }

  // A line feed without a carriage return before it becomes CR LF. Text that
  // already has a CR LF is taken as written in that form: from there on it is
  // copied unchanged.
  for (std::size_t i = 0; i < length; ++i) {
    if (text[i] == u'\n') {
      if (i > 0 && text[i - 1] == u'\r') {
        for (; i < length; ++i) line[out++] = text[i];
        break;
      }
      line[out++] = u'\r';
    }
    line[out++] = text[i];
  }
  line[out] = 0;

  LogContinuingLine = (out == 0 || line[out - 1] != u'\n') ? 1 : 0;

  WCHAR path[kLinePathUnits];
  BuildLogPath(path);
  AppendLogFileText(path, line);

  LeaveCriticalLock(&LogLock);

  if (line != stackLine) FreeMemoryBlock(line);
  return result;
}

// Converts a text of any character code to UTF-16 and writes it: on the
// stack when the result and 16 bytes fit in 512 bytes, else in a block.
int WriteConvertedLogLine(int errorCode, const void* text, int code) {
  if (LineGoesNowhere(errorCode)) return 0;
  if (code == MD_CHARCODE_UTF16LE || text == nullptr) {
    return WriteLogLine(errorCode, static_cast<const char16_t*>(text));
  }
  int needed = TranscodeString(text, -1, code, nullptr, 0x7FFFFFFF, MD_CHARCODE_UTF16LE);
  if (needed < static_cast<int>(sizeof(char16_t))) needed = sizeof(char16_t);

  char16_t stackText[256];
  char16_t* converted = stackText;
  std::size_t size = sizeof(stackText);
  if (static_cast<std::size_t>(needed) + 16 > sizeof(stackText)) {
    size = static_cast<std::size_t>(needed) + 16;
    converted = static_cast<char16_t*>(AllocMemoryBlock(size, __FILE__, __LINE__));
    if (converted == nullptr) return -1;
  }
  converted[0] = 0;
  TranscodeString(text, -1, code, converted, static_cast<int>(size), MD_CHARCODE_UTF16LE);
  const int result = WriteLogLine(errorCode, converted);
  if (converted != stackText) FreeMemoryBlock(converted);
  return result;
}

// Appends a line feed of the given unit size after the formatted text; the
// buffer has room for one unit more than was given to the formatter.
void AppendLineFeed(void* buffer, int unitSize) {
  if (unitSize == 1) {
    char* text = static_cast<char*>(buffer);
    std::size_t length = 0;
    while (text[length] != 0) ++length;
    text[length] = '\n';
    text[length + 1] = 0;
  } else if (unitSize == 2) {
    char16_t* text = static_cast<char16_t*>(buffer);
    std::size_t length = 0;
    while (text[length] != 0) ++length;
    text[length] = u'\n';
    text[length + 1] = 0;
  } else if (unitSize == 4) {
    char32_t* text = static_cast<char32_t*>(buffer);
    std::size_t length = 0;
    while (text[length] != 0) ++length;
    text[length] = U'\n';
    text[length + 1] = 0;
  }
}

}  // namespace

int AddLogText(const char* text) {
  return WriteConvertedLogLine(0, text, GetLibraryCharCode());
}

int AddLogTextSJIS(const char* text) {
  return WriteConvertedLogLine(0, text, MD_CHARCODE_SHIFTJIS);
}

int AddLogTextUTF16(const char16_t* text) {
  return WriteLogLine(0, text);
}

int AddLogTextW(const WCHAR* text) {
  return WriteConvertedLogLine(0, text, GetWideCharCode());
}

int AddLogTextUTF16WithError(int errorCode, const char16_t* text) {
  return WriteLogLine(errorCode, text);
}

int AddErrorLogText(const char* text) {
  WriteConvertedLogLine(0, text, GetLibraryCharCode());
  return -1;
}

int AddLogFormatSJIS(const char* format, ...) {
  if (LineGoesNowhere(0)) return 0;
  char text[2048 + 1];
  text[0] = 0;
  va_list args;
  va_start(args, format);
  FormatStringVByCode(MD_CHARCODE_SHIFTJIS, 0, GetLibraryCharCode(), GetWideCharCode(), text, 2048, format, args);
  va_end(args);
  AppendLineFeed(text, 1);
  return AddLogTextSJIS(text);
}

// Formats a UTF-16 log line into 1024 units (one spare for the appended line feed)
// and writes it with the error code (0 for none).
static int WriteFormattedUTF16Line(int errorCode, const char16_t* format, va_list args) {
  if (LineGoesNowhere(errorCode)) return 0;
  char16_t text[1024 + 1];
  text[0] = 0;
  FormatStringVByCode(MD_CHARCODE_UTF16LE, 1, GetLibraryCharCode(), GetWideCharCode(), text, 1024, format, args);
  AppendLineFeed(text, 2);
  return WriteLogLine(errorCode, text);
}

int AddLogFormatUTF16(const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  const int result = WriteFormattedUTF16Line(0, format, args);
  va_end(args);
  return result;
}

int AddLogFormatW(const WCHAR* format, ...) {
  if (LineGoesNowhere(0)) return 0;
  // Units of the wide character code: 2 bytes, or 4 for a UTF-32 wide code.
  char32_t text[2048 + 1];
  text[0] = 0;
  const int wideCode = GetWideCharCode();
  int unitSize = GetCharCodeUnitSize(wideCode);
  if (unitSize != 2 && unitSize != 4) unitSize = 2;
  va_list args;
  va_start(args, format);
  FormatStringVByCode(wideCode, 1, GetLibraryCharCode(), wideCode, text, 2048, format, args);
  va_end(args);
  AppendLineFeed(text, unitSize);
  return WriteConvertedLogLine(0, text, wideCode);
}

int AddLogFormatUTF16WithError(int errorCode, const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  const int result = WriteFormattedUTF16Line(errorCode, format, args);
  va_end(args);
  return result;
}

int IncreaseLogIndent() {
  ++LogIndent;
  return 0;
}

int DecreaseLogIndent() {
  if (LogIndent > 0) --LogIndent;
  return 0;
}

int SetLogOutputFlag(int flag) {
  LogOutputDisabled = flag ? 0 : 1;
  return 0;
}

int OpenLogFile() {
  if (LogOpenFlag || LogOutputDisabled) return 0;
  MakeWinApiTablePresent();
  WCHAR path[kLinePathUnits];
  BuildLogPath(path);
  InitializeCriticalLock(&LogLock);
  CreateLogFile(path);
  LogIndent = 0;
  LogContinuingLine = 0;
  LogStartTime = GetMillisecondCount();
  LogOpenFlag = 1;
  return 0;
}

int CloseLogFile() {
  if (!LogOpenFlag) return 0;
  DeleteCriticalLock(&LogLock);
  LogOpenFlag = 0;
  return 0;
}

int ClearLogFolder() {
  LogFolder[0] = 0;
  return 0;
}

}  // namespace MdLib
