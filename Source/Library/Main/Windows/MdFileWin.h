// The Windows back end of the file layer: read-only files with an optional
// read thread and a 128 KB read-ahead cache, write-only files, directory
// search, the current folder and temporary files. Every Windows function is
// reached through the library's function table.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Win32.h"

namespace MdLib {

struct ReadOnlyFile;
struct FindFileDataW;

constexpr std::size_t READONLYFILE_CACHE_SIZE = 0x20000;        // 131,072 bytes of read-ahead
constexpr int READONLYFILE_PATH_SIZE = 3072;                    // bytes
constexpr int READTHREAD_IDLE_MILLISECONDS = 100;

// Commands of the read thread.
enum : int {
  READTHREAD_COMMAND_OPEN = 0,
  READTHREAD_COMMAND_READ = 2,
  READTHREAD_COMMAND_SEEK = 3,
  READTHREAD_COMMAND_QUIT = 4,
};

// The Windows part of a read-only file (follows the generic fields).
struct ReadOnlyFileWin {
  HANDLE File;                    // NULL or invalid when closed
  int UseCacheFlag;
  int ThreadMode;                 // 1 when a read thread serves the file
  // thread mode
  HANDLE Thread;
  DWORD ThreadId;
  HANDLE RequestEvent;            // manual reset
  HANDLE DoneEvent;               // manual reset, signalled while idle
  int Command;
  int ThreadEnded;
  int OpenFailed;
  WCHAR Path[READONLYFILE_PATH_SIZE / 2];
  void* ReadDest;
  std::int64_t ReadPosition;
  std::int64_t ReadSize;          // the thread replaces it with the bytes read
  int ReadError;                  // the thread's last read failed
  std::int64_t SeekPosition;
  std::uint8_t* Cache;            // READONLYFILE_CACHE_SIZE bytes, or NULL
  std::int64_t CachePosition;     // file position of Cache[0]
  std::int64_t CacheHeld;         // bytes held from CachePosition on
};

// A search: one word holding the Windows search handle.
struct FileSearchWin {
  HANDLE Find;
};

// The platform part of the file layer's set-up; 0.
int InitializeFileAccessWin();

// 0 or -1 (thread mode: the size is read, then the thread opens the file).
int OpenReadOnlyFileWin(ReadOnlyFile* file, const WCHAR* path, int useCache);
int CloseReadOnlyFileWin(ReadOnlyFile* file);
// size x count bytes from the file's position: the bytes read, or -1 when the
// read failed (a short count at the end of the file is not a failure). With
// the file's asynchronous-read flag in thread mode the read is only started
// and the requested count is returned; the idle check tells when it is done.
std::int64_t ReadReadOnlyFileWin(void* buffer, std::size_t size, std::size_t count, ReadOnlyFile* file);
// Moves to an absolute position; 0 or -1.
int SeekReadOnlyFileWin(ReadOnlyFile* file, std::int64_t position);
// 1 when no request is pending.
int CheckReadOnlyFileIdleWin(ReadOnlyFile* file);

// Find data may be NULL for the first search.
int FindFirstReadOnlyFileWin(FileSearchWin* search, const WCHAR* pattern, FindFileDataW* data);
int FindNextReadOnlyFileWin(FileSearchWin* search, FindFileDataW* data);
int FindCloseWin(FileSearchWin* search);

// The result of SetCurrentDirectoryW.
BOOL SetCurrentFolderWin(const WCHAR* path);
// The result of GetCurrentDirectoryW with size / 2 units.
DWORD GetCurrentFolderWin(WCHAR* buffer, std::size_t size);

// A file handle open for writing, or NULL.
HANDLE OpenWriteOnlyFileWin(const WCHAR* path);
BOOL CloseWriteOnlyFileWin(HANDLE file);
// Origin 0 from the start, 1 from the position, 2 from the end; 0 or -1.
int SeekWriteOnlyFileWin(HANDLE file, std::int64_t offset, int origin);
// 0, or -1 when the write failed; the bytes written go to `written`.
int WriteWriteOnlyFileWin(HANDLE file, const void* data, std::size_t size, std::size_t* written);
int DeleteFileWin(const WCHAR* path);
// Gives the file `from` the name `to`, replacing a file of that name; 0 or -1.
int RenameFileOverWin(const WCHAR* from, const WCHAR* to);

// A new empty file in the temporary folder ("tmp" names, with "." and the
// extension appended when one is given), open for writing; its path goes to
// `path` (size in bytes) when given. NULL on failure.
HANDLE MakeTemporaryFile(WCHAR* path, std::size_t pathSize, const WCHAR* extension);

}  // namespace MdLib
