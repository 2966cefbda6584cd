// PathFileExistsW: files and folders found as the layer's other file
// functions find them, in any case of their names.
#include "TempFolder.h"

namespace MD_FILE_LOCAL {

using ShlwapiPathTest = TempFolderTest;

TEST_F(ShlwapiPathTest, FilesAndFoldersExistInAnyCase) {
  WriteHostFile("Data/Game.dat", "x");
  struct Case {
    std::u16string path;
    BOOL exists;
  };
  const Case cases[] = {
      {u"Data\\Game.dat", TRUE},   // a file
      {u"Data", TRUE},             // a folder
      {u"Data\\", TRUE},
      {u"DATA\\game.DAT", TRUE},   // another case
      {u"data/GAME.dat", TRUE},    // forward slashes
      {u"Data\\Game.da", FALSE},
      {u"Data\\Missing\\Game.dat", FALSE},
      {u"Other", FALSE},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PathFileExistsW(Win(c.path).c_str()), c.exists) << std::string(c.path.begin(), c.path.end());
  }
  // Relative to the current folder too.
  ASSERT_TRUE(SetCurrentDirectoryW(windows_.c_str()));
  EXPECT_TRUE(PathFileExistsW(u"data\\game.dat"));
  EXPECT_FALSE(PathFileExistsW(u""));
  EXPECT_FALSE(PathFileExistsW(nullptr));
}

}  // namespace
