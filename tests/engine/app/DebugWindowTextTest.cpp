// What the debug output window shows of its log, and where it is placed.
#include <gtest/gtest.h>

#include <string>

#include "app/DebugWindowText.h"

namespace MD_FILE_LOCAL {

std::string NumberedBytes(std::size_t count)
{
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text += static_cast<char>('a' + i % 26);
    }
    return text;
}

TEST(DebugWindowTextTest, ShowsTheLast2000Bytes)
{
    const std::string log = NumberedBytes(2500);
    EXPECT_EQ(DebugWin_VisibleText(log), log.substr(500));
    const std::string shortLog = NumberedBytes(1999);
    EXPECT_EQ(DebugWin_VisibleText(shortLog), shortLog);
    EXPECT_EQ(DebugWin_VisibleText(""), "");
}

TEST(DebugWindowTextTest, BackslashSequencesShowAsBackslashes)
{
    const std::string sequence = "\x01\x02\x01";
    EXPECT_EQ(DebugWin_VisibleText("C:" + sequence + "x"), "C:\\x");
    // The sequence is counted in the log's bytes: a log of 2,002 bytes starting with it
    // shows from its third byte on.
    const std::string log = sequence + NumberedBytes(1999);
    EXPECT_EQ(DebugWin_VisibleText(log), std::string("\x01") + NumberedBytes(1999));
}

TEST(DebugWindowTextTest, PlacedRightOfTheGameWithinTheMonitor)
{
    EXPECT_EQ(DebugWin_PlaceX(800, 1920), 802);
    EXPECT_EQ(DebugWin_PlaceX(1800, 1920), 1720);
    EXPECT_EQ(DebugWin_PlaceX(1718, 1920), 1720);
    EXPECT_EQ(DebugWin_PlaceX(1719, 1920), 1720);
}

}  // namespace
