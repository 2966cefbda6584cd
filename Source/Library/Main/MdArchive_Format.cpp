/*
 * Reads and writes the archive's fixed little-endian records (header, file entries, directory
 * entries) and turns table offsets into records of a decoded header block, checking each offset
 * against the block's size. It derives a member's stored size from its LZ and Huffman sizes and
 * the header's Huffman span, builds seven-byte keys from CRCs of a key string, and XORs data with
 * a key from any key position. Names become upper-cased, zero-padded key names with a byte-sum
 * parity, and a member's key string joins the caller's key string with the key names of the member
 * and its folders. BuildArchiveFileKey runs these in order: it builds the string, then hashes it
 * into a key.
 */
#include "MdArchive_Format.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace MdLib {

namespace {

std::uint16_t Get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t Get32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
// The low half comes from the first four bytes.
std::uint64_t Get64(const std::uint8_t* p) { return Get32(p) | (static_cast<std::uint64_t>(Get32(p + 4)) << 32); }
void Put16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void Put64(std::uint8_t* p, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// True when [offset, offset + length) lies inside a block of `size` bytes.
bool InBlock(std::uint64_t size, std::uint64_t offset, std::uint64_t length) {
  // Written as a subtraction so offset + length can never overflow. Example: size 100, offset 98,
  // length 4 gives 4 <= 2, which is false.
  return offset <= size && length <= size - offset;
}

// The CRC table is built on first use; the flag makes the first use safe from
// any thread.
std::uint32_t g_crcTable[256];
std::once_flag g_crcTableOnce;

void BuildCrcTable() {
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    // The standard reflected CRC-32 table: entry i is the CRC remainder of the single byte i.
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (0xEDB88320u ^ (c >> 1)) : (c >> 1);
    g_crcTable[i] = c;
  }
}

// The CRC of the bytes at even (parity 0) or odd (parity 1) indices.
std::uint32_t Crc32OfAlternateBytes(const std::uint8_t* s, std::size_t n, std::size_t first) {
  // Uses g_crcTable without call_once, so its only caller (BuildArchiveKey) must build the table
  // first.
  std::uint32_t c = 0xFFFFFFFFu;
  // Steps by two from `first`. Example: n = 5 and first = 1 visit indices 1 and 3.
  for (std::size_t i = first; i < n; i += 2) c = g_crcTable[(c ^ s[i]) & 0xFF] ^ (c >> 8);
  return ~c;
}

bool IsDoubleByteLead(std::uint8_t b, int codePage) {
  switch (codePage) {
    case 932:
      return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    case 936:
    case 949:
    case 950:
      // Every other page, including the single-byte pages and 65001, has no lead bytes, so its
      // characters are measured one byte at a time.
      return b >= 0x80;
    default:
      return false;
  }
}

// The value of one unit (the whole character for single-byte pages).
std::uint32_t UnitValue(const std::uint8_t* p, int codePage) {
  // 1200 and 32766 read little-endian units and 1201 and 32767 big-endian units; p must hold a
  // whole unit.
  switch (codePage) {
    case 1200:
      return Get16(p);
    case 1201:
      return static_cast<std::uint32_t>((p[0] << 8) | p[1]);
    case 32766:
      return Get32(p);
    case 32767:
      return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
             (static_cast<std::uint32_t>(p[2]) << 8) | p[3];
    default:
      return p[0];
  }
}

// Where the ASCII value of a unit lives: the low byte of the unit.
std::size_t LowByteIndex(int codePage) {
  // For the big-endian pages the low byte is the last byte of the unit. MakeArchiveKeyName
  // upper-cases ASCII letters in place at this byte.
  switch (codePage) {
    case 1201:
      return 1;
    case 32767:
      return 3;
    default:
      return 0;
  }
}

}  // namespace

// ---- header and records ----

void ReadArchiveHeader(const void* bytes, ArchiveHeader* header) {
  const std::uint8_t* p = static_cast<const std::uint8_t*>(bytes);
  // Reads bytes 0 to 48 with no bounds check, so the caller must pass at least that many.
  header->magic = Get16(p + 0);
  header->version = Get16(p + 2);
  header->headerBlockSize = Get32(p + 4);
  header->dataStart = Get64(p + 8);
  header->headerBlockPosition = Get64(p + 16);
  header->fileTableOffset = Get64(p + 24);
  header->directoryTableOffset = Get64(p + 32);
  header->codePage = Get32(p + 40);
  header->flags = Get32(p + 44);
  header->huffmanSpanKB = p[48];
}

