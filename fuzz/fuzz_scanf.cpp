// The scanning engine with a format from outside: after four leading bytes (the engine
// code the input and format are in, the library and wide codes with the wide interface,
// and the format's length) come the format and then the text scanned, read by
// ScanStringByCode.
//
// Every conversion stores through at most one pointer, so the format is cut before its
// seventeenth '%' byte and each call passes sixteen pointers, each to its own block large
// enough for any conversion of this input: a number, or every character of the input in
// a code of four bytes and a terminator.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzText.h"
#include "MdBase.h"
#include "MdScanf.h"

namespace {

constexpr int MaxArguments = 16;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    MdLib::SetCharCodeFormatPublic(MdLib::MD_CHARCODE_UTF8);
    return 0;
}

static bool RunOne(const std::uint8_t* data, std::size_t size)
{
    if (size < 4)
        return true;
    const int engineCode = fuzz::PickCharCode(data[0]);
    const int libraryCode = fuzz::PickCharCode(data[1]);
    const int wideCode = fuzz::PickCharCode(data[2] & 0x7F);
    const int wideInterface = data[2] >> 7;
    const std::size_t rest = size - 4;
    std::size_t formatBytes = data[3] % (rest + 1);
    const std::uint8_t* formatData = data + 4;
    const std::uint8_t* inputData = formatData + formatBytes;
    const std::size_t inputBytes = rest - formatBytes;
    int takers = 0;
    for (std::size_t i = 0; i < formatBytes; ++i) {
        if (formatData[i] == '%' && ++takers > MaxArguments) {
            formatBytes = i;
            break;
        }
    }
    const std::size_t unit = fuzz::UnitSizeOf(engineCode);
    fuzz::UnitText format(formatData, formatBytes / unit * unit, engineCode);
    fuzz::UnitText input(inputData, inputBytes / unit * unit, engineCode);

    const std::size_t blockBytes = (inputBytes + 2) * 4 + 16;
    std::vector<std::vector<std::uint64_t>> blocks(MaxArguments, std::vector<std::uint64_t>(blockBytes / 8 + 1));
    auto b = [&](int i) { return static_cast<void*>(blocks[static_cast<std::size_t>(i)].data()); };
    MdLib::ScanStringByCode(engineCode, wideInterface, libraryCode, wideCode, input.Bytes(), format.Bytes(), b(0), b(1),
                            b(2), b(3), b(4), b(5), b(6), b(7), b(8), b(9), b(10), b(11), b(12), b(13), b(14), b(15));
    return true;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return fuzz::RunChecked([&] { return RunOne(data, size); });
}
