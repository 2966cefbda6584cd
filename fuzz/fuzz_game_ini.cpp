// "Game.ini": the bytes are the settings file beside the executable, read by Ini_Read
// into its five out-values and the engine settings (which are put back after each
// input, so that every input starts from the same settings).
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "data/GameIni.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::SetUpGameFolder();
    return 0;
}

static bool RunOne(const std::uint8_t* data, std::size_t size)
{
    fuzz::WriteFile(fuzz::Folder() + "/Game.ini", data, size);
    const EngineSettingsRecord saved = EngineSettings;
    int start = 0, softMode = 0, windowMode = 0, seAndBgm = 0, frameSkip = 0;
    Ini_Read(start, softMode, windowMode, seAndBgm, frameSkip);
    EngineSettings = saved;
    return true;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return fuzz::RunChecked([&] { return RunOne(data, size); });
}
