// Tile sets: the bytes are "BasicData/TileSetData.dat", read by TileSetList_LoadFile (the
// 10-byte header, descrambling, the four record versions and their upgrade).
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "data/TileSet.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::SetUpGameFolder();
    return 0;
}

static bool RunOne(const std::uint8_t* data, std::size_t size)
{
    fuzz::WriteFile(fuzz::Folder() + "/Data/" + TileSet_FileName, data, size);
    TileSetList list;
    return fuzz::ReadUntilProcessEnd([&] { TileSetList_LoadFile(list); });
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return fuzz::RunChecked([&] { return RunOne(data, size); });
}
