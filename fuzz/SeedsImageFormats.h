// Seeds of the image target for TGA, DDS, TIFF and the library's raw "BGRA" and "DBIM"
// files: TGA and the raw files laid out byte by byte, DDS through the library's writer
// and by hand (blocks with levels, a cube, a numbered format), TIFF through libtiff's
// writer with several compressions and photometric interpretations.
//
// ImageFormatSeeds(seed, scratch) writes them through seed("image", name, bytes), using
// the folder scratch for the files the writers make. The leading byte chooses the reader
// as fuzz_image.cpp says: 5 TGA, 6 DDS, 7 TIFF, "BGRA" and "DBIM", 0 the whole pipeline.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "MdBaseImage.h"
#include "MdBaseImageLoad.h"
#include "MdChar.h"
#include "Win32Platform.h"

namespace fuzz_image_formats {

using Bytes = std::vector<std::uint8_t>;

// Writes the low 16 bits little-endian and drops the rest: 0x1234 gives 0x34, then 0x12.
inline void Put16(Bytes& out, std::uint32_t v)
{
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

// Little-endian through two halves, so 0x00FF0000 gives 00 00 FF 00.
inline void Put32(Bytes& out, std::uint32_t v)
{
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// The head byte goes before the file so the image target can choose its reader, as the file's
// opening comment lists.
inline Bytes Prefixed(std::uint8_t head, const Bytes& body)
{
    Bytes out = {head};
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

inline Bytes ReadWhole(const std::filesystem::path& path)
{
    // Binary mode, so the bytes come back exactly as the writer left them.
    std::ifstream file(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// ---- TGA ----

inline Bytes TgaHeader(int type, int mapFirst, int mapLength, int entrySize, int width, int height, int depth,
                       int descriptor, int idLength)
{
    // The standard 18-byte TGA header: ID length, colour-map type (1 only when a map length is
    // given), and image type.
    Bytes out = {static_cast<std::uint8_t>(idLength), static_cast<std::uint8_t>(mapLength != 0 ? 1 : 0),
                 static_cast<std::uint8_t>(type)};
    Put16(out, static_cast<std::uint32_t>(mapFirst));
    Put16(out, static_cast<std::uint32_t>(mapLength));
    out.push_back(static_cast<std::uint8_t>(entrySize));
    // X and y origin are both 0.
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, static_cast<std::uint32_t>(width));
    Put16(out, static_cast<std::uint32_t>(height));
    out.push_back(static_cast<std::uint8_t>(depth));
    out.push_back(static_cast<std::uint8_t>(descriptor));
    // The ID field is idLength bytes 'a', 'b', … placed right after the header, so a reader must
    // skip it to reach the map or pixels.
    for (int i = 0; i < idLength; ++i)
        out.push_back(static_cast<std::uint8_t>('a' + i));
    return out;
}

inline void TgaFooter(Bytes& out)
{
    // The extension and developer-area offsets are 0. The signature's sizeof includes its
    // terminating zero, which makes the 26-byte footer (4 + 4 + 18).
    Put32(out, 0);
    Put32(out, 0);
    const char signature[] = "TRUEVISION-XFILE.";
    out.insert(out.end(), signature, signature + sizeof(signature));
}

// ---- DDS ----

inline Bytes DdsHeader(std::uint32_t flags, std::uint32_t width, std::uint32_t height, std::uint32_t mipCount,
                       std::uint32_t pixelFlags, std::uint32_t fourCC, std::uint32_t bitCount,
                       std::initializer_list<std::uint32_t> masks, std::uint32_t caps, std::uint32_t caps2)
{
    // Magic plus a 124-byte header, 128 bytes in all. This holds only when masks has exactly four
    // entries.
    Bytes out = {'D', 'D', 'S', ' '};
    Put32(out, 124);
    Put32(out, flags);
    Put32(out, height);
    Put32(out, width);
    Put32(out, 0);
    Put32(out, 0);
    Put32(out, mipCount);
    // The eleven reserved words.
    out.resize(out.size() + 44, 0);
    Put32(out, 32);
    Put32(out, pixelFlags);
    Put32(out, fourCC);
    Put32(out, bitCount);
    for (std::uint32_t m : masks)
        Put32(out, m);
    Put32(out, caps);
    Put32(out, caps2);
    // The caps3, caps4 and reserved words that close the header.
    out.resize(out.size() + 12, 0);
    return out;
}

// A linear congruential sequence taking bits 16–23 of each state, so a given seed always yields
// the same bytes and the seeds are reproducible.
inline Bytes Noise(std::size_t size, std::uint32_t seed)
{
    Bytes out(size);
    for (std::size_t i = 0; i < size; ++i) {
        seed = seed * 1103515245u + 12345u;
        out[i] = static_cast<std::uint8_t>(seed >> 16);
    }
    return out;
}

// ---- TIFF ----

// A 6 x 5 TIFF written by libtiff: samples per pixel, bits, photometric interpretation,
// compression and rows per strip as given; a palette image gets a colour map.
inline Bytes LibTiff(const std::filesystem::path& path, int samples, int bits, int photometric, int compression,
                     int rowsPerStrip)
{
    const int width = 6, height = 5;
    TIFF* tiff = TIFFOpen(path.string().c_str(), "w");
    if (tiff == nullptr)
        throw std::runtime_error("libtiff cannot write " + path.string());
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, photometric);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, compression);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
    // With a fourth sample, it is declared as associated alpha.
    if (samples == 4)
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, std::vector<std::uint16_t>{EXTRASAMPLE_ASSOCALPHA}.data());
    // Room for three tables of 2^bits entries; bits 4 gives 48. The vector is sized whatever the
    // photometric value, but it is filled and set only for a palette image.
    std::vector<std::uint16_t> map(3u << bits);
    if (photometric == PHOTOMETRIC_PALETTE) {
        for (std::size_t i = 0; i < map.size(); ++i)
            map[i] = static_cast<std::uint16_t>(i * 977u);
        const std::size_t n = std::size_t{1} << bits;
        // The three arguments point at consecutive n-entry slices of the same vector: red, then
        // green, then blue.
        TIFFSetField(tiff, TIFFTAG_COLORMAP, map.data(), map.data() + n, map.data() + 2 * n);
    }
    // Bits per row rounded up to whole bytes. 6 × 3 × 8 gives 18, 4-bit palette gives 24 bits = 3,
    // and 1-bit gives 6 bits = 1.
    const std::size_t rowBytes = (static_cast<std::size_t>(width) * samples * bits + 7) / 8;
    for (int y = 0; y < height; ++y) {
        Bytes row(rowBytes);
        for (std::size_t i = 0; i < rowBytes; ++i)
            row[i] = static_cast<std::uint8_t>((i * 29 + static_cast<std::size_t>(y) * 13) & (bits < 8 ? 0x55 : 0xFF));
        // Sample argument 0, as contiguous planar layout has one plane.
        if (TIFFWriteScanline(tiff, row.data(), static_cast<std::uint32_t>(y), 0) < 0)
            throw std::runtime_error("libtiff cannot write a row of " + path.string());
    }
    // The file is closed before it is read back, so ReadWhole sees the finished file.
    TIFFClose(tiff);
    return ReadWhole(path);
}

template <typename SeedFunc>
void ImageFormatSeeds(SeedFunc seed, const std::filesystem::path& scratch)
{
    // TGA: raw 24-bit bottom-up with an ID field; run-length 32-bit top-down with a
    // footer; run-length colour-mapped right to left; raw colour-mapped 16-bit entries.
    {
        // Uncompressed truecolour, 5 × 3 at 24 bits, descriptor 0 (bottom-up), 3-byte ID. The
        // pixels are 5 × 3 × 3 = 45 bytes.
        Bytes raw = TgaHeader(2, 0, 0, 0, 5, 3, 24, 0x00, 3);
        const Bytes pixels = Noise(5 * 3 * 3, 1);
        raw.insert(raw.end(), pixels.begin(), pixels.end());
        seed("image", "tga-raw24", Prefixed(5, raw));
        // The same file, led by 0, goes through the whole pipeline instead of the TGA reader
        // alone.
        seed("image", "pipeline-tga-raw24", Prefixed(0, raw));

        // Run-length truecolour 4 × 4, 32 bits. Descriptor 0x28 sets the top-down bit and 8 alpha
        // bits.
        Bytes runs = TgaHeader(10, 0, 0, 0, 4, 4, 32, 0x28, 0);
        // Packets: 0x83 repeats one 4-byte pixel 4 times, 0x02 gives 3 literal pixels (12 bytes),
        // 0x88 repeats zero 9 times. 4 + 3 + 9 = 16 fills the image.
        runs.insert(runs.end(), {0x83, 1, 2, 3, 4, 0x02, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 0x88, 0, 0, 0, 0});
        TgaFooter(runs);
        seed("image", "tga-rle32-footer", Prefixed(5, runs));

        // Run-length colour-mapped with map entries 2–5 (first 2, length 4, 24-bit), 6 × 2 of
        // 8-bit indices. Descriptor 0x30 sets right-to-left and top-down.
        Bytes mapped = TgaHeader(9, 2, 4, 24, 6, 2, 8, 0x30, 0);
        const Bytes map = Noise(4 * 3, 2);
        mapped.insert(mapped.end(), map.begin(), map.end());
        // Runs of 3 × index 2, literal 3 and 4, 6 × index 5, literal 2: 12 pixels, every index
        // inside 2–5.
        mapped.insert(mapped.end(), {0x82, 2, 0x01, 3, 4, 0x85, 5, 0x00, 2});
        seed("image", "tga-rle-mapped", Prefixed(5, mapped));

        // Uncompressed colour-mapped, three 16-bit entries from 0, 3 × 2 pixels, top-down.
        Bytes mapped16 = TgaHeader(1, 0, 3, 16, 3, 2, 8, 0x20, 0);
        // The entries 0x001F, 0x03E0 and 0x7C00 each fill one 5-bit field; the six indices 0 1 2 2
        // 1 0 use all three.
        mapped16.insert(mapped16.end(), {0x1F, 0x00, 0xE0, 0x03, 0x00, 0x7C, 0, 1, 2, 2, 1, 0});
        seed("image", "tga-mapped16", Prefixed(5, mapped16));
    }
    // DDS: DXT1 with three levels; a DXT5 cube; a plain ARGB8 file with levels from the
    // library's writer; a numbered float format; BC7 through the extension header.
    {
        // FourCC codes packed little-endian, first character in the low byte.
        const std::uint32_t dxt1 = 'D' | ('X' << 8) | ('T' << 16) | ('1' << 24);
        const std::uint32_t dxt5 = 'D' | ('X' << 8) | ('T' << 16) | ('5' << 24);
        const std::uint32_t dx10 = 'D' | ('X' << 8) | ('1' << 16) | ('0' << 24);
        // Flags 0x21007 mark caps, height, width, pixel format and mip count. Caps 0x401008 mark
        // complex, texture and mipmap. The pixel-format flag 0x4 selects the fourCC.
        Bytes levels = DdsHeader(0x21007, 10, 6, 3, 0x4, dxt1, 0, {0, 0, 0, 0}, 0x401008, 0);
        // DXT1 uses 8 bytes per 4 × 4 block. 10 × 6 needs 3 × 2 blocks (48 bytes), 5 × 3 needs 2
        // (16) and 2 × 1 needs 1 (8), 72 in all.
        const Bytes blocks = Noise(72, 3);
        levels.insert(levels.end(), blocks.begin(), blocks.end());
        seed("image", "dds-dxt1-levels", Prefixed(6, levels));
        seed("image", "pipeline-dds-dxt1-decompressed", Prefixed(0 | 0x10, levels));

        // Caps2 0xFE00 sets the cube flag and all six face bits.
        Bytes cube = DdsHeader(0x1007, 4, 4, 0, 0x4, dxt5, 0, {0, 0, 0, 0}, 0x1008, 0xFE00);
        // One 16-byte DXT5 block per 4 × 4 face, six faces.
        const Bytes faces = Noise(6 * 16, 4);
        cube.insert(cube.end(), faces.begin(), faces.end());
        seed("image", "dds-dxt5-cube", Prefixed(6, cube));

        // The fourCC field holds the number 113 rather than four characters. The data is 8 bytes
        // for each of the 2 × 2 pixels.
        Bytes half = DdsHeader(0x1007, 2, 2, 0, 0x4, 113, 0, {0, 0, 0, 0}, 0x1000, 0);
        const Bytes halves = Noise(4 * 8, 5);
        half.insert(half.end(), halves.begin(), halves.end());
        seed("image", "dds-float16", Prefixed(6, half));

        Bytes bc7 = DdsHeader(0x1007, 4, 4, 0, 0x4, dx10, 0, {0, 0, 0, 0}, 0x1000, 0);
        // The extension header: DXGI format 98 (BC7), 2-D texture dimension, no misc flags, array
        // size 1, and 0.
        for (std::uint32_t v : {98u, 3u, 0u, 1u, 0u})
            Put32(bc7, v);
        // One 16-byte BC7 block covers the 4 × 4 image.
        const Bytes block = Noise(16, 6);
        bc7.insert(bc7.end(), block.begin(), block.end());
        seed("image", "dds-bc7", Prefixed(6, bc7));

        MdLib::BASEIMAGE images[2] = {};
        MdLib::CreateARGB8BaseImage(4, 2, &images[0]);
        MdLib::CreateARGB8BaseImage(2, 1, &images[1]);
        for (MdLib::BASEIMAGE& image : images) {
            // Sized by pitch × height, so any row padding is filled along with the pixels.
            const Bytes bytes = Noise(static_cast<std::size_t>(image.pitch) * image.height, 7);
            std::memcpy(image.pixels, bytes.data(), bytes.size());
        }
        const std::filesystem::path path = scratch / "levels.dds";
        // A nonzero result is taken as failure and stops seed making.
        if (MdLib::SaveBaseImageToDds(Platform::FromHostPath(path.string()).c_str(), images, 0, 2) != 0)
            throw std::runtime_error("the DDS writer failed");
        seed("image", "dds-argb8-written", Prefixed(6, ReadWhole(path)));
        // The base images are disposed only after the writer has run and its file has been read
        // back.
        for (MdLib::BASEIMAGE& image : images)
            MdLib::DisposeBaseImage(&image);
    }
    // TIFF through libtiff: RGB with LZW in strips of 2, RGBA with deflate, grey with
    // PackBits, a 4-bit palette, and a 1-bit min-is-white image.
    {
        struct Kind {
            const char* name;
            int samples, bits, photometric, compression, rowsPerStrip;
        };
        // Each kind is written to its own file in scratch and seeded behind byte 7.
        const Kind kinds[] = {
            {"tiff-rgb-lzw", 3, 8, PHOTOMETRIC_RGB, COMPRESSION_LZW, 2},
            {"tiff-rgba-deflate", 4, 8, PHOTOMETRIC_RGB, COMPRESSION_ADOBE_DEFLATE, 5},
            {"tiff-grey-packbits", 1, 8, PHOTOMETRIC_MINISBLACK, COMPRESSION_PACKBITS, 3},
            {"tiff-palette4", 1, 4, PHOTOMETRIC_PALETTE, COMPRESSION_NONE, 1},
            {"tiff-bilevel", 1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_NONE, 5},
        };
        for (const Kind& k : kinds) {
            const Bytes file =
                LibTiff(scratch / (std::string(k.name) + ".tif"), k.samples, k.bits, k.photometric, k.compression,
                        k.rowsPerStrip);
            seed("image", k.name, Prefixed(7, file));
        }
        seed("image", "pipeline-tiff-rgb-lzw",
             Prefixed(0, LibTiff(scratch / "pipeline.tif", 3, 8, PHOTOMETRIC_RGB, COMPRESSION_LZW, 2)));
    }
    // "BGRA" of 8- and 16-bit channels; "DBIM" of a palette image and of DXT1 blocks.
    {
        // The four channel depths, then width 3 and height 2. The pixels are 3 × 2 × 4 = 24 bytes.
        Bytes eight = {'B', 'G', 'R', 'A'};
        Put32(eight, 0x08080808);
        Put32(eight, 3);
        Put32(eight, 2);
        const Bytes pixels8 = Noise(24, 8);
        eight.insert(eight.end(), pixels8.begin(), pixels8.end());
        seed("image", "bgra8", Prefixed(7, eight));

        // 16-bit channels make each pixel 8 bytes, so 2 × 2 takes 32.
        Bytes sixteen = {'B', 'G', 'R', 'A'};
        Put32(sixteen, 0x10101010);
        Put32(sixteen, 2);
        Put32(sixteen, 2);
        const Bytes pixels16 = Noise(32, 9);
        sixteen.insert(sixteen.end(), pixels16.begin(), pixels16.end());
        seed("image", "bgra16", Prefixed(7, sixteen));

        Bytes palette = {'D', 'B', 'I', 'M'};
        for (std::uint32_t v : {3u, 2u, 4u, 0u, 0u, 76u + 1024u, 8u, 0u})
            Put32(palette, v);
        palette.insert(palette.end(), {0, 0, 0, 0, 1, 8, 24, 8, 8, 8, 8, 0, 16, 8, 0, 0});
        for (std::uint32_t v : {0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0u, 0xFF000000u, 255u})
            Put32(palette, v);
        // After the header words, the format bytes and the six mask words come 1024 bytes of
        // entries, then eight bytes of pixels.
        const Bytes entries = Noise(1024, 10);
        palette.insert(palette.end(), entries.begin(), entries.end());
        palette.insert(palette.end(), {0, 1, 2, 0, 3, 4, 5, 0});
        seed("image", "dbim-palette", Prefixed(7, palette));

        Bytes blocks = {'D', 'B', 'I', 'M'};
        for (std::uint32_t v : {4u, 4u, 0u, 0u, 0u, 41u, 8u, 0u})
            Put32(blocks, v);
        blocks.insert(blocks.end(), {1, 0, 0, 0, 0});
        // One 8-byte DXT1 block covers the 4 × 4 image.
        const Bytes block = Noise(8, 11);
        blocks.insert(blocks.end(), block.begin(), block.end());
        seed("image", "dbim-dxt1", Prefixed(7, blocks));
        seed("image", "pipeline-dbim-dxt1", Prefixed(0 | 0x10, blocks));
    }
}

}  // namespace fuzz_image_formats
