// Character-code conversion: the bytes after three leading ones are a text in a source
// code, converted by TranscodeString to a destination code (the leading bytes choose both
// codes, a given or open source length, and a destination that is measured first and
// then made exactly as big, or smaller). The same text is then measured and decoded
// character by character, counted, and decoded whole into codes, as the library's string
// routines do with texts they did not make.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzText.h"
#include "MdBase.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    MdLib::SetCharCodeFormatPublic(MdLib::MD_CHARCODE_UTF8);
    return 0;
}

static bool RunOne(const std::uint8_t* data, std::size_t size)
{
    if (size < 3)
        return true;
    const int sourceCode = fuzz::PickCharCode(data[0]);
    const int destCode = fuzz::PickCharCode(data[1]);
    const std::uint8_t flags = data[2];
    fuzz::UnitText text(data + 3, size - 3, sourceCode);
    const std::size_t unit = fuzz::UnitSizeOf(sourceCode);
    const int sourceLength = (flags & 1) != 0 ? static_cast<int>(text.ByteCount() / unit) - (flags >> 6) : -1;

    // Measured, then converted into a block of the measured size (or less).
    const int needed = MdLib::TranscodeString(text.Bytes(), sourceLength, sourceCode, nullptr, 0, destCode);
    if (needed > 0) {
        const int shrink = (flags >> 1) & 0x1F;
        const int destSize = needed > shrink ? needed - shrink : 0;
        std::vector<std::uint8_t> dest(static_cast<std::size_t>(destSize));
        MdLib::TranscodeString(text.Bytes(), sourceLength, sourceCode, dest.data(), destSize, destCode);
    }

    // Character by character, as a walker of the text steps.
    const std::uint8_t* p = static_cast<const std::uint8_t*>(text.Bytes());
    const std::uint8_t* end = p + text.ByteCount();
    while (p < end) {
        int bytes = 0;
        const std::uint32_t code = MdLib::ReadCharCode(p, sourceCode, &bytes);
        const int measured = MdLib::MeasureCharBytes(p, sourceCode);
        if (bytes <= 0 || measured <= 0 || code == 0)
            break;
        MdLib::TranscodeChar(code, sourceCode, destCode);
        p += bytes;
    }
    MdLib::CountCharsByCode(text.Bytes(), sourceCode);
    MdLib::GetStringLengthByCode(sourceCode, text.Bytes());
    const int codeBytes = MdLib::GetStringByteSizeByCode(text.Bytes(), sourceCode, nullptr);
    if (codeBytes > 0) {
        std::vector<std::uint32_t> codes(static_cast<std::size_t>(codeBytes) / 4);
        MdLib::GetStringByteSizeByCode(text.Bytes(), sourceCode, codes.data());
    }
    return true;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return fuzz::RunChecked([&] { return RunOne(data, size); });
}
