// Map files: the bytes are a map file in the data folder, read by MapData_LoadFile (the
// 20-byte header, descrambling, the header record, three tile layers, events and their
// pages with commands and move routes).
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "data/MapData.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::SetUpGameFolder();
    return 0;
}

static bool RunOne(const std::uint8_t* data, std::size_t size)
{
    fuzz::WriteFile(fuzz::Folder() + "/Data/MapData/Fuzz.mps", data, size);
    MapData map;
    return fuzz::ReadUntilProcessEnd([&] { MapData_LoadFile(map, "MapData/Fuzz.mps"); });
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return fuzz::RunChecked([&] { return RunOne(data, size); });
}
