/*
 * Reads the game's data files and reads and writes save streams through two global byte cursors,
 * and scrambles file bodies with a generator-driven XOR and an 8-bit sum test. A loader calls
 * DataFile_ReadWhole, which fills its storage and attaches DataFileCursor. DataFile_OpenBody then
 * checks the header, descrambles the body and sets the text encoding. The loader parses with the
 * cursor's reads and ends with DataFile_CheckBodySum. Every cursor access is bounds-checked and
 * raises an overrun flag instead of passing the end, and LastRead and that flag, both left after a
 * load, let DataFile_NoteUnreadable explain a failure afterwards.
 */
#include "data/DataFile.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "MdFile.h"
#include "MdHandle.h"
#include "MdSystem.h"
#include "Win32Kernel.h"
#include "Win32Platform.h"
#include "data/AppMessageBox.h"
#include "data/BasicGameData.h"
#include "data/DataFileScramble.h"
#include "data/ErrorLog.h"
#include "data/TextUtil.h"
#include "messages/MessageCatalogue.h"

DataFileCursorRecord DataFileCursor;
SaveStreamCursorRecord SaveStreamCursor;

// ---- header ----

bool DataFileHeader::IsPlain(std::uint8_t plainFlag) const
{
    // All five bytes must match; one differing byte makes the file count as scrambled, so
    // DataFile_OpenBody descrambles it.
    return bytes[1] == 'Z' && bytes[4] == 'E' && bytes[5] == 'L' && bytes[7] == 'K' && bytes[8] == plainFlag;
}

void DataFileHeader::Seeds(std::uint8_t seeds[3]) const
{
    // The seeds are taken in pass order: byte 0 drives the stride-1 pass, byte 3 the stride-2 pass
    // and byte 9 the stride-5 pass.
    seeds[0] = bytes[0];
    seeds[1] = bytes[3];
    seeds[2] = bytes[9];
}

bool DataFileHeader_Read(DataFileHeader& header, const std::uint8_t* file, std::size_t fileSize)
{
    // A null file or one shorter than 10 bytes leaves header untouched and answers false.
    if (file == nullptr || fileSize < static_cast<std::size_t>(DataFileHeaderSize))
        return false;
    std::memcpy(header.bytes, file, DataFileHeaderSize);
    return true;
}

// ---- scrambling ----

namespace {

// Shared by DataFile_SeedGenerator, DataFile_DrawGenerator and File_ScrambleBody, which leaves it
// where the last pass's draws ended; nothing guards it across threads.
std::uint32_t GeneratorState = 0;

// Renames a file whose sum test failed to name + ".broken", then + ".brokenx", ... The
// attempts are bounded: a file that is not on disk (an archive member) can never be
// renamed, and only an existing target is worth another name.
void MoveBrokenFileAside(const char* fileName)
{
    const std::u16string source = Str_Utf8ToWide(fileName);
    std::u16string target = source + u".broken";
    // Only "already exists" or "access denied" earns another try with one more x. Any other error,
    // such as a file that is not on disk, stops at once, and after DataFile_BrokenRenameAttempts
    // tries (16) the file keeps its name.
    for (int attempt = 0; attempt < DataFile_BrokenRenameAttempts; ++attempt) {
        if (MoveFileExW(reinterpret_cast<LPCWSTR>(source.c_str()), reinterpret_cast<LPCWSTR>(target.c_str()), 0))
            return;
        const DWORD error = GetLastError();
        if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS && error != ERROR_ACCESS_DENIED)
            return;
        target += u'x';
    }
}

// Substitutes only the first %s, as plain text, so a file name holding % signs is never read as a
// format; a format without %s comes back unchanged.
std::string ReplaceFirstPercentS(std::string format, const std::string& value)
{
    const std::size_t at = format.find("%s");
    if (at != std::string::npos)
        format.replace(at, 2, value);
    return format;
}