void WriteArchiveHeader(const ArchiveHeader& header, void* bytes) {
  std::uint8_t* p = static_cast<std::uint8_t*>(bytes);
  // Zeroes the bytes after offset 48 so the padding of the written header is always zero.
  std::memset(p, 0, ARCHIVE_HEADER_SIZE);
  Put16(p + 0, header.magic);
  Put16(p + 2, header.version);
  Put32(p + 4, header.headerBlockSize);
  Put64(p + 8, header.dataStart);
  Put64(p + 16, header.headerBlockPosition);
  Put64(p + 24, header.fileTableOffset);
  Put64(p + 32, header.directoryTableOffset);
  Put32(p + 40, header.codePage);
  Put32(p + 44, header.flags);
  p[48] = header.huffmanSpanKB;
}

int CheckArchiveHeader(const ArchiveHeader& header) {
  // Only the magic and the version are checked; sizes and offsets are checked where they are used.
  return (header.magic == ARCHIVE_MAGIC && header.version == ARCHIVE_VERSION) ? 0 : -1;
}

// An unlisted code page falls back to the default, so the name code only ever meets the pages
// handled by its switches.
int NormalizeArchiveCodePage(std::uint32_t codePage) {
  switch (codePage) {
    case 932:
    case 936:
    case 949:
    case 950:
    case 1200:
    case 1201:
    case 1252:
    case 32764:
    case 32766:
    case 32767:
    case 65001:
      return static_cast<int>(codePage);
    default:
      return ARCHIVE_DEFAULT_CODE_PAGE;
  }
}

void ReadArchiveFileEntry(const void* bytes, ArchiveFileEntry* entry) {
  const std::uint8_t* p = static_cast<const std::uint8_t*>(bytes);
  // Nine 8-byte fields (72 bytes) are read unchecked; ReadArchiveFileEntryAt checks that they fit
  // in the block.
  entry->nameOffset = Get64(p + 0);
  entry->attributes = Get64(p + 8);
  entry->creationTime = Get64(p + 16);
  entry->lastAccessTime = Get64(p + 24);
  entry->lastWriteTime = Get64(p + 32);
  entry->dataOffset = Get64(p + 40);
  entry->dataSize = Get64(p + 48);
  entry->lzSize = Get64(p + 56);
  entry->huffmanSize = Get64(p + 64);
}

void WriteArchiveFileEntry(const ArchiveFileEntry& entry, void* bytes) {
  std::uint8_t* p = static_cast<std::uint8_t*>(bytes);
  Put64(p + 0, entry.nameOffset);
  Put64(p + 8, entry.attributes);
  Put64(p + 16, entry.creationTime);
  Put64(p + 24, entry.lastAccessTime);
  Put64(p + 32, entry.lastWriteTime);
  Put64(p + 40, entry.dataOffset);
  Put64(p + 48, entry.dataSize);
  Put64(p + 56, entry.lzSize);
  Put64(p + 64, entry.huffmanSize);
}

void ReadArchiveDirectoryEntry(const void* bytes, ArchiveDirectoryEntry* entry) {
  const std::uint8_t* p = static_cast<const std::uint8_t*>(bytes);
  // Four 8-byte fields (32 bytes), read unchecked like the file entry.
  entry->fileEntryOffset = Get64(p + 0);
  entry->parentOffset = Get64(p + 8);
  entry->entryCount = Get64(p + 16);
  entry->firstFileEntryOffset = Get64(p + 24);
}

void WriteArchiveDirectoryEntry(const ArchiveDirectoryEntry& entry, void* bytes) {
  std::uint8_t* p = static_cast<std::uint8_t*>(bytes);
  Put64(p + 0, entry.fileEntryOffset);
  Put64(p + 8, entry.parentOffset);
  Put64(p + 16, entry.entryCount);
  Put64(p + 24, entry.firstFileEntryOffset);
}

