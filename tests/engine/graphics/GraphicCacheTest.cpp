// The graphic cache on a running library: division into parts, the cache by name, the
// reload after a device loss or mode change, release, refused names and the reports.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "MdGraphics.h"
#include "MdGraphicsScreen.h"
#include "data/SceneServices.h"
#include "engine/picture/DataImageTestSupport.h"
#include "graphics/GraphicCache.h"
#include "graphics/MaskList.h"

namespace MD_FILE_LOCAL {

using data_image_test::Reports;

// First and third lines of the missing-file report; MissingReport puts the path line between them.
const std::string MissingFirst = "■LoadGraphic error:以下のファイルが見つかりません";
const std::string MissingThird = "ファイル読み込みエラー　※このままプレイを続行すると強制終了の恐れがあります";

// The rectangle a graph handle uses inside its image, read from its GraphRecord.
struct PartPlace {
    int x, y, width, height;
};

PartPlace PlaceOf(int handle)
{
    const MdLib::GraphRecord* graph = MdLib::GetGraphRecord(handle);
    // All -1 for a handle with no record, so a deleted handle fails the comparisons instead of
    // being dereferenced.
    if (graph == nullptr)
        return {-1, -1, -1, -1};
    return {graph->usePosX, graph->usePosY, graph->width, graph->height};
}

bool IsLive(int handle)
{
    int width = 0;
    int height = 0;
    // A handle counts as live when QueryGraphSize succeeds, which is how the tests check for
    // deletion.
    return MdLib::QueryGraphSize(handle, &width, &height) == 0;
}

class GraphicCacheTest : public data_image_test::DataImageTest {
protected:
    void TearDown() override
    {
        // All cached graphics are released before the base teardown, so no entry or handle carries
        // into the next test.
        Gfx_ReleaseAllGraphics();
        DataImageTest::TearDown();
    }

    // A copy of the handles cached for the name, or an empty vector if the name is not cached. The
    // copy stays valid after later loads or releases.
    static std::vector<int> EntryOf(const std::string& name)
    {
        const std::vector<int>* entry = Gfx_CachedEntry(name);
        return entry != nullptr ? *entry : std::vector<int>{};
    }

