/*
 * Holds the byte helpers that every data-file writer relies on. ByteWriter appends little-endian
 * integers and length-prefixed texts, and EncodeText converts UTF-8 texts to a code page through
 * iconv. FinishDataFile and FinishMapFile copy a finished body behind its header and compute the
 * check byte over the plain body. Only after that do they scramble the body when asked, so the
 * check byte always covers the unscrambled bytes. WriteFileBytes then stores the result on disk,
 * creating any missing parent folders first.
 */
#include "GameDataWriter.h"

#include <iconv.h>

#include <algorithm>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace GameData {

void ByteWriter::Int16(std::int32_t value)
{
    // Keeps the low 16 bits and writes the low byte first, so -2 becomes FE FF and bits above 16
    // are dropped.
    const auto v = static_cast<std::uint32_t>(value);
    bytes_.push_back(static_cast<std::uint8_t>(v & 0xFF));
    bytes_.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}

void ByteWriter::Int32(std::int32_t value)
{
    // The cast to uint32 keeps the shifts well defined for negative values: -1 becomes FF FF FF
    // FF, and 0x12345678 becomes 78 56 34 12.
    const auto v = static_cast<std::uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8)
        bytes_.push_back(static_cast<std::uint8_t>((v >> shift) & 0xFF));
}

void ByteWriter::Bytes(const void* data, std::size_t count)
{
    const auto* p = static_cast<const std::uint8_t*>(data);
    bytes_.insert(bytes_.end(), p, p + count);
}

void ByteWriter::Text(std::string_view bytes)
{
    // The length counts the NUL, so "abc" is written as 04 00 00 00 'a' 'b' 'c' 00, and an empty
    // text as 01 00 00 00 00.
    Int32(static_cast<std::int32_t>(bytes.size() + 1));
    Bytes(bytes.data(), bytes.size());
    Byte(0);
}

void ByteWriter::ShortText(std::string_view bytes)
{
    // The limit of 254 keeps size + 1 within one byte, so 254 bytes give a length byte of 255.
    if (bytes.size() > 254)
        throw std::length_error("move-route text longer than 254 bytes");
    Byte(static_cast<std::uint8_t>(bytes.size() + 1));
    Bytes(bytes.data(), bytes.size());
    Byte(0);
}

void ByteWriter::PatchInt32(std::size_t at, std::int32_t value)
{
    const auto v = static_cast<std::uint32_t>(value);
    // Overwrites four bytes that were written earlier, low byte first. bytes_.at throws
    // std::out_of_range for a position past the end.
    for (int i = 0; i < 4; ++i)
        bytes_.at(at + i) = static_cast<std::uint8_t>((v >> (8 * i)) & 0xFF);
}

void ScrambleBytes(std::span<std::uint8_t> buffer, std::size_t start, std::size_t end, const Seeds& seeds)
{
    // Pass 0 touches every byte from start, pass 1 every second byte and pass 2 every fifth. Each
    // pass has its own generator seeded from one seed byte, and a draw of at most 0x7FFF shifted
    // right by 12 gives an XOR value from 0 to 7.
    if (seeds[0] == 0 && seeds[1] == 0 && seeds[2] == 0)
        return;
    if (end > buffer.size())
        end = buffer.size();
    static constexpr std::size_t strides[3] = {1, 2, 5};
    for (int pass = 0; pass < 3; ++pass) {
        ScrambleGenerator generator(seeds[pass]);
        for (std::size_t i = start; i < end; i += strides[pass])
            buffer[i] = static_cast<std::uint8_t>(buffer[i] ^ (generator.Next() >> 12));
    }
}

std::uint8_t ByteSum(std::span<const std::uint8_t> buffer, std::size_t start, std::size_t end)
{
    unsigned sum = 0;
    // The sum is taken over an unsigned and then masked to 8 bits, and end is clipped to the
    // buffer. For example, the bytes 1, 2, 0xFF sum to 258, giving 0x02.
    for (std::size_t i = start; i < end && i < buffer.size(); ++i)
        sum += buffer[i];
    return static_cast<std::uint8_t>(sum & 0xFF);
}

std::string EncodeText(std::string_view utf8, bool utf8File, const char* codePage)
{
    // UTF-8 files and empty texts are returned unchanged, without opening a converter.
    if (utf8File || utf8.empty())
        return std::string(utf8);
    iconv_t cd = iconv_open(codePage, "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1))
        throw std::runtime_error(std::string("no converter for ") + codePage);
    // The buffer allows 4 output bytes per input byte plus 16, and is trimmed by the unused
    // outLeft after the conversion. A converter is opened and closed on every call.
    std::string out(utf8.size() * 4 + 16, '\0');
    char* in = const_cast<char*>(utf8.data());
    std::size_t inLeft = utf8.size();
    char* dst = out.data();
    std::size_t outLeft = out.size();
    const std::size_t result = iconv(cd, &in, &inLeft, &dst, &outLeft);
    iconv_close(cd);
    // The converter is already closed by this point; input that cannot be converted throws with
    // the text in the message.
    if (result == static_cast<std::size_t>(-1))
        throw std::runtime_error("text cannot be written in " + std::string(codePage) + ": " + std::string(utf8));
    out.resize(out.size() - outLeft);
    return out;
}

std::vector<std::uint8_t> FinishDataFile(std::span<const std::uint8_t> body, std::uint8_t plainFlag,
                                         const DataFileOptions& options)
{
    std::vector<std::uint8_t> file(10 + body.size(), 0);
    std::copy(body.begin(), body.end(), file.begin() + 10);
    file[0] = options.seeds[0];
    file[1] = 'Z';
    file[3] = options.seeds[1];
    file[4] = 'E';
    file[5] = 'L';
    file[6] = options.utf8 ? 'U' : 0;
    file[7] = 'K';
    file[8] = options.scrambled ? 0 : plainFlag;
    file[9] = options.seeds[2];
    // The check byte is set last, over the plain body from byte 10, before any scrambling.
    file[2] = ByteSum(file, 10, file.size());
    if (options.scrambled)
        ScrambleBytes(file, 10, file.size(), options.seeds);
    return file;
}

std::vector<std::uint8_t> FinishMapFile(std::span<const std::uint8_t> body, const DataFileOptions& options)
{
    // Header bytes that are not set stay 0. The 'U' flag at byte 16 is written for plain and
    // scrambled files alike.
    std::vector<std::uint8_t> file(20 + body.size(), 0);
    std::copy(body.begin(), body.end(), file.begin() + 20);
    file[0] = options.seeds[0];
    file[3] = options.seeds[1];
    file[9] = options.seeds[2];
    if (!options.scrambled) {
        file[10] = 'Z';
        file[11] = 'E';
        file[12] = 'L';
        file[13] = 'K';
        file[14] = 'M';
    }
    file[16] = options.utf8 ? 'U' : 0;
    file[2] = ByteSum(file, 20, file.size());
    if (options.scrambled)
        ScrambleBytes(file, 20, file.size(), options.seeds);
    return file;
}

void WriteFileBytes(const std::string& path, std::span<const std::uint8_t> bytes)
{
    const std::filesystem::path target(path);
    // Missing parent folders are created first; the file is then truncated, and both the open and
    // the write are checked.
    if (target.has_parent_path())
        std::filesystem::create_directories(target.parent_path());
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    if (!out)
        throw std::runtime_error("cannot write " + path);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

}  // namespace GameData
