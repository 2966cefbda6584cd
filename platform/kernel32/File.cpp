// Files: CreateFile and the operations on an open file, and the operations on
// one file by name (delete, copy, move, attributes). A file handle is a
// host file descriptor; share modes are not enforced (the host has none).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "KernelObject.h"
#include "PlatformPath.h"

namespace {

// Access bits that CreateFileW counts as asking to read or write, besides GENERIC_READ and
// GENERIC_WRITE; GENERIC_ALL counts as both, and append-only access counts as write.
constexpr DWORD kGenericAll = 0x10000000u;
constexpr DWORD kFileReadData = 0x1;
constexpr DWORD kFileWriteData = 0x2;
constexpr DWORD kFileAppendData = 0x4;

// The object behind a file handle. It owns the host descriptor, and its destructor closes it; when
// delete-on-close was asked for, it also unlinks the host path and refreshes the parent folder's
// listing, so the file vanishes only when the object goes away.
struct FileObject final : PlatformObject {
  FileObject() : PlatformObject(PlatformObjectKind::File) {}
  ~FileObject() override {
    if (fd >= 0) close(fd);
    if (deleteOnClose) {
      unlink(host.c_str());
      Platform::InvalidateFolderListing(Platform::HostParentFolder(host));
    }
  }
  // -1 until CreateFileW stores an opened descriptor; the destructor closes only a descriptor that
  // is 0 or above.
  int fd = -1;
  std::string host;
  // Taken from the access mask at open. ReadFile, WriteFile, SetEndOfFile and FlushFileBuffers
  // check these flags and answer ERROR_ACCESS_DENIED before touching the descriptor.
  bool canRead = false;
  bool canWrite = false;
  bool deleteOnClose = false;
};

// Sets ERROR_INVALID_HANDLE when the handle names no file object, so callers only return their own
// failure value.
Platform::ObjectRef<FileObject> LookupFile(HANDLE handle) {
  auto file = Platform::LookupObject<FileObject>(handle, PlatformObjectKind::File);
  if (!file) SetLastError(ERROR_INVALID_HANDLE);
  return file;
}

// Read-only in the Windows sense: no write bit for owner, group or others. Mode 0444 gives true
// and 0644 gives false; a folder or a failed stat gives false.
bool IsReadOnlyEntry(const std::string& host) {
  struct stat st {};
  return stat(host.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) && (st.st_mode & 0222) == 0;
}

// Resolves a path that must name an existing entry: the Windows errors for
// a missing file and a missing folder.
bool ResolveExisting(LPCWSTR path, Platform::ResolvedPath* resolved) {
  // Not existing is split by how far resolution got: a missing last name is ERROR_FILE_NOT_FOUND,
  // and a missing folder on the way is ERROR_PATH_NOT_FOUND.
  DWORD error = 0;
  if (!Platform::ResolvePath(path, resolved, &error)) {
    SetLastError(error);
    return false;
  }
  if (resolved->status != Platform::ResolvedPath::Exists) {
    SetLastError(resolved->status == Platform::ResolvedPath::MissingLast ? ERROR_FILE_NOT_FOUND
                                                                          : ERROR_PATH_NOT_FOUND);
    return false;
  }
  return true;
}

// Resolves a path that may name a new entry: an existing entry or a missing last name passes, and
// only a missing folder on the way fails.
bool ResolveTarget(LPCWSTR path, Platform::ResolvedPath* resolved) {
  DWORD error = 0;
  if (!Platform::ResolvePath(path, resolved, &error)) {
    SetLastError(error);
    return false;
  }
  if (resolved->status == Platform::ResolvedPath::MissingFolder) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  return true;
}

// Writes until every byte is out, retrying on EINTR. A write that returns 0 is turned into ENOSPC
// so the loop cannot spin. *written keeps the bytes written even on failure, which WriteFile
// passes on.
bool WriteAll(int fd, const std::uint8_t* data, std::size_t size, std::size_t* written) {
  *written = 0;
  while (*written < size) {
    const ssize_t n = write(fd, data + *written, size - *written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      errno = ENOSPC;
      return false;
    }
    *written += static_cast<std::size_t>(n);
  }
  return true;
}

// Copies a file's bytes, permission bits and times. The destination is
// created (or truncated when `overwrite`); on failure a destination made here
// is removed again, as Windows does.
bool CopyHostFile(const std::string& source, const std::string& target, bool overwrite) {
  const int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    SetLastError(Platform::ErrorFromErrno(errno));
    return false;
  }
  struct stat st {};
  fstat(in, &st);
  // Without overwrite, O_EXCL makes an existing target fail with EEXIST, reported as
  // ERROR_FILE_EXISTS, even if it appeared after the caller checked. The 0666 mode is replaced by
  // the source's bits once the copy succeeds.
  const int out = open(target.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (overwrite ? O_TRUNC : O_EXCL), 0666);
  if (out < 0) {
    // errno is saved before close() can change it.
    const int error = errno;
    close(in);
    SetLastError(error == EEXIST ? ERROR_FILE_EXISTS : Platform::ErrorFromErrno(error));
    return false;
  }
  std::vector<std::uint8_t> buffer(1 << 16);
  bool ok = true;
  int error = 0;
  for (;;) {
    const ssize_t n = read(in, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      error = errno;
      break;
    }
    if (n == 0) break;
    std::size_t written = 0;
    if (!WriteAll(out, buffer.data(), static_cast<std::size_t>(n), &written)) {
      ok = false;
      error = errno;
      break;
    }
  }
  // Permission bits and access and modification times are copied only after all bytes arrived.
  if (ok) {
    fchmod(out, st.st_mode & 07777);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    futimens(out, times);
  }
  // A failing close counts as a failed copy, since write errors can first be reported there.
  if (close(out) != 0 && ok) {
    ok = false;
    error = errno;
  }
  close(in);
  // The listing is refreshed in both cases, because the target may have been created here.
  Platform::InvalidateFolderListing(Platform::HostParentFolder(target));
  if (!ok) {
    unlink(target.c_str());
    SetLastError(Platform::ErrorFromErrno(error));
  }
  return ok;
}

