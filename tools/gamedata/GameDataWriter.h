#pragma once

// Byte-level helpers of our writers of the game data formats: little-endian integers,
// length-prefixed texts, the common data-file header and the body scrambling. Every
// writer of a data file (maps, common events, tile sets, basic data, databases) builds
// its body with a ByteWriter and hands it to FinishDataFile / FinishMapFile, which add
// the header, the check byte and, when asked, the scrambling.
//
// Nothing here reads the engine's code: the layouts are written out by hand, so that the
// engine's readers are checked against an independent producer.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace GameData {

// A growing little-endian byte buffer.
class ByteWriter {
public:
    void Byte(std::uint8_t value) { bytes_.push_back(value); }
    // The low 8 bits of value (so -1 stores 0xFF, 200 stores 0xC8).
    void SignedByte(int value) { bytes_.push_back(static_cast<std::uint8_t>(value & 0xFF)); }
    void Int16(std::int32_t value);
    void Int32(std::int32_t value);
    void Bytes(const void* data, std::size_t count);
    void Bytes(std::span<const std::uint8_t> data) { Bytes(data.data(), data.size()); }
    void Fill(std::size_t count, std::uint8_t value) { bytes_.insert(bytes_.end(), count, value); }
    // A data-file text: int32 length counting a terminating NUL, the bytes, the NUL. The
    // bytes are stored as given (encode them first with EncodeText when the file is not
    // UTF-8).
    void Text(std::string_view bytes);
    // A move-route text: one length byte counting the NUL, the bytes, the NUL. The bytes
    // must be at most 254 long.
    void ShortText(std::string_view bytes);

    void PatchByte(std::size_t at, std::uint8_t value) { bytes_.at(at) = value; }
    void PatchInt32(std::size_t at, std::int32_t value);

    std::size_t Size() const { return bytes_.size(); }
    const std::vector<std::uint8_t>& Data() const { return bytes_; }
    std::vector<std::uint8_t>& Data() { return bytes_; }
    std::vector<std::uint8_t> Take() { return std::move(bytes_); }

private:
    std::vector<std::uint8_t> bytes_;
};

// The scrambling generator: x = x * 214013 + 2531011 (mod 2^32), draw = (x >> 16) & 0x7FFF.
class ScrambleGenerator {
public:
    explicit ScrambleGenerator(std::uint32_t seed) : x_(seed) {}
    int Next()
    {
        x_ = x_ * 214013u + 2531011u;
        return static_cast<int>((x_ >> 16) & 0x7FFF);
    }

private:
    std::uint32_t x_;
};

using Seeds = std::array<std::uint8_t, 3>;

// XORs the bytes start .. end - 1 with the three passes (strides 1, 2 and 5, one seed
// each, draw >> 12 per byte). The same call scrambles and descrambles. All-zero seeds
// change nothing.
void ScrambleBytes(std::span<std::uint8_t> buffer, std::size_t start, std::size_t end, const Seeds& seeds);

// Sum of the bytes start .. end - 1, modulo 256.
std::uint8_t ByteSum(std::span<const std::uint8_t> buffer, std::size_t start, std::size_t end);

// How a data file is stored.
struct DataFileOptions {
    // Scrambled: the plain marks are left out of the header and the body is scrambled
    // with the seeds. Plain: the marks are written and the body stays as it is; the seeds
    // are still stored (non-zero seeds make the reader test the check byte).
    bool scrambled = false;
    Seeds seeds{0, 0, 0};
    // Texts in UTF-8 (header flag 'U'); otherwise in the data code page.
    bool utf8 = true;
};

// Texts of the description are UTF-8. For a file that is not UTF-8 they are converted to
// the code page (iconv name, "CP932" for the Japanese data code page); UTF-8 files keep
// them as they are. Throws std::runtime_error when the text cannot be converted.
std::string EncodeText(std::string_view utf8, bool utf8File, const char* codePage = "CP932");

// The plain marks of the 10-byte header.
inline constexpr std::uint8_t PlainFlagM = 'M';   // "TileSetData.dat", database ".dat" files
inline constexpr std::uint8_t PlainFlagC = 'C';   // "CommonEvent.dat"

// A complete file with the 10-byte header of "CommonEvent.dat", "TileSetData.dat" and the
// database ".dat" files (seeds at bytes 0, 3, 9; check byte 2; 'U' at byte 6; the letters
// Z, E, L, K at 1, 4, 5, 7 and the plain flag at 8 when plain), followed by the body. The
// check byte is the sum of the plain body. A scrambled file stores 0 at byte 8.
std::vector<std::uint8_t> FinishDataFile(std::span<const std::uint8_t> body, std::uint8_t plainFlag,
                                         const DataFileOptions& options);

// A complete map file: the 20-byte map header (seeds at 0, 3, 9; check byte 2; Z, E, L, K,
// M at 10 to 14 when plain; 'U' at 16; the other bytes 0), followed by the body, which
// begins with the int32 at offset 20.
std::vector<std::uint8_t> FinishMapFile(std::span<const std::uint8_t> body, const DataFileOptions& options);

// Writes bytes to a file, creating the folders on the way. Throws std::runtime_error on
// failure.
void WriteFileBytes(const std::string& path, std::span<const std::uint8_t> bytes);

}  // namespace GameData
