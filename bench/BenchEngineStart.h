#pragma once

// The start of a benchmark that runs engine code on the library: SDL's dummy drivers, no
// log file, a window of width x height in 32 bits drawn in software into the back
// buffer, and the engine's services installed as at the program's start.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include "MdBase.h"
#include "MdGraphics.h"
#include "MdGraphicsScreen.h"
#include "MdGraphicsState.h"
#include "MdLog.h"
#include "MdSystem.h"
#include "MdWindow.h"
#include "app/AppInternal.h"

// charCodeFormat: the library's character code, set before the graphics start; 0 keeps
// the library's own. False when the library does not start.
inline bool StartEngineBench(int* argc, char** argv, int width, int height, int charCodeFormat = 0)
{
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    benchmark::Initialize(argc, argv);
    MdLib::SetLogOutputFlag(0);
    MdLib::InstallGraphicsSystem();
    MdLib::SetWindowModeFlag(1);
    MdLib::ToggleHardwareRendering(0);
    if (charCodeFormat != 0)
        MdLib::SetCharCodeFormatPublic(charCodeFormat);
    MdLib::ChangeGraphMode(width, height, 32, 0);
    if (MdLib::InitializeLibrary() != 0)
        return false;
    MdLib::ChangeDrawTarget(MdLib::DRAW_TARGET_BACK);
    App_InstallServices();
    return true;
}
