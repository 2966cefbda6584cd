// Folders: creation and removal, the current folder, the temporary folder and
// temporary file names, free space.
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <string>

#include "PlatformPath.h"

namespace {

// Conversion failure is reported as ERROR_PATH_NOT_FOUND, so the ANSI wrappers return FALSE
// without calling the wide version.
bool WideArgument(LPCSTR text, std::u16string* wide) {
  bool ok = false;
  *wide = Platform::AnsiToWide(text, &ok);
  if (!ok) SetLastError(ERROR_PATH_NOT_FOUND);
  return ok;
}

}  // namespace

BOOL CreateDirectoryW(LPCWSTR path, LPSECURITY_ATTRIBUTES /*attributes*/) {
  Platform::ResolvedPath resolved;
  DWORD error = 0;
  if (!Platform::ResolvePath(path, &resolved, &error)) {
    SetLastError(error);
    return FALSE;
  }
  // Only MissingLast, where the parent exists but the final name does not, goes on to create. An
  // existing file gives ERROR_ALREADY_EXISTS just as a folder does.
  switch (resolved.status) {
    case Platform::ResolvedPath::Exists:
      SetLastError(ERROR_ALREADY_EXISTS);
      return FALSE;
    case Platform::ResolvedPath::MissingFolder:
      SetLastError(ERROR_PATH_NOT_FOUND);
      return FALSE;
    case Platform::ResolvedPath::MissingLast:
      break;
  }
  // POSIX applies the process umask to the 0777 mode.
  if (mkdir(resolved.host.c_str(), 0777) != 0) {
    SetLastError(Platform::ErrorFromErrno(errno));
    return FALSE;
  }
  // The parent's cached listing is dropped so later lookups see the new folder.
  Platform::InvalidateFolderListing(resolved.hostFolder);
  return TRUE;
}

BOOL CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES attributes) {
  std::u16string wide;
  return WideArgument(path, &wide) ? CreateDirectoryW(wide.c_str(), attributes) : FALSE;
}

BOOL RemoveDirectoryW(LPCWSTR path) {
  Platform::ResolvedPath resolved;
  DWORD error = 0;
  if (!Platform::ResolvePath(path, &resolved, &error)) {
    SetLastError(error);
    return FALSE;
  }
  if (resolved.status != Platform::ResolvedPath::Exists) {
    // A missing final name maps to ERROR_FILE_NOT_FOUND. A missing parent maps to
    // ERROR_PATH_NOT_FOUND.
    SetLastError(resolved.status == Platform::ResolvedPath::MissingLast ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  // The root is refused before the host is touched at all.
  if (resolved.isRoot) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  struct stat st {};
  // lstat does not follow links, so a symbolic link to a folder is reported as ERROR_DIRECTORY
  // instead of being removed.
  if (lstat(resolved.host.c_str(), &st) != 0) {
    SetLastError(Platform::ErrorFromErrno(errno));
    return FALSE;
  }
  if (!S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_DIRECTORY);
    return FALSE;
  }
  if (rmdir(resolved.host.c_str()) != 0) {
    SetLastError(Platform::ErrorFromErrno(errno));
    return FALSE;
  }
  Platform::InvalidateFolderListing(resolved.hostFolder);
  // The removed folder's own listing is dropped as well as its parent's.
  Platform::InvalidateFolderListing(resolved.host);
  return TRUE;
}

BOOL RemoveDirectoryA(LPCSTR path) {
  std::u16string wide;
  return WideArgument(path, &wide) ? RemoveDirectoryW(wide.c_str()) : FALSE;
}

// ---- current folder ----

DWORD GetCurrentDirectoryW(DWORD size, LPWSTR buffer) {
  return Platform::CopyOutWide(Platform::CurrentFolder(), buffer, size);
}

DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer) {
  return Platform::CopyOutAnsi(Platform::CurrentFolder(), buffer, size);
}