// ---- stored member data ----

std::uint64_t GetArchiveLZOutputSize(const ArchiveFileEntry& entry) {
  // ARCHIVE_NONE marks a stage that was not applied, so without LZ the Huffman stage sees the
  // plain data.
  return entry.lzSize != ARCHIVE_NONE ? entry.lzSize : entry.dataSize;
}

bool IsArchiveHuffmanPartial(std::uint64_t lzOutputSize, std::uint8_t huffmanSpanKB) {
  if (huffmanSpanKB == ARCHIVE_HUFFMAN_SPAN_WHOLE) return false;
  // Example: a span of 64 KB makes the coding partial only above 131072 bytes of LZ output.
  return lzOutputSize > 2ull * huffmanSpanKB * 1024ull;
}

std::uint64_t GetArchiveHuffmanOutputSize(std::uint64_t lzOutputSize, std::uint8_t huffmanSpanKB) {
  // A partial Huffman stream decodes to exactly two spans.
  return IsArchiveHuffmanPartial(lzOutputSize, huffmanSpanKB) ? 2ull * huffmanSpanKB * 1024ull : lzOutputSize;
}

std::uint64_t GetArchiveStoredSize(const ArchiveFileEntry& entry, std::uint8_t huffmanSpanKB) {
  // Checks the outer stage first: Huffman, then LZ, then plain data.
  if (entry.huffmanSize != ARCHIVE_NONE) {
    const std::uint64_t t = GetArchiveLZOutputSize(entry);
    if (!IsArchiveHuffmanPartial(t, huffmanSpanKB)) return entry.huffmanSize;
    // Example: span 1 and t = 5000 give middle = 5000 - 2048 = 2952, so the stored size is
    // huffmanSize + 2952.
    const std::uint64_t middle = t - 2ull * huffmanSpanKB * 1024ull;
    // Keeps the sum below ARCHIVE_NONE, so a real size is never mistaken for the marker and an
    // overflow comes back as ARCHIVE_NONE.
    if (entry.huffmanSize > ARCHIVE_NONE - 1 - middle) return ARCHIVE_NONE;
    return entry.huffmanSize + middle;
  }
  if (entry.lzSize != ARCHIVE_NONE) return entry.lzSize;
  return entry.dataSize;
}

// ---- CRC, keys and cipher ----

std::uint32_t ComputeCrc32(const void* data, std::size_t size) {
  // The table is built once before its first use, even when several threads call at the same time.
  std::call_once(g_crcTableOnce, BuildCrcTable);
  const std::uint8_t* p = static_cast<const std::uint8_t*>(data);
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i) c = g_crcTable[(c ^ p[i]) & 0xFF] ^ (c >> 8);
  return ~c;
}

void BuildArchiveKey(const void* keyString, std::size_t n, std::uint8_t key[ARCHIVE_KEY_SIZE]) {
  std::call_once(g_crcTableOnce, BuildCrcTable);
  const std::uint8_t* s = static_cast<const std::uint8_t*>(keyString);
  // A null string is treated as the empty string.
  if (s == nullptr) {
    s = reinterpret_cast<const std::uint8_t*>("");
    n = 0;
  }
  // A length of 0 means measure with strlen, so counted text must have a nonzero length.
  if (n == 0) n = std::strlen(reinterpret_cast<const char*>(s));
  // Short strings are lengthened with the default key string; the longest
  // short string is 3 bytes, so a small local buffer holds the result.
  std::uint8_t padded[3 + sizeof(ARCHIVE_DEFAULT_KEY_STRING)];
  // Example: "ab" (n = 2) becomes "ab" followed by the default key string; padded holds the 3
  // bytes plus the default string.
  if (n < 4) {
    std::memcpy(padded, s, n);
    std::memcpy(padded + n, ARCHIVE_DEFAULT_KEY_STRING, sizeof(ARCHIVE_DEFAULT_KEY_STRING) - 1);
    n += sizeof(ARCHIVE_DEFAULT_KEY_STRING) - 1;
    s = padded;
  }
  // c1 covers the even-indexed bytes and c2 the odd-indexed ones; the key takes all of c1 and the
  // low three bytes of c2.
  const std::uint32_t c1 = Crc32OfAlternateBytes(s, n, 0);
  const std::uint32_t c2 = Crc32OfAlternateBytes(s, n, 1);
  key[0] = static_cast<std::uint8_t>(c1);
  key[1] = static_cast<std::uint8_t>(c1 >> 8);
  key[2] = static_cast<std::uint8_t>(c1 >> 16);
  key[3] = static_cast<std::uint8_t>(c1 >> 24);
  key[4] = static_cast<std::uint8_t>(c2);
  key[5] = static_cast<std::uint8_t>(c2 >> 8);
  key[6] = static_cast<std::uint8_t>(c2 >> 16);
}

