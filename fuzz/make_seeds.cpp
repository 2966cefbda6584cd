// The seed maker: writes small valid inputs for every fuzz target, made by our own
// writers (the game data writer, the archive writer and its encoders, the library's BMP,
// PNG and JPEG writers, libpng for the PNG forms the library does not write, the engine's
// save writers and CSV export), so that no binary input is kept in the repository.
//
//   make_seeds <folder>   writes <folder>/<target>/<name> for every target
//
// An input that starts with a selector byte (see each target's comment) gets it here.
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ArchiveEncoders.h"
#include "ArchiveWriter.h"
#include "BasicDataWriter.h"
#include "DatabaseWriter.h"
#include "EventDataWriter.h"
#include "FuzzGame.h"
#include "FuzzText.h"
#include "GifTestWriter.h"
#include "MdArchive_Format.h"
#include "MdBaseImage.h"
#include "MdBaseImageLoad.h"
#include "MdExtLib.h"
#include "PackagingWriter.h"
#include "SeedsImageFormats.h"
#include "SeedsMedia.h"
#include "SeedsMovies.h"
#include "SeedsNetwork.h"
#include "SeedsRecords.h"
#include "TileSetWriter.h"
#include "data/DatabaseSave.h"
#include "data/DatabaseText.h"
#include "data/Random.h"
#include "interpreter/TextCode.h"
#include "interpreter/VariableStore.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

// The output folder from the command line. Seed writes every input under it, as
// Root/<target>/<name>.
fs::path Root;

// Joins the parts in the order given, and an empty part adds nothing. For example, Cat({{0x01},
// {2, 3}}) gives 01 02 03.
Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// The string's bytes exactly, with no terminator added. UTF-8 literals keep their multibyte
// encoding.
Bytes Of(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

// Writes the least significant byte first. For example, 12345 (0x3039) becomes 39 30 00 00.
Bytes Le32(std::uint32_t value)
{
    return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

// Only the low 16 bits are kept. For example, 0x12345 becomes 45 23, and the 0x10000 part is lost.
Bytes Le16(std::uint32_t value)
{
    return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)};
}

// Creates the target's folder if needed and writes one seed file. A failed write throws, and main
// reports it and returns 1.
void Seed(const std::string& target, const std::string& name, const Bytes& bytes)
{
    const fs::path folder = Root / target;
    fs::create_directories(folder);
    // With trunc, running the tool again replaces an older, longer seed of the same name instead
    // of leaving its tail behind.
    std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // The stream state is checked only after the whole write, so a failed open also shows up here.
    if (!out)
        throw std::runtime_error("cannot write seed " + (folder / name).string());
}