// Uses lstat, so a symbolic link and the entry it points to count as different entries. Either
// entry missing gives false.
bool SameEntry(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  if (lstat(a.c_str(), &sa) != 0 || lstat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

// ---- CreateFile ----

HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD /*shareMode*/, LPSECURITY_ATTRIBUTES /*attributes*/,
                   DWORD disposition, DWORD flags, HANDLE /*templateFile*/) {
  // Windows numbers the five dispositions from CREATE_NEW to TRUNCATE_EXISTING one after another,
  // so one range test rejects every other value.
  if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  const bool wantRead = (access & (GENERIC_READ | kGenericAll | kFileReadData)) != 0;
  const bool wantWrite = (access & (GENERIC_WRITE | kGenericAll | kFileWriteData | kFileAppendData)) != 0;
  // Truncating needs write access.
  if (disposition == TRUNCATE_EXISTING && !wantWrite) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  Platform::ResolvedPath resolved;
  if (!ResolveTarget(name, &resolved)) return INVALID_HANDLE_VALUE;
  // A path ending in a separator, or the root, is never a file: ERROR_ACCESS_DENIED when the entry
  // exists, ERROR_INVALID_NAME when it does not.
  if (resolved.trailingSeparator || resolved.isRoot) {
    SetLastError(resolved.status == Platform::ResolvedPath::Exists ? ERROR_ACCESS_DENIED : ERROR_INVALID_NAME);
    return INVALID_HANDLE_VALUE;
  }
  const bool exists = resolved.status == Platform::ResolvedPath::Exists;
  if (exists) {
    struct stat st {};
    if (stat(resolved.host.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      SetLastError(ERROR_ACCESS_DENIED);   // a folder is no file to open
      return INVALID_HANDLE_VALUE;
    }
    if (disposition == CREATE_NEW) {
      SetLastError(ERROR_FILE_EXISTS);
      return INVALID_HANDLE_VALUE;
    }
    const bool truncates = disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING;
    // A read-only file may not be written, truncated or marked delete-on-close. This is checked
    // here from its mode bits rather than left to open().
    if ((wantWrite || truncates || (flags & FILE_FLAG_DELETE_ON_CLOSE) != 0) && IsReadOnlyEntry(resolved.host)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return INVALID_HANDLE_VALUE;
    }
  } else if (disposition == OPEN_EXISTING || disposition == TRUNCATE_EXISTING) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }

  // An access mask with neither read nor write, as used just to query a file, still opens the file
  // read-only.
  const int accessMode = wantRead && wantWrite ? O_RDWR : wantWrite ? O_WRONLY : O_RDONLY;
  // A temporary file holds a copy of someone's data: only its owner reads it.
  const mode_t mode = (flags & FILE_ATTRIBUTE_READONLY) != 0    ? 0444
                      : (flags & FILE_ATTRIBUTE_TEMPORARY) != 0 ? 0600
                                                                : 0666;
  // The mode bits chosen above matter only when open() creates the file.
  const char* host = resolved.host.c_str();
  int fd = -1;
  bool existed = false;
  switch (disposition) {
    // Existing files were refused above; EEXIST here means the file appeared since that check.
    case CREATE_NEW:
      fd = open(host, accessMode | O_CLOEXEC | O_CREAT | O_EXCL, mode);
      if (fd < 0 && errno == EEXIST) {
        SetLastError(ERROR_FILE_EXISTS);
        return INVALID_HANDLE_VALUE;
      }
      break;
    // First open with O_EXCL; on EEXIST open the existing file. If that file vanished in between
    // (ENOENT), try again, up to four rounds. For an existing file: first open fails with EEXIST,
    // second succeeds, existed becomes true, the loop ends.
    case CREATE_ALWAYS:
    case OPEN_ALWAYS: {
      const int extra = disposition == CREATE_ALWAYS ? O_TRUNC : 0;
      // Creating exclusively first tells reliably whether the file was there.
      for (int attempt = 0; attempt < 4 && fd < 0; ++attempt) {
        fd = open(host, accessMode | O_CLOEXEC | O_CREAT | O_EXCL, mode);
        if (fd >= 0 || errno != EEXIST) break;
        fd = open(host, accessMode | O_CLOEXEC | extra);
        if (fd >= 0) existed = true;
        else if (errno != ENOENT) break;
      }
      break;
    }
    case OPEN_EXISTING:
      fd = open(host, accessMode | O_CLOEXEC);
      break;
    case TRUNCATE_EXISTING:
      fd = open(host, accessMode | O_CLOEXEC | O_TRUNC);
      break;
  }
  // ENOENT for a path that did not exist at resolution is reported as ERROR_FILE_NOT_FOUND; other
  // errno values are translated.
  if (fd < 0) {
    const int error = errno;
    SetLastError(error == ENOENT && !exists ? ERROR_FILE_NOT_FOUND : Platform::ErrorFromErrno(error));
    return INVALID_HANDLE_VALUE;
  }
  // Only the ALWAYS dispositions set existed, so the listing is refreshed unless they opened an
  // entry that was already there.
  if (!exists || !existed) Platform::InvalidateFolderListing(resolved.hostFolder);

  auto* file = new FileObject;
  file->fd = fd;
  file->host = resolved.host;
  file->canRead = wantRead;
  file->canWrite = wantWrite;
  file->deleteOnClose = (flags & FILE_FLAG_DELETE_ON_CLOSE) != 0;
  // The registry takes the new object, and the returned handle refers to it from here on.
  HANDLE handle = Platform::RegisterObject(file);
  // A successful CREATE_ALWAYS or OPEN_ALWAYS on a file that was there leaves
  // ERROR_ALREADY_EXISTS; every other success clears the last error.
  const bool reportExisting = existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS);
  SetLastError(reportExisting ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return handle;
}

// The name is converted from the ANSI code page. Conversion fails only for a null name, which gets
// ERROR_PATH_NOT_FOUND.
HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES attributes, DWORD disposition,
                   DWORD flags, HANDLE templateFile) {
  bool ok = false;
  const std::u16string wide = Platform::AnsiToWide(name, &ok);
  if (!ok) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  return CreateFileW(wide.c_str(), access, shareMode, attributes, disposition, flags, templateFile);
}

