// File access: every file the library or the game reads goes through one
// process-wide table of file operations (FileStreamFunctions). Two default
// tables exist: plain files on disk, and archive-aware files where a path can
// lead into an archive. On top of the table sit the stream callbacks that
// loaders use to read a file or a memory image alike, the file handles of
// handle type 17 "File" with optional asynchronous open and read, directory
// search, path utilities and write-only files.
//
// Every path given to the table is in the wide character code (UTF-16). A
// stream is an opaque pointer, NULL for failure.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Win32Types.h"
#include "MdFileWin.h"
#include "MdHandle.h"

namespace MdLib {

// ---- find data ----

// A local date: year, month, day, hour, minute, second.
struct FileDate {
  int Year;
  int Month;
  int Day;
  int Hour;
  int Minute;
  int Second;
};

constexpr int FILE_FIND_NAME_LENGTH = 260;

// One found entry, name in the wide character code.
struct FindFileDataW {
  WCHAR Name[FILE_FIND_NAME_LENGTH];
  int DirectoryFlag;
  std::int64_t Size;
  FileDate CreationTime;
  FileDate LastWriteTime;
};

// The same in the library character code (converted field by field).
struct FindFileData {
  char Name[FILE_FIND_NAME_LENGTH];
  int DirectoryFlag;
  std::int64_t Size;
  FileDate CreationTime;
  FileDate LastWriteTime;
};

// ---- the table of file operations ----

// Seek origins.
constexpr int FILE_SEEK_SET = 0;
constexpr int FILE_SEEK_CUR = 1;
constexpr int FILE_SEEK_END = 2;

// A search handle: a record pointer (or an index with tag bits) of the set
// that made it; -1 for failure.
using FileSearchHandle = std::intptr_t;

struct FileStreamFunctions {
  // 0: path, use-cache flag, block-read flag, asynchronous-read flag -> stream or NULL
  void* (*Open)(const WCHAR* path, int useCache, int blockRead, int asyncRead);
  // 1: 0 or -1
  int (*Close)(void* stream);
  // 2: the position
  std::int64_t (*Tell)(void* stream);
  // 3: offset, origin (FILE_SEEK_*) -> 0 or -1
  int (*Seek)(void* stream, std::int64_t offset, int origin);
  // 4: whole elements read
  std::size_t (*Read)(void* buffer, std::size_t size, std::size_t count, void* stream);
  // 5: non-zero at the end of the file
  int (*Eof)(void* stream);
  // 6: 1 when no asynchronous operation of the stream is pending
  int (*IdleCheck)(void* stream);
  // 7: 1 when the stream reads an archive member
  int (*IsInArchive)(void* stream);
  // 8: 0 or -1
  int (*SetCurrentFolder)(const WCHAR* path);
  // 9: 0 or -1 (the buffer is assumed to hold MAX_PATH units)
  int (*GetCurrentFolder)(WCHAR* buffer);
  // 10: buffer, its size in bytes -> 0 or -1
  int (*GetCurrentFolderSized)(WCHAR* buffer, std::size_t size);
  // 11: pattern, find data out (may be NULL) -> search handle or -1
  FileSearchHandle (*FindFirst)(const WCHAR* pattern, FindFileDataW* data);
  // 12: 0, or -1 when no more
  int (*FindNext)(FileSearchHandle search, FindFileDataW* data);
  // 13: 0 or -1
  int (*FindClose)(FileSearchHandle search);
};

// Forwarders through the active table. A slot that the active table leaves
// NULL makes its forwarder fail (NULL, -1 or 0 elements).
void* OpenFileStream(const WCHAR* path, int useCache, int blockRead, int asyncRead);
int CloseFileStream(void* stream);
std::int64_t TellFileStream(void* stream);
int SeekFileStream(void* stream, std::int64_t offset, int origin);
std::size_t ReadFileStream(void* buffer, std::size_t size, std::size_t count, void* stream);
int GetFileStreamEof(void* stream);
int CheckFileStreamIdle(void* stream);
int CheckFileStreamInArchive(void* stream);
int SetCurrentFolder(const WCHAR* path);
// Slot 10 when present, else slot 9; the result always fits `size` bytes.
int GetCurrentFolder(WCHAR* buffer, std::size_t size);
// Path and find data in the library character code; result as slot 11.
FileSearchHandle FindFirstFileEntry(const char* pattern, FindFileData* data);
// Find data in the library character code; result as slot 12.
int FindNextFileEntry(FileSearchHandle search, FindFileData* data);
int CloseFileSearch(FileSearchHandle search);

// ---- table management ----

// Copies the caller's 14 slots into the active table, or with NULL installs
// the default set chosen by the archive-use setting. 0.
int SetFileStreamFunctionsW(const FileStreamFunctions* functions);
int SetFileStreamFunctions(const FileStreamFunctions* functions);
// 1 when the active table equals the default set of the current setting.
int IsDefaultFileStreamFunctions();
FileStreamFunctions* GetActiveFileStreamFunctions();

// The plain-file default set (slot 7 always answers 0).
const FileStreamFunctions* GetPlainFileStreamFunctions();

// The archive layer registers its archive-aware set here (NULL removes it;
// the plain set then stands in). When a default set is active it is
// re-installed at once.
int RegisterArchiveFileStreamFunctions(const FileStreamFunctions* functions);
// The archive-use setting that picks the default set: 1 archive-aware (the
// value at load), 0 plain files. When the setting changes while a default set
// is active, the default of the new setting is installed. 0.
int SelectDefaultFileStreamFunctions(int archiveAware);
int GetDefaultFileStreamSelection();

// ---- stream callbacks ----

struct StreamCallbackTable {
  std::int64_t (*Tell)(void* stream);
  int (*Seek)(void* stream, std::int64_t offset, int origin);
  std::size_t (*Read)(void* buffer, std::size_t size, std::size_t count, void* stream);
  int (*Eof)(void* stream);
  int (*IdleCheck)(void* stream);
  int (*Close)(void* stream);
};

// The file table (forwarding to the active FileStreamFunctions) and the
// memory table (over a MemoryStream).
const StreamCallbackTable* GetFileStreamCallbacks();
const StreamCallbackTable* GetMemoryStreamCallbacks();

// ---- memory streams ----

struct MemoryStream {
  const std::uint8_t* Data;
  std::size_t Size;
  std::size_t Position;
  int EofFlag;
};

// A new MemoryStream over the caller's data (not copied), or NULL.
MemoryStream* OpenMemoryStream(const void* data, std::size_t size);
std::int64_t TellMemoryStream(void* stream);
int SeekMemoryStream(void* stream, std::int64_t offset, int origin);
std::size_t ReadMemoryStream(void* buffer, std::size_t size, std::size_t count, void* stream);
int GetMemoryStreamEof(void* stream);
int CheckMemoryStreamIdle(void* stream);
// Frees the MemoryStream (not the data).
int CloseMemoryStream(void* stream);

// ---- read-only files (the plain default set) ----

struct ReadOnlyFile {
  int EofFlag;
  std::int64_t Position;
  std::int64_t Size;
  int AsyncReadFlag;
  ReadOnlyFileWin Win;   // the Windows back end's part
};

void* OpenReadOnlyFile(const WCHAR* path, int useCache, int blockRead, int asyncRead);
int CloseReadOnlyFile(void* stream);
std::int64_t TellReadOnlyFile(void* stream);
int SeekReadOnlyFile(void* stream, std::int64_t offset, int origin);
std::size_t ReadReadOnlyFile(void* buffer, std::size_t size, std::size_t count, void* stream);
// -1 at the end of the file, else 0.
int GetReadOnlyFileEof(void* stream);
int CheckReadOnlyFileIdle(void* stream);
int IsReadOnlyFileInArchive(void* stream);   // 0
int SetReadOnlyFileFolder(const WCHAR* path);
int GetReadOnlyFileFolder(WCHAR* buffer);
int GetReadOnlyFileFolderSized(WCHAR* buffer, std::size_t size);
FileSearchHandle FindFirstReadOnlyFile(const WCHAR* pattern, FindFileDataW* data);
int FindNextReadOnlyFile(FileSearchHandle search, FindFileDataW* data);
int FindCloseReadOnlyFile(FileSearchHandle search);

// ---- file handles (handle type 17 "File") ----

constexpr int FILE_HANDLE_MAX = 32768;
constexpr int FILEHANDLE_KIND_STREAM = 0;
constexpr int FILEHANDLE_KIND_MEMORY = 1;

struct FileHandleData {
  HandleHeader Header;
  int Kind;
  StreamCallbackTable Callbacks;
  void* Stream;
  // the memory-image kind
  void* Image;
  int ImageOwned;
  std::int64_t ImageSize;
};

int InitializeFileAccess();
int TerminateFileAccess();
// A file handle, 0 when the file cannot be opened, -1 when the name cannot be
// converted for lack of memory. The name is in the library character code.
int OpenFileForRead(const char* fileName, int asyncRead);
// The same with the name in the wide character code.
int OpenFileForReadW(const WCHAR* fileName, int asyncRead);
// Bytes read, or -1; 0 once the read is queued when asynchronous loading is on.
std::int64_t ReadFileHandle(void* buffer, std::int64_t size, int handle);
// The size, or -1. The name is in the library character code.
std::int64_t GetFileSizeByName(const char* fileName);
std::int64_t GetFileSizeByNameW(const WCHAR* fileName);
// A file handle over a memory image (the memory-image kind): the stream is a
// MemoryStream; with freeImage the handle frees the image (a library memory
// block) when deleted. A handle, or -1.
int OpenMemoryImageFileHandle(void* image, std::int64_t size, int freeImage);
// A file handle is closed by deleting it (DestroyHandle).

// The asynchronous-loading switch of the library: the file handles queue
// their open and read as jobs when the query answers 1. The library's
// start-up installs its switch here; without one, loading is immediate.
using FileAsyncLoadQuery = int (*)();
void SetFileAsyncLoadQuery(FileAsyncLoadQuery query);

// ---- path utilities ----

// The last '\', '/' or ':' separates folder and file name (the separator
// belongs to neither). Either output may be NULL. Sizes in bytes.
int SplitPathNameW(const WCHAR* path, WCHAR* fileName, std::size_t fileNameSize, WCHAR* folder,
                   std::size_t folderSize);
// Within the file name part, the last '.' separates name and extension (each
// limited to 255 units). Either output may be NULL. Sizes in bytes.
int SplitPathExtensionW(const WCHAR* path, WCHAR* name, std::size_t nameSize, WCHAR* extension,
                        std::size_t extensionSize);
// The absolute form of path against the current folder (NULL: the active
// table's current folder). 0, or -1 when the result does not fit. Sizes in
// bytes.
int MakeAbsolutePath(const char* path, char* out, std::size_t outSize, const char* currentFolder);
int MakeAbsolutePathW(const WCHAR* path, WCHAR* out, std::size_t outSize, const WCHAR* currentFolder);

// ---- write-only files ----

// A file handle open for writing (any old file of that path is removed), or NULL.
HANDLE OpenWriteOnlyFile(const WCHAR* path);
int CloseWriteOnlyFile(HANDLE file);
int SeekWriteOnlyFile(HANDLE file, std::int64_t offset, int origin);
int WriteWriteOnlyFile(HANDLE file, const void* data, std::size_t size, std::size_t* written);
int DeleteFileByName(const WCHAR* path);

// ---- files written whole ----

// A file written under a temporary name beside its target (the target's name
// followed by ".writing") that takes the target's name only once every byte
// has been written and the file closed. A write cut short (a full disk, a
// quota) so leaves no cut file under the target's name, and an older file of
// that name as it was.
struct WholeFileWriter {
  HANDLE file;          // NULL when no file is open
  int failed;           // set by the first write that did not put all its bytes
  WCHAR* temporary;     // the temporary path, a memory block
  const WCHAR* target;  // the caller's
};

// Makes the temporary file (an old one of that name is removed). 0, or -1
// with nothing made and nothing to end.
int BeginWholeFileWrite(WholeFileWriter* writer, const WCHAR* target);
// Writes all of data, or marks the file failed; a failed file takes no more
// bytes. 0 or -1.
int WriteWholeFile(WholeFileWriter* writer, const void* data, std::size_t size);
// Closes the file. With keep non-zero and every write whole (and the close
// clean) the file takes the target's name; otherwise it is deleted. 0 when
// the target now holds the written file, else -1.
int EndWholeFileWrite(WholeFileWriter* writer, int keep);

}  // namespace MdLib
