// FindFirstFile / FindNextFile / FindClose. A search lists the folder once,
// keeps the names matching the pattern (case-insensitive, Windows wildcard
// rules) in the order NTFS would give them ("." and ".." first, then by name
// without case), and describes each entry when it is handed out.
#include <dirent.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "KernelObject.h"
#include "PlatformPath.h"

namespace {

// Each entry pairs the UTF-16 name handed back to the caller with the full host path that is
// queried when the entry is handed out.
struct FindEntry {
  std::u16string name;
  std::string host;
};

// StartSearch fills entries once, and NextEntry consumes them in order, with next indexing the
// first entry not yet handed out. The lock guards next for FindNext. FindFirst advances without it
// because no other thread can reach the object before it is registered.
struct FindObject final : PlatformObject {
  FindObject() : PlatformObject(PlatformObjectKind::Find) {}
  std::mutex lock;
  std::vector<FindEntry> entries;
  std::size_t next = 0;
};

struct FoundFile {
  std::u16string name;
  Platform::HostFileInfo info;
};

// Hands out the next entry that can still be described (one removed since the
// listing is passed over).
bool NextEntry(FindObject& find, FoundFile* found) {
  // next is advanced before the query, so an entry that fails is skipped for good rather than
  // retried. Once past the end, every later call also returns false.
  while (find.next < find.entries.size()) {
    const FindEntry& entry = find.entries[find.next++];
    if (Platform::QueryHostFile(entry.host, &found->info)) {
      found->name = entry.name;
      return true;
    }
  }
  return false;
}

// The wide and ANSI find-data structures share these field names, so one template fills both.
template <typename Data>
void FillCommon(const Platform::HostFileInfo& info, Data* data) {
  data->dwFileAttributes = info.attributes;
  data->ftCreationTime = info.creation;
  data->ftLastAccessTime = info.lastAccess;
  data->ftLastWriteTime = info.lastWrite;
  // The 64-bit size is split into two halves, e.g. 5 GiB = 0x140000000 gives high 1 and low
  // 0x40000000.
  data->nFileSizeHigh = static_cast<DWORD>(info.size >> 32);
  data->nFileSizeLow = static_cast<DWORD>(info.size & 0xFFFFFFFF);
  data->dwReserved0 = 0;
  data->dwReserved1 = 0;
}

void Fill(const FoundFile& found, WIN32_FIND_DATAW* data) {
  FillCommon(found.info, data);
  // Zeroing the whole buffer leaves the copied name terminated and the short name empty.
  std::memset(data->cFileName, 0, sizeof(data->cFileName));
  std::memset(data->cAlternateFileName, 0, sizeof(data->cAlternateFileName));
  // At most MAX_PATH-1 characters are copied, so the last element stays 0.
  const std::size_t length = std::min<std::size_t>(found.name.size(), MAX_PATH - 1);
  std::copy_n(found.name.data(), length, data->cFileName);
}

void Fill(const FoundFile& found, WIN32_FIND_DATAA* data) {
  FillCommon(found.info, data);
  std::memset(data->cFileName, 0, sizeof(data->cFileName));
  std::memset(data->cAlternateFileName, 0, sizeof(data->cAlternateFileName));
  // The name is truncated after conversion, because the ANSI form is counted in bytes and can be
  // longer than the UTF-16 form.
  const std::string ansi = Platform::WideToAnsi(found.name);
  const std::size_t length = std::min<std::size_t>(ansi.size(), MAX_PATH - 1);
  std::copy_n(ansi.data(), length, data->cFileName);
}

std::string JoinHost(const std::string& folder, const std::string& name) {
  // Joining this way keeps the root from producing "//name".
  return folder == "/" ? "/" + name : folder + "/" + name;
}

// Collects the entries of a search, or sets the error and gives false.
bool StartSearch(LPCWSTR pattern, std::vector<FindEntry>* entries) {
  Platform::ResolvedPath resolved;
  DWORD error = 0;
  if (!Platform::ResolvePath(pattern, &resolved, &error, true)) {
    SetLastError(error);
    return false;
  }
  if (resolved.status == Platform::ResolvedPath::MissingFolder) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  // "Z:\" and "folder\" name no entry to look for.
  if (resolved.isRoot || resolved.trailingSeparator) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return false;
  }
  // LastName is the pattern's final component, and it is the part matched against folder entries.
  const std::u16string_view last = resolved.LastName();
  // Without a wildcard this is a direct lookup. Only an existing path succeeds, and it yields
  // exactly one entry, named from the host path rather than from the pattern.
  if (!Platform::HasWildcard(last)) {
    if (resolved.status != Platform::ResolvedPath::Exists) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return false;
    }
    // If the host path holds no '/', npos + 1 wraps to 0 and the whole string becomes the name.
    const std::size_t slash = resolved.host.find_last_of('/');
    entries->push_back({Platform::Utf8ToUtf16(resolved.host.substr(slash + 1)), resolved.host});
    return true;
  }

  const std::string& folder = resolved.hostFolder;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  std::vector<std::pair<std::u16string, FindEntry>> matches;   // (sort key, entry)
  while (struct dirent* item = readdir(dir)) {
    const std::string name = item->d_name;
    // The root has no "." and ".." on Windows.
    if ((name == "." || name == "..") && folder == "/") continue;
    std::u16string wide = Platform::Utf8ToUtf16(name);
    if (wide.size() >= MAX_PATH) continue;   // cannot be reported
    if (!Platform::MatchWildcard(last, wide)) continue;
    // A leading NUL sorts "." and ".." ahead of any folded name, and "\0." < "\0.." keeps "."
    // first. Every other name sorts by its case-folded form.
    std::u16string key = (name == "." || name == "..") ? std::u16string(1, u'\0') + wide : Platform::FoldCase(wide);
    matches.push_back({std::move(key), FindEntry{std::move(wide), JoinHost(folder, name)}});
  }
  closedir(dir);
  // Names that fold alike are ordered by their raw UTF-16 units, e.g. "A.txt" before "a.txt", so
  // the order is the same on every run.
  std::sort(matches.begin(), matches.end(), [](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    return a.second.name < b.second.name;
  });
  for (auto& match : matches) entries->push_back(std::move(match.second));
  return true;
}

