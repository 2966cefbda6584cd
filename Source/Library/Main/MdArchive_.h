// The archive reader and the archive-aware file functions.
//
// Archives of the library's format (MdArchive_Format.h) are opened on demand,
// kept in a table of open archives with reference counts, and can be preloaded
// whole into memory. With archive use on, a path such as
// C:\WORK\DATA\PIC\A.PNG is served from the archive C:\WORK\DATA.MDA when that
// file exists: a folder name plus the archive extension stands for the folder.
// Members are read like files: deciphered, Huffman- and LZ-decoded.
//
// Every length and offset read from an archive is checked against the size of
// the buffer or file it points into; a truncated or hostile archive fails to
// open (-1), its members fail to open (NULL) or read nothing, and nothing is
// ever read or written outside a buffer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Win32Types.h"
#include "MdArchive_Format.h"
#include "MdFile.h"

namespace MdLib {

// ---- limits ----
constexpr int ARCHIVE_OPEN_MAX = 4096;            // open archives
constexpr int ARCHIVE_MEMBER_MAX = 32768;         // open members (and plain files of the set)
constexpr int ARCHIVE_PATH_SIZE = 2048;           // bytes of an archive's file path
constexpr int ARCHIVE_ENTRY_PATH_LENGTH = 520;    // UTF-16 units of a table entry's path
constexpr int ARCHIVE_EXTENSION_LENGTH = 63;      // UTF-16 units
// A stream handed out by the archive-aware set is the member's table index
// with these bits set; 0 means failure.
constexpr std::uint32_t ARCHIVE_MEMBER_STREAM_BITS = 0xF0000000u;
// The extension used while none is configured.
inline constexpr WCHAR ARCHIVE_DEFAULT_EXTENSION[] = u"MDA";

// ---- one open archive ----
struct MdaArchive {
  int Opened;                         // set while the record holds an open archive
  ArchiveHeader Header;
  int CodePage;                       // the name code page in use
  // source: a streamed archive reads its file, an in-memory one its image
  void* File;                         // read-only file stream (streamed archives)
  std::uint64_t FileSize;             // of the archive file (streamed archives)
  std::uint8_t* Image;
  std::uint64_t ImageSize;
  // the decoded header block and its tables
  std::uint8_t* HeaderBlock;
  ArchiveHeaderBlockView Block;
  std::uint64_t CurrentFolder;        // a directory entry offset
  WCHAR Path[ARCHIVE_PATH_SIZE / 2];
  int NoKey;
  std::uint8_t Key[ARCHIVE_KEY_SIZE];
  char KeyString[ARCHIVE_KEY_STRING_MAX + 1];
  int KeyStringLength;
  int InMemory;
  int ImageOwned;                     // read from a file by this reader
  int ImageCopied;                    // a copy of the caller's image
  void* CallerImage;
  int KeepEnciphered;                 // the image's members were not deciphered in place
  int DecipheredInPlace;              // the members of the image are plain now
  int ReadPending;                    // a whole-file read is still to be finished
  void* PendingFile;                  // its file stream
};

// ---- the table of open archives ----
struct OpenArchiveEntry {
  int ReferenceCount;
  MdaArchive Archive;
  WCHAR Path[ARCHIVE_ENTRY_PATH_LENGTH];   // upper-case absolute path
};

// ---- open members ----
// Asynchronous states of a member stream.
enum : int {
  ARCHIVE_ASYNC_NONE = 0,
  ARCHIVE_ASYNC_COMPRESSED_READ = 1,   // the stored data of a compressed member is being read
  ARCHIVE_ASYNC_PLAIN_READ = 2,        // an uncompressed read is in flight
};

struct ArchiveMemberStream {
  MdaArchive* Archive;
  ArchiveFileEntry Entry;
  std::uint64_t DataPosition;          // data start + data offset
  std::uint64_t StoredSize;
  std::uint8_t* Decoded;               // a compressed member, whole
  std::uint8_t* Staging;               // its stored data while read asynchronously
  void* File;                          // own read-only file stream (streamed archives)
  int NoKey;
  std::uint8_t Key[ARCHIVE_KEY_SIZE];
  int EofFlag;
  std::int64_t Position;
  int AsyncFlag;
  int AsyncState;
  int Failed;                          // the stored data could not be read or decoded
  std::int64_t FilePosition;           // where the own file stream stands
  std::uint8_t* ReadDest;              // the read in flight
  std::int64_t ReadSize;
  std::uint64_t ReadKeyPosition;
};

struct ArchiveMember {
  int InArchive;
  void* PlainFile;                     // a plain read-only file stream
  int ArchiveIndex;                    // -1 once its archive was closed under it
  ArchiveMemberStream Stream;
};

// ---- settings (all 0) ----
// 1 archive-aware, 0 plain files.
int ConfigureArchiveUse(int flag);
// In the library character code; empty, or 64 characters and more, restore "MDA".
int ConfigureArchiveExtension(const char* extension);
int StoreArchiveExtension(const WCHAR* extension);
// NULL: the default key string applies; otherwise up to 63 bytes are kept.
int ConfigureArchiveKey(const char* keyString);
// 0: an archive member is tried before a plain file; 1: the plain file first.
int ConfigureArchivePriority(int flag);

// ---- lifetime ----
// -1 when already done; creates the lock, empties the table and registers the
// archive-aware set with the file layer.
int InitializeArchiveAccess();
// Closes every archive whatever its count (members still open read nothing
// from then on) and deletes the lock.
int CloseAllArchives();
// Archives with a reference count of 0 or less (every archive with allFlag).
int CloseUnusedArchives(int allFlag);
// Path in the library character code: opens the archive whole into memory
// and keeps one reference. 0 or -1.
int PreloadArchiveFile(const char* path, int deferFlag);
int PreloadArchiveFileW(const WCHAR* path, int deferFlag);
int ReleasePreloadedArchive(const char* path);
int ReleasePreloadedArchiveW(const WCHAR* path);
// The number of archives in the table, and the reference count of the entry
// with the given path (made absolute and upper-cased); -1 when not open.
int GetOpenArchiveCount();
int GetArchiveReferenceCount(const WCHAR* archivePath);

// ---- archives (0 or -1) ----
// keyString: NUL-terminated bytes, or NULL for the configured key string or
// the default one.
int OpenArchiveFileStreamed(MdaArchive* archive, const WCHAR* path, const char* keyString);
int OpenArchiveFileInMemory(MdaArchive* archive, const WCHAR* path, const char* keyString, int deferFlag);
int OpenArchiveImage(MdaArchive* archive, void* image, std::uint64_t size, int copyFlag, int keepEncipheredFlag,
                     const char* keyString, const WCHAR* name);
int ReleaseArchive(MdaArchive* archive);
int ReleaseAndClearArchive(MdaArchive* archive);
int ClearArchive(MdaArchive* archive);
// 1 when no whole-file read is pending (finishing one that has completed).
int IsArchiveReadDone(MdaArchive* archive);
// The image of an in-memory archive (after finishing a deferred read); NULL
// for a streamed archive.
void* GetArchiveImagePointer(MdaArchive* archive);
// 0 with the member's position in the image or file (data start + data
// offset) and its size, or -1.
int LocateArchiveMember(MdaArchive* archive, int charCode, const void* name, std::uint64_t* position,
                        std::uint64_t* size);
// Finds a member by a path in the archive's code page, relative to the
// archive's current folder: 0 with its file entry offset and the directory
// entry of its folder, or -1.
int LocateArchiveFile(const MdaArchive* archive, const void* path, std::size_t pathBytes,
                      std::uint64_t* fileEntryOffset, std::uint64_t* directoryOffset);
// Enters a folder: "." (no change), "\" or "/" (root), ".." (parent; -1 at
// the root), or a path of subfolders. 0 or -1 (the folder is then unchanged).
int ChangeArchiveFolder(MdaArchive* archive, const void* path, std::size_t pathBytes);

// ---- the archive-aware FileStreamFunctions ----
void* OpenArchiveMember(const WCHAR* path, int useCache, int blockRead, int asyncRead);
int CloseArchiveMember(void* stream);
std::int64_t TellArchiveMember(void* stream);
int SeekArchiveMember(void* stream, std::int64_t offset, int origin);
std::size_t ReadArchiveMember(void* buffer, std::size_t size, std::size_t count, void* stream);
// -1 at the end, else 0.
int GetArchiveMemberEof(void* stream);
int CheckArchiveMemberIdle(void* stream);
// 1 member, 0 plain file, -1 invalid.
int IsArchiveMember(void* stream);
int SetArchiveAwareFolder(const WCHAR* path);
int GetArchiveAwareFolder(WCHAR* buffer);
int GetArchiveAwareFolderSized(WCHAR* buffer, std::size_t size);
FileSearchHandle FindFirstArchiveAware(const WCHAR* pattern, FindFileDataW* data);
int FindNextArchiveAware(FileSearchHandle search, FindFileDataW* data);
int CloseArchiveSearch(FileSearchHandle search);
const FileStreamFunctions* GetArchiveFileStreamFunctions();

// Wildcard match of a key name with an upper-case pattern, both in the code
// page: '?' is any one character, a '*' run at the end matches the rest, any
// other '*' skips the name up to the first occurrence of the pattern's next
// character (no backtracking). A part of a unit after the last whole one in
// either text is ignored. 1 or 0.
int MatchArchiveWildcard(const void* name, std::size_t nameBytes, const void* pattern, std::size_t patternBytes,
                         int codePage);

}  // namespace MdLib
