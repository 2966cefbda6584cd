// The library's archive file format: the 64-byte archive header, the records
// of the decoded header block (name entries, file entries, directory entries),
// the stored layout of a member, and the key derivation and cipher. Shared by
// the archive reader (MdArchive_) and our archive writer (tools/archive).
//
// Every record is read and written field by field, little-endian; no struct
// is ever copied to or from the file. Every accessor that takes an offset into
// a header block checks it against the block's size and fails with -1 when a
// record does not lie wholly inside.
#pragma once

#include <cstddef>
#include <cstdint>

namespace MdLib {

// ---- constants ----
constexpr std::uint16_t ARCHIVE_MAGIC = 0x5844;
constexpr std::uint16_t ARCHIVE_VERSION = 8;
constexpr std::size_t ARCHIVE_HEADER_SIZE = 64;
constexpr std::size_t ARCHIVE_FILE_ENTRY_SIZE = 72;
constexpr std::size_t ARCHIVE_DIRECTORY_ENTRY_SIZE = 32;
// Header flags.
constexpr std::uint32_t ARCHIVE_FLAG_NO_KEY = 0x1;      // nothing is enciphered
constexpr std::uint32_t ARCHIVE_FLAG_RAW_HEADER = 0x2;  // header block stored without compression
// Huffman span value meaning "Huffman over the whole data".
constexpr std::uint8_t ARCHIVE_HUFFMAN_SPAN_WHOLE = 255;
// All bits set in a 64-bit field: "not compressed" / "no parent".
constexpr std::uint64_t ARCHIVE_NONE = ~static_cast<std::uint64_t>(0);
// File attribute bit of a folder.
constexpr std::uint64_t ARCHIVE_ATTRIBUTE_FOLDER = 0x10;
constexpr std::size_t ARCHIVE_KEY_SIZE = 7;
// Longest archive key string kept (bytes).
constexpr std::size_t ARCHIVE_KEY_STRING_MAX = 63;
// Longest member key string (bytes); longer strings are cut here.
constexpr std::size_t ARCHIVE_FILE_KEY_STRING_MAX = 2040;
// The built-in key string used when none is configured, and appended to key
// strings shorter than 4 bytes. Archives in the field were enciphered with it:
// it must never change.
inline constexpr char ARCHIVE_DEFAULT_KEY_STRING[] = "QMPTRVKL";
// Name code page used for anything not in the accepted list.
constexpr int ARCHIVE_DEFAULT_CODE_PAGE = 932;

// ---- archive header (64 bytes at file offset 0, never enciphered) ----
struct ArchiveHeader {
  std::uint16_t magic = ARCHIVE_MAGIC;
  std::uint16_t version = ARCHIVE_VERSION;
  std::uint32_t headerBlockSize = 0;        // decoded size of the header block
  std::uint64_t dataStart = 0;              // file offset of the member data area
  std::uint64_t headerBlockPosition = 0;    // file offset of the stored header block
  std::uint64_t fileTableOffset = 0;        // inside the decoded header block
  std::uint64_t directoryTableOffset = 0;   // inside the decoded header block
  std::uint32_t codePage = ARCHIVE_DEFAULT_CODE_PAGE;
  std::uint32_t flags = 0;
  std::uint8_t huffmanSpanKB = 0;           // 255 = whole data
};

// Reads the 64 bytes at `bytes` (the 15 reserved bytes are ignored).
void ReadArchiveHeader(const void* bytes, ArchiveHeader* header);
// Writes 64 bytes; the reserved bytes are written as zeros.
void WriteArchiveHeader(const ArchiveHeader& header, void* bytes);
// 0 when magic and version are the accepted ones, else -1.
int CheckArchiveHeader(const ArchiveHeader& header);
// The name code page to use for a header value: the value itself when it is
// one of 932, 936, 949, 950, 1200, 1201, 1252, 32764, 32766, 32767, 65001,
// else 932.
int NormalizeArchiveCodePage(std::uint32_t codePage);

// ---- file entry (72 bytes, one per file and per folder) ----
struct ArchiveFileEntry {
  std::uint64_t nameOffset = 0;      // in the name table
  std::uint64_t attributes = 0;      // Windows file attributes; 0x10 = folder
  std::uint64_t creationTime = 0;    // Windows file times
  std::uint64_t lastAccessTime = 0;
  std::uint64_t lastWriteTime = 0;
  std::uint64_t dataOffset = 0;      // file: from data start; folder: its directory entry
  std::uint64_t dataSize = 0;        // S
  std::uint64_t lzSize = ARCHIVE_NONE;
  std::uint64_t huffmanSize = ARCHIVE_NONE;
};
void ReadArchiveFileEntry(const void* bytes, ArchiveFileEntry* entry);
void WriteArchiveFileEntry(const ArchiveFileEntry& entry, void* bytes);
inline bool IsArchiveFolder(const ArchiveFileEntry& entry) { return (entry.attributes & ARCHIVE_ATTRIBUTE_FOLDER) != 0; }

// ---- directory entry (32 bytes; the root is at offset 0) ----
struct ArchiveDirectoryEntry {
  std::uint64_t fileEntryOffset = 0;       // the folder's own file entry
  std::uint64_t parentOffset = ARCHIVE_NONE;  // parent directory entry, -1 at the root
  std::uint64_t entryCount = 0;            // files and subfolders
  std::uint64_t firstFileEntryOffset = 0;  // entries follow one another
};
void ReadArchiveDirectoryEntry(const void* bytes, ArchiveDirectoryEntry* entry);
void WriteArchiveDirectoryEntry(const ArchiveDirectoryEntry& entry, void* bytes);

// ---- stored member data ----
// T: the LZ size, or S when the member is not LZ-compressed.
std::uint64_t GetArchiveLZOutputSize(const ArchiveFileEntry& entry);
// True when the Huffman stream codes only the first and last span KB of the
// T bytes (the middle stored as it is after the Huffman stream).
bool IsArchiveHuffmanPartial(std::uint64_t lzOutputSize, std::uint8_t huffmanSpanKB);
// Bytes the Huffman stream decodes to: T, or 2 x span x 1024 when partial.
std::uint64_t GetArchiveHuffmanOutputSize(std::uint64_t lzOutputSize, std::uint8_t huffmanSpanKB);
// The member's stored length: Huffman size (+ middle part when partial),
// else LZ size, else S. ARCHIVE_NONE when the sum overflows.
std::uint64_t GetArchiveStoredSize(const ArchiveFileEntry& entry, std::uint8_t huffmanSpanKB);

// ---- CRC, keys and cipher ----
// Reflected CRC-32, polynomial 0xEDB88320, initial 0xFFFFFFFF, final inversion.
std::uint32_t ComputeCrc32(const void* data, std::size_t size);
// The 7-byte key of a byte string of n bytes (n 0: the string's own length up
// to its NUL). Strings shorter than 4 bytes get the default key string
// appended before the derivation.
void BuildArchiveKey(const void* keyString, std::size_t n, std::uint8_t key[ARCHIVE_KEY_SIZE]);
// XORs byte i of the buffer with key byte (keyPosition + i) mod 7; enciphers
// and deciphers alike.
void XorArchiveData(void* buffer, std::size_t length, std::uint64_t keyPosition, const std::uint8_t key[ARCHIVE_KEY_SIZE]);

// ---- names ----
// Bytes of one name unit (1, 2 or 4) in a name code page.
int GetArchiveNameUnitSize(int codePage);
// Bytes of the character at `text` (avail bytes left, at least 1): double-byte
// lead bytes of 932/936/949/950 give 2 (1 when the trail byte is missing),
// UTF-16/UTF-32 give their unit size, everything else 1.
std::size_t MeasureArchiveNameChar(const std::uint8_t* text, std::size_t avail, int codePage);

struct ArchiveKeyNameInfo {
  std::size_t nameBytes = 0;     // bytes of the name (without padding)
  std::uint32_t units = 0;       // L: key name length in 4-byte units
  std::uint16_t parity = 0;      // 16-bit byte sum of the key name
};
// Builds the key name of a name: at most nameBytes bytes of `name`, ending at
// a zero unit and, with stopAtSeparator, at the first '\' or '/' character
// (a 0x5C trail byte of a double-byte character is no separator). Only 'a' to
// 'z' characters change to upper case. Writes L x 4 bytes (zero padded) to
// out. Returns the bytes of `name` taken, or -1 when the key name does not fit
// in outSize bytes or L would pass 65535.
std::int64_t MakeArchiveKeyName(const void* name, std::size_t nameBytes, int codePage, bool stopAtSeparator,
                                std::uint8_t* out, std::size_t outSize, ArchiveKeyNameInfo* info);

// A name entry read in place from a decoded header block.
struct ArchiveNameEntryView {
  std::uint32_t units = 0;                    // L
  std::uint16_t parity = 0;
  const std::uint8_t* keyName = nullptr;      // L x 4 bytes, zero padded
  std::size_t keyNameBytes = 0;               // bytes before the padding
  const std::uint8_t* storedName = nullptr;   // the name in its own case
  std::size_t storedNameBytes = 0;            // without its terminator
};

// A decoded header block and the positions of its tables; the name table is
// at offset 0.
struct ArchiveHeaderBlockView {
  const std::uint8_t* data = nullptr;
  std::uint64_t size = 0;
  std::uint64_t fileTableOffset = 0;
  std::uint64_t directoryTableOffset = 0;
  int codePage = ARCHIVE_DEFAULT_CODE_PAGE;  // the name code page in use
};

// Reads the name entry at nameOffset of the name table: 0, or -1 when it does
// not lie inside the block (the stored name must end with its terminator
// inside the block).
int ReadArchiveNameEntry(const ArchiveHeaderBlockView& block, std::uint64_t nameOffset, ArchiveNameEntryView* view);
// Reads the file entry at an offset of the file table: 0 or -1 (outside).
int ReadArchiveFileEntryAt(const ArchiveHeaderBlockView& block, std::uint64_t fileEntryOffset, ArchiveFileEntry* entry);
// Reads the directory entry at an offset of the directory table: 0 or -1.
int ReadArchiveDirectoryEntryAt(const ArchiveHeaderBlockView& block, std::uint64_t directoryOffset,
                                ArchiveDirectoryEntry* entry);

// Builds the member key string (archive key string, the member's key name,
// then the key names of its enclosing folders from the innermost outwards,
// the root excluded; cut at 2040 bytes) into out (room for
// ARCHIVE_FILE_KEY_STRING_MAX bytes) and returns its length, or -1 when an
// entry lies outside the block or the folder chain does not reach the root.
// directoryOffset is the directory entry of the folder holding the member.
std::int64_t BuildArchiveFileKeyString(const ArchiveHeaderBlockView& block, const void* keyString,
                                       std::size_t keyStringLength, std::uint64_t fileEntryOffset,
                                       std::uint64_t directoryOffset, std::uint8_t* out);
// The member key derived from the member key string: 0, or -1 as above.
int BuildArchiveFileKey(const ArchiveHeaderBlockView& block, const void* keyString, std::size_t keyStringLength,
                        std::uint64_t fileEntryOffset, std::uint64_t directoryOffset,
                        std::uint8_t key[ARCHIVE_KEY_SIZE]);

}  // namespace MdLib
