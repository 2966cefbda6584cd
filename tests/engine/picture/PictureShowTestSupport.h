// Ground of the show, move and update tests: a running headless library with a data
// folder of its own (DataImageTest), the global picture list, image cache, map view and
// game-system values saved and put back, and the show and move calls with named operands
// (each defaulting to what a plain command passes).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "data/EngineSettings.h"
#include "engine/picture/DataImageTestSupport.h"
#include "interpreter/EventPosition.h"
#include "map/GameSystemState.h"
#include "map/MapState.h"
#include "picture/Picture.h"
#include "picture/PictureList.h"
#include "picture/PictureShow.h"
#include "picture/PictureUpdate.h"

namespace picture_show_test {

using data_image_test::Reports;

// "Unchanged" as the commands pass it, written out again here on purpose.
inline constexpr std::int32_t Keep = -1000000;

struct ShowArgs {
    std::int32_t splitX = 1, splitY = 1;
    std::int32_t x = 0, y = 0;
    std::int32_t pattern = 1, opacity = 255, blendWord = 0, frames = 0;
    std::int32_t zoomX = 100, zoomY = 100, angle = 0, anchor = 0;
    std::int32_t colour = 0x646464, delay = 0, relative = 0, mode = 0;
};

inline void Show(Picture& picture, const std::string& name, const ShowArgs& a)
{
    Pic_ShowFromFile(picture, a.splitX, a.splitY, a.x, a.y, a.pattern, a.opacity, a.blendWord, a.frames, a.zoomX,
                     a.zoomY, a.angle, a.anchor, a.colour, a.delay, a.relative, a.mode, name);
}

struct MoveArgs {
    std::int32_t x = 0, y = 0;
    std::int32_t pattern = Keep, opacity = Keep, blend = 15, frames = 0;
    std::int32_t zoomX = Keep, zoomY = Keep, angle = Keep;
    std::int32_t colour = 0x1000000, delay = 0, relative = 0;
};

inline void Move(Picture& picture, const MoveArgs& a)
{
    Pic_Move(picture, a.x, a.y, a.pattern, a.opacity, a.blend, a.frames, a.zoomX, a.zoomY, a.angle, a.colour,
             a.delay, a.relative);
}

class PictureShowTest : public data_image_test::DataImageTest {
protected:
    void SetUp() override
    {
        DataImageTest::SetUp();
        savedSystem_ = SystemState;
        savedScrollX_ = Map_Current().scrollX;
        savedScrollY_ = Map_Current().scrollY;
        Map_Current().scrollX = 0;
        Map_Current().scrollY = 0;
        EngineSettings.frameUnits = 1;
        PicList_Clear(Pictures, true);
        PictureImageCache = PictureImageCacheRecord{};
        EvDebugOutput = EvDebugOutputState{};
    }

    void TearDown() override
    {
        PicList_Clear(Pictures, true);
        PictureImageCache = PictureImageCacheRecord{};
        EvDebugOutput = EvDebugOutputState{};
        Map_Current().scrollX = savedScrollX_;
        Map_Current().scrollY = savedScrollY_;
        SystemState = savedSystem_;
        DataImageTest::TearDown();
    }

    static Picture Fresh(std::int32_t id = 1)
    {
        Picture picture;
        Picture_Construct(picture);
        picture.id = id;
        return picture;
    }

    // A report as the error window's log shows it: its three lines.
    static std::string ReportOf(const std::string& first, const std::string& second, const std::string& third)
    {
        return first + "\n" + second + "\n" + third;
    }

private:
    GameSystemState savedSystem_;
    std::int32_t savedScrollX_ = 0;
    std::int32_t savedScrollY_ = 0;
};

}  // namespace picture_show_test
