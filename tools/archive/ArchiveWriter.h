// Our writer of the library's archive format: builds an archive from an
// in-memory list of members or from a folder tree, keyed or keyless, with a
// raw or compressed header block, and members stored plain, LZ-compressed,
// Huffman-coded (whole or the two end spans), or both.
//
// Layout written: the 64-byte header, the member data from offset 64 on (in
// folder order), then the stored header block (its tables: names at 0, then
// the file table, then the directory table; the root has file entry 0 with an
// empty name and directory entry 0).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace MdArchiveTool {

// How one member's data is stored.
enum class MemberCompression {
  Default,     // as ArchiveWriteOptions says
  None,        // plain
  LZ,          // LZ only
  Huffman,     // Huffman only
  LZHuffman,   // LZ, then Huffman over the LZ stream
};

struct ArchiveWriteOptions {
  // The archive key string (cut to 63 bytes, as the reader does). Unset: the
  // library's default key string. Ignored when keyless.
  std::optional<std::string> keyString;
  bool keyless = false;             // header flag bit 0: nothing enciphered
  bool compressHeader = false;      // false: header block stored raw (flag bit 1)
  // Compression of members whose own setting is Default.
  MemberCompression compression = MemberCompression::None;
  // Huffman span in KB for members; 255 = Huffman over the whole data.
  std::uint8_t huffmanSpanKB = 255;
  // Keep a member's LZ or Huffman stage only when it makes the data smaller.
  // Turn off to force the chosen stages on every non-empty member.
  bool onlyWhenSmaller = true;
  // Code page of the names (written to the header): names given to AddFile
  // and AddFolder are bytes in this code page; names read from disk (UTF-8)
  // are converted to it.
  std::uint32_t codePage = 932;
};

struct ArchiveMemberInput {
  std::string path;                 // in the options' code page; '\' or '/' between folders
  std::vector<std::uint8_t> data;
  std::uint64_t lastWriteTime = 0;  // Windows file times (100 ns since 1601)
  std::uint64_t creationTime = 0;   // 0: the last write time
  std::uint64_t lastAccessTime = 0; // 0: the last write time
  MemberCompression compression = MemberCompression::Default;
};

class ArchiveWriter {
 public:
  explicit ArchiveWriter(ArchiveWriteOptions options = {});
  ~ArchiveWriter();
  ArchiveWriter(ArchiveWriter&&) noexcept;
  ArchiveWriter& operator=(ArchiveWriter&&) noexcept;

  // Adds a file; the folders on its path are made as needed. False (with
  // error() set) for an empty path or component, "." or "..", a name whose
  // upper-cased form clashes with another in the same folder, or a file and
  // folder of the same name. Components are split at '\' and '/' characters
  // of the code page (a 0x5C trail byte of a 932 double-byte character is
  // part of its name).
  bool AddFile(const ArchiveMemberInput& member);
  bool AddFile(std::string_view path, std::vector<std::uint8_t> data, std::uint64_t lastWriteTime = 0,
               MemberCompression compression = MemberCompression::Default);
  // Adds an (empty) folder and the folders on its path.
  bool AddFolder(std::string_view path, std::uint64_t lastWriteTime = 0);
  // Adds every file and folder below `folder` (not the folder itself), names
  // converted from UTF-8 to the code page, times from the file system.
  bool AddFolderTree(const std::filesystem::path& folder);

  // The archive's bytes; empty with error() set on failure.
  std::vector<std::uint8_t> Build();
  bool WriteToFile(const std::filesystem::path& path);

  const std::string& error() const { return error_; }
  const ArchiveWriteOptions& options() const { return options_; }

 private:
  struct Node;
  bool SplitPath(std::string_view path, std::vector<std::string>* components);
  // Walks/makes the folders of components[0 .. n-1]; null on a clash.
  Node* MakeFolders(const std::vector<std::string>& components, std::size_t n, std::uint64_t time);
  bool AddComponents(const std::vector<std::string>& components, const ArchiveMemberInput* file, std::uint64_t time);
  bool Fail(std::string message);

  ArchiveWriteOptions options_;
  std::vector<std::unique_ptr<Node>> nodes_;  // nodes_[0] is the root
  std::string error_;
};

// One-call forms.
std::vector<std::uint8_t> BuildArchive(const std::vector<ArchiveMemberInput>& members,
                                       const ArchiveWriteOptions& options, std::string* error = nullptr);
bool PackFolder(const std::filesystem::path& folder, const std::filesystem::path& archivePath,
                const ArchiveWriteOptions& options, std::string* error = nullptr);

// Converts UTF-8 text to a name code page (932, 936, 949, 950, 1200, 1201,
// 1252, 32764, 32766, 32767, 65001); false when a character has no mapping.
bool ConvertUtf8ToCodePage(std::string_view utf8, std::uint32_t codePage, std::string* out);

// Windows file time (100 ns units since 1601) of a Unix time.
std::uint64_t UnixTimeToWindowsFileTime(std::int64_t seconds, std::uint32_t nanoseconds);

}  // namespace MdArchiveTool
