// The tile-map drawer on a running headless library (software screen 640 x 480 at 32
// bits), its images PNG files written by the test into its folder and loaded and cut as
// the graphic cache cuts them; and the plain pixel copies with which the tests compose the
// picture they expect.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "ImageWriter.h"
#include "MdGraphics.h"
#include "MdGraphicsDraw.h"
#include "MdGraphicsScreen.h"
#include "MdGraphicsState.h"
#include "MdSystem.h"
#include "data/EngineSettings.h"
#include "data/SceneServices.h"
#include "interpreter/InterpreterServices.h"
#include "library/GraphicsRunSupport.h"
#include "map/GameSystemState.h"
#include "map/MapState.h"
#include "map/RuntimeState.h"
#include "map/TileMapDrawer.h"

namespace tile_run {

inline std::map<std::string, std::vector<int>> Cache;
inline std::u16string (*PathOfName)(const std::string&) = nullptr;
// The reports of the error window, "first|second|third".
inline std::vector<std::string> Reports;

// The graphic cache's loading in a few lines: the whole image, then the parts of the
// asked division (counts, or with cellSizeFlag 1 the part size) row by row.
inline bool LoadCut(int columns, int rows, int cellSizeFlag, const std::string& name)
{
    if (Cache.count(name) != 0)
        return true;
    const int whole = MdLib::LoadGraphFromFileW(PathOfName(name).c_str(), 0, 0, 0);
    if (whole == -1)
        return false;
    int w = 0;
    int h = 0;
    MdLib::QueryGraphSize(whole, &w, &h);
    if (cellSizeFlag == 1) {
        columns = w / columns;
        rows = h / rows;
    }
    std::vector<int> handles{whole};
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            handles.push_back(MdLib::DeriveSubGraph(c * (w / columns), r * (h / rows), w / columns, h / rows, whole));
    Cache[name] = handles;
    return true;
}

inline const std::vector<int>* CachedHandles(const std::string& name)
{
    auto found = Cache.find(name);
    return found == Cache.end() ? nullptr : &found->second;
}

// A 640 x 480 screen at 32 bits, a tile size of 32, the game-system state fresh with the
// tile mode given, and the drawer loading through LoadCut; everything restored afterwards.
class TileDrawRunTest : public graphics_run::GraphicsRunTest {
protected:
    explicit TileDrawRunTest(int tileMode) : tileMode_(tileMode) {}

    void SetUp() override
    {
        GraphicsRunTest::SetUp();
        savedSettings_ = EngineSettings;
        savedGraphics_ = MapDrawGraphics;
        savedState_ = SystemState;
        EngineSettings.screenWidth = 640;
        EngineSettings.screenHeight = 480;
        EngineSettings.pixelScale = 1;
        EngineSettings.tileSize = 32;
        EngineSettings.language = 0;
        SystemState = GameSystemState{};
        SystemState.tileMode = tileMode_;
        SystemState.smoothDrawing = 0;
        Ev_ResetServices();
        Scene_ResetServices();
        Reports.clear();
        EvServices.ErrWin_Show = [](bool, const std::string& a, const std::string& b, const std::string& c) {
            Reports.push_back(a + "|" + b + "|" + c);
        };
        Runtime.tileDrawingValues.fill(-99999);
        Runtime.mode1RebuildRequest = 0;
        Cache.clear();
        static TileDrawRunTest* self = nullptr;
        self = this;
        PathOfName = [](const std::string& name) { return self->PathOf(name.c_str()); };
        MapDrawGraphics = MapDraw_LibraryGraphics();
        MapDrawGraphics.loadGraphic = &LoadCut;
        MapDrawGraphics.cachedHandles = &CachedHandles;

        ASSERT_EQ(MdLib::ChangeGraphMode(640, 480, 32, 0), 0);
        ASSERT_EQ(MdLib::InitializeLibrary(), 0);
        ASSERT_EQ(MdLib::ChangeDrawTarget(MdLib::DRAW_TARGET_BACK), 0);
    }

    void TearDown() override
    {
        MapDrawer = MapDraw{};
        Map_Current() = MapState{};
        MapDrawGraphics = savedGraphics_;
        EngineSettings = savedSettings_;
        SystemState = savedState_;
        Runtime.tileDrawingValues.fill(-99999);
        Runtime.mode1RebuildRequest = 0;
        Ev_ResetServices();
        Scene_ResetServices();
        Cache.clear();
        GraphicsRunTest::TearDown();
    }

    void Write(const char* name, const GameData::RgbaImage& image)
    {
        GameData::WritePng((folder_ / name).string(), image);
    }

private:
    int tileMode_;
    EngineSettingsRecord savedSettings_;
    MapDrawGraphicsTable savedGraphics_;
    GameSystemState savedState_;
};

inline std::uint32_t Rgb(const GameData::RgbaPixel& p)
{
    return (std::uint32_t{p.r} << 16) | (std::uint32_t{p.g} << 8) | p.b;
}

// Paints the opaque pixels of a w x h block of the source at (sx, sy) onto a 640-wide
// picture at (dx, dy).
inline void Paint(std::vector<std::uint32_t>& picture, const GameData::RgbaImage& source, int sx, int sy, int w,
                  int h, int dx, int dy)
{
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const GameData::RgbaPixel& p = source.At(sx + x, sy + y);
            if (p.a == 255)
                picture[static_cast<std::size_t>(dy + y) * 640 + static_cast<std::size_t>(dx + x)] = Rgb(p);
        }
}

}  // namespace tile_run