    static std::string MissingReport(const std::string& path)
    {
        return MissingFirst + "\n■エラー:「" + path + "」が見つかりません\n\n" + MissingThird;
    }
};

TEST_F(GraphicCacheTest, ThreeByTwoPartsOfAHundredBySixtyLeaveTheLastColumnOut)
{
    WriteImage("chip.png", 100, 60);
    // Parts are 100 / 3 = 33 wide and 60 / 2 = 30 high, at x 0, 33 and 66, so pixel column 99 is
    // in no part.
    ASSERT_TRUE(LoadGraphic(3, 2, 0, "chip.png"));
    const std::vector<int> entry = EntryOf("chip.png");
    // Entry slot 0 is the whole image and slots 1 to 6 are the parts, row by row at 1 + r × 3 + c.
    ASSERT_EQ(entry.size(), 7u);
    const PartPlace whole = PlaceOf(entry[0]);
    EXPECT_EQ(whole.width, 100);
    EXPECT_EQ(whole.height, 60);
    const int xs[3] = {0, 33, 66};
    const int ys[2] = {0, 30};
    for (int r = 0; r < 2; ++r) {
        for (int c = 0; c < 3; ++c) {
            const PartPlace part = PlaceOf(entry[static_cast<std::size_t>(1 + r * 3 + c)]);
            EXPECT_EQ(part.x, xs[c]) << r << "," << c;
            EXPECT_EQ(part.y, ys[r]) << r << "," << c;
            EXPECT_EQ(part.width, 33);
            EXPECT_EQ(part.height, 30);
        }
    }
    // The counts are indexed like the entries, and the first name loaded is entry 0.
    EXPECT_EQ(GraphicCache.columnCounts[0], 3);
    EXPECT_EQ(GraphicCache.rowCounts[0], 2);
    EXPECT_TRUE(Reports().empty());
}

TEST_F(GraphicCacheTest, DivisionsByCountAndByCellSize)
{
    WriteImage("img.png", 100, 60);
    struct Case {
        int columns, rows, cellSize;
        std::size_t handles;  // whole image and parts
        int columnCount, rowCount;
    };
    // With a flag of 1, columns and rows are a cell size in pixels: 100 / 33 = 3 and 60 / 30 = 2
    // give 1 + 6 handles, and 100 / 200 = 0 columns give the whole image alone. With any other
    // flag they are counts: 4 × 3 gives 1 + 12 = 13 handles.
    const Case cases[] = {
        {33, 30, 1, 7, 3, 2},    // cells of 33 x 30: 3 columns, 2 rows
        {200, 30, 1, 1, 0, 2},   // a cell wider than the image: no column, only the whole image
        {1, 1, 0, 2, 1, 1},      // 1 x 1 still makes one part over the whole image
        {0, 4, 0, 1, 0, 4},      // no column: no parts, and no division by zero
        {4, 3, 7, 13, 4, 3},     // any flag but 1 gives counts
    };
    for (const Case& c : cases) {
        // Released before each case, because the first load of a name fixes its division.
        Gfx_ReleaseAllGraphics();
        ASSERT_TRUE(LoadGraphic(c.columns, c.rows, c.cellSize, "img.png")) << c.columns << "x" << c.rows;
        EXPECT_EQ(EntryOf("img.png").size(), c.handles) << c.columns << "x" << c.rows;
        EXPECT_EQ(GraphicCache.columnCounts.at(0), c.columnCount);
        EXPECT_EQ(GraphicCache.rowCounts.at(0), c.rowCount);
    }
    Gfx_ReleaseAllGraphics();
    // A single part covers the whole 100 × 60 image at x 0.
    ASSERT_TRUE(LoadGraphic(1, 1, 0, "img.png"));
    const std::vector<int> single = EntryOf("img.png");
    const PartPlace part = PlaceOf(single.at(1));
    EXPECT_EQ(part.x, 0);
    EXPECT_EQ(part.width, 100);
    EXPECT_EQ(part.height, 60);
}

TEST_F(GraphicCacheTest, TheFirstLoadOfANameFixesItsDivision)
{
    WriteImage("img.png", 100, 60);
    ASSERT_TRUE(LoadGraphic(2, 2, 0, "img.png"));
    const std::vector<int> first = EntryOf("img.png");
    // A second load with another division still succeeds but keeps the first 2 × 2 entry, whose 1
    // + 4 handles stay.
    EXPECT_TRUE(LoadGraphic(5, 5, 0, "img.png"));
    EXPECT_EQ(EntryOf("img.png"), first);
    EXPECT_EQ(first.size(), 5u);
    EXPECT_EQ(GraphicCache.entries.size(), 1u);
    // Names are kept exactly as passed: another spelling is another entry.
    WriteImage("IMG.png", 10, 10);
    ASSERT_TRUE(LoadGraphic(1, 1, 0, "IMG.png"));
    EXPECT_EQ(GraphicCache.entries.size(), 2u);
    // names maps each name to its entry index, so IMG.png is entry 1.
    EXPECT_EQ(GraphicCache.names.at("IMG.png"), 1);
}

TEST_F(GraphicCacheTest, AnEmptyNameIsTrueAndAddsNothing)
{
    EXPECT_TRUE(LoadGraphic(1, 1, 0, ""));
    EXPECT_TRUE(GraphicCache.names.empty());
    EXPECT_TRUE(GraphicCache.entries.empty());
    std::vector<int> parts{7};
    // With an empty name the divided load returns -1, leaves the list untouched and reports
    // nothing.
    EXPECT_EQ(Gfx_LoadDividedGraph(2, 2, &parts, false, ""), -1);
    EXPECT_EQ(parts, std::vector<int>{7});
    EXPECT_TRUE(Reports().empty());
}

TEST_F(GraphicCacheTest, ACellOfNoPixelsIsRefusedWithoutEntry)
{
    WriteImage("img.png", 100, 60);
    // With a flag of 1, a zero or negative cell size is refused before any entry is made, so
    // nothing is ever divided by it.
    for (const auto& [width, height] : std::vector<std::pair<int, int>>{{0, 30}, {33, 0}, {-5, 30}, {33, -1}}) {
        EXPECT_FALSE(LoadGraphic(width, height, 1, "img.png")) << width << "x" << height;
    }
    EXPECT_TRUE(GraphicCache.names.empty());
    EXPECT_TRUE(GraphicCache.entries.empty());
}

TEST_F(GraphicCacheTest, AMissingFileIsReportedWithItsPath)
{
    EXPECT_FALSE(LoadGraphic(1, 1, 0, "Chara/none.png"));
    ASSERT_EQ(Reports().size(), 1u);
    // The report carries the full path in the data folder and no name is cached.
    EXPECT_EQ(Reports()[0], MissingReport(DataPath("Chara/none.png")));
    EXPECT_TRUE(GraphicCache.names.empty());
}

TEST_F(GraphicCacheTest, NamesLeavingTheDataFolderAreMissingFiles)
{
    // Every refused name names a real image outside or inside the data folder.
    WriteImage("img.png", 8, 8);
    WriteImage("sub/x.png", 8, 8);
    const std::filesystem::path outside = folder_ / "outside.png";
    std::filesystem::copy_file(dataFolder_ / "img.png", outside);
    // Parent references that resolve outside the folder or back inside it, backslash forms, an
    // absolute path, a leading backslash and drive letters. Each must give the missing-file report
    // for DataPath(name).
    const std::string names[] = {
        "../outside.png", "sub/../img.png", "sub\\..\\img.png", "..", outside.string(), "\\img.png", "C:img.png",
        "c:/img.png",
    };
    for (const std::string& name : names) {
        Reports().clear();
        EXPECT_FALSE(LoadGraphic(1, 1, 0, name)) << name;
        ASSERT_EQ(Reports().size(), 1u) << name;
        EXPECT_EQ(Reports()[0], MissingReport(DataPath(name))) << name;
        // The silent divided load refuses the same names.
        EXPECT_EQ(Gfx_LoadDividedGraph(1, 1, nullptr, true, name), -1) << name;
    }
    EXPECT_TRUE(GraphicCache.entries.empty());
    // Dots inside a component and a folder are fine.
    WriteImage("a..b.png", 8, 8);
    EXPECT_TRUE(LoadGraphic(1, 1, 0, "a..b.png"));
    EXPECT_TRUE(LoadGraphic(1, 1, 0, "sub/x.png"));
    EXPECT_EQ(GraphicCache.entries.size(), 2u);
}

TEST_F(GraphicCacheTest, AFileThatIsNoImageIsAnAccessErrorOrAMovieRefusal)
{
    WriteFile("broken.png", {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'});
    WriteFile("clip.Mp4", {'n', 'o', 't', ' ', 'a', ' ', 'm', 'o', 'v', 'i', 'e'});
    // A .png that cannot be decoded is an access error naming the file. A movie extension is
    // refused by name whatever the bytes, and neither load caches anything.
    EXPECT_FALSE(LoadGraphic(1, 1, 0, "broken.png"));
    EXPECT_FALSE(LoadGraphic(1, 1, 0, "clip.Mp4"));
    ASSERT_EQ(Reports().size(), 2u);
    EXPECT_EQ(Reports()[0],
              "【アクセスエラー】ファイルにアクセスできませんでした。 \n"
              "WindowsVistaの場合「管理者として実行」でゲームを起動することで問題が解消されます。\nbroken.png");
    EXPECT_EQ(Reports()[1], "■LoadGraphic error:動画ファイルは読み込めません\nclip.Mp4\n");
    EXPECT_TRUE(GraphicCache.entries.empty());
}

TEST_F(GraphicCacheTest, MovieNames)
{
    // Only the suffix after the last dot counts, in any letter case: ".mp4" alone is a movie,
    // while "mp4" with no dot, "amp4" and a trailing space are not.
    const std::pair<const char*, bool> cases[] = {
        {"a.avi", true},   {"a.AVI", true}, {"b.Mp4", true},  {"c.mpG", true}, {"d.oGv", true},
        {".mp4", true},    {"mp4", false},  {"a.mP5", false}, {"a.png", false}, {"amp4", false},
        {"a.m4p", false},  {"", false},     {"a.mp4 ", false},
    };
    for (const auto& [name, movie] : cases)
        EXPECT_EQ(Gfx_IsMovieFile(name), movie) << name;
}

TEST_F(GraphicCacheTest, ReloadAfterDeviceLossKeepsEveryHandle)
{
    WriteImage("a.png", 40, 20);
    WriteImage("b.png", 30, 30);
    ASSERT_TRUE(LoadGraphic(2, 1, 0, "a.png"));
    ASSERT_TRUE(LoadGraphic(3, 3, 0, "b.png"));
    const std::vector<std::vector<int>> before = GraphicCache.entries;
    // The file changes on disk; the reload brings the new pixels into the same handle.
    WriteImage("a.png", 40, 20, 200);
    // Mode 0 loads the new pixels into the existing handles, so every entry compares equal to the
    // one before.
    EXPECT_TRUE(ReLoadGraphic(0));
    EXPECT_EQ(GraphicCache.entries, before);
    // Draws to the whole-image handle of a.png so the pixel read comes from it.
    ASSERT_EQ(MdLib::ChangeDrawTarget(EntryOf("a.png").at(0)), 0);
    EXPECT_EQ(MdLib::ReadDrawTargetPixel(5, 3) & 0xFFFFFF, 0x0503C8);
    for (const std::vector<int>& entry : GraphicCache.entries) {
        for (const int handle : entry)
            EXPECT_TRUE(IsLive(handle));
    }
    EXPECT_TRUE(Reports().empty());
}

TEST_F(GraphicCacheTest, ReloadAfterModeChangeReplacesEveryHandleAndKeepsDivisions)
{
    WriteImage("a.png", 40, 20);
    WriteImage("b.png", 30, 30);
    ASSERT_TRUE(LoadGraphic(2, 1, 0, "a.png"));
    ASSERT_TRUE(LoadGraphic(3, 3, 0, "b.png"));
    const std::vector<std::vector<int>> before = GraphicCache.entries;
    // Mode 1 replaces every handle with a new one and kills the old ones, while each entry keeps
    // its number of handles.
    EXPECT_TRUE(ReLoadGraphic(1));
    ASSERT_EQ(GraphicCache.entries.size(), 2u);
    for (std::size_t i = 0; i < before.size(); ++i) {
        const std::vector<int>& now = GraphicCache.entries[i];
        ASSERT_EQ(now.size(), before[i].size());
        for (std::size_t k = 0; k < now.size(); ++k) {
            EXPECT_FALSE(IsLive(before[i][k])) << i << "," << k;
            EXPECT_TRUE(IsLive(now[k])) << i << "," << k;
            for (const int old : before[i])
                EXPECT_NE(now[k], old);
        }
    }
    const std::vector<int> b = EntryOf("b.png");
    // 30 / 3 = 10 pixel parts; slot 1 + 2 × 3 + 2 = 9 sits at x 20, y 20.
    const PartPlace last = PlaceOf(b.at(9));   // column 2, row 2 of 3 x 3 parts of 10 x 10
    EXPECT_EQ(last.x, 20);
    EXPECT_EQ(last.y, 20);
    EXPECT_EQ(last.width, 10);
}

TEST_F(GraphicCacheTest, AMissingSecondOfThreeFilesStopsTheReload)
{
    WriteImage("a.png", 20, 20);
    WriteImage("b.png", 20, 20);
    WriteImage("c.png", 20, 20);
    // Loaded out of name order: the reload walks the names in byte order all the same.
    ASSERT_TRUE(LoadGraphic(2, 2, 0, "c.png"));
    ASSERT_TRUE(LoadGraphic(2, 2, 0, "b.png"));
    ASSERT_TRUE(LoadGraphic(2, 2, 0, "a.png"));
    const std::vector<int> a = EntryOf("a.png");
    const std::vector<int> b = EntryOf("b.png");
    const std::vector<int> c = EntryOf("c.png");
    std::filesystem::remove(dataFolder_ / "b.png");

    EXPECT_FALSE(ReLoadGraphic(1));
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0], "■ReLoadGraphic error:ファイル " + DataPath("b.png") +
                                " が見つかりません\nb.png\nファイル読み込みエラー\n");
    EXPECT_NE(EntryOf("a.png"), a);
    EXPECT_EQ(EntryOf("a.png").size(), 5u);
    EXPECT_EQ(EntryOf("b.png"), b);   // deleted only once its file is open
    EXPECT_EQ(EntryOf("c.png"), c);
    for (const int handle : b)
        EXPECT_TRUE(IsLive(handle));
    for (const int handle : c)
        EXPECT_TRUE(IsLive(handle));
}

TEST_F(GraphicCacheTest, ReleaseAllDeletesEveryHandle)
{
    WriteImage("a.png", 20, 20);
    ASSERT_TRUE(LoadGraphic(2, 2, 0, "a.png"));
    const std::vector<int> a = EntryOf("a.png");
    // Installing the services fills the SceneServices table; the release called through it empties
    // the names, entries and both count lists and deletes every handle.
    Gfx_InstallServices();
    ASSERT_NE(SceneServices.Gfx_ReleaseAllGraphics, nullptr);
    EXPECT_EQ(SceneServices.Mask_ClearAll, &Mask_ClearAll);
    SceneServices.Gfx_ReleaseAllGraphics();
    EXPECT_TRUE(GraphicCache.names.empty());
    EXPECT_TRUE(GraphicCache.entries.empty());
    EXPECT_TRUE(GraphicCache.columnCounts.empty());
    EXPECT_TRUE(GraphicCache.rowCounts.empty());
    for (const int handle : a)
        EXPECT_FALSE(IsLive(handle));
    // The name loads afresh.
    ASSERT_TRUE(LoadGraphic(1, 1, 0, "a.png"));
    // After the release the name divides afresh: 1 + 1 handles.
    EXPECT_EQ(EntryOf("a.png").size(), 2u);
}

TEST_F(GraphicCacheTest, DividedGraphOutsideTheCache)
{
    WriteImage("win.png", 100, 60);
    // Run with testPlay both off and on; this test expects the same results either way.
    for (const int testPlay : {0, 1}) {
        EngineSettings.testPlay = testPlay;
        // 1 x 1 leaves the list as it was.
        std::vector<int> parts{42};
        const int whole = Gfx_LoadDividedGraph(1, 1, &parts, false, "win.png");
        ASSERT_NE(whole, -1);
        EXPECT_EQ(parts, std::vector<int>{42});
        EXPECT_EQ(PlaceOf(whole).width, 100);
        MdLib::DisposeGraph(whole);

        // A real division replaces the list with the whole image at slot 0 and six parts. Slot 3
        // is row 0, column 2 at x 66, and slot 4 is row 1, column 0 at y 30.
        const int divided = Gfx_LoadDividedGraph(3, 2, &parts, false, "win.png");
        ASSERT_EQ(parts.size(), 7u);
        EXPECT_EQ(parts[0], divided);
        EXPECT_EQ(PlaceOf(parts[3]).x, 66);
        EXPECT_EQ(PlaceOf(parts[4]).y, 30);
        // These handles are not cached, so the caller disposes of every one and the cache stays
        // empty.
        for (const int handle : parts)
            MdLib::DisposeGraph(handle);
    }
    EXPECT_TRUE(GraphicCache.entries.empty());
    EXPECT_TRUE(Reports().empty());
}

TEST_F(GraphicCacheTest, DividedGraphReports)
{
    WriteFile("broken.png", {'x', 'y', 'z'});
    // The silent flag hides only the missing-file report. Without it the report gives the path and
    // the division 3,2.
    EXPECT_EQ(Gfx_LoadDividedGraph(3, 2, nullptr, true, "none.png"), -1);
    EXPECT_TRUE(Reports().empty());
    EXPECT_EQ(Gfx_LoadDividedGraph(3, 2, nullptr, false, "none.png"), -1);
    EXPECT_EQ(Gfx_LoadDividedGraph(1, 1, nullptr, true, "broken.png"), -1);
    ASSERT_EQ(Reports().size(), 2u);
    EXPECT_EQ(Reports()[0], "■ファイル " + DataPath("none.png") + " (分割 3,2)が見つかりません\n\nファイル読み込みエラー\n");
    // Not a missing file: reported even when silent, with the name alone.
    EXPECT_EQ(Reports()[1].rfind("【ERROR】 ファイル[ broken.png ]が正常に読み込めませんでした。\n\n", 0), 0u);
}

}  // namespace
