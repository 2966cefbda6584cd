// Our archive writer, checked on the bytes it writes: the header, the name,
// file and directory tables laid out by hand, the keys worked out with a
// separate bit-by-bit CRC, the member stages, and names in code page 932.
// Also the shared format helpers (key derivation, key names, record access).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ArchiveEncoders.h"
#include "ArchiveWriter.h"
#include "MdArchive_Codec.h"
#include "MdArchive_Format.h"

namespace MD_FILE_LOCAL {

using namespace MdLib;
using MdArchiveTool::ArchiveWriteOptions;
using MdArchiveTool::ArchiveWriter;
using MdArchiveTool::MemberCompression;
using Bytes = std::vector<std::uint8_t>;

// ---- an independent model of the key derivation ----

std::uint32_t ModelCrc32(const Bytes& s) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::uint8_t b : s) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ ((c & 1) ? 0xEDB88320u : 0);
  }
  return ~c;
}

Bytes ModelKey(const std::string& text) {
  Bytes s(text.begin(), text.end());
  if (s.size() < 4) s.insert(s.end(), {'Q', 'M', 'P', 'T', 'R', 'V', 'K', 'L'});
  Bytes even, odd;
  for (std::size_t i = 0; i < s.size(); ++i) (i % 2 == 0 ? even : odd).push_back(s[i]);
  const std::uint32_t c1 = ModelCrc32(even), c2 = ModelCrc32(odd);
  return {static_cast<std::uint8_t>(c1), static_cast<std::uint8_t>(c1 >> 8), static_cast<std::uint8_t>(c1 >> 16),
          static_cast<std::uint8_t>(c1 >> 24), static_cast<std::uint8_t>(c2), static_cast<std::uint8_t>(c2 >> 8),
          static_cast<std::uint8_t>(c2 >> 16)};
}

// ---- little-endian field readers over the written bytes ----

std::uint64_t LE(const Bytes& b, std::size_t at, int size) {
  std::uint64_t v = 0;
  for (int i = size - 1; i >= 0; --i) v = (v << 8) | b.at(at + static_cast<std::size_t>(i));
  return v;
}

