// mdarchive: packs a folder tree into an archive of the library's format, or
// lists an archive's contents.
//
//   mdarchive pack <folder> <out> [--key K | --keyless] [--compress] [--huffman]
//                  [--span KB] [--raw-header] [--codepage N] [--force]
//   mdarchive list <archive> [--key K]
//
// --compress  LZ-compresses the members and the header block.
// --huffman   Huffman-codes the members (after LZ with --compress) and
//             compresses the header block.
// --span KB   Huffman codes only the first and last KB of larger members.
// --force     keeps every chosen stage even where it does not save space.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "ArchiveWriter.h"
#include "MdArchive_Codec.h"
#include "MdArchive_Format.h"

namespace {

// Prints usage and returns exit code 2, which every argument error uses.
int Usage() {
  std::fprintf(stderr,
               "usage: mdarchive pack <folder> <out> [--key K | --keyless] [--compress] [--huffman]\n"
               "                      [--span KB] [--raw-header] [--codepage N] [--force]\n"
               "       mdarchive list <archive> [--key K]\n");
  return 2;
}

// Options start at argv[4], after the folder and output path. --compress and --huffman together
// select LZ then Huffman. Either one also compresses the header block unless --raw-header is
// given. Example: --huffman alone gives Huffman-coded members and an LZ-then-Huffman header block.
int Pack(int argc, char** argv) {
  if (argc < 4) return Usage();
  MdArchiveTool::ArchiveWriteOptions options;
  bool lz = false, huffman = false, rawHeader = false;
  for (int i = 4; i < argc; ++i) {
    const std::string arg = argv[i];
    // An option that needs a value but comes last falls through to Usage.
    if (arg == "--key" && i + 1 < argc) {
      options.keyString = argv[++i];
    } else if (arg == "--keyless") {
      options.keyless = true;
    } else if (arg == "--compress") {
      lz = true;
    } else if (arg == "--huffman") {
      huffman = true;
    } else if (arg == "--span" && i + 1 < argc) {
      // strtol reads a non-number as 0; values outside 0 to 255 are refused.
      const long span = std::strtol(argv[++i], nullptr, 10);
      if (span < 0 || span > 255) return Usage();
      options.huffmanSpanKB = static_cast<std::uint8_t>(span);
    } else if (arg == "--raw-header") {
      rawHeader = true;
    } else if (arg == "--codepage" && i + 1 < argc) {
      // The code page is not checked here; Build refuses pages that do not normalize to
      // themselves.
      options.codePage = static_cast<std::uint32_t>(std::strtoul(argv[++i], nullptr, 10));
    } else if (arg == "--force") {
      options.onlyWhenSmaller = false;
    } else {
      return Usage();
    }
  }
  using MdArchiveTool::MemberCompression;
  options.compression = lz && huffman ? MemberCompression::LZHuffman
                        : lz          ? MemberCompression::LZ
                        : huffman     ? MemberCompression::Huffman
                                      : MemberCompression::None;
  options.compressHeader = (lz || huffman) && !rawHeader;
  std::string error;
  if (!MdArchiveTool::PackFolder(argv[2], argv[3], options, &error)) {
    std::fprintf(stderr, "mdarchive: %s\n", error.c_str());
    return 1;
  }
  return 0;
}

// Reads the header block back with the library's own decoders and prints
// every entry: a check of what was written, independent of the reader.
int List(int argc, char** argv) {
  using namespace MdLib;
  // The key defaults to the library's default string and is cut to the same length limit the
  // writer uses.
  if (argc < 3) return Usage();
  std::string keyString = ARCHIVE_DEFAULT_KEY_STRING;
  for (int i = 3; i < argc; ++i) {
    if (std::strcmp(argv[i], "--key") == 0 && i + 1 < argc) {
      keyString = argv[++i];
    } else {
      return Usage();
    }
  }
  if (keyString.size() > ARCHIVE_KEY_STRING_MAX) keyString.resize(ARCHIVE_KEY_STRING_MAX);
  std::ifstream in(argv[2], std::ios::binary);
  std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (file.size() < ARCHIVE_HEADER_SIZE) {
    std::fprintf(stderr, "mdarchive: not an archive\n");
    return 1;
  }
  ArchiveHeader header;
  ReadArchiveHeader(file.data(), &header);
  // The block position must lie within the file before the stored block is copied from it.
  if (CheckArchiveHeader(header) != 0 || header.headerBlockPosition > file.size()) {
    std::fprintf(stderr, "mdarchive: bad header\n");
    return 1;
  }
  std::uint8_t key[ARCHIVE_KEY_SIZE];
  BuildArchiveKey(keyString.data(), keyString.size(), key);
  std::vector<std::uint8_t> stored(file.begin() + static_cast<std::ptrdiff_t>(header.headerBlockPosition), file.end());
  // The key is built either way but applied only when the archive is not keyless, at position 0 as
  // the writer does.
  if (!(header.flags & ARCHIVE_FLAG_NO_KEY)) XorArchiveData(stored.data(), stored.size(), 0, key);
  std::vector<std::uint8_t> block(header.headerBlockSize);
  // A raw block must be at least headerBlockSize bytes; trailing bytes beyond that are ignored.
  if (header.flags & ARCHIVE_FLAG_RAW_HEADER) {
    if (stored.size() < block.size()) {
      std::fprintf(stderr, "mdarchive: header block cut\n");
      return 1;
    }
    std::copy(stored.begin(), stored.begin() + static_cast<std::ptrdiff_t>(block.size()), block.begin());
  } else {
    // The first Huffman call, with no output buffer, gives the decoded LZ length. The second fills
    // the buffer, and LZ must then unpack to exactly the size in the header.
    const std::int64_t lzSize = DecodeArchiveHuffman(stored.data(), stored.size(), nullptr, 0);
    std::vector<std::uint8_t> lz(lzSize > 0 ? static_cast<std::size_t>(lzSize) : 0);
    if (lzSize < 0 || DecodeArchiveHuffman(stored.data(), stored.size(), lz.data(), lz.size()) < 0 ||
        DecodeArchiveLZ(lz.data(), lz.size(), block.data(), block.size()) != static_cast<std::int64_t>(block.size())) {
      std::fprintf(stderr, "mdarchive: header block does not decode\n");
      return 1;
    }
  }
  ArchiveHeaderBlockView view;
  view.data = block.data();
  view.size = block.size();
  view.fileTableOffset = header.fileTableOffset;
  view.directoryTableOffset = header.directoryTableOffset;
  // The printed code page is the normalized one, not the raw header value.
  view.codePage = NormalizeArchiveCodePage(header.codePage);
  std::printf("code page %d, flags %u, span %u\n", view.codePage, header.flags, header.huffmanSpanKB);
  // Depth first from the root directory entry.
  struct Item {
    std::uint64_t directory;
    std::string prefix;
  };
  // Directory offset 0 is the root's entry.
  std::vector<Item> stack{{0, ""}};
  std::size_t guard = 0;
  // The guard ends the walk after about a million folders, so entries that point back at each
  // other cannot loop forever.
  while (!stack.empty() && ++guard < 1000000) {
    const Item item = stack.back();
    stack.pop_back();
    ArchiveDirectoryEntry dir;
    if (ReadArchiveDirectoryEntryAt(view, item.directory, &dir) != 0) {
      std::fprintf(stderr, "mdarchive: bad directory entry\n");
      return 1;
    }
    for (std::uint64_t i = 0; i < dir.entryCount; ++i) {
      ArchiveFileEntry entry;
      ArchiveNameEntryView name;
      if (ReadArchiveFileEntryAt(view, dir.firstFileEntryOffset + i * ARCHIVE_FILE_ENTRY_SIZE, &entry) != 0 ||
          ReadArchiveNameEntry(view, entry.nameOffset, &name) != 0) {
        std::fprintf(stderr, "mdarchive: bad file entry\n");
        return 1;
      }
      // Paths are the stored name bytes in the archive code page, joined with backslashes.
      const std::string path = item.prefix + std::string(reinterpret_cast<const char*>(name.storedName), name.storedNameBytes);
      if (IsArchiveFolder(entry)) {
        std::printf("%-40s <folder>\n", path.c_str());
        // A folder's dataOffset holds its directory table offset, which is pushed for a later
        // visit.
        stack.push_back(Item{entry.dataOffset, path + "\\"});
      } else {
        std::printf("%-40s %12llu  lz %lld  huffman %lld\n", path.c_str(), static_cast<unsigned long long>(entry.dataSize),
                    static_cast<long long>(entry.lzSize), static_cast<long long>(entry.huffmanSize));
      }
    }
  }
  return 0;
}

}  // namespace

// Dispatches on argv[1]; anything else prints usage.
int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  if (std::strcmp(argv[1], "pack") == 0) return Pack(argc, argv);
  if (std::strcmp(argv[1], "list") == 0) return List(argc, argv);
  return Usage();
}
