// The archive reader and the archive-aware file functions: archives opened
// streamed from their file or whole in memory, the table of open archives
// with reference counts, paths resolved into archives, members read like
// files, and searches inside archives.
#include "MdArchive_.h"

#include <atomic>
#include <cstring>

#include "MdArchive_Codec.h"
#include "MdBase.h"
#include "MdChar.h"
#include "MdLog.h"
#include "MdMemory.h"
#include "MdThreadWin.h"
#include "MdWindow.h"

namespace MdLib {

namespace {

// ---- settings ----

struct ArchiveSettings {
  // Counted in UTF-16 units. MakeArchiveCandidate appends it after a '.' and upper-cases it, so
  // the stored case does not matter when archive paths are compared.
  WCHAR Extension[ARCHIVE_EXTENSION_LENGTH + 1];   // empty: the default
  // At most ARCHIVE_KEY_STRING_MAX bytes and a NUL. KeyStringSet tells a configured key, even an
  // empty one, from no key at all; SetupArchiveKey checks it before it falls back to
  // ARCHIVE_DEFAULT_KEY_STRING.
  char KeyString[ARCHIVE_KEY_STRING_MAX + 1];
  int KeyStringLength;
  int KeyStringSet;
  // When 1, OpenArchiveMember tries the plain file first and an archive only if that fails. When
  // 0, the archive is tried first.
  int FilePriority;
};

// Zeroed at start: the default extension, no configured key, archives before plain files.
ArchiveSettings g_settings = {};

// ---- the lock and the tables ----

// 0 no lock, 1 being created, 2 ready.
std::atomic<int> g_lockState{0};
// Usable only while g_lockState is 2. CloseAllArchives deletes it and sets the state back to 0, so
// the next MD_ARCHIVE_LOCK creates it again through EnsureArchiveLock.
CriticalLock g_archiveLock;
// Set by InitializeArchiveAccess, which refuses to run twice, and cleared by CloseAllArchives.
int g_initialized = 0;

// A NULL slot is free. An entry keeps its index for its whole life, because members, searches and
// the resolution cache store that index, not the pointer.
OpenArchiveEntry* g_archives[ARCHIVE_OPEN_MAX];
// The number of non-NULL slots in g_archives. OpenArchiveByPath compares it with ARCHIVE_OPEN_MAX
// before it opens another archive.
int g_archiveCount = 0;
// Counts the closings of every archive: a search that began before one no
// longer holds a reference in the table.
int g_archiveGeneration = 0;

// A member's slot index is encoded into the stream value it gets (MemberStreamValue), so the slot
// cannot move while that member is open.
ArchiveMember* g_members[ARCHIVE_MEMBER_MAX];
int g_memberCount = 0;

// The folder (upper-case absolute path) of the archive that served the last
// resolution, and its table index.
WCHAR g_cacheFolder[ARCHIVE_ENTRY_PATH_LENGTH];
// 0 means no cached folder. It counts the units of g_cacheFolder that ResolveArchivePath compares,
// the terminator excluded.
int g_cacheLength = 0;
// -1 when no cache is set. CloseArchiveEntry clears it when it closes that slot, so the cache
// never points at a freed entry.
int g_cacheIndex = -1;

// Bytes of a member path in an archive's code page: room for the longest
// absolute path (1024 UTF-16 units) in the widest code (4 bytes a unit).
constexpr std::size_t kMemberPathSize = 1024 * 4 + 16;
// Room for one key name of such a path.
constexpr std::size_t kKeyNameSize = kMemberPathSize + 8;
// UTF-16 units of an absolute path.
constexpr int kAbsolutePathLength = 1024;

// The largest output of one LZ body byte: a three-byte match item copies at
// most 8,195 bytes. A decoded size beyond this bound cannot be genuine and is
// refused before anything is allocated for it.
constexpr std::uint64_t kLZMaxOutputPerByte = 2732;

// The first caller to move the state from 0 to 1 creates the lock and publishes 2. A caller that
// finds 1 fails the exchange, yields and reads again until it sees 2, so no one enters the lock
// before it exists.
void EnsureArchiveLock() {
  int state = g_lockState.load(std::memory_order_acquire);
  while (state != 2) {
    int expected = 0;
    if (g_lockState.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) {
      InitializeCriticalLock(&g_archiveLock);
      g_lockState.store(2, std::memory_order_release);
      return;
    }
    SleepMilliseconds(0);
    state = g_lockState.load(std::memory_order_acquire);
  }
}

// Enters the archive lock for the enclosing scope, creating the lock first if needed. The
// destructor leaves it, so every early return in a function that uses MD_ARCHIVE_LOCK releases it.
// Copying is deleted so that the lock cannot be left twice.
class ArchiveLockScope {
 public:
  ArchiveLockScope(const char* file, int line) {
    EnsureArchiveLock();
    EnterCriticalLock(&g_archiveLock, file, line);
  }
  ~ArchiveLockScope() { LeaveCriticalLock(&g_archiveLock); }
  ArchiveLockScope(const ArchiveLockScope&) = delete;
  ArchiveLockScope& operator=(const ArchiveLockScope&) = delete;
};

// Declares a named local, so only one of these fits in each scope. A nested block may use its own.
#define MD_ARCHIVE_LOCK() ArchiveLockScope archiveLockScope(__FILE__, __LINE__)

// ---- small helpers ----

std::size_t WideLength(const WCHAR* text) {
  // Counts the units before the terminator. text must not be NULL.
  std::size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

bool IsSeparator(WCHAR c) { return c == u'\\' || c == u'/'; }

// True when a + b would wrap in 64 bits. For example, a = max - 3 and b = 4 is true, while b = 3
// is false.
bool AddOverflows(std::uint64_t a, std::uint64_t b) { return a > ~static_cast<std::uint64_t>(0) - b; }

// True when [position, position + length) lies within size bytes.
bool RangeInside(std::uint64_t position, std::uint64_t length, std::uint64_t size) {
  // Written as a subtraction after position <= size, so no sum can wrap. For example, position 10,
  // length 5 and size 12 fail because 5 > 2. A zero length at position == size counts as inside.
  return position <= size && length <= size - position;
}

// The value of the unit at p in a name code page.
std::uint32_t NameUnitValue(const std::uint8_t* p, int codePage) {
  // Reads one unit in its byte order. For single- and multi-byte code pages only the first byte is
  // returned, so a lead byte is compared alone.
  switch (codePage) {
    case MD_CHARCODE_UTF16LE:
      return static_cast<std::uint32_t>(p[0] | (p[1] << 8));
    case MD_CHARCODE_UTF16BE:
      return static_cast<std::uint32_t>((p[0] << 8) | p[1]);
    case MD_CHARCODE_UTF32LE:
      return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
             (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
    case MD_CHARCODE_UTF32BE:
      return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
             (static_cast<std::uint32_t>(p[2]) << 8) | p[3];
    default:
      return p[0];
  }
}

// The character at p is the one-unit ASCII character c.
bool IsNameChar(const std::uint8_t* p, std::size_t avail, int codePage, std::uint32_t c) {
  // The character must measure exactly one unit. This keeps the first byte of a longer character,
  // whose value may equal c, from being taken for c.
  const std::size_t unit = static_cast<std::size_t>(GetArchiveNameUnitSize(codePage));
  if (avail < unit) return false;
  if (MeasureArchiveNameChar(p, avail, codePage) != unit) return false;
  return NameUnitValue(p, codePage) == c;
}

// Writes the ASCII text as units of the code page; the bytes written.
std::size_t EncodeAsciiName(const char* text, int codePage, std::uint8_t* out) {
  // Each character becomes one zero-filled unit, with the byte at the low-order end: the last byte
  // for the big-endian codes, the first otherwise. "." in UTF-32BE is 00 00 00 2E. No terminator
  // is written, so out needs strlen(text) units.
  const std::size_t unit = static_cast<std::size_t>(GetArchiveNameUnitSize(codePage));
  std::size_t n = 0;
  for (; *text != 0; ++text) {
    std::memset(out + n, 0, unit);
    const std::uint8_t c = static_cast<std::uint8_t>(*text);
    switch (codePage) {
      case MD_CHARCODE_UTF16BE:
        out[n + 1] = c;
        break;
      case MD_CHARCODE_UTF32BE:
        out[n + 3] = c;
        break;
      default:
        out[n] = c;
        break;
    }
    n += unit;
  }
  return n;
}

// Bytes of a NUL-terminated name of the code page within limit bytes.
std::size_t NameBytes(const std::uint8_t* text, std::size_t limit, int codePage) {
  // Steps whole units until a zero unit is found or no whole unit is left. With UTF-16 and limit
  // 7, at most 6 bytes are counted.
  const std::size_t unit = static_cast<std::size_t>(GetArchiveNameUnitSize(codePage));
  std::size_t n = 0;
  while (n + unit <= limit && NameUnitValue(text + n, codePage) != 0) n += unit;
  return n;
}

// ---- the archive's key ----

// Stores the key string (given, configured or the default; cut to 63 bytes)
// and derives the archive key from it.
void SetupArchiveKey(MdaArchive* archive, const char* keyString) {
  // The order is: the caller's string, then the configured one, then the default. Each copy is cut
  // to ARCHIVE_KEY_STRING_MAX bytes, and the archive keeps its own copy, so later
  // ConfigureArchiveKey calls do not change an archive already opened.
  const char* source = keyString;
  std::size_t length;
  if (source != nullptr) {
    length = std::strlen(source);
  } else if (g_settings.KeyStringSet) {
    source = g_settings.KeyString;
    length = static_cast<std::size_t>(g_settings.KeyStringLength);
  } else {
    source = ARCHIVE_DEFAULT_KEY_STRING;
    length = sizeof(ARCHIVE_DEFAULT_KEY_STRING) - 1;
  }
  if (length > ARCHIVE_KEY_STRING_MAX) length = ARCHIVE_KEY_STRING_MAX;
  std::memcpy(archive->KeyString, source, length);
  archive->KeyString[length] = 0;
  archive->KeyStringLength = static_cast<int>(length);
  // A length of 0 makes the derivation measure the string: the empty string,
  // which it lengthens with the default key string like any short one.
  BuildArchiveKey(archive->KeyString, length, archive->Key);
}

// ---- the archive's source ----

std::uint64_t SourceSize(const MdaArchive* archive) {
  // An in-memory archive reads from Image, a streamed one from File; every range check uses the
  // size of whichever is active.
  return archive->InMemory ? archive->ImageSize : archive->FileSize;
}

// Reads size bytes at position of a read-only file; true when all arrived.
bool ReadFileAt(void* file, std::uint64_t position, void* buffer, std::uint64_t size) {
  // A zero-length read succeeds without touching the file.
  if (size == 0) return true;
  if (SeekReadOnlyFile(file, static_cast<std::int64_t>(position), FILE_SEEK_SET) != 0) return false;
  // The position is read back after the seek: a seek that did not land where asked fails the read
  // rather than reading other bytes.
  if (TellReadOnlyFile(file) != static_cast<std::int64_t>(position)) return false;
  return ReadReadOnlyFile(buffer, 1, static_cast<std::size_t>(size), file) == size;
}

// A new block with size bytes of the archive at position, or NULL.
std::uint8_t* FetchArchiveBytes(MdaArchive* archive, std::uint64_t position, std::uint64_t size) {
  // The range is checked against the source before anything is allocated, so a bad offset in the
  // header fails at no cost. The caller frees the block.
  if (!RangeInside(position, size, SourceSize(archive))) return nullptr;
  std::uint8_t* block = static_cast<std::uint8_t*>(AllocMemoryBlock(static_cast<std::size_t>(size), __FILE__, __LINE__));
  if (block == nullptr) return nullptr;
  if (archive->InMemory) {
    if (size > 0) std::memcpy(block, archive->Image + position, static_cast<std::size_t>(size));
    return block;
  }
  if (!ReadFileAt(archive->File, position, block, size)) {
    FreeMemoryBlock(block);
    return nullptr;
  }
  return block;
}

// ---- decoding ----

// Decodes an LZ stream into a new block of exactly expectedSize bytes (the
// stream must say so, and could hold so much); NULL on any fault.
std::uint8_t* DecodeLZToNewBlock(const std::uint8_t* stream, std::uint64_t streamSize, std::uint64_t expectedSize) {
  // Two passes. The sizing call (NULL output) gives the size the stream claims, and it must equal
  // expectedSize before any memory is taken.
  const std::int64_t claimed = DecodeArchiveLZ(stream, static_cast<std::size_t>(streamSize), nullptr, 0);
  if (claimed < 0 || static_cast<std::uint64_t>(claimed) != expectedSize) return nullptr;
  // Checked first so that the subtraction in the bound below cannot wrap.
  if (streamSize < ARCHIVE_LZ_HEADER_SIZE) return nullptr;
  // For example, a body of 10 bytes may decode to at most 27,320 bytes, so any larger claim is
  // refused.
  if (expectedSize > (streamSize - ARCHIVE_LZ_HEADER_SIZE) * kLZMaxOutputPerByte) return nullptr;
  std::uint8_t* out =
      static_cast<std::uint8_t*>(AllocMemoryBlock(static_cast<std::size_t>(expectedSize), __FILE__, __LINE__));
  if (out == nullptr) return nullptr;
  const std::int64_t decoded = DecodeArchiveLZ(stream, static_cast<std::size_t>(streamSize), out,
                                               static_cast<std::size_t>(expectedSize));
  // The real pass must produce exactly the claimed size. A short or failed decode frees the block.
  if (decoded < 0 || static_cast<std::uint64_t>(decoded) != expectedSize) {
    FreeMemoryBlock(out);
    return nullptr;
  }
  return out;
}

// True when the Huffman stream says it decodes to expectedSize bytes and
// could hold them (every code is at least one bit long).
bool HuffmanClaimMatches(const std::uint8_t* stream, std::uint64_t streamSize, std::uint64_t expectedSize) {
  const std::int64_t claimed = DecodeArchiveHuffman(stream, static_cast<std::size_t>(streamSize), nullptr, 0);
  if (claimed < 0 || static_cast<std::uint64_t>(claimed) != expectedSize) return false;
  // For example, 800 output bytes need at least 100 stream bytes.
  return expectedSize / 8 <= streamSize;
}

// Decodes a compressed member's stored bytes (already deciphered) into a new
// block of S bytes; NULL on any fault.
std::uint8_t* DecodeStoredMember(const MdaArchive* archive, const ArchiveFileEntry& entry, const std::uint8_t* stored,
                                 std::uint64_t storedSize) {
  // s is the member's size and t the size of its LZ stream (the Huffman output). The three stored
  // forms are LZ only, Huffman only (t = s), and Huffman over an LZ stream.
  const std::uint64_t s = entry.dataSize;
  const bool lz = entry.lzSize != ARCHIVE_NONE;
  const bool huffman = entry.huffmanSize != ARCHIVE_NONE;
  const std::uint64_t t = GetArchiveLZOutputSize(entry);
  // LZ only: the LZ stream must fit in the stored bytes.
  if (lz && t > storedSize && !huffman) return nullptr;
  if (!huffman) return DecodeLZToNewBlock(stored, t, s);

  // A partial Huffman stream covers only the first and the last span of t. For example, with t =
  // 100 KB and a span of 16 KB it yields 32 KB; the last 16 KB go to 84–100 KB, and the 68 KB
  // middle is copied raw from after the Huffman stream.
  const std::uint8_t span = archive->Header.huffmanSpanKB;
  const std::uint64_t huffmanOut = GetArchiveHuffmanOutputSize(t, span);
  const bool partial = IsArchiveHuffmanPartial(t, span);
  // The Huffman stream must fit in the stored bytes before its claim is read.
  if (entry.huffmanSize > storedSize) return nullptr;
  if (!HuffmanClaimMatches(stored, entry.huffmanSize, huffmanOut)) return nullptr;
  // Without LZ the Huffman output is the member itself (T = S).
  std::uint8_t* target = static_cast<std::uint8_t*>(AllocMemoryBlock(static_cast<std::size_t>(t), __FILE__, __LINE__));
  if (target == nullptr) return nullptr;
  const std::int64_t decoded =
      DecodeArchiveHuffman(stored, static_cast<std::size_t>(entry.huffmanSize), target, static_cast<std::size_t>(t));
  // The output must match the expected Huffman output exactly, whether it is whole or partial.
  if (decoded < 0 || static_cast<std::uint64_t>(decoded) != huffmanOut) {
    FreeMemoryBlock(target);
    return nullptr;
  }
  if (partial) {
    // The second span goes to the end; the middle, stored as it is after the
    // Huffman stream, fills the gap.
    const std::uint64_t spanBytes = static_cast<std::uint64_t>(span) * 1024;
    // The Huffman output size implies t >= 2 * spanBytes, which keeps this subtraction from going
    // below zero.
    const std::uint64_t middle = t - 2 * spanBytes;
    // The raw middle must lie within the stored bytes, right after the Huffman stream.
    if (!RangeInside(entry.huffmanSize, middle, storedSize)) {
      FreeMemoryBlock(target);
      return nullptr;
    }
    // memmove, because the two ranges overlap when t is under three spans, for example t = 40 KB
    // with a span of 16 KB.
    std::memmove(target + (t - spanBytes), target + spanBytes, static_cast<std::size_t>(spanBytes));
    std::memcpy(target + spanBytes, stored + entry.huffmanSize, static_cast<std::size_t>(middle));
  }
  // Otherwise target holds the LZ stream. It is decoded into s bytes and then freed; the caller
  // owns only the returned block.
  if (!lz) return target;
  std::uint8_t* out = DecodeLZToNewBlock(target, t, s);
  FreeMemoryBlock(target);
  return out;
}

// ---- the header block ----

void ClearBlockView(MdaArchive* archive) {
  // HeaderBlock NULL is what LocateArchiveFile and ChangeArchiveFolder test to refuse an archive
  // without a usable block.
  archive->Block = ArchiveHeaderBlockView{};
  archive->HeaderBlock = nullptr;
}

// Reads and decodes the header block from the archive's source; 0 or -1.
int DecodeHeaderBlock(MdaArchive* archive) {
  // The block is read from the active source (file or image), so the same code serves streamed,
  // in-memory and caller images. On success Block points into HeaderBlock and the current folder
  // is reset to the root.
  const ArchiveHeader& header = archive->Header;
  const std::uint64_t sourceSize = SourceSize(archive);
  const std::uint64_t position = header.headerBlockPosition;
  const std::uint64_t blockSize = header.headerBlockSize;
  // A position past the source is refused, so the subtraction sourceSize - position below cannot
  // wrap. An empty block is refused too.
  if (position > sourceSize || blockSize == 0) return -1;

  std::uint8_t* block = nullptr;
  // The raw form is deciphered from key position 0 unless the header says the archive has no key.
  if (header.flags & ARCHIVE_FLAG_RAW_HEADER) {
    block = FetchArchiveBytes(archive, position, blockSize);
    if (block == nullptr) return -1;
    if (!archive->NoKey) XorArchiveData(block, static_cast<std::size_t>(blockSize), 0, archive->Key);
  } else {
    // Everything from the stored position to the end: one Huffman stream
    // whose output is an LZ stream of the block.
    const std::uint64_t storedSize = sourceSize - position;
    std::uint8_t* stored = FetchArchiveBytes(archive, position, storedSize);
    if (stored == nullptr) return -1;
    if (!archive->NoKey) XorArchiveData(stored, static_cast<std::size_t>(storedSize), 0, archive->Key);
    const std::int64_t lzSize = DecodeArchiveHuffman(stored, static_cast<std::size_t>(storedSize), nullptr, 0);
    // The size from the sizing pass must pass the bit bound before the LZ buffer is allocated.
    if (lzSize < 0 || !HuffmanClaimMatches(stored, storedSize, static_cast<std::uint64_t>(lzSize))) {
      FreeMemoryBlock(stored);
      return -1;
    }
    std::uint8_t* lz = static_cast<std::uint8_t*>(AllocMemoryBlock(static_cast<std::size_t>(lzSize), __FILE__, __LINE__));
    if (lz == nullptr) {
      FreeMemoryBlock(stored);
      return -1;
    }
    const std::int64_t decoded = DecodeArchiveHuffman(stored, static_cast<std::size_t>(storedSize), lz,
                                                      static_cast<std::size_t>(lzSize));
    FreeMemoryBlock(stored);
    // The Huffman output must be exactly the claimed LZ size. The LZ pass then must yield exactly
    // blockSize bytes.
    if (decoded != lzSize) {
      FreeMemoryBlock(lz);
      return -1;
    }
    block = DecodeLZToNewBlock(lz, static_cast<std::uint64_t>(lzSize), blockSize);
    FreeMemoryBlock(lz);
    if (block == nullptr) return -1;
  }

  // The archive owns the block from here on. ReleaseArchive frees it, as do the failure paths
  // below.
  archive->HeaderBlock = block;
  archive->Block.data = block;
  archive->Block.size = blockSize;
  archive->Block.fileTableOffset = header.fileTableOffset;
  archive->Block.directoryTableOffset = header.directoryTableOffset;
  archive->Block.codePage = archive->CodePage;
  // Offset 0 is the root directory entry. ChangeArchiveFolder moves this value, and searches and
  // lookups start from it.
  archive->CurrentFolder = 0;
  // The root must be there.
  ArchiveDirectoryEntry root;
  // A block that decodes but has no readable root is refused. Its memory is freed and the view
  // cleared, so the archive keeps no pointer to it.
  if (ReadArchiveDirectoryEntryAt(archive->Block, 0, &root) != 0) {
    FreeMemoryBlock(block);
    ClearBlockView(archive);
    return -1;
  }
  return 0;
}

// Parses the fixed header from bytes, validates it, then takes the no-key flag and the normalized
// code page. OpenArchiveImage overwrites CodePage afterwards.
int ReadHeaderFrom(MdaArchive* archive, const std::uint8_t* bytes) {
  ReadArchiveHeader(bytes, &archive->Header);
  if (CheckArchiveHeader(archive->Header) != 0) return -1;
  archive->NoKey = (archive->Header.flags & ARCHIVE_FLAG_NO_KEY) ? 1 : 0;
  archive->CodePage = NormalizeArchiveCodePage(archive->Header.codePage);
  return 0;
}

// ---- members of an in-memory image, deciphered in place ----

bool TestAndSetBit(std::uint8_t* bits, std::uint64_t index) {
  // Bit index & 7 of byte index >> 3, with the bit's old value returned. For example, index 13 is
  // byte 1, mask 0x20.
  const std::uint8_t mask = static_cast<std::uint8_t>(1u << (index & 7));
  const bool was = (bits[index >> 3] & mask) != 0;
  bits[index >> 3] |= mask;
  return was;
}

// XORs the stored bytes of every member of the image with its member key
// (deciphers, and enciphers again at release). Every folder and every file
// entry is visited once, so a folder chain that loops cannot repeat work.
// 0, or -1 when the bookkeeping could not be allocated.
int DecipherArchiveInPlace(MdaArchive* archive) {
  // A depth-first walk with an explicit stack. Both bit sets have one bit per byte offset of the
  // header block, so any offset inside the block can be marked. XORing again with the same keys
  // enciphers the image back, which ReleaseArchive relies on.
  if (archive->Image == nullptr || archive->HeaderBlock == nullptr) return -1;
  const ArchiveHeaderBlockView& block = archive->Block;
  // block.size / 8 + 1 bytes cover offsets 0 to block.size.
  const std::size_t bitBytes = static_cast<std::size_t>(block.size / 8 + 1);
  // The stack is bounded by the number of directory entries the block could hold. A push is
  // refused when it is full, so it is never written past.
  const std::size_t stackCount = static_cast<std::size_t>(block.size / ARCHIVE_DIRECTORY_ENTRY_SIZE + 2);
  std::uint8_t* visitedFolders = static_cast<std::uint8_t*>(AllocMemoryBlockZeroed(bitBytes, __FILE__, __LINE__));
  std::uint8_t* visitedFiles = static_cast<std::uint8_t*>(AllocMemoryBlockZeroed(bitBytes, __FILE__, __LINE__));
  std::uint64_t* stack =
      static_cast<std::uint64_t*>(AllocMemoryBlock(stackCount * sizeof(std::uint64_t), __FILE__, __LINE__));
  if (visitedFolders == nullptr || visitedFiles == nullptr || stack == nullptr) {
    FreeMemoryBlock(visitedFolders);
    FreeMemoryBlock(visitedFiles);
    FreeMemoryBlock(stack);
    return -1;
  }
  std::size_t depth = 0;
  // The root is marked before the walk, so an entry that leads back to it is not pushed again.
  stack[depth++] = 0;
  TestAndSetBit(visitedFolders, 0);
  while (depth > 0) {
    const std::uint64_t folder = stack[--depth];
    ArchiveDirectoryEntry dir;
    if (ReadArchiveDirectoryEntryAt(block, folder, &dir) != 0) continue;
    for (std::uint64_t i = 0; i < dir.entryCount; ++i) {
      // An entry count beyond block.size cannot be genuine. Stopping there also keeps i *
      // ARCHIVE_FILE_ENTRY_SIZE from growing without bound.
      if (i > block.size || AddOverflows(dir.firstFileEntryOffset, i * ARCHIVE_FILE_ENTRY_SIZE)) break;
      const std::uint64_t offset = dir.firstFileEntryOffset + i * ARCHIVE_FILE_ENTRY_SIZE;
      ArchiveFileEntry entry;
      if (ReadArchiveFileEntryAt(block, offset, &entry) != 0) break;
      if (IsArchiveFolder(entry)) {
        ArchiveDirectoryEntry child;
        if (ReadArchiveDirectoryEntryAt(block, entry.dataOffset, &child) != 0) continue;
        // The child is read before its bit is tested, so only offsets of readable entries touch
        // the bit set.
        if (TestAndSetBit(visitedFolders, entry.dataOffset)) continue;
        if (depth < stackCount) stack[depth++] = entry.dataOffset;
        continue;
      }
      // Marked by the file entry's offset: an entry reached from two folders is XORed once. A
      // second pass would encipher it again.
      if (TestAndSetBit(visitedFiles, offset)) continue;
      // An empty member has no stored bytes to decipher.
      if (entry.dataSize == 0) continue;
      std::uint8_t key[ARCHIVE_KEY_SIZE];
      if (BuildArchiveFileKey(block, archive->KeyString, static_cast<std::size_t>(archive->KeyStringLength), offset,
                              folder, key) != 0) {
        continue;
      }
      // Compressed or not, the stored size is what lies in the image. An entry that cannot be
      // sized, or that points outside the image, is skipped rather than failing the whole pass.
      const std::uint64_t stored = GetArchiveStoredSize(entry, archive->Header.huffmanSpanKB);
      if (stored == ARCHIVE_NONE || AddOverflows(archive->Header.dataStart, entry.dataOffset)) continue;
      const std::uint64_t position = archive->Header.dataStart + entry.dataOffset;
      if (!RangeInside(position, stored, archive->ImageSize)) continue;
      // Key position dataSize is the same start that DecodeMemberStored and
      // ReadArchiveMemberStream use, so bytes deciphered here and bytes deciphered at read agree.
      XorArchiveData(archive->Image + position, static_cast<std::size_t>(stored), entry.dataSize, key);
    }
  }
  FreeMemoryBlock(visitedFolders);
  FreeMemoryBlock(visitedFiles);
  FreeMemoryBlock(stack);
  return 0;
}

// Finishes a deferred whole-file read: waits for it, closes the file and
// deciphers the members in place.
void FinishArchiveRead(MdaArchive* archive) {
  // Blocks until the read thread is idle. Every use of an in-memory archive calls this first, so
  // none reads a half-filled image.
  if (!archive->ReadPending) return;
  void* file = archive->PendingFile;
  while (!CheckReadOnlyFileIdle(file)) SleepMilliseconds(1);
  const ReadOnlyFile* readOnly = static_cast<const ReadOnlyFile*>(file);
  // In thread mode the byte count comes from the thread's read, otherwise from the file's size.
  std::int64_t got = readOnly->Win.ThreadMode ? readOnly->Win.ReadSize : readOnly->Size;
  if (got < 0) got = 0;
  // Members beyond what arrived fall outside the image and cannot be opened.
  if (static_cast<std::uint64_t>(got) < archive->ImageSize) archive->ImageSize = static_cast<std::uint64_t>(got);
  CloseReadOnlyFile(file);
  archive->PendingFile = nullptr;
  archive->ReadPending = 0;
  // Deciphering happens only now, after the whole image has arrived.
  if (!archive->NoKey && DecipherArchiveInPlace(archive) == 0) archive->DecipheredInPlace = 1;
  // Without its bookkeeping the image stays enciphered and its members are
  // deciphered as they are read.
  if (!archive->NoKey && !archive->DecipheredInPlace) archive->KeepEnciphered = 1;
}

// True when the bytes in the image need no XOR at read time.
bool MembersArePlain(const MdaArchive* archive) { return archive->NoKey || archive->DecipheredInPlace; }

// ---- finding entries ----

// Looks a key name up among the entries of a folder (files or folders).
bool FindArchiveEntry(const MdaArchive* archive, std::uint64_t folder, const std::uint8_t* key,
                      const ArchiveKeyNameInfo& info, bool wantFolder, std::uint64_t* entryOffset,
                      ArchiveFileEntry* entryOut) {
  // Key names take 4 bytes per unit. The unit count and parity are compared first, so memcmp only
  // runs on names of equal length. The first matching entry in table order wins.
  const ArchiveHeaderBlockView& block = archive->Block;
  ArchiveDirectoryEntry dir;
  if (ReadArchiveDirectoryEntryAt(block, folder, &dir) != 0) return false;
  for (std::uint64_t i = 0; i < dir.entryCount; ++i) {
    if (i > block.size || AddOverflows(dir.firstFileEntryOffset, i * ARCHIVE_FILE_ENTRY_SIZE)) break;
    const std::uint64_t offset = dir.firstFileEntryOffset + i * ARCHIVE_FILE_ENTRY_SIZE;
    ArchiveFileEntry entry;
    if (ReadArchiveFileEntryAt(block, offset, &entry) != 0) break;
    if (IsArchiveFolder(entry) != wantFolder) continue;
    ArchiveNameEntryView name;
    if (ReadArchiveNameEntry(block, entry.nameOffset, &name) != 0) continue;
    if (name.units != info.units || name.parity != info.parity) continue;
    if (std::memcmp(name.keyName, key, static_cast<std::size_t>(info.units) * 4) != 0) continue;
    if (entryOffset != nullptr) *entryOffset = offset;
    if (entryOut != nullptr) *entryOut = entry;
    return true;
  }
  return false;
}

// The subfolder's directory entry, or false.
bool EnterArchiveSubfolder(const MdaArchive* archive, std::uint64_t folder, const std::uint8_t* key,
                           const ArchiveKeyNameInfo& info, std::uint64_t* subfolder) {
  // The target's directory entry is also read, so a folder entry whose data offset points at
  // nothing is not entered.
  ArchiveFileEntry entry;
  if (!FindArchiveEntry(archive, folder, key, info, true, nullptr, &entry)) return false;
  ArchiveDirectoryEntry dir;
  if (ReadArchiveDirectoryEntryAt(archive->Block, entry.dataOffset, &dir) != 0) return false;
  *subfolder = entry.dataOffset;
  return true;
}

// The root's parentOffset is ARCHIVE_NONE, so ".." at the root returns false, and
// WalkArchiveFolders turns that into Failed.
bool ParentFolder(const MdaArchive* archive, std::uint64_t folder, std::uint64_t* parent) {
  ArchiveDirectoryEntry dir;
  if (ReadArchiveDirectoryEntryAt(archive->Block, folder, &dir) != 0) return false;
  if (dir.parentOffset == ARCHIVE_NONE) return false;
  ArchiveDirectoryEntry up;
  if (ReadArchiveDirectoryEntryAt(archive->Block, dir.parentOffset, &up) != 0) return false;
  *parent = dir.parentOffset;
  return true;
}

// One component of a path in a code page.
struct PathComponent {
  // Key holds the key name MakeArchiveKeyName builds. Bytes counts the component's bytes in the
  // path, without the separator after it.
  std::uint8_t Key[kKeyNameSize];
  ArchiveKeyNameInfo Info;
  std::size_t Bytes;          // of the component in the path
  bool Last;                  // not followed by a separator
  bool Dot;
  bool DotDot;
};

// Splits the next component off the path; false when its key name does not
// fit.
bool NextComponent(const std::uint8_t* path, std::size_t avail, int codePage, PathComponent* component) {
  // WalkArchiveFolders steps over the component plus one separator unit.
  const std::size_t unit = static_cast<std::size_t>(GetArchiveNameUnitSize(codePage));
  const std::int64_t taken =
      MakeArchiveKeyName(path, avail, codePage, true, component->Key, sizeof(component->Key), &component->Info);
  if (taken < 0) return false;
  component->Bytes = static_cast<std::size_t>(taken);
  const std::size_t after = component->Bytes;
  // A component followed by a separator is not last, even when nothing follows that separator. So
  // "A\" yields "A", then an empty last component. ChangeArchiveFolder and FindFirstInArchive test
  // for that empty component.
  component->Last = after + unit > avail || NameUnitValue(path + after, codePage) == 0;
  std::uint8_t dot[8], dotDot[16];
  const std::size_t dotBytes = EncodeAsciiName(".", codePage, dot);
  const std::size_t dotDotBytes = EncodeAsciiName("..", codePage, dotDot);
  // The compare is on the exact bytes, so only a component that is exactly "." or ".." in the code
  // page counts.
  component->Dot = component->Bytes == dotBytes && std::memcmp(path, dot, dotBytes) == 0;
  component->DotDot = component->Bytes == dotDotBytes && std::memcmp(path, dotDot, dotDotBytes) == 0;
  return true;
}

// Walks the folders of path from folder: "." stays, ".." goes up, an empty
// first component goes to the root, an empty later one stays. Stops at the
// last component or at the first that is not a subfolder (found in
// component, with stoppedAt its byte offset). false when ".." passes the root
// or a key name does not fit.
enum class WalkEnd { LastComponent, NotAFolder, Failed };

// Example from folder F: "..\A\B.TXT" goes to F's parent, then to its subfolder A, and returns
// LastComponent with component B.TXT. "\X" starts at the root; "A\\B" stays in A over the empty
// component.
WalkEnd WalkArchiveFolders(const MdaArchive* archive, const std::uint8_t* path, std::size_t bytes,
                           std::uint64_t* folder, PathComponent* component) {
  const int codePage = archive->CodePage;
  const std::size_t unit = static_cast<std::size_t>(GetArchiveNameUnitSize(codePage));
  std::size_t at = 0;
  bool first = true;
  for (;;) {
    if (!NextComponent(path + at, bytes - at, codePage, component)) return WalkEnd::Failed;
    if (component->Last) return WalkEnd::LastComponent;
    // An empty component: the root when it is the first one, ignored later.
    if (component->Bytes == 0) {
      if (first) *folder = 0;
    } else if (component->Dot) {
    } else if (component->DotDot) {
      if (!ParentFolder(archive, *folder, folder)) return WalkEnd::Failed;
    } else if (!EnterArchiveSubfolder(archive, *folder, component->Key, component->Info, folder)) {
      return WalkEnd::NotAFolder;
    }
    // Skips the component and the separator unit after it. Last has already returned when no
    // separator followed.
    at += component->Bytes + unit;
    first = false;
  }
}

// ---- the member table ----

void* MemberStreamValue(int index) {
  // The slot index with ARCHIVE_MEMBER_STREAM_BITS set. MemberFromStream requires those bits, so a
  // stray value seldom passes for a member.
  return reinterpret_cast<void*>(static_cast<std::uintptr_t>(static_cast<std::uint32_t>(index) |
                                                             ARCHIVE_MEMBER_STREAM_BITS));
}

// Refuses values above 32 bits, values without all the marker bits, and indexes out of range. A
// free slot gives NULL.
ArchiveMember* MemberFromStream(void* stream) {
  const std::uintptr_t value = reinterpret_cast<std::uintptr_t>(stream);
  if (value > 0xFFFFFFFFu) return nullptr;
  if ((value & ARCHIVE_MEMBER_STREAM_BITS) != ARCHIVE_MEMBER_STREAM_BITS) return nullptr;
  const std::uintptr_t index = value & ~static_cast<std::uintptr_t>(ARCHIVE_MEMBER_STREAM_BITS);
  if (index >= static_cast<std::uintptr_t>(ARCHIVE_MEMBER_MAX)) return nullptr;
  return g_members[index];
}

// ---- the table of open archives ----

void CloseArchiveEntry(int index) {
  // Closes regardless of the reference count; callers decide. The cache is dropped when it pointed
  // at this slot.
  OpenArchiveEntry* entry = g_archives[index];
  if (entry == nullptr) return;
  ReleaseArchive(&entry->Archive);
  FreeMemoryBlock(entry);
  g_archives[index] = nullptr;
  --g_archiveCount;
  if (g_cacheIndex == index) {
    g_cacheLength = 0;
    g_cacheIndex = -1;
  }
}

// Under the lock.
void CloseUnusedArchivesLocked(int allFlag) {
  // allFlag closes referenced archives too. CloseAllArchives detaches the open members from them
  // first.
  for (int i = 0; i < ARCHIVE_OPEN_MAX; ++i) {
    if (g_archives[i] == nullptr) continue;
    if (allFlag || g_archives[i]->ReferenceCount <= 0) CloseArchiveEntry(i);
  }
}

// Never goes below zero. An entry at zero stays open and reusable until a sweep, such as a full
// table in OpenArchiveByPath, ReleasePreloadedArchiveW or CloseUnusedArchives.
void ReleaseArchiveReference(int index) {
  if (index < 0 || index >= ARCHIVE_OPEN_MAX || g_archives[index] == nullptr) return;
  if (g_archives[index]->ReferenceCount > 0) --g_archives[index]->ReferenceCount;
}

// Exact compare. The caller must pass the same upper-case absolute form in which paths are stored.
int FindArchiveEntryByPath(const WCHAR* path) {
  for (int i = 0; i < ARCHIVE_OPEN_MAX; ++i) {
    if (g_archives[i] != nullptr && CompareWideString(g_archives[i]->Path, path) == 0) return i;
  }
  return -1;
}

// Under the lock. An archive by its upper-case absolute path: an entry that
// has it gains a reference, otherwise the archive is opened into a new entry
// with one reference. Its index, or -1.
int OpenArchiveByPath(const WCHAR* path, int hint, int wholeFile, int deferFlag) {
  // The path must fit in entry->Path with its terminator.
  if (WideLength(path) >= static_cast<std::size_t>(ARCHIVE_ENTRY_PATH_LENGTH)) return -1;
  int index = -1;
  // The hint (the cached index) spares the linear search. It is used only after its path is
  // confirmed.
  if (hint >= 0 && hint < ARCHIVE_OPEN_MAX && g_archives[hint] != nullptr &&
      CompareWideString(g_archives[hint]->Path, path) == 0) {
    index = hint;
  } else {
    index = FindArchiveEntryByPath(path);
  }
  if (index >= 0) {
    ++g_archives[index]->ReferenceCount;
    return index;
  }
  // A full table sweeps the entries nobody references before giving up.
  if (g_archiveCount >= ARCHIVE_OPEN_MAX) {
    CloseUnusedArchivesLocked(0);
    if (g_archiveCount >= ARCHIVE_OPEN_MAX) return -1;
  }
  OpenArchiveEntry* entry =
      static_cast<OpenArchiveEntry*>(AllocMemoryBlockZeroed(sizeof(OpenArchiveEntry), __FILE__, __LINE__));
  if (entry == nullptr) return -1;
  // Whole-file (preloads) reads the archive into memory; path resolution opens it streamed.
  const int opened = wholeFile ? OpenArchiveFileInMemory(&entry->Archive, path, nullptr, deferFlag)
                               : OpenArchiveFileStreamed(&entry->Archive, path, nullptr);
  if (opened != 0) {
    FreeMemoryBlock(entry);
    return -1;
  }
  // The caller's path is stored as the entry's key. Later lookups compare against it.
  CopyWideStringSafe(entry->Path, sizeof(entry->Path), path);
  entry->ReferenceCount = 1;
  for (int i = 0; i < ARCHIVE_OPEN_MAX; ++i) {
    if (g_archives[i] == nullptr) {
      g_archives[i] = entry;
      ++g_archiveCount;
      return i;
    }
  }
  ReleaseArchive(&entry->Archive);
  FreeMemoryBlock(entry);
  return -1;
}

// The upper-case absolute form of a path (kAbsolutePathLength units); false
// when it cannot be made.
bool MakeUpperAbsolutePath(const WCHAR* path, WCHAR* out) {
  // out must hold kAbsolutePathLength units. Upper-casing makes every later path compare ignore
  // case as far as UpperStringByCode maps it.
  if (MakeAbsolutePathW(path, out, kAbsolutePathLength * sizeof(WCHAR), nullptr) != 0) return false;
  UpperStringByCode(MD_CHARCODE_UTF16LE, out);
  return true;
}

// The configured extension, upper-cased, after a '.', appended to the first
// length units of folder into out; false when it does not fit an entry.
bool MakeArchiveCandidate(const WCHAR* folder, std::size_t length, WCHAR* out) {
  // The folder part is already upper-case, because it comes from an absolute path or from the
  // cache. Only the appended extension is upper-cased. For example, "C:\GAME\IMG" with extension
  // "pak" gives "C:\GAME\IMG.PAK".
  const WCHAR* extension = g_settings.Extension[0] != 0 ? g_settings.Extension : ARCHIVE_DEFAULT_EXTENSION;
  const std::size_t extensionLength = WideLength(extension);
  // The terminator is included: length units, the '.', the extension and a zero must fit in an
  // entry path.
  if (length + 1 + extensionLength >= static_cast<std::size_t>(ARCHIVE_ENTRY_PATH_LENGTH)) return false;
  std::memcpy(out, folder, length * sizeof(WCHAR));
  out[length] = u'.';
  std::memcpy(out + length + 1, extension, extensionLength * sizeof(WCHAR));
  out[length + 1 + extensionLength] = 0;
  UpperStringByCode(MD_CHARCODE_UTF16LE, out + length + 1);
  return true;
}

// Converts the rest of a resolved path to the archive's code page. The
// conversion must be exact: a character the code page cannot hold would be
// dropped and could make the path name another member, so such a path is
// not in the archive.
bool ConvertMemberPath(const WCHAR* rest, int codePage, std::uint8_t* out, std::size_t* bytes) {
  // written counts the terminator unit; *bytes leaves it out. A result shorter than one unit means
  // the conversion failed.
  const int wideCode = MD_CHARCODE_UTF16LE;
  const int written = TranscodeString(rest, -1, wideCode, out, static_cast<int>(kMemberPathSize), codePage);
  const int unit = GetArchiveNameUnitSize(codePage);
  if (written < unit) return false;
  *bytes = static_cast<std::size_t>(written - unit);
  const std::size_t restLength = WideLength(rest);
  // The source is already UTF-16LE, so no round trip is needed.
  if (codePage == MD_CHARCODE_UTF16LE) return true;
  WCHAR back[kAbsolutePathLength + 1];
  const int backBytes = TranscodeString(out, -1, codePage, back, static_cast<int>(sizeof(back)), wideCode);
  if (backBytes <= 0) return false;
  // The text converted back must have the same number of units (terminator included) and the same
  // units. Any character that was replaced or lost fails here.
  return static_cast<std::size_t>(backBytes) / sizeof(WCHAR) == restLength + 1 &&
         std::memcmp(back, rest, restLength * sizeof(WCHAR)) == 0;
}

// Under the lock. Finds the archive that serves a path: its index (one
// reference taken) and the member path in its code page; -1 when the path is
// not in an archive.
int ResolveArchivePath(const WCHAR* path, int* indexOut, std::uint8_t* member, std::size_t* memberBytes) {
  // The cached folder is tried first. Otherwise every folder prefix of the path, leftmost first,
  // is tried as an archive. For "C:\GAME\IMG\A\B.PNG", "C:\GAME.ext" is tried, then
  // "C:\GAME\IMG.ext", and so on. The first that opens serves the rest, here "A\B.PNG" if IMG is
  // the archive.
  WCHAR absolute[kAbsolutePathLength];
  if (!MakeUpperAbsolutePath(path, absolute)) return -1;
  const std::size_t length = WideLength(absolute);
  WCHAR candidate[ARCHIVE_ENTRY_PATH_LENGTH];

  // A path that cannot be converted gives back the reference that OpenArchiveByPath took, so a
  // failed resolution leaves the counts as they were.
  auto serve = [&](int index, std::size_t folderLength) -> int {
    const MdaArchive& archive = g_archives[index]->Archive;
    if (!ConvertMemberPath(absolute + folderLength + 1, archive.CodePage, member, memberBytes)) {
      ReleaseArchiveReference(index);
      return -1;
    }
    *indexOut = index;
    return 0;
  };

  // The path must go past the cached folder with a separator right after it, so a cached
  // "C:\GAME\IMG" does not serve "C:\GAME\IMGX\A".
  const std::size_t cached = static_cast<std::size_t>(g_cacheLength);
  if (cached > 0 && length > cached && std::memcmp(absolute, g_cacheFolder, cached * sizeof(WCHAR)) == 0 &&
      IsSeparator(absolute[cached])) {
    if (MakeArchiveCandidate(g_cacheFolder, cached, candidate)) {
      // May reopen the archive if its entry was closed since. The hint finds it at once when it is
      // still there.
      const int index = OpenArchiveByPath(candidate, g_cacheIndex, 0, 0);
      if (index >= 0) {
        g_cacheIndex = index;
        return serve(index, cached);
      }
    }
    // A cache that no longer opens is dropped, and the full scan below runs.
    g_cacheLength = 0;
    g_cacheIndex = -1;
  }

  // A network path keeps its leading "\\".
  std::size_t start = length >= 2 && IsSeparator(absolute[0]) && IsSeparator(absolute[1]) ? 2 : 0;
  // Only the prefixes ending at a separator are candidates. The last component, the file name
  // itself, is never tried as an archive.
  for (std::size_t i = start; i < length; ++i) {
    if (!IsSeparator(absolute[i])) continue;
    const std::size_t componentStart = start;
    start = i + 1;
    // An empty component, or a drive ("C:"), names no folder: "C:.MDA" would
    // be a file of the drive's current folder, not an archive of the drive.
    if (i == componentStart || absolute[i - 1] == u':') continue;
    // Each candidate that fits is opened for real, so every folder level of a plain path costs one
    // attempt to open a file.
    if (!MakeArchiveCandidate(absolute, i, candidate)) continue;
    const int index = OpenArchiveByPath(candidate, -1, 0, 0);
    if (index < 0) continue;
    // The folder prefix is cached, not the candidate, so the next path under the same folder skips
    // the scan.
    std::memcpy(g_cacheFolder, absolute, i * sizeof(WCHAR));
    g_cacheFolder[i] = 0;
    g_cacheLength = static_cast<int>(i);
    g_cacheIndex = index;
    return serve(index, i);
  }
  // No prefix names an archive: the path is a plain file.
  return -1;
}

// ---- member streams ----

// The size check of a compressed member before anything is allocated for it.
bool CompressedSizesPlausible(const MdaArchive* archive, const ArchiveFileEntry& entry) {
  // The same bounds as the decode paths, checked at open before any buffer for the stored bytes is
  // allocated.
  const std::uint64_t t = GetArchiveLZOutputSize(entry);
  if (entry.lzSize != ARCHIVE_NONE) {
    if (entry.lzSize < ARCHIVE_LZ_HEADER_SIZE) return false;
    // An LZ stream shorter than its header is refused before this subtraction can wrap.
    if (entry.dataSize > (entry.lzSize - ARCHIVE_LZ_HEADER_SIZE) * kLZMaxOutputPerByte) return false;
  }
  if (entry.huffmanSize != ARCHIVE_NONE) {
    const std::uint64_t out = GetArchiveHuffmanOutputSize(t, archive->Header.huffmanSpanKB);
    // Each Huffman output byte needs at least one bit.
    if (out / 8 > entry.huffmanSize) return false;
  }
  return true;
}

// Only a keyed member is XORed. keyPosition is dataSize plus the member position of buffer[0].
void XorMember(ArchiveMemberStream* stream, void* buffer, std::size_t length, std::uint64_t keyPosition) {
  if (!stream->NoKey && length > 0) XorArchiveData(buffer, length, keyPosition, stream->Key);
}

// Deciphers (a copy of) stored bytes and decodes them into the member's
// decoded buffer; stored may be changed when owned is set.
bool DecodeMemberStored(ArchiveMemberStream* stream, std::uint8_t* stored, bool owned) {
  std::uint8_t* work = stored;
  // Bytes that are not owned (the archive's image) are copied before the XOR, so the image stays
  // enciphered for other readers. Owned bytes are deciphered in place.
  if (!stream->NoKey && !owned) {
    work = static_cast<std::uint8_t*>(AllocMemoryBlock(static_cast<std::size_t>(stream->StoredSize), __FILE__, __LINE__));
    if (work == nullptr) return false;
    std::memcpy(work, stored, static_cast<std::size_t>(stream->StoredSize));
  }
  // The stored bytes start at key position dataSize, the same start DecipherArchiveInPlace uses.
  XorMember(stream, work, static_cast<std::size_t>(stream->StoredSize), stream->Entry.dataSize);
  stream->Decoded = DecodeStoredMember(stream->Archive, stream->Entry, work, stream->StoredSize);
  if (work != stored) FreeMemoryBlock(work);
  return stream->Decoded != nullptr;
}

// Completes the asynchronous work of a member: waits for it with wait set,
// otherwise only when its read has finished. True when nothing is pending.
bool FinishMemberAsync(ArchiveMemberStream* stream, bool wait) {
  // Two pending forms. A compressed read brought the whole stored form into Staging, which is now
  // decoded. A plain read put bytes into the caller's buffer, which are now deciphered. With wait
  // unset, a read still running leaves all as it is.
  if (stream->AsyncState == ARCHIVE_ASYNC_NONE) return true;
  if (wait) {
    while (!CheckReadOnlyFileIdle(stream->File)) SleepMilliseconds(1);
  } else if (!CheckReadOnlyFileIdle(stream->File)) {
    return false;
  }
  const ReadOnlyFile* file = static_cast<const ReadOnlyFile*>(stream->File);
  // In thread mode the count comes from the thread's read, otherwise from the count recorded when
  // the read was issued.
  const std::int64_t got = file->Win.ThreadMode ? file->Win.ReadSize : stream->ReadSize;
  // A short read or a failed decode sets Failed, and every later read then reports EOF.
  if (stream->AsyncState == ARCHIVE_ASYNC_COMPRESSED_READ) {
    if (got != static_cast<std::int64_t>(stream->StoredSize) || !DecodeMemberStored(stream, stream->Staging, true)) {
      stream->Failed = 1;
    }
    FreeMemoryBlock(stream->Staging);
    stream->Staging = nullptr;
  } else {
    // Clamped to 0..ReadSize, so the XOR never reaches past what was asked for.
    const std::int64_t bytes = got < 0 ? 0 : (got < stream->ReadSize ? got : stream->ReadSize);
    XorMember(stream, stream->ReadDest, static_cast<std::size_t>(bytes), stream->ReadKeyPosition);
  }
  stream->ReadDest = nullptr;
  stream->AsyncState = ARCHIVE_ASYNC_NONE;
  return true;
}

// Waits for any read still running before closing, so the read thread never writes into Staging
// after it is freed. Archive NULL marks the stream closed for ReadArchiveMemberStream.
void CloseMemberStream(ArchiveMemberStream* stream) {
  if (stream->File != nullptr) {
    FinishMemberAsync(stream, true);
    CloseReadOnlyFile(stream->File);
    stream->File = nullptr;
  }
  FreeMemoryBlock(stream->Decoded);
  FreeMemoryBlock(stream->Staging);
  stream->Decoded = nullptr;
  stream->Staging = nullptr;
  stream->Archive = nullptr;
}

// Opens a member of an archive by its path in the archive's code page. 0 or -1.
int OpenArchiveMemberStream(MdaArchive* archive, const std::uint8_t* path, std::size_t pathBytes, int asyncFlag,
                            ArchiveMemberStream* stream) {
  // A deferred image must be complete and deciphered before the member's bytes are located in it.
  if (archive->InMemory) FinishArchiveRead(archive);
  std::uint64_t entryOffset = 0, folder = 0;
  if (LocateArchiveFile(archive, path, pathBytes, &entryOffset, &folder) != 0) return -1;
  ArchiveFileEntry entry;
  if (ReadArchiveFileEntryAt(archive->Block, entryOffset, &entry) != 0) return -1;

  *stream = ArchiveMemberStream{};
  stream->Archive = archive;
  stream->Entry = entry;
  stream->NoKey = archive->NoKey;
  const bool compressed = entry.lzSize != ARCHIVE_NONE || entry.huffmanSize != ARCHIVE_NONE;
  // Position and Tell are signed 64-bit values, so a larger size cannot be served.
  if (entry.dataSize > static_cast<std::uint64_t>(INT64_MAX)) return -1;
  if (AddOverflows(archive->Header.dataStart, entry.dataOffset)) return -1;
  // The absolute offset of the stored bytes in the source.
  stream->DataPosition = archive->Header.dataStart + entry.dataOffset;
  // An empty member has nothing to read, whatever its stored form.
  if (entry.dataSize == 0) return 0;
  // Uncompressed members are stored at their own size.
  stream->StoredSize = compressed ? GetArchiveStoredSize(entry, archive->Header.huffmanSpanKB) : entry.dataSize;
  if (stream->StoredSize == ARCHIVE_NONE) return -1;
  if (!RangeInside(stream->DataPosition, stream->StoredSize, SourceSize(archive))) return -1;
  // Refused now, before any allocation of StoredSize bytes or any decode.
  if (compressed && !CompressedSizesPlausible(archive, entry)) return -1;
  // Each member has its own key, derived from its entry and its folder.
  if (!archive->NoKey && BuildArchiveFileKey(archive->Block, archive->KeyString,
                                             static_cast<std::size_t>(archive->KeyStringLength), entryOffset, folder,
                                             stream->Key) != 0) {
    return -1;
  }

  if (archive->InMemory) {
    // An uncompressed member of an image is read straight from it at each read. Nothing is
    // allocated here.
    if (!compressed) return 0;
    std::uint8_t* stored = archive->Image + stream->DataPosition;
    // Plain images decode straight from the image. Otherwise a copy is deciphered first.
    if (MembersArePlain(archive)) {
      stream->Decoded = DecodeStoredMember(archive, entry, stored, stream->StoredSize);
      return stream->Decoded != nullptr ? 0 : -1;
    }
    return DecodeMemberStored(stream, stored, false) ? 0 : -1;
  }

  // Each streamed member opens its own handle on the archive file, so members never disturb each
  // other's file position.
  stream->File = OpenReadOnlyFile(archive->Path, 0, 0, asyncFlag);
  if (stream->File == nullptr) return -1;
  // Plain reads check this to defer their deciphering until the read thread has finished.
  stream->AsyncFlag = asyncFlag != 0 ? 1 : 0;
  if (!compressed) return 0;

  std::uint8_t* stored =
      static_cast<std::uint8_t*>(AllocMemoryBlock(static_cast<std::size_t>(stream->StoredSize), __FILE__, __LINE__));
  if (stored == nullptr) {
    CloseMemberStream(stream);
    return -1;
  }
  // The stored bytes are only requested here. FinishMemberAsync decodes them on the first use of
  // the member.
  if (stream->AsyncFlag) {
    if (SeekReadOnlyFile(stream->File, static_cast<std::int64_t>(stream->DataPosition), FILE_SEEK_SET) != 0 ||
        ReadReadOnlyFile(stored, 1, static_cast<std::size_t>(stream->StoredSize), stream->File) !=
            stream->StoredSize) {
      // Closing waits for a read the thread may still be making into it.
      CloseMemberStream(stream);
      FreeMemoryBlock(stored);
      return -1;
    }
    stream->Staging = stored;
    stream->ReadSize = static_cast<std::int64_t>(stream->StoredSize);
    stream->AsyncState = ARCHIVE_ASYNC_COMPRESSED_READ;
    // Where the handle will stand once the read has finished.
    stream->FilePosition = static_cast<std::int64_t>(stream->DataPosition + stream->StoredSize);
    return 0;
  }
  // Synchronous: the stored bytes are read, then deciphered and decoded in place, since they are
  // owned.
  const bool ok = ReadFileAt(stream->File, stream->DataPosition, stored, stream->StoredSize) &&
                  DecodeMemberStored(stream, stored, true);
  FreeMemoryBlock(stored);
  stream->FilePosition = static_cast<std::int64_t>(stream->DataPosition + stream->StoredSize);
  if (!ok) {
    CloseMemberStream(stream);
    return -1;
  }
  return 0;
}

// Reads up to length bytes of a member; the bytes read.
std::size_t ReadArchiveMemberStream(ArchiveMemberStream* stream, void* buffer, std::size_t length) {
  // A closed stream reads nothing. That includes a member whose archive CloseAllArchives closed.
  if (stream->Archive == nullptr) return 0;
  // Any earlier read must be complete, and deciphered, before this one starts.
  FinishMemberAsync(stream, true);
  if (stream->EofFlag) return 0;
  const std::int64_t size = static_cast<std::int64_t>(stream->Entry.dataSize);
  // Both the end of the member and a failed decode set the EOF flag.
  if (stream->Position >= size || stream->Failed) {
    stream->EofFlag = 1;
    return 0;
  }
  const std::uint64_t left = static_cast<std::uint64_t>(size - stream->Position);
  if (length > left) length = static_cast<std::size_t>(left);
  if (length == 0) return 0;
  std::uint8_t* out = static_cast<std::uint8_t*>(buffer);
  // The key position of this read's first byte: dataSize plus the member position, as at open.
  const std::uint64_t keyPosition = stream->Entry.dataSize + static_cast<std::uint64_t>(stream->Position);
  MdaArchive* archive = stream->Archive;

  // A compressed member was decoded whole at open or at finish. A read is then a copy.
  if (stream->Decoded != nullptr) {
    std::memcpy(out, stream->Decoded + stream->Position, length);
  } else if (archive->InMemory) {
    std::memcpy(out, archive->Image + stream->DataPosition + stream->Position, length);
    if (!MembersArePlain(archive)) XorMember(stream, out, length, keyPosition);
  } else {
    const std::int64_t target = static_cast<std::int64_t>(stream->DataPosition) + stream->Position;
    // The handle is moved only when it stands elsewhere, for example after a seek.
    if (stream->FilePosition != target) {
      if (SeekReadOnlyFile(stream->File, target, FILE_SEEK_SET) != 0) return 0;
      stream->FilePosition = target;
    }
    const std::size_t got = ReadReadOnlyFile(out, 1, length, stream->File);
    stream->FilePosition += static_cast<std::int64_t>(got);
    // Nothing read: Position stays as it was and EOF is not set.
    if (got == 0) return 0;
    // The read thread may still be filling out, so the XOR is deferred to FinishMemberAsync.
    // Position already advances by the count the read reported.
    if (stream->AsyncFlag && static_cast<const ReadOnlyFile*>(stream->File)->Win.ThreadMode) {
      stream->ReadDest = out;
      stream->ReadSize = static_cast<std::int64_t>(got);
      stream->ReadKeyPosition = keyPosition;
      stream->AsyncState = ARCHIVE_ASYNC_PLAIN_READ;
    } else {
      XorMember(stream, out, got, keyPosition);
    }
    length = got;
  }
  stream->Position += static_cast<std::int64_t>(length);
  return length;
}

// ---- searches ----

struct ArchiveSearch {
  // Set when the pattern resolved into an archive. Otherwise PlainSearch is used.
  int InArchive;
  // Holds one reference on the archive for the search's life. CloseArchiveSearch releases it when
  // the generation still matches.
  int ArchiveIndex;
  // g_archiveGeneration when the search began. A different value means CloseAllArchives discarded
  // its reference.
  int Generation;
  FileSearchHandle PlainSearch;
  std::uint64_t Folder;
  std::uint64_t Next;          // index of the next entry of the folder
  int Stage;                   // 0 entries, 1 ".", 2 "..", 3 done
  std::size_t PatternBytes;
  // The pattern's key-name form, compared with the entries' key names.
  std::uint8_t Pattern[kKeyNameSize];
};

void ClearFindData(FindFileDataW* data) { std::memset(data, 0, sizeof(*data)); }

// The stored name (not the key name) is shown, converted to UTF-16LE.
void FillFindData(const MdaArchive* archive, const ArchiveFileEntry& entry, const ArchiveNameEntryView& name,
                  FindFileDataW* data) {
  ClearFindData(data);
  const int unit = GetArchiveNameUnitSize(archive->CodePage);
  // The stored name's byte count converted to units of the code page.
  TranscodeString(name.storedName, static_cast<int>(name.storedNameBytes / static_cast<std::size_t>(unit)),
                  archive->CodePage, data->Name, static_cast<int>(sizeof(data->Name)), MD_CHARCODE_UTF16LE);
  data->DirectoryFlag = IsArchiveFolder(entry) ? 1 : 0;
  data->Size = static_cast<std::int64_t>(entry.dataSize);
  ConvertFileTimeToDate(&entry.creationTime, &data->CreationTime);
  ConvertFileTimeToDate(&entry.lastWriteTime, &data->LastWriteTime);
}

// The next match of an in-archive search; 0, or -1 when no more.
int FindNextInArchive(ArchiveSearch* search, FindFileDataW* data) {
  // Stale searches end here, whether their generation changed or their entry is gone, so they read
  // no freed archive.
  if (search->Generation != g_archiveGeneration || search->ArchiveIndex < 0 ||
      g_archives[search->ArchiveIndex] == nullptr) {
    return -1;
  }
  const MdaArchive* archive = &g_archives[search->ArchiveIndex]->Archive;
  const ArchiveHeaderBlockView& block = archive->Block;
  const int codePage = archive->CodePage;
  // Each call resumes at Next. An unreadable directory, or the end of its entries, moves the
  // search on to ".".
  while (search->Stage == 0) {
    ArchiveDirectoryEntry dir;
    if (ReadArchiveDirectoryEntryAt(block, search->Folder, &dir) != 0 || search->Next >= dir.entryCount ||
        search->Next > block.size || AddOverflows(dir.firstFileEntryOffset, search->Next * ARCHIVE_FILE_ENTRY_SIZE)) {
      search->Stage = 1;
      break;
    }
    const std::uint64_t offset = dir.firstFileEntryOffset + search->Next * ARCHIVE_FILE_ENTRY_SIZE;
    // Advanced before the entry is tested, so a match is not reported again on the next call.
    ++search->Next;
    ArchiveFileEntry entry;
    if (ReadArchiveFileEntryAt(block, offset, &entry) != 0) {
      search->Stage = 1;
      break;
    }
    ArchiveNameEntryView name;
    if (ReadArchiveNameEntry(block, entry.nameOffset, &name) != 0) continue;
    if (!MatchArchiveWildcard(name.keyName, name.keyNameBytes, search->Pattern, search->PatternBytes, codePage)) {
      continue;
    }
    if (data != nullptr) FillFindData(archive, entry, name, data);
    return 0;
  }
  // "." and ".." come after the real entries and carry only a name and the folder flag. ".." is
  // skipped at the root, which has no parent.
  while (search->Stage == 1 || search->Stage == 2) {
    const bool dotDot = search->Stage == 2;
    // Advanced first, so each of the two is considered once even when it does not match.
    ++search->Stage;
    if (dotDot) {
      ArchiveDirectoryEntry dir;
      // A root folder has no ".." entry.
      if (ReadArchiveDirectoryEntryAt(block, search->Folder, &dir) != 0 || dir.parentOffset == ARCHIVE_NONE) {
        continue;
      }
    }
    std::uint8_t name[16];
    const std::size_t bytes = EncodeAsciiName(dotDot ? ".." : ".", codePage, name);
    if (!MatchArchiveWildcard(name, bytes, search->Pattern, search->PatternBytes, codePage)) continue;
    if (data != nullptr) {
      ClearFindData(data);
      data->Name[0] = u'.';
      if (dotDot) data->Name[1] = u'.';
      data->DirectoryFlag = 1;
    }
    return 0;
  }
  return -1;
}

// Starts a search inside an archive with a member pattern in its code page.
// 0, or -1 when the folder part is not a folder or nothing matches.
int FindFirstInArchive(ArchiveSearch* search, const MdaArchive* archive, const std::uint8_t* pattern,
                       std::size_t bytes, FindFileDataW* data) {
  // The last separator or ':' splits off the folder part. For example, "A\B\*.PNG" walks A and B
  // as folders from the current folder and matches "*.PNG" there.
  const int codePage = archive->CodePage;
  // SplitArchivePattern: the last '\', '/' or ':' ends the folder part.
  std::size_t split = bytes;
  // Steps by whole characters, so a separator byte inside a multi-byte character is never taken
  // for a split.
  for (std::size_t i = 0; i < bytes;) {
    const std::size_t n = MeasureArchiveNameChar(pattern + i, bytes - i, codePage);
    if (IsNameChar(pattern + i, bytes - i, codePage, '\\') || IsNameChar(pattern + i, bytes - i, codePage, '/') ||
        IsNameChar(pattern + i, bytes - i, codePage, ':')) {
      split = i;
    }
    i += n;
  }
  // Without a folder part, the archive's current folder is searched.
  std::uint64_t folder = archive->CurrentFolder;
  const std::uint8_t* namePattern = pattern;
  std::size_t namePatternBytes = bytes;
  if (split < bytes) {
    const std::size_t unit = static_cast<std::size_t>(GetArchiveNameUnitSize(codePage));
    // The name pattern starts after the separator unit.
    namePattern = pattern + split + unit;
    namePatternBytes = bytes - split - unit;
    if (split > 0) {
      // The folder part, followed by a separator so that its last component
      // is walked as a folder too.
      PathComponent* component =
          static_cast<PathComponent*>(AllocMemoryBlock(sizeof(PathComponent), __FILE__, __LINE__));
      // Room for the folder part, one separator unit and one zero unit.
      std::uint8_t* folderPath = static_cast<std::uint8_t*>(AllocMemoryBlock(split + 2 * unit, __FILE__, __LINE__));
      if (component == nullptr || folderPath == nullptr) {
        FreeMemoryBlock(component);
        FreeMemoryBlock(folderPath);
        return -1;
      }
      std::memcpy(folderPath, pattern, split);
      EncodeAsciiName("\\", codePage, folderPath + split);
      std::memset(folderPath + split + unit, 0, unit);
      const WalkEnd end = WalkArchiveFolders(archive, folderPath, split + unit, &folder, component);
      // The walk must stop at the empty component after the appended separator. That holds only
      // when every real component was entered as a folder.
      const bool ok = end == WalkEnd::LastComponent && component->Bytes == 0;
      FreeMemoryBlock(component);
      FreeMemoryBlock(folderPath);
      if (!ok) return -1;
    }
  }
  ArchiveKeyNameInfo info;
  // Built with the same function as the entries' key names, so MatchArchiveWildcard compares like
  // with like.
  const std::int64_t taken = MakeArchiveKeyName(namePattern, namePatternBytes, codePage, false, search->Pattern,
                                                 sizeof(search->Pattern), &info);
  if (taken < 0) return -1;
  // The key-name bytes of the pattern, as MatchArchiveWildcard receives them.
  search->PatternBytes = info.nameBytes;
  search->Folder = folder;
  search->Next = 0;
  search->Stage = 0;
  return FindNextInArchive(search, data);
}

ArchiveSearch* SearchFromHandle(FileSearchHandle handle) {
  // -1 and 0 are the values a failed search start gives. Any other value is taken as a search made
  // by FindFirstArchiveAware.
  if (handle == -1 || handle == 0) return nullptr;
  return reinterpret_cast<ArchiveSearch*>(handle);
}

// Kept for the program's life. RegisterArchiveFileStreamFunctions and
// GetArchiveFileStreamFunctions hand out its address.
const FileStreamFunctions kArchiveFileStreamFunctions = {
    OpenArchiveMember,       CloseArchiveMember,     TellArchiveMember,          SeekArchiveMember,
    ReadArchiveMember,       GetArchiveMemberEof,    CheckArchiveMemberIdle,     IsArchiveMember,
    SetArchiveAwareFolder,   GetArchiveAwareFolder,  GetArchiveAwareFolderSized, FindFirstArchiveAware,
    FindNextArchiveAware,    CloseArchiveSearch,
};

// Registering again is harmless: a default set that is active stays the
// same set.
void EnsureArchiveFunctionsRegistered() { RegisterArchiveFileStreamFunctions(&kArchiveFileStreamFunctions); }

// A name in the library character code converted to the wide code; false
// when it cannot be.
bool ToWidePath(const char* text, WCHAR* out, int outSize) {
  // A NULL name fails. The sizing call must show that the converted name fits in outSize before
  // the real call writes.
  if (text == nullptr) return false;
  const int needed = TranscodeString(text, -1, GetLibraryCharCode(), nullptr, 0, MD_CHARCODE_UTF16LE);
  if (needed <= 0 || needed > outSize) return false;
  return TranscodeString(text, -1, GetLibraryCharCode(), out, outSize, MD_CHARCODE_UTF16LE) > 0;
}

}  // namespace

// ---- settings ----

int ConfigureArchiveUse(int flag) {
  // The set is registered each time, and the flag chooses between it and the plain set as the
  // default.
  EnsureArchiveFunctionsRegistered();
  SelectDefaultFileStreamFunctions(flag != 0 ? 1 : 0);
  return 0;
}

int ConfigureArchiveExtension(const char* extension) {
  WCHAR wide[256];
  // A NULL or unconvertible extension falls back to the default.
  if (extension == nullptr || !ToWidePath(extension, wide, static_cast<int>(sizeof(wide)))) {
    return StoreArchiveExtension(nullptr);
  }
  return StoreArchiveExtension(wide);
}

int StoreArchiveExtension(const WCHAR* extension) {
  MD_ARCHIVE_LOCK();
  // An empty or over-long extension resets to the default rather than being cut.
  const std::size_t length = extension != nullptr ? WideLength(extension) : 0;
  if (length >= 1 && length <= static_cast<std::size_t>(ARCHIVE_EXTENSION_LENGTH)) {
    std::memcpy(g_settings.Extension, extension, length * sizeof(WCHAR));
    g_settings.Extension[length] = 0;
  } else {
    g_settings.Extension[0] = 0;
  }
  // Folders resolved with the old extension name other archives now.
  g_cacheLength = 0;
  // Without the reset, a cached folder would keep serving the archive of the old extension.
  g_cacheIndex = -1;
  return 0;
}

int ConfigureArchiveKey(const char* keyString) {
  // NULL clears the key: archives opened later use the default key string.
  if (keyString == nullptr) {
    std::memset(g_settings.KeyString, 0, sizeof(g_settings.KeyString));
    g_settings.KeyStringLength = 0;
    g_settings.KeyStringSet = 0;
    return 0;
  }
  std::size_t length = std::strlen(keyString);
  // Cut like SetupArchiveKey's copy. Only archives opened from now on use it.
  if (length > ARCHIVE_KEY_STRING_MAX) length = ARCHIVE_KEY_STRING_MAX;
  std::memcpy(g_settings.KeyString, keyString, length);
  g_settings.KeyString[length] = 0;
  g_settings.KeyStringLength = static_cast<int>(length);
  g_settings.KeyStringSet = 1;
  return 0;
}

int ConfigureArchivePriority(int flag) {
  // Read by every OpenArchiveMember, so it affects the next open.
  g_settings.FilePriority = flag != 0 ? 1 : 0;
  return 0;
}

// ---- lifetime ----

int InitializeArchiveAccess() {
  // The lock may exist already, because any MD_ARCHIVE_LOCK creates it.
  if (g_initialized) return -1;
  EnsureArchiveLock();
  {
    MD_ARCHIVE_LOCK();
    // Archives opened before (the lock is also made by the first open) are
    // closed rather than forgotten, unless a member still reads them.
    CloseUnusedArchivesLocked(0);
    g_cacheLength = 0;
    g_cacheIndex = -1;
  }
  // Registering the table lets ConfigureArchiveUse select it later.
  EnsureArchiveFunctionsRegistered();
  g_initialized = 1;
  return 0;
}

int CloseAllArchives() {
  // Without a lock, no archive or member can have been opened.
  if (g_lockState.load(std::memory_order_acquire) != 2) return 0;
  {
    MD_ARCHIVE_LOCK();
    // Members still open lose their archive: they read nothing from now on
    // and only their slot is left for their close.
    for (int i = 0; i < ARCHIVE_MEMBER_MAX; ++i) {
      // Members keep their slot and InArchive stays set, so their reads see a closed stream and
      // return 0. ArchiveIndex -1 makes their later close release nothing.
      ArchiveMember* member = g_members[i];
      if (member == nullptr || !member->InArchive || member->Stream.Archive == nullptr) continue;
      CloseMemberStream(&member->Stream);
      member->ArchiveIndex = -1;
    }
    // Closes every archive, preloads included, whatever its count.
    CloseUnusedArchivesLocked(1);
    // Searches begun before lose their reference and end at their next call.
    ++g_archiveGeneration;
    g_cacheLength = 0;
    g_cacheIndex = -1;
  }
  // Deleted after leaving the scope, since the scope object leaves it. State 0 lets the next use
  // create it again.
  DeleteCriticalLock(&g_archiveLock);
  g_lockState.store(0, std::memory_order_release);
  g_initialized = 0;
  return 0;
}

int CloseUnusedArchives(int allFlag) {
  MD_ARCHIVE_LOCK();
  CloseUnusedArchivesLocked(allFlag);
  return 0;
}

// Opens the archive whole in memory and takes one reference, which stays until
// ReleasePreloadedArchive. A path already open (even streamed) only gains a reference and is not
// loaded again.
int PreloadArchiveFileW(const WCHAR* path, int deferFlag) {
  if (path == nullptr) return -1;
  WCHAR absolute[kAbsolutePathLength];
  if (!MakeUpperAbsolutePath(path, absolute)) return -1;
  MD_ARCHIVE_LOCK();
  // The path is upper-case absolute, matching the form ResolveArchivePath builds its candidates
  // in.
  return OpenArchiveByPath(absolute, -1, 1, deferFlag) >= 0 ? 0 : -1;
}

int PreloadArchiveFile(const char* path, int deferFlag) {
  WCHAR wide[kAbsolutePathLength];
  if (!ToWidePath(path, wide, static_cast<int>(sizeof(wide)))) return -1;
  return PreloadArchiveFileW(wide, deferFlag);
}

// Drops one reference, then closes every archive nobody references, not only this one.
int ReleasePreloadedArchiveW(const WCHAR* path) {
  if (path == nullptr) return 0;
  WCHAR absolute[kAbsolutePathLength];
  if (!MakeUpperAbsolutePath(path, absolute)) return 0;
  MD_ARCHIVE_LOCK();
  // A path not open gives -1, which ReleaseArchiveReference ignores.
  ReleaseArchiveReference(FindArchiveEntryByPath(absolute));
  CloseUnusedArchivesLocked(0);
  return 0;
}

int ReleasePreloadedArchive(const char* path) {
  WCHAR wide[kAbsolutePathLength];
  if (!ToWidePath(path, wide, static_cast<int>(sizeof(wide)))) return 0;
  return ReleasePreloadedArchiveW(wide);
}

// Counts entries still open, referenced or not.
int GetOpenArchiveCount() {
  MD_ARCHIVE_LOCK();
  return g_archiveCount;
}

// -1 when the path is not open or cannot be made absolute.
int GetArchiveReferenceCount(const WCHAR* archivePath) {
  if (archivePath == nullptr) return -1;
  WCHAR absolute[kAbsolutePathLength];
  if (!MakeUpperAbsolutePath(archivePath, absolute)) return -1;
  MD_ARCHIVE_LOCK();
  const int index = FindArchiveEntryByPath(absolute);
  return index >= 0 ? g_archives[index]->ReferenceCount : -1;
}

// ---- archives ----

int OpenArchiveFileStreamed(MdaArchive* archive, const WCHAR* path, const char* keyString) {
  // Refuses an archive already opened. The structure is zeroed before use and again on failure.
  if (archive == nullptr || path == nullptr || archive->Opened) return -1;
  *archive = MdaArchive{};
  // The path must fit in archive->Path with its terminator.
  if (WideLength(path) >= sizeof(archive->Path) / sizeof(WCHAR)) return -1;
  SetupArchiveKey(archive, keyString);
  // This handle stays open for the archive's life and serves the header block. Members open their
  // own handles.
  archive->File = OpenReadOnlyFile(path, 0, 0, 0);
  if (archive->File == nullptr) return -1;
  archive->FileSize = static_cast<std::uint64_t>(static_cast<ReadOnlyFile*>(archive->File)->Size);
  CopyWideStringSafe(archive->Path, sizeof(archive->Path), path);
  std::uint8_t header[ARCHIVE_HEADER_SIZE];
  // The fixed header comes from offset 0, then the header block from where the header says.
  if (!ReadFileAt(archive->File, 0, header, ARCHIVE_HEADER_SIZE) || ReadHeaderFrom(archive, header) != 0 ||
      DecodeHeaderBlock(archive) != 0) {
    CloseReadOnlyFile(archive->File);
    *archive = MdaArchive{};
    return -1;
  }
  // Opened is set last, so a failed open leaves nothing to release.
  archive->Opened = 1;
  return 0;
}

// The header is read and checked before the image is allocated, so a wrong file fails at no cost.
// The image takes the file's full size.
int OpenArchiveFileInMemory(MdaArchive* archive, const WCHAR* path, const char* keyString, int deferFlag) {
  if (archive == nullptr || path == nullptr || archive->Opened) return -1;
  *archive = MdaArchive{};
  if (WideLength(path) >= sizeof(archive->Path) / sizeof(WCHAR)) return -1;
  SetupArchiveKey(archive, keyString);
  CopyWideStringSafe(archive->Path, sizeof(archive->Path), path);

  // A plain synchronous handle, used to check the header and, without deferring, to read the
  // image.
  void* file = OpenReadOnlyFile(path, 0, 0, 0);
  if (file == nullptr) return -1;
  const std::int64_t size = static_cast<ReadOnlyFile*>(file)->Size;
  // Closes whichever handles are open, frees the image and the block, and zeroes the archive.
  auto fail = [&]() {
    if (file != nullptr) CloseReadOnlyFile(file);
    if (archive->File != nullptr) CloseReadOnlyFile(archive->File);
    FreeMemoryBlock(archive->Image);
    FreeMemoryBlock(archive->HeaderBlock);
    *archive = MdaArchive{};
    return -1;
  };
  // A file too short for the header is refused before it is read.
  if (size < static_cast<std::int64_t>(ARCHIVE_HEADER_SIZE)) return fail();
  std::uint8_t header[ARCHIVE_HEADER_SIZE];
  if (!ReadFileAt(file, 0, header, ARCHIVE_HEADER_SIZE) || ReadHeaderFrom(archive, header) != 0) return fail();

  // Owned by the archive (ImageOwned); ReleaseArchive frees it.
  archive->Image = static_cast<std::uint8_t*>(AllocMemoryBlock(static_cast<std::size_t>(size), __FILE__, __LINE__));
  if (archive->Image == nullptr) return fail();
  archive->ImageOwned = 1;

  // Not deferred: the image is read whole now and the file closed.
  if (!deferFlag) {
    if (!ReadFileAt(file, 0, archive->Image, static_cast<std::uint64_t>(size))) return fail();
    CloseReadOnlyFile(file);
    file = nullptr;
    // The image is the source from here on. DecodeHeaderBlock reads the block from it.
    archive->ImageSize = static_cast<std::uint64_t>(size);
    archive->InMemory = 1;
    // Opened is set only after the block decodes, so a failure is cleaned up by fail alone.
    if (DecodeHeaderBlock(archive) != 0) return fail();
    archive->Opened = 1;
    // Nothing is left to wait for: the members are deciphered now.
    if (!archive->NoKey) {
      // If the bookkeeping cannot be allocated, the image stays enciphered and each read deciphers
      // its bytes.
      if (DecipherArchiveInPlace(archive) == 0) {
        archive->DecipheredInPlace = 1;
      } else {
        archive->KeepEnciphered = 1;
      }
    }
    return 0;
  }

  // Deferred: the header block is decoded from the file now, the whole file
  // is read by the file's read thread, and the first use finishes.
  archive->File = file;
  // While InMemory is still 0 the block is read from this file. Reading it from the image would
  // see bytes not yet read.
  archive->FileSize = static_cast<std::uint64_t>(size);
  file = nullptr;
  if (DecodeHeaderBlock(archive) != 0) return fail();
  // The synchronous handle is closed once the block is decoded. The archive keeps no streamed
  // source.
  CloseReadOnlyFile(archive->File);
  archive->File = nullptr;
  archive->FileSize = 0;
  // A second handle, opened with the async flag, fills the image in the background.
  void* pending = OpenReadOnlyFile(path, 0, 0, 1);
  if (pending == nullptr) return fail();
  // The read thread may still write into the image, so fail only runs once the file is idle.
  if (ReadReadOnlyFile(archive->Image, 1, static_cast<std::size_t>(size), pending) != static_cast<std::size_t>(size)) {
    while (!CheckReadOnlyFileIdle(pending)) SleepMilliseconds(1);
    CloseReadOnlyFile(pending);
    return fail();
  }
  // The full size for now. FinishArchiveRead cuts it to what actually arrived.
  archive->ImageSize = static_cast<std::uint64_t>(size);
  archive->InMemory = 1;
  // FinishArchiveRead waits on this handle at first use, or IsArchiveReadDone does when it finds
  // the read idle.
  archive->PendingFile = pending;
  archive->ReadPending = 1;
  archive->Opened = 1;
  return 0;
}

// The caller's image is either copied or used in place. An image used in place is deciphered in
// the caller's memory until ReleaseArchive enciphers it back.
int OpenArchiveImage(MdaArchive* archive, void* image, std::uint64_t size, int copyFlag, int keepEncipheredFlag,
                     const char* keyString, const WCHAR* name) {
  if (archive == nullptr || image == nullptr || archive->Opened) return -1;
  *archive = MdaArchive{};
  if (size < ARCHIVE_HEADER_SIZE) return -1;
  SetupArchiveKey(archive, keyString);
  if (name != nullptr) CopyWideStringSafe(archive->Path, sizeof(archive->Path), name);
  // The caller's pointer, kept even when a copy is made.
  archive->CallerImage = image;
  // A copy belongs to the archive and is freed at release.
  if (copyFlag) {
    archive->Image = static_cast<std::uint8_t*>(AllocMemoryBlock(static_cast<std::size_t>(size), __FILE__, __LINE__));
    if (archive->Image == nullptr) return -1;
    std::memcpy(archive->Image, image, static_cast<std::size_t>(size));
    archive->ImageCopied = 1;
  } else {
    archive->Image = static_cast<std::uint8_t*>(image);
  }
  archive->ImageSize = size;
  archive->InMemory = 1;
  // The header is read from the start of the image, so size must cover it, as checked above.
  bool ok = ReadHeaderFrom(archive, archive->Image) == 0;
  // Names of an image are always read in code page 932.
  archive->CodePage = ARCHIVE_DEFAULT_CODE_PAGE;
  // A copy is freed on failure. A caller's image is left as it was.
  if (!ok || DecodeHeaderBlock(archive) != 0) {
    if (archive->ImageCopied) FreeMemoryBlock(archive->Image);
    *archive = MdaArchive{};
    return -1;
  }
  // Keeping the bytes enciphered is allowed only for an image used in place. A copy is always
  // deciphered, unless the bookkeeping fails.
  archive->KeepEnciphered = !copyFlag && keepEncipheredFlag ? 1 : 0;
  if (!archive->NoKey && !archive->KeepEnciphered) {
    if (DecipherArchiveInPlace(archive) == 0) {
      archive->DecipheredInPlace = 1;
    } else {
      archive->KeepEnciphered = 1;
    }
  }
  archive->Opened = 1;
  return 0;
}

// Any deferred read finishes first, so no thread writes into the image after it is freed.
int ReleaseArchive(MdaArchive* archive) {
  if (archive == nullptr || !archive->Opened) return 0;
  // Waits for the read thread before anything is freed.
  FinishArchiveRead(archive);
  if (archive->File != nullptr) CloseReadOnlyFile(archive->File);
  // Owned or copied images are freed. A caller's image deciphered in place is XORed again, which
  // restores its enciphered bytes.
  if (archive->ImageOwned || archive->ImageCopied) {
    FreeMemoryBlock(archive->Image);
  } else if (archive->Image != nullptr && archive->DecipheredInPlace && !archive->NoKey) {
    // The caller gets its image back as it gave it.
    DecipherArchiveInPlace(archive);
  }
  // The structure is zeroed, so it can be opened again.
  FreeMemoryBlock(archive->HeaderBlock);
  *archive = MdaArchive{};
  return 0;
}

// ReleaseArchive already zeroes an opened archive. ClearArchive also zeroes one that was never
// opened.
int ReleaseAndClearArchive(MdaArchive* archive) {
  ReleaseArchive(archive);
  return ClearArchive(archive);
}

// Zeroes without releasing: anything the archive held is not freed.
int ClearArchive(MdaArchive* archive) {
  if (archive != nullptr) *archive = MdaArchive{};
  return 0;
}

// Does not block. Once the file is idle the read is finished here, deciphering included.
int IsArchiveReadDone(MdaArchive* archive) {
  if (archive == nullptr || !archive->ReadPending) return 1;
  // Still reading: 0, and nothing is changed.
  if (!CheckReadOnlyFileIdle(archive->PendingFile)) return 0;
  FinishArchiveRead(archive);
  return 1;
}

// Waits for a deferred read, so the pointer given back is to a complete, deciphered image.
void* GetArchiveImagePointer(MdaArchive* archive) {
  if (archive == nullptr || !archive->Opened || !archive->InMemory) return nullptr;
  FinishArchiveRead(archive);
  return archive->Image;
}

// The name is converted from charCode to the archive's code page. position is an absolute offset
// in the source and size the member's own size.
int LocateArchiveMember(MdaArchive* archive, int charCode, const void* name, std::uint64_t* position,
                        std::uint64_t* size) {
  if (archive == nullptr || !archive->Opened || name == nullptr) return -1;
  if (archive->InMemory) FinishArchiveRead(archive);
  std::uint8_t* path = static_cast<std::uint8_t*>(AllocMemoryBlock(kMemberPathSize, __FILE__, __LINE__));
  if (path == nullptr) return -1;
  // written counts the terminator unit, which is taken off before the lookup.
  const int written = TranscodeString(name, -1, charCode, path, static_cast<int>(kMemberPathSize), archive->CodePage);
  const int unit = GetArchiveNameUnitSize(archive->CodePage);
  std::uint64_t entryOffset = 0, folder = 0;
  // A conversion shorter than one unit means it failed.
  const bool found = written >= unit && LocateArchiveFile(archive, path, static_cast<std::size_t>(written - unit),
                                                          &entryOffset, &folder) == 0;
  FreeMemoryBlock(path);
  ArchiveFileEntry entry;
  if (!found || ReadArchiveFileEntryAt(archive->Block, entryOffset, &entry) != 0) return -1;
  if (AddOverflows(archive->Header.dataStart, entry.dataOffset)) return -1;
  const std::uint64_t at = archive->Header.dataStart + entry.dataOffset;
  const bool compressed = entry.lzSize != ARCHIVE_NONE || entry.huffmanSize != ARCHIVE_NONE;
  const std::uint64_t stored = compressed ? GetArchiveStoredSize(entry, archive->Header.huffmanSpanKB) : entry.dataSize;
  // The caller reads the member's bytes straight from the image.
  if (stored == ARCHIVE_NONE || !RangeInside(at, stored, SourceSize(archive)) ||
      !RangeInside(at, entry.dataSize, SourceSize(archive))) {
    return -1;
  }
  // Both the stored range and dataSize bytes from the same offset were checked, so either count
  // stays inside the source.
  if (position != nullptr) *position = at;
  if (size != nullptr) *size = entry.dataSize;
  return 0;
}

// Looks up a file from the current folder. A leading separator starts at the root.
int LocateArchiveFile(const MdaArchive* archive, const void* path, std::size_t pathBytes,
                      std::uint64_t* fileEntryOffset, std::uint64_t* directoryOffset) {
  if (archive == nullptr || archive->HeaderBlock == nullptr || path == nullptr) return -1;
  const std::uint8_t* bytes = static_cast<const std::uint8_t*>(path);
  // Only the bytes before the first zero unit count.
  pathBytes = NameBytes(bytes, pathBytes, archive->CodePage);
  PathComponent* component = static_cast<PathComponent*>(AllocMemoryBlock(sizeof(PathComponent), __FILE__, __LINE__));
  if (component == nullptr) return -1;
  // The walk updates a local copy, so the archive's current folder never changes here.
  std::uint64_t folder = archive->CurrentFolder;
  const WalkEnd end = WalkArchiveFolders(archive, bytes, pathBytes, &folder, component);
  // The last component, or the first one that is not a folder, names a file
  // of the folder reached.
  const bool found = end != WalkEnd::Failed &&
                     FindArchiveEntry(archive, folder, component->Key, component->Info, false, fileEntryOffset, nullptr);
  FreeMemoryBlock(component);
  if (!found) return -1;
  if (directoryOffset != nullptr) *directoryOffset = folder;
  return 0;
}

// Moves the current folder. On any failure it stays where it was.
int ChangeArchiveFolder(MdaArchive* archive, const void* path, std::size_t pathBytes) {
  if (archive == nullptr || archive->HeaderBlock == nullptr || path == nullptr) return -1;
  const int codePage = archive->CodePage;
  const std::uint8_t* bytes = static_cast<const std::uint8_t*>(path);
  pathBytes = NameBytes(bytes, pathBytes, codePage);
  const std::size_t unit = static_cast<std::size_t>(GetArchiveNameUnitSize(codePage));
  // A lone separator goes straight to the root.
  if (pathBytes == unit && (IsNameChar(bytes, pathBytes, codePage, '\\') || IsNameChar(bytes, pathBytes, codePage, '/'))) {
    archive->CurrentFolder = 0;
    return 0;
  }
  // Every component is a folder: the path is walked as if a separator
  // followed it.
  std::uint8_t* walked = static_cast<std::uint8_t*>(AllocMemoryBlock(pathBytes + 2 * unit, __FILE__, __LINE__));
  // A separator and a zero unit are appended, so the last real component is walked as a folder
  // too.
  PathComponent* component = static_cast<PathComponent*>(AllocMemoryBlock(sizeof(PathComponent), __FILE__, __LINE__));
  if (walked == nullptr || component == nullptr) {
    FreeMemoryBlock(walked);
    FreeMemoryBlock(component);
    return -1;
  }
  std::memcpy(walked, bytes, pathBytes);
  EncodeAsciiName("\\", codePage, walked + pathBytes);
  std::memset(walked + pathBytes + unit, 0, unit);
  std::uint64_t folder = archive->CurrentFolder;
  // Walked from the current folder, so a relative path moves relative to it. A leading separator
  // starts at the root.
  const WalkEnd end = WalkArchiveFolders(archive, walked, pathBytes + unit, &folder, component);
  // Ending on the empty component after the appended separator proves every component was a
  // folder.
  const bool ok = end == WalkEnd::LastComponent && component->Bytes == 0;
  FreeMemoryBlock(walked);
  FreeMemoryBlock(component);
  if (!ok) return -1;
  // Only now, after the whole path has been walked.
  archive->CurrentFolder = folder;
  return 0;
}

// ---- the archive-aware FileStreamFunctions ----

void* OpenArchiveMember(const WCHAR* path, int useCache, int blockRead, int asyncRead) {
  // The whole open, plain files included, runs under the archive lock, so the slot found below
  // cannot be taken meanwhile.
  if (path == nullptr) return nullptr;
  MD_ARCHIVE_LOCK();
  // Checked before the slot search and the allocation.
  if (g_memberCount >= ARCHIVE_MEMBER_MAX) {
    AddLogTextUTF16(u"同時に開けるファイルの数が限界を超えました\n");
    return nullptr;
  }
  // The lowest free slot. The member count check above implies one exists when the count is right.
  int slot = -1;
  for (int i = 0; i < ARCHIVE_MEMBER_MAX; ++i) {
    if (g_members[i] == nullptr) {
      slot = i;
      break;
    }
  }
  ArchiveMember* member =
      slot >= 0 ? static_cast<ArchiveMember*>(AllocMemoryBlockZeroed(sizeof(ArchiveMember), __FILE__, __LINE__))
                : nullptr;
  if (member == nullptr) {
    AddLogTextUTF16(u"ファイルの情報を格納するメモリの確保に失敗しました\n");
    return nullptr;
  }
  // -1 until an archive serves it. CloseArchiveMember releases that index, and -1 is ignored.
  member->ArchiveIndex = -1;

  // The plain file, opened with the caller's cache, block and async settings.
  auto openPlain = [&]() {
    member->PlainFile = OpenReadOnlyFile(path, useCache, blockRead, asyncRead);
    return member->PlainFile != nullptr;
  };
  // Resolution takes one reference on the archive. It is kept only when the member opens.
  auto openInArchive = [&]() {
    std::uint8_t* memberPath = static_cast<std::uint8_t*>(AllocMemoryBlock(kMemberPathSize, __FILE__, __LINE__));
    if (memberPath == nullptr) return false;
    int index = -1;
    std::size_t bytes = 0;
    bool ok = false;
    // Fails for a path under no archive, and for one that cannot be converted.
    if (ResolveArchivePath(path, &index, memberPath, &bytes) == 0) {
      if (OpenArchiveMemberStream(&g_archives[index]->Archive, memberPath, bytes, asyncRead, &member->Stream) == 0) {
        member->InArchive = 1;
        member->ArchiveIndex = index;
        ok = true;
      } else {
        // A failed open can leave fields set, since Archive is stored before later checks. The
        // stream is zeroed and the reference given back.
        member->Stream = ArchiveMemberStream{};
        ReleaseArchiveReference(index);
      }
    }
    FreeMemoryBlock(memberPath);
    return ok;
  };

  // Short-circuit: with file priority the archive is tried only when the plain open fails, and
  // otherwise the plain file only when no archive serves the path.
  const bool opened = g_settings.FilePriority ? (openPlain() || openInArchive()) : (openInArchive() || openPlain());
  if (!opened) {
    FreeMemoryBlock(member);
    return nullptr;
  }
  g_members[slot] = member;
  ++g_memberCount;
  // The value the other member functions decode with MemberFromStream.
  return MemberStreamValue(slot);
}

// Under the lock, so the slot and the archive's count change together.
int CloseArchiveMember(void* stream) {
  MD_ARCHIVE_LOCK();
  ArchiveMember* member = MemberFromStream(stream);
  if (member == nullptr) return -1;
  if (member->InArchive) {
    CloseMemberStream(&member->Stream);
    ReleaseArchiveReference(member->ArchiveIndex);
  } else if (member->PlainFile != nullptr) {
    CloseReadOnlyFile(member->PlainFile);
  }
  // The index comes from the value again; MemberFromStream has already checked it.
  const std::uintptr_t index =
      reinterpret_cast<std::uintptr_t>(stream) & ~static_cast<std::uintptr_t>(ARCHIVE_MEMBER_STREAM_BITS);
  g_members[index] = nullptr;
  --g_memberCount;
  FreeMemoryBlock(member);
  return 0;
}

// Any pending read must finish, so Position is final.
std::int64_t TellArchiveMember(void* stream) {
  ArchiveMember* member = MemberFromStream(stream);
  if (member == nullptr) return -1;
  if (!member->InArchive) return TellReadOnlyFile(member->PlainFile);
  // Position is the member position, not the archive file's.
  FinishMemberAsync(&member->Stream, true);
  return member->Stream.Position;
}

// Clamps to 0..size. For example, with size 100 and position 90, +30 from FILE_SEEK_CUR gives 100,
// and -200 gives 0. Any other origin counts from 0, as FILE_SEEK_SET does.
int SeekArchiveMember(void* stream, std::int64_t offset, int origin) {
  ArchiveMember* member = MemberFromStream(stream);
  if (member == nullptr) return -1;
  if (!member->InArchive) return SeekReadOnlyFile(member->PlainFile, offset, origin);
  ArchiveMemberStream* s = &member->Stream;
  FinishMemberAsync(s, true);
  const std::int64_t size = static_cast<std::int64_t>(s->Entry.dataSize);
  // The base is 0 unless the origin is FILE_SEEK_CUR or FILE_SEEK_END.
  std::int64_t base = 0;
  if (origin == FILE_SEEK_CUR) base = s->Position;
  if (origin == FILE_SEEK_END) base = size;
  std::int64_t position;
  // The compares are against -base and size - base, so base + offset is formed only when it lies
  // in range.
  if (offset < 0) {
    position = offset < -base ? 0 : base + offset;
  } else {
    position = offset > size - base ? size : base + offset;
  }
  s->Position = position;
  // A seek clears EOF, so reads resume, even after the end was reached.
  s->EofFlag = 0;
  return 0;
}

// Plain files go to ReadReadOnlyFile. In-archive reads count bytes and return whole items.
std::size_t ReadArchiveMember(void* buffer, std::size_t size, std::size_t count, void* stream) {
  ArchiveMember* member = MemberFromStream(stream);
  if (member == nullptr || size == 0 || count == 0 || buffer == nullptr) return 0;
  if (!member->InArchive) return ReadReadOnlyFile(buffer, size, count, member->PlainFile);
  std::size_t bytes;
  // On overflow the byte count becomes the largest multiple of size, so no item is cut.
  if (__builtin_mul_overflow(size, count, &bytes)) bytes = SIZE_MAX - SIZE_MAX % size;
  // Bytes of a partial last item are still copied and Position advances over them. For example,
  // with size 4, count 3 and 10 bytes left, 10 bytes are read and 2 is returned.
  return ReadArchiveMemberStream(&member->Stream, buffer, bytes) / size;
}

// Nonzero at EOF, as with plain files: -1 at the end, 0 before it.
int GetArchiveMemberEof(void* stream) {
  ArchiveMember* member = MemberFromStream(stream);
  if (member == nullptr) return -1;
  if (!member->InArchive) return GetReadOnlyFileEof(member->PlainFile);
  FinishMemberAsync(&member->Stream, true);
  // The flag is read only after a pending read has finished.
  return member->Stream.EofFlag ? -1 : 0;
}

// Does not block. A finished read is completed here, and a read still running gives 0.
int CheckArchiveMemberIdle(void* stream) {
  ArchiveMember* member = MemberFromStream(stream);
  if (member == nullptr) return 1;
  if (!member->InArchive) return CheckReadOnlyFileIdle(member->PlainFile);
  // Completes a finished read; a read still running gives 0 and leaves it pending.
  return FinishMemberAsync(&member->Stream, false) ? 1 : 0;
}

// 1 for a member served by an archive, 0 for a plain file, -1 for a value that is no member.
int IsArchiveMember(void* stream) {
  ArchiveMember* member = MemberFromStream(stream);
  if (member == nullptr) return -1;
  return member->InArchive ? 1 : 0;
}

// Archives need no folder of their own: the working folder is the plain one.
int SetArchiveAwareFolder(const WCHAR* path) { return ChangeWorkingFolder(path); }

// size is in bytes and must hold at least the terminator. It is cut to the int range for
// ReadWorkingFolder.
int GetArchiveAwareFolderSized(WCHAR* buffer, std::size_t size) {
  if (buffer == nullptr || size < sizeof(WCHAR)) return -1;
  const int bytes = size > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(size);
  ReadWorkingFolder(buffer, bytes);
  // Succeeds only when a nonempty path was written.
  return buffer[0] != 0 ? 0 : -1;
}

// Assumes a buffer of MAX_PATH units.
int GetArchiveAwareFolder(WCHAR* buffer) { return GetArchiveAwareFolderSized(buffer, MAX_PATH * sizeof(WCHAR)); }

// A pattern that resolves into an archive is searched there only, with no fallback to the plain
// search. Anything else goes to the plain functions.
FileSearchHandle FindFirstArchiveAware(const WCHAR* pattern, FindFileDataW* data) {
  if (pattern == nullptr) return -1;
  ArchiveSearch* search = static_cast<ArchiveSearch*>(AllocMemoryBlockZeroed(sizeof(ArchiveSearch), __FILE__, __LINE__));
  if (search == nullptr) return -1;
  // -1 marks no archive reference and no plain search, so neither is closed by mistake.
  search->ArchiveIndex = -1;
  search->PlainSearch = -1;
  {
    MD_ARCHIVE_LOCK();
    std::uint8_t* memberPath = static_cast<std::uint8_t*>(AllocMemoryBlock(kMemberPathSize, __FILE__, __LINE__));
    int index = -1;
    std::size_t bytes = 0;
    // Resolution takes the reference the search keeps while it lives.
    if (memberPath != nullptr && ResolveArchivePath(pattern, &index, memberPath, &bytes) == 0) {
      search->InArchive = 1;
      search->ArchiveIndex = index;
      search->Generation = g_archiveGeneration;
      MdaArchive* archive = &g_archives[index]->Archive;
      // The image must be complete and deciphered before its entries are read.
      if (archive->InMemory) FinishArchiveRead(archive);
      const int result = FindFirstInArchive(search, archive, memberPath, bytes, data);
      FreeMemoryBlock(memberPath);
      // A first call with no match gives the reference back at once.
      if (result != 0) {
        ReleaseArchiveReference(index);
        FreeMemoryBlock(search);
        return -1;
      }
      return reinterpret_cast<FileSearchHandle>(search);
    }
    FreeMemoryBlock(memberPath);
  }
  // The plain search runs outside the archive lock.
  search->PlainSearch = GetPlainFileStreamFunctions()->FindFirst(pattern, data);
  if (search->PlainSearch == -1) {
    FreeMemoryBlock(search);
    return -1;
  }
  return reinterpret_cast<FileSearchHandle>(search);
}

// Plain searches need no archive lock. In-archive steps take it, since they read the table.
int FindNextArchiveAware(FileSearchHandle handle, FindFileDataW* data) {
  ArchiveSearch* search = SearchFromHandle(handle);
  if (search == nullptr) return -1;
  // The handle was made by FindFirstArchiveAware, so InArchive says which kind it is.
  if (!search->InArchive) return GetPlainFileStreamFunctions()->FindNext(search->PlainSearch, data);
  MD_ARCHIVE_LOCK();
  return FindNextInArchive(search, data);
}

// Frees the search in both cases. The plain result is passed on.
int CloseArchiveSearch(FileSearchHandle handle) {
  ArchiveSearch* search = SearchFromHandle(handle);
  if (search == nullptr) return -1;
  int result = 0;
  if (search->InArchive) {
    MD_ARCHIVE_LOCK();
    // After CloseAllArchives the reference is gone with the archive, so nothing is released.
    if (search->Generation == g_archiveGeneration) ReleaseArchiveReference(search->ArchiveIndex);
  } else {
    result = GetPlainFileStreamFunctions()->FindClose(search->PlainSearch);
  }
  FreeMemoryBlock(search);
  return result;
}

const FileStreamFunctions* GetArchiveFileStreamFunctions() { return &kArchiveFileStreamFunctions; }

// '*' and '?' work on whole characters, and literal characters are compared byte for byte. 1 on a
// match, 0 otherwise.
int MatchArchiveWildcard(const void* name, std::size_t nameBytes, const void* pattern, std::size_t patternBytes,
                         int codePage) {
  const std::uint8_t* n = static_cast<const std::uint8_t*>(name);
  const std::uint8_t* p = static_cast<const std::uint8_t*>(pattern);
  // A part of a unit at the end is no character: each text ends at its last whole
  // unit, as a key name does, and no comparison reaches past it.
  const std::size_t unit = static_cast<std::size_t>(GetArchiveNameUnitSize(codePage));
  // For example, 7 bytes in UTF-16 are taken as 6.
  nameBytes -= nameBytes % unit;
  patternBytes -= patternBytes % unit;
  // i steps through the name and j through the pattern, both by whole characters.
  std::size_t i = 0, j = 0;
  // Ends when the pattern is used up. The name must then be used up too.
  while (j < patternBytes) {
    const std::size_t pl = MeasureArchiveNameChar(p + j, patternBytes - j, codePage);
    // A run of '*' is taken as one.
    if (IsNameChar(p + j, patternBytes - j, codePage, '*')) {
      while (j < patternBytes && IsNameChar(p + j, patternBytes - j, codePage, '*')) {
        j += MeasureArchiveNameChar(p + j, patternBytes - j, codePage);
      }
      // Trailing stars match whatever is left of the name.
      if (j >= patternBytes) return 1;
      // A '?' next matches whatever comes, so nothing is skipped.
      if (IsNameChar(p + j, patternBytes - j, codePage, '?')) continue;
      // The name is skipped up to the first character that equals the one after the stars, and
      // matching goes on from there. For example, "*.PNG" against "A.PNG" stops at '.', and ".PNG"
      // then matches.
      const std::size_t nl = MeasureArchiveNameChar(p + j, patternBytes - j, codePage);
      // Scanning from the current name position, one whole character at a time.
      while (i < nameBytes) {
        const std::size_t cl = MeasureArchiveNameChar(n + i, nameBytes - i, codePage);
        if (cl == nl && std::memcmp(n + i, p + j, nl) == 0) break;
        i += cl;
      }
      // The character after the stars does not occur in the rest of the name.
      if (i >= nameBytes) return 0;
      continue;
    }
    // The pattern still has a character but the name has none.
    if (i >= nameBytes) return 0;
    const std::size_t cl = MeasureArchiveNameChar(n + i, nameBytes - i, codePage);
    // '?' takes any one character, and a literal must have the same length and bytes.
    if (!IsNameChar(p + j, patternBytes - j, codePage, '?') && (cl != pl || std::memcmp(n + i, p + j, pl) != 0)) {
      return 0;
    }
    i += cl;
    j += pl;
  }
  // The whole name must be used up. For example, "A" does not match "AB".
  return i >= nameBytes ? 1 : 0;
}

}  // namespace MdLib
