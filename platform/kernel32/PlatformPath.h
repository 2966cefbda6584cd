// Internal to kernel32: Windows paths on drive Z: and their host counterparts,
// UTF-16 <-> UTF-8 conversion of names, the case-insensitive name match, and
// the mapping of errno values to Windows error codes.
#pragma once

#include <string>
#include <string_view>

#include "Win32Kernel.h"
#include "Win32Platform.h"

namespace Platform {

// ---- ANSI forms: texts in the ANSI code page (GetACP) ----
// A null text gives an empty string with *ok = false.
std::u16string AnsiToWide(LPCSTR text, bool* ok = nullptr);
std::string WideToAnsi(std::u16string_view text);
// Windows-style copy of a result text into a caller's buffer (size counts the
// terminator): returns the length without terminator when it fits, otherwise
// the size needed including the terminator and leaves the buffer alone.
DWORD CopyOutWide(std::u16string_view text, LPWSTR buffer, DWORD size);
DWORD CopyOutAnsi(std::u16string_view text, LPSTR buffer, DWORD size);

// ---- case-insensitive names ----
// Simple case folding of one UTF-16 unit: ASCII, Latin-1, Latin Extended-A,
// Greek, Cyrillic and the full-width Latin letters fold to lower case.
char16_t FoldCase(char16_t c);
std::u16string FoldCase(std::u16string_view text);

// Windows wildcard match of one name ('*', '?', with the DOS rules that let
// "*.*" match every name and "*." the names without an extension).
bool MatchWildcard(std::u16string_view pattern, std::u16string_view name);
bool HasWildcard(std::u16string_view text);

// ---- Windows paths ----
// A path made absolute and lexically clean: "." and ".." applied, separators
// unified. `text` is "Z:\a\b" (the root is "Z:\"); `trailingSeparator` tells
// whether the given path ended in a separator.
struct NormalizedPath {
  char16_t drive = u'Z';
  std::u16string text;
  bool trailingSeparator = false;
  // Offset of the last component in `text` (text.size() for the root).
  std::size_t lastComponent = 0;
};

// Makes `path` absolute against the layer's current folder. Fails (false, with
// *error set) for null, empty and network paths. Any drive letter is accepted
// here (GetFullPathName is lexical); resolution refuses drives other than Z:.
bool NormalizePath(LPCWSTR path, NormalizedPath* out, DWORD* error);

// What a path stands for on the host.
struct ResolvedPath {
  enum Status {
    Exists,         // `host` names an existing entry
    MissingLast,    // the folder exists, the last component does not: `host`
                    // is the folder's real path plus the name as given
    MissingFolder,  // a folder on the way is missing (ERROR_PATH_NOT_FOUND)
  };
  Status status = MissingFolder;
  std::string host;          // for Exists / MissingLast
  std::string hostFolder;    // the host folder holding the last component
  std::u16string windows;    // the normalized Windows path
  bool isRoot = false;
  bool trailingSeparator = false;   // the given path ended in '\' or '/'
  // The last component as given (after normalization), e.g. for a new name's case.
  std::u16string_view LastName() const {
    const std::size_t slash = windows.find_last_of(u'\\');
    return std::u16string_view(windows).substr(slash == std::u16string::npos ? 0 : slash + 1);
  }
};

// Resolves a Windows path component by component, case-insensitively. Returns
// false with *error for paths that cannot name anything (bad drive, invalid
// characters...). `allowWildcardsInLast` lets '*' and '?' through in the last
// component (FindFirstFile).
bool ResolvePath(LPCWSTR path, ResolvedPath* out, DWORD* error, bool allowWildcardsInLast = false);

// Finds the real name of `name` (case-insensitive) in a host folder through
// the listing cache. Empty when no entry matches.
std::string LookupFolderEntry(const std::string& hostFolder, std::u16string_view name);

// Tells the listing cache that the layer changed a folder's entries.
void InvalidateFolderListing(const std::string& hostFolder);
std::string HostParentFolder(const std::string& host);

// The host path as a Windows path on Z: ("/a/b" -> "Z:\a\b"). A relative host
// path is taken from the process's working folder.
std::u16string HostToWindowsPath(const std::string& host);

// The layer's current folder (a Windows path) and its change.
std::u16string CurrentFolder();
bool ChangeCurrentFolder(LPCWSTR path, DWORD* error);

// What Windows tells of a file: attributes, size and times.
struct HostFileInfo {
  DWORD attributes = 0;
  bool isDirectory = false;
  bool readOnly = false;
  unsigned long long size = 0;
  FILETIME creation{};
  FILETIME lastAccess{};
  FILETIME lastWrite{};
};
// Follows a symbolic link; a dangling one is described as itself.
bool QueryHostFile(const std::string& host, HostFileInfo* info);
bool QueryHostFile(int fd, HostFileInfo* info);

// errno -> Windows error code.
DWORD ErrorFromErrno(int error);

// Windows FILETIME (100 ns since 1601) from a host time.
FILETIME FileTimeFromUnix(long long seconds, long nanoseconds);

}  // namespace Platform
