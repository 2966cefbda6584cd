// The window-procedure hook that tracks maximising, and the monitor list callback.
#include <gtest/gtest.h>

#include "app/AppWindowHooks.h"
#include "data/EngineSettings.h"

namespace MD_FILE_LOCAL {

// A maximise does not say whose it is: the engine's mark on its own maximise stays until
// a restore.
TEST(AppWindowHooksTest, SysCommandTracksMaximised)
{
    using Own = EngineSettingsRecord::OwnMaximise;
    const int saved = EngineSettings.maximised;
    const Own savedOwn = EngineSettings.ownMaximise;
    struct Step {
        UINT message;
        WPARAM wParam;
        int maximised;
        Own own;
    };
    const Step steps[] = {
        {WM_SYSCOMMAND, 61488, 1, Own::FromWindowManager},       // SC_MAXIMIZE
        {WM_SYSCOMMAND, 0xF010, 1, Own::FromWindowManager},      // a move leaves it
        {0x0005, 61728, 1, Own::FromWindowManager},              // not a system command
        {WM_SYSCOMMAND, 61728, 0, Own::None},                    // SC_RESTORE
        {WM_SYSCOMMAND, 61488 | 2, 1, Own::None},                // maximise by a caption double-click
        {WM_SYSCOMMAND, 61728 | 2, 0, Own::None},
    };
    EngineSettings.maximised = 0;
    EngineSettings.ownMaximise = Own::FromWindowManager;
    for (const Step& step : steps) {
        EXPECT_EQ(App_SysCommandHook(nullptr, step.message, step.wParam, 0), 0);
        EXPECT_EQ(EngineSettings.maximised, step.maximised) << step.wParam;
        EXPECT_EQ(EngineSettings.ownMaximise, step.own) << step.wParam;
    }
    EngineSettings.maximised = saved;
    EngineSettings.ownMaximise = savedOwn;
}

TEST(AppWindowHooksTest, MonitorListKeepsThirtyTwo)
{
    MonitorRectList list;
    for (int i = 0; i < 40; ++i) {
        RECT rect{i, 0, i + 100, 50};
        EXPECT_EQ(App_MonitorEnumProc(nullptr, nullptr, &rect, reinterpret_cast<LPARAM>(&list)), 1);
    }
    ASSERT_EQ(list.count, 32);
    EXPECT_EQ(list.rects[0].left, 0);
    EXPECT_EQ(list.rects[31].left, 31);
    EXPECT_EQ(list.rects[31].right, 131);
}

}  // namespace