// The line that follows a report's copy on stderr for a data file the player cannot read.
void NoteUnreadableBecause(const std::string& path, const std::string& why)
{
    App_NoteReportCause("Cause: " + path + " cannot be read: " + why);
}

[[noreturn]] void FailSumTest(const char* fileName)
{
    // A null name becomes empty: there is no rename and no cause line, but the message still
    // shows, with %s replaced by nothing.
    const std::string name = fileName != nullptr ? fileName : "";
    if (!name.empty())
        MoveBrokenFileAside(name.c_str());
    const std::string text = ReplaceFirstPercentS(
        MsgCat_Lookup(u"ファイル %s が改竄されたか、破損している可能性があります。\nファイル名を変更しました。"), name);
    if (!name.empty())
        NoteUnreadableBecause(name, "its check sum does not match its data");
    if (ErrWin_IsSilent()) {
        // Start-up and restarts load the data files while the error window shows nothing:
        // the player must still learn why the program ends.
        App_ShowMessageBox("Error", text);
    } else {
        ErrWin_Show(true, text, "", "");
    }
    // The function never returns: the library is shut down and the process exits with code 1, so
    // no caller goes on with the bad data.
    MdLib::ShutdownLibrary();
    std::exit(1);
}

}  // namespace

void DataFile_SeedGenerator(std::uint32_t seed)
{
    GeneratorState = seed;
}

// Example: after seeding with 0 the state becomes 2531011, and the draw is 2531011 >> 16 = 38.
int DataFile_DrawGenerator()
{
    GeneratorState = GeneratorState * 214013u + 2531011u;
    return static_cast<int>((GeneratorState >> 16) & 0x7FFF);
}

void File_ScrambleBody(std::uint8_t* buffer, std::int64_t start, std::int64_t end, int seedCount,
                       const std::uint8_t* seeds, int checkMode, std::uint8_t* sumByte, const char* fileName,
                       std::uint8_t* sumAfter)
{
    // More than three seeds are clipped to the three passes; zero or fewer seeds skip the XOR and
    // only sum the bytes.
    if (seedCount > 3)
        seedCount = 3;
    // All seeds 0 marks a body that is not scrambled: the call returns before anything, leaving
    // sumByte, sumAfter and GeneratorState untouched.
    if (seedCount >= 1) {
        bool allZero = true;
        for (int i = 0; i < seedCount; ++i)
            allZero = allZero && seeds[i] == 0;
        if (allZero)
            return;
    }
    // A null buffer, a negative start or a reversed range is treated as empty: count becomes 0 and
    // no byte is touched.
    if (buffer == nullptr || start < 0 || end < start)
        end = start;

    const auto count = static_cast<std::size_t>(end - start);
    std::uint8_t* body = count > 0 ? buffer + start : nullptr;
    ScrambleSums sums;
    if (seedCount >= 1) {
        sums = DataFile_XorScramblePasses(body, count, seedCount, seeds);
        // The generator goes on from the last pass's last draw.
        const auto lastStride = static_cast<std::int64_t>(ScrambleStrides[seedCount - 1]);
        GeneratorState = DataFile_JumpGenerator(seeds[seedCount - 1],
                                                static_cast<std::uint64_t>((end - start + lastStride - 1) / lastStride));
    } else if (body != nullptr) {
        sums.before = sums.after = DataFile_ByteSum(body, count);
    }

    if (sumAfter != nullptr)
        *sumAfter = sums.after;
    // A negative checkMode records the sum before the passes, the plain bytes when scrambling. A
    // positive one tests the sum after, the plain bytes after descrambling, and a mismatch never
    // returns.
    if (checkMode <= -1 && sumByte != nullptr)
        *sumByte = sums.before;
    if (checkMode >= 1 && sumByte != nullptr && sums.after != *sumByte)
        FailSumTest(fileName);
}

// ---- DataFileCursor ----