// ---- reading and writing ----

// The OVERLAPPED argument is accepted and ignored: the layer's files are
// never opened for overlapped use, and the library passes none.
BOOL ReadFile(HANDLE handle, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead, OVERLAPPED* /*overlapped*/) {
  // Zeroed first so the count is defined on every early failure.
  if (bytesRead != nullptr) *bytesRead = 0;
  auto file = LookupFile(handle);
  if (!file) return FALSE;
  if (!file->canRead) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (buffer == nullptr && bytesToRead != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto* out = static_cast<std::uint8_t*>(buffer);
  DWORD total = 0;
  // read() may return fewer bytes than asked; the loop keeps reading until the request is filled
  // or end of file.
  while (total < bytesToRead) {
    const ssize_t n = read(file->fd, out + total, bytesToRead - total);
    if (n < 0) {
      if (errno == EINTR) continue;
      // On an error the bytes already read are still reported.
      if (bytesRead != nullptr) *bytesRead = total;
      SetLastError(Platform::ErrorFromErrno(errno));
      return FALSE;
    }
    if (n == 0) break;   // end of file: success with fewer bytes
    total += static_cast<DWORD>(n);
  }
  if (bytesRead != nullptr) *bytesRead = total;
  return TRUE;
}

// As in ReadFile, the count starts at zero; on a failed write it holds the bytes WriteAll got out
// before the error.
BOOL WriteFile(HANDLE handle, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten, OVERLAPPED* /*overlapped*/) {
  if (bytesWritten != nullptr) *bytesWritten = 0;
  auto file = LookupFile(handle);
  if (!file) return FALSE;
  if (!file->canWrite) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (buffer == nullptr && bytesToWrite != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::size_t written = 0;
  // A null buffer with zero bytes is accepted: WriteAll's loop never runs.
  const bool ok = WriteAll(file->fd, static_cast<const std::uint8_t*>(buffer), bytesToWrite, &written);
  if (bytesWritten != nullptr) *bytesWritten = static_cast<DWORD>(written);
  if (!ok) {
    SetLastError(Platform::ErrorFromErrno(errno));
    return FALSE;
  }
  return TRUE;
}

// ---- file pointer and size ----

namespace {

// Moves the file pointer: false with the error set, the pointer unchanged.
bool MoveFilePointer(FileObject& file, long long distance, DWORD method, long long* newPosition,
                     long long limit = -1) {
  // The base is 0 for FILE_BEGIN, the current offset for FILE_CURRENT, and the size from fstat for
  // FILE_END. The pointer is set with one lseek only after every check has passed, so a rejected
  // move leaves it where it was.
  long long base = 0;
  switch (method) {
    case FILE_BEGIN:
      break;
    case FILE_CURRENT:
      base = lseek(file.fd, 0, SEEK_CUR);
      break;
    case FILE_END: {
      struct stat st {};
      base = fstat(file.fd, &st) == 0 ? st.st_size : -1;
      break;
    }
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return false;
  }
  if (base < 0) {
    SetLastError(Platform::ErrorFromErrno(errno));
    return false;
  }
  long long target = 0;
  // A sum beyond the range of long long, such as a base near LLONG_MAX plus a positive distance,
  // fails instead of wrapping around.
  if (__builtin_add_overflow(base, distance, &target)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  if (target < 0) {
    SetLastError(ERROR_NEGATIVE_SEEK);
    return false;
  }
  // limit is used only by SetFilePointer without a high word; it caps the result at 32 bits.
  if (limit >= 0 && target > limit) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  if (lseek(file.fd, target, SEEK_SET) < 0) {
    SetLastError(Platform::ErrorFromErrno(errno));
    return false;
  }
  *newPosition = target;
  return true;
}

}  // namespace

// With distanceHigh, the move is the 64-bit value high:low; high 0xFFFFFFFF with low 0xFFFFFFFE
// gives -2. Without it, the signed 32-bit distance is used: from offset 10, a distance of -20
// gives a target of -10 and ERROR_NEGATIVE_SEEK.
DWORD SetFilePointer(HANDLE handle, LONG distance, PLONG distanceHigh, DWORD method) {
  auto file = LookupFile(handle);
  if (!file) return INVALID_SET_FILE_POINTER;
  long long move;
  long long limit = -1;
  if (distanceHigh != nullptr) {
    move = static_cast<long long>((static_cast<unsigned long long>(static_cast<DWORD>(*distanceHigh)) << 32) |
                                  static_cast<DWORD>(distance));
  } else {
    move = distance;      // a signed 32-bit move; the result must fit in 32 bits
    limit = 0xFFFFFFFFLL;
  }
  long long position = 0;
  if (!MoveFilePointer(*file, move, method, &position, limit)) return INVALID_SET_FILE_POINTER;
  // The high half of the new offset goes back through distanceHigh.
  if (distanceHigh != nullptr) *distanceHigh = static_cast<LONG>(static_cast<unsigned long long>(position) >> 32);
  // A low word of 0xFFFFFFFF is a valid answer; callers tell it from an error by the last error.
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(position & 0xFFFFFFFF);
}

BOOL SetFilePointerEx(HANDLE handle, LARGE_INTEGER distance, PLARGE_INTEGER newPosition, DWORD method) {
  auto file = LookupFile(handle);
  if (!file) return FALSE;
  long long position = 0;
  if (!MoveFilePointer(*file, distance.QuadPart, method, &position)) return FALSE;
  if (newPosition != nullptr) newPosition->QuadPart = position;
  return TRUE;
}

// Returns the low 32 bits and puts the high ones in *sizeHigh; a size of 0x100000005 returns 5
// with *sizeHigh set to 1. ERROR_SUCCESS lets callers tell a low word equal to INVALID_FILE_SIZE
// from an error.
DWORD GetFileSize(HANDLE handle, LPDWORD sizeHigh) {
  auto file = LookupFile(handle);
  if (!file) return INVALID_FILE_SIZE;
  struct stat st {};
  if (fstat(file->fd, &st) != 0) {
    SetLastError(Platform::ErrorFromErrno(errno));
    return INVALID_FILE_SIZE;
  }
  const auto size = static_cast<unsigned long long>(st.st_size);
  if (sizeHigh != nullptr) *sizeHigh = static_cast<DWORD>(size >> 32);
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(size & 0xFFFFFFFF);
}

// The 64-bit form needs a place for the size, so a null pointer is ERROR_INVALID_PARAMETER.
BOOL GetFileSizeEx(HANDLE handle, PLARGE_INTEGER size) {
  auto file = LookupFile(handle);
  if (!file) return FALSE;
  if (size == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  struct stat st {};
  if (fstat(file->fd, &st) != 0) {
    SetLastError(Platform::ErrorFromErrno(errno));
    return FALSE;
  }
  size->QuadPart = st.st_size;
  return TRUE;
}

// The file ends at the current pointer: ftruncate cuts it there, or extends it with zero bytes
// when the pointer lies past the end. The pointer itself does not move.
BOOL SetEndOfFile(HANDLE handle) {
  auto file = LookupFile(handle);
  if (!file) return FALSE;
  if (!file->canWrite) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  const off_t position = lseek(file->fd, 0, SEEK_CUR);
  if (position < 0 || ftruncate(file->fd, position) != 0) {
    SetLastError(Platform::ErrorFromErrno(errno));
    return FALSE;
  }
  return TRUE;
}

// fsync fails with EINVAL or EROFS on descriptors that cannot be synced; those count as flushed.
BOOL FlushFileBuffers(HANDLE handle) {
  auto file = LookupFile(handle);
  if (!file) return FALSE;
  if (!file->canWrite) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (fsync(file->fd) != 0 && errno != EINVAL && errno != EROFS) {
    SetLastError(Platform::ErrorFromErrno(errno));
    return FALSE;
  }
  return TRUE;
}

// Times come from the open descriptor, so a file renamed since opening still answers. Each of the
// three outputs may be null.
BOOL GetFileTime(HANDLE handle, LPFILETIME creation, LPFILETIME lastAccess, LPFILETIME lastWrite) {
  auto file = LookupFile(handle);
  if (!file) return FALSE;
  Platform::HostFileInfo info;
  if (!Platform::QueryHostFile(file->fd, &info)) {
    SetLastError(Platform::ErrorFromErrno(errno));
    return FALSE;
  }
  if (creation != nullptr) *creation = info.creation;
  if (lastAccess != nullptr) *lastAccess = info.lastAccess;
  if (lastWrite != nullptr) *lastWrite = info.lastWrite;
  return TRUE;
}

// ---- files by name ----

BOOL DeleteFileW(LPCWSTR name) {
  // Uses lstat, so a symbolic link is judged as itself: it is deleted whatever its mode bits.
  // unlink then removes the link, not the entry it points to.
  Platform::ResolvedPath resolved;
  if (!ResolveExisting(name, &resolved)) return FALSE;
  struct stat st {};
  if (lstat(resolved.host.c_str(), &st) != 0) {
    SetLastError(Platform::ErrorFromErrno(errno));
    return FALSE;
  }
  // Folders are removed with RemoveDirectory, and read-only files not at all.
  if (S_ISDIR(st.st_mode) || (!S_ISLNK(st.st_mode) && (st.st_mode & 0222) == 0)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (unlink(resolved.host.c_str()) != 0) {
    SetLastError(Platform::ErrorFromErrno(errno));
    return FALSE;
  }
  Platform::InvalidateFolderListing(resolved.hostFolder);
  return TRUE;
}

// A null name gets ERROR_PATH_NOT_FOUND; any other name goes through the ANSI code page.
BOOL DeleteFileA(LPCSTR name) {
  bool ok = false;
  const std::u16string wide = Platform::AnsiToWide(name, &ok);
  if (!ok) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  return DeleteFileW(wide.c_str());
}

// The source is checked with stat, so a link to a folder is refused like a folder, and a link to a
// file copies that file's bytes.
BOOL CopyFileW(LPCWSTR existing, LPCWSTR newName, BOOL failIfExists) {
  Platform::ResolvedPath source;
  if (!ResolveExisting(existing, &source)) return FALSE;
  struct stat sourceStat {};
  if (stat(source.host.c_str(), &sourceStat) != 0) {
    SetLastError(Platform::ErrorFromErrno(errno));
    return FALSE;
  }
  if (S_ISDIR(sourceStat.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  Platform::ResolvedPath target;
  if (!ResolveTarget(newName, &target)) return FALSE;
  if (target.status == Platform::ResolvedPath::Exists) {
    if (failIfExists) {
      SetLastError(ERROR_FILE_EXISTS);
      return FALSE;
    }
    struct stat targetStat {};
    if (stat(target.host.c_str(), &targetStat) == 0) {
      // Truncating the target would destroy the source when both are one file.
      if (targetStat.st_dev == sourceStat.st_dev && targetStat.st_ino == sourceStat.st_ino) {
        SetLastError(ERROR_SHARING_VIOLATION);
        return FALSE;
      }
      // Folders and read-only targets are not overwritten.
      if (S_ISDIR(targetStat.st_mode) || (targetStat.st_mode & 0222) == 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
      }
    }
  }
  // With failIfExists, O_EXCL in CopyHostFile also refuses a target created after the checks
  // above.
  return CopyHostFile(source.host, target.host, !failIfExists) ? TRUE : FALSE;
}

// Both names are converted before either is used; a null in either gives ERROR_PATH_NOT_FOUND.
BOOL CopyFileA(LPCSTR existing, LPCSTR newName, BOOL failIfExists) {
  bool okSource = false, okTarget = false;
  const std::u16string source = Platform::AnsiToWide(existing, &okSource);
  const std::u16string target = Platform::AnsiToWide(newName, &okTarget);
  if (!okSource || !okTarget) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  return CopyFileW(source.c_str(), target.c_str(), failIfExists);
}

BOOL MoveFileExW(LPCWSTR existing, LPCWSTR newName, DWORD flags) {
  Platform::ResolvedPath source;
  if (!ResolveExisting(existing, &source)) return FALSE;
  // The root cannot be moved.
  if (source.isRoot) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  Platform::ResolvedPath target;
  if (!ResolveTarget(newName, &target)) return FALSE;
  std::string targetHost = target.host;
  bool replace = false;
  if (target.status == Platform::ResolvedPath::Exists) {
    // Source and target resolve to one entry when only the case differs: /x/a.txt to "A.TXT"
    // renames to /x/A.TXT. If that name is already the source's, nothing needs doing.
    if (SameEntry(source.host, target.host)) {
      // A new case for the same name ("a.txt" -> "A.TXT"): rename to the name as given.
      targetHost = target.hostFolder + (target.hostFolder == "/" ? "" : "/") + Platform::Utf16ToUtf8(target.LastName());
      if (targetHost == source.host) return TRUE;
      replace = true;
    } else {
      // An existing target is replaced only with MOVEFILE_REPLACE_EXISTING; otherwise
      // ERROR_ALREADY_EXISTS.
      if ((flags & MOVEFILE_REPLACE_EXISTING) == 0) {
        SetLastError(ERROR_ALREADY_EXISTS);
        return FALSE;
      }
      struct stat targetStat {};
      if (stat(target.host.c_str(), &targetStat) == 0 &&
          (S_ISDIR(targetStat.st_mode) || (targetStat.st_mode & 0222) == 0)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
      }
      replace = true;
    }
  }
  int result;
  // rename() swaps the target for the source in one step.
  if (replace) {
    result = rename(source.host.c_str(), targetHost.c_str());
  } else {
    // Never replace an entry that appeared since the check.
    result = renameat2(AT_FDCWD, source.host.c_str(), AT_FDCWD, targetHost.c_str(), RENAME_NOREPLACE);
    // When renameat2 or RENAME_NOREPLACE is not supported (EINVAL, ENOSYS), an existing target is
    // checked with lstat before a plain rename.
    if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
      struct stat st {};
      if (lstat(targetHost.c_str(), &st) == 0) {
        SetLastError(ERROR_ALREADY_EXISTS);
        return FALSE;
      }
      result = rename(source.host.c_str(), targetHost.c_str());
    }
  }
  // Across file systems (EXDEV), and only with MOVEFILE_COPY_ALLOWED, a file other than a folder
  // is copied and the source then unlinked. The copy overwrites only when replacing was already
  // decided.
  if (result != 0 && errno == EXDEV && (flags & MOVEFILE_COPY_ALLOWED) != 0) {
    struct stat st {};
    if (stat(source.host.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) {
      SetLastError(ERROR_NOT_SAME_DEVICE);
      return FALSE;
    }
    if (!CopyHostFile(source.host, targetHost, replace)) return FALSE;
    unlink(source.host.c_str());
    result = 0;
  }
  // EEXIST here comes from RENAME_NOREPLACE finding a target that appeared after the checks.
  if (result != 0) {
    SetLastError(errno == EEXIST ? ERROR_ALREADY_EXISTS : Platform::ErrorFromErrno(errno));
    return FALSE;
  }
  // Both folders changed: one lost a name, the other gained one.
  Platform::InvalidateFolderListing(source.hostFolder);
  Platform::InvalidateFolderListing(target.hostFolder);
  if ((flags & MOVEFILE_WRITE_THROUGH) != 0) {
    // The new name is on disk only once the folder that holds it is.
    const std::string folder = target.hostFolder.empty() ? std::string("/") : target.hostFolder;
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
      SetLastError(Platform::ErrorFromErrno(errno));
      return FALSE;
    }
    const int synced = fsync(fd);
    // errno is saved before close() can change it.
    const int syncErrno = errno;
    close(fd);
    if (synced != 0) {
      SetLastError(Platform::ErrorFromErrno(syncErrno));
      return FALSE;
    }
  }
  return TRUE;
}

// MoveFile may move a file, but not a folder, to another file system.
BOOL MoveFileW(LPCWSTR existing, LPCWSTR newName) { return MoveFileExW(existing, newName, MOVEFILE_COPY_ALLOWED); }

// Both names are converted before either is used; a null in either gives ERROR_PATH_NOT_FOUND.
BOOL MoveFileExA(LPCSTR existing, LPCSTR newName, DWORD flags) {
  bool okSource = false, okTarget = false;
  const std::u16string source = Platform::AnsiToWide(existing, &okSource);
  const std::u16string target = Platform::AnsiToWide(newName, &okTarget);
  if (!okSource || !okTarget) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  return MoveFileExW(source.c_str(), target.c_str(), flags);
}

// Like MoveFileW, allows a file to be copied to another file system.
BOOL MoveFileA(LPCSTR existing, LPCSTR newName) { return MoveFileExA(existing, newName, MOVEFILE_COPY_ALLOWED); }

// The attributes are those QueryHostFile reports for the resolved host path. A missing entry gives
// INVALID_FILE_ATTRIBUTES, with the not-found error ResolveExisting chose.
DWORD GetFileAttributesW(LPCWSTR name) {
  Platform::ResolvedPath resolved;
  if (!ResolveExisting(name, &resolved)) return INVALID_FILE_ATTRIBUTES;
  Platform::HostFileInfo info;
  if (!Platform::QueryHostFile(resolved.host, &info)) {
    SetLastError(Platform::ErrorFromErrno(errno));
    return INVALID_FILE_ATTRIBUTES;
  }
  return info.attributes;
}

// A null name gets ERROR_PATH_NOT_FOUND; any other name goes through the ANSI code page.
DWORD GetFileAttributesA(LPCSTR name) {
  bool ok = false;
  const std::u16string wide = Platform::AnsiToWide(name, &ok);
  if (!ok) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_FILE_ATTRIBUTES;
  }
  return GetFileAttributesW(wide.c_str());
}