void Put(Bytes& b, std::uint64_t v, int size) {
  for (int i = 0; i < size; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

constexpr std::uint64_t kNone = ~0ull;
constexpr std::uint64_t kTime = 132000000000000000ull;

// The header block of an archive holding Data\A.png (S bytes, stored plain),
// laid out by hand: the name table (root, "Data", "A.png"), the file table
// (root, Data, A.png) and the directory table (root, Data).
Bytes HandMadeBlock(std::uint64_t size) {
  Bytes b;
  // Root: L 1, parity 0, key 4 zero bytes, stored "" -> 9 bytes, padded to 12.
  Put(b, 1, 2); Put(b, 0, 2); Put(b, 0, 4); b.push_back(0); b.insert(b.end(), 3, 0);
  // "Data" at 12: L (4 + 4) / 4 = 2, parity D+A+T+A = 282, key "DATA" and 4
  // zero bytes, stored "Data\0" -> 17 bytes, padded to 20.
  Put(b, 2, 2); Put(b, 282, 2);
  for (char c : std::string("DATA")) b.push_back(static_cast<std::uint8_t>(c));
  b.insert(b.end(), 4, 0);
  for (char c : std::string("Data")) b.push_back(static_cast<std::uint8_t>(c));
  b.push_back(0); b.insert(b.end(), 3, 0);
  // "A.png" at 32: L 2, parity A+.+P+N+G = 340, key "A.PNG" + 3 zeros,
  // stored "A.png\0" -> 18 bytes, padded to 20.
  Put(b, 2, 2); Put(b, 340, 2);
  for (char c : std::string("A.PNG")) b.push_back(static_cast<std::uint8_t>(c));
  b.insert(b.end(), 3, 0);
  for (char c : std::string("A.png")) b.push_back(static_cast<std::uint8_t>(c));
  b.push_back(0); b.insert(b.end(), 2, 0);
  EXPECT_EQ(b.size(), 52u);
  auto fileEntry = [&](std::uint64_t name, std::uint64_t attributes, std::uint64_t time, std::uint64_t offset,
                       std::uint64_t dataSize) {
    Put(b, name, 8); Put(b, attributes, 8); Put(b, time, 8); Put(b, time, 8); Put(b, time, 8);
    Put(b, offset, 8); Put(b, dataSize, 8); Put(b, kNone, 8); Put(b, kNone, 8);
  };
  fileEntry(0, 0x10, 0, 0, 0);            // root, its directory entry at 0
  fileEntry(12, 0x10, kTime, 32, 0);      // Data, its directory entry at 32
  fileEntry(32, 0x20, kTime, 0, size);    // A.png, data offset 0
  // Directory table at 52 + 216 = 268.
  Put(b, 0, 8); Put(b, kNone, 8); Put(b, 1, 8); Put(b, 72, 8);    // root: Data at file offset 72
  Put(b, 72, 8); Put(b, 0, 8); Put(b, 1, 8); Put(b, 144, 8);      // Data: A.png at 144
  return b;
}

void ExpectHeader(const Bytes& a, std::uint64_t blockSize, std::uint64_t blockPosition, std::uint32_t flags,
                  std::uint8_t span) {
  EXPECT_EQ(LE(a, 0, 2), 0x5844u);
  EXPECT_EQ(LE(a, 2, 2), 8u);
  EXPECT_EQ(LE(a, 4, 4), blockSize);
  EXPECT_EQ(LE(a, 8, 8), 64u);              // data start
  EXPECT_EQ(LE(a, 16, 8), blockPosition);
  EXPECT_EQ(LE(a, 24, 8), 52u);             // file table
  EXPECT_EQ(LE(a, 32, 8), 268u);            // directory table
  EXPECT_EQ(LE(a, 40, 4), 932u);
  EXPECT_EQ(LE(a, 44, 4), flags);
  EXPECT_EQ(a[48], span);
  for (int i = 49; i < 64; ++i) EXPECT_EQ(a[static_cast<std::size_t>(i)], 0) << i;
}

Bytes Slice(const Bytes& b, std::size_t at, std::size_t size) {
  return Bytes(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + size));
}

TEST(ArchiveWriterTest, KeylessRawArchiveFieldByField) {
  ArchiveWriteOptions options;
  options.keyless = true;
  ArchiveWriter writer(options);
  ASSERT_TRUE(writer.AddFile("Data\\A.png", Bytes{'h', 'e', 'l', 'l', 'o'}, kTime)) << writer.error();
  const Bytes a = writer.Build();
  ASSERT_EQ(a.size(), 64u + 5u + 332u) << writer.error();
  ExpectHeader(a, 332, 69, 0x3, 255);  // no key, raw header block
  EXPECT_EQ(Slice(a, 64, 5), (Bytes{'h', 'e', 'l', 'l', 'o'}));
  EXPECT_EQ(Slice(a, 69, 332), HandMadeBlock(5));
}

TEST(ArchiveWriterTest, KeyedRawArchiveEnciphersBlockAndMember) {
  // Default key string. The header block is XOR-ed from key position 0 with
  // the archive key; the 100-byte member with the key of "QMPTRVKL" +
  // "A.PNG" + "DATA" from key position 100 (stored byte 0 with key byte 2).
  Bytes data(100);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 3 + 1);
  ArchiveWriter writer;
  ASSERT_TRUE(writer.AddFile("Data/A.png", data, kTime));
  const Bytes a = writer.Build();
  ASSERT_EQ(a.size(), 64u + 100u + 332u);
  ExpectHeader(a, 332, 164, 0x2, 255);
  const Bytes memberKey = ModelKey("QMPTRVKLA.PNGDATA");
  EXPECT_EQ(a[64], data[0] ^ memberKey[2]);
  for (std::size_t k = 0; k < 100; ++k) EXPECT_EQ(a[64 + k], data[k] ^ memberKey[(100 + k) % 7]) << k;
  const Bytes archiveKey = ModelKey("QMPTRVKL");
  Bytes block = Slice(a, 164, 332);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] ^= archiveKey[i % 7];
  EXPECT_EQ(block, HandMadeBlock(100));
}

TEST(ArchiveWriterTest, NestedFoldersAndShortKeyString) {
  // A one-byte key string: the archive key is that of "K" + "QMPTRVKL"; the
  // member key string "K" + "A.PNG" + "PICTURE" + "DATA" is long enough to
  // be used as it is.
  ArchiveWriteOptions options;
  options.keyString = "K";
  ArchiveWriter writer(options);
  const Bytes data = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  ASSERT_TRUE(writer.AddFile("Data\\Picture\\A.png", data, kTime));
  const Bytes a = writer.Build();
  ASSERT_GT(a.size(), 64u + 9u);
  EXPECT_EQ(LE(a, 16, 8), 64u + 9u);
  const Bytes memberKey = ModelKey("KA.PNGPICTUREDATA");
  for (std::size_t k = 0; k < data.size(); ++k) EXPECT_EQ(a[64 + k], data[k] ^ memberKey[(9 + k) % 7]) << k;
  // The block deciphers with the key of "KQMPTRVKL": its first name entry is
  // the root's (L = 1, parity 0).
  const Bytes archiveKey = ModelKey("K");
  EXPECT_EQ(a[73] ^ archiveKey[0], 1);
  EXPECT_EQ(a[74] ^ archiveKey[1], 0);
  EXPECT_EQ(a[75] ^ archiveKey[2], 0);
  EXPECT_EQ(a[76] ^ archiveKey[3], 0);
}