void DataFileCursorRecord::Attach(std::uint8_t* data, std::int32_t dataSize)
{
    buffer = data;
    // A null buffer or a size of 0 or less gives an empty cursor whose every read overruns.
    size = data != nullptr && dataSize > 0 ? dataSize : 0;
    offset = 0;
    overrun = false;
}

// Leaves overrun as it was, so DataFile_NoteUnreadable can still tell a cut file after
// DataFileCursorRelease has let the buffer go.
void DataFileCursorRecord::Detach()
{
    buffer = nullptr;
    size = 0;
    offset = 0;
}

bool DataFileCursorRecord::Has(std::int64_t n)
{
    // Example: at offset 8 of size 10, Has(4) fails (12 > 10) and raises overrun; a negative n
    // fails the same way. The sum is taken in 64 bits so offset + n cannot wrap.
    if (n >= 0 && offset >= 0 && static_cast<std::int64_t>(offset) + n <= size)
        return true;
    overrun = true;
    return false;
}

bool DataFileCursorRecord::CanHold(std::int64_t count, std::int64_t minBytesEach)
{
    // Divides instead of multiplying so a huge count cannot overflow: 100 items of 4 bytes with
    // 300 bytes left fails, since 100 > 75. A minBytesEach of 0 or less only checks count >= 0.
    if (count >= 0 && (minBytesEach <= 0 || count <= Remaining() / minBytesEach))
        return true;
    overrun = true;
    return false;
}

std::uint8_t DataFileCursorRecord::ReadByte()
{
    if (!Has(1))
        return 0;
    return buffer[offset++];
}

std::int8_t DataFileCursorRecord::ReadSignedByte()
{
    return static_cast<std::int8_t>(ReadByte());
}

std::int32_t DataFileCursorRecord::ReadInt32()
{
    if (!Has(4))
        return 0;
    const std::int32_t value = DataFile_GetInt32(buffer + offset);
    offset += 4;
    return value;
}

std::int32_t DataFileCursorRecord::PeekInt32()
{
    if (!Has(4))
        return 0;
    return DataFile_GetInt32(buffer + offset);
}

bool DataFileCursorRecord::ReadBytes(void* out, std::int32_t n)
{
    if (!Has(n))
        return false;
    // An n of 0 copies nothing and leaves out unwritten.
    if (n > 0)
        std::memcpy(out, buffer + offset, static_cast<std::size_t>(n));
    offset += n;
    return true;
}

std::string DataFileCursorRecord::ReadText()
{
    if (!Has(4))
        return {};
    const std::int32_t length = DataFile_GetInt32(buffer + offset);
    // The length is checked before anything moves: a bad length leaves the offset on the length
    // field itself.
    if (length < 0 || static_cast<std::int64_t>(offset) + 4 + length > size) {
        overrun = true;
        return {};
    }
    const char* bytes = reinterpret_cast<const char*>(buffer + offset + 4);
    // Bytes after the first NUL are dropped but still consumed. Example: L = 4 over 'a', 'b', NUL,
    // NUL gives "ab" and moves the offset by 8.
    const void* nul = std::memchr(bytes, 0, static_cast<std::size_t>(length));
    const std::size_t textLength =
        nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - bytes) : static_cast<std::size_t>(length);
    offset += 4 + length;
    std::string text(bytes, textLength);
    // An empty text skips the code-page conversion.
    if (textIsUtf8 == 0 && !text.empty())
        return Str_CodePageToUtf8(text.c_str(), nullptr, DataFile_TextLocaleName());
    return text;
}

void DataFileCursorRecord::Skip(std::int32_t n)
{
    // A failed Skip leaves the offset where it was, with overrun raised by Has.
    if (Has(n))
        offset += n;
}

bool DataFileCursorRecord::ReadByteBlock(std::int32_t count, std::vector<std::uint8_t>& out)
{
    // CanHold with 1 byte each guarantees that the ReadBytes below succeeds, so out is resized
    // only when the whole block is there.
    if (!CanHold(count, 1))
        return false;
    out.assign(static_cast<std::size_t>(count), 0);
    ReadBytes(out.data(), count);
    return true;
}

