// The message icons on a running library: the icon list's lines and numbers, the folder
// search without a list, names that would leave the data folder, and a reload with fewer
// icons.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MdGraphics.h"
#include "engine/picture/DataImageTestSupport.h"
#include "text/MessageIcons.h"

namespace MD_FILE_LOCAL {

bool IsLive(int handle)
{
    int width = 0;
    int height = 0;
    return MdLib::QueryGraphSize(handle, &width, &height) == 0;
}

class MessageIconsTest : public data_image_test::DataImageTest {
protected:
    void TearDown() override
    {
        Txt_ReleaseIcons();
        DataImageTest::TearDown();
    }

    void WriteList(const std::string& text) const
    {
        WriteFile("BasicData/EncodedIconList.xxxxx", std::vector<std::uint8_t>(text.begin(), text.end()));
    }

    static int HandleOf(int number)
    {
        return static_cast<std::size_t>(number) < MessageIcons.handles.size()
                   ? MessageIcons.handles[static_cast<std::size_t>(number)]
                   : 0;
    }
};

struct ListCase {
    const char* text;
    std::vector<std::pair<std::string, int>> entries;
};

TEST(MessageIconListTest, LinesGiveNamesInTheFolderAndNumbersFromCharactersFourToSeven)
{
    const ListCase cases[] = {
        {"icon001.png\nicon0002.png", {{"BasicData\\icon001.png", 1}, {"BasicData\\icon0002.png", 2}}},
        // Carriage returns go; a final line feed adds no entry.
        {"icon0123.png\r\nicon045.png\r\n", {{"BasicData\\icon0123.png", 123}, {"BasicData\\icon045.png", 45}}},
        // Lines of fewer than four characters have no number and are skipped; the rest load.
        {"ab\n\nicon9.png\nxyz", {{"BasicData\\icon9.png", 9}}},
        // Only leading digits of the four characters count; none gives 0; a sign is read.
        {"iconx12.png\nicon12345.png\nicon-7.png\nicon", {{"BasicData\\iconx12.png", 0},
                                                         {"BasicData\\icon12345.png", 1234},
                                                         {"BasicData\\icon-7.png", -7},
                                                         {"BasicData\\icon", 0}}},
        {"", {}},
    };
    for (const ListCase& c : cases) {
        const std::vector<MessageIconEntry> entries = Txt_ParseIconList(c.text);
        ASSERT_EQ(entries.size(), c.entries.size()) << c.text;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            EXPECT_EQ(entries[i].name, c.entries[i].first) << c.text;
            EXPECT_EQ(entries[i].number, c.entries[i].second) << c.text;
        }
    }
}

TEST_F(MessageIconsTest, TheListLoadsItsIconsAndRefusesNamesOutsideTheDataFolder)
{
    WriteImage("BasicData/icon001.png", 24, 16);
    WriteImage("BasicData/icon0002.png", 10, 12);
    // Reachable only by leaving the data folder; and a name with ".." inside it.
    WriteImage("BasicData/../../outside.png", 8, 8);
    WriteImage("secret.png", 8, 8);
    // The folders the names pass through exist, so only the name rule refuses them.
    WriteFile("BasicData/icon0003/keep", {0});
    WriteFile("BasicData/icon0004/keep", {0});
    WriteList("icon001.png\nab\nicon0002.png\nicon0003/../../../outside.png\nicon0004/../../secret.png\n"
              "icon0005.png\n");
    Txt_LoadIcons();

    ASSERT_EQ(MessageIcons.handles.size(), 3u);
    EXPECT_GT(HandleOf(1), 0);
    EXPECT_GT(HandleOf(2), 0);
    EXPECT_EQ(HandleOf(0), 0);
    EXPECT_EQ(MessageIcons.widths[1], 24);
    EXPECT_EQ(MessageIcons.heights[1], 16);
    EXPECT_EQ(MessageIcons.widths[2], 10);
    EXPECT_EQ(MessageIcons.heights[2], 12);
    for (int refused : {3, 4, 5})
        EXPECT_EQ(MessageIcons.widths[static_cast<std::size_t>(refused)], 0) << refused;
    EXPECT_EQ(MessageIcons.widths.size(), 10000u);
    EXPECT_EQ(MessageIcons.heights.size(), 10000u);
    // The load is silent: neither the refused names nor the missing file are reported.
    EXPECT_TRUE(data_image_test::Reports().empty());

    int handle = 0;
    int width = 0;
    int height = 0;
    EXPECT_TRUE(Txt_FindIcon(2, handle, width, height));
    EXPECT_EQ(handle, HandleOf(2));
    EXPECT_EQ(width, 10);
    EXPECT_EQ(height, 12);
    handle = 77;
    for (int absent : {-1, 0, 3, 9999, 10000}) {
        EXPECT_FALSE(Txt_FindIcon(absent, handle, width, height)) << absent;
        EXPECT_EQ(handle, 77);
    }
}

TEST_F(MessageIconsTest, WithoutAListTheFolderSearchTakesThreeDigitNamesAndFourDigitsFromAThousand)
{
    WriteImage("BasicData/icon007.png", 7, 5);
    WriteImage("BasicData/icon1500.png", 15, 9);
    WriteImage("BasicData/icon0500.png", 6, 6);
    WriteImage("BasicData/icon12.png", 6, 6);
    WriteImage("BasicData/picture.png", 6, 6);
    Txt_LoadIcons();

    EXPECT_EQ(MessageIcons.handles.size(), 1501u);
    EXPECT_GT(HandleOf(7), 0);
    EXPECT_GT(HandleOf(1500), 0);
    EXPECT_EQ(MessageIcons.widths[7], 7);
    EXPECT_EQ(MessageIcons.heights[1500], 9);
    EXPECT_EQ(HandleOf(500), 0);
    EXPECT_EQ(MessageIcons.widths[500], 0);
    EXPECT_EQ(HandleOf(12), 0);
    EXPECT_EQ(MessageIcons.widths[12], 0);
}

TEST_F(MessageIconsTest, AReloadWithFewerIconsDeletesTheVanishedOnes)
{
    WriteImage("BasicData/icon001.png", 4, 4);
    WriteImage("BasicData/icon0002.png", 5, 3);
    WriteList("icon001.png\nicon0002.png\n");
    Txt_LoadIcons();
    const int second = HandleOf(2);
    ASSERT_GT(second, 0);

    WriteList("icon001.png\n");
    Txt_LoadIcons();
    EXPECT_EQ(MessageIcons.handles.size(), 2u);
    EXPECT_GT(HandleOf(1), 0);
    EXPECT_EQ(MessageIcons.widths[2], 0);
    EXPECT_EQ(MessageIcons.heights[2], 0);
    EXPECT_FALSE(IsLive(second));
}

TEST_F(MessageIconsTest, ALaterLineWithTheSameNumberTakesTheSlot)
{
    WriteImage("BasicData/icon003.png", 4, 4);
    WriteImage("BasicData/icon0003.png", 9, 2);
    WriteList("icon003.png\nicon0003.png\n");
    Txt_LoadIcons();
    EXPECT_EQ(MessageIcons.widths[3], 9);
    EXPECT_EQ(MessageIcons.heights[3], 2);
}

}  // namespace