template <typename Data>
HANDLE FindFirst(LPCWSTR pattern, Data* data) {
  if (pattern == nullptr || data == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  // The object is registered only after a first entry is found, so every failure path deletes it
  // and no handle is left behind.
  auto* find = new FindObject;
  if (!StartSearch(pattern, &find->entries)) {
    delete find;
    return INVALID_HANDLE_VALUE;
  }
  FoundFile found;
  // A search that lists nothing reports ERROR_FILE_NOT_FOUND instead of returning an empty handle.
  if (!NextEntry(*find, &found)) {
    delete find;
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  Fill(found, data);
  SetLastError(ERROR_SUCCESS);
  return Platform::RegisterObject(find);
}

template <typename Data>
BOOL FindNext(HANDLE handle, Data* data) {
  // Closed handles and handles of another kind are refused here.
  auto find = Platform::LookupObject<FindObject>(handle, PlatformObjectKind::Find);
  if (!find) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (data == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  FoundFile found;
  {
    // The lock is held only while next advances. Filling and ANSI conversion happen after it is
    // released.
    std::lock_guard<std::mutex> guard(find->lock);
    if (!NextEntry(*find, &found)) {
      SetLastError(ERROR_NO_MORE_FILES);
      return FALSE;
    }
  }
  Fill(found, data);
  return TRUE;
}

}  // namespace

HANDLE FindFirstFileW(LPCWSTR pattern, WIN32_FIND_DATAW* data) { return FindFirst(pattern, data); }

HANDLE FindFirstFileA(LPCSTR pattern, WIN32_FIND_DATAA* data) {
  bool ok = false;
  // A pattern that cannot be converted to UTF-16 is reported as ERROR_INVALID_PARAMETER.
  const std::u16string wide = Platform::AnsiToWide(pattern, &ok);
  if (!ok) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  return FindFirst(wide.c_str(), data);
}

BOOL FindNextFileW(HANDLE find, WIN32_FIND_DATAW* data) { return FindNext(find, data); }

BOOL FindNextFileA(HANDLE find, WIN32_FIND_DATAA* data) { return FindNext(find, data); }

// The kind check makes FindClose fail with ERROR_INVALID_HANDLE on any handle that is not a
// search.
BOOL FindClose(HANDLE find) { return Platform::CloseObject(find, PlatformObjectKind::Find) ? TRUE : FALSE; }