bool DataFileCursorRecord::WriteByte(std::uint8_t value)
{
    return WriteBytes(&value, 1);
}

bool DataFileCursorRecord::WriteInt32(std::int32_t value)
{
    std::uint8_t bytes[4];
    // Little-endian whatever the host's byte order.
    DataFile_PutInt32(bytes, value);
    return WriteBytes(bytes, 4);
}

bool DataFileCursorRecord::WriteBytes(const void* data, std::int32_t n)
{
    if (!Has(n))
        return false;
    if (n > 0)
        std::memcpy(buffer + offset, data, static_cast<std::size_t>(n));
    offset += n;
    return true;
}

const char* DataFile_TextLocaleName()
{
    // Follows the global DataCodePageIndex at each call, so changing that index changes how later
    // texts are converted.
    return LanguageTable_LocaleName(DataCodePageIndex);
}

namespace {

// The file DataFile_ReadWhole read last and how that went, for the reports that name it.
struct LastReadRecord {
    std::string path;
    DataFileLoadResult result = DataFileLoadResult::Ok;
    std::int64_t size = -1;   // its size, -1 when unknown
    std::int64_t read = -1;   // the bytes read of it, -1 when unknown
};
// Reset at the start of each DataFile_ReadWhole and left after it, so it describes only the most
// recent file.
LastReadRecord LastRead;

// Why the file a path names cannot be opened, in the system's words; empty when it can be.
std::string OpenProblem(const std::string& path)
{
    // An empty answer means the system can open the file, and DataFile_NoteUnreadable then notes
    // nothing.
    return Platform::HostFileOpenProblem(std::u16string(Str_Utf8ToWide(path.c_str())));
}

// Why the last file read, opened, cannot be used: see DataFile_NoteUnreadable.
std::string LastReadProblem()
{
    if (LastRead.result == DataFileLoadResult::ReadFailed) {
        // A size over the int32 range was never read, since DataFile_ReadWhole only reads files up
        // to 2^31 - 1 bytes.
        if (LastRead.size > std::numeric_limits<std::int32_t>::max())
            return "it is " + std::to_string(LastRead.size) + " bytes long, more than the player reads";
        if (LastRead.size < 0)
            return "its size cannot be learnt";
        // read is -1 when the queued read's record could not be found; it is shown as 0.
        return "only " + std::to_string(std::max<std::int64_t>(LastRead.read, 0)) + " of its " +
               std::to_string(LastRead.size) + " bytes could be read";
    }
    // After a whole read, the overrun flag, which Detach keeps, tells a cut file from one whose
    // content the loader rejected.
    if (DataFileCursor.overrun)
        return "it ends after " + std::to_string(LastRead.size) + " bytes, before its data does";
    return "its data is not in a form the player reads";
}

}  // namespace

void DataFile_NoteUnreadable(const std::string& path)
{
    // The last read is only used for the same path spelled the same way; a file that was never
    // opened, or any other path, is asked of the system afresh.
    const bool opened = path == LastRead.path && LastRead.result != DataFileLoadResult::OpenFailed;
    const std::string problem = opened ? LastReadProblem() : OpenProblem(path);
    if (!problem.empty())
        NoteUnreadableBecause(path, problem);
}

