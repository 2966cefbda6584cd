// Showing the screen snapshot: every show from "<SCREENSHOT>" asks for a renewed
// capture, and the capture is taken once a frame however many shows ask for it.
#include <gtest/gtest.h>

#include "MdGraphics.h"
#include "engine/picture/PictureShowTestSupport.h"
#include "map/ScreenEffects.h"

namespace MD_FILE_LOCAL {

using namespace picture_show_test;

int Captures = 0;

class PictureSnapshotShowTest : public PictureShowTest {
protected:
    void SetUp() override
    {
        PictureShowTest::SetUp();
        saved_ = EffectsServices;
        Captures = 0;
        EffectsServices.MakeXrgb8SoftImage = [](int, int) { return 7; };
        EffectsServices.CaptureDrawTargetToSoftImage = [](int, int, int, int, int image) {
            Captures += image == 7 ? 1 : 100;
            return 0;
        };
        EffectsServices.MakeGraphFromSoftImage = [](int) { return MdLib::MakeBlankGraph(64, 48, 0); };
        SystemState.screenSnapshot = -1;
        SystemState.screenSnapshotImage = -1;
        SystemState.screenSnapshotRequest = 0;
        SystemState.screenSnapshotTaken = 0;
    }
    void TearDown() override
    {
        if (SystemState.screenSnapshot != -1)
            MdLib::DisposeGraph(SystemState.screenSnapshot);
        EffectsServices = saved_;
        PictureShowTest::TearDown();
    }
    EffectsServiceTable saved_;
};

TEST_F(PictureSnapshotShowTest, EveryFrameThatShowsTheScreenshotCapturesItOnce)
{
    Picture first = Fresh(1);
    Picture second = Fresh(2);
    const ShowArgs a;
    struct Step {
        const char* what;
        bool newFrame;
        Picture* picture;
        int captures;   // after the step
    };
    const Step steps[] = {
        {"first show", false, &first, 1},
        {"second show in the same frame", false, &second, 1},
        {"a show in the next frame", true, &first, 2},
        {"and another in that frame", false, &second, 2},
        {"a show two frames on", true, &second, 3},
    };
    int before = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.newFrame)
            SysState_UpdateEffects(SystemState);
        Show(*step.picture, "<SCREENSHOT>", a);
        EXPECT_EQ(Captures, step.captures);
        EXPECT_EQ(step.picture->image, SystemState.screenSnapshot);
        // A capture answers the request; a show that found this frame's capture taken
        // leaves its request standing (only a show takes the screen snapshot).
        if (step.captures != before) {
            EXPECT_EQ(SystemState.screenSnapshotRequest, 0);
        }
        EXPECT_EQ(SystemState.screenSnapshotTaken, 1);
        before = step.captures;
    }
}

}  // namespace
