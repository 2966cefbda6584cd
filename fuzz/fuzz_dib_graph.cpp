// The library's conversions between images and DIBs and its DIB sections: an image file
// made into a section (CreateDIBGraphFromSource), a caller's DIB read as a base image
// (ConvertDIBToBaseImage) and made into a section (CreateDIBGraph), and a base image
// written as a DIB (ConvertBaseImageToDIB). The layer's own DIB entries under them are
// fuzzed by fuzz_dib; this target feeds the library's side.
//
// What is checked, by the rules of the conversions: a section made without a format
// from a top-down 8- or 24-bit DIB has the DIB's size and depth and its pixels (each row
// reversed with the mirror flag; 8-bit pixels compared by their colours in the table); a
// base image written as a DIB is 8-bit with its own indices and palette when it is an
// 8-bit palette image (unless 24 bits are forced), else 24-bit with each pixel's colour,
// and reads back as the same pixels.
//
// Input: a byte of set-up (bits 0-1 the mode: 0 or 3 an image file, 1 a DIB, 2 a base image;
// bit 2 mirrored; bits 3-5 the section's format: none, R5G6B5, X1R5G5B5, XRGB8, ARGB8,
// RGB8, PAL8, none; bit 6 the copy flag; bit 7 24 bits forced). Then, for an image file,
// its bytes; for a DIB, biSize (a byte), biWidth and biHeight (signed 16 bits each),
// biBitCount (a byte), biCompression (a byte), biClrUsed (16 bits), the header's extra
// bytes, the colour table or masks, then the pixel bytes (repeated to fill the rows, the
// height lowered to keep them within 4 MB and 1M pixels); for a base image, its format
// (a byte: RGB8, XRGB8, ARGB8, BGR8, ABGR8, PAL8, R5G6B5, X1R5G5B5), width and height (a
// byte each, plus 1), then the pixel bytes (repeated).
#include <stdlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "FuzzHeap.h"
#include "FuzzSupport.h"
#include "MdBaseImage.h"
#include "MdBaseImageLoad.h"
#include "MdMemory.h"
#include "Win32.h"