DataFileLoadResult DataFile_ReadWhole(const std::string& path, std::vector<std::uint8_t>& storage)
{
    storage.clear();
    DataFileCursor.Detach();
    // Set before opening, so an early return still leaves the path and OpenFailed for
    // DataFile_NoteUnreadable, with size and read at -1.
    LastRead = LastReadRecord{path, DataFileLoadResult::OpenFailed};
    const int handle = MdLib::OpenFileForRead(path.c_str(), 0);
    // The file layer answers 0 or -1 for a handle it could not open.
    if (handle == 0 || handle == -1)
        return DataFileLoadResult::OpenFailed;

    DataFileLoadResult result = DataFileLoadResult::ReadFailed;
    const std::int64_t fileSize = MdLib::GetFileSizeByName(path.c_str());
    // The cursor's size and offset are int32, so a larger or unknown size ends here as ReadFailed
    // without reading.
    if (fileSize >= 0 && fileSize <= std::numeric_limits<std::int32_t>::max()) {
        storage.assign(static_cast<std::size_t>(fileSize), 0);
        std::int64_t read = fileSize > 0 ? MdLib::ReadFileHandle(storage.data(), fileSize, handle) : 0;
        // A count of 0 for a non-empty file is taken as a queued read only when the handle says it
        // is loading; otherwise it stays a short read.
        if (read == 0 && fileSize > 0 && MdLib::IsHandleAsyncLoading(handle)) {
            // The read was queued: wait for it and take its count.
            MdLib::WaitHandleAsyncLoad(handle);
            const MdLib::HandleHeader* record = MdLib::GetHandleRecord(handle);
            read = record != nullptr ? record->AsyncResult : -1;
        }
        // Only an exact count is Ok; a short or failed read keeps ReadFailed.
        if (read == fileSize)
            result = DataFileLoadResult::Ok;
        LastRead.read = read;
    }
    LastRead.size = fileSize;
    LastRead.result = result;
    // The handle is released on every path once opened, since storage now holds all the bytes.
    MdLib::DestroyHandle(handle);
    if (result != DataFileLoadResult::Ok) {
        // On failure storage is emptied and the cursor stays detached from the start, so no
        // partial file is parsed.
        storage.clear();
        return result;
    }
    DataFileCursor.Attach(storage.data(), static_cast<std::int32_t>(storage.size()));
    return result;
}

bool DataFile_OpenBody(std::uint8_t plainFlag, const char* fileName)
{
    DataFileHeader header;
    // A missing header raises overrun, so the report says the file ends before its data does.
    if (!DataFileHeader_Read(header, DataFileCursor.buffer, static_cast<std::size_t>(DataFileCursor.size))) {
        DataFileCursor.overrun = true;
        return false;
    }
    // The offset moves past the header before descrambling, so parsing starts at the body whether
    // or not the body is scrambled.
    DataFileCursor.offset = DataFileHeaderSize;
    if (!header.IsPlain(plainFlag)) {
        std::uint8_t seeds[3];
        header.Seeds(seeds);
        // checkMode 0 takes no sum here; DataFile_CheckBodySum tests it once parsing has reached
        // the body's end. All-zero seeds leave the body as it is.
        File_ScrambleBody(DataFileCursor.buffer, DataFileHeaderSize, DataFileCursor.size, 3, seeds, 0, nullptr, fileName);
    }
    DataFileCursor.textIsUtf8 = header.IsUtf8() ? 1 : 0;
    return true;
}

void DataFile_CheckBodySum(const char* fileName)
{
    DataFileHeader header;
    if (!DataFileHeader_Read(header, DataFileCursor.buffer, static_cast<std::size_t>(DataFileCursor.size)))
        return;
    std::uint8_t seeds[3];
    header.Seeds(seeds);
    // Unscrambled files carry no sum and skip the test.
    if (seeds[0] == 0 && seeds[1] == 0 && seeds[2] == 0)
        return;
    std::uint8_t check = header.CheckByte();
    // seedCount 0 only sums, so the descrambled bytes from 10 up to where parsing stopped are
    // compared with byte 2. Bytes past the offset are not counted, so this must run after the last
    // record is read.
    File_ScrambleBody(DataFileCursor.buffer, DataFileHeaderSize, DataFileCursor.offset, 0, nullptr, 3, &check, fileName);
}

// ---- SaveStreamCursor ----