TEST(ArchiveWriterTest, CompressedHeaderBlockIsHuffmanOverLZ) {
  ArchiveWriteOptions options;
  options.compressHeader = true;
  ArchiveWriter writer(options);
  ASSERT_TRUE(writer.AddFile("Data\\A.png", Bytes{'h', 'e', 'l', 'l', 'o'}, kTime));
  const Bytes a = writer.Build();
  ExpectHeader(a, 332, 69, 0x0, 255);
  // Everything from the block position to the end: decipher, Huffman, LZ.
  Bytes stored = Slice(a, 69, a.size() - 69);
  const Bytes archiveKey = ModelKey("QMPTRVKL");
  for (std::size_t i = 0; i < stored.size(); ++i) stored[i] ^= archiveKey[i % 7];
  const std::int64_t lzSize = DecodeArchiveHuffman(stored.data(), stored.size(), nullptr, 0);
  ASSERT_GT(lzSize, 9);
  Bytes lz(static_cast<std::size_t>(lzSize));
  ASSERT_EQ(DecodeArchiveHuffman(stored.data(), stored.size(), lz.data(), lz.size()), lzSize);
  Bytes block(332);
  ASSERT_EQ(DecodeArchiveLZ(lz.data(), lz.size(), block.data(), block.size()), 332);
  EXPECT_EQ(block, HandMadeBlock(5));
}

TEST(ArchiveWriterTest, MemberStagesAndHuffmanSpans) {
  // 5,000 bytes, Huffman only, span 2: T = 5,000 is above 2 x 2 KB, so the
  // stream codes bytes 0 to 2,047 and 2,952 to 4,999, and the 904 middle
  // bytes follow it as they are.
  Bytes data(5000);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>("abcab"[i % 5] + (i % 97 == 0));
  ArchiveWriteOptions options;
  options.keyless = true;
  options.huffmanSpanKB = 2;
  options.onlyWhenSmaller = false;
  ArchiveWriter writer(options);
  ASSERT_TRUE(writer.AddFile("H.bin", data, kTime, MemberCompression::Huffman));
  ASSERT_TRUE(writer.AddFile("L.bin", data, kTime, MemberCompression::LZ));
  ASSERT_TRUE(writer.AddFile("N.bin", data, kTime, MemberCompression::None));
  const Bytes a = writer.Build();
  ASSERT_FALSE(a.empty()) << writer.error();
  ArchiveHeader header;
  ReadArchiveHeader(a.data(), &header);
  EXPECT_EQ(header.huffmanSpanKB, 2);
  Bytes blockBytes = Slice(a, header.headerBlockPosition, header.headerBlockSize);
  ArchiveHeaderBlockView block;
  block.data = blockBytes.data();
  block.size = blockBytes.size();
  block.fileTableOffset = header.fileTableOffset;
  block.directoryTableOffset = header.directoryTableOffset;
  // Root's entries in key-name order: H.BIN, L.BIN, N.BIN.
  ArchiveFileEntry h, l, n;
  ASSERT_EQ(ReadArchiveFileEntryAt(block, 72, &h), 0);
  ASSERT_EQ(ReadArchiveFileEntryAt(block, 144, &l), 0);
  ASSERT_EQ(ReadArchiveFileEntryAt(block, 216, &n), 0);

  EXPECT_EQ(h.dataSize, 5000u);
  EXPECT_EQ(h.lzSize, kNone);
  ASSERT_NE(h.huffmanSize, kNone);
  EXPECT_EQ(GetArchiveStoredSize(h, 2), h.huffmanSize + 904);
  const Bytes hStored = Slice(a, 64 + h.dataOffset, h.huffmanSize + 904);
  Bytes ends(4096);
  ASSERT_EQ(DecodeArchiveHuffman(hStored.data(), h.huffmanSize, ends.data(), ends.size()), 4096);
  EXPECT_EQ(Slice(ends, 0, 2048), Slice(data, 0, 2048));
  EXPECT_EQ(Slice(ends, 2048, 2048), Slice(data, 2952, 2048));
  EXPECT_EQ(Slice(hStored, h.huffmanSize, 904), Slice(data, 2048, 904));

  EXPECT_EQ(l.huffmanSize, kNone);
  ASSERT_NE(l.lzSize, kNone);
  EXPECT_LT(l.lzSize, 1000u);
  Bytes out(5000);
  const Bytes lStored = Slice(a, 64 + l.dataOffset, l.lzSize);
  EXPECT_EQ(DecodeArchiveLZ(lStored.data(), lStored.size(), out.data(), out.size()), 5000);
  EXPECT_EQ(out, data);

  EXPECT_EQ(n.lzSize, kNone);
  EXPECT_EQ(n.huffmanSize, kNone);
  EXPECT_EQ(Slice(a, 64 + n.dataOffset, 5000), data);
  // Members follow one another in file-table order from the data start.
  EXPECT_EQ(h.dataOffset, 0u);
  EXPECT_EQ(l.dataOffset, h.huffmanSize + 904);
  EXPECT_EQ(n.dataOffset, l.dataOffset + l.lzSize);
  EXPECT_EQ(header.headerBlockPosition, 64 + n.dataOffset + 5000);
}

