// The DIB entries of our gdi32: SetDIBitsToDevice, StretchDIBits and CreateDIBSection,
// each fed a hostile BITMAPINFO (header, extra header bytes, colour table or bit fields)
// and a pixel block, with hostile coordinates, drawing into small DIB sections selected
// into memory device contexts or into a small window under SDL's dummy video driver.
//
// The entries cannot know the size of what they are given: a caller passes a header of
// biSize bytes followed by its colour table (biClrUsed entries, or all 2^bits when it is
// 0 or more, for 1, 4 and 8 bits) or its three masks (BI_BITFIELDS), and the scan lines
// the header and the call describe (StretchDIBits: |biHeight| rows; SetDIBitsToDevice:
// `lines` rows), each ((width x bits + 31) / 32) x 4 bytes. The target gives exactly
// that, in blocks of their own size, so that any read past them is caught. To keep the
// runs fast a pixel block is held to 4 MB: past it the call describes fewer rows (fewer
// lines, or a lower height of the same sign), and only a new section of at most 1M pixels
// is drawn into.
//
// Input: a mode byte (modulo 3: 0 SetDIBitsToDevice, 1 StretchDIBits, 2 CreateDIBSection
// and drawing into the new section; bit 2: onto the window; bits 3-4: which of the four
// target sections), biSize (one byte), biWidth, biHeight (words), biBitCount (half),
// biCompression (byte), biClrUsed (word), the header's extra bytes and the colour table
// or masks, eight call words, then the pixel bytes (repeated to fill the block).
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "FuzzSupport.h"
#include "Win32.h"

namespace {

constexpr std::int64_t PixelBlockMax = std::int64_t{4} << 20;
constexpr std::int64_t SectionDrawPixelsMax = std::int64_t{1} << 20;

struct Target {
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
};

std::array<Target, 4> Targets;
HWND Window = nullptr;

// A header with room for masks or a full colour table behind it.
struct HeaderWithTable {
    BITMAPINFOHEADER header{};
    std::uint32_t tail[256] = {};
};

Target MakeTarget(int width, int height, int bits, DWORD compression, std::initializer_list<std::uint32_t> tail)
{
    HeaderWithTable info;
    info.header.biSize = sizeof(BITMAPINFOHEADER);
    info.header.biWidth = width;
    info.header.biHeight = height;
    info.header.biPlanes = 1;
    info.header.biBitCount = static_cast<WORD>(bits);
    info.header.biCompression = compression;
    info.header.biClrUsed = compression == BI_RGB && bits <= 8 ? static_cast<DWORD>(tail.size()) : 0;
    std::copy(tail.begin(), tail.end(), info.tail);
    Target target;
    void* pixels = nullptr;
    target.bitmap =
        CreateDIBSection(nullptr, reinterpret_cast<const BITMAPINFO*>(&info), DIB_RGB_COLORS, &pixels, nullptr, 0);
    target.dc = CreateCompatibleDC(nullptr);
    if (target.bitmap == nullptr || target.dc == nullptr || SelectObject(target.dc, target.bitmap) == nullptr)
        abort();
    return target;
}

LRESULT WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(window, message, wParam, lParam);
}

// Bytes per stored row as a caller works it out (0 for a width of 0 or below).
std::int64_t StrideOf(LONG width, int bits)
{
    if (width <= 0)
        return 0;
    return (std::int64_t{width} * bits + 31) / 32 * 4;
}

// The colour table entries or mask bytes that follow a header, as a caller provides them.
std::size_t TableBytes(const BITMAPINFOHEADER& h)
{
    if (h.biCompression == BI_BITFIELDS)
        return 3 * sizeof(std::uint32_t);
    if (h.biBitCount == 1 || h.biBitCount == 4 || h.biBitCount == 8) {
        const DWORD most = DWORD{1} << h.biBitCount;
        return (h.biClrUsed != 0 && h.biClrUsed < most ? h.biClrUsed : most) * sizeof(RGBQUAD);
    }
    return 0;
}

// The pixel block: bytes of the input repeated (zeros when there are none).
std::vector<std::uint8_t> PixelBlock(fuzz::Input& input, std::int64_t bytes)
{
    const std::vector<std::uint8_t> pattern = input.Rest();
    std::vector<std::uint8_t> block(static_cast<std::size_t>(std::max<std::int64_t>(bytes, 1)), 0);
    if (pattern.empty())
        return block;
    // The pattern once, then the filled part copied onto the rest, doubling each time.
    std::size_t filled = std::min(pattern.size(), block.size());
    std::copy(pattern.begin(), pattern.begin() + static_cast<std::ptrdiff_t>(filled), block.begin());
    while (filled < block.size()) {
        const std::size_t more = std::min(filled, block.size() - filled);
        std::memcpy(block.data() + filled, block.data(), more);
        filled += more;
    }
    return block;
}

