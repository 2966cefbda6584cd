// Windows paths on drive Z: over the host file system. Game data names its
// files with any case, so every component is matched case-insensitively
// against the real folder: an exact match first (one lstat for a path whose
// case is right, the common case), then a cached listing of the folder.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <ctime>
#include <memory>
#include <mutex>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "PlatformPath.h"

namespace Platform {

namespace {

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

// ---- the current folder ----

std::u16string WorkingFolderAsWindowsPath() {
  std::string cwd;
  std::vector<char> buffer(PATH_MAX);
  for (;;) {
    if (getcwd(buffer.data(), buffer.size()) != nullptr) {
      cwd = buffer.data();
      break;
    }
    if (errno != ERANGE || buffer.size() > (1u << 20)) {
      cwd.assign(1, '/');
      break;
    }
    buffer.resize(buffer.size() * 2);
  }
  return HostToWindowsPath(cwd);
}

struct CurrentFolderState {
  std::mutex lock;
  std::u16string path;
};

CurrentFolderState& CurrentState() {
  // Never destroyed: other threads may still resolve paths while the process exits.
  static CurrentFolderState* state = [] {
    auto* created = new CurrentFolderState;
    created->path = WorkingFolderAsWindowsPath();
    return created;
  }();
  return *state;
}

// The layer's current folder starts as the process's working folder at launch.
const bool g_currentFolderTaken = (CurrentState(), true);

// ---- the listing cache ----

struct FolderListing {
  struct timespec mtime {};
  dev_t device = 0;
  ino_t inode = 0;
  long long listedAt = 0;       // host wall-clock seconds when the listing was taken
  std::unordered_map<std::u16string, std::string> byFoldedName;
};

struct ListingCache {
  std::mutex lock;
  std::unordered_map<std::string, std::shared_ptr<const FolderListing>> folders;
};

ListingCache& Listings() {
  static ListingCache* cache = new ListingCache;
  return *cache;
}

constexpr std::size_t kMaxCachedFolders = 1024;

bool SameStamp(const FolderListing& listing, const struct stat& folder) {
  return listing.mtime.tv_sec == folder.st_mtim.tv_sec && listing.mtime.tv_nsec == folder.st_mtim.tv_nsec &&
         listing.device == folder.st_dev && listing.inode == folder.st_ino;
}

// A folder's modification time has the file system's granularity (a clock
// tick, or worse): an entry made in the same tick as the listing leaves it
// unchanged. So a listing taken within that window of the folder's last
// change is trusted for hits only; a miss lists the folder again.
bool Settled(const FolderListing& listing) { return listing.listedAt - listing.mtime.tv_sec >= 2; }

std::shared_ptr<const FolderListing> ListFolder(const std::string& hostFolder, const struct stat& before) {
  auto listing = std::make_shared<FolderListing>();
  listing->mtime = before.st_mtim;
  listing->device = before.st_dev;
  listing->inode = before.st_ino;
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  listing->listedAt = now.tv_sec;
  DIR* dir = opendir(hostFolder.c_str());
  if (dir == nullptr) return nullptr;
  while (struct dirent* entry = readdir(dir)) {
    const std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    std::u16string folded = FoldCase(Utf8ToUtf16(name));
    auto [found, inserted] = listing->byFoldedName.emplace(std::move(folded), std::string(name));
    // Two names that differ only in case: take the smaller one, whatever the
    // order the folder lists them in, so that the choice is stable.
    if (!inserted && std::string(name) < found->second) found->second = std::string(name);
  }
  closedir(dir);
  return listing;
}

std::string JoinHost(const std::string& folder, std::string_view name) {
  std::string joined = folder;
  if (joined.empty() || joined.back() != '/') joined += '/';
  joined += name;
  return joined;
}

bool EntryExists(const std::string& host) {
  struct stat st {};
  return lstat(host.c_str(), &st) == 0;
}

// Control characters never name a file, and '*' and '?' are wildcards (allowed
// only in a search pattern). Other characters Windows refuses (':', '<'...)
// are let through: a host name may hold them, and nothing of ours parses them.
bool IsInvalidNameChar(char16_t c, bool allowWildcards) {
  if (c < 0x20) return true;
  return (c == u'*' || c == u'?') && !allowWildcards;
}

std::vector<std::u16string_view> SplitComponents(std::u16string_view text) {
  std::vector<std::u16string_view> parts;
  std::size_t start = 0;
  while (start < text.size()) {
    while (start < text.size() && IsSeparator(text[start])) ++start;
    std::size_t end = start;
    while (end < text.size() && !IsSeparator(text[end])) ++end;
    if (end > start) parts.push_back(text.substr(start, end - start));
    start = end;
  }
  return parts;
}

}  // namespace

// ---- case folding ----

char16_t FoldCase(char16_t c) {
  if (c < 0x80) return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<char16_t>(c + 32);
  if (c >= 0x100 && c <= 0x17F) {
    if ((c <= 0x12F || (c >= 0x132 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) && (c % 2) == 0)
      return static_cast<char16_t>(c + 1);
    if (((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) && (c % 2) == 1)
      return static_cast<char16_t>(c + 1);
    if (c == 0x178) return 0xFF;
    return c;
  }
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return static_cast<char16_t>(c + 32);
  if (c >= 0x400 && c <= 0x40F) return static_cast<char16_t>(c + 80);
  if (c >= 0x410 && c <= 0x42F) return static_cast<char16_t>(c + 32);
  if (c >= 0xFF21 && c <= 0xFF3A) return static_cast<char16_t>(c + 32);
  return c;
}

std::u16string FoldCase(std::u16string_view text) {
  std::u16string folded(text);
  for (char16_t& c : folded) c = FoldCase(c);
  return folded;
}

// ---- wildcards ----

bool HasWildcard(std::u16string_view text) { return text.find_first_of(u"*?") != std::u16string_view::npos; }

namespace {

// Pattern tokens after the DOS conversion Windows applies to a search pattern.
enum : char32_t {
  kStar = 0x110000,   // '*': any run of characters
  kDosStar,           // '*' before '.': any run up to the name's last '.'
  kDosQm,             // '?': one character; at a '.' or the end it matches nothing
  kDosDot,            // '.' before '?', '*' or the end: a '.' or the end of the name
};

class WildcardMatcher {
 public:
  WildcardMatcher(const std::vector<char32_t>& tokens, std::u16string_view name)
      : tokens_(tokens), name_(name), memo_((tokens.size() + 1) * (name.size() + 1), 0) {
    lastDot_ = name.rfind(u'.');
  }
  bool Match(std::size_t p, std::size_t n) {
    char& seen = memo_[p * (name_.size() + 1) + n];
    if (seen != 0) return seen == 1;
    const bool result = MatchUncached(p, n);
    seen = result ? 1 : 2;
    return result;
  }

 private:
  bool MatchUncached(std::size_t p, std::size_t n) {
    const std::size_t size = name_.size();
    if (p == tokens_.size()) return n == size;
    const char32_t token = tokens_[p];
    switch (token) {
      case kStar:
        for (std::size_t k = n; k <= size; ++k)
          if (Match(p + 1, k)) return true;
        return false;
      case kDosStar: {
        const std::size_t limit = (lastDot_ != std::u16string_view::npos && lastDot_ >= n) ? lastDot_ : size;
        for (std::size_t k = n; k <= limit; ++k)
          if (Match(p + 1, k)) return true;
        return false;
      }
      case kDosQm:
        if (n < size && name_[n] != u'.') return Match(p + 1, n + 1);
        {
          std::size_t q = p;
          while (q < tokens_.size() && tokens_[q] == kDosQm) ++q;
          return Match(q, n);
        }
      case kDosDot:
        if (n == size) return Match(p + 1, n);
        return name_[n] == u'.' && Match(p + 1, n + 1);
      default:
        return n < size && FoldCase(name_[n]) == token && Match(p + 1, n + 1);
    }
  }

  const std::vector<char32_t>& tokens_;
  std::u16string_view name_;
  std::vector<char> memo_;
  std::size_t lastDot_;
};

}  // namespace

bool MatchWildcard(std::u16string_view pattern, std::u16string_view name) {
  std::vector<char32_t> tokens;
  tokens.reserve(pattern.size());
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char16_t c = pattern[i];
    const char16_t next = i + 1 < pattern.size() ? pattern[i + 1] : 0;
    if (c == u'?') {
      tokens.push_back(kDosQm);
    } else if (c == u'*') {
      tokens.push_back(next == u'.' ? kDosStar : kStar);
    } else if (c == u'.' && (next == u'?' || next == u'*' || next == 0)) {
      tokens.push_back(kDosDot);
    } else {
      tokens.push_back(FoldCase(c));
    }
  }
  WildcardMatcher matcher(tokens, name);
  return matcher.Match(0, 0);
}

// ---- Windows paths ----

bool NormalizePath(LPCWSTR path, NormalizedPath* out, DWORD* error) {
  if (path == nullptr || path[0] == 0) {
    *error = ERROR_PATH_NOT_FOUND;
    return false;
  }
  std::u16string_view rest(path);
  // "\\?\" only switches off Windows' own parsing, which ours does not do anyway.
  if (rest.size() >= 4 && IsSeparator(rest[0]) && IsSeparator(rest[1]) && rest[2] == u'?' && IsSeparator(rest[3]))
    rest.remove_prefix(4);
  else if (rest.size() >= 2 && IsSeparator(rest[0]) && IsSeparator(rest[1])) {
    *error = ERROR_PATH_NOT_FOUND;   // no network paths
    return false;
  }

  const std::u16string current = CurrentFolder();   // "Z:\..." always
  std::vector<std::u16string> components;
  char16_t drive = u'Z';
  auto startFromCurrent = [&] {
    for (std::u16string_view part : SplitComponents(std::u16string_view(current).substr(2)))
      components.emplace_back(part);
  };
  const bool hasDrive = rest.size() >= 2 && rest[1] == u':' &&
                        ((rest[0] >= u'A' && rest[0] <= u'Z') || (rest[0] >= u'a' && rest[0] <= u'z'));
  if (hasDrive) {
    drive = static_cast<char16_t>(rest[0] & ~0x20);
    rest.remove_prefix(2);
    // "Z:name" is relative to the current folder of that drive; only Z: has one.
    if ((rest.empty() || !IsSeparator(rest[0])) && drive == u'Z') startFromCurrent();
  } else if (!IsSeparator(rest[0])) {
    startFromCurrent();
  }

  out->trailingSeparator = !rest.empty() && IsSeparator(rest.back());
  for (std::u16string_view part : SplitComponents(rest)) {
    if (part == u".") continue;
    if (part == u"..") {
      if (!components.empty()) components.pop_back();
      continue;
    }
    components.emplace_back(part);
  }

  out->drive = drive;
  out->text.assign(1, drive);
  out->text += u":\\";
  for (std::size_t i = 0; i < components.size(); ++i) {
    if (i > 0) out->text += u'\\';
    if (i + 1 == components.size()) out->lastComponent = out->text.size();
    out->text += components[i];
  }
  if (components.empty()) out->lastComponent = out->text.size();
  return true;
}

std::string LookupFolderEntry(const std::string& hostFolder, std::u16string_view name) {
  struct stat folder {};
  if (stat(hostFolder.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode)) return {};
  const std::u16string folded = FoldCase(name);
  ListingCache& cache = Listings();
  {
    std::lock_guard<std::mutex> guard(cache.lock);
    auto found = cache.folders.find(hostFolder);
    if (found != cache.folders.end() && SameStamp(*found->second, folder)) {
      auto entry = found->second->byFoldedName.find(folded);
      if (entry != found->second->byFoldedName.end()) return entry->second;
      if (Settled(*found->second)) return {};
    }
  }
  // Listing outside the lock: a large folder must not hold up other lookups.
  std::shared_ptr<const FolderListing> listing = ListFolder(hostFolder, folder);
  if (listing == nullptr) return {};
  std::string result;
  auto entry = listing->byFoldedName.find(folded);
  if (entry != listing->byFoldedName.end()) result = entry->second;
  {
    std::lock_guard<std::mutex> guard(cache.lock);
    if (cache.folders.size() >= kMaxCachedFolders) cache.folders.clear();
    cache.folders[hostFolder] = std::move(listing);
  }
  return result;
}

void InvalidateFolderListing(const std::string& hostFolder) {
  ListingCache& cache = Listings();
  std::lock_guard<std::mutex> guard(cache.lock);
  cache.folders.erase(hostFolder);
}

std::string HostParentFolder(const std::string& host) {
  const std::size_t slash = host.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return host.substr(0, slash);
}

bool ResolvePath(LPCWSTR path, ResolvedPath* out, DWORD* error, bool allowWildcardsInLast) {
  NormalizedPath normalized;
  if (!NormalizePath(path, &normalized, error)) return false;
  if (normalized.drive != u'Z') {
    *error = ERROR_PATH_NOT_FOUND;
    return false;
  }
  const std::vector<std::u16string_view> components = SplitComponents(std::u16string_view(normalized.text).substr(2));
  for (std::size_t i = 0; i < components.size(); ++i) {
    const bool last = i + 1 == components.size();
    for (char16_t c : components[i]) {
      if (IsInvalidNameChar(c, last && allowWildcardsInLast)) {
        *error = ERROR_INVALID_NAME;
        return false;
      }
    }
  }
  out->windows = normalized.text;
  out->isRoot = components.empty();
  out->trailingSeparator = normalized.trailingSeparator;
  if (components.empty()) {
    out->status = ResolvedPath::Exists;
    out->host.assign(1, '/');
    out->hostFolder.assign(1, '/');
    return true;
  }

  std::vector<std::string> names;
  names.reserve(components.size());
  std::string exact;
  for (std::u16string_view part : components) {
    names.push_back(Utf16ToUtf8(part));
    exact += '/';
    exact += names.back();
  }
  const bool wildcardLast = allowWildcardsInLast && HasWildcard(components.back());
  if (!wildcardLast && EntryExists(exact)) {
    out->status = ResolvedPath::Exists;
    out->host = std::move(exact);
    out->hostFolder = HostParentFolder(out->host);
    return true;
  }

  std::string host = "/";
  for (std::size_t i = 0; i < components.size(); ++i) {
    const bool last = i + 1 == components.size();
    if (last) out->hostFolder = host;
    std::string candidate = JoinHost(host, names[i]);
    if (!(last && wildcardLast)) {
      if (EntryExists(candidate)) {
        host = std::move(candidate);
        continue;
      }
      std::string real = LookupFolderEntry(host, components[i]);
      if (!real.empty()) {
        host = JoinHost(host, real);
        continue;
      }
    }
    if (!last) {
      out->status = ResolvedPath::MissingFolder;
      return true;
    }
    // The folder must really be one for a missing last component to be creatable.
    struct stat folder {};
    if (stat(host.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode)) {
      out->status = ResolvedPath::MissingFolder;
      return true;
    }
    out->status = ResolvedPath::MissingLast;
    out->host = std::move(candidate);
    return true;
  }
  out->status = ResolvedPath::Exists;
  out->host = std::move(host);
  return true;
}

std::u16string HostToWindowsPath(const std::string& host) {
  std::string absolute = host;
  if (absolute.empty() || absolute[0] != '/') {
    std::vector<char> buffer(PATH_MAX);
    const char* cwd = getcwd(buffer.data(), buffer.size());
    absolute = JoinHost(cwd != nullptr ? cwd : "/", host);
  }
  std::u16string windows = u"Z:";
  const std::u16string wide = Utf8ToUtf16(absolute);
  for (std::u16string_view part : SplitComponents(wide)) {
    if (part == u".") continue;
    if (part == u"..") {
      const std::size_t slash = windows.find_last_of(u'\\');
      if (slash != std::u16string::npos) windows.resize(slash);
      continue;
    }
    windows += u'\\';
    windows += part;
  }
  if (windows.size() == 2) windows += u'\\';
  return windows;
}

std::u16string CurrentFolder() {
  CurrentFolderState& state = CurrentState();
  std::lock_guard<std::mutex> guard(state.lock);
  return state.path;
}

bool ChangeCurrentFolder(LPCWSTR path, DWORD* error) {
  ResolvedPath resolved;
  if (!ResolvePath(path, &resolved, error)) return false;
  if (resolved.status != ResolvedPath::Exists) {
    *error = resolved.status == ResolvedPath::MissingLast ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
    return false;
  }
  struct stat st {};
  if (stat(resolved.host.c_str(), &st) != 0) {
    *error = ErrorFromErrno(errno);
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    *error = ERROR_DIRECTORY;
    return false;
  }
  CurrentFolderState& state = CurrentState();
  std::lock_guard<std::mutex> guard(state.lock);
  if (chdir(resolved.host.c_str()) != 0) {
    *error = ErrorFromErrno(errno);
    return false;
  }
  // Kept with the real case of each folder, so that later lookups match exactly.
  state.path = HostToWindowsPath(resolved.host);
  return true;
}

DWORD ErrorFromErrno(int error) {
  switch (error) {
    case 0:
      return ERROR_SUCCESS;
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return ERROR_ACCESS_DENIED;
    case EEXIST:
      return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY:
      return ERROR_DIR_NOT_EMPTY;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return ERROR_DISK_FULL;
    case EMFILE:
    case ENFILE:
      return ERROR_TOO_MANY_OPEN_FILES;
    case EBADF:
      return ERROR_INVALID_HANDLE;
    case EINVAL:
      return ERROR_INVALID_PARAMETER;
    case ENAMETOOLONG:
      return ERROR_FILENAME_EXCED_RANGE;
    case EXDEV:
      return ERROR_NOT_SAME_DEVICE;
    case EBUSY:
    case ETXTBSY:
      return ERROR_SHARING_VIOLATION;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case ELOOP:
      return ERROR_INVALID_NAME;
    default:
      return ERROR_GEN_FAILURE;
  }
}

FILETIME FileTimeFromUnix(long long seconds, long nanoseconds) {
  // 100 ns intervals since 1601-01-01; 11644473600 s lie between 1601 and 1970.
  const long long ticks = (seconds + 11644473600LL) * 10000000LL + nanoseconds / 100;
  const unsigned long long value = ticks < 0 ? 0 : static_cast<unsigned long long>(ticks);
  FILETIME time;
  time.dwLowDateTime = static_cast<DWORD>(value & 0xFFFFFFFFu);
  time.dwHighDateTime = static_cast<DWORD>(value >> 32);
  return time;
}

namespace {

bool FillHostFileInfo(const struct statx& st, HostFileInfo* info) {
  const bool directory = S_ISDIR(st.stx_mode);
  // Read-only in the Windows sense: nobody may write it. (Checking access()
  // instead would make every file writable for root.)
  const bool readOnly = !directory && (st.stx_mode & 0222) == 0;
  info->isDirectory = directory;
  info->readOnly = readOnly;
  info->attributes = (directory ? FILE_ATTRIBUTE_DIRECTORY : 0) | (readOnly ? FILE_ATTRIBUTE_READONLY : 0);
  if (info->attributes == 0) info->attributes = FILE_ATTRIBUTE_NORMAL;
  info->size = directory ? 0 : st.stx_size;
  info->lastWrite = FileTimeFromUnix(st.stx_mtime.tv_sec, st.stx_mtime.tv_nsec);
  info->lastAccess = FileTimeFromUnix(st.stx_atime.tv_sec, st.stx_atime.tv_nsec);
  // Not every file system records a birth time; the last change is the best stand-in.
  if ((st.stx_mask & STATX_BTIME) != 0)
    info->creation = FileTimeFromUnix(st.stx_btime.tv_sec, st.stx_btime.tv_nsec);
  else
    info->creation = info->lastWrite;
  return true;
}

}  // namespace

bool QueryHostFile(const std::string& host, HostFileInfo* info) {
  struct statx st {};
  const unsigned mask = STATX_BASIC_STATS | STATX_BTIME;
  if (statx(AT_FDCWD, host.c_str(), 0, mask, &st) != 0 &&
      statx(AT_FDCWD, host.c_str(), AT_SYMLINK_NOFOLLOW, mask, &st) != 0)
    return false;
  return FillHostFileInfo(st, info);
}

bool QueryHostFile(int fd, HostFileInfo* info) {
  struct statx st {};
  if (statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &st) != 0) return false;
  return FillHostFileInfo(st, info);
}

// ---- public helpers ----

std::string ToHostPath(const WCHAR* windowsPath) {
  ResolvedPath resolved;
  DWORD error = 0;
  if (!ResolvePath(windowsPath, &resolved, &error)) return {};
  if (resolved.status == ResolvedPath::MissingFolder) return {};
  return resolved.host;
}

std::u16string FromHostPath(const std::string& hostPath) { return HostToWindowsPath(hostPath); }

namespace {

bool IsAsciiAlphanumeric(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

// "Z:\" or "Z:/" at `at`, not the end of a longer word.
bool DrivePathStarts(std::u16string_view text, std::size_t at) {
  if (at + 3 > text.size() || (text[at] != u'Z' && text[at] != u'z') || text[at + 1] != u':' ||
      !IsSeparator(text[at + 2]))
    return false;
  return at == 0 || !IsAsciiAlphanumeric(text[at - 1]);
}

std::mutex g_userTextFoldersLock;
std::vector<std::u16string> g_userTextFolders;

// What ends a word that may name a file: white space, quotes and brackets.
bool EndsName(char16_t c) {
  switch (c) {
    case u' ': case u'\t': case u'\r': case u'\n': case u'\u3000':
    case u'"': case u'\'': case u'`': case u',': case u';':
    case u'(': case u')': case u'[': case u']': case u'<': case u'>': case u'{': case u'}':
    case u'\u300C': case u'\u300D': case u'\u300E': case u'\u300F': case u'\u3010': case u'\u3011':
    case u'\uFF08': case u'\uFF09': case u'\uFF3B': case u'\uFF3D':
      return true;
    default:
      return false;
  }
}

// The lengths of the beginnings of `word` that end in a file extension (a
// dot and one to eight letters or digits), longest first: a name may be
// followed by text without a space ("a.pngが見つかりません").
std::vector<std::size_t> NameEnds(std::u16string_view word) {
  std::vector<std::size_t> ends;
  for (std::size_t dot = word.size(); dot-- > 0;) {
    if (word[dot] != u'.') continue;
    std::size_t end = dot + 1;
    while (end < word.size() && IsAsciiAlphanumeric(word[end])) ++end;
    if (end - dot - 1 >= 1 && end - dot - 1 <= 8) ends.push_back(end);
  }
  return ends;
}

// The host path of a file that `name` names relative to one of the folders:
// the first folder that holds it; else, for a name with a folder in it, the
// first folder that holds the name's first folder, where the longest of the
// name's folders it holds takes its real names and the rest stays as written,
// with "/" for "\\" (a missing file is named where it was looked for). Empty
// when neither.
std::string HostPathOfRelativeName(std::u16string_view name, const std::vector<std::u16string>& folders) {
  if (name.empty() || IsSeparator(name[0]) || name.find(u':') != std::u16string_view::npos) return {};
  for (const std::u16string& folder : folders) {
    const std::u16string full = folder + std::u16string(name);
    const std::string host = ToHostPath(full.c_str());
    HostFileInfo info;
    if (!host.empty() && QueryHostFile(host, &info) && !info.isDirectory) return host;
  }
  for (const std::u16string& folder : folders) {
    for (std::size_t separator = name.size(); separator-- > 0;) {
      if (!IsSeparator(name[separator])) continue;
      const std::u16string inside = folder + std::u16string(name.substr(0, separator));
      std::string host = ToHostPath(inside.c_str());
      HostFileInfo info;
      if (host.empty() || !QueryHostFile(host, &info) || !info.isDirectory) continue;
      std::u16string rest(name.substr(separator));
      std::replace(rest.begin(), rest.end(), u'\\', u'/');
      return host + Utf16ToUtf8(rest);
    }
  }
  return {};
}

// Text without paths on drive Z:, its relative file names as host paths.
void AppendRelativeNamesAsHostPaths(std::u16string_view text, const std::vector<std::u16string>& folders,
                                    std::u16string& out) {
  std::size_t at = 0;
  while (at < text.size()) {
    if (EndsName(text[at])) {
      out += text[at++];
      continue;
    }
    std::size_t end = at;
    while (end < text.size() && !EndsName(text[end])) ++end;
    const std::u16string_view word = text.substr(at, end - at);
    std::size_t taken = 0;
    if (!folders.empty()) {
      for (const std::size_t nameEnd : NameEnds(word)) {
        const std::string host = HostPathOfRelativeName(word.substr(0, nameEnd), folders);
        if (host.empty()) continue;
        out += Utf8ToUtf16(host);
        taken = nameEnd;
        break;
      }
    }
    out += word.substr(taken);
    at = end;
  }
}

std::u16string HostPathsWithFolders(std::u16string_view text, const std::vector<std::u16string>& folders) {
  std::u16string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    if (!DrivePathStarts(text, at)) {
      std::size_t end = at + 1;
      while (end < text.size() && !DrivePathStarts(text, end)) ++end;
      AppendRelativeNamesAsHostPaths(text.substr(at, end - at), folders, out);
      at = end;
      continue;
    }
    // Where the path ends is not written down: it runs to the end of its line,
    // and its longest folder prefix that the host knows gives the real names.
    std::size_t end = text.find_first_of(u"\r\n", at);
    if (end == std::u16string_view::npos) end = text.size();
    const std::u16string_view run = text.substr(at, end - at);
    std::string host = "/";
    std::size_t rest = 3;   // after "Z:\"
    for (std::size_t separator = run.size(); separator-- > 3;) {
      if (!IsSeparator(run[separator])) continue;
      const std::u16string folder(run.substr(0, separator));
      std::string found = ToHostPath(folder.c_str());
      if (!found.empty()) {
        host = std::move(found);
        rest = separator;
        break;
      }
    }
    out += Utf8ToUtf16(host);
    for (std::size_t i = rest; i < run.size(); ++i) out += run[i] == u'\\' ? u'/' : run[i];
    at = end;
  }
  return out;
}

}  // namespace

void SetUserTextFolders(std::vector<std::u16string> folders) {
  for (std::u16string& folder : folders) {
    if (!folder.empty() && !IsSeparator(folder.back())) folder += u'\\';
  }
  std::lock_guard<std::mutex> guard(g_userTextFoldersLock);
  g_userTextFolders = std::move(folders);
}

std::u16string HostPathsInText(std::u16string_view text) { return HostPathsWithFolders(text, {}); }

std::u16string HostPathsAndNamesInText(std::u16string_view text) {
  std::vector<std::u16string> folders;
  {
    std::lock_guard<std::mutex> guard(g_userTextFoldersLock);
    folders = g_userTextFolders;
  }
  return HostPathsWithFolders(text, folders);
}

std::string HostFileOpenProblem(std::u16string_view windowsPath) {
  const std::u16string path(windowsPath);
  const std::string host = ToHostPath(path.c_str());
  // A folder on the way that is missing, or a name no host path stands for.
  if (host.empty()) return std::generic_category().message(ENOENT);
  const int fd = open(host.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::generic_category().message(errno);
  struct stat info {};
  const bool folder = fstat(fd, &info) == 0 && S_ISDIR(info.st_mode);
  close(fd);
  return folder ? std::generic_category().message(EISDIR) : std::string();
}

}  // namespace Platform

// ---- GetFullPathName ----

DWORD GetFullPathNameW(LPCWSTR name, DWORD size, LPWSTR buffer, LPWSTR* filePart) {
  Platform::NormalizedPath normalized;
  DWORD error = 0;
  if (!Platform::NormalizePath(name, &normalized, &error)) {
    SetLastError(error);
    return 0;
  }
  std::u16string full = normalized.text;
  const bool root = normalized.lastComponent >= full.size();
  if (normalized.trailingSeparator && !root) full += u'\\';
  const DWORD result = Platform::CopyOutWide(full, buffer, size);
  if (filePart != nullptr) {
    *filePart = nullptr;
    if (result < size && buffer != nullptr && !root && !normalized.trailingSeparator)
      *filePart = buffer + normalized.lastComponent;
  }
  return result;
}

DWORD GetFullPathNameA(LPCSTR name, DWORD size, LPSTR buffer, LPSTR* filePart) {
  bool ok = false;
  const std::u16string wide = Platform::AnsiToWide(name, &ok);
  if (!ok) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  Platform::NormalizedPath normalized;
  DWORD error = 0;
  if (!Platform::NormalizePath(wide.c_str(), &normalized, &error)) {
    SetLastError(error);
    return 0;
  }
  std::u16string full = normalized.text;
  const bool root = normalized.lastComponent >= full.size();
  if (normalized.trailingSeparator && !root) full += u'\\';
  const DWORD result = Platform::CopyOutAnsi(full, buffer, size);
  if (filePart != nullptr) {
    *filePart = nullptr;
    if (result < size && buffer != nullptr && !root && !normalized.trailingSeparator) {
      const std::string folderPart = Platform::WideToAnsi(std::u16string_view(full).substr(0, normalized.lastComponent));
      *filePart = buffer + folderPart.size();
    }
  }
  return result;
}
