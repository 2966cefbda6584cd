// File access: the active table of file operations and its forwarders, the
// plain read-only file layer, memory streams, file handles with their
// asynchronous open and read, and the path utilities.
#include "MdFile.h"

#include <cstring>
#include <type_traits>

#include "MdASyncLoad.h"
#include "MdBase.h"
#include "MdChar.h"
#include "MdLog.h"
#include "MdMemory.h"

namespace MdLib {

// ---- the default sets and the active table ----

namespace {

// The plain read-only layer's set of operations. It is the default whenever no archive set is
// registered or archive use is turned off.
constexpr FileStreamFunctions kPlainFileStreamFunctions = {
    OpenReadOnlyFile,       CloseReadOnlyFile,     TellReadOnlyFile,           SeekReadOnlyFile,
    ReadReadOnlyFile,       GetReadOnlyFileEof,    CheckReadOnlyFileIdle,      IsReadOnlyFileInArchive,
    SetReadOnlyFileFolder,  GetReadOnlyFileFolder, GetReadOnlyFileFolderSized, FindFirstReadOnlyFile,
    FindNextReadOnlyFile,   FindCloseReadOnlyFile,
};

// The archive layer's set, once it has registered it.
FileStreamFunctions g_archiveFunctions = {};
// 1 only while the set registered last was non-null. CurrentDefaultSet picks the archive set only
// when this flag and g_archiveAware are both 1.
int g_archiveFunctionsPresent = 0;
// The archive-use setting: 1 at load.
int g_archiveAware = 1;

// The table that every forwarder below reads. Sets are copied into it by value, so later edits to
// a caller's own table do not reach it until it is installed again.
FileStreamFunctions g_activeFunctions = kPlainFileStreamFunctions;

// Example: an archive set is registered but SelectDefaultFileStreamFunctions(0) was called, so the
// plain set is returned.
const FileStreamFunctions& CurrentDefaultSet() {
  return g_archiveAware && g_archiveFunctionsPresent ? g_archiveFunctions : kPlainFileStreamFunctions;
}

// Compares all 14 entries by pointer. The active table is a copy, so whether it "is" a default can
// only be judged by its contents, not by its address.
bool SameTable(const FileStreamFunctions& a, const FileStreamFunctions& b) {
  return a.Open == b.Open && a.Close == b.Close && a.Tell == b.Tell && a.Seek == b.Seek && a.Read == b.Read &&
         a.Eof == b.Eof && a.IdleCheck == b.IdleCheck && a.IsInArchive == b.IsInArchive &&
         a.SetCurrentFolder == b.SetCurrentFolder && a.GetCurrentFolder == b.GetCurrentFolder &&
         a.GetCurrentFolderSized == b.GetCurrentFolderSized && a.FindFirst == b.FindFirst &&
         a.FindNext == b.FindNext && a.FindClose == b.FindClose;
}

// Runs a change of the default selection: when a default set is active the
// default of the new selection replaces it.
template <class Change>
void ChangeDefaultSet(Change change) {
  // Measured before the change, because afterwards CurrentDefaultSet may name the other set. A
  // custom table installed by a caller gives false here and survives the change untouched.
  const bool defaultActive = SameTable(g_activeFunctions, CurrentDefaultSet());
  change();
  if (defaultActive) g_activeFunctions = CurrentDefaultSet();
}

}  // namespace

// Null restores whichever default is current. Otherwise the caller's set is copied, so its storage
// may go away after the call. The result is always 0.
int SetFileStreamFunctionsW(const FileStreamFunctions* functions) {
  g_activeFunctions = functions != nullptr ? *functions : CurrentDefaultSet();
  return 0;
}

int SetFileStreamFunctions(const FileStreamFunctions* functions) { return SetFileStreamFunctionsW(functions); }

// 1 also when a caller installed its own copy of the default set, since only the pointers are
// compared.
int IsDefaultFileStreamFunctions() { return SameTable(g_activeFunctions, CurrentDefaultSet()) ? 1 : 0; }

// Writes through this pointer change what the forwarders call at once. The next Set call, or a
// change of the default while a default is active, overwrites them.
FileStreamFunctions* GetActiveFileStreamFunctions() { return &g_activeFunctions; }

const FileStreamFunctions* GetPlainFileStreamFunctions() { return &kPlainFileStreamFunctions; }

// Null clears the archive set and its flag. If a default was active, the new default (archive or
// plain) is installed by ChangeDefaultSet.
int RegisterArchiveFileStreamFunctions(const FileStreamFunctions* functions) {
  ChangeDefaultSet([functions] {
    if (functions != nullptr) {
      g_archiveFunctions = *functions;
      g_archiveFunctionsPresent = 1;
    } else {
      g_archiveFunctions = FileStreamFunctions{};
      g_archiveFunctionsPresent = 0;
    }
  });
  return 0;
}

// Any nonzero value is stored as 1, so GetDefaultFileStreamSelection only ever returns 0 or 1.
int SelectDefaultFileStreamFunctions(int archiveAware) {
  ChangeDefaultSet([archiveAware] { g_archiveAware = archiveAware != 0 ? 1 : 0; });
  return 0;
}

int GetDefaultFileStreamSelection() { return g_archiveAware; }

// ---- forwarders ----

void* OpenFileStream(const WCHAR* path, int useCache, int blockRead, int asyncRead) {
  // Each forwarder reads its entry once and answers a missing entry with a fixed value: null for
  // open, 0 bytes for read, -1 for most int and position results.
  const auto open = g_activeFunctions.Open;
  return open != nullptr && path != nullptr ? open(path, useCache, blockRead, asyncRead) : nullptr;
}

int CloseFileStream(void* stream) {
  const auto close = g_activeFunctions.Close;
  return close != nullptr ? close(stream) : -1;
}

std::int64_t TellFileStream(void* stream) {
  const auto tell = g_activeFunctions.Tell;
  return tell != nullptr ? tell(stream) : -1;
}

int SeekFileStream(void* stream, std::int64_t offset, int origin) {
  const auto seek = g_activeFunctions.Seek;
  return seek != nullptr ? seek(stream, offset, origin) : -1;
}

std::size_t ReadFileStream(void* buffer, std::size_t size, std::size_t count, void* stream) {
  const auto read = g_activeFunctions.Read;
  return read != nullptr ? read(buffer, size, count, stream) : 0;
}

int GetFileStreamEof(void* stream) {
  const auto eof = g_activeFunctions.Eof;
  return eof != nullptr ? eof(stream) : -1;
}

int CheckFileStreamIdle(void* stream) {
  const auto idle = g_activeFunctions.IdleCheck;
  // A missing idle check reports idle (1), the same answer CheckMemoryStreamIdle always gives.
  return idle != nullptr ? idle(stream) : 1;
}

int CheckFileStreamInArchive(void* stream) {
  const auto inArchive = g_activeFunctions.IsInArchive;
  return inArchive != nullptr ? inArchive(stream) : 0;
}

int SetCurrentFolder(const WCHAR* path) {
  const auto set = g_activeFunctions.SetCurrentFolder;
  return set != nullptr && path != nullptr ? set(path) : -1;
}

// size is in bytes and must leave room for at least the terminator. The sized entry is preferred
// because it bounds its own writes.
int GetCurrentFolder(WCHAR* buffer, std::size_t size) {
  if (buffer == nullptr || size < sizeof(WCHAR)) return -1;
  const auto sized = g_activeFunctions.GetCurrentFolderSized;
  if (sized != nullptr) return sized(buffer, size);
  const auto unsized = g_activeFunctions.GetCurrentFolder;
  if (unsized == nullptr) {
    buffer[0] = 0;
    return -1;
  }
  // The unsized form writes up to MAX_PATH units: give it room of its own,
  // then copy what fits.
  WCHAR folder[READONLYFILE_PATH_SIZE / 2] = {};
  // Nonzero from the unsized entry is failure; the buffer is then left empty rather than holding
  // stale text.
  if (unsized(folder) != 0) {
    buffer[0] = 0;
    return -1;
  }
  // Forcing the last unit to 0 keeps the length scan below inside folder even if the entry wrote
  // no terminator.
  folder[READONLYFILE_PATH_SIZE / 2 - 1] = 0;
  std::size_t length = 0;
  while (folder[length] != 0) ++length;
  // Example: 10 units need 22 bytes. With size 20 the call fails with an empty buffer instead of
  // handing out a cut path.
  if ((length + 1) * sizeof(WCHAR) > size) {
    buffer[0] = 0;
    return -1;
  }
  std::memcpy(buffer, folder, (length + 1) * sizeof(WCHAR));
  return 0;
}

namespace {

// Converts a name in the library character code to the wide code into a
// buffer of `size` bytes; false when it does not fit.
bool WidenName(const char* name, WCHAR* buffer, int size) {
  // The first call has no target and only measures. A name needing more than size fails instead of
  // being cut.
  const int needed = TranscodeString(name, -1, GetLibraryCharCode(), nullptr, 0, GetWideCharCode());
  if (needed <= 0 || needed > size) return false;
  return TranscodeString(name, -1, GetLibraryCharCode(), buffer, size, GetWideCharCode()) > 0;
}

// The name is converted into Name, bounded by that field's size; the other fields are copied
// unchanged.
void NarrowFindData(const FindFileDataW& wide, FindFileData* data) {
  TranscodeString(wide.Name, -1, GetWideCharCode(), data->Name, static_cast<int>(sizeof(data->Name)),
                  GetLibraryCharCode());
  data->DirectoryFlag = wide.DirectoryFlag;
  data->Size = wide.Size;
  data->CreationTime = wide.CreationTime;
  data->LastWriteTime = wide.LastWriteTime;
}

}  // namespace

// Returns -1 for every failure, which is also the layer's own failure value. When data is null the
// layer gets null too, and nothing is converted.
FileSearchHandle FindFirstFileEntry(const char* pattern, FindFileData* data) {
  const auto findFirst = g_activeFunctions.FindFirst;
  if (findFirst == nullptr || pattern == nullptr) return -1;
  WCHAR widePattern[READONLYFILE_PATH_SIZE / 2];
  if (!WidenName(pattern, widePattern, static_cast<int>(sizeof(widePattern)))) return -1;
  FindFileDataW wide = {};
  const FileSearchHandle search = findFirst(widePattern, data != nullptr ? &wide : nullptr);
  if (search != -1 && data != nullptr) NarrowFindData(wide, data);
  return search;
}

int FindNextFileEntry(FileSearchHandle search, FindFileData* data) {
  const auto findNext = g_activeFunctions.FindNext;
  if (findNext == nullptr) return -1;
  FindFileDataW wide = {};
  // 0 means an entry was found; only then is data filled. The layer always receives a wide record,
  // even when the caller passed null.
  const int result = findNext(search, &wide);
  if (result == 0 && data != nullptr) NarrowFindData(wide, data);
  return result;
}

int CloseFileSearch(FileSearchHandle search) {
  const auto findClose = g_activeFunctions.FindClose;
  return findClose != nullptr ? findClose(search) : -1;
}

// ---- stream callback tables ----

namespace {

// These wrappers go through the forwarders, so a file handle's stream uses whichever table is
// active at each call, not the one active when it was opened.
std::int64_t FileCallbackTell(void* stream) { return TellFileStream(stream); }
int FileCallbackSeek(void* stream, std::int64_t offset, int origin) { return SeekFileStream(stream, offset, origin); }
std::size_t FileCallbackRead(void* buffer, std::size_t size, std::size_t count, void* stream) {
  return ReadFileStream(buffer, size, count, stream);
}
int FileCallbackEof(void* stream) { return GetFileStreamEof(stream); }
int FileCallbackIdle(void* stream) { return CheckFileStreamIdle(stream); }
int FileCallbackClose(void* stream) { return CloseFileStream(stream); }

constexpr StreamCallbackTable kFileStreamCallbacks = {
    FileCallbackTell, FileCallbackSeek, FileCallbackRead, FileCallbackEof, FileCallbackIdle, FileCallbackClose,
};

// Memory streams are made in this file, not by any layer, so their callbacks call the memory
// functions directly and ignore the active table.
constexpr StreamCallbackTable kMemoryStreamCallbacks = {
    TellMemoryStream,    SeekMemoryStream,      ReadMemoryStream,
    GetMemoryStreamEof,  CheckMemoryStreamIdle, CloseMemoryStream,
};

}  // namespace

const StreamCallbackTable* GetFileStreamCallbacks() { return &kFileStreamCallbacks; }
const StreamCallbackTable* GetMemoryStreamCallbacks() { return &kMemoryStreamCallbacks; }

// ---- memory streams ----

MemoryStream* OpenMemoryStream(const void* data, std::size_t size) {
  // Null data with size 0 is accepted and gives an empty stream whose first read reports its end.
  if (data == nullptr && size != 0) return nullptr;
  MemoryStream* stream = static_cast<MemoryStream*>(AllocMemoryBlock(sizeof(MemoryStream), __FILE__, __LINE__));
  if (stream == nullptr) return nullptr;
  // Only the pointer is kept, so the bytes must outlive the stream. CloseMemoryStream frees the
  // record but not the bytes.
  stream->Data = static_cast<const std::uint8_t*>(data);
  stream->Size = size;
  stream->Position = 0;
  stream->EofFlag = 0;
  return stream;
}

std::int64_t TellMemoryStream(void* stream) {
  if (stream == nullptr) return -1;
  return static_cast<std::int64_t>(static_cast<MemoryStream*>(stream)->Position);
}

// An unknown origin acts as a seek to 0, whereas SeekReadOnlyFile fails on one. Every seek clears
// the end flag.
int SeekMemoryStream(void* stream, std::int64_t offset, int origin) {
  if (stream == nullptr) return -1;
  MemoryStream* m = static_cast<MemoryStream*>(stream);
  const std::int64_t size = static_cast<std::int64_t>(m->Size);
  std::int64_t base = 0;
  switch (origin) {
    case FILE_SEEK_SET: break;
    case FILE_SEEK_CUR: base = static_cast<std::int64_t>(m->Position); break;
    case FILE_SEEK_END: base = size; break;
    default: base = 0; offset = 0; break;
  }
  // Clamped on both sides before adding, so that no sum can overflow.
  std::int64_t position;
  // The result always lies in [0, Size]. Example with Size 100 and Position 30: SEEK_CUR -50 gives
  // 0, and SEEK_SET 200 gives 100.
  if (offset < 0) {
    position = offset < -base ? 0 : base + offset;
  } else {
    position = offset > size - base ? size : base + offset;
  }
  m->Position = static_cast<std::size_t>(position);
  m->EofFlag = 0;
  return 0;
}

std::size_t ReadMemoryStream(void* buffer, std::size_t size, std::size_t count, void* stream) {
  if (stream == nullptr) return 0;
  MemoryStream* m = static_cast<MemoryStream*>(stream);
  // The end flag is set only by a read that starts at or past the end, not by one that stops
  // exactly there.
  if (m->Position >= m->Size) {
    m->EofFlag = 1;
    return 0;
  }
  // Checked after the end test, so a null buffer at the end still sets the flag.
  if (buffer == nullptr || size == 0 || count == 0) return 0;
  const std::size_t remaining = m->Size - m->Position;
  std::size_t bytes;
  // Example with size 4 and count 10: 10 bytes left gives count 2 and 8 bytes. 3 bytes left gives
  // count 1 but only 3 bytes copied.
  if (count > remaining / size) {
    count = remaining / size;
    if (count == 0) {
      // Less than one element is left: it is handed out as one.
      bytes = remaining;
      count = 1;
    } else {
      bytes = size * count;
    }
  } else {
    bytes = size * count;
  }
  std::memcpy(buffer, m->Data + m->Position, bytes);
  m->Position += bytes;
  m->EofFlag = 0;
  return count;
}

int GetMemoryStreamEof(void* stream) {
  if (stream == nullptr) return -1;
  return static_cast<MemoryStream*>(stream)->EofFlag;
}

int CheckMemoryStreamIdle(void*) { return 1; }

// Frees only the record. An owned image is freed by DeleteFileHandle.
int CloseMemoryStream(void* stream) {
  if (stream == nullptr) return -1;
  FreeMemoryBlock(stream);
  return 0;
}

// ---- read-only files ----

void* OpenReadOnlyFile(const WCHAR* path, int useCache, int /*blockRead*/, int asyncRead) {
  if (path == nullptr) return nullptr;
  // The zeroed block gives every field that OpenReadOnlyFileWin does not set a start value of 0.
  // blockRead is not used by this layer.
  ReadOnlyFile* file = static_cast<ReadOnlyFile*>(AllocMemoryBlockZeroed(sizeof(ReadOnlyFile), __FILE__, __LINE__));
  if (file == nullptr) return nullptr;
  file->AsyncReadFlag = asyncRead != 0 ? 1 : 0;
  if (OpenReadOnlyFileWin(file, path, useCache) != 0) {
    FreeMemoryBlock(file);
    return nullptr;
  }
  file->EofFlag = 0;
  file->Position = 0;
  return file;
}

int CloseReadOnlyFile(void* stream) {
  if (stream == nullptr) return -1;
  ReadOnlyFile* file = static_cast<ReadOnlyFile*>(stream);
  const int result = CloseReadOnlyFileWin(file);
  FreeMemoryBlock(file);
  return result;
}

std::int64_t TellReadOnlyFile(void* stream) {
  if (stream == nullptr) return -1;
  return static_cast<ReadOnlyFile*>(stream)->Position;
}

// An unknown origin fails here and leaves the position alone. Results are clamped to [0, Size] as
// in SeekMemoryStream.
int SeekReadOnlyFile(void* stream, std::int64_t offset, int origin) {
  if (stream == nullptr) return -1;
  ReadOnlyFile* file = static_cast<ReadOnlyFile*>(stream);
  std::int64_t base = 0;
  switch (origin) {
    case FILE_SEEK_SET: break;
    case FILE_SEEK_CUR: base = file->Position; break;
    case FILE_SEEK_END: base = file->Size; break;
    default: return -1;
  }
  std::int64_t position;
  if (offset < 0) {
    position = offset < -base ? 0 : base + offset;
  } else {
    position = offset > file->Size - base ? file->Size : base + offset;
  }
  // Position and EofFlag are stored only after the back end has moved, so a failed seek leaves
  // both as they were.
  if (SeekReadOnlyFileWin(file, position) != 0) return -1;
  file->Position = position;
  file->EofFlag = 0;
  return 0;
}

std::size_t ReadReadOnlyFile(void* buffer, std::size_t size, std::size_t count, void* stream) {
  if (stream == nullptr || size == 0 || count == 0) return 0;
  ReadOnlyFile* file = static_cast<ReadOnlyFile*>(stream);
  if (buffer != nullptr && file->Position < file->Size) {
    const std::uint64_t remaining = static_cast<std::uint64_t>(file->Size - file->Position);
    // Only whole elements are asked for. Example: Size 10, Position 4, size 4, count 3 leaves 6
    // bytes, so count becomes 1 and 4 bytes are read.
    if (count > remaining / size) count = static_cast<std::size_t>(remaining / size);
    if (count >= 1) {
      const std::int64_t bytes = ReadReadOnlyFileWin(buffer, size, count, file);
      if (bytes < 0) {
        // A failed read leaves the position where it was; the back end is put
        // back there so that the next read starts at the right place.
        SeekReadOnlyFileWin(file, file->Position);
        return 0;
      }
      // Position moves by the bytes actually read, while the return value drops a partial element.
      // A short read of 6 bytes with size 4 returns 1.
      file->Position += bytes;
      return static_cast<std::size_t>(bytes) / size;
    }
  }
  // Reached on a null buffer, at or past the end, or when less than one element is left. No bytes
  // are read in any of these cases.
  file->EofFlag = 1;
  return 0;
}

int GetReadOnlyFileEof(void* stream) {
  if (stream == nullptr) return -1;
  // The end is reported as -1, not 1, and a null stream also gives -1.
  return static_cast<ReadOnlyFile*>(stream)->EofFlag ? -1 : 0;
}

int CheckReadOnlyFileIdle(void* stream) {
  // A null stream counts as idle.
  if (stream == nullptr) return 1;
  return CheckReadOnlyFileIdleWin(static_cast<ReadOnlyFile*>(stream));
}

int IsReadOnlyFileInArchive(void*) { return 0; }

int SetReadOnlyFileFolder(const WCHAR* path) {
  if (path == nullptr) return -1;
  return SetCurrentFolderWin(path) ? 0 : -1;
}

// size is in bytes while the returned length is in units. Example: 20 bytes is 10 units; a length
// of 10 means the folder did not fit, and 9 leaves room for the terminator.
int GetReadOnlyFileFolderSized(WCHAR* buffer, std::size_t size) {
  if (buffer == nullptr || size < sizeof(WCHAR)) return -1;
  const DWORD length = GetCurrentFolderWin(buffer, size);
  // A length of the buffer's units or more is the size it would need.
  if (length == 0 || length >= size / sizeof(WCHAR)) {
    buffer[0] = 0;
    return -1;
  }
  return 0;
}

// The unsized form assumes the caller has MAX_PATH units of room.
int GetReadOnlyFileFolder(WCHAR* buffer) { return GetReadOnlyFileFolderSized(buffer, MAX_PATH * sizeof(WCHAR)); }

FileSearchHandle FindFirstReadOnlyFile(const WCHAR* pattern, FindFileDataW* data) {
  if (pattern == nullptr) return -1;
  // The record's own address becomes the search handle. It is freed here if the first search
  // fails.
  FileSearchWin* search = static_cast<FileSearchWin*>(AllocMemoryBlock(sizeof(FileSearchWin), __FILE__, __LINE__));
  if (search == nullptr) return -1;
  search->Find = nullptr;
  if (FindFirstReadOnlyFileWin(search, pattern, data) != 0) {
    FreeMemoryBlock(search);
    return -1;
  }
  return reinterpret_cast<FileSearchHandle>(search);
}

int FindNextReadOnlyFile(FileSearchHandle search, FindFileDataW* data) {
  // 0 and -1 are never returned as a record address, so both are rejected before the cast.
  if (search == -1 || search == 0) return -1;
  return FindNextReadOnlyFileWin(reinterpret_cast<FileSearchWin*>(search), data);
}

int FindCloseReadOnlyFile(FileSearchHandle search) {
  if (search == -1 || search == 0) return -1;
  FileSearchWin* record = reinterpret_cast<FileSearchWin*>(search);
  // The record is freed whatever FindCloseWin returns.
  const int result = FindCloseWin(record);
  FreeMemoryBlock(record);
  return result;
}

// ---- file handles ----

namespace {

// Set by InitializeFileAccess and cleared by TerminateFileAccess. The open functions initialize
// lazily when it is 0.
int g_fileAccessInitialized = 0;
// Installed by SetFileAsyncLoadQuery; null keeps every open and read synchronous.
FileAsyncLoadQuery g_asyncLoadQuery = nullptr;

// Asked on every call, so an open may be queued while a later read runs at once, or the other way
// round.
bool AsyncLoadWanted() {
  if (g_asyncLoadQuery == nullptr || g_asyncLoadQuery() == 0) return false;
  // Without running workers a queued job would never run.
  return AsyncLoadData.Initialized && AsyncLoadData.ThreadsStarted;
}

FileHandleData* GetFileHandleData(int handle) {
  if (handle < 0 || ((handle & HANDLE_TYPE_MASK) >> HANDLE_TYPE_SHIFT) != HANDLETYPE_FILE) return nullptr;
  return reinterpret_cast<FileHandleData*>(GetHandleRecord(handle));
}

// The handle type's delete callback. The stream is closed through the handle's own table, memory
// or file, and the image is freed only for memory handles that own it.
int DeleteFileHandle(HandleHeader* record) {
  FileHandleData* data = reinterpret_cast<FileHandleData*>(record);
  if (data->Stream != nullptr && data->Callbacks.Close != nullptr) data->Callbacks.Close(data->Stream);
  data->Stream = nullptr;
  if (data->Kind == FILEHANDLE_KIND_MEMORY && data->ImageOwned && data->Image != nullptr) {
    FreeMemoryBlock(data->Image);
  }
  data->Image = nullptr;
  return 0;
}

// Queues a job for the handle and records it as the handle's pending load.
// The type's lock is held across both steps: a fast job must not end the
// load before it has been recorded as begun. false when queueing failed (the
// job is then freed).
bool QueueFileHandleJob(int handle, AsyncLoadJob* job) {
  HandleTypeInfo* info = &HandleTypeTable[HANDLETYPE_FILE];
  EnterCriticalLock(&info->Lock, __FILE__, __LINE__);
  // On failure the lock is released before the job is freed, and the handle has no pending load
  // recorded.
  const int slot = QueueAsyncLoadJob(job);
  if (slot < 0) {
    LeaveCriticalLock(&info->Lock);
    FreeMemoryBlock(job);
    return false;
  }
  BeginHandleAsyncLoad(handle, slot);
  LeaveCriticalLock(&info->Lock);
  return true;
}

// Runs the queued open. Parameters are unpacked in the order OpenFileForReadCore packed them:
// handle, path, asyncRead.
void OpenFileHandleJob(AsyncLoadJob* job) {
  const std::uint8_t* params = AsyncLoadJobParams(job);
  int offset = 0;
  const int handle = UnpackAsyncParamInt(params, &offset);
  const WCHAR* path = UnpackAsyncParamString(params, &offset);
  const int asyncRead = UnpackAsyncParamInt(params, &offset);

  // The open happens before the lock is taken, so only the store into the record is done under it.
  void* stream = path != nullptr ? OpenFileStream(path, 0, 1, asyncRead) : nullptr;

  HandleTypeInfo* info = &HandleTypeTable[HANDLETYPE_FILE];
  EnterCriticalLock(&info->Lock, __FILE__, __LINE__);
  // Looked up again under the lock because the handle may have been destroyed while the open ran;
  // a stream opened for a vanished handle is closed.
  FileHandleData* data = GetFileHandleData(handle);
  if (data != nullptr) {
    data->Callbacks = kFileStreamCallbacks;
    data->Stream = stream;
    data->Header.AsyncResult = stream != nullptr ? 0 : -1;
    // A failed open takes the handle with it when its load ends.
    if (stream == nullptr) data->Header.DeleteWhenLoaded = 1;
  } else if (stream != nullptr) {
    CloseFileStream(stream);
  }
  LeaveCriticalLock(&info->Lock);
  // Called after the lock is released.
  EndHandleAsyncLoad(handle);
}

// Buffer and size travel as 64-bit parameters. The read uses element size 1, so its result is a
// byte count.
void ReadFileHandleJob(AsyncLoadJob* job) {
  const std::uint8_t* params = AsyncLoadJobParams(job);
  int offset = 0;
  const int handle = UnpackAsyncParamInt(params, &offset);
  void* buffer = reinterpret_cast<void*>(static_cast<std::intptr_t>(UnpackAsyncParamInt64(params, &offset)));
  const std::int64_t size = UnpackAsyncParamInt64(params, &offset);

  FileHandleData* data = GetFileHandleData(handle);
  if (data != nullptr) {
    std::int64_t result = -1;
    if (data->Stream != nullptr && data->Callbacks.Read != nullptr) {
      // With no stream or read entry the result stays -1.
      result = static_cast<std::int64_t>(data->Callbacks.Read(buffer, 1, static_cast<std::size_t>(size), data->Stream));
    }
    // The result field is an int: a count beyond its range is capped.
    data->Header.AsyncResult = result > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(result);
  }
  EndHandleAsyncLoad(handle);
}

// Finishes a pending load of the handle; false when the handle is gone.
bool FinishPendingLoad(int handle) {
  // With no load pending, the answer is just whether the handle still exists.
  if (IsHandleAsyncLoading(handle) != 1) return GetFileHandleData(handle) != nullptr;
  FileHandleData* data = GetFileHandleData(handle);
  if (data == nullptr) return false;
  const int jobIndex = data->Header.AsyncJobIndex;
  // On the main thread a queued job is run at once instead of waited for; a worker thread only
  // waits.
  if (jobIndex >= 0 && IsMainThread()) RunAsyncLoadJobNow(jobIndex);
  if (WaitHandleAsyncLoad(handle) != 0) return false;
  // Checked again because a failed open marks the handle to be deleted when its load ends.
  return GetFileHandleData(handle) != nullptr;
}

// Returns the new handle, or 0 on any failure.
int OpenFileForReadCore(const WCHAR* fileName, int asyncRead, int asyncLoad) {
  if (fileName == nullptr) return 0;
  if (!g_fileAccessInitialized && InitializeFileAccess() != 0) return 0;
  const int handle = CreateHandle(HANDLETYPE_FILE, 0, -1);
  if (handle < 0) return 0;
  FileHandleData* data = GetFileHandleData(handle);
  if (data == nullptr) return 0;
  data->Kind = FILEHANDLE_KIND_STREAM;

  if (asyncLoad) {
    // The absolute path is fixed on the calling thread, so the job opens the same file even if the
    // current folder changes before it runs.
    WCHAR absolute[1024];
    if (MakeAbsolutePathW(fileName, absolute, sizeof(absolute), nullptr) != 0) {
      DestroyHandle(handle);
      return 0;
    }
    // Two passes: null targets only measure the size, then the same values are packed into the
    // job. The order must match the unpacking in OpenFileHandleJob.
    int size = 0;
    PackAsyncParamInt(nullptr, &size, handle);
    PackAsyncParamString(nullptr, &size, absolute);
    PackAsyncParamInt(nullptr, &size, asyncRead);
    AsyncLoadJob* job = AllocateAsyncLoadJob(size);
    if (job == nullptr) {
      DestroyHandle(handle);
      return 0;
    }
    job->Function = OpenFileHandleJob;
    int offset = 0;
    std::uint8_t* params = AsyncLoadJobParams(job);
    PackAsyncParamInt(params, &offset, handle);
    PackAsyncParamString(params, &offset, absolute);
    PackAsyncParamInt(params, &offset, asyncRead);
    if (!QueueFileHandleJob(handle, job)) {
      DestroyHandle(handle);
      return 0;
    }
    // The handle has no stream yet. ReadFileHandle waits for the open through FinishPendingLoad.
    return handle;
  }

  // The synchronous path opens at once with useCache 0 and blockRead 1, as the job does.
  void* stream = OpenFileStream(fileName, 0, 1, asyncRead);
  if (stream == nullptr) {
    DestroyHandle(handle);
    return 0;
  }
  data->Callbacks = kFileStreamCallbacks;
  data->Stream = stream;
  return handle;
}

// A name in the library character code converted to the wide code: on the
// stack up to 512 bytes, else in a library block.
class WideName {
 public:
  // local_ holds 256 units, which is 512 bytes, and needed is compared against that byte size. A
  // failed conversion leaves Get() null without setting OutOfMemory().
  explicit WideName(const char* name) {
    if (name == nullptr) return;
    const int needed = TranscodeString(name, -1, GetLibraryCharCode(), nullptr, 0, GetWideCharCode());
    if (needed <= 0) return;
    WCHAR* target = local_;
    if (needed > static_cast<int>(sizeof(local_))) {
      allocated_ = static_cast<WCHAR*>(AllocMemoryBlock(static_cast<std::size_t>(needed), __FILE__, __LINE__));
      if (allocated_ == nullptr) {
        outOfMemory_ = true;
        return;
      }
      target = allocated_;
    }
    if (TranscodeString(name, -1, GetLibraryCharCode(), target, needed, GetWideCharCode()) > 0) text_ = target;
  }
  ~WideName() { FreeMemoryBlock(allocated_); }
  // Copying is deleted because allocated_ is owned and freed by the destructor.
  WideName(const WideName&) = delete;
  WideName& operator=(const WideName&) = delete;

