/*
 * The recorder fills the effects graphics table with capture-free lambdas. Each drawing entry
 * appends one line to Calls and returns zero or a handle read from the counters below, so a test
 * can compare the whole list. Because the lambdas read ScreenW, ScreenH, FrameStep, NextGraph and
 * RenderTargetResult at call time, a test may change them after SetUp and before the code under
 * test runs. SetUp resets every counter and service before installing the recorder, and TearDown
 * resets the services again and puts the engine settings back.
 */
#pragma once

// Records the library drawing calls of the screen effects and the runtime state as short
// texts ("bright 155 255 255"), so that a test compares what was drawn with what the
// rules give. The fixture also sets a known screen size and frame step and restores every
// table it touched.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "data/EngineSettings.h"
#include "interpreter/InterpreterServices.h"
#include "map/ScreenEffects.h"

namespace effectstest {

// Shared across all lambdas; SetUp clears it so each test sees only its own calls.
inline std::vector<std::string> Calls;
// Handle given to the next blank or loaded graph, counting up from 100.
inline int NextGraph = 100;
// Fixed handle returned for every render target request.
inline int RenderTargetResult = 500;
inline std::int32_t ScreenW = 640;
inline std::int32_t ScreenH = 480;
inline std::int32_t FrameStep = 1;

// For example Join("blend", {2, 128}) gives "blend 2 128".
inline std::string Join(const char* name, std::initializer_list<long long> values)
{
    std::string text = name;
    for (long long v : values)
        text += " " + std::to_string(v);
    return text;
}

inline EffectsGraphicsCalls Recorder()
{
    EffectsGraphicsCalls c{};
    c.ChangeDrawBright = [](int r, int g, int b) { Calls.push_back(Join("bright", {r, g, b})); return 0; };
    c.ChangeBlendMode = [](int mode, int param) { Calls.push_back(Join("blend", {mode, param})); return 0; };
    c.RenderFilledBox = [](int x1, int y1, int x2, int y2, int r, int g, int b) {
        Calls.push_back(Join("box", {x1, y1, x2, y2, r, g, b}));
        return 0;
    };
    c.ChangeDrawTarget = [](int target) { Calls.push_back(Join("target", {target})); return 0; };
    c.RenderGraph = [](int x, int y, int graph, int trans) { Calls.push_back(Join("graph", {x, y, graph, trans})); return 0; };
    c.RenderGraphWithBlendImage = [](int x, int y, int graph, int trans, int blend, int border, int range) {
        Calls.push_back(Join("blendgraph", {x, y, graph, trans, blend, border, range}));
        return 0;
    };
    c.MakeRenderTargetGraph = [](int w, int h, int alpha) {
        Calls.push_back(Join("rendertarget", {w, h, alpha}));
        return RenderTargetResult;
    };
    c.MakeBlankGraph = [](int w, int h, int flag) {
        Calls.push_back(Join("blank", {w, h, flag}));
        return NextGraph++;
    };
    c.DisposeGraph = [](int graph) { Calls.push_back(Join("dispose", {graph})); return 0; };
    c.LoadBlendGraphFile = [](const char* name) {
        Calls.push_back(std::string("load ") + name);
        return NextGraph++;
    };
    c.CopyDrawTargetToGraph = [](int l, int t, int r, int b, int graph) {
        Calls.push_back(Join("copy", {l, t, r, b, graph}));
        return 0;
    };
    c.ShowMouseCursor = [](int flag) { Calls.push_back(Join("cursor", {flag})); return 0; };
    // Window geometry is answered with fixed values and left out of Calls, so cursor confinement
    // can be checked against known numbers.
    c.ClientOrigin = [](int& x, int& y) { x = 100; y = 50; return true; };
    c.WindowScaleFactor = [](double& x, double& y) { x = 1.5; y = 2.0; };
    c.ConfineCursor = [](int l, int t, int r, int b) { Calls.push_back(Join("confine", {l, t, r, b})); };
    c.ReleaseCursor = [] { Calls.push_back("release"); };
    return c;
}

class EffectsFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Copied before anything changes so TearDown can restore every setting a test alters.
        savedSettings = EngineSettings;
        Calls.clear();
        NextGraph = 100;
        RenderTargetResult = 500;
        ScreenW = 640;
        ScreenH = 480;
        FrameStep = 1;
        // Resetting must come before installing the recorder and the screen services, or the reset
        // would wipe them.
        Ev_ResetServices();
        Effects_ResetServices();
        EffectsGraphics = Recorder();
        EvServices.Engine_ScreenSize = [](std::int32_t& w, std::int32_t& h) { w = ScreenW; h = ScreenH; };
        EvServices.Engine_FrameUnits = [] { return FrameStep; };
        // A scale of 1 keeps recorded coordinates equal to screen pixels.
        EngineSettings.pixelScale = 1;
    }
    void TearDown() override
    {
        Ev_ResetServices();
        Effects_ResetServices();
        EngineSettings = savedSettings;
    }

    EngineSettingsRecord savedSettings;
};

}  // namespace effectstest
