#pragma once

// The common ground of the game's data files: the 10-byte header, the body scrambling
// with its 8-bit check sum, and the two byte cursors through which every data file is
// parsed (DataFileCursor) and every save is written and read (SaveStreamCursor).
//
// Every loader reads its whole file into one buffer, attaches the DataFileCursor to it,
// parses record by record and frees the buffer. The cursors never step outside their
// buffer: a read that would pass the end reads nothing, answers 0 or an empty text and
// raises the cursor's overrun flag; the loaders test the flag and report the file as
// broken.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// ---- header ----

inline constexpr int DataFileHeaderSize = 10;   // "Game.dat", "CommonEvent.dat", "TileSetData.dat", ".dat"
inline constexpr int MapFileHeaderSize = 20;    // map files

// The plain flags at byte 8.
inline constexpr std::uint8_t DataFilePlainFlag = 'M';
inline constexpr std::uint8_t CommonEventPlainFlag = 'C';

// The first 10 bytes of "Game.dat", "CommonEvent.dat", "TileSetData.dat" and the database
// ".dat" files, byte for byte (offset = index).
struct DataFileHeader {
    std::uint8_t bytes[DataFileHeaderSize] = {};

    // Bytes 1, 4, 5, 7 read Z, E, L, K and byte 8 holds the file's plain flag.
    bool IsPlain(std::uint8_t plainFlag) const;
    // The seeds of every file but "Game.dat": bytes 0, 3, 9.
    void Seeds(std::uint8_t seeds[3]) const;
    // The check byte of every file but "Game.dat": byte 2.
    std::uint8_t CheckByte() const { return bytes[2]; }
    // The UTF-8 flag of every file but "Game.dat": byte 6 = 'U'.
    bool IsUtf8() const { return bytes[6] == 'U'; }
};

// Copies the header out of a file's bytes; false when the file is shorter than the header.
bool DataFileHeader_Read(DataFileHeader& header, const std::uint8_t* file, std::size_t fileSize);

// ---- scrambling ----

// The scrambling generator: a 32-bit state; each draw sets x = x * 214013 + 2531011
// (mod 2^32) and answers (x >> 16) & 0x7FFF. Main thread only, like all scrambling.
void DataFile_SeedGenerator(std::uint32_t seed);
int DataFile_DrawGenerator();

// Scrambles or descrambles bytes start .. end - 1 of buffer (three passes of strides 1,
// 2 and 5, one seed each, for seedCount 1 to 3), with the 8-bit sum of the plain bytes:
// checkMode <= -1 stores the sum in *sumByte before the passes; 0 takes no sum; >= 1
// compares the sum after the passes with *sumByte, and a mismatch renames the file
// fileName to fileName + ".broken" (one more "x" per failed attempt, a bounded number of
// attempts), reports it in the error window (in a message box while the error window is
// silent: start-up, restarts) and ends the process with exit code 1. When seedCount is at
// least 1 and every seed is 0, nothing is done at all. sumAfter, when given, receives the
// 8-bit sum of the bytes after the passes (untouched when nothing is done).
void File_ScrambleBody(std::uint8_t* buffer, std::int64_t start, std::int64_t end, int seedCount,
                       const std::uint8_t* seeds, int checkMode, std::uint8_t* sumByte, const char* fileName,
                       std::uint8_t* sumAfter = nullptr);

// Number of rename attempts after a failed sum test ("x.broken", "x.brokenx", ...).
inline constexpr int DataFile_BrokenRenameAttempts = 16;

// ---- DataFileCursor ----

struct DataFileCursorRecord {
    std::uint8_t* buffer = nullptr;   // the whole file; owned by the loader
    std::int32_t offset = 0;          // position of the next byte
    std::int32_t textIsUtf8 = 0;      // 1: texts are UTF-8; 0: in the data code page
    std::int32_t size = 0;            // bytes in buffer
    // Set by any read or write that would pass size (nothing is read or stored, the offset
    // stays); cleared by Attach.
    bool overrun = false;

    // Sets buffer and size, offset 0, clears the overrun flag.
    void Attach(std::uint8_t* data, std::int32_t dataSize);
    void Detach();

    std::int32_t Remaining() const { return offset >= 0 && offset <= size ? size - offset : 0; }
    // True when count items of at least minBytesEach bytes can still be in the buffer
    // (count >= 0). Otherwise raises the overrun flag and answers false. Loaders ask this
    // before they size a container from a count read from the file.
    bool CanHold(std::int64_t count, std::int64_t minBytesEach);

    std::uint8_t ReadByte();
    std::int8_t ReadSignedByte();
    std::int32_t ReadInt32();
    // The int32 at the offset without consuming it (0 and overrun when it is not there).
    std::int32_t PeekInt32();
    // n bytes into out (nothing, and overrun, when they are not all there).
    bool ReadBytes(void* out, std::int32_t n);
    // int32 length L counting the NUL, then L bytes; the text is the bytes up to the first
    // NUL, converted from the data code page to UTF-8 when textIsUtf8 is 0. The offset
    // advances by 4 + L. A negative L or one past the end gives the empty text and
    // overrun.
    std::string ReadText();
    // Advances by n (n >= 0, within the buffer; otherwise overrun).
    void Skip(std::int32_t n);
    // A block of count bytes (count read by the caller) into out. False, with out as it
    // was, when count is negative or more than the bytes left.
    bool ReadByteBlock(std::int32_t count, std::vector<std::uint8_t>& out);

