#pragma once

// A test on the real library started headless with graphics installed (SDL's dummy
// driver), keeping every frame the layer presents. Start the library in the test (after
// choosing a screen mode); TearDown shuts it down and puts back every process-wide table
// the installation filled, so that no other test of the process sees graphics installed.

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "MdGraphics.h"
#include "MdGraphicsScreen.h"
#include "MdInput.h"
#include "MdMemImg.h"
#include "MdSystem.h"
#include "MdWindow.h"
#include "MemoryTestSupport.h"
#include "PlatformPresent.h"

namespace graphics_run {

// One presented frame: XRGB8 pixels, top row first.
struct Frame {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
    std::uint32_t At(int x, int y) const
    {
        return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] &
               0x00FFFFFFu;
    }
};

// The library's process-wide tables that the graphics installation fills, and the
// graphics state that a start changes.
struct SavedHooks {
    MdLib::GraphicsStartHooks start = MdLib::GraphicsStart;
    MdLib::GraphicsSystemState system = MdLib::GraphicsSystem;
    MdLib::LibraryComponentHooks components = MdLib::LibraryComponents;
    MdLib::WindowGraphicsHooks window = MdLib::WindowGraphics;
    MdLib::GraphicsStateHooks state = MdLib::GraphicsStateServices;
    MdLib::SoftwareDisplayHooks software = MdLib::SoftwareDisplay;
    MdLib::InputGraphicsHooks input = MdLib::InputGraphics;
    void Restore() const
    {
        MdLib::GraphicsStart = start;
        MdLib::GraphicsSystem = system;
        MdLib::LibraryComponents = components;
        MdLib::WindowGraphics = window;
        MdLib::GraphicsStateServices = state;
        MdLib::SoftwareDisplay = software;
        MdLib::InputGraphics = input;
    }
};

class GraphicsRunTest : public memory_test::WindowFolderTest {
protected:
    void SetUp() override
    {
        using namespace MdLib;
        WindowFolderTest::SetUp();
        saved_ = SavedHooks{};
        std::memset(&MainWindow, 0, sizeof(MainWindow));
        GraphicsSystem = GraphicsSystemState{};
        GraphicsSystem.requestedWidth = 640;
        GraphicsSystem.requestedHeight = 480;
        GraphicsSystem.selectedMode = DisplayModeEntry{-1, -1, -1, -1};
        SetMemImgDefaultColorType(MEMIMG_COLORTYPE_R5G6B5);
        ResetGraphCreateSettings();
        GraphLoadAlphaImageFlag = 0;
        InstallGraphicsSystem();
        SetWindowModeFlag(1);
        frames_.clear();
        Platform::SetFrameObserver([this](const Platform::PresentedFrame& frame) {
            Frame copy;
            copy.width = frame.width;
            copy.height = frame.height;
            copy.pixels.assign(frame.pixels,
                               frame.pixels + static_cast<std::size_t>(frame.width) * static_cast<std::size_t>(frame.height));
            frames_.push_back(std::move(copy));
        });
    }

    void TearDown() override
    {
        using namespace MdLib;
        Platform::SetFrameObserver(nullptr);
        ShutdownLibrary();
        FreeDisplayList();
        saved_.Restore();
        std::memset(&MainWindow, 0, sizeof(MainWindow));
        // The process-wide colour state as it is before any graphics start.
        SetScreenColorCodeMode(0, 32);
        SetMemImgDefaultColorType(MEMIMG_COLORTYPE_R5G6B5);
        WindowFolderTest::TearDown();
    }

    std::vector<Frame> frames_;
    SavedHooks saved_;
};

}  // namespace graphics_run