// What a DIB section's description says, and a write over the whole of its pixels,
// which must all be there.
void UseSection(HBITMAP section, void* pixels, const BITMAPINFOHEADER& header)
{
    DIBSECTION description{};
    if (GetObjectW(section, sizeof(description), &description) != static_cast<int>(sizeof(description)))
        abort();
    const std::int64_t rows = header.biHeight < 0 ? -std::int64_t{header.biHeight} : header.biHeight;
    const std::int64_t bytes = StrideOf(header.biWidth, header.biBitCount) * rows;
    if (pixels == nullptr || description.dsBm.bmBits != pixels || description.dsBmih.biSizeImage != bytes)
        abort();
    if (bytes <= PixelBlockMax)
        std::memset(pixels, 0x5A, static_cast<std::size_t>(bytes));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    // 32 bits top-down, 24 bits bottom-up, 16 bits of 5-6-5 masks, 4 bits with 5 colours.
    Targets[0] = MakeTarget(7, -5, 32, BI_RGB, {});
    Targets[1] = MakeTarget(6, 4, 24, BI_RGB, {});
    Targets[2] = MakeTarget(5, -6, 16, BI_BITFIELDS, {0xF800, 0x07E0, 0x001F});
    Targets[3] = MakeTarget(9, 3, 4, BI_RGB, {0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF});
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = &WindowProcedure;
    windowClass.lpszClassName = u"MdFuzzDib";
    if (RegisterClassExW(&windowClass) == 0)
        abort();
    Window = CreateWindowExW(0, u"MdFuzzDib", u"dib", WS_POPUP, 0, 0, 8, 6, nullptr, nullptr, nullptr, nullptr);
    if (Window == nullptr)
        abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::Input input(data, size);
    const std::uint8_t mode = input.Byte();
    BITMAPINFOHEADER h{};
    h.biSize = input.Byte();
    h.biWidth = static_cast<LONG>(input.Word());
    h.biHeight = static_cast<LONG>(input.Word());
    h.biPlanes = 1;
    h.biBitCount = input.Half();
    h.biCompression = input.Byte();
    h.biClrUsed = input.Word();
    const std::size_t headerBytes = std::max<std::size_t>(h.biSize, sizeof(BITMAPINFOHEADER));
    const std::vector<std::uint8_t> extra = input.Take(headerBytes - sizeof(BITMAPINFOHEADER));
    const std::vector<std::uint8_t> table = input.Take(TableBytes(h));
    std::int32_t words[8];
    for (std::int32_t& word : words)
        word = static_cast<std::int32_t>(input.Word());

    const int kind = mode % 3;
    const bool onWindow = (mode & 4) != 0 && kind != 2;
    const Target& target = Targets[(mode >> 3) & 3];
    const std::int64_t stride = StrideOf(h.biWidth, h.biBitCount);
    std::int64_t rows = h.biHeight < 0 ? -std::int64_t{h.biHeight} : h.biHeight;
    UINT lines = static_cast<UINT>(words[7]);
    if (kind == 0) {
        rows = std::min<std::int64_t>(rows, lines);
        if (stride > 0 && rows > PixelBlockMax / stride) {
            rows = PixelBlockMax / stride;
            lines = static_cast<UINT>(rows);
        }
    } else if (kind == 1 && stride > 0 && rows > PixelBlockMax / stride) {
        rows = PixelBlockMax / stride;
        h.biHeight = static_cast<LONG>(h.biHeight < 0 ? -rows : rows);
    }

    // The header, its extra bytes and its table in one block of exactly their size.
    std::vector<std::uint8_t> info(headerBytes + TableBytes(h), 0);
    std::memcpy(info.data(), &h, sizeof(h));
    std::copy(extra.begin(), extra.end(), info.begin() + sizeof(BITMAPINFOHEADER));
    std::copy(table.begin(), table.end(), info.begin() + static_cast<std::ptrdiff_t>(headerBytes));
    const auto* bitmapInfo = reinterpret_cast<const BITMAPINFO*>(info.data());

    if (kind == 2) {
        void* pixels = nullptr;
        HBITMAP section = CreateDIBSection(nullptr, bitmapInfo, DIB_RGB_COLORS, &pixels, nullptr, 0);
        if (section == nullptr)
            return 0;
        UseSection(section, pixels, h);
        // Drawing visits every pixel of the section the call covers: a large one is only
        // described and written, so that an input stays quick.
        const std::int64_t sectionPixels = std::int64_t{h.biWidth} * rows;
        if (sectionPixels > SectionDrawPixelsMax) {
            if (DeleteObject(section) == FALSE)
                abort();
            return 0;
        }
        HDC dc = CreateCompatibleDC(nullptr);
        const HGDIOBJ before = SelectObject(dc, section);
        // A small 32-bit source stretched onto the new section, then fills over it.
        HeaderWithTable source;
        source.header.biSize = sizeof(BITMAPINFOHEADER);
        source.header.biWidth = 3;
        source.header.biHeight = -2;
        source.header.biPlanes = 1;
        source.header.biBitCount = 32;
        const std::uint32_t sourcePixels[6] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x808080, 0x000000};
        StretchDIBits(dc, words[0], words[1], words[2], words[3], words[4] % 4, words[5] % 3, words[6] % 5,
                      words[7] % 4, sourcePixels, reinterpret_cast<const BITMAPINFO*>(&source), DIB_RGB_COLORS,
                      SRCCOPY);
        const HBRUSH brush = CreateSolidBrush(static_cast<COLORREF>(words[6]));
        const RECT rect{words[0], words[1], words[2], words[3]};
        FillRect(dc, &rect, brush);
        SelectObject(dc, brush);
        Rectangle(dc, words[3], words[2], words[1], words[0]);
        SelectObject(dc, before);
        DeleteDC(dc);
        DeleteObject(brush);
        if (DeleteObject(section) == FALSE)
            abort();
        return 0;
    }

    const std::vector<std::uint8_t> pixels = PixelBlock(input, stride * rows);
    HDC dc = onWindow ? GetDC(Window) : target.dc;
    if (kind == 0)
        SetDIBitsToDevice(dc, words[0], words[1], static_cast<DWORD>(words[2]), static_cast<DWORD>(words[3]), words[4],
                          words[5], static_cast<UINT>(words[6]), lines, pixels.data(), bitmapInfo, DIB_RGB_COLORS);
    else
        StretchDIBits(dc, words[0], words[1], words[2], words[3], words[4], words[5], words[6], words[7],
                      pixels.data(), bitmapInfo, DIB_RGB_COLORS, SRCCOPY);
    if (onWindow)
        ReleaseDC(Window, dc);
    return 0;
}
