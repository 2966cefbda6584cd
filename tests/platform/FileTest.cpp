// Files and folders by Windows path: CreateFile dispositions, reading, writing,
// the 64-bit file pointer, copy/move/delete, folders and temporary files.
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>

#include "TempFolder.h"

namespace MD_FILE_LOCAL {

// Fixture built on TempFolderTest that adds one helper, so each test can open a name relative to
// the fixture's folder through CreateFileW.
class FileTest : public TempFolderTest {
 protected:
  // Share mode 0, no security attributes and no template file, so the outcome depends only on the
  // access, disposition and flags passed in. Win turns the relative name into the path CreateFileW
  // is given.
  HANDLE Open(const std::u16string& relative, DWORD access, DWORD disposition, DWORD flags = FILE_ATTRIBUTE_NORMAL) {
    return CreateFileW(Win(relative).c_str(), access, 0, nullptr, disposition, flags, nullptr);
  }
};

// Tries every CreateFile disposition twice, once on a missing file and once on a file holding
// "old", and checks the handle, the last error and what the file holds afterwards.
TEST_F(FileTest, DispositionsCreateTruncateOrRefuseWithTheirErrors) {
  const struct {
    DWORD disposition;
    bool exists;
    bool opens;
    DWORD error;                 // last error after the call
    const char* contentAfter;    // nullptr: no file afterwards
  } cases[] = {
      {CREATE_NEW, false, true, ERROR_SUCCESS, ""},
      {CREATE_NEW, true, false, ERROR_FILE_EXISTS, "old"},
      {CREATE_ALWAYS, false, true, ERROR_SUCCESS, ""},
      {CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, ""},
      {OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
      {OPEN_EXISTING, true, true, ERROR_SUCCESS, "old"},
      {OPEN_ALWAYS, false, true, ERROR_SUCCESS, ""},
      {OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, "old"},
      {TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
      {TRUNCATE_EXISTING, true, true, ERROR_SUCCESS, ""},
  };
  // Each row gets its own file (case0.bin, case1.bin, ...), so no row sees a file an earlier row
  // left behind.
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "disposition " << c.disposition << (c.exists ? " existing" : " missing"));
    const std::string name = "case" + std::to_string(index++) + ".bin";
    if (c.exists) WriteHostFile(name, "old");
    // A non-zero sentinel shows that the successful calls actively set the error. CREATE_ALWAYS
    // and OPEN_ALWAYS on an existing file succeed and still report ERROR_ALREADY_EXISTS.
    SetLastError(12345);
    // The names are ASCII, so widening each char into a u16string keeps them intact.
    HANDLE file = Open(std::u16string(name.begin(), name.end()), GENERIC_READ | GENERIC_WRITE, c.disposition);
    EXPECT_EQ(file != INVALID_HANDLE_VALUE, c.opens);
    EXPECT_EQ(GetLastError(), c.error);
    if (file != INVALID_HANDLE_VALUE) {
      EXPECT_TRUE(CloseHandle(file));
    }
    // The rows with nullptr are the refusals on a missing file, and they must not create one as a
    // side effect.
    if (c.contentAfter == nullptr) {
      EXPECT_FALSE(std::filesystem::exists(Host(name)));
    } else {
      // "" means the call created or truncated the file, while "old" means it opened the file
      // untouched.
      EXPECT_EQ(ReadHostFile(Host(name)), c.contentAfter);
    }
  }
  // A missing folder on the way is not a missing file.
  EXPECT_EQ(Open(u"nofolder\\x.bin", GENERIC_WRITE, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  // A folder is not a file.
  std::filesystem::create_directories(Host("folder"));
  // The folder is created in lower case and opened as "FOLDER", so this also relies on
  // case-insensitive lookup.
  EXPECT_EQ(Open(u"FOLDER", GENERIC_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST_F(FileTest, ReadWriteAndAccessRights) {
  HANDLE file = Open(u"data.bin", GENERIC_READ | GENERIC_WRITE, CREATE_NEW);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD done = 0;
  EXPECT_TRUE(WriteFile(file, "0123456789", 10, &done, nullptr));
  EXPECT_EQ(done, 10u);
  // The return value is the new low word of the position. The 4-byte read from 2 yields "2345" and
  // leaves the pointer at 6.
  EXPECT_EQ(SetFilePointer(file, 2, nullptr, FILE_BEGIN), 2u);
  char buffer[16] = {};
  EXPECT_TRUE(ReadFile(file, buffer, 4, &done, nullptr));
  EXPECT_EQ(std::string(buffer, done), "2345");
  // 10 - 3 = 7, so the 16-byte read returns only the three bytes that are left, "789".
  EXPECT_EQ(SetFilePointer(file, -3, nullptr, FILE_END), 7u);
  EXPECT_TRUE(ReadFile(file, buffer, sizeof(buffer), &done, nullptr));
  EXPECT_EQ(std::string(buffer, done), "789");
  // At the end: success with no bytes, as Windows reports end of file.
  EXPECT_TRUE(ReadFile(file, buffer, sizeof(buffer), &done, nullptr));
  EXPECT_EQ(done, 0u);
  // Truncating at 4 leaves "0123", which is checked later from the host side.
  EXPECT_EQ(SetFilePointer(file, 4, nullptr, FILE_BEGIN), 4u);
  EXPECT_TRUE(SetEndOfFile(file));
  // high starts at 99, so the check proves that GetFileSize writes the high word.
  DWORD high = 99;
  EXPECT_EQ(GetFileSize(file, &high), 4u);
  EXPECT_EQ(high, 0u);
  FILETIME created{}, written{};
  EXPECT_TRUE(GetFileTime(file, &created, nullptr, &written));
  EXPECT_GT(written.dwHighDateTime, 0x01D00000u);   // after 2015 in 100 ns since 1601
  EXPECT_TRUE(FlushFileBuffers(file));
  EXPECT_TRUE(CloseHandle(file));
  // A second close of the same handle must fail with ERROR_INVALID_HANDLE.
  EXPECT_FALSE(CloseHandle(file));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(ReadHostFile(Host("data.bin")), "0123");

  // The upper-case name reaches the same file, and a read-only handle must refuse WriteFile and
  // SetEndOfFile.
  HANDLE reader = Open(u"DATA.BIN", GENERIC_READ, OPEN_EXISTING);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(WriteFile(reader, "x", 1, &done, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(SetEndOfFile(reader));
  CloseHandle(reader);
  // The handle is closed here, so its value is stale and ReadFile must reject it.
  EXPECT_FALSE(ReadFile(reader, buffer, 1, &done, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

  // A read-only file opens for reading only.
  chmod(Host("data.bin").c_str(), 0444);
  // chmod 0444 removes the write bits on the host. The attributes must then be exactly
  // FILE_ATTRIBUTE_READONLY, and both opening for write and deleting are refused.
  EXPECT_EQ(GetFileAttributesW(Win(u"data.bin").c_str()), FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(Open(u"data.bin", GENERIC_WRITE, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(DeleteFileW(Win(u"data.bin").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

// Makes a 5 GiB file by seeking and truncating without writing the bytes in between, to exercise
// the position split into low and high words.
TEST_F(FileTest, FilePointerReachesBeyondFourGigabytesOnASparseFile) {
  HANDLE file = Open(u"sparse.bin", GENERIC_READ | GENERIC_WRITE, CREATE_NEW);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // 5 GiB = 0x1'4000'0000.
  LONG high = 1;
  // A high word of 1 and a low word of 0x40000000 give 0x1'4000'0000. The low word is returned and
  // the high word is written back.
  EXPECT_EQ(SetFilePointer(file, 0x40000000, &high, FILE_BEGIN), 0x40000000u);
  EXPECT_EQ(high, 1);
  ASSERT_TRUE(SetEndOfFile(file));
  DWORD sizeHigh = 0;
  EXPECT_EQ(GetFileSize(file, &sizeHigh), 0x40000000u);
  EXPECT_EQ(sizeHigh, 1u);
  LARGE_INTEGER size{};
  EXPECT_TRUE(GetFileSizeEx(file, &size));
  EXPECT_EQ(size.QuadPart, 0x140000000LL);

  // Back by 0x40000001 from the end: 0xFFFFFFFF, a valid low word told apart by the last error.
  high = -1;
  SetLastError(77);
  // high = -1 makes the 64-bit distance negative. 0x1'4000'0000 - 0x4000'0001 = 0xFFFF'FFFF, a low
  // word equal to INVALID_SET_FILE_POINTER.
  EXPECT_EQ(SetFilePointer(file, -0x40000001, &high, FILE_END), 0xFFFFFFFFu);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  EXPECT_EQ(high, 0);
  // Without a high word the position must stay within 32 bits.
  EXPECT_EQ(SetFilePointer(file, 0, nullptr, FILE_END), INVALID_SET_FILE_POINTER);
  EXPECT_NE(GetLastError(), ERROR_SUCCESS);
  // Before the start: refused, the position unchanged.
  EXPECT_EQ(SetFilePointer(file, -5, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
  LARGE_INTEGER zero{}, position{};
  // A zero move from FILE_CURRENT reads the position. 0xFFFFFFFF shows that neither of the two
  // failed calls moved it.
  EXPECT_TRUE(SetFilePointerEx(file, zero, &position, FILE_CURRENT));
  EXPECT_EQ(position.QuadPart, 0xFFFFFFFFLL);
  // A byte written at 5 GiB - 1 reads back there.
  LARGE_INTEGER last{};
  // This is the last byte of the 5 GiB file, so the write stays inside the size set above.
  last.QuadPart = 0x140000000LL - 1;
  EXPECT_TRUE(SetFilePointerEx(file, last, nullptr, FILE_BEGIN));
  DWORD done = 0;
  EXPECT_TRUE(WriteFile(file, "Z", 1, &done, nullptr));
  EXPECT_TRUE(SetFilePointerEx(file, last, nullptr, FILE_BEGIN));
  char byte = 0;
  EXPECT_TRUE(ReadFile(file, &byte, 1, &done, nullptr));
  EXPECT_EQ(byte, 'Z');
  CloseHandle(file);
  // The upper-case name deletes the lower-case host file.
  EXPECT_TRUE(DeleteFileW(Win(u"SPARSE.BIN").c_str()));
  EXPECT_FALSE(std::filesystem::exists(Host("sparse.bin")));
}

// With FILE_FLAG_DELETE_ON_CLOSE the file exists while the handle is open and is gone as soon as
// that only handle closes.
TEST_F(FileTest, DeleteOnCloseRemovesTheFileWithTheLastHandle) {
  HANDLE file = Open(u"scratch.tmp", GENERIC_WRITE, CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(std::filesystem::exists(Host("scratch.tmp")));
  CloseHandle(file);
  EXPECT_FALSE(std::filesystem::exists(Host("scratch.tmp")));
}

TEST_F(FileTest, CopyMoveAndDeleteByName) {
  WriteHostFile("src.txt", "source");
  WriteHostFile("other.txt", "other");
  // With TRUE a copy succeeds only onto a missing target. The new file keeps the case it was
  // given, "Copy.txt".
  EXPECT_TRUE(CopyFileW(Win(u"SRC.TXT").c_str(), Win(u"Copy.txt").c_str(), TRUE));
  EXPECT_EQ(ReadHostFile(Host("Copy.txt")), "source");
  // "OTHER.txt" matches the host's other.txt, so TRUE refuses the copy and FALSE then overwrites
  // that file with "source".
  EXPECT_FALSE(CopyFileW(Win(u"src.txt").c_str(), Win(u"OTHER.txt").c_str(), TRUE));
  EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
  EXPECT_TRUE(CopyFileW(Win(u"src.txt").c_str(), Win(u"OTHER.txt").c_str(), FALSE));
  EXPECT_EQ(ReadHostFile(Host("other.txt")), "source");
  // Copying a file onto itself (another case of its name) must not empty it.
  EXPECT_FALSE(CopyFileW(Win(u"src.txt").c_str(), Win(u"SRC.txt").c_str(), FALSE));
  // The failed self-copy leaves the content whole.
  EXPECT_EQ(ReadHostFile(Host("src.txt")), "source");
  EXPECT_FALSE(CopyFileW(Win(u"none.txt").c_str(), Win(u"x.txt").c_str(), FALSE));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

  // MoveFileW does not replace an existing target. Here "copy.txt" names the host's "Copy.txt".
  EXPECT_FALSE(MoveFileW(Win(u"copy.txt").c_str(), Win(u"other.txt").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  // With MOVEFILE_REPLACE_EXISTING, other.txt is overwritten with "source" and the source name
  // disappears.
  EXPECT_TRUE(MoveFileExW(Win(u"copy.txt").c_str(), Win(u"other.txt").c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_FALSE(std::filesystem::exists(Host("Copy.txt")));
  // A new case for the same name renames the real file.
  EXPECT_TRUE(MoveFileW(Win(u"other.txt").c_str(), Win(u"Other.TXT").c_str()));
  EXPECT_TRUE(std::filesystem::exists(Host("Other.TXT")));
  EXPECT_FALSE(std::filesystem::exists(Host("other.txt")));
  std::filesystem::create_directories(Host("dir"));
  // The folder is named "DIR" but resolves to the host folder "dir".
  EXPECT_TRUE(MoveFileW(Win(u"Other.TXT").c_str(), Win(u"DIR\\moved.txt").c_str()));
  EXPECT_EQ(ReadHostFile(Host("dir/moved.txt")), "source");

  EXPECT_TRUE(DeleteFileW(Win(u"dir\\MOVED.TXT").c_str()));
  EXPECT_FALSE(DeleteFileW(Win(u"dir\\moved.txt").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // A folder cannot be removed with DeleteFileW; the call fails with access denied.
  EXPECT_FALSE(DeleteFileW(Win(u"dir").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // DeleteFileA also accepts the host path joined from host_.
  EXPECT_TRUE(DeleteFileA((std::filesystem::path(host_) / "src.txt").c_str()));
}

TEST_F(FileTest, WriteThroughMoveReplacesInASubfolderAndKeepsTheOtherFlagsRules) {
  std::filesystem::create_directories(Host("save"));
  WriteHostFile("save/a.tmp", "new");
  WriteHostFile("save/a.sav", "old");
  // Without the replace flag an existing target stays, write-through or not.
  EXPECT_FALSE(MoveFileExW(Win(u"save\\a.tmp").c_str(), Win(u"SAVE\\A.SAV").c_str(), MOVEFILE_WRITE_THROUGH));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(ReadHostFile(Host("save/a.sav")), "old");
  // With both flags the content is swapped in and the temporary name is gone.
  EXPECT_TRUE(MoveFileExW(Win(u"save\\a.tmp").c_str(), Win(u"SAVE\\A.SAV").c_str(),
                          MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
  EXPECT_EQ(ReadHostFile(Host("save/a.sav")), "new");
  EXPECT_FALSE(std::filesystem::exists(Host("save/a.tmp")));
  // A new name in the folder is found at once by a following open.
  WriteHostFile("save/b.tmp", "b");
  // No target exists, so write-through alone is enough for the move.
  EXPECT_TRUE(MoveFileExW(Win(u"save\\b.tmp").c_str(), Win(u"save\\b.sav").c_str(), MOVEFILE_WRITE_THROUGH));
  // Opening the new name in another case right after the move checks that lookup finds it at once.
  HANDLE file = Open(u"Save\\B.sav", GENERIC_READ, OPEN_EXISTING);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(CloseHandle(file));
}

TEST_F(FileTest, FoldersAndAttributes) {
  EXPECT_TRUE(CreateDirectoryW(Win(u"Save").c_str(), nullptr));
  // The same name in another case counts as already existing.
  EXPECT_FALSE(CreateDirectoryW(Win(u"SAVE").c_str(), nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  // Only the last part of the path is created, so a missing parent "a" gives ERROR_PATH_NOT_FOUND.
  EXPECT_FALSE(CreateDirectoryW(Win(u"a\\b").c_str(), nullptr));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  // The ANSI call's host path says "save" while the folder is "Save". The next line checks that
  // the new folder still lands at Save/Slot1.
  EXPECT_TRUE(CreateDirectoryA((std::filesystem::path(host_) / "save" / "Slot1").c_str(), nullptr));
  EXPECT_TRUE(std::filesystem::is_directory(Host("Save/Slot1")));

  EXPECT_EQ(GetFileAttributesW(Win(u"save").c_str()), FILE_ATTRIBUTE_DIRECTORY);
  WriteHostFile("Save/Slot1/s.sav", "s");
  EXPECT_EQ(GetFileAttributesW(Win(u"save\\slot1\\S.SAV").c_str()), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(GetFileAttributesW(u"Z:\\"), FILE_ATTRIBUTE_DIRECTORY);

  // The order matters. A non-empty folder is refused, a file path gives ERROR_DIRECTORY, and the
  // folder goes only after its file. Removing it again gives ERROR_FILE_NOT_FOUND.
  EXPECT_FALSE(RemoveDirectoryW(Win(u"save\\SLOT1").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_EMPTY);
  EXPECT_FALSE(RemoveDirectoryW(Win(u"save\\slot1\\s.sav").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
  EXPECT_TRUE(DeleteFileW(Win(u"save\\slot1\\s.sav").c_str()));
  EXPECT_TRUE(RemoveDirectoryW(Win(u"save\\SLOT1").c_str()));
  EXPECT_FALSE(std::filesystem::exists(Host("Save/Slot1")));
  EXPECT_FALSE(RemoveDirectoryW(Win(u"save\\SLOT1").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(FileTest, TempPathIsAWindowsFolderEndingInABackslash) {
  // With a zero buffer the call returns the length including the terminator. Filled in, it returns
  // the length without it, hence needed - 1.
  const DWORD needed = GetTempPathW(0, nullptr);
  ASSERT_GT(needed, 3u);
  // The '#' filler would show if the second call wrote too little.
  std::u16string path(needed, u'#');
  EXPECT_EQ(GetTempPathW(needed, path.data()), needed - 1);
  path.resize(needed - 1);
  EXPECT_EQ(path.substr(0, 3), u"Z:\\");
  EXPECT_EQ(path.back(), u'\\');
  EXPECT_EQ(GetFileAttributesW(path.c_str()), FILE_ATTRIBUTE_DIRECTORY);
  char ansi[MAX_PATH + 1];
  // The ANSI call reports the same length as the wide one.
  EXPECT_EQ(GetTempPathA(sizeof(ansi), ansi), needed - 1);
}

TEST_F(FileTest, TempFileNamesAreUniqueAndCreatedWhenTheNumberIsZero) {
  std::set<std::u16string> names;
  for (int i = 0; i < 64; ++i) {
    WCHAR name[MAX_PATH];
    // A number of 0 makes the call pick a unique name and create the file. Only the first three
    // prefix characters appear, as the check on "\tmp" expects.
    const UINT number = GetTempFileNameW(windows_.c_str(), u"tmpXYZ", 0, name);
    ASSERT_NE(number, 0u);
    const std::u16string text(name);
    // "<path>\tmp<hex>.TMP"
    EXPECT_EQ(text.substr(0, windows_.size() + 4), windows_ + u"\\tmp");
    EXPECT_EQ(text.substr(text.size() - 4), u".TMP");
    EXPECT_NE(GetFileAttributesW(name), INVALID_FILE_ATTRIBUTES);
    // insert returns false on a duplicate, so 64 calls must give 64 distinct names.
    EXPECT_TRUE(names.insert(text).second);
  }
  // A given number only forms the name.
  WCHAR name[MAX_PATH];
  // The trailing backslash is not doubled, and 0x1F2B appears as the hex digits "1F2B". With a
  // given number no file is created.
  EXPECT_EQ(GetTempFileNameW((windows_ + u"\\").c_str(), u"ab", 0x1F2Bu, name), 0x1F2Bu);
  EXPECT_EQ(std::u16string(name), windows_ + u"\\ab1F2B.TMP");
  EXPECT_EQ(GetFileAttributesW(name), INVALID_FILE_ATTRIBUTES);
  // A missing folder makes the call return 0 with ERROR_DIRECTORY.
  EXPECT_EQ(GetTempFileNameW(Win(u"missing").c_str(), u"ab", 0, name), 0u);
  EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
}

// Only relations are checked, since actual sizes vary: total is non-zero and available <= free <=
// total.
TEST_F(FileTest, DiskFreeSpaceOfAFolder) {
  ULARGE_INTEGER available{}, total{}, free{};
  EXPECT_TRUE(GetDiskFreeSpaceExW(windows_.c_str(), &available, &total, &free));
  EXPECT_GT(total.QuadPart, 0u);
  EXPECT_LE(available.QuadPart, free.QuadPart);
  EXPECT_LE(free.QuadPart, total.QuadPart);
}

}  // namespace
