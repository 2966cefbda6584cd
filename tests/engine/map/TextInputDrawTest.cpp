// The plan of the per-frame text-entry draw: which interpreter's entry is drawn, in which
// colours, font type and place. The library calls that follow the plan are covered by the
// end-to-end run, which compares the drawn entry with the library's own draw.
//
// Worked out by hand from the rules: selector 0, 1, 2, 3 give font types 0, 34, 1, 35 and 4
// keeps the type (-1); position (30, 40) at pixel scale 2 draws at (60, 80); a colour
// component of -5 draws as 0.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "MapTestSupport.h"
#include "data/Database.h"
#include "data/EngineSettings.h"
#include "interpreter/EventInterpreter.h"
#include "map/GameSystemState.h"
#include "map/TextInputDraw.h"

namespace MD_FILE_LOCAL {

using maptest::MapFixture;

class TextInputDrawTest : public MapFixture {
protected:
    void SetUp() override
    {
        MapFixture::SetUp();
        savedSystem_ = SystemState;
        savedDatabase_ = SystemDatabase;
        savedSettings_ = EngineSettings;
        SystemState = GameSystemState{};
        SystemDatabase.types.assign(24, DbType{});
        DbType& colours = SystemDatabase.types[12];
        colours.slotCodes = {1000, 1001, 1002};
        colours.records.assign(13, DbData{});
        const std::int32_t values[3][3] = {{255, 128, 0}, {-5, 20, 30}, {1, 2, -1}};
        for (int d = 0; d < 3; ++d)
            colours.records[static_cast<std::size_t>(10 + d)].numbers = {values[d][0], values[d][1], values[d][2]};
        EngineSettings.pixelScale = 2;
        SystemState.overlaySizes = {30, 40};
    }

    void TearDown() override
    {
        EngineSettings = savedSettings_;
        SystemDatabase = savedDatabase_;
        SystemState = savedSystem_;
        MapFixture::TearDown();
    }

private:
    GameSystemState savedSystem_;
    Database savedDatabase_;
    EngineSettingsRecord savedSettings_;
};

TEST_F(TextInputDrawTest, NothingWithoutAnEntry)
{
    EventInterpreter top;
    top.children.emplace_back();
    TextInputPlan plan;
    EXPECT_FALSE(TextInput_Plan(top, plan));
}

TEST_F(TextInputDrawTest, OnlyTheInnermostChildsEntryIsDrawn)
{
    EventInterpreter top;
    top.textEntryHandle = 5;
    top.children.emplace_back();
    top.children.front().children.emplace_back();
    top.children.front().children.emplace_back();
    TextInputPlan plan;
    // The caller's entry is not drawn while a child runs.
    EXPECT_FALSE(TextInput_Plan(top, plan));
    top.children.front().children.front().textEntryHandle = 9;
    ASSERT_TRUE(TextInput_Plan(top, plan));
    EXPECT_EQ(plan.handle, 9);
    EXPECT_EQ(plan.x, 60);
    EXPECT_EQ(plan.y, 80);
    const std::array<std::array<std::int32_t, 3>, 3> colours{{{255, 128, 0}, {0, 20, 30}, {1, 2, 0}}};
    EXPECT_EQ(plan.colours, colours);
}

TEST_F(TextInputDrawTest, FontSelectorGivesTheLibraryType)
{
    EventInterpreter top;
    top.textEntryHandle = 3;
    struct Case {
        std::int32_t selector;
        int type;
    };
    for (const Case c : {Case{0, 0}, Case{1, 34}, Case{2, 1}, Case{3, 35}, Case{4, -1}, Case{-1, -1}}) {
        SystemState.overlayMode = c.selector;
        TextInputPlan plan;
        ASSERT_TRUE(TextInput_Plan(top, plan));
        EXPECT_EQ(plan.fontType, c.type) << c.selector;
    }
}

}  // namespace