// Reads a whole file into bytes. The stream is not checked for being open, so a file that cannot
// be read yields no bytes.
Bytes ReadHost(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Text-like bytes with repeats, then a little noise.
Bytes Sample(std::size_t size, std::uint32_t seed)
{
    // The first size * 3 / 4 bytes repeat the line, and the rest are noise. For example, size 8
    // gives "Pictur" and then two noise bytes, while size 1 gives a single noise byte.
    Bytes out;
    const std::string line = "Picture data line with repeats; ";
    while (out.size() < size * 3 / 4)
        out.push_back(static_cast<std::uint8_t>(line[out.size() % line.size()]));
    std::uint32_t x = seed;
    while (out.size() < size) {
        // A linear congruential step that wraps at 32 bits. Only its top byte is kept, because the
        // low bits of such a generator repeat with a short period.
        x = x * 1664525u + 1013904223u;
        out.push_back(static_cast<std::uint8_t>(x >> 24));
    }
    return out;
}

// ---- archives ----

Bytes Archive(const MdArchiveTool::ArchiveWriteOptions& options)
{
    // Four members: a compressible picture-sized sample, a file two folders deep, a tiny text and
    // an empty file. All of them get the same lastWriteTime.
    std::vector<MdArchiveTool::ArchiveMemberInput> members;
    const std::pair<const char*, Bytes> files[] = {
        {"Picture/A.png", Sample(2600, 7)}, {"Sub/Deep/C.dat", Sample(120, 11)}, {"Top.txt", Of("top")},
        {"Empty.bin", {}}};
    for (const auto& [path, data] : files) {
        MdArchiveTool::ArchiveMemberInput member;
        member.path = path;
        member.data = data;
        member.lastWriteTime = 132000000000000000ull;
        members.push_back(member);
    }
    std::string error;
    Bytes archive = MdArchiveTool::BuildArchive(members, options, &error);
    // An empty result means the writer failed, and its error text goes into the exception.
    if (archive.empty())
        throw std::runtime_error("archive: " + error);
    return archive;
}

// Each archive seed starts with the archive target's selector byte, followed by a whole archive
// built with matching options. onlyWhenSmaller is cleared in every set of options here.
void ArchiveSeeds()
{
    using MdArchiveTool::MemberCompression;
    MdArchiveTool::ArchiveWriteOptions keylessRaw;
    keylessRaw.keyless = true;
    keylessRaw.onlyWhenSmaller = false;
    Seed("archive", "keyless-raw", Cat({{0x00}, Archive(keylessRaw)}));

    MdArchiveTool::ArchiveWriteOptions packed;
    packed.compressHeader = true;
    packed.compression = MemberCompression::LZHuffman;
    packed.onlyWhenSmaller = false;
    // The selector bits are combined with OR, so 0x01 | 0x04 is the single byte 0x05.
    Seed("archive", "keyed-lz-huffman-preloaded", Cat({{0x01 | 0x04}, Archive(packed)}));

    MdArchiveTool::ArchiveWriteOptions spans;
    spans.keyString = "Own-Key-String";
    spans.compression = MemberCompression::Huffman;
    spans.huffmanSpanKB = 1;
    spans.onlyWhenSmaller = false;
    Seed("archive", "own-key-huffman-spans", Cat({{0x02 | 0x04 | 0x08}, Archive(spans)}));

    MdArchiveTool::ArchiveWriteOptions lz;
    lz.keyless = true;
    lz.compressHeader = true;
    lz.compression = MemberCompression::LZ;
    lz.onlyWhenSmaller = false;
    lz.codePage = 65001;
    Seed("archive", "keyless-lz-utf8", Cat({{0x04 | 0x10}, Archive(lz)}));
}

// The first byte picks the codec entry, 0 to 5. The LZ, Huffman and Base64 seeds all encode the
// same 400-byte sample.
void ArchiveCodecSeeds()
{
    const Bytes data = Sample(400, 3);
    Seed("archive_codec", "lz", Cat({{0}, MdArchiveTool::EncodeArchiveLZ(data.data(), data.size())}));
    Seed("archive_codec", "huffman", Cat({{1}, MdArchiveTool::EncodeArchiveHuffman(data.data(), data.size())}));
    Seed("archive_codec", "base64", Cat({{2}, Of(MdArchiveTool::EncodeBase64Blob(data.data(), 60))}));

    // Key cipher: a key string, a block to encipher, and the raw header block of a keyless
    // archive with the offsets of its tables, of the first entry of the root and of the root.
    MdArchiveTool::ArchiveWriteOptions raw;
    raw.keyless = true;
    // This keyless archive is used twice: here for its header block, and again as the "probe" seed
    // below.
    const Bytes archive = Archive(raw);
    MdLib::ArchiveHeader header;
    // The archive's header gives the position and size of the header block, and the offsets of its
    // file and directory tables.
    MdLib::ReadArchiveHeader(archive.data(), &header);
    // A copy of exactly headerBlockSize bytes, starting at headerBlockPosition in the archive.
    const Bytes block(archive.begin() + static_cast<std::ptrdiff_t>(header.headerBlockPosition),
                      archive.begin() + static_cast<std::ptrdiff_t>(header.headerBlockPosition + header.headerBlockSize));
    MdLib::ArchiveHeaderBlockView view;
    view.data = block.data();
    view.size = block.size();
    view.fileTableOffset = header.fileTableOffset;
    view.directoryTableOffset = header.directoryTableOffset;
    MdLib::ArchiveDirectoryEntry root;
    // Reads the directory entry at offset 0 of the block. The seed takes root.firstFileEntryOffset
    // from it.
    MdLib::ReadArchiveDirectoryEntryAt(view, 0, &root);
    const std::string key = "QMPTRVKL";
    // The bytes are: selector 3, the key's length and the key, a 32-bit value, a length-prefixed
    // "hello", the two table offsets, a zero byte, the root's first file entry offset, a zero
    // 16-bit value, and the block. Le16 keeps only the low 16 bits of each offset.
    Seed("archive_codec", "key-cipher",
         Cat({{3, static_cast<std::uint8_t>(key.size())}, Of(key), Le32(12345), {5, 'h', 'e', 'l', 'l', 'o'},
              Le16(static_cast<std::uint32_t>(header.fileTableOffset)),
              Le16(static_cast<std::uint32_t>(header.directoryTableOffset)), {0},
              Le16(static_cast<std::uint32_t>(root.firstFileEntryOffset)), Le16(0), block}));

    // Wildcards: code page index (into 932, 936, 949, 950, 1200, 1201, 1252, 32764, 32766,
    // 32767, 65001), the name's length, the name, the pattern.
    Seed("archive_codec", "wildcard-utf8", Cat({{4, 10, 11}, Of("PICTURE.PNG"), Of("PIC*.P?G")}));
    // Code page index 0 with a 6-byte name and the pattern "*B". The pattern is whatever bytes are
    // left after the name.
    Seed("archive_codec", "wildcard-sjis", Cat({{4, 0, 6}, {0x95, 0x5C, 0x82, 0x61, 'A', 'B'}, {'*', 'B'}}));
    // Index 4 selects the fifth code in the list. The name's length is counted in bytes: 6 bytes
    // are three 16-bit units.
    Seed("archive_codec", "wildcard-utf16",
         Cat({{4, 4, 6}, {'A', 0, '.', 0, 'B', 0}, {'*', 0, '.', 0, '?', 0}}));

    // List files: their first 64 bytes (the target pads them to the full size).
    GameData::ListFileDesc list;
    // Only the first 64 bytes of the built list file are kept, as the comment above says.
    list.extensionIndex = 2;
    list.seed = 7;
    list.key = "K";
    Bytes file = GameData::BuildListFile(list);
    Seed("archive_codec", "list-file", Cat({{5}, Bytes(file.begin(), file.begin() + 64)}));
    // The second list file has no key and a different extension index, but the same seed.
    list.key.clear();
    list.extensionIndex = 5;
    file = GameData::BuildListFile(list);
    Seed("archive_codec", "list-file-no-key", Cat({{5}, Bytes(file.begin(), file.begin() + 64)}));
    // The first 64 bytes of an archive, sent to the same list-file entry, which gives that entry
    // an input that is not a list file.
    Seed("archive_codec", "probe", Cat({{5}, Bytes(archive.begin(), archive.begin() + 64)}));
}

// ---- images ----

std::u16string WindowsPath(const fs::path& path)
{
    return Platform::FromHostPath(path.string());
}

// Writes the image with the given writer into fuzz::Folder() and reads the file back. A nonzero
// return from the writer throws, naming the file.
Bytes SavedImage(int (*save)(const WCHAR*, MdLib::BASEIMAGE*), MdLib::BASEIMAGE* image, const char* name)
{
    const fs::path path = fs::path(fuzz::Folder()) / name;
    if (save(WindowsPath(path).c_str(), image) != 0)
        throw std::runtime_error(std::string("image writer failed: ") + name);
    return ReadHost(path);
}

// Adapts the PNG writer to the two-argument signature that SavedImage takes, with a fixed third
// argument.
int SavePng(const WCHAR* name, MdLib::BASEIMAGE* image)
{
    return MdLib::SaveBaseImageToPng(name, image, 6);
}

// The same adapter for the JPEG writer, again with a fixed third argument.
int SaveJpeg(const WCHAR* name, MdLib::BASEIMAGE* image)
{
    return MdLib::SaveBaseImageToJpeg(name, image, 80);
}

// Sets each pixel's channels from its coordinates, so that neighbouring pixels differ and the
// encoders have varied data.
void Fill(MdLib::BASEIMAGE* image)
{
    for (int y = 0; y < image->height; ++y)
        for (int x = 0; x < image->width; ++x)
            MdLib::SetBaseImagePixel(image, x, y, x * 40, y * 60, (x + y) * 20, 128 + x * 10);
}

// libpng's write callback. The I/O pointer is the Bytes that LibPng passes to png_set_write_fn,
// and each chunk is appended to it.
void AppendPng(png_structp png, png_bytep data, png_size_t length)
{
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// Writing goes to memory, so there is nothing to flush.
void NoFlush(png_structp) {}

// A PNG written by libpng: colourType, depth and interlacing as given, rows of a pattern.
Bytes LibPng(int width, int height, int colorType, int depth, int interlace)
{
    Bytes file;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by longjmp to this point, which becomes an exception for main to
    // report.
    if (setjmp(png_jmpbuf(png)) != 0)
        throw std::runtime_error("libpng failed");
    png_set_write_fn(png, &file, AppendPng, NoFlush);
    png_set_IHDR(png, info, width, height, depth, colorType, interlace, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // Palette images get four colours and a tRNS chunk with two alphas, for indices 0 and 1. In
    // PNG, the indices after the tRNS entries are opaque.
    if (colorType == PNG_COLOR_TYPE_PALETTE) {
        png_color palette[4] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
        png_set_PLTE(png, info, palette, 4);
        png_byte alpha[2] = {0, 128};
        png_set_tRNS(png, info, alpha, 2, nullptr);
    }
    png_write_info(png, info);
    // The channel count comes from the header set above. For example, it is 2 for grey with alpha
    // and 1 for a palette.
    const int channels = png_get_channels(png, info);
    // Bits per row, rounded up to whole bytes. For example, width 7 at 2 bits and one channel is
    // 14 bits, or 2 bytes. Width 3 with grey and alpha at 16 bits is 96 bits, or 12 bytes.
    const std::size_t rowBytes = (static_cast<std::size_t>(width) * channels * depth + 7) / 8;
    std::vector<Bytes> rows(static_cast<std::size_t>(height), Bytes(rowBytes));
    std::vector<png_bytep> pointers;
    for (std::size_t y = 0; y < rows.size(); ++y) {
        for (std::size_t i = 0; i < rowBytes; ++i)
            rows[y][i] = static_cast<std::uint8_t>((i * 37 + y * 11) & (depth < 8 ? 0x55 : 0xFF));
        pointers.push_back(rows[y].data());
    }
    // png_write_image makes the Adam7 passes itself when the header asks for interlacing.
    png_write_image(png, pointers.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return file;
}

// An 8-bit run-length BMP of 4 x 2 pixels with four palette entries, laid out by hand.
Bytes RleBmp()
{
    // The pixel data that follows the palette. Its length is stored as the image size field.
    const Bytes runs = {2, 1, 2, 2, 0, 0, 0, 3, 1, 2, 3, 0, 0, 1};
    // 14 bytes of file header, 40 bytes of info header and 16 bytes of palette (four entries of 4
    // bytes) give a data offset of 70.
    const std::uint32_t dataOffset = 14 + 40 + 16;
    // File size and offset, then the 40-byte header: 4 x 2 pixels, 1 plane, 8 bits, compression 1
    // (BI_RLE8), the data's size, the resolution, 4 colours used and 0 important. The palette and
    // the data follow.
    return Cat({Of("BM"), Le32(dataOffset + static_cast<std::uint32_t>(runs.size())), Le32(0), Le32(dataOffset),
                Le32(40), Le32(4), Le32(2), Le16(1), Le16(8), Le32(1), Le32(static_cast<std::uint32_t>(runs.size())),
                Le32(2835), Le32(2835), Le32(4), Le32(0),
                {0, 0, 0, 0, 255, 0, 0, 0, 0, 255, 0, 0, 0, 0, 255, 0}, runs});
}

// The image and DIB conversions of the dib_graph target. Set-up byte: bits 0-1 the mode
// (0 an image file, 1 a DIB, 2 a base image), bit 2 mirrored, bits 3-5 the section's
// format (0 none, 1 R5G6B5, 3 XRGB8, 6 PAL8, ...), bit 6 the copy flag, bit 7 24 bits
// forced.
void DibGraphSeeds(const Bytes& bmp24, const Bytes& bmp8, const Bytes& png, const Bytes& jpeg)
{
    // Selector 0 takes the whole file. The other file seeds add the mirrored bit (4) and a section
    // format in bits 3 to 5.
    Seed("dib_graph", "file-bmp24", Cat({{0}, bmp24}));
    Seed("dib_graph", "file-bmp8-mirrored", Cat({{0 | 4}, bmp8}));
    Seed("dib_graph", "file-png-xrgb8", Cat({{0 | (3 << 3)}, png}));
    Seed("dib_graph", "file-jpeg-r5g6b5-mirrored", Cat({{0 | 4 | (1 << 3)}, jpeg}));
    // A DIB: biSize, biWidth and biHeight (16 bits), biBitCount, biCompression, biClrUsed
    // (16 bits), the header's extra bytes, the table or masks, the pixel bytes.
    auto dib = [](std::uint8_t setup, int width, int height, int bits, int compression, int used, const Bytes& table,
                  const Bytes& pixels) {
        // Width and height are written with Le16, so a negative height becomes its 16-bit two's
        // complement, for example -3 becomes FD FF. A negative height marks a top-down DIB.
        return Cat({{setup, 40}, Le16(static_cast<std::uint32_t>(width)), Le16(static_cast<std::uint32_t>(height)),
                    {static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(compression)},
                    Le16(static_cast<std::uint32_t>(used)), table, pixels});
    };
    // 3 bytes x 4 pixels x 3 rows. A 12-byte row is already a multiple of 4 bytes, so no padding
    // is needed.
    const Bytes rgbPixels = Sample(3 * 4 * 3, 5);
    Seed("dib_graph", "dib24-top-down", dib(1, 4, -3, 24, 0, 0, {}, rgbPixels));
    // 1 | 4 | 0x40 is the DIB mode with the mirrored bit and the copy flag.
    Seed("dib_graph", "dib24-bottom-up-copy-mirrored", dib(1 | 4 | 0x40, 4, 3, 24, 0, 0, {}, rgbPixels));
    const Bytes table = {0, 0, 0, 0, 255, 0, 0, 0, 0, 255, 0, 0, 0, 0, 255, 0};
    // A row of five 8-bit pixels is padded to 8 bytes, so two rows take 16 bytes. 6 << 3 asks for
    // a PAL8 section.
    Seed("dib_graph", "dib8-four-colours-pal8", dib(1 | (6 << 3), 5, -2, 8, 0, 4, table, {0, 1, 2, 3, 1, 0, 0, 0, 3, 2, 1, 0, 3, 3, 0, 0}));
    // Seven 4-bit pixels fill 4 bytes, so each row is already aligned. Three palette entries take
    // 12 bytes of the table.
    Seed("dib_graph", "dib4-bottom-up", dib(1, 7, 2, 4, 0, 3, Bytes(table.begin(), table.begin() + 12), {0x01, 0x20, 0x12, 0x00, 0x22, 0x11, 0x00, 0x00}));
    // Nine 1-bit pixels take 2 bytes, padded to 4 per row. Two palette entries take 8 bytes.
    Seed("dib_graph", "dib1-xrgb8", dib(1 | (3 << 3), 9, -2, 1, 0, 2, Bytes(table.begin(), table.begin() + 8), {0xA5, 0x80, 0, 0, 0x5A, 0x00, 0, 0}));
    // Compression 3 with three 32-bit masks for 5-6-5 pixels. Three pixels of 2 bytes are padded
    // to 8 bytes, which is 16 bytes for two rows.
    Seed("dib_graph", "dib16-bitfields", dib(1, 3, -2, 16, 3, 0, Cat({Le32(0xF800), Le32(0x07E0), Le32(0x001F)}), Sample(8 * 2, 9)));
    // Two 32-bit pixels make an 8-byte row, so two rows take 16 bytes. The section format is
    // R5G6B5.
    Seed("dib_graph", "dib32-rgb-r5g6b5", dib(1 | (1 << 3), 2, -2, 32, 0, 0, {}, Sample(16, 4)));
    // A base image: its format (0 RGB8, 1 XRGB8, 2 ARGB8, 3 BGR8, 4 ABGR8, 5 PAL8, 6 R5G6B5,
    // 7 X1R5G5B5), width and height less 1, then its pixel bytes (a palette first for PAL8).
    for (std::uint8_t format = 0; format < 8; ++format) {
        // Base-image mode (2). The mirrored bit is set for odd formats, and the copy flag for
        // every format but PAL8 (5).
        const std::uint8_t setup = static_cast<std::uint8_t>(2 | (format % 2 != 0 ? 4 : 0) | (format == 5 ? 0 : 0x40));
        // The bytes are: set-up, format, width less 1 (2 + format), height less 1 (1). For
        // example, format 3 gives a 6 x 2 image. The 1200 sample bytes supply the pixels.
        Seed("dib_graph", "base-image-" + std::to_string(format), Cat({{setup, format, static_cast<std::uint8_t>(2 + format), 1}, Sample(1200, format)}));
    }
    // PAL8 with bit 7 forcing 24 bits: width 7, height 4.
    Seed("dib_graph", "base-image-pal8-forced-24", Cat({{2 | 0x80, 5, 6, 3}, Sample(1100, 21)}));
}

// Bodies for the descrambling levels. Bytes: the pass count, the distance from
// alignment, the three seeds, the first block of the block entries (six bytes), the body.
void ScrambleSeeds()
{
    // One seed per case. The header bytes come from the fields, and the body is a Sample of the
    // given length.
    struct Case {
        std::uint8_t passes, distance, seeds[3];
        std::uint64_t firstBlock;
        std::size_t length;
    };
    // Lengths of 1, 319, 320 and 641 sit around multiples of 320. The first blocks range from 0 to
    // 2^40.
    const Case cases[] = {{3, 0, {5, 6, 7}, 0, 1},          {3, 3, {255, 1, 128}, 1, 319},
                          {3, 1, {200, 17, 99}, 7, 320},     {3, 7, {0, 0, 9}, 13421772, 641},
                          {1, 5, {31, 0, 0}, 3, 1283},       {2, 4, {31, 64, 0}, 0xFFFFFFFFull, 4099},
                          {4, 9, {254, 128, 1}, 1ull << 40, 9605}, {0, 2, {1, 2, 3}, 0, 500}};
    for (const Case& c : cases) {
        Bytes head = {c.passes, c.distance, c.seeds[0], c.seeds[1], c.seeds[2]};
        // The first block is written as six little-endian bytes, so only its low 48 bits are kept.
        // For example, 1 << 40 puts 0x01 in the sixth byte.
        for (int i = 0; i < 6; ++i)
            head.push_back(static_cast<std::uint8_t>(c.firstBlock >> (8 * i)));
        // Names like "passes3-length319". The sample's noise seed is the body length.
        Seed("scramble", "passes" + std::to_string(c.passes) + "-length" + std::to_string(c.length),
             Cat({head, Sample(c.length, static_cast<std::uint32_t>(c.length))}));
    }
}

void ImageSeeds()
{
    // Three base images. Fill colours the RGB and ARGB ones, and the palette image is set up by
    // hand below.
    MdLib::BASEIMAGE rgb{}, argb{}, pal{};
    MdLib::CreateRGB8BaseImage(5, 3, &rgb);
    MdLib::CreateARGB8BaseImage(4, 4, &argb);
    MdLib::CreatePAL8BaseImage(6, 2, &pal, 0);
    Fill(&rgb);
    Fill(&argb);
    // Only the first four palette entries are set. These match the indices 0 to 3 written below.
    for (int i = 0; i < 4; ++i) {
        pal.format.palette[i].red = static_cast<std::uint8_t>(i * 60);
        pal.format.palette[i].green = static_cast<std::uint8_t>(255 - i * 60);
        pal.format.palette[i].blue = 9;
    }
    // Pixels are addressed through pitch, because rows may be padded past the width. Each index is
    // (x + y) % 4.
    for (int y = 0; y < pal.height; ++y)
        for (int x = 0; x < pal.width; ++x)
            static_cast<std::uint8_t*>(pal.pixels)[y * pal.pitch + x] = static_cast<std::uint8_t>((x + y) % 4);

    // These four encoded files are used by the image target here and by DibGraphSeeds below.
    const Bytes bmp24 = SavedImage(&MdLib::SaveBaseImageToBmp, &rgb, "rgb.bmp");
    const Bytes bmp8 = SavedImage(&MdLib::SaveBaseImageToBmp, &pal, "pal.bmp");
    const Bytes png = SavedImage(&SavePng, &argb, "argb.png");
    const Bytes jpeg = SavedImage(&SaveJpeg, &rgb, "rgb.jpg");
    // Selector: low three bits the reader (0 pipeline, 1 BMP, 2 own PNG, 3 libpng, 4 JPEG;
    // 5 to 7 the formats of SeedsImageFormats.h),
    // bit 3 header only / premultiply, bits 4 to 7 the pipeline's other steps.
    Seed("image", "pipeline-bmp", Cat({{0}, bmp24}));
    // 0x08 is the premultiply bit for the pipeline. 0x40 is one of the pipeline's other steps.
    Seed("image", "pipeline-png-premultiplied-mirrored", Cat({{0 | 0x08 | 0x40}, png}));
    Seed("image", "pipeline-jpeg-colour-key", Cat({{0 | 0x08 | 0x20}, jpeg}));
    Seed("image", "bmp24", Cat({{1}, bmp24}));
    Seed("image", "bmp8", Cat({{1}, bmp8}));
    Seed("image", "bmp-rle8", Cat({{1}, RleBmp()}));
    Seed("image", "png-own", Cat({{2}, png}));
    // libpng writes the PNG forms the library's own writer does not produce, such as 16-bit grey
    // with alpha and 2-bit palettes.
    Seed("image", "png-own-gray16", Cat({{2}, LibPng(3, 3, PNG_COLOR_TYPE_GRAY_ALPHA, 16, PNG_INTERLACE_NONE)}));
    Seed("image", "png-own-palette2", Cat({{2}, LibPng(7, 3, PNG_COLOR_TYPE_PALETTE, 2, PNG_INTERLACE_NONE)}));
    Seed("image", "png-libpng", Cat({{3}, png}));
    Seed("image", "png-libpng-adam7", Cat({{3}, LibPng(9, 9, PNG_COLOR_TYPE_RGB_ALPHA, 8, PNG_INTERLACE_ADAM7)}));
    Seed("image", "png-libpng-palette-header", Cat({{3 | 0x08}, LibPng(5, 4, PNG_COLOR_TYPE_PALETTE, 4, PNG_INTERLACE_ADAM7)}));
    Seed("image", "jpeg", Cat({{4}, jpeg}));
    // Formats only the platform image loader reads, through the pipeline: GIF (a frame
    // smaller than its screen, a transparent index, an interlaced one) and a bitmap with
    // the 12-byte header of the oldest files.
    gif_test::GifDesc gif;
    // A 3 x 8 frame at (1, 1) inside a 5 x 9 screen. The 24 pixel indices cycle 0 to 3, and index
    // 2 is transparent.
    gif.screenWidth = 5;
    gif.screenHeight = 9;
    gif.left = 1;
    gif.top = 1;
    gif.width = 3;
    gif.height = 8;
    gif.transparent = 2;
    gif.colours = {{10, 20, 30}, {200, 100, 0}, {0, 0, 0}, {255, 255, 255}};
    for (int i = 0; i < 24; ++i)
        gif.pixels.push_back(static_cast<std::uint8_t>(i % 4));
    Seed("image", "pipeline-gif", Cat({{0}, gif_test::WriteGif(gif)}));
    // The same description again, now interlaced and with a local colour map.
    gif.interlace = true;
    gif.localMap = true;
    Seed("image", "pipeline-gif-interlaced-premultiplied", Cat({{0 | 0x08}, gif_test::WriteGif(gif)}));
    // 26 bytes of headers (14 + 12) and then two rows, each of 6 pixel bytes padded to 8. 26 + 16
    // = 42, which is the size in the header.
    const Bytes coreBmp = {'B', 'M', 42, 0, 0, 0, 0, 0, 0, 0, 26, 0, 0, 0, 12, 0, 0, 0, 2, 0, 2, 0, 1, 0, 24, 0,
                           1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0};
    Seed("image", "pipeline-bmp-core-header", Cat({{0}, coreBmp}));
    DibGraphSeeds(bmp24, bmp8, png, jpeg);
    // The base images are released only after the last writer has used them.
    MdLib::DisposeBaseImage(&rgb);
    MdLib::DisposeBaseImage(&argb);
    MdLib::DisposeBaseImage(&pal);
}

// ---- data files ----

void DataFileSeeds()
{
    // The body drives the target's cursor: each byte chooses a read (0 number, 1 text,
    // 2 signed byte, 3 bytes, 4 byte block, 5 skip, 6 count test).
    GameData::ByteWriter body;
    // Each selector byte is followed by its operand. The values are written in the order the
    // target's cursor reads them.
    body.Byte(0);
    body.Int32(77);
    body.Byte(1);
    body.Text("a text");
    body.Byte(2);
    body.Byte(0xFE);
    // The high bits carry 4, matching the four bytes that follow.
    body.Byte(3 | (4 << 3));
    body.Bytes("abcd", 4);
    body.Byte(4);
    body.Int32(3);
    body.Bytes("xyz", 3);
    body.Byte(5);
    body.Int32(0);
    body.Byte(6 | (8 << 3));
    body.Int32(2);
    GameData::DataFileOptions plain;
    // The same body is wrapped in different file options: plain here, then scrambled with three
    // seeds.
    Seed("datafile", "plain", GameData::FinishDataFile(body.Data(), GameData::PlainFlagM, plain));
    GameData::DataFileOptions scrambled;
    scrambled.scrambled = true;
    scrambled.seeds = {11, 22, 33};
    Seed("datafile", "scrambled", GameData::FinishDataFile(body.Data(), GameData::PlainFlagM, scrambled));
    GameData::ByteWriter codePage;
    codePage.Byte(1);
    // The text is encoded for a file that is not UTF-8, to match the notUtf8 options.
    codePage.Text(GameData::EncodeText("日本語のテキスト", false));
    GameData::DataFileOptions notUtf8;
    notUtf8.utf8 = false;
    notUtf8.seeds = {0, 5, 0};
    Seed("datafile", "code-page-text", GameData::FinishDataFile(codePage.Data(), GameData::PlainFlagM, notUtf8));
}

// indent is stored as one byte, so values above 255 wrap.
GameData::CommandDesc Command(std::vector<std::int32_t> args, std::vector<std::string> strings = {}, int indent = 0)
{
    GameData::CommandDesc command;
    command.args = std::move(args);
    command.strings = std::move(strings);
    command.indent = static_cast<std::uint8_t>(indent);
    return command;
}

std::vector<GameData::CommandDesc> SomeCommands()
{
    // A command with a movement route of three route commands, one of them with two arguments and
    // one with a file name.
    GameData::CommandDesc moving = Command({201, 0, 1});
    GameData::RouteDesc route;
    route.commands.push_back({1, {}, ""});
    route.commands.push_back({17, {2, 3}, ""});
    route.commands.push_back({40, {}, "se.ogg"});
    moving.route = route;
    // A message with a variable code, a command with four arguments, the movement command, and a
    // command with the single argument 0.
    return {Command({101}, {"Hello \\v[1]"}), Command({121, 2000001, 5, 0}), moving, Command({0})};
}

GameData::MapDesc SmallMap()
{
    GameData::MapDesc map;
    map.title = "A map";
    map.width = 3;
    map.height = 2;
    // Each layer holds six tiles, one per cell of the 3 x 2 map.
    for (auto& layer : map.layers)
        layer = {1, 2, 3, 4, 5, 6};
    GameData::EventDesc event;
    event.id = 0;
    event.name = "Sign";
    event.x = 1;
    event.y = 1;
    GameData::PageDesc page;
    page.graphicFile = "chara.png";
    page.commands = SomeCommands();
    page.route.commands.push_back({2, {}, ""});
    // The second page is left at its defaults.
    event.pages = {page, GameData::PageDesc{}};
    map.events.push_back(event);
    return map;
}

void MapSeeds()
{
    GameData::MapDesc map = SmallMap();
    Seed("map", "plain", GameData::BuildMapFile(map));
    map.file.scrambled = true;
    map.file.seeds = {3, 200, 9};
    Seed("map", "scrambled", GameData::BuildMapFile(map));
    // A fresh map without layers, version 'e', code-page text and a Japanese title.
    GameData::MapDesc bare = SmallMap();
    bare.writeLayers = false;
    bare.version = 'e';
    bare.file.utf8 = false;
    bare.title = "地図";
    Seed("map", "no-layers-code-page", GameData::BuildMapFile(bare));
}

GameData::CommonEventDesc FullCommon(const std::string& name)
{
    GameData::CommonEventDesc event;
    event.name = name;
    event.commands = SomeCommands();
    event.note = "note";
    event.argNames = {"a", "b"};
    event.argKinds = {1, 2};
    event.argOptionNames = {{"x", "y"}};
    event.argOptionValues = {{1, 2}};
    event.argDefaults = {5, 6};
    event.storedNumber = 3;
    event.selfNames = {"s0", "s1"};
    event.memo = "memo";
    event.returnName = "ret";
    event.returnSlot = 4;
    return event;
}

void CommonEventSeeds()
{
    GameData::CommonEventFileDesc file;
    file.events = {FullCommon("first"), FullCommon("second")};
    // Selector 0 reads a .dat file, and selector 1 reads the export form. The export seed also
    // sets bits 1 and 2.
    Seed("common_event", "dat", Cat({{0}, GameData::BuildCommonEventFile(file)}));
    file.version = 0xC9;
    file.file.scrambled = true;
    file.file.seeds = {1, 2, 3};
    Seed("common_event", "dat-scrambled-c9", Cat({{0}, GameData::BuildCommonEventFile(file)}));
    // An event written with only two sections, for the old 0x8F file version.
    GameData::CommonEventDesc short1 = FullCommon("short");
    short1.sections = 2;
    GameData::CommonEventFileDesc old;
    old.version = 0x8F;
    old.terminator = 0x8F;
    old.events = {short1};
    Seed("common_event", "dat-old", Cat({{0}, GameData::BuildCommonEventFile(old)}));
    Seed("common_event", "export-utf8", Cat({{1 | (3 << 1)}, GameData::BuildCommonExportFile({FullCommon("e")}, true)}));
    Seed("common_event", "export-code-page", Cat({{1}, GameData::BuildCommonExportFile({FullCommon("ｅ")}, false)}));
}

void TileSetSeeds()
{
    // One seed for each record version, 1 to 4. Only version 4 is scrambled.
    for (int version = 1; version <= 4; ++version) {
        GameData::TileSetFileDescription file;
        file.version = version;
        GameData::TileSetDescription set;
        set.name = "Field";
        set.fileNames = {"base.png", "water.png", "lava.png"};
        set.tags = {1, 2, 3, 4};
        set.flags = {0x10, 0x20, 0x40};
        file.tileSets = {set, set};
        if (version == 4) {
            file.options.scrambled = true;
            file.options.seeds = {9, 8, 7};
        }
        Seed("tileset", "version" + std::to_string(version), GameData::TileSetDataFile(file));
    }
}

void BasicDataSeeds()
{
    GameData::BasicDataDescription plain;
    plain.texts[0] = "Game title";
    plain.texts[3] = "Font";
    plain.firstTable = {1, 2};
    plain.secondTable = {3, 4};
    Seed("basic_data", "plain", GameData::BasicDataFile(plain));
    // Copies the plain description and then changes only the storage options.
    GameData::BasicDataDescription scrambled = plain;
    scrambled.storage.scrambled = true;
    scrambled.storage.seeds = {5, 6, 7};
    Seed("basic_data", "scrambled", GameData::BasicDataFile(scrambled));
    GameData::BasicDataDescription codePage = plain;
    codePage.storage.utf8 = false;
    codePage.texts[0] = "ゲーム";
    codePage.options[17] = 1;
    Seed("basic_data", "code-page", GameData::BasicDataFile(codePage));
}

void DatabaseSeeds()
{
    // The user database of the small game, and a version-192 database without settings.
    const GameData::GameFolderDesc game = fuzz::SmallGame();
    Bytes dat, project;
    // Takes the user database's .dat and .project files from the small game. A missing one stays
    // empty.
    for (const auto& [name, bytes] : game.otherFiles) {
        if (name == std::string(GameData::DatabaseBaseUser) + ".dat")
            dat = bytes;
        if (name == std::string(GameData::DatabaseBaseUser) + ".project")
            project = bytes;
    }
    // A 32-bit size of the .dat part, then the .dat, then the project file, so that the target can
    // split the two.
    Seed("database", "user", Cat({Le32(static_cast<std::uint32_t>(dat.size())), dat, project}));
    GameData::DatabaseDesc old;
    old.version = 0xC0;
    old.closing = 0xC0;
    old.file.utf8 = false;
    old.types = {fuzz::SmallType(2, 2), fuzz::SmallType(1, 10000)};
    GameData::DbTypeValuesDesc noTag = fuzz::SmallType(1);
    // A type without a format tag, for the path where the tag is missing.
    noTag.formatTag.reset();
    old.types.push_back(noTag);
    old.definitions = {fuzz::SmallDefinition("古い", {"x", "y", "z"}, 2), fuzz::SmallDefinition("b", {"p"}, 1),
                       fuzz::SmallDefinition("c", {"q"}, 1)};
    const Bytes oldDat = GameData::BuildDatabaseDatFile(old);
    Seed("database", "version192-code-page",
         Cat({Le32(static_cast<std::uint32_t>(oldDat.size())), oldDat, GameData::BuildDatabaseProjectFile(old)}));
}

void CsvSeeds()
{
    Database db = fuzz::CsvDatabase();
    // Cells holding a number, quotes with a comma and CRLF, a control sequence and Japanese text.
    Db_SetInt(db, 0, 1, 0, 42);
    Db_SetString(db, 0, 1, 1, "say \"hi\", then\r\nmore");
    Db_SetString(db, 0, 2, 4, std::string("seq ") + TextCode_MakeSequence(TextSeq_Colour, 3) + " end");
    Db_SetString(db, 1, 0, 2, "日本語");
    std::string text;
    Db_FormatTextRows(db, text, 0, 0, 4);
    Seed("database_csv", "export-stored", Cat({{4, 0, 10}, Of(text)}));
    Seed("database_csv", "export-counted", Cat({{0, 1, 3}, Of(text)}));
    text.clear();
    Db_FormatTextRows(db, text, 1, 0, 3);
    // The first three bytes of the formatted rows are dropped before this seed.
    Seed("database_csv", "strings", Cat({{4 | 1, 0, 5}, Of(text.substr(3))}));
}

void GameIniSeeds()
{
    Seed("game_ini", "defaults", Of(GameData::GameIniText(GameData::GameIniSettings{})));
    GameData::GameIniSettings odd;
    odd.start = 1;
    odd.windowModeFlag = -1;
    odd.proxy = "proxy.example";
    odd.proxyPort = "8080";
    odd.displayNumber = 2;
    Seed("game_ini", "odd", Of(GameData::GameIniText(odd)));
}

// The bytes a save writer produces (shared with the save-record seeds).
using SeedsRecords::Saved;

void SaveSeeds()
{
    // The targets' first byte picks the reader (0 store, 1 variable database, 2 replay),
    // the second the format (0: current, UTF-8).
    VariableStore store;
    Var_SetInt(store, 2000003, 5);
    Var_SetInt(store, 2100002, 7);
    Var_SetString(store, 3000001, nullptr, std::string("text ") + TextCode_MakeSequence(TextSeq_Font, 2));
    Var_SetInt(store, 15000001, 9);
    store.mapSelf = {{}, {{1, 2, 3}, {4}}};
    // The first two bytes are the reader (0) and the format (0). "store-seed" writes the same
    // store with bit 7 of the first byte set.
    Seed("save", "store", Cat({{0, 0}, Saved([&] { Var_WriteSave(store); })}));
    Seed("save", "store-seed", Cat({{0x80, 0}, Saved([&] { Var_WriteSave(store); })}));
    // A copy of VariableDatabase, so the change below stays in the copy.
    Database db = VariableDatabase;
    Db_SetString(db, 0, 1, 1, "saved");
    Seed("save", "variable-database", Cat({{1, 0}, Saved([&] { Db_WriteVariableDbToSave(db); })}));
    ReplayLog log{ReplayLog::EmptyTag{}};
    // Codes and values are paired by position, six of each.
    log.codes = {Replay_CodeSeed, 5, 3, Replay_CodeSeedCheck, 240, 252};
    log.values = {12345, 1, 0x81, 777, 2, 0};
    Seed("save", "replay", Cat({{2, 0}, Saved([&] { ReplayLog_WriteSave(log); })}));
}

void TextCodeSeeds()
{
    // First byte: bits 0-1 the entry (0 expand, 1 upgrade, 2 to codes and escape, 3 walk),
    // then the expander's options; second byte: the running event.
    const std::string values =
        "\\v[3] \\v1[2] \\s[1] \\self[2] \\cself[5] \\sys[3] \\sysS[1] \\udb[2:1:1] \\cdb[0:1:0] "
        "\\sdb[14:2:0] \\udb[user2:user2-1:name] \\\\ \\z";
    const std::string formats =
        "\\c[2]\\f[20]\\font[1]\\m[3]<C>\\E\\N\\-[3]\\r[a,b]\\i[4]\\img[x.png]\\mx[5]\\my[-2]\\A+\\A-\\ax[1]"
        "\\ay[2]\\iS[3]\\>\\<\\sp[2]\\.\\!\\^\\space[4]<L><R>\\cE[1]\\imgS[y]\\wE[2]\\cS[3]\\isize[8]\\bx[9]"
        "\\f+[2]\\sh+\\sh-\\pic[3]\r\nend";
    // Second byte 0x81: bit 7 marks a running map event, and 0x81 & 7 gives event 1.
    Seed("text_code", "values", Cat({{0, 0x81}, Of(values)}));
    // Bits 4 and 8 are the expander's two flags, and 16 and 32 add the prefix and the suffix.
    // Second byte 2 is not a running event, so it selects common event 2 % 6 = 2.
    Seed("text_code", "values-only-affixes", Cat({{0 | 4 | 8 | 16 | 32, 2}, Of(values)}));
    Seed("text_code", "formats", Cat({{0, 3}, Of(formats)}));
    // Bit 64 lets the leading "@12" line be taken as a "@number" line.
    Seed("text_code", "leading-number", Cat({{0 | 64, 0}, Of("@12\nHello \\v[2]")}));
    std::string sequences;
    // Codes 1 to 0x29, each with the argument code * 37. For example, 0x29 gives 1517.
    for (std::uint8_t code = 1; code <= 0x29; ++code)
        sequences += TextCode_MakeSequence(code, code * 37);
    Seed("text_code", "sequences-to-text", Cat({{2, 0}, Of(sequences)}));
    Seed("text_code", "sequence-walk", Cat({{3, 0}, Of(sequences)}));
    std::string old;
    // Each old sequence is a 0x01 byte, the code, and "ab".
    for (std::uint8_t code = 1; code <= 0x29; ++code) {
        old += '\x01';
        old += static_cast<char>(code);
        old += "ab";
    }
    Seed("text_code", "old-sequences", Cat({{1, 0}, Of(old)}));
}

// ---- character codes ----

// Index of a code in fuzz::CharCodes.
std::uint8_t CodeIndex(int code)
{
    // The charcode target addresses codes by their position in fuzz::CharCodes. A code that is not
    // listed throws.
    for (std::size_t i = 0; i < fuzz::CharCodeCount; ++i)
        if (fuzz::CharCodes[i] == code)
            return static_cast<std::uint8_t>(i);
    throw std::runtime_error("unknown code");
}

// A UTF-8 text in another code, by the library's own conversion (without the terminator).
Bytes InCode(const std::string& utf8, int code)
{
    // The first call passes no buffer and returns the size needed, terminator included.
    const int size = MdLib::TranscodeString(utf8.c_str(), -1, MdLib::MD_CHARCODE_UTF8, nullptr, 0, code);
    if (size <= 0)
        throw std::runtime_error("cannot convert a seed text");
    Bytes out(static_cast<std::size_t>(size));
    MdLib::TranscodeString(utf8.c_str(), -1, MdLib::MD_CHARCODE_UTF8, out.data(), size, code);
    // Removes the terminator, which is one unit of the target code. For example, that is 2 bytes
    // for UTF-16.
    out.resize(out.size() - fuzz::UnitSizeOf(code));
    return out;
}

void CharCodeSeeds()
{
    using namespace MdLib;
    const std::string mixed = "Abc 日本語テキスト ½ €";
    // The bytes are: source code index, destination code index, an options byte, then the text.
    Seed("charcode", "utf8-to-sjis", Cat({{CodeIndex(MD_CHARCODE_UTF8), CodeIndex(MD_CHARCODE_SHIFTJIS), 0}, Of(mixed)}));
    Seed("charcode", "sjis-to-utf16",
         Cat({{CodeIndex(MD_CHARCODE_SHIFTJIS), CodeIndex(MD_CHARCODE_UTF16LE), 1 | 4}, InCode("日本語 abc ｱｲ", MD_CHARCODE_SHIFTJIS)}));
    Seed("charcode", "utf16-to-utf8", Cat({{CodeIndex(MD_CHARCODE_UTF16LE), CodeIndex(MD_CHARCODE_UTF8), 0}, InCode(mixed, MD_CHARCODE_UTF16LE)}));
    Seed("charcode", "utf32be-to-gb2312",
         Cat({{CodeIndex(MD_CHARCODE_UTF32BE), CodeIndex(MD_CHARCODE_GB2312), 1}, InCode("中文 abc", MD_CHARCODE_UTF32BE)}));
    Seed("charcode", "big5-to-uhc", Cat({{CodeIndex(MD_CHARCODE_BIG5), CodeIndex(MD_CHARCODE_UHC), 2}, InCode("中文", MD_CHARCODE_BIG5)}));
    Seed("charcode", "1252-to-utf16be",
         Cat({{CodeIndex(MD_CHARCODE_WINDOWS_1252), CodeIndex(MD_CHARCODE_UTF16BE), 0}, InCode("Café €", MD_CHARCODE_WINDOWS_1252)}));
}

void PrintfSeeds()
{
    using namespace MdLib;
    const std::uint8_t utf8 = CodeIndex(MD_CHARCODE_UTF8);
    // Engine, library and wide codes (bit 7: the wide interface), the output size in units.
    Seed("printf", "numbers", Cat({{utf8, utf8, CodeIndex(MD_CHARCODE_UTF16LE), 255},
                                   Of("%d %5.2f %-8s|%x %c %p %lld %e %g %%")}));
    Seed("printf", "flags", Cat({{utf8, utf8, CodeIndex(MD_CHARCODE_UTF16LE), 40},
                                 Of("%*.*f|%+05d|%#o|%S|%C|%a|%I64d|%hd|%n|%10.3E|%G")}));
    Seed("printf", "utf16", Cat({{CodeIndex(MD_CHARCODE_UTF16LE), CodeIndex(MD_CHARCODE_SHIFTJIS),
                                  static_cast<std::uint8_t>(0x80 | CodeIndex(MD_CHARCODE_UTF16LE)), 64},
                                 InCode("%s=%d %ls %.3f", MD_CHARCODE_UTF16LE)}));
    Seed("printf", "sjis", Cat({{CodeIndex(MD_CHARCODE_SHIFTJIS), CodeIndex(MD_CHARCODE_SHIFTJIS), utf8, 20},
                                InCode("表%s：%5d", MD_CHARCODE_SHIFTJIS)}));
}

void ScanfSeeds()
{
    using namespace MdLib;
    const std::uint8_t utf8 = CodeIndex(MD_CHARCODE_UTF8);
    // The format's length is stored in one byte, and the input follows the format directly.
    auto seed = [](const std::string& name, std::uint8_t engine, const Bytes& format, const Bytes& input) {
        Seed("scanf", name, Cat({{engine, CodeIndex(MD_CHARCODE_UTF8), CodeIndex(MD_CHARCODE_UTF16LE),
                                  static_cast<std::uint8_t>(format.size())},
                                 format, input}));
    };
    seed("device", utf8, Of("VID_%4X&PID_%4X"), Of("VID_045E&PID_028E"));
    seed("mixed", utf8, Of("%d %f %s %c %[a-z] %lf %hd %*d %lld %x %3c %S"),
         Of("12 3.5 word x abc 2.25 7 9 123456789012 ff xyz wide"));
    seed("utf16", CodeIndex(MD_CHARCODE_UTF16LE), InCode("%d,%s %[^,]", MD_CHARCODE_UTF16LE),
         InCode("-5,テキスト a,b", MD_CHARCODE_UTF16LE));
}

}  // namespace

int main(int argc, char** argv)
{
    // With the wrong argument count, the tool prints its usage and returns 2 without writing
    // anything.
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds <folder>\n");
        return 2;
    }
    // Seeds are written under this folder, so it must be set before any seed function runs.
    // fuzz::Folder() is a separate scratch folder that the image writers use.
    Root = argv[1];
    // Any seed function that throws ends the run here. Seeds written before the failure stay on
    // disk, and main returns 1.
    try {
        // The image writers and the movie seeds write into fuzz::Folder(), so the game folder is
        // set up first.
        fuzz::SetUpGameFolder();
        fuzz::LoadSmallGame();
        ArchiveSeeds();
        ArchiveCodecSeeds();
        ImageSeeds();
        ScrambleSeeds();
        fuzz_image_formats::ImageFormatSeeds(Seed, fs::path(fuzz::Folder()));
        DataFileSeeds();
        MapSeeds();
        CommonEventSeeds();
        TileSetSeeds();
        BasicDataSeeds();
        DatabaseSeeds();
        CsvSeeds();
        GameIniSeeds();
        SaveSeeds();
        TextCodeSeeds();
        CharCodeSeeds();
        PrintfSeeds();
        ScanfSeeds();
        fuzz_media::MediaSeeds(Seed);
        fuzz_movies::MovieSeeds(Seed, fs::path(fuzz::Folder()));
        fuzz_network::NetworkSeeds(Seed);
        SeedsRecords::Write(Seed);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "make_seeds: %s\n", error.what());
        return 1;
    }
    return 0;
}