bool SaveStreamCursorRecord::Store(const void* data, std::int32_t n)
{
    // In measure mode no buffer is needed: the offset only counts bytes, so the final offset is
    // the size a real write would need.
    if (measureOnly != 0) {
        // A measure past the 32-bit positions cannot be written either: it is refused, as
        // a store past the buffer is, instead of wrapping the offset.
        if (n < 0 || offset < 0 || static_cast<std::int64_t>(offset) + n > std::numeric_limits<std::int32_t>::max()) {
            overrun = 1;
            return false;
        }
        offset += n;
        width = n;
        return true;
    }
    // A failed store leaves offset and width unchanged.
    if (buffer == nullptr || n < 0 || offset < 0 || static_cast<std::int64_t>(offset) + n > size) {
        overrun = 1;
        return false;
    }
    if (n > 0)
        std::memcpy(buffer + offset, data, static_cast<std::size_t>(n));
    offset += n;
    width = n;
    return true;
}

bool SaveStreamCursorRecord::WriteByte(std::uint8_t value)
{
    return Store(&value, 1);
}

bool SaveStreamCursorRecord::WriteInt16(std::int16_t value)
{
    const auto v = static_cast<std::uint16_t>(value);
    // Low byte first: -2 is 0xFFFE and is stored as FE FF.
    const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)};
    return Store(bytes, 2);
}

bool SaveStreamCursorRecord::WriteInt32(std::int32_t value)
{
    std::uint8_t bytes[4];
    DataFile_PutInt32(bytes, value);
    return Store(bytes, 4);
}

bool SaveStreamCursorRecord::WriteBytes(const void* data, std::int32_t n)
{
    return Store(data, n);
}

bool SaveStreamCursorRecord::ReadByte(std::uint8_t& value)
{
    return ReadBytes(&value, 1);
}

bool SaveStreamCursorRecord::ReadInt32(std::int32_t& value)
{
    std::uint8_t bytes[4];
    if (!ReadBytes(bytes, 4))
        return false;
    value = DataFile_GetInt32(bytes);
    return true;
}

bool SaveStreamCursorRecord::ReadBytes(void* out, std::int32_t n)
{
    if (buffer == nullptr || n < 0 || offset < 0 || static_cast<std::int64_t>(offset) + n > size) {
        overrun = 1;
        return false;
    }
    if (n > 0)
        std::memcpy(out, buffer + offset, static_cast<std::size_t>(n));
    offset += n;
    width = n;
    return true;
}

bool SaveStreamCursorRecord::ReadInt32Block(std::int32_t* out, std::int32_t count)
{
    if (buffer == nullptr || count < 0 || offset < 0 ||
        static_cast<std::int64_t>(offset) + static_cast<std::int64_t>(count) * 4 > size) {
        overrun = 1;
        return false;
    }
    const std::uint8_t* in = buffer + offset;
    // On a little-endian host the file bytes already are the int32 values and are copied in one
    // go; on other hosts each value is decoded.
    if constexpr (std::endian::native == std::endian::little) {
        if (count > 0)
            std::memcpy(out, in, static_cast<std::size_t>(count) * 4);
    } else {
        for (std::int32_t i = 0; i < count; ++i)
            out[i] = DataFile_GetInt32(in + static_cast<std::size_t>(i) * 4);
    }
    // offset + count * 4 was checked against the int32 size above, so this cannot overflow.
    offset += count * 4;
    // A count of 0 leaves width from the previous item.
    if (count > 0)
        width = 4;
    return true;
}

const std::uint8_t* SaveStreamCursorRecord::Take(std::int32_t n)
{
    if (buffer == nullptr || n < 0 || offset < 0 || static_cast<std::int64_t>(offset) + n > size) {
        overrun = 1;
        return nullptr;
    }
    // The pointer points into buffer and is valid only while the buffer is.
    const std::uint8_t* at = buffer + offset;
    offset += n;
    width = n;
    return at;
}