namespace {

using namespace MdLib;

constexpr std::int64_t PixelBlockMax = std::int64_t{4} << 20;
// A DIB that is not read as it is gets drawn pixel by pixel, twice: the rows are held to
// this many pixels too, so that an input stays quick.
constexpr std::int64_t DrawnPixelsMax = std::int64_t{1} << 20;
constexpr std::size_t InfoBlockBytes = 40 + 256 * 4;

[[noreturn]] void Mismatch(const char* what, long long got, long long want)
{
    std::fprintf(stderr, "==fuzz== DIB conversion: %s is %lld, not %lld\n", what, got, want);
    std::abort();
}

std::int64_t StrideOf(std::int64_t width, int bits)
{
    return width <= 0 ? 0 : (width * bits + 31) / 32 * 4;
}

// The bytes of the input repeated to fill `count` bytes (zeros when there are none).
std::vector<std::uint8_t> Repeated(const std::vector<std::uint8_t>& pattern, std::size_t count)
{
    std::vector<std::uint8_t> out(std::max<std::size_t>(count, 1), 0);
    if (!pattern.empty())
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = pattern[i % pattern.size()];
    return out;
}

// The section's format for the set-up's choice, or null.
ColorFormat* SectionFormat(int choice, ColorFormat* format)
{
    switch (choice) {
    case 1: SetupColorFormatR5G6B5(format); return format;
    case 2: SetupColorFormatX1R5G5B5(format); return format;
    case 3: SetupColorFormatXRGB8(format); return format;
    case 4: SetupColorFormatARGB8(format); return format;
    case 5: SetupColorFormatRGB8(format); return format;
    case 6: SetupColorFormatPAL8(format, 0); return format;
    default: return nullptr;
    }
}

void CheckSectionSize(HBITMAP section, const BITMAPINFOHEADER& header)
{
    DIBSECTION description{};
    if (GetObjectW(section, sizeof(description), &description) != static_cast<int>(sizeof(description)))
        Mismatch("a section's description", 0, sizeof(description));
    const LONG rows = header.biHeight < 0 ? -header.biHeight : header.biHeight;
    if (description.dsBm.bmWidth != header.biWidth || description.dsBm.bmHeight != rows)
        Mismatch("a section's width", description.dsBm.bmWidth, header.biWidth);
}

// A section made without a format from a top-down DIB of 8 or 24 bits: its pixels.
void CheckSectionPixels(HBITMAP section, const BITMAPINFO* info, const std::uint8_t* pixels, bool mirror)
{
    const BITMAPINFOHEADER& h = info->bmiHeader;
    DIBSECTION description{};
    GetObjectW(section, sizeof(description), &description);
    const int bits = h.biBitCount;
    if (description.dsBmih.biBitCount != bits)
        Mismatch("a section's depth", description.dsBmih.biBitCount, bits);
    const std::int64_t width = h.biWidth, rows = -std::int64_t{h.biHeight};
    const std::int64_t stride = StrideOf(width, bits);
    const auto* section_ = static_cast<const std::uint8_t*>(description.dsBm.bmBits);
    const auto* table = reinterpret_cast<const std::uint8_t*>(info) + h.biSize;
    for (std::int64_t y = 0; y < rows; ++y) {
        const std::uint8_t* want = pixels + y * stride;
        const std::uint8_t* got = section_ + y * stride;
        for (std::int64_t x = 0; x < width; ++x) {
            const std::int64_t from = mirror ? width - 1 - x : x;
            if (bits == 24) {
                if (std::memcmp(got + 3 * x, want + 3 * from, 3) != 0)
                    Mismatch("a section's pixel", x, from);
            } else if (std::memcmp(table + 4 * got[x], table + 4 * want[from], 3) != 0) {
                Mismatch("a section's colour", got[x], want[from]);
            }
        }
    }
}

void ImageFile(const std::uint8_t* data, std::size_t size, bool mirror, ColorFormat* format)
{
    HBITMAP section = CreateDIBGraphFromSource(nullptr, data, size, 1, mirror ? 1 : 0, format);
    if (section == nullptr)
        return;
    // The DIB the loader makes of the same bytes, which the section must hold.
    ImageLoadParams params;
    InitImageLoadParams(&params, 0);
    BASEIMAGE image{};
    void* info = nullptr;
    void* pixels = nullptr;
    if (LoadBaseImageWithParams(&params, nullptr, data, size, 1, 1, 0, 0, &image, &info, &pixels) != 0)
        Mismatch("a second load of the same bytes", -1, 0);
    const auto* dib = static_cast<const BITMAPINFO*>(info);
    CheckSectionSize(section, dib->bmiHeader);
    if (format == nullptr)
        CheckSectionPixels(section, dib, static_cast<const std::uint8_t*>(pixels), mirror);
    FreeMemoryBlock(pixels);
    FreeMemoryBlock(info);
    DeleteObject(section);
}

void CallersDib(fuzz::Input& input, bool mirror, ColorFormat* format, int copyFlag)
{
    BITMAPINFOHEADER h{};
    h.biSize = std::max<DWORD>(input.Byte(), 40);
    h.biWidth = static_cast<std::int16_t>(input.Half());
    h.biHeight = static_cast<std::int16_t>(input.Half());
    h.biPlanes = 1;
    h.biBitCount = input.Byte();
    h.biCompression = input.Byte();
    h.biClrUsed = input.Half();
    // What a caller passes: the header, its masks or its colour table.
    std::size_t tableBytes = 0;
    if (h.biCompression == BI_BITFIELDS) {
        tableBytes = 12;
    } else if (h.biBitCount == 1 || h.biBitCount == 4 || h.biBitCount == 8) {
        const DWORD most = DWORD{1} << h.biBitCount;
        tableBytes = (h.biClrUsed != 0 && h.biClrUsed < most ? h.biClrUsed : most) * 4;
    }
    const std::vector<std::uint8_t> extra = input.Take(h.biSize - 40);
    const std::vector<std::uint8_t> table = input.Take(tableBytes);
    const std::int64_t stride = StrideOf(h.biWidth, h.biBitCount);
    std::int64_t rows = h.biHeight < 0 ? -std::int64_t{h.biHeight} : h.biHeight;
    if (stride > 0 && (rows * stride > PixelBlockMax || rows * h.biWidth > DrawnPixelsMax)) {
        rows = std::max<std::int64_t>(1, std::min(PixelBlockMax / stride, DrawnPixelsMax / h.biWidth));
        h.biHeight = static_cast<LONG>(h.biHeight < 0 ? -rows : rows);
    }
    std::vector<std::uint8_t> block(h.biSize + std::max<std::size_t>(tableBytes, 12), 0);
    std::memcpy(block.data(), &h, sizeof(h));
    std::copy(extra.begin(), extra.end(), block.begin() + 40);
    std::copy(table.begin(), table.end(), block.begin() + h.biSize);
    const auto* info = reinterpret_cast<const BITMAPINFO*>(block.data());
    const std::vector<std::uint8_t> pixels = Repeated(input.Rest(), static_cast<std::size_t>(stride * rows));

    BASEIMAGE image{};
    const int converted = ConvertDIBToBaseImage(info, pixels.data(), &image, copyFlag);
    if (converted >= 0) {
        if (image.width != h.biWidth || image.height != rows || image.pixels == nullptr)
            Mismatch("a read DIB's width", image.width, h.biWidth);
        volatile unsigned sum = 0;
        const std::int64_t rowBytes = std::int64_t{image.width} * image.format.bytesPerPixel;
        for (std::int64_t y = 0; y < image.height; ++y)
            for (std::int64_t x = 0; x < rowBytes; ++x)
                sum = sum + static_cast<const std::uint8_t*>(image.pixels)[y * image.pitch + x];
        if (converted == 1)
            DisposeBaseImage(&image);
    }
    HBITMAP section = CreateDIBGraph(info, pixels.data(), mirror ? 1 : 0, format);
    if (section != nullptr) {
        CheckSectionSize(section, h);
        if (format == nullptr && h.biHeight < 0 && h.biCompression == BI_RGB && (h.biBitCount == 24 || h.biBitCount == 8))
            CheckSectionPixels(section, info, pixels.data(), mirror);
        DeleteObject(section);
    }
}

// A pixel's blue, green and red of an image of 8-bit channels or an 8-bit palette: the
// channel bits under each mask, or the palette entry of the index.
void ExpectedBgr(const BASEIMAGE& image, int x, int y, std::uint8_t bgr[3])
{
    const ColorFormat& f = image.format;
    const auto* p = static_cast<const std::uint8_t*>(image.pixels) + static_cast<std::ptrdiff_t>(y) * image.pitch +
                    static_cast<std::ptrdiff_t>(x) * f.bytesPerPixel;
    if (f.bytesPerPixel == 1) {
        const ColorPaletteEntry& entry = f.palette[*p];
        bgr[0] = entry.blue;
        bgr[1] = entry.green;
        bgr[2] = entry.red;
        return;
    }
    std::uint32_t value = 0;
    for (int i = 0; i < f.bytesPerPixel; ++i)
        value |= static_cast<std::uint32_t>(p[i]) << (8 * i);
    bgr[0] = static_cast<std::uint8_t>((value & f.blueMask) >> f.blueShift);
    bgr[1] = static_cast<std::uint8_t>((value & f.greenMask) >> f.greenShift);
    bgr[2] = static_cast<std::uint8_t>((value & f.redMask) >> f.redShift);
}

void BaseImageToDib(fuzz::Input& input, bool mirror, int copyFlag, int force24)
{
    static constexpr int (*Formats[])(ColorFormat*) = {
        &SetupColorFormatRGB8,  &SetupColorFormatXRGB8,  &SetupColorFormatARGB8,    &SetupColorFormatBGR8,
        &SetupColorFormatABGR8, nullptr,                 &SetupColorFormatR5G6B5, &SetupColorFormatX1R5G5B5};
    const int choice = input.Byte() % 8;
    const int width = input.Byte() + 1;
    const int height = input.Byte() + 1;
    ColorFormat format{};
    if (Formats[choice] != nullptr)
        Formats[choice](&format);
    else
        SetupColorFormatPAL8(&format, 0);
    BASEIMAGE image{};
    if (CreateBaseImageWithFormat(width, height, &format, &image) != 0)
        return;
    const std::vector<std::uint8_t> pattern = input.Rest();
    const std::size_t paletteBytes = choice == 5 ? sizeof(image.format.palette) : 0;
    const std::vector<std::uint8_t> bytes =
        Repeated(pattern, paletteBytes + static_cast<std::size_t>(image.pitch) * static_cast<std::size_t>(height));
    std::memcpy(image.format.palette, bytes.data(), paletteBytes);
    std::memcpy(image.pixels, bytes.data() + paletteBytes, static_cast<std::size_t>(image.pitch) * height);

    std::vector<std::uint8_t> infoBlock(InfoBlockBytes, 0);
    auto* info = reinterpret_cast<BITMAPINFO*>(infoBlock.data());
    void* pixels = nullptr;
    const int converted = ConvertBaseImageToDIB(&image, info, &pixels, copyFlag, force24);
    if (converted < 0)
        Mismatch("a base image written as a DIB", converted, 0);
    const BITMAPINFOHEADER& h = info->bmiHeader;
    const bool eightBit = choice == 5 && force24 == 0;
    if (h.biWidth != width || h.biHeight != -height || h.biBitCount != (eightBit ? 8 : 24) || h.biCompression != BI_RGB)
        Mismatch("the DIB's depth", h.biBitCount, eightBit ? 8 : 24);
    const std::int64_t stride = StrideOf(width, h.biBitCount);
    const auto* rows = static_cast<const std::uint8_t*>(pixels);
    const bool eightBitChannels = choice < 6;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* dib = rows + y * stride + (eightBit ? x : 3 * x);
            if (eightBit) {
                const std::uint8_t index = static_cast<const std::uint8_t*>(image.pixels)[y * image.pitch + x];
                if (*dib != index || std::memcmp(reinterpret_cast<const std::uint8_t*>(info) + 40 + 4 * index,
                                                 &image.format.palette[index], 3) != 0)
                    Mismatch("a DIB's index", *dib, index);
            } else if (eightBitChannels) {
                std::uint8_t want[3];
                ExpectedBgr(image, x, y, want);
                if (std::memcmp(dib, want, 3) != 0)
                    Mismatch("a DIB's pixel", (dib[2] << 16) | (dib[1] << 8) | dib[0], (want[2] << 16) | (want[1] << 8) | want[0]);
            }
        }
    }
    // Read back, as a graphic load reads a DIB.
    BASEIMAGE back{};
    const int read = ConvertDIBToBaseImage(info, pixels, &back, 1);
    if (read != 1 || back.width != width || back.height != height)
        Mismatch("the DIB read back", read, 1);
    if (!eightBit) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (std::memcmp(static_cast<const std::uint8_t*>(back.pixels) + y * back.pitch + x * back.format.bytesPerPixel,
                                rows + y * stride + 3 * x, 3) != 0 || back.format.bytesPerPixel != 3)
                    Mismatch("a pixel read back", x, y);
    }
    DisposeBaseImage(&back);
    HBITMAP section = CreateDIBGraph(info, pixels, mirror ? 1 : 0, nullptr);
    if (section == nullptr)
        Mismatch("a section of a written DIB", 0, 1);
    CheckSectionSize(section, h);
    CheckSectionPixels(section, info, rows, mirror);
    DeleteObject(section);
    if (converted == 1)
        FreeMemoryBlock(pixels);
    DisposeBaseImage(&image);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    fuzz::SetUpGameFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return fuzz::RunChecked([&] {
        fuzz::Input input(data, size);
        const std::uint8_t setup = input.Byte();
        const bool mirror = (setup & 4) != 0;
        ColorFormat formatStore{};
        ColorFormat* format = SectionFormat((setup >> 3) & 7, &formatStore);
        const int copyFlag = (setup >> 6) & 1;
        switch ((setup & 3) % 3) {
        case 0: ImageFile(input.Here(), input.Left(), mirror, format); break;
        case 1: CallersDib(input, mirror, format, copyFlag); break;
        case 2: BaseImageToDib(input, mirror, copyFlag, setup >> 7); break;
        }
        return true;
    });
}
