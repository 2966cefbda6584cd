/*
 * Collects members into an in-memory tree of nodes and turns it into one archive image. The Add
 * methods split each path into code-page components (SplitPath), walk or create folder nodes
 * (MakeFolders) and attach file nodes (AddComponents). nodes_ owns every node, while parent and
 * children hold raw pointers into it. Build lays the tree out breadth first, writes the name, file
 * and directory tables into a header block, compresses and enciphers member data and the block,
 * and emits the header, then the member data, then the block. Each failure stores a message
 * through Fail, which error() returns.
 */
#include "ArchiveWriter.h"

#include <iconv.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <fstream>

#include "ArchiveEncoders.h"
#include "MdArchive_Format.h"

namespace MdArchiveTool {

namespace {

// Attribute value written to the file entry of each non-folder member; folders get
// ARCHIVE_ATTRIBUTE_FOLDER instead.
constexpr std::uint64_t kFileAttributeArchive = 0x20;

// Reads one code unit of `unit` bytes at p. Code pages 1201 and 32767, which IconvName maps to the
// big-endian UTF-16 and UTF-32 names, are read high byte first; other two- and four-byte pages are
// read low byte first. Example: bytes 0x5C 0x00 give 0x5C ('\') in a little-endian two-byte page
// but 0x5C00 under 1201. Any other unit size returns the single byte.
std::uint32_t UnitAt(const std::uint8_t* p, int unit, std::uint32_t codePage) {
  switch (unit) {
    case 2:
      return codePage == 1201 ? static_cast<std::uint32_t>((p[0] << 8) | p[1]) : static_cast<std::uint32_t>(p[0] | (p[1] << 8));
    case 4:
      return codePage == 32767 ? (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
                                     (static_cast<std::uint32_t>(p[2]) << 8) | p[3]
                               : static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                                     (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
    default:
      return p[0];
  }
}

// Maps a code page to the iconv encoding name used by ConvertUtf8ToCodePage. It returns null for
// pages not listed, which makes the conversion fail; 65001 is handled before this is called.
const char* IconvName(std::uint32_t codePage) {
  switch (codePage) {
    case 932: return "CP932";
    case 936: return "CP936";
    case 949: return "CP949";
    case 950: return "CP950";
    case 1200: return "UTF-16LE";
    case 1201: return "UTF-16BE";
    case 1252: return "CP1252";
    case 32764: return "ISO-8859-15";
    case 32766: return "UTF-32LE";
    case 32767: return "UTF-32BE";
    default: return nullptr;
  }
}

// A name's key form as MakeArchiveKeyName produces it, plus the units and parity that the name
// table stores in front of it. Names in one folder are matched and sorted by comparing the
// `padded` bytes.
struct KeyName {
  std::vector<std::uint8_t> padded;  // L x 4 bytes
  MdLib::ArchiveKeyNameInfo info;
};

// The buffer is sized name.size() + 8 before the call, then cut to info.units * 4 bytes. Fails
// when the library reports an error or consumes fewer bytes than the name holds (e.g. 3 of 5), so
// a name is never keyed only in part.
bool MakeKeyName(const std::string& name, int codePage, KeyName* key) {
  key->padded.assign(name.size() + 8, 0);
  const std::int64_t taken = MdLib::MakeArchiveKeyName(name.data(), name.size(), codePage, false, key->padded.data(),
                                                       key->padded.size(), &key->info);
  if (taken < 0 || static_cast<std::size_t>(taken) != name.size()) return false;
  key->padded.resize(static_cast<std::size_t>(key->info.units) * 4);
  return true;
}

}  // namespace

// One file or folder of the tree. The fields down to compression come from the Add calls; the rest
// are set by Build and hold meaningful values only after it has laid out the tables.
struct ArchiveWriter::Node {
  std::string name;  // in the code page, as stored
  KeyName key;
  bool folder = false;
  Node* parent = nullptr;
  std::vector<Node*> children;
  std::vector<std::uint8_t> data;
  std::uint64_t creationTime = 0;
  std::uint64_t lastAccessTime = 0;
  std::uint64_t lastWriteTime = 0;
  MemberCompression compression = MemberCompression::Default;
  // Filled while building.
  std::uint64_t nameOffset = 0;
  // Byte offset of this node's file table entry, a multiple of ARCHIVE_FILE_ENTRY_SIZE; member
  // keys are derived from it.
  std::uint64_t fileOffset = 0;
  std::uint64_t directoryOffset = 0;  // folders
  std::uint64_t firstChildOffset = 0;  // folders
  std::vector<std::uint8_t> stored;   // files
  std::uint64_t dataOffset = 0;
  // ARCHIVE_NONE means the stage was not kept; otherwise the size after that stage.
  std::uint64_t lzSize = MdLib::ARCHIVE_NONE;
  std::uint64_t huffmanSize = MdLib::ARCHIVE_NONE;
};

// The root is created here, so nodes_[0] is always the root folder; it has no name or parent, and
// no key until Build gives it an empty one.
ArchiveWriter::ArchiveWriter(ArchiveWriteOptions options) : options_(std::move(options)) {
  auto root = std::make_unique<Node>();
  root->folder = true;
  nodes_.push_back(std::move(root));
}

ArchiveWriter::~ArchiveWriter() = default;
ArchiveWriter::ArchiveWriter(ArchiveWriter&&) noexcept = default;
ArchiveWriter& ArchiveWriter::operator=(ArchiveWriter&&) noexcept = default;

// Records the message and returns false, so callers can write `return Fail(...)`; an earlier
// message is overwritten.
bool ArchiveWriter::Fail(std::string message) {
  error_ = std::move(message);
  return false;
}

// Steps one whole character at a time with MeasureArchiveNameChar, so a separator byte inside a
// multi-byte character is not taken for a separator. Rejects a size that is not a whole number of
// units, empty components (leading, trailing or doubled separators) and components made of one or
// two '.' units. Example: "a/b" in a one-byte page gives {"a", "b"}; "a//b" fails at the second
// '/'.
bool ArchiveWriter::SplitPath(std::string_view path, std::vector<std::string>* components) {
  const int codePage = MdLib::NormalizeArchiveCodePage(options_.codePage);
  const int unit = MdLib::GetArchiveNameUnitSize(codePage);
  const std::uint8_t* p = reinterpret_cast<const std::uint8_t*>(path.data());
  const std::size_t size = path.size();
  if (size % static_cast<std::size_t>(unit) != 0) return Fail("path is not a whole number of code units");
  components->clear();
  std::size_t start = 0;
  std::size_t at = 0;
  while (true) {
    // A separator or the end closes the current component; the end test comes first, so UnitAt
    // never reads past the data.
    if (at >= size || UnitAt(p + at, unit, options_.codePage) == '\\' || UnitAt(p + at, unit, options_.codePage) == '/') {
      if (at == start) return Fail("empty path component");
      components->emplace_back(path.substr(start, at - start));
      const std::string& c = components->back();
      const std::size_t units = c.size() / static_cast<std::size_t>(unit);
      // Only components of one or two units can be "." or ".."; the loop then requires every unit
      // to be '.'.
      bool dots = units <= 2;
      for (std::size_t i = 0; dots && i < units; ++i) {
        dots = UnitAt(reinterpret_cast<const std::uint8_t*>(c.data()) + i * unit, unit, options_.codePage) == '.';
      }
      if (dots) return Fail("\".\" or \"..\" in a path");
      // At the end of the data there is no separator to step over.
      if (at >= size) break;
      at += static_cast<std::size_t>(unit);
      start = at;
      continue;
    }
    // A zero unit inside a name is refused; the name table writes a zero unit as each name's
    // terminator.
    if (UnitAt(p + at, unit, options_.codePage) == 0) return Fail("zero character in a path");
    at += MdLib::MeasureArchiveNameChar(p + at, size - at, codePage);
  }
  return true;
}

// Walks from the root through the first n components. Any folder not yet present is created with
// all three times set to `time`, while an existing folder keeps its times. Returns the last folder
// reached, or the root when n is 0. Returns null with the error set when a name cannot be keyed or
// matches a file. Example: {"a","b","f"} with n = 2 returns folder a\b, creating a and b if
// needed.
ArchiveWriter::Node* ArchiveWriter::MakeFolders(const std::vector<std::string>& components, std::size_t n,
                                                std::uint64_t time) {
  const int codePage = MdLib::NormalizeArchiveCodePage(options_.codePage);
  Node* folder = nodes_[0].get();
  for (std::size_t i = 0; i < n; ++i) {
    KeyName key;
    if (!MakeKeyName(components[i], codePage, &key)) {
      Fail("name too long");
      return nullptr;
    }
    Node* found = nullptr;
    // Names match by key bytes, not stored bytes, so two spellings with the same key name resolve
    // to one folder.
    for (Node* child : folder->children) {
      if (child->key.padded == key.padded) found = child;
    }
    if (found != nullptr && !found->folder) {
      Fail("a file and a folder share the name " + components[i]);
      return nullptr;
    }
    if (found == nullptr) {
      auto node = std::make_unique<Node>();
      node->name = components[i];
      node->key = std::move(key);
      node->folder = true;
      node->parent = folder;
      node->creationTime = node->lastAccessTime = node->lastWriteTime = time;
      found = node.get();
      folder->children.push_back(found);
      nodes_.push_back(std::move(node));
    }
    folder = found;
  }
  return folder;
}

// With file null, every component becomes a folder, so adding an existing folder again succeeds.
// With a file, the parent folders are made first, then any sibling with the same key name, folder
// or file, is refused. The member's data is copied into the node.
bool ArchiveWriter::AddComponents(const std::vector<std::string>& components, const ArchiveMemberInput* file,
                                  std::uint64_t time) {
  if (components.empty()) return Fail("empty path");
  if (file == nullptr) return MakeFolders(components, components.size(), time) != nullptr;
  Node* folder = MakeFolders(components, components.size() - 1, time);
  if (folder == nullptr) return false;
  const int codePage = MdLib::NormalizeArchiveCodePage(options_.codePage);
  KeyName key;
  if (!MakeKeyName(components.back(), codePage, &key)) return Fail("name too long");
  for (Node* child : folder->children) {
    if (child->key.padded == key.padded) return Fail("duplicate name " + components.back());
  }
  auto node = std::make_unique<Node>();
  node->name = components.back();
  node->key = std::move(key);
  node->parent = folder;
  node->data = file->data;
  node->lastWriteTime = file->lastWriteTime;
  // Zero creation or access times fall back to the last write time.
  node->creationTime = file->creationTime != 0 ? file->creationTime : file->lastWriteTime;
  node->lastAccessTime = file->lastAccessTime != 0 ? file->lastAccessTime : file->lastWriteTime;
  node->compression = file->compression;
  folder->children.push_back(node.get());
  nodes_.push_back(std::move(node));
  return true;
}

// The member's last write time is also the time given to any folders its path creates.
bool ArchiveWriter::AddFile(const ArchiveMemberInput& member) {
  std::vector<std::string> components;
  if (!SplitPath(member.path, &components)) return false;
  return AddComponents(components, &member, member.lastWriteTime);
}

// Builds a member whose creation and access times stay 0, so both become the last write time.
bool ArchiveWriter::AddFile(std::string_view path, std::vector<std::uint8_t> data, std::uint64_t lastWriteTime,
                            MemberCompression compression) {
  ArchiveMemberInput member;
  member.path = std::string(path);
  member.data = std::move(data);
  member.lastWriteTime = lastWriteTime;
  member.compression = compression;
  return AddFile(member);
}

// A path whose last component already exists as a file fails in MakeFolders.
bool ArchiveWriter::AddFolder(std::string_view path, std::uint64_t lastWriteTime) {
  std::vector<std::string> components;
  if (!SplitPath(path, &components)) return false;
  return AddComponents(components, nullptr, lastWriteTime);
}

// Walks the tree with an explicit stack. Each folder's entries are sorted and processed from last
// to first: files are added at once and subfolders pushed, so the first subfolder in sort order is
// popped next. Entries that are neither directories nor regular files are skipped, and stat
// follows symbolic links.
bool ArchiveWriter::AddFolderTree(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return Fail("not a folder: " + folder.string());
  // Depth first, in name order, so that the result does not depend on the
  // order the file system lists entries in.
  struct Pending {
    fs::path path;
    std::vector<std::string> components;
  };
  // The top folder has no components, so only what lies below it is added.
  std::vector<Pending> stack{{folder, {}}};
  while (!stack.empty()) {
    Pending current = std::move(stack.back());
    stack.pop_back();
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(current.path, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(it->path());
    if (ec) return Fail("cannot list " + current.path.string() + ": " + ec.message());
    std::sort(entries.begin(), entries.end());
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
      const fs::path& entry = *it;
      struct stat st;
      if (::stat(entry.c_str(), &st) != 0) return Fail("cannot read " + entry.string() + ": " + std::strerror(errno));
      // tv_nsec is below one billion, so the cast to 32 bits keeps its value.
      const std::uint64_t time = UnixTimeToWindowsFileTime(st.st_mtim.tv_sec, static_cast<std::uint32_t>(st.st_mtim.tv_nsec));
      std::string name;
      // Names on disk are taken as UTF-8 and converted to the archive code page before keying; a
      // name with no mapping stops the whole walk.
      if (!ConvertUtf8ToCodePage(entry.filename().string(), options_.codePage, &name)) {
        return Fail("name not expressible in code page " + std::to_string(options_.codePage) + ": " + entry.string());
      }
      std::vector<std::string> components = current.components;
      components.push_back(name);
      if (S_ISDIR(st.st_mode)) {
        // The folder is added before its contents, so an empty folder still gets an entry.
        if (!AddComponents(components, nullptr, time)) return false;
        stack.push_back(Pending{entry, std::move(components)});
      } else if (S_ISREG(st.st_mode)) {
        std::ifstream in(entry, std::ios::binary);
        ArchiveMemberInput member;
        member.data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (in.bad()) return Fail("cannot read " + entry.string());
        member.lastWriteTime = time;
        // Creation time is taken from st_ctim, the status-change time.
        member.creationTime = UnixTimeToWindowsFileTime(st.st_ctim.tv_sec, static_cast<std::uint32_t>(st.st_ctim.tv_nsec));
        member.lastAccessTime = UnixTimeToWindowsFileTime(st.st_atim.tv_sec, static_cast<std::uint32_t>(st.st_atim.tv_nsec));
        if (!AddComponents(components, &member, time)) return false;
      }
    }
  }
  return true;
}

// Builds the whole image from the tree on each call, so it can run again after more adds. Fails up
// front when NormalizeArchiveCodePage changes the options' page, because the header stores the
// page as given.
std::vector<std::uint8_t> ArchiveWriter::Build() {
  using namespace MdLib;
  error_.clear();
  const int codePage = NormalizeArchiveCodePage(options_.codePage);
  if (static_cast<std::uint32_t>(codePage) != options_.codePage) {
    Fail("code page " + std::to_string(options_.codePage) + " is not one the reader accepts");
    return {};
  }
  const std::size_t unit = static_cast<std::size_t>(GetArchiveNameUnitSize(codePage));
  // Span in KB from the options; IsArchiveHuffmanPartial decides for each member whether only its
  // two ends are coded.
  const std::uint8_t span = options_.huffmanSpanKB;

  // Folders in breadth-first order; each folder's entries sorted by key name
  // and laid out one after another in the file table.
  Node* root = nodes_[0].get();
  std::vector<Node*> folders;
  // The root is no folder's child, so it is placed here by hand and takes file entry 0.
  std::vector<Node*> fileOrder{root};  // file table order
  {
    std::deque<Node*> queue{root};
    while (!queue.empty()) {
      Node* folder = queue.front();
      queue.pop_front();
      // Directory entries follow the order folders leave the queue, so the root is directory 0 and
      // each folder's index is fixed before its children are queued.
      folder->directoryOffset = folders.size() * ARCHIVE_DIRECTORY_ENTRY_SIZE;
      folders.push_back(folder);
      // Sorting by key bytes makes table order independent of the order members were added.
      std::sort(folder->children.begin(), folder->children.end(),
                [](const Node* a, const Node* b) { return a->key.padded < b->key.padded; });
      // A folder's children take consecutive file entries starting here. Example: root with
      // children a (folder) and x puts root at entry 0, a and x at entries 1 and 2, and a's
      // children from entry 3.
      folder->firstChildOffset = fileOrder.size() * ARCHIVE_FILE_ENTRY_SIZE;
      for (Node* child : folder->children) {
        child->fileOffset = fileOrder.size() * ARCHIVE_FILE_ENTRY_SIZE;
        fileOrder.push_back(child);
        if (child->folder) queue.push_back(child);
      }
    }
  }
  root->fileOffset = 0;

  // Name table: each entry is L, parity, the key name, the stored name and
  // its terminator, padded with zeros to a multiple of 4 bytes. The root's
  // name is empty.
  std::vector<std::uint8_t> block;
  for (Node* node : fileOrder) {
    // The root gets its empty key name here, so its name entry has the same layout as all others.
    if (node == root) MakeKeyName(std::string(), codePage, &node->key);
    // Offset of the node's name entry in the block; the name table starts at 0.
    node->nameOffset = block.size();
    const std::uint32_t units = node->key.info.units;
    // Units and parity are written as 16-bit little-endian values.
    block.push_back(static_cast<std::uint8_t>(units));
    block.push_back(static_cast<std::uint8_t>(units >> 8));
    block.push_back(static_cast<std::uint8_t>(node->key.info.parity));
    block.push_back(static_cast<std::uint8_t>(node->key.info.parity >> 8));
    block.insert(block.end(), node->key.padded.begin(), node->key.padded.end());
    block.insert(block.end(), node->name.begin(), node->name.end());
    // The terminator is one zero code unit, `unit` bytes long.
    block.insert(block.end(), unit, 0);
    while (block.size() % 4 != 0) block.push_back(0);
  }

  // Member data, stage by stage.
  std::uint64_t dataOffset = 0;
  for (Node* node : fileOrder) {
    if (node->folder) continue;
    // A member's Default setting defers to the options, and Default there means plain.
    MemberCompression how = node->compression == MemberCompression::Default ? options_.compression : node->compression;
    if (how == MemberCompression::Default) how = MemberCompression::None;
    const bool wantLZ = how == MemberCompression::LZ || how == MemberCompression::LZHuffman;
    const bool wantHuffman = how == MemberCompression::Huffman || how == MemberCompression::LZHuffman;
    node->stored = node->data;
    node->lzSize = ARCHIVE_NONE;
    node->huffmanSize = ARCHIVE_NONE;
    // Empty members skip both stages and keep both sizes at ARCHIVE_NONE.
    if (wantLZ && !node->data.empty()) {
      std::vector<std::uint8_t> lz = EncodeArchiveLZ(node->data.data(), node->data.size());
      // An empty LZ result is treated as the encoder refusing the input.
      if (lz.empty()) {
        Fail("member too large for LZ: " + node->name);
        return {};
      }
      // With onlyWhenSmaller, a stage that does not shrink its input is dropped: 100 bytes coded
      // to 104 stay plain and lzSize remains ARCHIVE_NONE.
      if (!options_.onlyWhenSmaller || lz.size() < node->data.size()) {
        node->lzSize = lz.size();
        node->stored = std::move(lz);
      }
    }
    // Huffman runs over whatever the LZ stage left, either LZ output or the plain data.
    if (wantHuffman && !node->stored.empty()) {
      const std::vector<std::uint8_t>& t = node->stored;
      std::vector<std::uint8_t> coded;
      std::size_t huffmanSize;
      // Example with span 4: edge is 4096 bytes. The first and last 4096 bytes are joined and
      // coded together, huffmanSize is that coded length, and the middle bytes follow uncoded.
      if (IsArchiveHuffmanPartial(t.size(), span)) {
        // The first and last span KB are coded; the middle follows as it is.
        const std::size_t edge = static_cast<std::size_t>(span) * 1024;
        std::vector<std::uint8_t> ends(t.begin(), t.begin() + static_cast<std::ptrdiff_t>(edge));
        ends.insert(ends.end(), t.end() - static_cast<std::ptrdiff_t>(edge), t.end());
        coded = EncodeArchiveHuffman(ends.data(), ends.size());
        huffmanSize = coded.size();
        coded.insert(coded.end(), t.begin() + static_cast<std::ptrdiff_t>(edge), t.end() - static_cast<std::ptrdiff_t>(edge));
      } else {
        coded = EncodeArchiveHuffman(t.data(), t.size());
        huffmanSize = coded.size();
      }
      // The whole result, coded ends plus raw middle, is compared with the input length.
      if (!options_.onlyWhenSmaller || coded.size() < t.size()) {
        node->huffmanSize = huffmanSize;
        node->stored = std::move(coded);
      }
    }
    // Offsets are relative to the start of member data, which follows the header.
    node->dataOffset = dataOffset;
    dataOffset += node->stored.size();
  }

  // File table, then directory table.
  const std::uint64_t fileTableOffset = block.size();
  for (Node* node : fileOrder) {
    ArchiveFileEntry entry;
    entry.nameOffset = node->nameOffset;
    entry.attributes = node->folder ? ARCHIVE_ATTRIBUTE_FOLDER : kFileAttributeArchive;
    entry.creationTime = node->creationTime;
    entry.lastAccessTime = node->lastAccessTime;
    entry.lastWriteTime = node->lastWriteTime;
    // A folder's data offset field holds its directory table offset. For a file, the data size is
    // the original length, not the stored one.
    entry.dataOffset = node->folder ? node->directoryOffset : node->dataOffset;
    entry.dataSize = node->folder ? 0 : node->data.size();
    entry.lzSize = node->folder ? ARCHIVE_NONE : node->lzSize;
    entry.huffmanSize = node->folder ? ARCHIVE_NONE : node->huffmanSize;
    const std::size_t at = block.size();
    block.resize(at + ARCHIVE_FILE_ENTRY_SIZE);
    WriteArchiveFileEntry(entry, block.data() + at);
  }
  const std::uint64_t directoryTableOffset = block.size();
  for (Node* folder : folders) {
    ArchiveDirectoryEntry dir;
    dir.fileEntryOffset = folder->fileOffset;
    // Only the root has no parent, so only it gets ARCHIVE_NONE.
    dir.parentOffset = folder->parent != nullptr ? folder->parent->directoryOffset : ARCHIVE_NONE;
    dir.entryCount = folder->children.size();
    dir.firstFileEntryOffset = folder->firstChildOffset;
    const std::size_t at = block.size();
    block.resize(at + ARCHIVE_DIRECTORY_ENTRY_SIZE);
    WriteArchiveDirectoryEntry(dir, block.data() + at);
  }
  // The header stores the block size in 32 bits.
  if (block.size() > 0xFFFFFFFFull) {
    Fail("header block too large");
    return {};
  }

  // Keys: the archive key enciphers the header block; each member has its
  // own key from the key string and the names on its path.
  std::string keyString = options_.keyString.value_or(ARCHIVE_DEFAULT_KEY_STRING);
  if (keyString.size() > ARCHIVE_KEY_STRING_MAX) keyString.resize(ARCHIVE_KEY_STRING_MAX);
  std::uint8_t archiveKey[ARCHIVE_KEY_SIZE];
  BuildArchiveKey(keyString.data(), keyString.size(), archiveKey);
  // Member keys are derived from the plain header block, so this runs before the block is
  // compressed or enciphered; members with no stored bytes are skipped.
  if (!options_.keyless) {
    ArchiveHeaderBlockView view;
    view.data = block.data();
    view.size = block.size();
    view.fileTableOffset = fileTableOffset;
    view.directoryTableOffset = directoryTableOffset;
    view.codePage = codePage;
    for (Node* node : fileOrder) {
      if (node->folder || node->stored.empty()) continue;
      std::uint8_t key[ARCHIVE_KEY_SIZE];
      if (BuildArchiveFileKey(view, keyString.data(), keyString.size(), node->fileOffset, node->parent->directoryOffset,
                              key) != 0) {
        Fail("internal error: member key");
        return {};
      }
      // The original data length is passed along with the stored length.
      XorArchiveData(node->stored.data(), node->stored.size(), node->data.size(), key);
    }
  }

  // The stored header block: raw, or LZ then Huffman over the whole LZ stream.
  std::vector<std::uint8_t> storedBlock;
  // With compressHeader the block is always LZ then Huffman coded, with no smaller-only check; the
  // header still records the unpacked size.
  if (options_.compressHeader) {
    const std::vector<std::uint8_t> lz = EncodeArchiveLZ(block.data(), block.size());
    storedBlock = EncodeArchiveHuffman(lz.data(), lz.size());
  } else {
    storedBlock = block;
  }
  // The archive key is applied after compression, starting at position 0 of the stored block.
  if (!options_.keyless) XorArchiveData(storedBlock.data(), storedBlock.size(), 0, archiveKey);

  ArchiveHeader header;
  header.headerBlockSize = static_cast<std::uint32_t>(block.size());
  header.dataStart = ARCHIVE_HEADER_SIZE;
  // The block follows the member data; dataOffset now holds the total stored member size.
  header.headerBlockPosition = ARCHIVE_HEADER_SIZE + dataOffset;
  header.fileTableOffset = fileTableOffset;
  header.directoryTableOffset = directoryTableOffset;
  header.codePage = options_.codePage;
  // Keyless sets NO_KEY, and an uncompressed block sets RAW_HEADER.
  header.flags = (options_.keyless ? ARCHIVE_FLAG_NO_KEY : 0) | (options_.compressHeader ? 0 : ARCHIVE_FLAG_RAW_HEADER);
  header.huffmanSpanKB = span;

  std::vector<std::uint8_t> archive(ARCHIVE_HEADER_SIZE);
  WriteArchiveHeader(header, archive.data());
  archive.reserve(ARCHIVE_HEADER_SIZE + dataOffset + storedBlock.size());
  // Member data goes out in file table order, matching the data offsets assigned above.
  for (Node* node : fileOrder) {
    if (!node->folder) archive.insert(archive.end(), node->stored.begin(), node->stored.end());
  }
  archive.insert(archive.end(), storedBlock.begin(), storedBlock.end());
  // Stored copies are dropped to free memory, but `data` stays, so Build can run again.
  for (Node* node : fileOrder) {
    node->stored.clear();
    node->stored.shrink_to_fit();
  }
  return archive;
}

// Build clears error_ and sets it only on failure, so an empty message means success. A write
// error is seen only once the stream is closed.
bool ArchiveWriter::WriteToFile(const std::filesystem::path& path) {
  const std::vector<std::uint8_t> bytes = Build();
  if (!error_.empty()) return false;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) return Fail("cannot write " + path.string());
  return true;
}

// Stops at the first member that cannot be added; on success `error` receives an empty string.
std::vector<std::uint8_t> BuildArchive(const std::vector<ArchiveMemberInput>& members, const ArchiveWriteOptions& options,
                                       std::string* error) {
  ArchiveWriter writer(options);
  for (const ArchiveMemberInput& member : members) {
    if (!writer.AddFile(member)) {
      if (error != nullptr) *error = writer.error();
      return {};
    }
  }
  std::vector<std::uint8_t> bytes = writer.Build();
  if (error != nullptr) *error = writer.error();
  return bytes;
}

bool PackFolder(const std::filesystem::path& folder, const std::filesystem::path& archivePath,
                const ArchiveWriteOptions& options, std::string* error) {
  ArchiveWriter writer(options);
  // WriteToFile runs only when the whole tree was added.
  const bool ok = writer.AddFolderTree(folder) && writer.WriteToFile(archivePath);
  if (error != nullptr) *error = writer.error();
  return ok;
}

// 65001 passes the text through unchanged. Other pages go through iconv, and any unconvertible or
// incomplete input fails.
bool ConvertUtf8ToCodePage(std::string_view utf8, std::uint32_t codePage, std::string* out) {
  if (codePage == 65001) {
    *out = std::string(utf8);
    return true;
  }
  const char* name = IconvName(codePage);
  if (name == nullptr) return false;
  iconv_t cd = iconv_open(name, "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  // Four output bytes per input byte covers UTF-32, where each UTF-8 byte yields at most one
  // four-byte unit.
  std::string result(utf8.size() * 4 + 8, '\0');
  char* in = const_cast<char*>(utf8.data());
  std::size_t inLeft = utf8.size();
  char* dst = result.data();
  std::size_t outLeft = result.size();
  const std::size_t r = iconv(cd, &in, &inLeft, &dst, &outLeft);
  iconv_close(cd);
  // Stopping before the end of the input counts as failure.
  if (r == static_cast<std::size_t>(-1) || inLeft != 0) return false;
  result.resize(result.size() - outLeft);
  *out = std::move(result);
  return true;
}

// Times before 1601 return 0. Example: seconds 0 and nanoseconds 500 give 116444736000000005.
std::uint64_t UnixTimeToWindowsFileTime(std::int64_t seconds, std::uint32_t nanoseconds) {
  // 1601-01-01 to 1970-01-01 is 11,644,473,600 seconds.
  const std::int64_t windowsSeconds = seconds + 11644473600LL;
  if (windowsSeconds < 0) return 0;
  return static_cast<std::uint64_t>(windowsSeconds) * 10000000ull + nanoseconds / 100;
}

}  // namespace MdArchiveTool