void XorArchiveData(void* buffer, std::size_t length, std::uint64_t keyPosition, const std::uint8_t key[ARCHIVE_KEY_SIZE]) {
  std::uint8_t* p = static_cast<std::uint8_t*>(buffer);
  // The start offset within the key comes from the data's key position, so a read that starts
  // partway into a member lines up with the rest. Example: position 10 starts at key[3].
  std::size_t k = static_cast<std::size_t>(keyPosition % ARCHIVE_KEY_SIZE);
  // A 56-byte pattern (8 whole keys) lets the bulk of the buffer go 8 bytes at
  // a time.
  std::size_t i = 0;
  // Buffers shorter than 64 bytes go through the byte loop only.
  if (length >= 64) {
    std::uint8_t pattern[ARCHIVE_KEY_SIZE * 8];
    for (std::size_t j = 0; j < sizeof(pattern); ++j) pattern[j] = key[(k + j) % ARCHIVE_KEY_SIZE];
    // Works on whole 56-byte blocks; memcpy avoids unaligned 64-bit access.
    for (; i + sizeof(pattern) <= length; i += sizeof(pattern)) {
      for (std::size_t j = 0; j < sizeof(pattern); j += 8) {
        std::uint64_t a, b;
        std::memcpy(&a, p + i + j, 8);
        std::memcpy(&b, pattern + j, 8);
        a ^= b;
        std::memcpy(p + i + j, &a, 8);
      }
    }
    // 56 is a multiple of 7: the key position is where it started.
  }
  // Finishes the tail, starting at the unchanged k. Example: length 130 runs two blocks (112
  // bytes), then 18 bytes here.
  for (; i < length; ++i) {
    p[i] ^= key[k];
    if (++k == ARCHIVE_KEY_SIZE) k = 0;
  }
}

// ---- names ----

int GetArchiveNameUnitSize(int codePage) {
  switch (codePage) {
    case 1200:
    case 1201:
      return 2;
    case 32766:
    case 32767:
      return 4;
    default:
      return 1;
  }
}

std::size_t MeasureArchiveNameChar(const std::uint8_t* text, std::size_t avail, int codePage) {
  const std::size_t unit = static_cast<std::size_t>(GetArchiveNameUnitSize(codePage));
  // Fixed-width pages always take one whole unit per character.
  if (unit > 1) return unit;
  // A lead byte directly before the end or a terminator stands alone.
  if (avail >= 2 && IsDoubleByteLead(text[0], codePage) && text[1] != 0) return 2;
  // A single byte, or a lead byte with no room or a zero after it.
  return 1;
}

