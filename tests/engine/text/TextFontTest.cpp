// Text font faces by language, the five font slots and the font-handle table, on a running
// headless library. Which faces count as installed is the test's own answer, so every row
// of the language table can be walked; the handle table creates real library fonts.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "MdFont.h"
#include "data/BasicGameData.h"
#include "engine/picture/DataImageTestSupport.h"
#include "map/GameSystemState.h"
#include "text/TextFont.h"

namespace MD_FILE_LOCAL {

// A set kept in a function-local static, so it lives across tests; SetUp empties it, and each test
// fills it with the face names that count as installed.
std::set<std::string>& Installed()
{
    static std::set<std::string> names;
    return names;
}

// Used as Txt_IsFontNameInstalled during each test. It returns 1 only for names in the set and
// ignores its second argument.
int FakeInstalled(const char* name, int)
{
    return Installed().count(name) != 0 ? 1 : 0;
}

class TextFontTest : public data_image_test::DataImageTest {
protected:
    // Saves the global records that the tests change, then sends the installed check to the set.
    // TearDown restores the real library check and the saved records.
    void SetUp() override
    {
        DataImageTest::SetUp();
        savedData_ = BasicGameData;
        savedCache_ = FontHandleCache;
        savedSystem_ = SystemState.fontFaces;
        savedSlot4_ = SystemState.slot4Face;
        savedFlags_ = SystemState.slotFlags;
        Installed().clear();
        Txt_IsFontNameInstalled = &FakeInstalled;
    }

    void TearDown() override
    {
        // Empties the handle table built during the test before the saved cache record is copied
        // back over it.
        FontCache_Clear();
        Txt_IsFontNameInstalled = &MdLib::IsFontNameInstalled;
        BasicGameData = savedData_;
        FontHandleCache = savedCache_;
        SystemState.fontFaces = savedSystem_;
        SystemState.slot4Face = savedSlot4_;
        SystemState.slotFlags = savedFlags_;
        DataImageTest::TearDown();
    }

    // Stores the language byte as an unsigned byte, so 253 is read back as the -3 row.
    static void SetLanguage(int byte) { BasicGameData.options[BasicGameData_OptionCodePage] = static_cast<std::uint8_t>(byte); }

