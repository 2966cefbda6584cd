// The Windows back end of the file layer. A read-only file is either a plain
// Windows file handle, or, when a cache or asynchronous reading is wanted,
// is served by a read thread of its own that spends its idle periods reading
// the next 128 KB ahead.
#include "MdFileWin.h"

#include <cstring>

#include "MdFile.h"
#include "MdLog.h"
#include "MdMemory.h"
#include "MdWinAPI.h"
#include "MdWindow.h"

namespace MdLib {

namespace {

// Reads and writes are split into chunks that a DWORD count holds.
constexpr std::int64_t kMaxChunk = 0x40000000;

// Both null and INVALID_HANDLE_VALUE mean no file: CreateFile reports failure with the latter, and
// closed fields hold the former.
bool IsValidFile(HANDLE file) { return file != nullptr && file != INVALID_HANDLE_VALUE; }

// Without a GetLastError entry a nonzero code is returned, so an ambiguous result from the
// callers' checks counts as a failure.
DWORD LastError() { return WinAPIData.GetLastErrorFunc != nullptr ? WinAPIData.GetLastErrorFunc() : 1; }

HANDLE OpenFileForReading(const WCHAR* path) {
  return WinCreateFile(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool ReadFileSize(HANDLE file, std::int64_t* size) {
  if (WinAPIData.GetFileSizeFunc == nullptr) return false;
  DWORD high = 0;
  const DWORD low = WinAPIData.GetFileSizeFunc(file, &high);
  // INVALID_FILE_SIZE can also be the true low word of a file over 4 GB, so it is a failure only
  // when the last error is set.
  if (low == INVALID_FILE_SIZE && LastError() != ERROR_SUCCESS) return false;
  *size = static_cast<std::int64_t>((static_cast<std::uint64_t>(high) << 32) | low);
  return true;
}

// Moves the file pointer with both words of the offset.
bool MoveFilePointer(HANDLE file, std::int64_t offset, DWORD method) {
  if (WinAPIData.SetFilePointerFunc == nullptr) return false;
  // The offset is split into two 32-bit words: 0x100000010 gives high 1 and low 0x10; a negative
  // offset keeps its sign in the high word.
  const std::uint64_t value = static_cast<std::uint64_t>(offset);
  LONG high = static_cast<LONG>(static_cast<DWORD>(value >> 32));
  const DWORD low =
      WinAPIData.SetFilePointerFunc(file, static_cast<LONG>(static_cast<DWORD>(value & 0xFFFFFFFFu)), &high, method);
  // As with the size, INVALID_SET_FILE_POINTER is a failure only together with a set last error.
  return !(low == INVALID_SET_FILE_POINTER && LastError() != ERROR_SUCCESS);
}

// Reads up to `bytes` from the file pointer on; the bytes read. `failed` is
// set when ReadFile reported an error.
std::int64_t ReadBytes(HANDLE file, void* dest, std::int64_t bytes, bool* failed) {
  *failed = false;
  if (WinAPIData.ReadFileFunc == nullptr) {
    *failed = true;
    return 0;
  }
  std::uint8_t* out = static_cast<std::uint8_t*>(dest);
  std::int64_t total = 0;
  while (total < bytes) {
    // A 3 GB read takes three calls of kMaxChunk bytes each, and the last may be shorter.
    const std::int64_t chunk = bytes - total < kMaxChunk ? bytes - total : kMaxChunk;
    DWORD got = 0;
    if (!WinAPIData.ReadFileFunc(file, out + total, static_cast<DWORD>(chunk), &got, nullptr)) {
      *failed = true;
      // On failure the partial count is kept only when it fits the chunk; a larger reported count
      // adds nothing.
      total += got <= chunk ? got : 0;
      break;
    }
    // Clamping keeps total from ever passing bytes.
    if (got > chunk) got = static_cast<DWORD>(chunk);
    total += got;
    if (got < chunk) break;   // the end of the file
  }
  return total;
}

void CloseWinHandle(HANDLE handle) {
  // Null and invalid handles, and a missing table entry, are skipped without a call.
  if (handle != nullptr && handle != INVALID_HANDLE_VALUE && WinAPIData.CloseHandleFunc != nullptr) {
    WinAPIData.CloseHandleFunc(handle);
  }
}

void SetEventSafe(HANDLE event) {
  if (WinAPIData.SetEventFunc != nullptr) WinAPIData.SetEventFunc(event);
}

void ResetEventSafe(HANDLE event) {
  if (WinAPIData.ResetEventFunc != nullptr) WinAPIData.ResetEventFunc(event);
}

DWORD WaitEvent(HANDLE event, DWORD milliseconds) {
  // WAIT_FAILED when the entry is missing: every caller then treats the event as not signalled.
  if (WinAPIData.WaitForSingleObjectFunc == nullptr) return WAIT_FAILED;
  return WinAPIData.WaitForSingleObjectFunc(event, milliseconds);
}

void SleepFor(DWORD milliseconds) {
  if (WinAPIData.SleepFunc != nullptr) WinAPIData.SleepFunc(milliseconds);
}

// Waits until the thread's exit code is no longer STILL_ACTIVE.
void WaitThreadExit(HANDLE thread, DWORD sleepMilliseconds) {
  if (WinAPIData.GetExitCodeThreadFunc == nullptr) return;
  for (;;) {
    DWORD code = 0;
    // A failed GetExitCodeThread also ends the wait, so a bad handle cannot loop here forever.
    if (!WinAPIData.GetExitCodeThreadFunc(thread, &code) || code != STILL_ACTIVE) return;
    SleepFor(sleepMilliseconds);
  }
}

// ---- the read thread ----

// The cache holds Cache[CacheStart, CacheStart + CacheHeld), the file bytes
// from CachePosition on. Bytes taken from the front only advance the start;
// the held bytes move to the front before the next read-ahead.
void FillCacheAhead(ReadOnlyFileWin& w, std::size_t& cacheStart) {
  // Nothing is read until the thread has opened the file, or while the cache is full.
  if (!IsValidFile(w.File) || w.CacheHeld >= static_cast<std::int64_t>(READONLYFILE_CACHE_SIZE)) return;
  if (cacheStart != 0) {
    // Compaction: with start 100000 and 31072 bytes held, the held bytes move to Cache[0], and up
    // to 100000 more are read from CachePosition + 31072.
    std::memmove(w.Cache, w.Cache + cacheStart, static_cast<std::size_t>(w.CacheHeld));
    cacheStart = 0;
  }
  // A failed read-ahead is left alone: the next request reads from the file.
  if (!MoveFilePointer(w.File, w.CachePosition + w.CacheHeld, FILE_BEGIN)) return;
  bool failed = false;
  const std::int64_t got = ReadBytes(w.File, w.Cache + w.CacheHeld,
                                     static_cast<std::int64_t>(READONLYFILE_CACHE_SIZE) - w.CacheHeld, &failed);
  // Bytes read before a failure are still kept as cached.
  if (got > 0) w.CacheHeld += got;
}

// Runs on the read thread; serves the request from the front of the cache, then from the file, and
// leaves the count in ReadSize.
void ServeRead(ReadOnlyFileWin& w, std::size_t& cacheStart) {
  std::uint8_t* dest = static_cast<std::uint8_t*>(w.ReadDest);
  std::int64_t position = w.ReadPosition;
  std::int64_t wanted = w.ReadSize;
  std::int64_t total = 0;
  w.ReadError = 0;

  // The cache is used only by a read that starts exactly at CachePosition; a read anywhere else
  // goes to the file and then empties the cache.
  if (w.Cache != nullptr && position == w.CachePosition && w.CacheHeld > 0) {
    const std::int64_t n = wanted < w.CacheHeld ? wanted : w.CacheHeld;
    std::memcpy(dest, w.Cache + cacheStart, static_cast<std::size_t>(n));
    dest += n;
    position += n;
    wanted -= n;
    total += n;
    w.CachePosition += n;
    w.CacheHeld -= n;
    // Example: 1000 held from start 0; a 300-byte read leaves start 300 and 700 held, while a
    // 1500-byte read takes all 1000, resets start to 0, and reads the last 500 from the file.
    cacheStart = w.CacheHeld > 0 ? cacheStart + static_cast<std::size_t>(n) : 0;
  }

  if (wanted > 0) {
    if (MoveFilePointer(w.File, position, FILE_BEGIN)) {
      bool failed = false;
      const std::int64_t got = ReadBytes(w.File, dest, wanted, &failed);
      total += got;
      position += got;
      if (failed) w.ReadError = 1;
    } else {
      w.ReadError = 1;
    }
    // The cache restarts empty where the direct read stopped, so the next idle fill reads ahead
    // from there.
    if (w.Cache != nullptr) {
      w.CachePosition = position;
      w.CacheHeld = 0;
      cacheStart = 0;
    }
  }
  w.ReadSize = total;
}

// The thread's loop: with a cache it waits up to READTHREAD_IDLE_MILLISECONDS for a request and
// spends each timeout reading ahead; without one it blocks until a request arrives.
DWORD ReadThreadMain(LPVOID parameter) {
  ReadOnlyFile* file = static_cast<ReadOnlyFile*>(parameter);
  ReadOnlyFileWin& w = file->Win;
  std::size_t cacheStart = 0;

  for (;;) {
    if (w.Cache != nullptr) {
      const DWORD waited = WaitEvent(w.RequestEvent, READTHREAD_IDLE_MILLISECONDS);
      if (waited == WAIT_TIMEOUT) {
        FillCacheAhead(w, cacheStart);
        continue;
      }
      // Any other wait result, such as a failed wait, sleeps 1 ms and waits again instead of
      // running a command.
      if (waited != WAIT_OBJECT_0) {
        SleepFor(1);
        continue;
      }
    } else if (WaitEvent(w.RequestEvent, INFINITE) != WAIT_OBJECT_0) {
      SleepFor(1);
      continue;
    }

    // Both events reset manually, so the request is cleared before serving, or the next wait would
    // return at once.
    ResetEventSafe(w.RequestEvent);
    ResetEventSafe(w.DoneEvent);
    switch (w.Command) {
      case READTHREAD_COMMAND_OPEN:
        // In thread mode the handle is opened, used and closed only on this thread.
        w.File = OpenFileForReading(w.Path);
        // The failed open ends the thread: done is raised first, so the opener waiting on it wakes
        // and finds OpenFailed.
        if (!IsValidFile(w.File)) {
          w.File = nullptr;
          w.OpenFailed = 1;
          SetEventSafe(w.DoneEvent);
          w.ThreadEnded = 1;
          return 1;
        }
        break;
      case READTHREAD_COMMAND_READ:
        ServeRead(w, cacheStart);
        break;
      case READTHREAD_COMMAND_SEEK:
        // The seek result is not checked; the cache is emptied at the new position, so a read
        // starting there refills it.
        MoveFilePointer(w.File, w.SeekPosition, FILE_BEGIN);
        if (w.Cache != nullptr) {
          w.CachePosition = w.SeekPosition;
          w.CacheHeld = 0;
          cacheStart = 0;
        }
        break;
      case READTHREAD_COMMAND_QUIT:
        // The handle is closed on this thread before done is raised, so once the closer sees done
        // the file is shut.
        CloseWinHandle(w.File);
        w.File = nullptr;
        SetEventSafe(w.DoneEvent);
        w.ThreadEnded = 1;
        return 1;
      default:
        break;
    }
    // Done is raised after every command except those that end the thread, which raise it
    // themselves.
    SetEventSafe(w.DoneEvent);
  }
}

// One request to the thread: waits until the last one is done, fills the
// request, resets done and raises request.
void SendRequest(ReadOnlyFileWin& w, int command, void* dest, std::int64_t position, std::int64_t size) {
  // Waiting for done means the request fields are written only while the thread is idle; the
  // fields themselves have no lock.
  WaitEvent(w.DoneEvent, INFINITE);
  switch (command) {
    case READTHREAD_COMMAND_READ:
      w.ReadDest = dest;
      w.ReadPosition = position;
      w.ReadSize = size;
      break;
    case READTHREAD_COMMAND_SEEK:
      w.SeekPosition = position;
      break;
    default:
      break;
  }
  w.Command = command;
  // Done is reset before request is raised, so a waiter cannot mistake the previous done for this
  // one.
  ResetEventSafe(w.DoneEvent);
  SetEventSafe(w.RequestEvent);
}

int OpenThreadMode(ReadOnlyFile* file, const WCHAR* path, int useCache) {
  ReadOnlyFileWin& w = file->Win;

  std::size_t pathUnits = 0;
  while (path[pathUnits] != 0) ++pathUnits;
  // w.Path holds 3072 bytes, that is 1535 units plus the terminator; a longer path is refused, not
  // cut.
  if ((pathUnits + 1) * sizeof(WCHAR) > sizeof(w.Path)) {
    AddLogTextUTF16(u"ファイルのオープンに失敗しました\n");
    return -1;
  }

  // The size is read here; the thread opens the file for itself.
  HANDLE probe = OpenFileForReading(path);
  if (!IsValidFile(probe)) {
    AddLogTextUTF16(u"ファイルのオープンに失敗しました\n");
    return -1;
  }
  const bool sized = ReadFileSize(probe, &file->Size);
  CloseWinHandle(probe);
  if (!sized) {
    AddLogTextUTF16(u"ファイルのオープンに失敗しました\n");
    return -1;
  }

  // Only the cache needs memory: an asynchronous file without it still gets a thread but no
  // read-ahead.
  if (useCache) {
    w.Cache = static_cast<std::uint8_t*>(AllocMemoryBlock(READONLYFILE_CACHE_SIZE, __FILE__, __LINE__));
    if (w.Cache == nullptr) {
      AddLogTextUTF16(u"ファイル読み込みキャッシュ用メモリの確保に失敗しました\n");
      return -1;
    }
  }
  w.CachePosition = 0;
  w.CacheHeld = 0;

  if (WinAPIData.CreateEventAFunc != nullptr) {
    // Both events reset manually; done starts signalled, so the first SendRequest does not wait.
    w.RequestEvent = WinAPIData.CreateEventAFunc(nullptr, TRUE, FALSE, nullptr);
    w.DoneEvent = WinAPIData.CreateEventAFunc(nullptr, TRUE, TRUE, nullptr);
  }
  HANDLE thread = nullptr;
  if (w.RequestEvent != nullptr && w.DoneEvent != nullptr && WinAPIData.CreateThreadFunc != nullptr) {
    // The thread receives the whole ReadOnlyFile and shares its Win part with this thread, ordered
    // only by the two events.
    thread = WinAPIData.CreateThreadFunc(nullptr, 0, ReadThreadMain, file, 0, &w.ThreadId);
  }
  if (thread == nullptr) {
    CloseWinHandle(w.RequestEvent);
    CloseWinHandle(w.DoneEvent);
    w.RequestEvent = nullptr;
    w.DoneEvent = nullptr;
    FreeMemoryBlock(w.Cache);
    w.Cache = nullptr;
    AddLogTextUTF16(u"ファイルアクセス専用スレッドの作成に失敗しました\n");
    return -1;
  }
  w.Thread = thread;
  if (WinAPIData.SetThreadPriorityFunc != nullptr) WinAPIData.SetThreadPriorityFunc(thread, THREAD_PRIORITY_LOWEST);

  // The open command is posted directly, since done is already signalled; the path is copied
  // before request is raised.
  w.Command = READTHREAD_COMMAND_OPEN;
  std::memcpy(w.Path, path, (pathUnits + 1) * sizeof(WCHAR));
  ResetEventSafe(w.DoneEvent);
  SetEventSafe(w.RequestEvent);
  // The caller blocks until the thread has tried to open the file.
  WaitEvent(w.DoneEvent, INFINITE);

  if (w.OpenFailed) {
    // The thread has already returned after raising done; its exit is awaited before its handle is
    // closed.
    WaitThreadExit(thread, 0);
    CloseWinHandle(thread);
    w.Thread = nullptr;
    FreeMemoryBlock(w.Cache);
    w.Cache = nullptr;
    CloseWinHandle(w.RequestEvent);
    CloseWinHandle(w.DoneEvent);
    w.RequestEvent = nullptr;
    w.DoneEvent = nullptr;
    AddLogTextUTF16(u"ファイルのオープンに失敗しました\n");
    return -1;
  }
  return 0;
}

void FillFindData(const WIN32_FIND_DATAW& found, FindFileDataW* data) {
  std::size_t units = 0;
  while (units < FILE_FIND_NAME_LENGTH - 1 && found.cFileName[units] != 0) ++units;
  std::memcpy(data->Name, found.cFileName, units * sizeof(WCHAR));
  data->Name[units] = 0;
  data->DirectoryFlag = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? 1 : 0;
  data->Size = static_cast<std::int64_t>((static_cast<std::uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow);
  const std::uint64_t created = (static_cast<std::uint64_t>(found.ftCreationTime.dwHighDateTime) << 32) |
                                found.ftCreationTime.dwLowDateTime;
  const std::uint64_t written = (static_cast<std::uint64_t>(found.ftLastWriteTime.dwHighDateTime) << 32) |
                                found.ftLastWriteTime.dwLowDateTime;
  // Both times are passed as 64-bit values joined from the FILETIME words.
  ConvertFileTimeToDate(&created, &data->CreationTime);
  ConvertFileTimeToDate(&written, &data->LastWriteTime);
}

}  // namespace

int InitializeFileAccessWin() { return 0; }

int OpenReadOnlyFileWin(ReadOnlyFile* file, const WCHAR* path, int useCache) {
  if (file == nullptr || path == nullptr) return -1;
  MakeWinApiTablePresent();
  ReadOnlyFileWin& w = file->Win;
  // Zeroing the whole Win part first makes every handle, pointer and flag start null or zero.
  std::memset(&w, 0, sizeof(w));
  w.UseCacheFlag = useCache != 0 ? 1 : 0;

  // A cache or asynchronous reading needs the read thread; otherwise the file is a plain handle
  // read on the caller's thread.
  if (useCache || file->AsyncReadFlag) {
    w.ThreadMode = 1;
    return OpenThreadMode(file, path, useCache);
  }

  w.ThreadMode = 0;
  w.File = OpenFileForReading(path);
  if (!IsValidFile(w.File)) {
    w.File = nullptr;
    return -1;
  }
  if (!ReadFileSize(w.File, &file->Size)) {
    CloseWinHandle(w.File);
    w.File = nullptr;
    return -1;
  }
  return 0;
}

int CloseReadOnlyFileWin(ReadOnlyFile* file) {
  if (file == nullptr) return -1;
  MakeWinApiTablePresent();
  ReadOnlyFileWin& w = file->Win;
  if (!w.ThreadMode) {
    // A plain file with no valid handle, including one already closed, gives -1.
    if (!IsValidFile(w.File)) return -1;
    const BOOL closed = WinAPIData.CloseHandleFunc != nullptr ? WinAPIData.CloseHandleFunc(w.File) : FALSE;
    w.File = nullptr;
    return closed ? 0 : -1;
  }

  if (w.Thread == nullptr) return -1;
  // The quit command waits for any pending request; the exit is then polled every 1 ms before the
  // handles are closed.
  SendRequest(w, READTHREAD_COMMAND_QUIT, nullptr, 0, 0);
  WaitEvent(w.DoneEvent, INFINITE);
  WaitThreadExit(w.Thread, 1);
  FreeMemoryBlock(w.Cache);
  w.Cache = nullptr;
  CloseWinHandle(w.Thread);
  CloseWinHandle(w.RequestEvent);
  CloseWinHandle(w.DoneEvent);
  w.Thread = nullptr;
  w.RequestEvent = nullptr;
  w.DoneEvent = nullptr;
  return 0;
}

std::int64_t ReadReadOnlyFileWin(void* buffer, std::size_t size, std::size_t count, ReadOnlyFile* file) {
  if (file == nullptr || buffer == nullptr) return -1;
  MakeWinApiTablePresent();
  ReadOnlyFileWin& w = file->Win;
  const std::int64_t bytes = static_cast<std::int64_t>(size * count);
  // A zero count reads nothing and returns 0.
  if (bytes <= 0) return 0;

  if (!w.ThreadMode) {
    bool failed = false;
    const std::int64_t got = ReadBytes(w.File, buffer, bytes, &failed);
    // -1 only when a failure left nothing read; a partial read that then failed returns the bytes
    // it got.
    return failed && got == 0 ? -1 : got;
  }

  // Thread mode reads at file->Position, an absolute offset, not at the Windows file pointer.
  SendRequest(w, READTHREAD_COMMAND_READ, buffer, file->Position, bytes);
  // The thread writes into buffer later, so the buffer must stay valid until the idle check
  // returns 1.
  if (file->AsyncReadFlag) return bytes;
  WaitEvent(w.DoneEvent, INFINITE);
  // As in plain mode, -1 only when the thread read nothing and reported an error.
  return w.ReadError && w.ReadSize == 0 ? -1 : w.ReadSize;
}

int SeekReadOnlyFileWin(ReadOnlyFile* file, std::int64_t position) {
  if (file == nullptr) return -1;
  MakeWinApiTablePresent();
  ReadOnlyFileWin& w = file->Win;
  // A thread-mode seek is only queued and reports 0 without waiting for the thread.
  if (!w.ThreadMode) return MoveFilePointer(w.File, position, FILE_BEGIN) ? 0 : -1;
  SendRequest(w, READTHREAD_COMMAND_SEEK, nullptr, position, 0);
  return 0;
}

int CheckReadOnlyFileIdleWin(ReadOnlyFile* file) {
  if (file == nullptr || !file->Win.ThreadMode) return 1;
  MakeWinApiTablePresent();
  // A zero timeout polls: done stays signalled whenever the thread is idle.
  return WaitEvent(file->Win.DoneEvent, 0) == WAIT_OBJECT_0 ? 1 : 0;
}

int FindFirstReadOnlyFileWin(FileSearchWin* search, const WCHAR* pattern, FindFileDataW* data) {
  if (search == nullptr || pattern == nullptr) return -1;
  MakeWinApiTablePresent();
  WIN32_FIND_DATAW found = {};
  const HANDLE find = WinFindFirstFile(pattern, &found);
  // Only on success is the handle stored, so a failed search leaves search->Find as it was.
  if (find == INVALID_HANDLE_VALUE || find == nullptr) return -1;
  search->Find = find;
  if (data != nullptr) FillFindData(found, data);
  return 0;
}

int FindNextReadOnlyFileWin(FileSearchWin* search, FindFileDataW* data) {
  if (search == nullptr) return -1;
  MakeWinApiTablePresent();
  WIN32_FIND_DATAW found = {};
  if (!WinFindNextFile(search->Find, &found)) return -1;
  if (data != nullptr) FillFindData(found, data);
  return 0;
}

int FindCloseWin(FileSearchWin* search) {
  if (search == nullptr) return -1;
  MakeWinApiTablePresent();
  if (WinAPIData.FindCloseFunc == nullptr) return -1;
  const BOOL closed = WinAPIData.FindCloseFunc(search->Find);
  search->Find = nullptr;
  return closed ? 0 : -1;
}

BOOL SetCurrentFolderWin(const WCHAR* path) {
  MakeWinApiTablePresent();
  return WinSetCurrentDirectory(path);
}

DWORD GetCurrentFolderWin(WCHAR* buffer, std::size_t size) {
  MakeWinApiTablePresent();
  // The size is in bytes and is turned into units, capped at the largest DWORD.
  std::size_t units = size / sizeof(WCHAR);
  if (units > 0xFFFFFFFFu) units = 0xFFFFFFFFu;
  return WinGetCurrentDirectory(static_cast<DWORD>(units), buffer);
}

HANDLE OpenWriteOnlyFileWin(const WCHAR* path) {
  if (path == nullptr) return nullptr;
  MakeWinApiTablePresent();
  // Any existing file is deleted first so CREATE_NEW can make it again; the handle shares nothing.
  WinDeleteFile(path);
  const HANDLE file = WinCreateFile(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  return IsValidFile(file) ? file : nullptr;
}

BOOL CloseWriteOnlyFileWin(HANDLE file) {
  MakeWinApiTablePresent();
  if (WinAPIData.CloseHandleFunc == nullptr) return FALSE;
  return WinAPIData.CloseHandleFunc(file);
}

int SeekWriteOnlyFileWin(HANDLE file, std::int64_t offset, int origin) {
  MakeWinApiTablePresent();
  DWORD method;
  switch (origin) {
    case 0: method = FILE_BEGIN; break;
    case 1: method = FILE_CURRENT; break;
    case 2: method = FILE_END; break;
    default: return -1;
  }
  return MoveFilePointer(file, offset, method) ? 0 : -1;
}

int WriteWriteOnlyFileWin(HANDLE file, const void* data, std::size_t size, std::size_t* written) {
  MakeWinApiTablePresent();
  if (written != nullptr) *written = 0;
  if (WinAPIData.WriteFileFunc == nullptr) return -1;
  const std::uint8_t* in = static_cast<const std::uint8_t*>(data);
  std::size_t total = 0;
  int result = 0;
  while (total < size) {
    const std::size_t left = size - total;
    // Chunks of at most kMaxChunk bytes, so each count fits the DWORD that WriteFile takes.
    const std::size_t chunk = left < static_cast<std::size_t>(kMaxChunk) ? left : static_cast<std::size_t>(kMaxChunk);
    DWORD put = 0;
    if (!WinAPIData.WriteFileFunc(file, in + total, static_cast<DWORD>(chunk), &put, nullptr)) {
      total += put <= chunk ? put : 0;
      result = -1;
      break;
    }
    total += put <= chunk ? put : chunk;
    // A short write is also a failure, and the loop stops with the bytes written so far in total.
    if (put < chunk) {
      result = -1;
      break;
    }
  }
  if (written != nullptr) *written = total;
  return result;
}

int DeleteFileWin(const WCHAR* path) {
  MakeWinApiTablePresent();
  // The result of the deletion is not checked; the function always returns 0.
  WinDeleteFile(path);
  return 0;
}

int RenameFileOverWin(const WCHAR* from, const WCHAR* to) {
  MakeWinApiTablePresent();
  return WinMoveFileEx(from, to, MOVEFILE_REPLACE_EXISTING) ? 0 : -1;
}

HANDLE MakeTemporaryFile(WCHAR* path, std::size_t pathSize, const WCHAR* extension) {
  MakeWinApiTablePresent();
  constexpr DWORD kFolderUnits = 1536;
  WCHAR folder[kFolderUnits + 1] = {};
  const DWORD folderLength = WinGetTempPath(kFolderUnits, folder);
  // A returned length at or above the buffer size means the path did not fit, so no name is made.
  if (folderLength == 0 || folderLength >= kFolderUnits) return nullptr;
  std::size_t length = folderLength;
  if (folder[length - 1] != u'\\' && folder[length - 1] != u'/') {
    folder[length++] = u'\\';
    folder[length] = 0;
  }

  WCHAR unique[kFolderUnits + MAX_PATH] = {};
  // The prefix "tmp" and 0 as the unique number make GetTempFileName create an empty file to
  // reserve the name.
  if (WinGetTempFileName(folder, u"tmp", 0, unique) == 0) return nullptr;

  // The name is reserved by an empty file of that name: a failure from here
  // on gives it back. With an extension the reservation stays, so that no
  // later temporary name can lead to this file.
  auto giveBack = [&unique]() -> HANDLE {
    WinDeleteFile(unique);
    return nullptr;
  };

  WCHAR full[kFolderUnits + MAX_PATH];
  if (MakeAbsolutePathW(unique, full, sizeof(full), nullptr) != 0) return giveBack();
  if (extension != nullptr) {
    std::size_t at = 0;
    while (full[at] != 0) ++at;
    std::size_t extensionUnits = 0;
    while (extension[extensionUnits] != 0) ++extensionUnits;
    // Room is needed for the dot, the extension and a terminator within full.
    if (at + 1 + extensionUnits + 1 > sizeof(full) / sizeof(WCHAR)) return giveBack();
    full[at++] = u'.';
    std::memcpy(full + at, extension, extensionUnits * sizeof(WCHAR));
    full[at + extensionUnits] = 0;
  }

  std::size_t fullUnits = 0;
  while (full[fullUnits] != 0) ++fullUnits;
  // A path cut to fit the caller's buffer would name another file.
  if (path != nullptr && (fullUnits + 1) * sizeof(WCHAR) > pathSize) return giveBack();

  // Without an extension this is the reserved file itself, deleted so CREATE_NEW can make it
  // again, now open for writing.
  WinDeleteFile(full);
  const HANDLE file = WinCreateFile(full, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY, nullptr);
  if (!IsValidFile(file)) return giveBack();
  // The path is copied only after the file exists, so a failure never leaves a path behind.
  if (path != nullptr) std::memcpy(path, full, (fullUnits + 1) * sizeof(WCHAR));
  return file;
}

}  // namespace MdLib