std::int64_t MakeArchiveKeyName(const void* name, std::size_t nameBytes, int codePage, bool stopAtSeparator,
                                std::uint8_t* out, std::size_t outSize, ArchiveKeyNameInfo* info) {
  const std::uint8_t* s = static_cast<const std::uint8_t*>(name);
  const std::size_t unit = static_cast<std::size_t>(GetArchiveNameUnitSize(codePage));
  const std::size_t low = LowByteIndex(codePage);
  // Find the end of the name: a zero unit, a separator, or nameBytes.
  std::size_t length = 0;
  // Stops at a zero unit, at a separator when asked, or when no whole unit fits. A two-byte
  // character is only taken when two bytes remain, so length never exceeds nameBytes.
  while (length + unit <= nameBytes) {
    const std::uint32_t u = UnitValue(s + length, codePage);
    if (u == 0) break;
    if (stopAtSeparator && (u == '\\' || u == '/')) break;
    length += MeasureArchiveNameChar(s + length, nameBytes - length, codePage);
  }
  // Rounding up from length + 4 always leaves at least one zero unit. Example: 7 bytes take 8 (one
  // zero byte), 8 bytes take 12.
  const std::size_t units = (length + 4) / 4;
  // The unit count must fit the 16-bit field of a name entry, and the padded name must fit in out.
  if (units > 0xFFFF || units * 4 > outSize) return -1;
  std::memset(out, 0, units * 4);
  std::uint16_t parity = 0;
  for (std::size_t i = 0; i < length;) {
    const std::size_t bytes = std::min(MeasureArchiveNameChar(s + i, length - i, codePage), length - i);
    std::memcpy(out + i, s + i, bytes);
    // Only whole single units are upper-cased, and only a to z, so the bytes of a double-byte
    // character are never changed.
    if (bytes == unit) {
      const std::uint32_t u = UnitValue(s + i, codePage);
      if (u >= 'a' && u <= 'z') out[i + low] = static_cast<std::uint8_t>(u - 'a' + 'A');
    }
    // A 16-bit wrapping sum of the upper-cased bytes; the zero padding adds nothing. Example: "ab"
    // gives 65 + 66 = 131.
    for (std::size_t j = 0; j < bytes; ++j) parity = static_cast<std::uint16_t>(parity + out[i + j]);
    i += bytes;
  }
  if (info != nullptr) {
    info->nameBytes = length;
    info->units = static_cast<std::uint32_t>(units);
    info->parity = parity;
  }
  // The byte length without padding; the padded size is in info->units.
  return static_cast<std::int64_t>(length);
}

int ReadArchiveNameEntry(const ArchiveHeaderBlockView& block, std::uint64_t nameOffset, ArchiveNameEntryView* view) {
  // Layout: a 16-bit unit count, a 16-bit parity, the key name in units * 4 bytes, then the stored
  // name.
  if (block.data == nullptr || !InBlock(block.size, nameOffset, 4)) return -1;
  const std::uint8_t* p = block.data + nameOffset;
  const std::uint32_t units = Get16(p);
  const std::uint64_t keyBytes = static_cast<std::uint64_t>(units) * 4;
  // Safe from overflow because the check above proved nameOffset + 4 <= size.
  if (!InBlock(block.size, nameOffset + 4, keyBytes)) return -1;
  const std::size_t unit = static_cast<std::size_t>(GetArchiveNameUnitSize(block.codePage));
  // The key name ends at its first zero unit (at least one zero unit of
  // padding is always there in a sound archive).
  const std::uint8_t* key = p + 4;
  std::size_t keyLength = 0;
  while (keyLength + unit <= keyBytes && UnitValue(key + keyLength, block.codePage) != 0) keyLength += unit;
  if (keyLength > keyBytes) keyLength = static_cast<std::size_t>(keyBytes);
  // The stored name follows, ended by a zero unit inside the block.
  const std::uint64_t storedStart = nameOffset + 4 + keyBytes;
  const std::uint8_t* stored = block.data + storedStart;
  // Cannot wrap because the check on the key bytes put storedStart inside the block.
  const std::uint64_t storedRoom = block.size - storedStart;
  std::uint64_t storedLength = 0;
  for (;;) {
    // The stored name needs its zero unit inside the block, else -1; the length excludes that
    // unit.
    if (storedLength + unit > storedRoom) return -1;
    if (UnitValue(stored + storedLength, block.codePage) == 0) break;
    storedLength += unit;
  }
  // The views point into block.data and stay valid only as long as the block does.
  view->units = units;
  view->parity = Get16(p + 2);
  view->keyName = key;
  view->keyNameBytes = keyLength;
  view->storedName = stored;
  view->storedNameBytes = static_cast<std::size_t>(storedLength);
  return 0;
}

int ReadArchiveFileEntryAt(const ArchiveHeaderBlockView& block, std::uint64_t fileEntryOffset, ArchiveFileEntry* entry) {
  if (block.data == nullptr || block.fileTableOffset > block.size) return -1;
  // Checked in two steps so the sum below cannot overflow.
  if (fileEntryOffset > block.size - block.fileTableOffset) return -1;
  const std::uint64_t at = block.fileTableOffset + fileEntryOffset;
  if (!InBlock(block.size, at, ARCHIVE_FILE_ENTRY_SIZE)) return -1;
  ReadArchiveFileEntry(block.data + at, entry);
  return 0;
}