BOOL SetCurrentDirectoryW(LPCWSTR path) {
  DWORD error = 0;
  if (!Platform::ChangeCurrentFolder(path, &error)) {
    SetLastError(error);
    return FALSE;
  }
  return TRUE;
}

BOOL SetCurrentDirectoryA(LPCSTR path) {
  std::u16string wide;
  return WideArgument(path, &wide) ? SetCurrentDirectoryW(wide.c_str()) : FALSE;
}

// ---- temporary files ----

namespace {

// The host's temporary folder (TMPDIR when it is an absolute path) as a
// Windows path ending in '\'.
std::u16string TempFolder() {
  // A relative or unset TMPDIR is ignored in favour of /tmp.
  const char* tmp = std::getenv("TMPDIR");
  std::u16string folder = Platform::FromHostPath(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp");
  if (folder.back() != u'\\') folder += u'\\';
  return folder;
}

// The seed mixes time and process id so separate processes start at different numbers. fetch_add
// hands each thread its own value.
std::atomic<unsigned> g_tempCounter{static_cast<unsigned>(std::time(nullptr)) ^
                                    (static_cast<unsigned>(getpid()) << 4)};

// The output is uppercase hex with no leading zeros, e.g. 0x2A gives "2A" and 0 gives "0".
std::u16string Hex(unsigned value) {
  static const char16_t digits[] = u"0123456789ABCDEF";
  std::u16string text;
  do {
    text.insert(text.begin(), digits[value & 0xF]);
    value >>= 4;
  } while (value != 0);
  return text;
}

}  // namespace

DWORD GetTempPathW(DWORD size, LPWSTR buffer) { return Platform::CopyOutWide(TempFolder(), buffer, size); }

DWORD GetTempPathA(DWORD size, LPSTR buffer) { return Platform::CopyOutAnsi(TempFolder(), buffer, size); }

// "<path>\<up to 3 characters of prefix><hex number>.TMP". With unique 0 the
// number is chosen so that the file does not exist yet, and the file is
// created (empty) to hold the name; otherwise only the name is formed.
UINT GetTempFileNameW(LPCWSTR path, LPCWSTR prefix, UINT unique, LPWSTR tempFileName) {
  if (path == nullptr || tempFileName == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  Platform::ResolvedPath folder;
  DWORD error = 0;
  struct stat st {};
  // The path must resolve to an existing host folder. stat follows links, so a link to a folder is
  // accepted. Every failure here is reported as ERROR_DIRECTORY.
  if (!Platform::ResolvePath(path, &folder, &error) || folder.status != Platform::ResolvedPath::Exists ||
      stat(folder.host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_DIRECTORY);
    return 0;
  }
  std::u16string base(path);
  // The name is built from the path as the caller wrote it, not from the resolved host path, with
  // a '\' added unless it already ends in a separator.
  if (base.empty() || (base.back() != u'\\' && base.back() != u'/')) base += u'\\';
  if (prefix != nullptr)
    for (int i = 0; i < 3 && prefix[i] != 0; ++i) base += prefix[i];

  // For example, base "C:\tmp\abc" and number 0x1F give "C:\tmp\abc1F.TMP".
  auto nameFor = [&](unsigned number) { return base + Hex(number) + u".TMP"; };
  auto copyOut = [&](const std::u16string& name) -> bool {
    if (name.size() >= MAX_PATH) {
      SetLastError(ERROR_BUFFER_OVERFLOW);
      return false;
    }
    std::copy(name.begin(), name.end(), tempFileName);
    tempFileName[name.size()] = 0;
    return true;
  };

  if (unique != 0) {
    // Only the low 16 bits form the name, but the full value is returned, e.g. 0x12345 gives
    // "...2345.TMP" and returns 0x12345. No file is created or checked.
    return copyOut(nameFor(unique & 0xFFFF)) ? unique : 0;
  }
  // At most 65535 numbers are tried before the call gives up with ERROR_FILE_EXISTS.
  for (unsigned attempt = 0; attempt < 0xFFFF; ++attempt) {
    unsigned number = g_tempCounter.fetch_add(1) & 0xFFFF;
    // A number that masks to 0 is replaced, and skipped if still 0, because a return of 0 means
    // failure.
    if (number == 0) number = g_tempCounter.fetch_add(1) & 0xFFFF;
    if (number == 0) continue;
    const std::u16string name = nameFor(number);
    if (name.size() >= MAX_PATH) {
      SetLastError(ERROR_BUFFER_OVERFLOW);
      return 0;
    }
    // CREATE_NEW fails when the file already exists, so creating the file is what claims the
    // number.
    HANDLE file = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      CloseHandle(file);
      // The length was checked just above, so this copy always succeeds.
      copyOut(name);
      return number;
    }
    const DWORD reason = GetLastError();
    // An existing name or denied access moves on to the next number. Any other error ends the call
    // with that error still set.
    if (reason != ERROR_FILE_EXISTS && reason != ERROR_ACCESS_DENIED) return 0;
  }
  SetLastError(ERROR_FILE_EXISTS);
  return 0;
}

UINT GetTempFileNameA(LPCSTR path, LPCSTR prefix, UINT unique, LPSTR tempFileName) {
  if (path == nullptr || tempFileName == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const std::u16string widePath = Platform::AnsiToWide(path);
  const std::u16string widePrefix = Platform::AnsiToWide(prefix);
  // The wide call rejects names of MAX_PATH or more, so its result fits this buffer.
  WCHAR name[MAX_PATH];
  const UINT result = GetTempFileNameW(widePath.c_str(), widePrefix.c_str(), unique, name);
  if (result == 0) return 0;
  const std::string ansi = Platform::WideToAnsi(name);
  // The ANSI form is measured again because multibyte characters can make it longer than the wide
  // name.
  if (ansi.size() >= MAX_PATH) {
    SetLastError(ERROR_BUFFER_OVERFLOW);
    return 0;
  }
  std::copy(ansi.begin(), ansi.end(), tempFileName);
  tempFileName[ansi.size()] = 0;
  return result;
}

// ---- free space ----

BOOL GetDiskFreeSpaceExW(LPCWSTR folder, ULARGE_INTEGER* freeToCaller, ULARGE_INTEGER* total,
                         ULARGE_INTEGER* totalFree) {
  // The current folder is used when no folder is given.
  const std::u16string current = Platform::CurrentFolder();
  Platform::ResolvedPath resolved;
  DWORD error = 0;
  if (!Platform::ResolvePath(folder != nullptr ? folder : current.c_str(), &resolved, &error)) {
    SetLastError(error);
    return FALSE;
  }
  if (resolved.status != Platform::ResolvedPath::Exists) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  struct statvfs fs {};
  if (statvfs(resolved.host.c_str(), &fs) != 0) {
    SetLastError(Platform::ErrorFromErrno(errno));
    return FALSE;
  }
  // The fragment size is the unit the block counts are given in. f_bsize is used instead when it
  // reads 0.
  const unsigned long long unit = fs.f_frsize != 0 ? fs.f_frsize : fs.f_bsize;
  // f_bavail leaves out blocks reserved for privileged users, so it can be less than f_bfree.
  if (freeToCaller != nullptr) freeToCaller->QuadPart = fs.f_bavail * unit;
  if (total != nullptr) total->QuadPart = fs.f_blocks * unit;
  if (totalFree != nullptr) totalFree->QuadPart = fs.f_bfree * unit;
  return TRUE;
}

BOOL GetDiskFreeSpaceExA(LPCSTR folder, ULARGE_INTEGER* freeToCaller, ULARGE_INTEGER* total,
                         ULARGE_INTEGER* totalFree) {
  if (folder == nullptr) return GetDiskFreeSpaceExW(nullptr, freeToCaller, total, totalFree);
  std::u16string wide;
  return WideArgument(folder, &wide) ? GetDiskFreeSpaceExW(wide.c_str(), freeToCaller, total, totalFree) : FALSE;
}
