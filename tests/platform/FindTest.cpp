// FindFirstFile / FindNextFile: Windows wildcards, matched without case.
#include <string>
#include <vector>

#include "TempFolder.h"

namespace MD_FILE_LOCAL {

// Fixture with a small folder of mixed-case names, names with no extension or with several dots,
// and a subfolder, so each wildcard case below has names that meet it and names that miss it.
class FindTest : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    // Only this file has content; EntriesCarryAttributesAndSizes expects its five bytes as the
    // reported size.
    WriteHostFile("Alpha.TXT", "12345");
    WriteHostFile("beta.txt", "");
    WriteHostFile("Gamma.dat", "");
    WriteHostFile("README", "");
    WriteHostFile("a.b.c", "");
    // The listings below expect "sub" as a folder entry beside the files, holding inner.txt.
    WriteHostFile("sub/inner.txt", "");
  }

  // Every name a search finds, in order; or "error N" when it finds none.
  std::vector<std::string> Names(const std::u16string& pattern) {
    std::vector<std::string> names;
    // Zeroed so that fields the search leaves unset read as 0, not as leftover stack bytes.
    WIN32_FIND_DATAW data{};
    HANDLE find = FindFirstFileW(pattern.c_str(), &data);
    // A failed first call becomes a one-element pseudo-listing, so a case can expect "error 2"
    // (ERROR_FILE_NOT_FOUND) or "error 3" (ERROR_PATH_NOT_FOUND) and be compared like any list of
    // names.
    if (find == INVALID_HANDLE_VALUE) return {"error " + std::to_string(GetLastError())};
    // A do-while, because FindFirstFileW has already filled data with the first match; a plain
    // while would drop it.
    do {
      const std::u16string name(data.cFileName);
      // Each char16_t is narrowed to char by value, which keeps these ASCII names intact.
      names.emplace_back(name.begin(), name.end());
    } while (FindNextFileW(find, &data));
    // The loop ends on any failure of FindNextFileW; this tells a normal end of listing apart from
    // other errors.
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    EXPECT_TRUE(FindClose(find));
    return names;
  }
  using List = std::vector<std::string>;
};

// Expected lists are compared in order: "." and ".." first, then names sorted without regard to
// case, so a.b.c comes before Alpha.TXT because '.' sorts below 'l'. "b?.txt" fails because '?'
// covers at most one character, and "eta" is three.
TEST_F(FindTest, WildcardsFollowWindowsRules) {
  const struct {
    std::u16string pattern;
    List expected;
  } cases[] = {
      {u"*", {".", "..", "a.b.c", "Alpha.TXT", "beta.txt", "Gamma.dat", "README", "sub"}},
      {u"*.*", {".", "..", "a.b.c", "Alpha.TXT", "beta.txt", "Gamma.dat", "README", "sub"}},
      {u"*.TXT", {"Alpha.TXT", "beta.txt"}},
      {u"*.", {".", "..", "README", "sub"}},          // names without an extension
      {u"?ETA.txt", {"beta.txt"}},
      {u"bet??.txt", {"beta.txt"}},                   // '?' before '.' may match nothing
      {u"b?.txt", {"error 2"}},
      {u"g*", {"Gamma.dat"}},
      {u"*.c", {"a.b.c"}},
      {u"a*", {"a.b.c", "Alpha.TXT"}},
      {u"ALPHA.txt", {"Alpha.TXT"}},                  // no wildcard: that one entry
      {u"SUB", {"sub"}},
      {u"sub\\*.TXT", {"inner.txt"}},
      {u"nothing*", {"error 2"}},                      // ERROR_FILE_NOT_FOUND
      {u"nothing", {"error 2"}},
      {u"missing\\*", {"error 3"}},                   // ERROR_PATH_NOT_FOUND
      {u"sub\\", {"error 2"}},
  };
  for (const auto& c : cases) {
    // Names the failing pattern in the test output, narrowed to ASCII like the results.
    SCOPED_TRACE(std::string(c.pattern.begin(), c.pattern.end()));
    EXPECT_EQ(Names(Win(c.pattern)), c.expected);
  }
}

TEST_F(FindTest, EntriesCarryAttributesAndSizes) {
  WIN32_FIND_DATAW data{};
  HANDLE find = FindFirstFileW(Win(u"alpha.txt").c_str(), &data);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(data.nFileSizeLow, 5u);
  EXPECT_EQ(data.nFileSizeHigh, 0u);
  // Only a lower bound on the FILETIME's high word, so a time left at zero fails while any recent
  // real time passes.
  EXPECT_GT(data.ftLastWriteTime.dwHighDateTime, 0x01D00000u);
  // No short 8.3 name is reported: the alternate name is empty.
  EXPECT_EQ(data.cAlternateFileName[0], 0);
  // A pattern without wildcards matches one entry, so the very next call already ends the listing.
  EXPECT_FALSE(FindNextFileW(find, &data));
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
  EXPECT_TRUE(FindClose(find));
  // The first close retired the handle, so a second close fails and sets ERROR_INVALID_HANDLE.
  EXPECT_FALSE(FindClose(find));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

  // Among the top-level entries only "sub" starts with 's'; inner.txt lies inside it and is not
  // searched.
  find = FindFirstFileW(Win(u"s*").c_str(), &data);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  EXPECT_EQ(std::u16string(data.cFileName), u"sub");
  // An exact comparison: the folder carries the directory bit and no other attribute.
  EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY);
  // A search handle closes with CloseHandle too.
  EXPECT_TRUE(CloseHandle(find));
}

TEST_F(FindTest, AnsiFormAndTheRootFolder) {
  WIN32_FIND_DATAA data{};
  // A pattern built on the fixture's host_ with a forward slash and an upper-case extension still
  // finds the file under its stored spelling.
  const std::string pattern = host_ + "/G*.DAT";
  HANDLE find = FindFirstFileA(pattern.c_str(), &data);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  EXPECT_STREQ(data.cFileName, "Gamma.dat");
  FindClose(find);

  // The root lists no "." and "..".
  WIN32_FIND_DATAW wide{};
  // Searches the root of drive Z:, and every entry it returns is checked.
  find = FindFirstFileW(u"Z:\\*", &wide);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  do {
    EXPECT_NE(std::u16string(wide.cFileName), u".");
    EXPECT_NE(std::u16string(wide.cFileName), u"..");
  } while (FindNextFileW(find, &wide));
  FindClose(find);
}

TEST_F(FindTest, ASearchKeepsItsListingWhileTheFolderChanges) {
  WIN32_FIND_DATAW data{};
  HANDLE find = FindFirstFileW(Win(u"*.txt").c_str(), &data);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  // Sorting puts Alpha.TXT first, so beta.txt would be the second entry handed out.
  EXPECT_EQ(std::u16string(data.cFileName), u"Alpha.TXT");
  // Removed before it is handed out: passed over, not reported broken.
  ASSERT_TRUE(DeleteFileW(Win(u"beta.txt").c_str()));
  // beta.txt was the only other match, so with it deleted the search simply ends.
  EXPECT_FALSE(FindNextFileW(find, &data));
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
  FindClose(find);
}

}  // namespace
