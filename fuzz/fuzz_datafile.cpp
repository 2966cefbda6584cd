// The ground of every data file: the 10-byte header, the descrambler and the cursor that
// every loader parses with. The bytes are a whole data file, read by DataFile_ReadWhole
// and opened by DataFile_OpenBody (plain or descrambled by the header's seeds, texts
// UTF-8 or in the data code page); the descrambled body then drives the cursor itself,
// each byte choosing the next read (numbers, texts with their conversion, byte blocks,
// skips, the count test), and the closing sum test runs over what was read.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::SetUpGameFolder();
    return 0;
}

static bool RunOne(const std::uint8_t* data, std::size_t size)
{
    const std::string path = fuzz::Folder() + "/Data/BasicData/Fuzz.dat";
    fuzz::WriteFile(path, data, size);
    std::vector<std::uint8_t> storage;
    DataFileCursorRelease release;
    if (DataFile_ReadWhole(path, storage) != DataFileLoadResult::Ok)
        return true;
    DataFileCursorRecord& in = DataFileCursor;
    try {
        if (!DataFile_OpenBody(DataFilePlainFlag, path.c_str()))
            return true;
        std::vector<std::uint8_t> block;
        std::uint8_t bytes[32];
        while (!in.overrun && in.Remaining() > 0) {
            const std::uint8_t op = in.ReadByte();
            switch (op % 7) {
            case 0: in.ReadInt32(); break;
            case 1: in.ReadText(); break;
            case 2: in.ReadSignedByte(); break;
            case 3: in.ReadBytes(bytes, op >> 3); break;
            case 4: in.ReadByteBlock(in.ReadInt32(), block); break;
            case 5: in.Skip(in.PeekInt32() & 0xFF); break;
            default: in.CanHold(in.ReadInt32(), op >> 3); break;
            }
        }
        DataFile_CheckBodySum(path.c_str());
    } catch (const fuzz::ProcessEnd&) {
        return false;
    }
    return true;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return fuzz::RunChecked([&] { return RunOne(data, size); });
}
