// The printing engine with a format from outside (a script's or a catalogue text): the
// bytes after four leading ones are the format in the engine's code, formatted by
// FormatStringNByCode into an output of the size chosen. The leading bytes choose the
// engine, library and wide codes, the wide interface and the output size.
//
// The arguments: every conversion takes one argument, and so does every '*', so a format
// is cut before its seventeenth '%' or '*' byte, and each call passes sixteen pointers and
// then sixteen doubles. On x86-64 (System V) integer and pointer arguments and doubles
// beyond the eighth come from one overflow area in call order, the first eight doubles
// from their own registers: so whatever the conversions ask for, integer and pointer reads
// always land on one of the sixteen pointers, and double reads on a double or a pointer's
// bits. The pointers point into one page at a fixed address whose low 32 bits are small,
// so that an integer read of a pointer gives a small width or number, and each points at
// a short text ended by zero units of any size.
#include <sys/mman.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "FuzzText.h"
#include "MdBase.h"
#include "MdPrintf.h"

#if !defined(__x86_64__)
#error "the argument layout of this target assumes the x86-64 System V calling convention"
#endif

namespace {

constexpr int MaxArguments = 16;
constexpr std::size_t SlotBytes = 32;
std::uint8_t* Page = nullptr;

void MakeArgumentPage()
{
    void* page = mmap(reinterpret_cast<void*>(0x200000000000ull), 4096, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    if (page == MAP_FAILED)
        page = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    Page = static_cast<std::uint8_t*>(page);
    // Texts that read as something in every code: ASCII, a Shift-JIS pair, UTF-8 and a
    // UTF-16 unit; each slot ends in at least 8 zero bytes.
    static const char* const texts[] = {"Ab", "\x82\xA0z", "\xE3\x81\x82!", "x\0y", "%d%s", "", "0123456789ABCDEF", "Q"};
    for (int i = 0; i < MaxArguments; ++i) {
        const char* text = texts[i % 8];
        const std::size_t length = i % 8 == 3 ? 3 : std::strlen(text);
        std::memcpy(Page + i * SlotBytes, text, length);
    }
}

const void* Arg(int i)
{
    return Page + i * SlotBytes;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    MdLib::SetCharCodeFormatPublic(MdLib::MD_CHARCODE_UTF8);
    MakeArgumentPage();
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
    const std::size_t outUnits = data[3] == 255 ? 4096 : data[3];

    // The format, cut before its seventeenth argument-taking byte.
    const std::size_t unit = fuzz::UnitSizeOf(engineCode);
    std::size_t formatBytes = size - 4;
    int takers = 0;
    for (std::size_t i = 0; i < formatBytes; ++i) {
        if (data[4 + i] == '%' || data[4 + i] == '*') {
            if (++takers > MaxArguments) {
                formatBytes = i;
                break;
            }
        }
    }
    fuzz::UnitText format(data + 4, formatBytes / unit * unit, engineCode);
    std::vector<std::uint8_t> out(outUnits * unit);

    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    MdLib::FormatStringNByCode(engineCode, wideInterface, libraryCode, wideCode, out.data(), outUnits, format.Bytes(),
                               Arg(0), Arg(1), Arg(2), Arg(3), Arg(4), Arg(5), Arg(6), Arg(7), Arg(8), Arg(9),
                               Arg(10), Arg(11), Arg(12), Arg(13), Arg(14), Arg(15), 0.0, -1.5, 1e300, inf, nan,
                               4.9e-324, 123456.789, -0.0, 0.5, -inf, 1e-5, 9.999999, 2.5e15, -nan, 1.0, 3.14159);
    return true;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return fuzz::RunChecked([&] { return RunOne(data, size); });
}
