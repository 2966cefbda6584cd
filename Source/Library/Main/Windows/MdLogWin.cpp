// The log's file back end.
#include "MdLogWin.h"

#include "MdChar.h"
#include "MdWinAPI.h"

namespace MdLib {

int CreateLogFile(const WCHAR* path) {
  MakeWinApiTablePresent();
  WinDeleteFile(path);
  HANDLE file = WinCreateFile(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE || file == nullptr) return -1;
  static const unsigned char kSignature[3] = {0xEF, 0xBB, 0xBF};
  DWORD written = 0;
  if (WinAPIData.WriteFileFunc != nullptr) WinAPIData.WriteFileFunc(file, kSignature, 3, &written, nullptr);
  if (WinAPIData.CloseHandleFunc != nullptr) WinAPIData.CloseHandleFunc(file);
  return 0;
}

int AppendLogFileText(const WCHAR* path, const WCHAR* text) {
  MakeWinApiTablePresent();
  if (WinAPIData.WinmmDLL == nullptr) return -1;

  // Opened, appended and closed for every line, so that nothing is lost when
  // the process ends abruptly.
  HANDLE file =
      WinCreateFile(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE || file == nullptr) return 0;
  if (WinAPIData.SetFilePointerFunc != nullptr) WinAPIData.SetFilePointerFunc(file, 0, nullptr, FILE_END);

  // Converted and written in chunks through a buffer on the stack. This runs
  // under the log lock, and the memory layer logs while it holds its own lock:
  // taking a block from the memory layer here could deadlock the two.
  constexpr int kChunkUnits = 512;
  char utf8[kChunkUnits * 3 + 8];
  int position = 0;
  while (text[position] != 0) {
    int units = 0;
    while (units < kChunkUnits && text[position + units] != 0) ++units;
    // A surrogate pair is never split between two chunks.
    if (units == kChunkUnits && text[position + units] != 0 && text[position + units - 1] >= 0xD800 &&
        text[position + units - 1] <= 0xDBFF) {
      --units;
    }
    const int bytes = TranscodeString(text + position, units, MD_CHARCODE_UTF16LE, utf8,
                                      static_cast<int>(sizeof(utf8)), MD_CHARCODE_UTF8);
    if (bytes > 1 && WinAPIData.WriteFileFunc != nullptr) {
      DWORD written = 0;
      WinAPIData.WriteFileFunc(file, utf8, static_cast<DWORD>(bytes - 1), &written, nullptr);
    }
    position += units;
  }

  WinOutputDebugString(text);
  if (WinAPIData.CloseHandleFunc != nullptr) WinAPIData.CloseHandleFunc(file);
  return 0;
}

}  // namespace MdLib