    BasicGameDataRecord savedData_;
    FontHandleCacheRecord savedCache_;
    std::vector<std::string> savedSystem_;
    std::string savedSlot4_;
    std::array<std::int32_t, 5> savedFlags_{};
};

TEST_F(TextFontTest, LanguageRowsChooseTheFirstInstalledFaceOrTheirLastFace)
{
    struct Case {
        int byte;
        std::set<std::string> installed;
        std::string face;
    };
    // When several faces of a row are installed, the earlier one in the row wins: with both
    // installed, row 0 picks Meiryo. With none installed, the row's last face is taken.
    const Case cases[] = {
        {0, {"Meiryo", "MS Gothic"}, "Meiryo"},
        {253, {}, "MS Gothic"},                       // -3: the Japanese row
        {253, {"Yu Gothic UI"}, "Yu Gothic UI"},
        {2, {}, "Malgun Gothic"},                     // none of the Korean faces
        {2, {"Gulim"}, "Gulim"},
        {103, {"PMingLiu"}, "PMingLiu"},              // 103 mod 100 = 3
        {4, {"KaiTi"}, "KaiTi"},
        {5, {"Times New Roman"}, "Times New Roman"},
        {6, {}, "Arial"},
        {7, {"MS Serif"}, "MS Serif"},
    };
    for (const Case& c : cases) {
        SetLanguage(c.byte);
        Installed() = c.installed;
        // One call sets both the default face and the slot-4 face, and each case checks both.
        Txt_SelectFontFaces();
        EXPECT_EQ(FontHandleCache.defaultFace, c.face) << "language byte " << c.byte;
        EXPECT_EQ(SystemState.slot4Face, c.face);
    }
}

TEST_F(TextFontTest, LanguageEightKeepsThePreviousFace)
{
    // Nothing is installed here, so the Korean row falls back to its last face. The later call
    // with language 8 must leave that face in place, even though listed faces are now installed.
    SetLanguage(2);
    Txt_SelectFontFaces();
    ASSERT_EQ(FontHandleCache.defaultFace, "Malgun Gothic");
    SetLanguage(8);
    Installed() = {"Arial", "Yu Gothic UI"};
    Txt_SelectFontFaces();
    EXPECT_EQ(FontHandleCache.defaultFace, "Malgun Gothic");
}

TEST_F(TextFontTest, ConfiguredFacesWinAndEmptyOnesTakeTheDefault)
{
    SetLanguage(6);
    Installed() = {"Segoe UI"};
    // Only slot 1 has configured text. The other three slots take the default face from the
    // language 6 row.
    BasicGameData.texts[BasicGameData_TextFirstFont + 1] = "Courier";
    Txt_SelectFontFaces();
    EXPECT_EQ(FontHandleCache.faces, (std::vector<std::string>{"Segoe UI", "Courier", "Segoe UI", "Segoe UI"}));
    EXPECT_EQ(FontHandleCache.charSets, (std::array<std::int32_t, 4>{7, 7, 7, 7}));
}

TEST_F(TextFontTest, SmoothingOptionChoosesTypesFlagAndScale)
{
    struct Case {
        int option;
        int plain, edged, flag, scale;
    };
    // Option 0 gives types 34/35 with the smoothing flag 1. Options 1, 2 and 9 give types 0/1 with
    // flag 0, and only option 2 doubles the scale to 200.
    const Case cases[] = {{0, 34, 35, 1, 100}, {1, 0, 1, 0, 100}, {2, 0, 1, 0, 200}, {9, 0, 1, 0, 100}};
    for (const Case& c : cases) {
        BasicGameData.options[14] = static_cast<std::uint8_t>(c.option);
        Txt_SelectFontFaces();
        EXPECT_EQ(FontHandleCache.plainType, c.plain) << c.option;
        EXPECT_EQ(FontHandleCache.edgedType, c.edged) << c.option;
        EXPECT_EQ(FontHandleCache.smoothingFlag, c.flag) << c.option;
        EXPECT_EQ(FontHandleCache.textScale, c.scale) << c.option;
    }
}

TEST_F(TextFontTest, FontSlotTakesInstalledFacesAndFallsBack)
{
    SetLanguage(6);
    BasicGameData.texts[BasicGameData_TextFirstFont + 2] = "Configured";
    Installed() = {"Segoe UI", "Fancy"};
    Txt_SelectFontFaces();

    // An installed name is taken, with flag 1. A missing name keeps the request in fontFaces,
    // takes the slot's configured text and sets flag -1. An empty name sets flag 0. The call
    // returns true in each case.
    EXPECT_TRUE(Txt_SetFontSlot(2, "Fancy"));
    EXPECT_EQ(FontHandleCache.faces[2], "Fancy");
    EXPECT_EQ(SystemState.slotFlags[2], 1);
    EXPECT_TRUE(Txt_SetFontSlot(2, "Missing"));
    EXPECT_EQ(FontHandleCache.faces[2], "Configured");
    EXPECT_EQ(SystemState.slotFlags[2], -1);
    EXPECT_EQ(SystemState.fontFaces[2], "Missing");
    EXPECT_TRUE(Txt_SetFontSlot(2, ""));
    EXPECT_EQ(SystemState.slotFlags[2], 0);

    // Slot 0 has no configured text, so a missing name falls back to the default face. Slot 4
    // writes slot4Face instead of faces.
    EXPECT_TRUE(Txt_SetFontSlot(0, "Missing"));
    EXPECT_EQ(FontHandleCache.faces[0], "Segoe UI");
    EXPECT_TRUE(Txt_SetFontSlot(4, "Fancy"));
    EXPECT_EQ(SystemState.slot4Face, "Fancy");
    EXPECT_TRUE(Txt_SetFontSlot(4, "Missing"));
    EXPECT_EQ(SystemState.slot4Face, "Segoe UI");
}

TEST_F(TextFontTest, LargeSizeGrowsOneListUntilTheNextClear)
{
    // The real check is used here, so real library fonts are created for DejaVu Sans.
    Txt_IsFontNameInstalled = &MdLib::IsFontNameInstalled;
    FontHandleCache.faces = {"DejaVu Sans", "DejaVu Sans", "DejaVu Sans", "DejaVu Sans"};
    FontCache_Clear();
    // The handle lands at handles[first argument][fourth][fifth][size]. Each list starts with 200
    // entries. Size 250 grows only its own list, to 251, and the neighbouring list stays at 200.
    const std::int32_t handle = FontCache_GetHandle(1, 250, 5, 3, 0);
    EXPECT_GT(handle, 0);
    EXPECT_EQ(FontHandleCache.handles[1][3][0].size(), 251u);
    EXPECT_EQ(FontHandleCache.handles[1][3][0][250], handle);
    EXPECT_EQ(FontHandleCache.handles[1][3][1].size(), 200u);
    // The same key again is a lookup, not a creation.
    EXPECT_EQ(FontCache_GetHandle(1, 250, 5, 3, 0), handle);
    EXPECT_EQ(FontHandleCache.createdCount, 1);
    FontCache_Clear();
    EXPECT_EQ(FontHandleCache.handles[1][3][0].size(), 200u);
    EXPECT_EQ(FontHandleCache.createdCount, 0);
}

TEST_F(TextFontTest, SmoothingModeChoosesTheListAndTheFontType)
{
    FontHandleCache.faces = {"DejaVu Sans", "DejaVu Sans", "DejaVu Sans", "DejaVu Sans"};
    FontHandleCache.plainType = 34;
    FontHandleCache.edgedType = 35;
    FontHandleCache.smoothingFlag = 1;
    FontCache_Clear();
    // Smoothing 0 uses list 0 with type 0. Smoothing 1 uses list 1 with the edged type 35. With
    // -1, the cache's smoothing flag 1 chooses list 1 and type 35 as well.
    const int plain = FontCache_GetHandle(0, 12, 5, 0, 0);
    const int smooth = FontCache_GetHandle(0, 12, 5, 2, 1);
    const int byDefault = FontCache_GetHandle(0, 13, 5, 2, -1);
    EXPECT_EQ(FontHandleCache.handles[0][0][0][12], plain);
    EXPECT_EQ(FontHandleCache.handles[0][2][1][12], smooth);
    EXPECT_EQ(FontHandleCache.handles[0][2][1][13], byDefault);
    int type = -1;
    int edge = -1;
    MdLib::GetFontHandleInfo(nullptr, nullptr, nullptr, plain, &type, nullptr, nullptr, nullptr);
    EXPECT_EQ(type, 0);
    MdLib::GetFontHandleInfo(nullptr, nullptr, nullptr, smooth, &type, nullptr, &edge, nullptr);
    EXPECT_EQ(type, 35);
    EXPECT_EQ(edge, 2);
    MdLib::GetFontHandleInfo(nullptr, nullptr, nullptr, byDefault, &type, nullptr, nullptr, nullptr);
    EXPECT_EQ(type, 35);
}

TEST_F(TextFontTest, CreationAfterTheHundredthEmptiesTheTableFirst)
{
    FontHandleCache.faces = {"DejaVu Sans", "DejaVu Sans", "DejaVu Sans", "DejaVu Sans"};
    FontCache_Clear();
    // Sizes 10 to 110 are 101 distinct keys, so 101 creations happen without the table being
    // emptied.
    for (int size = 10; size < 111; ++size)
        ASSERT_GT(FontCache_GetHandle(0, size, 5, 0, 0), 0) << size;
    EXPECT_EQ(FontHandleCache.createdCount, 101);
    EXPECT_NE(FontHandleCache.handles[0][0][0][10], 0);
    // Even a lookup of a key already made first empties the table.
    EXPECT_GT(FontCache_GetHandle(0, 110, 5, 0, 0), 0);
    EXPECT_EQ(FontHandleCache.createdCount, 1);
    EXPECT_EQ(FontHandleCache.handles[0][0][0][10], 0);
    EXPECT_NE(FontHandleCache.handles[0][0][0][110], 0);
}

TEST_F(TextFontTest, InstallFillsTheSceneEntryAndThicknessComesFromTheState)
{
    // Installing puts Txt_SelectFontFaces into the scene table. The thickness is read from
    // SystemState on each call, and it is restored by hand because SetUp does not save it.
    Txt_InstallServices();
    EXPECT_EQ(SceneServices.Txt_SelectFontFaces, &Txt_SelectFontFaces);
    const std::int32_t saved = SystemState.textThickness;
    SystemState.textThickness = 7;
    EXPECT_EQ(Txt_GetFontThickness(), 7);
    SystemState.textThickness = saved;
}

}  // namespace