TEST(ArchiveWriterTest, StagesThatDoNotHelpAreDropped) {
  Bytes random(3000);
  std::uint32_t x = 12345;
  for (auto& b : random) {
    x = x * 214013u + 2531011u;
    b = static_cast<std::uint8_t>(x >> 16);
  }
  ArchiveWriteOptions options;
  options.keyless = true;
  options.compression = MemberCompression::LZHuffman;
  ArchiveWriter writer(options);
  ASSERT_TRUE(writer.AddFile("R", random));
  ASSERT_TRUE(writer.AddFile("E", Bytes{}));
  const Bytes a = writer.Build();
  ArchiveHeader header;
  ReadArchiveHeader(a.data(), &header);
  Bytes blockBytes = Slice(a, header.headerBlockPosition, header.headerBlockSize);
  ArchiveHeaderBlockView block{blockBytes.data(), blockBytes.size(), header.fileTableOffset,
                               header.directoryTableOffset, 932};
  ArchiveFileEntry e, r;
  ASSERT_EQ(ReadArchiveFileEntryAt(block, 72, &e), 0);
  ASSERT_EQ(ReadArchiveFileEntryAt(block, 144, &r), 0);
  EXPECT_EQ(e.dataSize, 0u);
  EXPECT_EQ(e.lzSize, kNone);
  EXPECT_EQ(r.lzSize, kNone);
  EXPECT_EQ(r.huffmanSize, kNone);
  EXPECT_EQ(Slice(a, 64 + r.dataOffset, 3000), random);
}

// ---- names ----

TEST(ArchiveWriterTest, ShiftJisNamesWithBackslashTrailBytes) {
  // 表 is 95 5C in code page 932: its trail byte is no separator. The name
  // 'Ｂ' (82 61) + "x" keeps the trail byte 0x61 as it is and upper-cases x.
  const std::string folder = "\x95\x5C";
  const std::string file = "\x82\x61x";
  ArchiveWriteOptions options;
  options.keyless = true;
  ArchiveWriter writer(options);
  ASSERT_TRUE(writer.AddFile("Data\\" + folder + "\\" + file, Bytes{'z'}, kTime)) << writer.error();
  const Bytes a = writer.Build();
  ArchiveHeader header;
  ReadArchiveHeader(a.data(), &header);
  const Bytes blockBytes = Slice(a, header.headerBlockPosition, header.headerBlockSize);
  ArchiveHeaderBlockView block{blockBytes.data(), blockBytes.size(), header.fileTableOffset,
                               header.directoryTableOffset, 932};
  // File table: root, Data, 表, the file.
  ArchiveFileEntry entry;
  ArchiveNameEntryView name;
  ASSERT_EQ(ReadArchiveFileEntryAt(block, 144, &entry), 0);
  EXPECT_TRUE(IsArchiveFolder(entry));
  ASSERT_EQ(ReadArchiveNameEntry(block, entry.nameOffset, &name), 0);
  EXPECT_EQ(name.units, 1u);
  EXPECT_EQ(name.parity, 0x95 + 0x5C);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(name.keyName), 4), std::string("\x95\x5C\0\0", 4));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(name.storedName), name.storedNameBytes), folder);
  ASSERT_EQ(ReadArchiveFileEntryAt(block, 216, &entry), 0);
  EXPECT_FALSE(IsArchiveFolder(entry));
  ASSERT_EQ(ReadArchiveNameEntry(block, entry.nameOffset, &name), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(name.keyName), 4), std::string("\x82\x61X\0", 4));
  EXPECT_EQ(name.parity, 0x82 + 0x61 + 'X');
  // The member key string names the file, then 表, then Data.
  std::uint8_t keyText[ARCHIVE_FILE_KEY_STRING_MAX];
  const std::int64_t length = BuildArchiveFileKeyString(block, "QMPTRVKL", 8, 216, 64, keyText);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(keyText), static_cast<std::size_t>(length)),
            "QMPTRVKL\x82\x61X\x95\x5C" "DATA");
}