  const WCHAR* Get() const { return text_; }
  bool OutOfMemory() const { return outOfMemory_; }

 private:
  WCHAR local_[256];
  WCHAR* allocated_ = nullptr;
  const WCHAR* text_ = nullptr;
  bool outOfMemory_ = false;
};

}  // namespace

// Replaces any earlier query; null turns asynchronous loading off.
void SetFileAsyncLoadQuery(FileAsyncLoadQuery query) { g_asyncLoadQuery = query; }

// Returns -1 when already initialized. If the platform part fails, the handle type is unregistered
// again so a later call can retry.
int InitializeFileAccess() {
  if (g_fileAccessInitialized) return -1;
  AddLogTextUTF16(u"ファイルアクセス処理の初期化...");
  if (RegisterHandleType(HANDLETYPE_FILE, static_cast<int>(sizeof(FileHandleData)), FILE_HANDLE_MAX, nullptr,
                         DeleteFileHandle, nullptr, u"File") != 0) {
    AddLogTextUTF16(u"失敗\n");
    return -1;
  }
  if (InitializeFileAccessWin() != 0) {
    UnregisterHandleType(HANDLETYPE_FILE);
    AddLogTextUTF16(u"失敗\n");
    return -1;
  }
  g_fileAccessInitialized = 1;
  AddLogTextUTF16(u"成功\n");
  return 0;
}

int TerminateFileAccess() {
  if (!g_fileAccessInitialized) return 0;
  UnregisterHandleType(HANDLETYPE_FILE);
  g_fileAccessInitialized = 0;
  return 0;
}

int OpenFileForRead(const char* fileName, int asyncRead) {
  if (fileName == nullptr) return 0;
  const WideName wide(fileName);
  // Out of memory gives -1, while other failures give 0, the same as OpenFileForReadCore.
  if (wide.OutOfMemory()) return -1;
  if (wide.Get() == nullptr) return 0;
  return OpenFileForReadCore(wide.Get(), asyncRead, AsyncLoadWanted() ? 1 : 0);
}

int OpenFileForReadW(const WCHAR* fileName, int asyncRead) {
  return OpenFileForReadCore(fileName, asyncRead, AsyncLoadWanted() ? 1 : 0);
}

// Any pending open or read is finished first. Done synchronously, the call returns the byte count.
// When queued, it returns 0, and the count arrives in the handle's AsyncResult, capped to the int
// range.
std::int64_t ReadFileHandle(void* buffer, std::int64_t size, int handle) {
  if (GetFileHandleData(handle) == nullptr) return -1;
  if (!FinishPendingLoad(handle)) return -1;
  FileHandleData* data = GetFileHandleData(handle);
  if (data == nullptr || data->Stream == nullptr || data->Callbacks.Read == nullptr) return -1;
  if (size < 0 || (buffer == nullptr && size > 0)) return -1;
  if (size == 0) return 0;

  if (!AsyncLoadWanted()) {
    return static_cast<std::int64_t>(data->Callbacks.Read(buffer, 1, static_cast<std::size_t>(size), data->Stream));
  }

  int paramSize = 0;
  PackAsyncParamInt(nullptr, &paramSize, handle);
  // The measuring pass depends only on the parameter types, so 0 stands in for the buffer address
  // there.
  PackAsyncParamInt64(nullptr, &paramSize, 0);
  PackAsyncParamInt64(nullptr, &paramSize, size);
  AsyncLoadJob* job = AllocateAsyncLoadJob(paramSize);
  if (job == nullptr) return -1;
  job->Function = ReadFileHandleJob;
  int offset = 0;
  std::uint8_t* params = AsyncLoadJobParams(job);
  PackAsyncParamInt(params, &offset, handle);
  PackAsyncParamInt64(params, &offset, static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(buffer)));
  PackAsyncParamInt64(params, &offset, size);
  return QueueFileHandleJob(handle, job) ? 0 : -1;
}

