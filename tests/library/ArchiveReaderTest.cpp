// The archive reader and the archive-aware file functions: archives made by
// our writer in every form are read through the file handles and the stream
// table, with any letter case in the path; loose files win or lose by the
// priority setting; archives are counted, preloaded, opened from images and
// searched; truncated, flipped and hand-broken archives fail cleanly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "ArchiveWriter.h"
#include "MdArchive_.h"
#include "MdArchive_Format.h"
#include "MdBase.h"
#include "MdChar.h"
#include "MdFile.h"
#include "MdHandle.h"
#include "MemoryTestSupport.h"

namespace MD_FILE_LOCAL {

using namespace MdLib;
using MdArchiveTool::ArchiveMemberInput;
using MdArchiveTool::ArchiveWriteOptions;
using MdArchiveTool::MemberCompression;
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Shift-JIS names whose second bytes are 0x5C ('\') and 0x61 ('a'):
// ソフト = 83 5C 83 74 83 67, 表 = 95 5C, Ｂ = 82 61.
const std::string kSjisFolder = "\x83\x5C\x83\x74\x83\x67";
const std::string kSjisFile = "\x95\x5C\x82\x61.png";
// The same folder and file as the Shift-JIS member, spelled in UTF-8 under the archive's name
// "Data". SetUp switches the library to UTF-8 paths, so reading this path has to reach the member
// stored under the Shift-JIS bytes.
const char* const kUtf8SjisPath = "Data\\ソフト\\表Ｂ.png";

// Deterministic noise: a 32-bit linear congruential state advances once per byte, wrapping modulo
// 2^32, and each byte takes the state's top 8 bits. The same seed always gives the same bytes, so
// tests can call StandardMembers again and compare against fresh copies.
Bytes Pattern(std::size_t size, std::uint32_t seed) {
  Bytes bytes(size);
  std::uint32_t x = seed;
  for (auto& b : bytes) {
    x = x * 1664525u + 1013904223u;
    b = static_cast<std::uint8_t>(x >> 24);
  }
  return bytes;
}

// Text-like bytes that LZ shrinks, followed by noise that it cannot.
Bytes MixedData(std::size_t textSize, std::size_t noiseSize, std::uint32_t seed) {
  Bytes bytes;
  const std::string line = "Picture data line with repeats; ";
  while (bytes.size() < textSize) bytes.push_back(static_cast<std::uint8_t>(line[bytes.size() % line.size()]));
  const Bytes noise = Pattern(noiseSize, seed);
  bytes.insert(bytes.end(), noise.begin(), noise.end());
  return bytes;
}

// One archive member to build: the stored path with '/' separators, and its exact contents.
struct Member {
  std::string path;   // in the archive's code page
  Bytes data;
};

// Covers a nested folder, a one-byte member, a text-only member, an empty member and Shift-JIS
// names. Tests index this list by position (members[0] to members[5]), so the order must stay as
// it is.
std::vector<Member> StandardMembers() {
  return {
      {"Picture/A.png", MixedData(3000, 4000, 7)},
      {"Picture/Sub/Deep/C.dat", MixedData(500, 300, 11)},
      {"Picture/One.bin", Bytes{0x42}},
      {"Top.txt", MixedData(200, 0, 0)},
      {"Empty.bin", Bytes{}},
      {kSjisFolder + "/" + kSjisFile, Pattern(900, 5)},
  };
}

Bytes BuildArchiveBytes(const std::vector<Member>& members, const ArchiveWriteOptions& options) {
  std::vector<ArchiveMemberInput> inputs;
  for (const Member& m : members) {
    ArchiveMemberInput input;
    input.path = m.path;
    input.data = m.data;
    // Every member gets the same fixed time, so the built bytes do not depend on the clock.
    input.lastWriteTime = 132000000000000000ull;
    inputs.push_back(input);
  }
  std::string error;
  Bytes archive = MdArchiveTool::BuildArchive(inputs, options, &error);
  // A failed build is reported here but still returned, empty, so the caller goes on with an empty
  // archive file.
  EXPECT_FALSE(archive.empty()) << error;
  return archive;
}

void WriteFile(const fs::path& path, const Bytes& bytes) {
  fs::create_directories(path.parent_path());
  // trunc makes a rewrite under the same name replace the old archive completely.
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Reads a file handle to its end in odd-sized pieces; failed is set when a
// read gives -1.
Bytes ReadHandleToEnd(int handle, bool* failed) {
  Bytes out;
  std::uint8_t piece[777];
  *failed = false;
  for (;;) {
    const std::int64_t got = ReadFileHandle(piece, sizeof(piece), handle);
    if (got < 0) {
      *failed = true;
      break;
    }
    if (got == 0) break;
    out.insert(out.end(), piece, piece + got);
    // A 16 MiB cap, so a handle that never reports its end cannot keep the loop growing forever.
    if (out.size() > (1u << 24)) break;
  }
  return out;
}

// The bytes of a file through OpenFileForRead; found is false when the open
// gives 0.
Bytes ReadThroughHandle(const std::string& name, bool* found) {
  // Only a positive handle counts as found. Every opened handle is destroyed again before
  // returning.
  const int handle = OpenFileForRead(name.c_str(), 0);
  *found = handle > 0;
  if (handle <= 0) return {};
  bool failed = false;
  Bytes bytes = ReadHandleToEnd(handle, &failed);
  EXPECT_FALSE(failed) << name;
  DestroyHandle(handle);
  return bytes;
}

std::string Utf8Of(const std::u16string& text) {
  std::string out;
  // Each UTF-16 unit is narrowed on its own, which gives the right bytes only for ASCII text.
  for (char16_t c : text) out += static_cast<char>(c);   // the test folders are ASCII
  return out;
}

// The fixture runs each test in a fresh log folder, with UTF-8 paths, archive access switched on
// and default archive settings. It puts the character code and the stream function table back
// afterwards.
class ArchiveReaderTest : public memory_test::LogFolderTest {
 protected:
  void SetUp() override {
    LogFolderTest::SetUp();
    savedCode_ = GetLibraryCharCode();
    SetCharCodeFormatPublic(MD_CHARCODE_UTF8);
    // The active stream function table is copied before InitializeArchiveAccess and
    // ConfigureArchiveUse can change it; TearDown installs this copy again.
    saved_ = *GetActiveFileStreamFunctions();
    InitializeArchiveAccess();
    ResetSettings();
    ConfigureArchiveUse(1);
    SetFileStreamFunctionsW(nullptr);
    // The test folder in Windows form, used for absolute paths and for the wide paths given to
    // OpenFileStream.
    winFolder_ = memory_test::WindowsPath(folder_);
  }

  void TearDown() override {
    // Archives are closed before the settings and the stream functions change back, so none stays
    // open into the next suite.
    CloseAllArchives();
    ResetSettings();
    // Other suites find the file layer as it was: no archive set registered.
    RegisterArchiveFileStreamFunctions(nullptr);
    SetFileStreamFunctionsW(&saved_);
    SetCharCodeFormatPublic(savedCode_);
    LogFolderTest::TearDown();
  }

  // nullptr selects the default extension and the default key string. Priority 0 lets an archive
  // member win over a loose file, as LooseFileWinsOnlyWithFilePriority shows.
  static void ResetSettings() {
    StoreArchiveExtension(nullptr);
    ConfigureArchiveKey(nullptr);
    ConfigureArchivePriority(0);
  }

  // Closes what the last steps left open, so that the next archive written
  // under the same name is read anew.
  static void ForgetArchives() { CloseUnusedArchives(1); }

  void WriteArchive(const std::string& name, const Bytes& bytes) { WriteFile(folder_ / name, bytes); }

  std::u16string WinPath(const std::string& relative) const {
    std::u16string path = winFolder_ + u"\\";
    // Bytes are widened one-to-one without decoding, so this only suits ASCII relative paths; '/'
    // becomes '\'.
    for (char c : relative) path += c == '/' ? u'\\' : static_cast<char16_t>(static_cast<unsigned char>(c));
    return path;
  }

  int savedCode_ = 0;
  // The stream function table as it was before SetUp changed it.
  FileStreamFunctions saved_{};
  std::u16string winFolder_;
};

// ---- every form of archive serves its members ----

struct ArchiveForm {
  // The label goes into SCOPED_TRACE. spanKB is passed on as the Huffman span size in KB: 1 gives
  // many spans per member, 255 the largest. key is nullptr for the writer's default key string.
  const char* label;
  bool keyless;
  bool compressHeader;
  MemberCompression compression;
  std::uint8_t spanKB;
  const char* key;
};

// Tests pick forms by index: [0] keyless raw, [1] keyed raw, [3] compressed header, [4] 1 KB LZ +
// Huffman spans, [5] Huffman spans. Reordering this table changes what those tests cover.
const ArchiveForm kForms[] = {
    {"keyless raw", true, false, MemberCompression::None, 255, nullptr},
    {"keyed raw", false, false, MemberCompression::None, 255, nullptr},
    {"keyed raw, own key", false, false, MemberCompression::None, 255, "Own-Key-String"},
    {"keyed LZ + Huffman, compressed header", false, true, MemberCompression::LZHuffman, 255, nullptr},
    {"keyed LZ + Huffman over 1 KB spans", false, true, MemberCompression::LZHuffman, 1, nullptr},
    {"keyed Huffman over 1 KB spans", false, false, MemberCompression::Huffman, 1, nullptr},
    {"keyless LZ, compressed header", true, true, MemberCompression::LZ, 255, nullptr},
};

ArchiveWriteOptions OptionsOf(const ArchiveForm& form) {
  ArchiveWriteOptions options;
  options.keyless = form.keyless;
  options.compressHeader = form.compressHeader;
  options.compression = form.compression;
  options.huffmanSpanKB = form.spanKB;
  options.onlyWhenSmaller = false;
  // The key string is set only when the form names one, so otherwise the writer's default stays in
  // force.
  if (form.key != nullptr) options.keyString = form.key;
  return options;
}

TEST_F(ArchiveReaderTest, EveryFormServesMembersByteExactWithAnyLetterCase) {
  const std::vector<Member> members = StandardMembers();
  const Bytes& a = members[0].data;
  // An absolute form of the same member path, built from the test folder.
  const std::string absolute = Utf8Of(winFolder_) + "\\Data\\Picture\\A.png";
  const std::vector<std::pair<std::string, const Bytes*>> reads = {
      {"Data\\Picture\\A.png", &a},
      {"data/picture/a.png", &a},
      {"DATA\\PICTURE\\A.PNG", &a},
      {"dAtA\\pIcTuRe/A.Png", &a},
      {absolute, &a},
      {"Data\\Picture\\Sub\\Deep\\c.DAT", &members[1].data},
      {"Data\\picture\\one.bin", &members[2].data},
      {"Data\\Top.txt", &members[3].data},
      {"Data\\Empty.bin", &members[4].data},
      {kUtf8SjisPath, &members[5].data},
      {"data\\ソフト\\表Ｂ.PNG", &members[5].data},
  };
  for (const ArchiveForm& form : kForms) {
    SCOPED_TRACE(form.label);
    // The archive is rewritten under the same name for each form; the ForgetArchives call at the
    // end of each pass makes the reader see the new file.
    WriteArchive("Data.mda", BuildArchiveBytes(members, OptionsOf(form)));
    // The reader's key must equal the writer's. nullptr selects the default key, which matches
    // forms with no own key.
    ConfigureArchiveKey(form.key);
    for (int preload = 0; preload < 2; ++preload) {
      SCOPED_TRACE(preload ? "preloaded" : "streamed");
      if (preload) {
        // After a successful preload (0), reads come from the in-memory image instead of the file.
        ASSERT_EQ(PreloadArchiveFile("Data.mda", 0), 0);
      }
      for (const auto& [name, expected] : reads) {
        bool found = false;
        const Bytes got = ReadThroughHandle(name, &found);
        ASSERT_TRUE(found) << name;
        EXPECT_TRUE(got == *expected) << name << ": " << got.size() << " bytes, expected " << expected->size();
        // The size by name must agree with the bytes read through the handle, the empty member
        // included (0).
        EXPECT_EQ(GetFileSizeByName(name.c_str()), static_cast<std::int64_t>(expected->size())) << name;
      }
      // Other characters are other names: a full-width small b is not Ｂ, and
      // a folder is no file.
      bool found = true;
      ReadThroughHandle("Data\\ソフト\\表ｂ.png", &found);
      EXPECT_FALSE(found);
      ReadThroughHandle("Data\\Picture", &found);
      EXPECT_FALSE(found);
      ReadThroughHandle("Data\\Picture\\Missing.png", &found);
      EXPECT_FALSE(found);
      if (preload) {
        // Each preload is released before the next pass, so the streamed pass of the next form
        // does not read from a stale image.
        EXPECT_EQ(ReleasePreloadedArchive("Data.mda"), 0);
      }
      ForgetArchives();
    }
  }
}

TEST_F(ArchiveReaderTest, ArchiveKeyedWithAnotherStringIsNotRead) {
  // kForms[3] is the keyed form with a compressed header, now written under a key string of its
  // own.
  ArchiveForm form = kForms[3];
  form.key = "Right-Key";
  WriteArchive("Data.mda", BuildArchiveBytes(StandardMembers(), OptionsOf(form)));
  bool found = true;
  ConfigureArchiveKey("Wrong-Key");
  ReadThroughHandle("Data\\Picture\\A.png", &found);
  EXPECT_FALSE(found);
  // The default key does not open an archive written with another string either.
  ConfigureArchiveKey(nullptr);
  ReadThroughHandle("Data\\Picture\\A.png", &found);
  EXPECT_FALSE(found);
  // Closed so that the archive rewritten below is read anew rather than from the entry already
  // open.
  ForgetArchives();
  // Only the first 63 bytes of a key string count.
  ConfigureArchiveKey((std::string("Right-Key") + std::string(60, 'x')).c_str());
  form.key = nullptr;
  ArchiveWriteOptions options = OptionsOf(form);
  options.keyString = std::string("Right-Key") + std::string(54, 'x');
  WriteArchive("Data.mda", BuildArchiveBytes(StandardMembers(), options));
  const Bytes got = ReadThroughHandle("Data\\Picture\\A.png", &found);
  EXPECT_TRUE(found);
  EXPECT_TRUE(got == StandardMembers()[0].data);
}

// ---- the stream operations of a member ----

TEST_F(ArchiveReaderTest, MemberStreamSeeksTellsAndEndsLikeAFile) {
  const Bytes data = MixedData(40, 60, 3);   // 100 bytes
  // Forms [1] (keyed raw) and [3] (compressed), so seeks are tried on a stored member and a
  // compressed one.
  for (const ArchiveForm& form : {kForms[1], kForms[3]}) {
    SCOPED_TRACE(form.label);
    WriteArchive("Data.mda", BuildArchiveBytes({{"Pic/X.bin", data}}, OptionsOf(form)));
    void* stream = OpenFileStream(WinPath("Data/Pic/X.bin").c_str(), 0, 1, 0);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(CheckFileStreamInArchive(stream), 1);
    EXPECT_EQ(IsArchiveMember(stream), 1);
    std::uint8_t buffer[128];
    // 4-byte elements: 25 whole ones, then nothing.
    EXPECT_EQ(ReadFileStream(buffer, 4, 10, stream), 10u);
    EXPECT_EQ(TellFileStream(stream), 40);
    EXPECT_EQ(0, std::memcmp(buffer, data.data(), 40));
    EXPECT_EQ(SeekFileStream(stream, -3, FILE_SEEK_END), 0);
    // From 97 only 3 bytes remain: no whole element, so the count is 0. The memcmp below still
    // finds those 3 bytes copied into the buffer, and the end flag stays clear.
    EXPECT_EQ(ReadFileStream(buffer, 4, 1, stream), 0u);   // 3 bytes are less than one element
    EXPECT_EQ(0, std::memcmp(buffer, data.data() + 97, 3));
    EXPECT_EQ(GetFileStreamEof(stream), 0);
    EXPECT_EQ(ReadFileStream(buffer, 1, 1, stream), 0u);
    // The end flag is set only by a read attempted at the very end.
    EXPECT_NE(GetFileStreamEof(stream), 0);
    // Seeks clamp to the member and clear the end.
    EXPECT_EQ(SeekFileStream(stream, -500, FILE_SEEK_CUR), 0);
    EXPECT_EQ(TellFileStream(stream), 0);
    EXPECT_EQ(GetFileStreamEof(stream), 0);
    // A seek past the end clamps to the member size, 100.
    EXPECT_EQ(SeekFileStream(stream, 1000, FILE_SEEK_SET), 0);
    EXPECT_EQ(TellFileStream(stream), 100);
    EXPECT_EQ(SeekFileStream(stream, 50, FILE_SEEK_SET), 0);
    // From 50, a request for 128 one-byte elements gives the 50 that are left.
    EXPECT_EQ(ReadFileStream(buffer, 1, 128, stream), 50u);
    EXPECT_EQ(0, std::memcmp(buffer, data.data() + 50, 50));
    EXPECT_EQ(CloseFileStream(stream), 0);
    EXPECT_EQ(IsArchiveMember(stream), -1);
    ForgetArchives();
  }
}

TEST_F(ArchiveReaderTest, AsynchronousMemberReadsFinishOnTheIdleCheck) {
  const Bytes data = MixedData(20000, 30000, 9);
  for (const ArchiveForm& form : {kForms[1], kForms[4]}) {
    SCOPED_TRACE(form.label);
    WriteArchive("Data.mda", BuildArchiveBytes({{"Pic/X.bin", data}}, OptionsOf(form)));
    // The last argument asks for asynchronous reads; form [4] adds 1 KB compressed spans.
    void* stream = OpenFileStream(WinPath("Data/Pic/X.bin").c_str(), 0, 1, 1);
    ASSERT_NE(stream, nullptr);
    // The buffer has 10 bytes of slack, and total stops growing once a read returns 0, so the last
    // 4096-byte request always has room.
    Bytes got(data.size() + 10);
    std::size_t total = 0;
    for (;;) {
      const std::size_t n = ReadFileStream(got.data() + total, 1, 4096, stream);
      while (CheckFileStreamIdle(stream) == 0) SleepMilliseconds(1);
      if (n == 0) break;
      total += n;
    }
    got.resize(total);
    EXPECT_TRUE(got == data);
    EXPECT_EQ(CloseFileStream(stream), 0);
    ForgetArchives();
  }
}

// ---- settings ----

TEST_F(ArchiveReaderTest, LooseFileWinsOnlyWithFilePriority) {
  const std::vector<Member> members = StandardMembers();
  // The archive and the loose files overlap on A.png only; OnlyOnDisk.png exists only on disk and
  // C.dat only in the archive.
  WriteArchive("Data.mda", BuildArchiveBytes(members, OptionsOf(kForms[3])));
  const Bytes loose = Pattern(321, 99);
  WriteFile(folder_ / "Data" / "Picture" / "A.png", loose);
  const Bytes looseOnly = Pattern(55, 98);
  WriteFile(folder_ / "Data" / "Picture" / "OnlyOnDisk.png", looseOnly);

  struct Case {
    int priority;
    const char* name;
    const Bytes* expected;
    // The expected CheckFileStreamInArchive result: 1 when the bytes come from the archive, 0 when
    // they come from disk.
    int inArchive;
  };
  const Case cases[] = {
      {0, "Data\\Picture\\A.png", &members[0].data, 1},
      {1, "Data\\Picture\\A.png", &loose, 0},
      {0, "Data\\Picture\\OnlyOnDisk.png", &looseOnly, 0},
      {1, "Data\\Picture\\OnlyOnDisk.png", &looseOnly, 0},
      {1, "Data\\Picture\\Sub\\Deep\\C.dat", &members[1].data, 1},
      // Plain files are found in any letter case too.
      {1, "DATA\\picture\\a.PNG", &loose, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " priority " + std::to_string(c.priority));
    // Priority 1 lets the loose file win; priority 0 lets the member win; a name found in only one
    // place is read from there either way.
    ConfigureArchivePriority(c.priority);
    bool found = false;
    EXPECT_TRUE(ReadThroughHandle(c.name, &found) == *c.expected);
    EXPECT_TRUE(found);
    std::u16string wide;
    // The names in the table are ASCII, so widening each byte gives the wide path.
    for (const char* p = c.name; *p != 0; ++p) wide += static_cast<char16_t>(*p);
    void* stream = OpenFileStream(wide.c_str(), 0, 1, 0);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(CheckFileStreamInArchive(stream), c.inArchive);
    CloseFileStream(stream);
  }
}

TEST_F(ArchiveReaderTest, ExtensionSettingNamesTheArchiveFile) {
  const std::vector<Member> members = StandardMembers();
  // The archive is written under an extension the reader does not look for by default.
  WriteArchive("Data.zelk", BuildArchiveBytes(members, OptionsOf(kForms[1])));
  bool found = true;
  ReadThroughHandle("Data\\Picture\\A.png", &found);
  EXPECT_FALSE(found);   // the default extension is MDA
  ASSERT_EQ(ConfigureArchiveExtension("zelk"), 0);
  EXPECT_TRUE(ReadThroughHandle("Data\\Picture\\A.png", &found) == members[0].data);
  EXPECT_TRUE(found);
  // Absolute upper-case paths: C:\W\DATA\A.PNG style.
  const std::string upper = Utf8Of(winFolder_) + "\\DATA\\TOP.TXT";
  EXPECT_TRUE(ReadThroughHandle(upper, &found) == members[3].data);
  ForgetArchives();
  // An empty extension, or one of 64 characters, restores the default.
  for (const std::string& extension : {std::string(), std::string(64, 'e')}) {
    ASSERT_EQ(ConfigureArchiveExtension(extension.c_str()), 0);
    ReadThroughHandle("Data\\Picture\\A.png", &found);
    EXPECT_FALSE(found);
  }
  // 63 characters is the longest extension that takes effect: the archive written under it is
  // found.
  ASSERT_EQ(ConfigureArchiveExtension(std::string(63, 'e').c_str()), 0);
  WriteArchive("Data." + std::string(63, 'e'), BuildArchiveBytes(members, OptionsOf(kForms[1])));
  ReadThroughHandle("Data\\Picture\\A.png", &found);
  EXPECT_TRUE(found);
}

TEST_F(ArchiveReaderTest, ArchiveUseOffReadsPlainFilesOnly) {
  WriteArchive("Data.mda", BuildArchiveBytes(StandardMembers(), OptionsOf(kForms[1])));
  ConfigureArchiveUse(0);
  // Turning archive use off installs the plain function table as the active one; turning it on
  // again installs the archive table.
  EXPECT_EQ(GetActiveFileStreamFunctions()->Open, GetPlainFileStreamFunctions()->Open);
  bool found = true;
  ReadThroughHandle("Data\\Picture\\A.png", &found);
  EXPECT_FALSE(found);
  ConfigureArchiveUse(1);
  EXPECT_EQ(GetActiveFileStreamFunctions()->Open, GetArchiveFileStreamFunctions()->Open);
  ReadThroughHandle("Data\\Picture\\A.png", &found);
  EXPECT_TRUE(found);
}

// ---- the table of open archives ----

TEST_F(ArchiveReaderTest, MembersCountReferencesAndUnusedArchivesStayUntilClosed) {
  WriteArchive("Data.mda", BuildArchiveBytes(StandardMembers(), OptionsOf(kForms[1])));
  const std::u16string archivePath = WinPath("Data.mda");
  void* first = OpenFileStream(WinPath("Data/Picture/A.png").c_str(), 0, 1, 0);
  void* second = OpenFileStream(WinPath("data/top.txt").c_str(), 0, 1, 0);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // Each open member stream holds one reference to its archive, and both streams share the single
  // open archive.
  EXPECT_EQ(GetArchiveReferenceCount(archivePath.c_str()), 2);
  EXPECT_EQ(GetOpenArchiveCount(), 1);
  // A member that is not there gives its reference back.
  EXPECT_EQ(OpenFileStream(WinPath("Data/Nothing.bin").c_str(), 0, 1, 0), nullptr);
  EXPECT_EQ(GetArchiveReferenceCount(archivePath.c_str()), 2);
  CloseFileStream(first);
  CloseFileStream(second);
  // With no references left, the archive still stays in the table until CloseUnusedArchives
  // removes it.
  EXPECT_EQ(GetArchiveReferenceCount(archivePath.c_str()), 0);
  EXPECT_EQ(GetOpenArchiveCount(), 1);
  EXPECT_EQ(CloseUnusedArchives(0), 0);
  EXPECT_EQ(GetOpenArchiveCount(), 0);
}

TEST_F(ArchiveReaderTest, PreloadedArchiveIsReadFromMemoryUntilReleased) {
  const std::vector<Member> members = StandardMembers();
  for (int defer = 0; defer < 2; ++defer) {
    SCOPED_TRACE(defer ? "deferred" : "at once");
    WriteArchive("Data.mda", BuildArchiveBytes(members, OptionsOf(kForms[4])));
    // Passes 0 and 1 for the defer argument. In both passes the preload holds one reference of its
    // own until it is released.
    ASSERT_EQ(PreloadArchiveFile("Data.mda", defer), 0);
    EXPECT_EQ(GetArchiveReferenceCount(u"Data.mda"), 1);
    // Only the image is read from now on: the file may go.
    fs::remove(folder_ / "Data.mda");
    bool found = false;
    EXPECT_TRUE(ReadThroughHandle("Data\\Picture\\A.png", &found) == members[0].data);
    EXPECT_TRUE(ReadThroughHandle("Data\\Picture\\Sub\\Deep\\C.dat", &found) == members[1].data);
    EXPECT_EQ(GetArchiveReferenceCount(u"Data.mda"), 1);
    EXPECT_EQ(ReleasePreloadedArchive("Data.mda"), 0);
    // Releasing the only preload empties the table, and the deleted file leaves nothing to open:
    // the read below is not found, and preloading again gives -1.
    EXPECT_EQ(GetOpenArchiveCount(), 0);
    ReadThroughHandle("Data\\Picture\\A.png", &found);
    EXPECT_FALSE(found);
  }
  EXPECT_EQ(PreloadArchiveFile("Data.mda", 0), -1);
}

TEST_F(ArchiveReaderTest, CloseAllArchivesLeavesOpenMembersReadingNothing) {
  WriteArchive("Data.mda", BuildArchiveBytes(StandardMembers(), OptionsOf(kForms[3])));
  void* stream = OpenFileStream(WinPath("Data/Picture/A.png").c_str(), 0, 1, 0);
  ASSERT_NE(stream, nullptr);
  // Closes the archive under an open member stream. That stream then reads 0 bytes, and closing it
  // still returns 0.
  EXPECT_EQ(CloseAllArchives(), 0);
  std::uint8_t buffer[16];
  EXPECT_EQ(ReadFileStream(buffer, 1, sizeof(buffer), stream), 0u);
  EXPECT_EQ(CloseFileStream(stream), 0);
  // Archive access is initialised again before the member is looked up anew through a handle.
  InitializeArchiveAccess();
  bool found = false;
  ReadThroughHandle("Data\\Picture\\A.png", &found);
  EXPECT_TRUE(found);
}

// ---- archives from memory images ----

TEST_F(ArchiveReaderTest, ImageIsDecipheredInPlaceAndGivenBackAsItWas) {
  std::vector<Member> members = StandardMembers();
  ArchiveWriteOptions options = OptionsOf(kForms[1]);
  const Bytes original = BuildArchiveBytes(members, options);

  // copy asks the reader for its own copy of the image; keep leaves the given bytes enciphered.
  // Only copy 0 with keep 0 deciphers the caller's image while it is open. In every case the image
  // equals the original again after ReleaseAndClearArchive.
  struct Case {
    int copy;
    int keep;
    bool imageChangesWhileOpen;
  };
  for (const Case c : {Case{0, 0, true}, Case{1, 0, false}, Case{0, 1, false}, Case{1, 1, false}}) {
    SCOPED_TRACE("copy " + std::to_string(c.copy) + " keep " + std::to_string(c.keep));
    Bytes image = original;
    MdaArchive archive{};
    ASSERT_EQ(OpenArchiveImage(&archive, image.data(), image.size(), c.copy, c.keep, nullptr, u"Image"), 0);
    EXPECT_EQ(image != original, c.imageChangesWhileOpen);
    std::uint64_t position = 0, size = 0;
    // The name is looked up from the archive root, with no "Data" prefix, in lower case and with
    // '\'.
    ASSERT_EQ(LocateArchiveMember(&archive, MD_CHARCODE_UTF8, "picture\\a.png", &position, &size), 0);
    EXPECT_EQ(size, members[0].data.size());
    const std::uint8_t* held = static_cast<const std::uint8_t*>(GetArchiveImagePointer(&archive));
    ASSERT_NE(held, nullptr);
    // With keep set and no copy, the held pointer is the caller's image, which is still
    // enciphered, so the plain bytes are compared only in the other cases.
    if (!c.keep || c.copy) {
      EXPECT_EQ(0, std::memcmp(held + position, members[0].data.data(), size));
    }
    // The names of an image are read in code page 932.
    EXPECT_EQ(LocateArchiveMember(&archive, MD_CHARCODE_UTF8, "ソフト/表Ｂ.png", &position, &size), 0);
    // A folder name is not a member (-1).
    EXPECT_EQ(LocateArchiveMember(&archive, MD_CHARCODE_UTF8, "Picture", &position, &size), -1);
    EXPECT_EQ(LocateArchiveMember(&archive, MD_CHARCODE_UTF8, "Nothing", &position, &size), -1);
    EXPECT_EQ(ReleaseAndClearArchive(&archive), 0);
    EXPECT_TRUE(image == original);
  }
}

TEST_F(ArchiveReaderTest, ArchiveRecordIsOpenedOnlyOnce) {
  const Bytes bytes = BuildArchiveBytes(StandardMembers(), OptionsOf(kForms[0]));
  WriteArchive("Data.mda", bytes);
  MdaArchive archive{};
  // The second open on the same record, which is already open, is refused (-1).
  ASSERT_EQ(OpenArchiveFileStreamed(&archive, WinPath("Data.mda").c_str(), nullptr), 0);
  EXPECT_EQ(OpenArchiveFileStreamed(&archive, WinPath("Data.mda").c_str(), nullptr), -1);
  // Folders: ".", the root, a path of subfolders, ".." and its limit.
  EXPECT_EQ(ChangeArchiveFolder(&archive, "Picture/Sub", 11), 0);
  std::uint64_t position = 0, size = 0;
  EXPECT_EQ(LocateArchiveMember(&archive, MD_CHARCODE_UTF8, "Deep/C.dat", &position, &size), 0);
  EXPECT_EQ(ChangeArchiveFolder(&archive, ".", 1), 0);
  // ".." from Picture/Sub leads to Picture, where A.png is found.
  EXPECT_EQ(ChangeArchiveFolder(&archive, "..", 2), 0);
  EXPECT_EQ(LocateArchiveMember(&archive, MD_CHARCODE_UTF8, "A.png", &position, &size), 0);
  EXPECT_EQ(ChangeArchiveFolder(&archive, "One.bin", 7), -1);   // a file is no folder
  EXPECT_EQ(ChangeArchiveFolder(&archive, "\\", 1), 0);
  // "\" leads to the root, and ".." at the root fails.
  EXPECT_EQ(ChangeArchiveFolder(&archive, "..", 2), -1);
  EXPECT_EQ(LocateArchiveMember(&archive, MD_CHARCODE_UTF8, "Top.txt", &position, &size), 0);
  EXPECT_EQ(ReleaseArchive(&archive), 0);
  // A 10-byte image is refused.
  EXPECT_EQ(OpenArchiveImage(&archive, const_cast<std::uint8_t*>(bytes.data()), 10, 0, 1, nullptr, nullptr), -1);
}

// ---- searches ----

TEST(ArchiveWildcardTest, MatchesWithoutBacktracking) {
  struct Case {
    const char* name;
    const char* pattern;
    int expected;
  };
  // Without backtracking a '*' ends at the first place where the next pattern character matches.
  // So "A.PNG.PNG" fails "*.PNG": the '*' stops at the first '.', and ".PNG" is left over. The
  // last argument of the match is the code page, 932.
  const Case cases[] = {
      {"ABCXC", "A*C", 0},   // the '*' stops at the first C; XC is left over
      {"ABC", "A*C", 1},      {"A.PNG", "*.PNG", 1}, {"A.PNG", "*", 1},  {"A", "?", 1},
      {"AB", "?", 0},         {"ABC", "A?C", 1},     {"ABC", "A**", 1}, {"", "*", 1},
      {"AB", "A?C", 0},       {"PNG", "*.PNG", 0},   {"ABC", "AB", 0},  {"A.PNG.PNG", "*.PNG", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MatchArchiveWildcard(c.name, std::strlen(c.name), c.pattern, std::strlen(c.pattern), 932), c.expected)
        << c.name << " / " << c.pattern;
  }
  // A double-byte character is one character: its trail byte 'a' (0x61) is
  // neither a separate character nor the letter.
  const std::string name = "\x82\x61X";
  // The lead byte and its trail byte make one character, so "?" covers both of them.
  EXPECT_EQ(MatchArchiveWildcard(name.data(), name.size(), "?X", 2, 932), 1);
  EXPECT_EQ(MatchArchiveWildcard(name.data(), name.size(), "*X", 2, 932), 1);
  EXPECT_EQ(MatchArchiveWildcard(name.data(), name.size(), "?AX", 3, 932), 0);
}

// Little-endian units of the text, then `stray` bytes of a unit cut short.
Bytes WideName(const std::u32string& text, std::size_t unit, std::size_t stray) {
  Bytes out;
  for (char32_t c : text) {
    for (std::size_t k = 0; k < unit; ++k) out.push_back(static_cast<std::uint8_t>(c >> (8 * k)));
  }
  out.insert(out.end(), stray, 'B');
  return out;
}

TEST(ArchiveWildcardTest, APartialUnitAtTheEndIsIgnored) {
  struct Case {
    int codePage;
    std::u32string name;
    std::size_t nameStray;
    std::u32string pattern;
    std::size_t patternStray;
    int expected;
  };
  // The stray bytes are dropped from both the name and the pattern. UTF-16 "AB" plus one stray
  // byte matches "AB", and a name made of one stray byte is empty: "?" fails, "*" matches. UTF-32
  // "A" with 3 stray bytes matches "?".
  const Case cases[] = {
      {MD_CHARCODE_UTF16LE, U"AB", 1, U"AB", 0, 1},  {MD_CHARCODE_UTF16LE, U"AB", 0, U"AB", 1, 1},
      {MD_CHARCODE_UTF16LE, U"A", 1, U"*B", 0, 0},   {MD_CHARCODE_UTF16LE, U"AB", 0, U"A", 1, 0},
      {MD_CHARCODE_UTF16LE, U"", 1, U"?", 0, 0},     {MD_CHARCODE_UTF16LE, U"", 1, U"*", 0, 1},
      {MD_CHARCODE_UTF32LE, U"AB", 3, U"*B", 0, 1},  {MD_CHARCODE_UTF32LE, U"A", 3, U"?", 0, 1},
      {MD_CHARCODE_UTF32LE, U"A", 2, U"*B", 0, 0},   {MD_CHARCODE_UTF32LE, U"AB", 0, U"A?", 3, 1},
      {MD_CHARCODE_UTF32LE, U"AB", 0, U"AB", 3, 1},  {MD_CHARCODE_UTF32LE, U"A", 1, U"A*", 1, 1},
  };
  for (const Case& c : cases) {
    const std::size_t unit = c.codePage == MD_CHARCODE_UTF16LE ? 2 : 4;
    // Each text copied into a block of its exact size, so that a read past it is caught.
    const Bytes built = WideName(c.name, unit, c.nameStray);
    const Bytes name(built.begin(), built.end());
    const Bytes builtPattern = WideName(c.pattern, unit, c.patternStray);
    const Bytes pattern(builtPattern.begin(), builtPattern.end());
    EXPECT_EQ(MatchArchiveWildcard(name.data(), name.size(), pattern.data(), pattern.size(), c.codePage), c.expected)
        << c.codePage << " name " << name.size() << " bytes, pattern " << pattern.size() << " bytes";
  }
}

std::vector<std::string> ListNames(const std::string& pattern, std::vector<int>* folders = nullptr) {
  std::vector<std::string> names;
  FindFileData data{};
  // -1 means nothing matched; the list stays empty and there is no search to close.
  const FileSearchHandle search = FindFirstFileEntry(pattern.c_str(), &data);
  if (search == -1) return names;
  do {
    names.push_back(data.Name);
    if (folders != nullptr) folders->push_back(data.DirectoryFlag);
  } while (FindNextFileEntry(search, &data) == 0);
  EXPECT_EQ(CloseFileSearch(search), 0);
  return names;
}

TEST_F(ArchiveReaderTest, SearchListsFolderEntriesThenDotEntries) {
  WriteArchive("Data.mda", BuildArchiveBytes(StandardMembers(), OptionsOf(kForms[3])));
  std::vector<int> folders;
  EXPECT_EQ(ListNames("Data\\Picture\\*", &folders),
            (std::vector<std::string>{"A.png", "One.bin", "Sub", ".", ".."}));
  // DirectoryFlag is 1 for Sub and for the "." and ".." entries, and 0 for the files.
  EXPECT_EQ(folders, (std::vector<int>{0, 0, 1, 1, 1}));
  // The root has no "..".
  const std::vector<std::string> root = ListNames("data\\*");
  ASSERT_FALSE(root.empty());
  // The root's entries end with "."; the set comparison below shows that no ".." is listed.
  EXPECT_EQ(root.back(), ".");
  EXPECT_EQ(std::set<std::string>(root.begin(), root.end()),
            (std::set<std::string>{"Picture", "Top.txt", "Empty.bin", "ソフト", "."}));
  EXPECT_EQ(ListNames("Data\\Picture\\*.PNG"), std::vector<std::string>{"A.png"});
  EXPECT_EQ(ListNames("Data\\Picture\\sub\\deep\\?.dat"), std::vector<std::string>{"C.dat"});
  EXPECT_EQ(ListNames("Data\\ソフト\\*"), (std::vector<std::string>{"表Ｂ.png", ".", ".."}));
  EXPECT_TRUE(ListNames("Data\\Nowhere\\*").empty());
  EXPECT_TRUE(ListNames("Data\\Picture\\*.TXT").empty());
  // The search held the archive while it ran.
  EXPECT_EQ(GetArchiveReferenceCount(WinPath("Data.mda").c_str()), 0);
  FindFileData data{};
  const FileSearchHandle search = FindFirstFileEntry("Data\\Picture\\A*", &data);
  ASSERT_NE(search, -1);
  EXPECT_EQ(data.Size, static_cast<std::int64_t>(StandardMembers()[0].data.size()));
  EXPECT_EQ(GetArchiveReferenceCount(WinPath("Data.mda").c_str()), 1);
  CloseFileSearch(search);
  // Outside an archive the search is a plain one.
  WriteFile(folder_ / "Loose" / "x.txt", Bytes{1});
  EXPECT_EQ(ListNames("Loose\\*.txt"), std::vector<std::string>{"x.txt"});
}

// ---- broken archives ----

// Tries every member path of the standard set through handles and a search.
// Whatever a broken table makes of a member, a handle that opens reads as
// many bytes as the member's size says.
void ExerciseAllMembers() {
  // The results are not compared to the members: the calls are there to run every lookup, read and
  // search on a damaged archive while out-of-bounds access would show.
  const std::vector<std::string> names = {"Data\\Picture\\A.png", "Data\\Picture\\Sub\\Deep\\C.dat",
                                          "Data\\Picture\\One.bin", "Data\\Top.txt", "Data\\Empty.bin",
                                          kUtf8SjisPath};
  for (const std::string& name : names) {
    const int handle = OpenFileForRead(name.c_str(), 0);
    if (handle <= 0) continue;
    bool failed = false;
    const Bytes got = ReadHandleToEnd(handle, &failed);
    DestroyHandle(handle);
    // Whatever a damaged table makes of a member, the bytes read must equal the size reported for
    // that name.
    EXPECT_EQ(static_cast<std::int64_t>(got.size()), GetFileSizeByName(name.c_str())) << name;
  }
  ListNames("Data\\Picture\\*");
  ListNames("Data\\*");
}

TEST_F(ArchiveReaderTest, TruncatedArchivesFailCleanly) {
  const std::vector<Member> members = StandardMembers();
  for (const ArchiveForm& form : {kForms[0], kForms[3], kForms[5]}) {
    SCOPED_TRACE(form.label);
    const Bytes whole = BuildArchiveBytes(members, OptionsOf(form));
    // Every 64th cut length is tried, starting from an empty file.
    for (std::size_t cut = 0; cut < whole.size(); cut += 64) {
      SCOPED_TRACE("cut at " + std::to_string(cut));
      WriteArchive("Data.mda", Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)));
      // The header block is written last: no cut leaves a readable archive.
      const int handle = OpenFileForRead("Data\\Picture\\A.png", 0);
      EXPECT_EQ(handle, 0);
      if (handle > 0) DestroyHandle(handle);
      // Every cut is refused by preloading as well, deferred on cuts that are a multiple of 128
      // and at once on the others.
      EXPECT_EQ(PreloadArchiveFile("Data.mda", cut % 128 == 0 ? 1 : 0), -1);
      MdaArchive archive{};
      Bytes image(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
      // The vector is kept at least one byte long so that data() points at memory even for cut 0,
      // while only cut bytes are offered to the reader.
      image.resize(std::max<std::size_t>(image.size(), 1));
      EXPECT_EQ(OpenArchiveImage(&archive, image.data(), cut, 1, 0, nullptr, nullptr), -1);
      ExerciseAllMembers();
      ForgetArchives();
    }
  }
}

// Position and size of the stored header block of a built archive.
void StoredHeaderBlock(const Bytes& archive, std::uint64_t* position, std::uint64_t* size) {
  ArchiveHeader header;
  ReadArchiveHeader(archive.data(), &header);
  *position = header.headerBlockPosition;
  *size = archive.size() - header.headerBlockPosition;
}

TEST_F(ArchiveReaderTest, FlippedHeaderBlockBytesFailCleanly) {
  const std::vector<Member> members = StandardMembers();
  for (const ArchiveForm& form : {kForms[0], kForms[1], kForms[3], kForms[5]}) {
    SCOPED_TRACE(form.label);
    const Bytes whole = BuildArchiveBytes(members, OptionsOf(form));
    std::uint64_t position = 0, size = 0;
    StoredHeaderBlock(whole, &position, &size);
    // Every byte of the header block, and every header field, flipped in turn.
    std::vector<std::uint64_t> offsets;
    for (std::uint64_t i = 0; i < size; ++i) offsets.push_back(position + i);
    // The first 49 bytes of the archive, which the comment above counts as the header fields, are
    // flipped too.
    for (std::uint64_t i = 0; i < 49; ++i) offsets.push_back(i);
    for (const std::uint64_t at : offsets) {
      SCOPED_TRACE("byte " + std::to_string(at));
      Bytes broken = whole;
      // Every third offset has all its bits flipped; the others only the top bit.
      broken[at] ^= (at % 3 == 0) ? 0xFF : 0x80;
      WriteArchive("Data.mda", broken);
      ExerciseAllMembers();
      ForgetArchives();
      // Only every fourth offset is tried again through a preloaded image.
      if (at % 4 == 0) {
        // The same through a preloaded image, which deciphers every member
        // in place by the broken tables.
        if (PreloadArchiveFile("Data.mda", 0) == 0) {
          ExerciseAllMembers();
          ReleasePreloadedArchive("Data.mda");
        }
        ForgetArchives();
      }
    }
  }
}

// Patches the decoded header block of a keyed archive with a raw header block
// and enciphers it again.
Bytes PatchHeaderBlock(const Bytes& archive, void (*patch)(std::uint8_t* block, const ArchiveHeader& header)) {
  ArchiveHeader header;
  ReadArchiveHeader(archive.data(), &header);
  EXPECT_TRUE(header.flags & ARCHIVE_FLAG_RAW_HEADER);
  std::uint8_t key[ARCHIVE_KEY_SIZE];
  BuildArchiveKey(ARCHIVE_DEFAULT_KEY_STRING, 0, key);
  Bytes out = archive;
  std::uint8_t* block = out.data() + header.headerBlockPosition;
  XorArchiveData(block, header.headerBlockSize, 0, key);
  patch(block, header);
  XorArchiveData(block, header.headerBlockSize, 0, key);
  return out;
}

// Little-endian: bytes 01 00 00 00 00 00 00 00 give 1.
std::uint64_t Get64(const std::uint8_t* p) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

void Put64(std::uint8_t* p, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The file entry (in the block) of a named entry of the root.
std::uint8_t* RootEntry(std::uint8_t* block, const ArchiveHeader& header, const char* name) {
  // The root's directory entry holds the count of its file entries at +16 and the offset of the
  // first one at +24. Each file entry begins with the offset of its name entry in the block.
  const std::uint8_t* root = block + header.directoryTableOffset;
  const std::uint64_t count = Get64(root + 16);
  const std::uint64_t first = Get64(root + 24);
  for (std::uint64_t i = 0; i < count; ++i) {
    std::uint8_t* entry = block + header.fileTableOffset + first + i * ARCHIVE_FILE_ENTRY_SIZE;
    const std::uint8_t* nameEntry = block + Get64(entry);
    const std::uint16_t units = static_cast<std::uint16_t>(nameEntry[0] | (nameEntry[1] << 8));
    // A name entry begins with a 16-bit unit count; the name compared here starts at byte 4 +
    // units * 4.
    if (std::strcmp(reinterpret_cast<const char*>(nameEntry + 4 + units * 4), name) == 0) return entry;
  }
  ADD_FAILURE() << name;
  // When the name is missing the test is marked failed, and the block's start is returned so the
  // caller's write stays inside the block.
  return block;
}

TEST_F(ArchiveReaderTest, HostileTablesAreRefusedWithoutLoopingOrOverreading) {
  const std::vector<Member> members = StandardMembers();
  ArchiveWriteOptions lzOptions = OptionsOf(kForms[1]);
  lzOptions.compression = MemberCompression::LZ;
  const Bytes lzArchive = BuildArchiveBytes(members, lzOptions);
  // Both archives hold the standard members, keyed with the default key: one with LZ members, one
  // with stored members.
  const Bytes rawArchive = BuildArchiveBytes(members, OptionsOf(kForms[1]));

  struct Case {
    const char* label;
    const Bytes* archive;
    void (*patch)(std::uint8_t*, const ArchiveHeader&);
    // The cases that only break folders or names leave Top.txt readable; those that break
    // Top.txt's own fields do not.
    bool topReadable;   // Data\Top.txt still reads byte-exact
  };
  const Case cases[] = {
      {"folder that contains itself", &rawArchive,
       [](std::uint8_t* block, const ArchiveHeader& header) {
         std::uint8_t* picture = RootEntry(block, header, "Picture");
         Put64(picture + 40, 0);   // its directory is the root
       },
       true},
      {"parent chain that loops", &rawArchive,
       [](std::uint8_t* block, const ArchiveHeader& header) {
         std::uint8_t* picture = RootEntry(block, header, "Picture");
         std::uint8_t* dir = block + header.directoryTableOffset + Get64(picture + 40);
         Put64(dir + 8, Get64(picture + 40));   // its own parent
       },
       true},
      {"member beyond the file", &rawArchive,
       [](std::uint8_t* block, const ArchiveHeader& header) {
         Put64(RootEntry(block, header, "Top.txt") + 40, 1ull << 40);
       },
       false},
      {"member size beyond the file", &rawArchive,
       [](std::uint8_t* block, const ArchiveHeader& header) {
         Put64(RootEntry(block, header, "Top.txt") + 48, ~0ull - 5);
       },
       false},
      {"LZ member claiming 4 GB", &lzArchive,
       [](std::uint8_t* block, const ArchiveHeader& header) {
         Put64(RootEntry(block, header, "Top.txt") + 48, 0xFFFFFFF0ull);
       },
       false},
      {"LZ size beyond the file", &lzArchive,
       [](std::uint8_t* block, const ArchiveHeader& header) {
         Put64(RootEntry(block, header, "Top.txt") + 56, 1ull << 50);
       },
       false},
      {"folder entry count beyond the tables", &rawArchive,
       [](std::uint8_t* block, const ArchiveHeader& header) {
         Put64(block + header.directoryTableOffset + 16, 1ull << 60);
       },
       true},
      {"name offset beyond the block", &rawArchive,
       [](std::uint8_t* block, const ArchiveHeader& header) {
         Put64(RootEntry(block, header, "Picture"), 1ull << 33);
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Bytes broken = PatchHeaderBlock(*c.archive, c.patch);
    WriteArchive("Data.mda", broken);
    for (int preload = 0; preload < 2; ++preload) {
      SCOPED_TRACE(preload ? "preloaded" : "streamed");
      if (preload) {
        ASSERT_EQ(PreloadArchiveFile("Data.mda", 0), 0);
      }
      bool found = false;
      const Bytes top = ReadThroughHandle("Data\\Top.txt", &found);
      // Entries read past a folder's true end may name the member's bytes as
      // their own, and a preloaded image is deciphered by them too; the
      // member is still found, and nothing is touched outside the image.
      EXPECT_EQ(found && (preload || top == members[3].data), c.topReadable);
      ExerciseAllMembers();
      if (preload) ReleasePreloadedArchive("Data.mda");
      ForgetArchives();
    }
    Bytes image = broken;
    MdaArchive archive{};
    // Opened in place without copy or keep. When the open succeeds, releasing the archive must
    // leave the image exactly as the damaged bytes were.
    if (OpenArchiveImage(&archive, image.data(), image.size(), 0, 0, nullptr, nullptr) == 0) {
      ReleaseArchive(&archive);
      EXPECT_TRUE(image == broken);
    }
  }
}

}  // namespace
