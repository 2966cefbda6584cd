// shlwapi's path helpers. The answer comes from the same resolution as every
// file function of the layer, so a name in any case finds the entry.
#include "Win32Kernel.h"
#include "Win32Shlwapi.h"

BOOL PathFileExistsW(LPCWSTR path) {
  if (path == nullptr || path[0] == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES ? TRUE : FALSE;
}
