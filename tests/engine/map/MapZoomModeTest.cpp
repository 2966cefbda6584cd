// The zoom mode the scene's row buckets take from the map's zoom.
//
// Worked out by hand (chip size 32, focus y 240): the screen's top shows the unzoomed
// y = 240 - 240 x 100 / z: zoom 200 gives 120, row 3; zoom 50 gives -240, row -7.5 rounded
// down to -8; zoom 300 gives 160, row 5; zoom 100 is plain.
#include <gtest/gtest.h>

#include "MapTestSupport.h"
#include "data/EngineSettings.h"
#include "map/MapState.h"
#include "map/MapZoomMode.h"

namespace MD_FILE_LOCAL {

using maptest::MapFixture;

class MapZoomModeTest : public MapFixture {
protected:
    void SetUp() override
    {
        MapFixture::SetUp();
        savedSettings_ = EngineSettings;
        EngineSettings.tileSize = 32;
    }
    void TearDown() override
    {
        EngineSettings = savedSettings_;
        MapFixture::TearDown();
    }

private:
    EngineSettingsRecord savedSettings_;
};

TEST_F(MapZoomModeTest, ZoomedWhileThePercentageIsNot100)
{
    struct Case {
        int percent;
        int mode;
        int row;
    };
    for (const Case c : {Case{200, 1, 3}, Case{50, 1, -8}, Case{300, 1, 5}, Case{100, 0, 77}}) {
        Map_Current().zoom[9] = 240;
        Map_Current().zoom[10] = c.percent;
        int percent = 77;
        int row = 77;
        EXPECT_EQ(MapDraw_ZoomMode(percent, row), c.mode) << c.percent;
        EXPECT_EQ(row, c.row) << c.percent;
        EXPECT_EQ(percent, c.mode == 1 ? c.percent : 77);
    }
}

}  // namespace
