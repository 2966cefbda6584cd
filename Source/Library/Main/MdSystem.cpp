// Library-wide state: the last error and the millisecond clock.
#include "MdSystem.h"

#include "MdWinAPI.h"

namespace MdLib {

namespace {

// The last error: the code and the text of the last log line that carried an
// error code. The text buffer holds 8192 bytes, 4095 units and a terminator.
int LastErrorCode = 0;
WCHAR LastErrorText[8192 / sizeof(WCHAR)] = {};

}  // namespace

int SetLibraryLastError(int code, const WCHAR* text) {
  LastErrorCode = code;
  std::size_t length = 0;
  if (text != nullptr) {
    constexpr std::size_t kRoom = sizeof(LastErrorText) / sizeof(LastErrorText[0]) - 1;
    for (; length < kRoom && text[length] != 0; ++length) LastErrorText[length] = text[length];
  }
  LastErrorText[length] = 0;
  return 0;
}

int GetLibraryLastErrorCode() {
  return LastErrorCode;
}

const WCHAR* GetLibraryLastErrorText() {
  return LastErrorText;
}

int GetMillisecondCount() {
  MakeWinApiTablePresent();
  if (WinAPIData.WinmmDLL == nullptr || WinAPIData.timeGetTimeFunc == nullptr) return -1;
  return static_cast<int>(WinAPIData.timeGetTimeFunc() & 0x7FFFFFFFu);
}

}  // namespace MdLib