// Goes through the forwarders, so the size comes from the active layer, archive or plain.
std::int64_t GetFileSizeByNameW(const WCHAR* fileName) {
  if (fileName == nullptr) return -1;
  void* stream = OpenFileStream(fileName, 0, 1, 0);
  if (stream == nullptr) return -1;
  SeekFileStream(stream, 0, FILE_SEEK_END);
  const std::int64_t size = TellFileStream(stream);
  CloseFileStream(stream);
  return size;
}

std::int64_t GetFileSizeByName(const char* fileName) {
  if (fileName == nullptr) return -1;
  const WideName wide(fileName);
  if (wide.Get() == nullptr) return -1;
  return GetFileSizeByNameW(wide.Get());
}

// freeImage hands the image to the handle, and DeleteFileHandle frees it. The image is recorded
// only after the stream opens, so a failure here never frees it.
int OpenMemoryImageFileHandle(void* image, std::int64_t size, int freeImage) {
  if ((image == nullptr && size != 0) || size < 0) return -1;
  if (!g_fileAccessInitialized && InitializeFileAccess() != 0) return -1;
  const int handle = CreateHandle(HANDLETYPE_FILE, 0, -1);
  if (handle < 0) return -1;
  FileHandleData* data = GetFileHandleData(handle);
  if (data == nullptr) return -1;
  MemoryStream* stream = OpenMemoryStream(image, static_cast<std::size_t>(size));
  if (stream == nullptr) {
    DestroyHandle(handle);
    return -1;
  }
  data->Kind = FILEHANDLE_KIND_MEMORY;
  data->Callbacks = kMemoryStreamCallbacks;
  data->Stream = stream;
  data->Image = image;
  data->ImageOwned = freeImage != 0 ? 1 : 0;
  data->ImageSize = size;
  return handle;
}