struct KeyNameCase {
  const char* name;
  std::string input;
  int codePage;
  bool stopAtSeparator;
  std::string keyName;  // L x 4 bytes
  std::uint16_t parity;
  std::int64_t taken;
};

TEST(ArchiveWriterTest, KeyNames) {
  const KeyNameCase cases[] = {
      {"exactly 4 bytes: L = 2", "abcd", 932, false, std::string("ABCD\0\0\0\0", 8), 'A' + 'B' + 'C' + 'D', 4},
      {"3 bytes: L = 1", "a.b", 932, false, std::string("A.B\0", 4), 'A' + '.' + 'B', 3},
      {"only a to z change", "\xE9z[", 1252, false, std::string("\xE9Z[\0", 4), 0xE9 + 'Z' + '[', 3},
      {"stops at the first separator", "pic/a.png", 932, true, std::string("PIC\0", 4), 'P' + 'I' + 'C', 3},
      {"0x5C trail byte is not a separator", "\x83\x5C\\b", 932, true, std::string("\x83\x5C\0\0", 4), 0x83 + 0x5C, 2},
      {"UTF-16 units", std::string("a\0b\0\\\0", 6), 1200, true, std::string("A\0B\0\0\0\0\0", 8), 'A' + 'B', 4},
      {"UTF-16 unit with 0x61 high byte kept", std::string("\x00\x61", 2), 1200, false, std::string("\x00\x61\0\0", 4), 0x61, 2},
  };
  for (const KeyNameCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::uint8_t out[64];
    ArchiveKeyNameInfo info;
    EXPECT_EQ(MakeArchiveKeyName(c.input.data(), c.input.size(), c.codePage, c.stopAtSeparator, out, sizeof(out), &info),
              c.taken);
    EXPECT_EQ(info.units * 4, c.keyName.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out), info.units * 4), c.keyName);
    EXPECT_EQ(info.parity, c.parity);
  }
  std::uint8_t small[4];
  EXPECT_EQ(MakeArchiveKeyName("abcd", 4, 932, false, small, sizeof(small), nullptr), -1);
}

// ---- keys and the format helpers ----

TEST(ArchiveWriterTest, KeyDerivation) {
  EXPECT_EQ(ComputeCrc32("123456789", 9), 0xCBF43926u);  // the standard check value
  struct Case {
    const char* text;
    std::size_t n;
    std::string modelOf;
  };
  const Case cases[] = {
      {"abc", 3, "abcQMPTRVKL"},      // short strings get the default appended
      {"", 0, "QMPTRVKL"},            // empty: the default itself
      {"abcd", 4, "abcd"},            // 4 bytes and up are used as they are
      {"abcdef", 0, "abcdef"},        // n 0: the string's own length
      {"abcdef", 5, "abcde"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::uint8_t key[7];
    BuildArchiveKey(c.text, c.n, key);
    EXPECT_EQ(Bytes(key, key + 7), ModelKey(c.modelOf));
  }
  EXPECT_STREQ(ARCHIVE_DEFAULT_KEY_STRING, "QMPTRVKL");
}

TEST(ArchiveWriterTest, XorStartsAtTheKeyPosition) {
  const std::uint8_t key[7] = {1, 2, 3, 4, 5, 6, 7};
  Bytes buffer(200, 0);
  XorArchiveData(buffer.data(), buffer.size(), 100, key);
  for (std::size_t i = 0; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], key[(100 + i) % 7]) << i;
  XorArchiveData(buffer.data(), buffer.size(), 100, key);
  EXPECT_EQ(buffer, Bytes(200, 0));
}

