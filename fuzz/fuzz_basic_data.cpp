// "Game.dat": the bytes are the basic game data, read by BasicGameData_LoadFile with its
// warnings on (its own header and descrambling, option bytes, texts, values, the two
// tables and the format byte at its offset).
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "data/BasicGameData.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::SetUpGameFolder();
    return 0;
}

static bool RunOne(const std::uint8_t* data, std::size_t size)
{
    const std::string path = fuzz::Folder() + "/Data/" + BasicGameData_FileName;
    fuzz::WriteFile(path, data, size);
    BasicGameDataRecord record;
    return fuzz::ReadUntilProcessEnd([&] { BasicGameData_LoadFile(record, path, true); });
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return fuzz::RunChecked([&] { return RunOne(data, size); });
}