// ---- path utilities ----

namespace {

inline bool IsSeparator(std::uint32_t c) { return c == '\\' || c == '/'; }

inline bool IsAsciiAlnum(std::uint32_t c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Units of the character at p (at least 1, never past a terminator).
std::size_t StepWide(const WCHAR* p) {
  // A high surrogate counts as 2 units only when a low surrogate follows. p[1] is read only after
  // p[0] proved to be a high surrogate, so it is never past a terminator.
  if (p[0] >= 0xD800 && p[0] <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) return 2;
  return 1;
}

struct NarrowStepper {
  int code;
  std::size_t operator()(const char* p) const {
    const int bytes = MeasureCharBytes(p, code);
    if (bytes <= 1) return 1;
    // Stop at a terminator inside a cut character.
    for (int i = 1; i < bytes; ++i) {
      // Example: MeasureCharBytes reports 2 but p[1] is 0, so 1 is returned and the walk stops on
      // the terminator.
      if (p[i] == 0) return static_cast<std::size_t>(i);
    }
    return static_cast<std::size_t>(bytes);
  }
};

struct WideStepper {
  std::size_t operator()(const WCHAR* p) const { return StepWide(p); }
};

template <class Ch>
std::size_t Length(const Ch* text) {
  std::size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

// Bounded output of a path being built; a result that does not fit marks
// the writer as failed and is cut, never overrun.
template <class Ch>
struct PathWriter {
  Ch* out;
  std::size_t capacity;   // units, terminator included
  std::size_t length = 0;
  bool failed = false;

  void Append(const Ch* text, std::size_t units) {
    if (failed) return;
    // Example: capacity 5, length 3, appending 2 units needs 6, so the writer fails and out is
    // left unchanged. Every later append is ignored.
    if (length + units + 1 > capacity) {
      failed = true;
      return;
    }
    std::memcpy(out + length, text, units * sizeof(Ch));
    length += units;
    out[length] = 0;
  }
  void AppendUnit(Ch c) { Append(&c, 1); }
};

// The index after the last separator of text[0, length) and the separator
// kind (0 none, 1 '\' or '/', 2 ':'), walking by whole characters.
template <class Ch, class Step>
std::size_t FindLastSeparator(const Ch* text, std::size_t length, Step step, int* kind, bool colonCounts) {
  // Multi-unit characters are never tested, so a trailing byte that equals '\' inside a
  // double-byte character is not taken for a separator. Example: "C:\a\b" gives 5 with kind 1.
  std::size_t last = 0;
  *kind = 0;
  for (std::size_t i = 0; i < length;) {
    const std::size_t n = step(text + i);
    if (n == 1) {
      const std::uint32_t c = static_cast<std::make_unsigned_t<Ch>>(text[i]);
      if (IsSeparator(c)) {
        last = i + 1;
        *kind = 1;
      } else if (colonCounts && c == ':') {
        last = i + 1;
        *kind = 2;
      }
    }
    i += n;
  }
  return last;
}

template <class Ch, class Step>
int MakeAbsolutePathCore(const Ch* path, Ch* out, std::size_t outUnits, const Ch* current, Step step) {
  // out is emptied first, so every failure below leaves an empty string.
  if (out == nullptr || outUnits == 0) return -1;
  out[0] = 0;
  PathWriter<Ch> writer{out, outUnits};
  auto unit = [](const Ch* p) { return static_cast<std::uint32_t>(static_cast<std::make_unsigned_t<Ch>>(*p)); };

  // A null path gives the current folder itself.
  if (path == nullptr) {
    writer.Append(current, Length(current));
    return writer.failed ? (out[0] = 0, -1) : 0;
  }

  const Ch* rest = path;
  // Either slash kind is accepted for a network prefix, but the prefix is always written as two
  // backslashes.
  if (IsSeparator(unit(path)) && IsSeparator(unit(path + 1))) {
    // A network path.
    const Ch twoBackslashes[2] = {static_cast<Ch>('\\'), static_cast<Ch>('\\')};
    writer.Append(twoBackslashes, 2);
    rest = path + 2;
  } else {
    // A drive: letters and digits (and characters of several units) up to a colon.
    const Ch* p = path;
    // Stops at the first single-unit character that is not an ASCII letter or digit.
    while (*p != 0) {
      const std::size_t n = step(p);
      if (n == 1 && !IsAsciiAlnum(unit(p))) break;
      p += n;
    }
    // Example: "D:foo" and "D:\foo" both write "D:", and the component loop then adds the
    // separator, giving "D:\foo".
    if (p != path && unit(p) == ':') {
      writer.Append(path, static_cast<std::size_t>(p - path) + 1);
      rest = p + 1;
      if (IsSeparator(unit(rest))) ++rest;
    } else if (IsSeparator(unit(path))) {
      // From the root of the current folder's drive: its first two characters.
      std::size_t units = 0;
      // Two whole characters, e.g. "C:" from "C:\work".
      for (int chars = 0; chars < 2 && current[units] != 0; ++chars) units += step(current + units);
      writer.Append(current, units);
      rest = path + 1;
    } else {
      // A relative path starts from the current folder without its final separator. "C:\work\"
      // becomes "C:\work", and the components then add one.
      std::size_t length = Length(current);
      int kind = 0;
      const std::size_t last = FindLastSeparator(current, length, step, &kind, false);
      if (kind == 1 && last == length) --length;   // a final separator is removed
      writer.Append(current, length);
    }
  }

  // The components.
  const Ch* p = rest;
  while (*p != 0) {
    const Ch* start = p;
    while (*p != 0) {
      const std::size_t n = step(p);
      if (n == 1 && IsSeparator(unit(p))) break;
      p += n;
    }
    const std::size_t units = static_cast<std::size_t>(p - start);
    const bool last = *p == 0;
    if (*p != 0) ++p;   // the separator

    // Empty components, from doubled or trailing separators, are skipped.
    if (units == 0) continue;
    // "." and ".." are applied only before a separator; as the last component they are appended as
    // written.
    if (!last && units == 1 && unit(start) == '.') continue;
    if (!last && units == 2 && unit(start) == '.' && unit(start + 1) == '.') {
      if (writer.failed) continue;
      int kind = 0;
      // Example: "C:\work\sub" has its last separator at index 7, so length becomes 7, giving
      // "C:\work". With "C:" a colon is found and the text stays "C:".
      const std::size_t cut = FindLastSeparator(out, writer.length, step, &kind, true);
      // Back to the previous separator; a colon is kept.
      writer.length = kind == 2 ? cut : (kind == 1 ? cut - 1 : 0);
      out[writer.length] = 0;
      continue;
    }
    // No separator is added after one already ending the text, e.g. after the network prefix "\\".
    if (writer.length > 0) {
      int kind = 0;
      const std::size_t lastSeparator = FindLastSeparator(out, writer.length, step, &kind, false);
      if (!(kind == 1 && lastSeparator == writer.length)) writer.AppendUnit(static_cast<Ch>('\\'));
    }
    writer.Append(start, units);
  }

  // A cut result is never returned; the caller gets an empty string and -1.
  if (writer.failed) {
    out[0] = 0;
    return -1;
  }
  return 0;
}

// Copies text[0, units) into a buffer of `size` bytes, cut to fit (never in
// the middle of a surrogate pair) and terminated.
void CopyWidePart(const WCHAR* text, std::size_t units, WCHAR* out, std::size_t size) {
  if (out == nullptr || size < sizeof(WCHAR)) return;
  // size is in bytes and room in units without the terminator. Example: 8 bytes gives room for 3
  // units.
  const std::size_t room = size / sizeof(WCHAR) - 1;
  if (units > room) {
    units = room;
    // A high surrogate at the cut end is dropped so a pair is never split.
    if (units > 0 && text[units - 1] >= 0xD800 && text[units - 1] <= 0xDBFF) --units;
  }
  std::memcpy(out, text, units * sizeof(WCHAR));
  out[units] = 0;
}

}  // namespace

int SplitPathNameW(const WCHAR* path, WCHAR* fileName, std::size_t fileNameSize, WCHAR* folder,
                   std::size_t folderSize) {
  if (path == nullptr) return -1;
  const std::size_t length = Length(path);
  int kind = 0;
  // A colon counts as a separator too. Example: "C:\dir\f.txt" gives folder "C:\dir" and file name
  // "f.txt".
  const std::size_t after = FindLastSeparator(path, length, WideStepper{}, &kind, true);
  if (kind == 0) {
    // Without a separator the folder is empty and the whole path is the file name.
    CopyWidePart(path, 0, folder, folderSize);
    CopyWidePart(path, length, fileName, fileNameSize);
  } else {
    CopyWidePart(path, after - 1, folder, folderSize);
    CopyWidePart(path + after, length - after, fileName, fileNameSize);
  }
  return 0;
}

int SplitPathExtensionW(const WCHAR* path, WCHAR* name, std::size_t nameSize, WCHAR* extension,
                        std::size_t extensionSize) {
  if (path == nullptr) return -1;
  constexpr std::size_t kPartLimit = 255;
  const std::size_t length = Length(path);
  int kind = 0;
  const std::size_t start = FindLastSeparator(path, length, WideStepper{}, &kind, true);
  const WCHAR* file = path + start;
  const std::size_t fileLength = length - start;
  std::size_t dot = fileLength;
  // The last dot of the file part splits name from extension. Example: "dir\a.b.txt" gives "a.b"
  // and "txt". With no dot the extension is empty.
  for (std::size_t i = 0; i < fileLength;) {
    const std::size_t n = StepWide(file + i);
    if (n == 1 && file[i] == u'.') dot = i;
    i += n;
  }
  const std::size_t nameUnits = dot < kPartLimit ? dot : kPartLimit;
  const std::size_t extensionStart = dot < fileLength ? dot + 1 : fileLength;
  std::size_t extensionUnits = fileLength - extensionStart;
  if (extensionUnits > kPartLimit) extensionUnits = kPartLimit;
  // Each part is capped at 255 units, and the buffer used is at most 256 units, whatever size the
  // caller gives.
  const std::size_t nameLimit = nameSize < (kPartLimit + 1) * sizeof(WCHAR) ? nameSize : (kPartLimit + 1) * sizeof(WCHAR);
  const std::size_t extensionLimit =
      extensionSize < (kPartLimit + 1) * sizeof(WCHAR) ? extensionSize : (kPartLimit + 1) * sizeof(WCHAR);
  CopyWidePart(file, nameUnits, name, nameLimit);
  CopyWidePart(file + extensionStart, extensionUnits, extension, extensionLimit);
  return 0;
}

// A missing or unreadable current folder becomes an empty string. outSize is converted from bytes
// to units.
int MakeAbsolutePathW(const WCHAR* path, WCHAR* out, std::size_t outSize, const WCHAR* currentFolder) {
  WCHAR folder[READONLYFILE_PATH_SIZE / 2];
  if (currentFolder == nullptr) {
    if (GetCurrentFolder(folder, sizeof(folder)) != 0) folder[0] = 0;
    currentFolder = folder;
  }
  return MakeAbsolutePathCore(path, out, outSize / sizeof(WCHAR), currentFolder, WideStepper{});
}

int MakeAbsolutePath(const char* path, char* out, std::size_t outSize, const char* currentFolder) {
  char folder[READONLYFILE_PATH_SIZE];
  if (currentFolder == nullptr) {
    WCHAR wide[READONLYFILE_PATH_SIZE / 2];
    folder[0] = 0;
    // The folder is converted only when it fits whole; otherwise it stays empty.
    if (GetCurrentFolder(wide, sizeof(wide)) == 0) {
      const int needed = TranscodeString(wide, -1, GetWideCharCode(), nullptr, 0, GetLibraryCharCode());
      if (needed > 0 && needed <= static_cast<int>(sizeof(folder))) {
        TranscodeString(wide, -1, GetWideCharCode(), folder, static_cast<int>(sizeof(folder)), GetLibraryCharCode());
      }
    }
    currentFolder = folder;
  }
  return MakeAbsolutePathCore(path, out, outSize, currentFolder, NarrowStepper{GetLibraryCharCode()});
}

// ---- write-only files ----

HANDLE OpenWriteOnlyFile(const WCHAR* path) {
  // Each write-only wrapper refuses a null path or handle before calling the platform layer.
  if (path == nullptr) return nullptr;
  return OpenWriteOnlyFileWin(path);
}

int CloseWriteOnlyFile(HANDLE file) {
  if (file == nullptr) return -1;
  return CloseWriteOnlyFileWin(file) ? 0 : -1;
}

int SeekWriteOnlyFile(HANDLE file, std::int64_t offset, int origin) {
  if (file == nullptr) return -1;
  return SeekWriteOnlyFileWin(file, offset, origin);
}

int WriteWriteOnlyFile(HANDLE file, const void* data, std::size_t size, std::size_t* written) {
  // Cleared first so it reads 0 on every early failure.
  if (written != nullptr) *written = 0;
  if (file == nullptr || (data == nullptr && size != 0)) return -1;
  return WriteWriteOnlyFileWin(file, data, size, written);
}

int DeleteFileByName(const WCHAR* path) {
  if (path == nullptr) return -1;
  return DeleteFileWin(path);
}

// ---- files written whole ----

int BeginWholeFileWrite(WholeFileWriter* writer, const WCHAR* target) {
  *writer = WholeFileWriter{};
  // The writer was reset above, so after a failed begin its file is null and EndWholeFileWrite
  // returns -1.
  if (target == nullptr) return -1;
  static constexpr WCHAR kSuffix[] = u".writing";
  // The terminator is counted, so units + kSuffixUnits leaves room for the name, the suffix and
  // the terminator.
  constexpr std::size_t kSuffixUnits = sizeof(kSuffix) / sizeof(WCHAR);  // with the terminator
  std::size_t units = 0;
  while (target[units] != 0) ++units;
  // Only the target pointer is stored in the writer, so that string must stay valid until
  // EndWholeFileWrite.
  auto* temporary = static_cast<WCHAR*>(AllocMemoryBlock((units + kSuffixUnits) * sizeof(WCHAR), __FILE__, __LINE__));
  if (temporary == nullptr) return -1;
  std::memcpy(temporary, target, units * sizeof(WCHAR));
  std::memcpy(temporary + units, kSuffix, sizeof(kSuffix));
  const HANDLE file = OpenWriteOnlyFileWin(temporary);
  if (file == nullptr) {
    FreeMemoryBlock(temporary);
    return -1;
  }
  writer->file = file;
  writer->temporary = temporary;
  writer->target = target;
  return 0;
}

int WriteWholeFile(WholeFileWriter* writer, const void* data, std::size_t size) {
  // After one failed write every later write is refused.
  if (writer->file == nullptr || writer->failed != 0) return -1;
  std::size_t written = 0;
  // A short write counts as a failure.
  if (WriteWriteOnlyFile(writer->file, data, size, &written) != 0 || written != size) {
    writer->failed = 1;
    return -1;
  }
  return 0;
}

int EndWholeFileWrite(WholeFileWriter* writer, int keep) {
  if (writer->file == nullptr) return -1;
  const bool closed = CloseWriteOnlyFileWin(writer->file) != FALSE;
  // The target is replaced only when keeping was asked for, no write failed, the close succeeded
  // and the rename over the target succeeded.
  const bool kept = keep != 0 && writer->failed == 0 && closed &&
                    RenameFileOverWin(writer->temporary, writer->target) == 0;
  // In every other case the temporary file is deleted and the target is left as it was.
  if (!kept) DeleteFileWin(writer->temporary);
  FreeMemoryBlock(writer->temporary);
  *writer = WholeFileWriter{};
  return kept ? 0 : -1;
}

}  // namespace MdLib