TEST(ArchiveWriterTest, HeaderVersionAndCodePages) {
  Bytes bytes(64, 0);
  ArchiveHeader header;
  WriteArchiveHeader(header, bytes.data());
  ReadArchiveHeader(bytes.data(), &header);
  EXPECT_EQ(CheckArchiveHeader(header), 0);
  for (std::uint16_t version : {7, 9}) {
    bytes[2] = static_cast<std::uint8_t>(version);
    ReadArchiveHeader(bytes.data(), &header);
    EXPECT_EQ(CheckArchiveHeader(header), -1) << version;
  }
  EXPECT_EQ(NormalizeArchiveCodePage(65001), 65001);
  EXPECT_EQ(NormalizeArchiveCodePage(32764), 32764);
  EXPECT_EQ(NormalizeArchiveCodePage(32765), 932);
  EXPECT_EQ(NormalizeArchiveCodePage(437), 932);
}

TEST(ArchiveWriterTest, RecordAccessStaysInsideTheBlock) {
  // A block of one 72-byte file entry whose name offset points past the end,
  // and a directory chain that loops on itself.
  Bytes b(72 + 32, 0);
  ArchiveFileEntry entry;
  entry.nameOffset = 1000;
  WriteArchiveFileEntry(entry, b.data());
  ArchiveDirectoryEntry dir;
  dir.parentOffset = 0;  // its own parent
  WriteArchiveDirectoryEntry(dir, b.data() + 72);
  ArchiveHeaderBlockView block{b.data(), b.size(), 0, 72, 932};
  ArchiveNameEntryView name;
  ArchiveFileEntry read;
  EXPECT_EQ(ReadArchiveNameEntry(block, 1000, &name), -1);
  EXPECT_EQ(ReadArchiveNameEntry(block, 100, &name), -1);  // no room for the stored name
  EXPECT_EQ(ReadArchiveFileEntryAt(block, 0, &read), 0);
  EXPECT_EQ(ReadArchiveFileEntryAt(block, 40, &read), -1);
  EXPECT_EQ(ReadArchiveFileEntryAt(block, kNone, &read), -1);
  std::uint8_t key[7];
  EXPECT_EQ(BuildArchiveFileKey(block, "K", 1, 0, 0, key), -1);  // name outside
  // A name entry with no terminator before the end of the block.
  Bytes n = {1, 0, 'A', 0, 'A', 0, 0, 0, 'a', 'b'};
  ArchiveHeaderBlockView names{n.data(), n.size(), 0, 0, 932};
  EXPECT_EQ(ReadArchiveNameEntry(names, 0, &name), -1);
  n.push_back(0);
  names.size = n.size();
  names.data = n.data();
  ASSERT_EQ(ReadArchiveNameEntry(names, 0, &name), 0);
  EXPECT_EQ(name.storedNameBytes, 2u);
  EXPECT_EQ(name.keyNameBytes, 1u);
  // The looping folder chain ends in -1 rather than running forever.
  Bytes loop(72 + 12 + 32, 0);
  ArchiveFileEntry self;
  self.nameOffset = 0;
  WriteArchiveFileEntry(self, loop.data() + 12);
  loop[0] = 1;  // name entry at 0: L 1, key "X"
  loop[4] = 'X';
  WriteArchiveDirectoryEntry(dir, loop.data() + 84);
  ArchiveHeaderBlockView looping{loop.data(), loop.size(), 12, 84, 932};
  EXPECT_EQ(BuildArchiveFileKey(looping, "K", 1, 0, 0, key), -1);
}

TEST(ArchiveWriterTest, BadPathsAreRefused) {
  ArchiveWriter writer;
  EXPECT_TRUE(writer.AddFile("Data\\A.png", Bytes{1}));
  EXPECT_FALSE(writer.AddFile("DATA\\a.PNG", Bytes{2}));   // same key name
  EXPECT_FALSE(writer.AddFile("Data\\A.png\\B", Bytes{3}));  // a file used as a folder
  EXPECT_FALSE(writer.AddFile("data", Bytes{4}));            // a folder's name for a file
  EXPECT_FALSE(writer.AddFile("Data\\\\B", Bytes{5}));
  EXPECT_FALSE(writer.AddFile("Data\\..\\B", Bytes{6}));
  EXPECT_FALSE(writer.AddFile("", Bytes{7}));
  EXPECT_TRUE(writer.AddFolder("Data\\Empty"));
  EXPECT_FALSE(writer.Build().empty());
}

}  // namespace
