// Ground of the layout and query tests, which work on picture records alone: the engine
// settings and the current map saved and put back, a 640 x 480 screen at pixel scale 1 on
// an empty map, and a shown image picture built by hand.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "data/EngineSettings.h"
#include "map/MapState.h"
#include "picture/Picture.h"

namespace picture_record_test {

class PictureRecordTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedSettings_ = EngineSettings;
        savedMap_ = Map_Current();
        EngineSettings.pixelScale = 1;
        EngineSettings.screenWidth = 640;
        EngineSettings.screenHeight = 480;
        Map_Current() = MapState{};
    }

    void TearDown() override
    {
        Map_Current() = savedMap_;
        EngineSettings = savedSettings_;
    }

    // An image picture of one part w x h at (x, y), shown, opaque, top-left anchor.
    static Picture Shown(double x, double y, std::int32_t w, std::int32_t h)
    {
        Picture p;
        Picture_Construct(p);
        p.id = 1;
        p.unshown = 0;
        p.targetX = p.startX = x;
        p.targetY = p.startY = y;
        p.partWidth = p.startPartWidth = w;
        p.partHeight = p.startPartHeight = h;
        p.opacity = p.startOpacity = 255;
        p.parts = {101};
        p.framesTotal = 1;
        return p;
    }

private:
    EngineSettingsRecord savedSettings_;
    MapState savedMap_;
};

}  // namespace picture_record_test