int ReadArchiveDirectoryEntryAt(const ArchiveHeaderBlockView& block, std::uint64_t directoryOffset,
                                ArchiveDirectoryEntry* entry) {
  if (block.data == nullptr || block.directoryTableOffset > block.size) return -1;
  // The same overflow-free check against the directory table.
  if (directoryOffset > block.size - block.directoryTableOffset) return -1;
  const std::uint64_t at = block.directoryTableOffset + directoryOffset;
  if (!InBlock(block.size, at, ARCHIVE_DIRECTORY_ENTRY_SIZE)) return -1;
  ReadArchiveDirectoryEntry(block.data + at, entry);
  return 0;
}

std::int64_t BuildArchiveFileKeyString(const ArchiveHeaderBlockView& block, const void* keyString,
                                       std::size_t keyStringLength, std::uint64_t fileEntryOffset,
                                       std::uint64_t directoryOffset, std::uint8_t* out) {
  std::size_t length = 0;
  auto append = [&](const void* bytes, std::size_t n) {
    // Text past ARCHIVE_FILE_KEY_STRING_MAX is dropped without an error, so out must hold that
    // many bytes.
    const std::size_t room = ARCHIVE_FILE_KEY_STRING_MAX - length;
    if (n > room) n = room;
    if (n > 0) std::memcpy(out + length, bytes, n);
    length += n;
  };
  auto appendKeyName = [&](std::uint64_t entryOffset) -> bool {
    ArchiveFileEntry entry;
    ArchiveNameEntryView name;
    if (ReadArchiveFileEntryAt(block, entryOffset, &entry) != 0) return false;
    if (ReadArchiveNameEntry(block, entry.nameOffset, &name) != 0) return false;
    append(name.keyName, name.keyNameBytes);
    return true;
  };
  // Order: caller's key string, the member's key name, then the key names of its folders from the
  // innermost outwards. Example: key "K" and PIC\A.PNG give "K", "A.PNG", "PIC".
  if (keyString != nullptr) append(keyString, keyStringLength);
  if (!appendKeyName(fileEntryOffset)) return -1;
  // Folders from the innermost outwards; the root (no parent) is not named.
  // A sound chain is no longer than the number of directory entries in the
  // block, which bounds a hostile loop.
  const std::uint64_t maxSteps = block.size / ARCHIVE_DIRECTORY_ENTRY_SIZE + 1;
  std::uint64_t current = directoryOffset;
  for (std::uint64_t step = 0;; ++step) {
    if (step > maxSteps) return -1;
    ArchiveDirectoryEntry dir;
    if (ReadArchiveDirectoryEntryAt(block, current, &dir) != 0) return -1;
    // The root is the directory whose parentOffset is ARCHIVE_NONE.
    if (dir.parentOffset == ARCHIVE_NONE) break;
    if (!appendKeyName(dir.fileEntryOffset)) return -1;
    current = dir.parentOffset;
  }
  return static_cast<std::int64_t>(length);
}

int BuildArchiveFileKey(const ArchiveHeaderBlockView& block, const void* keyString, std::size_t keyStringLength,
                        std::uint64_t fileEntryOffset, std::uint64_t directoryOffset,
                        std::uint8_t key[ARCHIVE_KEY_SIZE]) {
  // Sized to the most that BuildArchiveFileKeyString ever writes.
  std::uint8_t keyText[ARCHIVE_FILE_KEY_STRING_MAX];
  const std::int64_t length =
      BuildArchiveFileKeyString(block, keyString, keyStringLength, fileEntryOffset, directoryOffset, keyText);
  if (length < 0) return -1;
  // A zero length would make BuildArchiveKey measure the string itself; the
  // key name is never empty in a sound archive, but an empty one still gets
  // the key of the empty string.
  if (length == 0) {
    BuildArchiveKey("", 0, key);
    return 0;
  }
  BuildArchiveKey(keyText, static_cast<std::size_t>(length), key);
  return 0;
}

}  // namespace MdLib