    bool WriteByte(std::uint8_t value);
    bool WriteInt32(std::int32_t value);
    bool WriteBytes(const void* data, std::int32_t n);

private:
    bool Has(std::int64_t n);
};

extern DataFileCursorRecord DataFileCursor;

// Lets go of the DataFileCursor when a loader leaves, by whichever way, so that the cursor
// never keeps pointing at the file bytes the loader frees.
struct DataFileCursorRelease {
    DataFileCursorRelease() = default;
    DataFileCursorRelease(const DataFileCursorRelease&) = delete;
    DataFileCursorRelease& operator=(const DataFileCursorRelease&) = delete;
    ~DataFileCursorRelease() { DataFileCursor.Detach(); }
};

// The locale string that names the code page of texts that are not UTF-8: the entry of
// the locale-name table at the data's code-page index.
const char* DataFile_TextLocaleName();

// How reading a whole data file ended.
enum class DataFileLoadResult {
    Ok,
    OpenFailed,   // the file layer could not open the file
    ReadFailed,   // opened, but its bytes could not all be read (or it is over 2 GB)
};

// Reads the whole file (name in UTF-8) through the library's file layer (archives
// included) into storage, and attaches the DataFileCursor to it (offset 0).
DataFileLoadResult DataFile_ReadWhole(const std::string& path, std::vector<std::uint8_t>& storage);

// For the copy on stderr of the box that reports a data file the player cannot read (the
// box's text is the game's own and may not name the file): notes a line to follow it,
// "Cause: <path> cannot be read: <why>" (App_NoteReportCause, which writes the path as
// the host's). For the file DataFile_ReadWhole read last, when `path` is that file, why
// is the system's reason when it could not be opened, how much of it could be read when
// that was not all, or, when it was read whole and its loader gave up on it, that it ends
// before its data does (the cursor ran past its end: a cut file) or that its data is not
// in a form the player reads. For any other path only the system's reason is known, and
// nothing is noted when the system can open the file.
void DataFile_NoteUnreadable(const std::string& path);

// The header decision of the 10-byte-header files: the header must be there; when it is
// not plain (plainFlag), the body from offset 10 to the file's end is descrambled with
// the seeds of bytes 0, 3, 9; textIsUtf8 follows byte 6; the offset is set to 10. False
// when the file is shorter than its header.
bool DataFile_OpenBody(std::uint8_t plainFlag, const char* fileName);
// The closing sum test of the 10-byte-header files: when any seed is non-zero, the sum
// of the bytes from 10 to the current offset is compared with byte 2 (a mismatch ends
// the process, see File_ScrambleBody).
void DataFile_CheckBodySum(const char* fileName);

// ---- SaveStreamCursor ----

// 1 while the database's type-value records go to (or come from) the save stream
// instead of the data file being loaded.
inline std::uint8_t DatabaseUsesSaveStream = 0;

struct SaveStreamCursorRecord {
    std::uint8_t* buffer = nullptr;
    std::int32_t offset = 0;
    // Valid bytes for the reader; the buffer's capacity for the writer (a store that would
    // pass it stores nothing and raises overrun).
    std::int32_t size = 0;
    std::int32_t width = 0;        // width of the last item transferred
    std::int32_t measureOnly = 0;  // 1: writes only advance the offset (a write that would
                                   // take it past the int32 range raises overrun instead)
    std::uint8_t overrun = 0;

    bool WriteByte(std::uint8_t value);
    bool WriteInt16(std::int16_t value);
    bool WriteInt32(std::int32_t value);
    bool WriteBytes(const void* data, std::int32_t n);

    // Each fails (overrun = 1, offset unchanged) when offset + width would pass size.
    bool ReadByte(std::uint8_t& value);
    bool ReadInt32(std::int32_t& value);
    bool ReadBytes(void* out, std::int32_t n);
    // count little-endian int32 values into out, as count ReadInt32 would read them but in
    // one go (nothing is read, and overrun, when they are not all there).
    bool ReadInt32Block(std::int32_t* out, std::int32_t count);
    // The next n bytes where they lie, the offset moved past them (null, and overrun, when
    // they are not all there).
    const std::uint8_t* Take(std::int32_t n);

private:
    bool Store(const void* data, std::int32_t n);
};

extern SaveStreamCursorRecord SaveStreamCursor;

// ---- little-endian helpers ----

inline std::int32_t DataFile_GetInt32(const std::uint8_t* p)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                                     (static_cast<std::uint32_t>(p[2]) << 16) |
                                     (static_cast<std::uint32_t>(p[3]) << 24));
}

inline void DataFile_PutInt32(std::uint8_t* p, std::int32_t value)
{
    const auto v = static_cast<std::uint32_t>(value);
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}
