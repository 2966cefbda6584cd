// What the targets of the character-code readers share: the table of codes an input byte
// picks from (every CharCodeFormat, and one the library does not support), and a text
// taken from the input in a chosen code, ended by zero units.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzHeap.h"
#include "MdChar.h"

namespace fuzz {

inline constexpr int CharCodes[] = {
    MdLib::MD_CHARCODE_SHIFTJIS, MdLib::MD_CHARCODE_GB2312,   MdLib::MD_CHARCODE_UHC,
    MdLib::MD_CHARCODE_BIG5,     MdLib::MD_CHARCODE_WINDOWS_1252, MdLib::MD_CHARCODE_ISO_IEC_8859_15,
    MdLib::MD_CHARCODE_ASCII,    MdLib::MD_CHARCODE_UTF16LE,  MdLib::MD_CHARCODE_UTF16BE,
    MdLib::MD_CHARCODE_UTF32LE,  MdLib::MD_CHARCODE_UTF32BE,  MdLib::MD_CHARCODE_UTF8,
    12345,   // unsupported
};
inline constexpr std::size_t CharCodeCount = sizeof(CharCodes) / sizeof(CharCodes[0]);

inline int PickCharCode(std::uint8_t byte)
{
    return CharCodes[byte % CharCodeCount];
}

inline std::size_t UnitSizeOf(int code)
{
    const int unit = MdLib::GetCharCodeUnitSize(code);
    return unit > 0 ? static_cast<std::size_t>(unit) : 1;
}

// The bytes cut to whole units of the code and followed by one zero unit, in a block of
// exactly that size (new storage is aligned for any unit), so that a read past the
// terminator is caught.
class UnitText {
public:
    UnitText(const std::uint8_t* data, std::size_t size, int code)
    {
        const std::size_t unit = UnitSizeOf(code);
        bytes_ = size / unit * unit;
        storage_.assign(bytes_ + unit, 0);
        std::copy(data, data + bytes_, storage_.begin());
    }
    const void* Bytes() const { return storage_.data(); }
    void* Bytes() { return storage_.data(); }
    std::size_t ByteCount() const { return bytes_; }

private:
    std::vector<std::uint8_t> storage_;
    std::size_t bytes_ = 0;
};

}  // namespace fuzz
