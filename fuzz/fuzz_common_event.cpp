// Common events, both files that hold them. A leading byte chooses: even, the rest is
// "BasicData/CommonEvent.dat" read by CommonEv_LoadFile (10-byte header, descrambling,
// records of every version); odd, a ".common" export file read by CommonEv_InsertFromFile
// at the event number given by the byte's upper bits.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "data/CommonEvent.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::SetUpGameFolder();
    return 0;
}

static bool RunOne(const std::uint8_t* data, std::size_t size)
{
    fuzz::Input input(data, size);
    const std::uint8_t selector = input.Byte();
    CommonEventList_Resize(10);
    return fuzz::ReadUntilProcessEnd([&] {
        if ((selector & 1) == 0) {
            fuzz::WriteFile(fuzz::Folder() + "/Data/BasicData/CommonEvent.dat", input.Here(), input.Left());
            CommonEv_LoadFile("BasicData/CommonEvent.dat");
        } else {
            const std::string path = fuzz::Folder() + "/Fuzz.common";
            fuzz::WriteFile(path, input.Here(), input.Left());
            CommonEv_InsertFromFile(path, selector >> 1);
        }
    });
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return fuzz::RunChecked([&] { return RunOne(data, size); });
}
