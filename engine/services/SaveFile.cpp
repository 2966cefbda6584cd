/*
 * Builds save file names in the game folder, writes and checks the title-and-version frame, seals
 * and opens the scrambled header that carries the seeds, checksum and UTF-8 flag, and writes
 * finished bytes through a temporary file. The frame functions work on the shared SaveStreamCursor
 * and leave SaveFormatVersion and SaveTextIsUtf8 set. Save_CheckIdentity decodes the stored title
 * by the text flag that Save_OpenFrame takes from header byte 6. Save_WriteFaultForTest lets a
 * test make any one step of the safe write fail.
 */
#include "services/SaveFile.h"

#include <cstdio>
#include <cstring>

#include "Win32Kernel.h"
#include "data/BasicGameData.h"
#include "data/DataFile.h"
#include "data/DataFileScramble.h"
#include "data/DataLocation.h"
#include "data/EngineSettings.h"
#include "data/ErrorLog.h"
#include "data/TextUtil.h"
#include "interpreter/EventPosition.h"
#include "interpreter/VariableStore.h"
#include "messages/MessageCatalogue.h"

// None leaves every step working; any other value makes Faulted report that one step as failed, so
// the write takes its failure path.
SaveWriteFault Save_WriteFaultForTest = SaveWriteFault::None;

namespace {

// Only the first %s is replaced; a format without one comes back unchanged.
std::string ReplaceFirstPercentS(std::string format, const std::string& value)
{
    const std::size_t at = format.find("%s");
    if (at != std::string::npos)
        format.replace(at, 2, value);
    return format;
}

std::u16string Wide(const std::string& utf8)
{
    return std::u16string(Str_Utf8ToWide(utf8.c_str()));
}

// The cast relies on char16_t and the Windows wchar_t both being 16-bit UTF-16 units; the pointer
// is valid only while text lives.
LPCWSTR W(const std::u16string& text)
{
    return reinterpret_cast<LPCWSTR>(text.c_str());
}

// Empty when the game data holds no title text.
std::string GameTitle()
{
    return BasicGameData.texts.size() > BasicGameData_TextTitle ? BasicGameData.texts[BasicGameData_TextTitle]
                                                                 : std::string();
}

bool Faulted(SaveWriteFault step)
{
    return Save_WriteFaultForTest == step;
}

}  // namespace

// ---- names ----

const std::string& Save_GameFolder()
{
    return EngineSettings.exeFolder;
}

// Slot 0 uses baseName unchanged; slot 3 gives baseName + "03.sav" and slot 123 gives "123.sav",
// since %.2i sets a minimum of two digits. A negative slot fails and leaves namePart untouched.
bool Save_NamePart(std::int32_t slot, const std::string& baseName, std::string& namePart)
{
    if (slot < 0)
        return false;
    if (slot == 0) {
        namePart = baseName;
        return true;
    }
    char digits[16];
    std::snprintf(digits, sizeof digits, "%.2i", static_cast<int>(slot));
    namePart = baseName + digits + ".sav";
    return true;
}

std::string Save_FullName(std::int32_t slot, const std::string& baseName)
{
    std::string part;
    if (!Save_NamePart(slot, baseName, part))
        return std::string();
    return Save_GameFolder() + part;
}

// ---- the frame ----

bool Save_WriteTitleAndVersion()
{
    const std::string title = GameTitle();
    // The title is cut at its first NUL, and the 16-bit length counts the terminator that follows
    // it: "Abc" writes 4, then the four bytes A, b, c and 0.
    const std::string bytes = title.substr(0, title.find('\0'));
    const auto length = static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes.size() + 1));
    SaveStreamCursor.WriteInt16(length);
    SaveStreamCursor.WriteBytes(bytes.c_str(), static_cast<std::int32_t>(bytes.size() + 1));
    SaveStreamCursor.WriteInt16(static_cast<std::int16_t>(Save_FormatWritten));
    // Records the frame just written in the shared format and text flags, the same ones that
    // Save_CheckIdentity and Save_OpenFrame set when reading.
    SaveFormatVersion = Save_FormatWritten;
    SaveTextIsUtf8 = true;
    return true;
}

std::string Save_MoveAside(const std::string& fullName, const std::string& suffix)
{
    const std::u16string source = Wide(fullName);
    std::string target = fullName + suffix;
    // Each taken name adds an 'x': name.anotherGame, then name.anotherGamex, up to
    // DataFile_BrokenRenameAttempts names; the result is empty when all of them fail.
    for (int attempt = 0; attempt < DataFile_BrokenRenameAttempts; ++attempt) {
        const std::u16string wideTarget = Wide(target);
        if (MoveFileExW(W(source), W(wideTarget), 0))
            return target;
        const DWORD error = GetLastError();
        // Only a name already taken is worth another; any other failure stays a failure.
        if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS && error != ERROR_ACCESS_DENIED)
            return std::string();
        target += 'x';
    }
    return std::string();
}

SaveIdentity Save_CheckIdentity(const std::string& currentName)
{
    std::uint8_t low = 0, high = 0;
    if (!SaveStreamCursor.ReadByte(low) || !SaveStreamCursor.ReadByte(high))
        return SaveIdentity::Truncated;
    // Little-endian and unsigned, so the length ranges over 0 .. 65535; it includes the
    // terminator, which the strlen cut below removes along with anything after an inner NUL.
    const std::int32_t length = low | (high << 8);
    std::string title(static_cast<std::size_t>(length), '\0');
    if (!SaveStreamCursor.ReadBytes(title.data(), length))
        return SaveIdentity::Truncated;
    title.resize(std::strlen(title.c_str()));
    if (!SaveTextIsUtf8)
        title = Str_CodePageToUtf8Parts(title, DataFile_TextLocaleName());
    if (!SaveStreamCursor.ReadByte(low) || !SaveStreamCursor.ReadByte(high))
        return SaveIdentity::Truncated;
    // The version goes into SaveFormatVersion before any verdict, so it holds the file's version
    // even when the file is rejected.
    const auto version = static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8)));
    SaveFormatVersion = version;

    const std::string game = GameTitle();
    const std::string gameTitle = game.substr(0, game.find('\0'));
    SaveIdentity verdict = SaveIdentity::Accepted;
    std::string message;
    // The title test comes first, so another game's save in a newer format is reported as
    // AnotherGame.
    if (title != gameTitle) {
        verdict = SaveIdentity::AnotherGame;
        message = ReplaceFirstPercentS(
            MsgCat_Lookup(u"異なるゲーム「%s」のセーブデータをロードしようとしました。セーブファイル名を変更します"), title);
    } else if (version > Save_FormatWritten) {
        verdict = SaveIdentity::NewerFormat;
        message = MsgCat_Lookup(u"新しい実行ファイルで生成されたセーブデータをロードしようとしました。\n読み込めないためセーブファイル名を変更します。");
    } else {
        return SaveIdentity::Accepted;
    }
    // Both rejections move the file aside; when the move fails, the message still names the
    // intended .anotherGame name.
    std::string moved = Save_MoveAside(currentName, ".anotherGame");
    if (moved.empty())
        moved = currentName + ".anotherGame";
    ErrWin_Show(true, MsgCat_Lookup(u"【セーブエラー】"), message,
                ReplaceFirstPercentS(MsgCat_Lookup(u"ファイル 「%s」 を削除して下さい"), moved));
    return verdict;
}

std::uint8_t Save_FrameSum(const std::vector<std::uint8_t>& bytes, std::int32_t end)
{
    // A negative end counts as 0 and an end past the data is clamped; with nothing beyond the
    // header the sum is 0.
    const std::size_t stop = std::min<std::size_t>(bytes.size(), end < 0 ? 0 : static_cast<std::size_t>(end));
    if (stop <= static_cast<std::size_t>(Save_HeaderSize))
        return 0;
    return DataFile_ByteSum(bytes.data() + Save_HeaderSize, stop - Save_HeaderSize);
}

void Save_SealFrame(std::vector<std::uint8_t>& bytes, std::int32_t length, std::uint32_t timeSeed)
{
    // Requires Save_HeaderSize <= length <= bytes.size(); otherwise the buffer is left as it is.
    if (length < Save_HeaderSize || static_cast<std::size_t>(length) > bytes.size())
        return;
    DataFile_SeedGenerator(timeSeed);
    std::uint8_t seeds[3];
    // Each seed is the generator's value shifted right by 4 and cut to a byte; an all-zero triple
    // is drawn once more, and a second all-zero triple is kept.
    for (int round = 0; round < 2; ++round) {
        for (std::uint8_t& seed : seeds)
            seed = static_cast<std::uint8_t>(DataFile_DrawGenerator() >> 4);
        if (seeds[0] != 0 || seeds[1] != 0 || seeds[2] != 0)
            break;
    }
    // The sum is kept even for a plain file (three 0 seeds), where it is never tested.
    std::uint8_t sum = Save_FrameSum(bytes, length);
    File_ScrambleBody(bytes.data(), Save_HeaderSize, length, 3, seeds, -1, &sum, nullptr);
    // The header is first filled from the generator, then bytes 0, 3 and 9 (seeds), 2 (sum), 8 and
    // 6 (UTF-8 flag) are written over that fill.
    for (int i = 0; i < Save_HeaderSize; ++i)
        bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(DataFile_DrawGenerator() >> 8);
    bytes[0] = seeds[0];
    bytes[3] = seeds[1];
    bytes[9] = seeds[2];
    bytes[2] = sum;
    bytes[8] = 0;
    bytes[6] = Save_Utf8Flag;
}

bool Save_OpenFrame(std::vector<std::uint8_t>& bytes, std::uint8_t* bodySum)
{
    if (bytes.size() < static_cast<std::size_t>(Save_HeaderSize))
        return false;
    // Seeds and sum are read from the positions that Save_SealFrame writes them to.
    const std::uint8_t seeds[3] = {bytes[0], bytes[3], bytes[9]};
    std::uint8_t sum = bytes[2];
    std::uint8_t after = 0;
    File_ScrambleBody(bytes.data(), Save_HeaderSize, static_cast<std::int64_t>(bytes.size()), 3, seeds, 0, &sum,
                      nullptr, &after);
    if (bodySum != nullptr)
        *bodySum = after;
    // Returns false only for a buffer shorter than the header; the text flag is set from byte 6 on
    // every open that succeeds.
    SaveTextIsUtf8 = bytes[6] == Save_Utf8Flag;
    return true;
}

// ---- the safe write ----

bool Save_WriteBytesSafely(bool showErrors, const std::string& fullName, const std::vector<std::uint8_t>& bytes,
                           std::size_t size)
{
    if (size > bytes.size())
        size = bytes.size();
    const std::string folder = Save_GameFolder();
    std::string relative = fullName;
    // The part of fullName under the game folder is passed to File_CreateFolderChain; a name
    // outside that folder is passed whole.
    if (!folder.empty() && relative.compare(0, folder.size(), folder) == 0)
        relative.erase(0, folder.size());
    File_CreateFolderChain(relative, folder);

    ULARGE_INTEGER freeBytes{};
    // Free space is asked for the current directory, and the test is skipped when the query fails.
    // Comparing in long double keeps size - Save_SlackBytes from wrapping below zero, so a write
    // up to Save_SlackBytes larger than the free space still goes ahead.
    const bool spaceKnown = GetDiskFreeSpaceExA(".", &freeBytes, nullptr, nullptr) != FALSE;
    if (Faulted(SaveWriteFault::FreeSpace) ||
        (spaceKnown && static_cast<long double>(freeBytes.QuadPart) < static_cast<long double>(size) - Save_SlackBytes)) {
        if (showErrors) {
            ErrWin_Show(true, MsgCat_Lookup(u"セーブ処理エラー：ハードディスク容量が足りませんでした"),
                        MsgCat_Lookup(u"不要なデータを削除して、ファイル容量を増やしてください"), Ev_PositionText());
        }
        return false;
    }

    const std::u16string target = Wide(fullName);
    // The bytes go to fullName plus Save_TemporarySuffix and replace the target only after a full
    // write, flush and close; on any failure the temporary file is deleted and an earlier save is
    // left as it was.
    const std::u16string temporary = Wide(fullName + Save_TemporarySuffix);
    bool written = false;
    HANDLE file = Faulted(SaveWriteFault::Create)
                      ? INVALID_HANDLE_VALUE
                      : CreateFileW(W(temporary), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        bool ok = !Faulted(SaveWriteFault::Write);
        std::size_t done = 0;
        while (ok && done < size) {
            // WriteFile takes a 32-bit count, so at most 1 GiB goes per call; a call that writes 0
            // bytes counts as a failure, so the loop cannot spin.
            const std::size_t chunk = std::min<std::size_t>(size - done, 1u << 30);
            DWORD count = 0;
            if (!WriteFile(file, bytes.data() + done, static_cast<DWORD>(chunk), &count, nullptr) || count == 0)
                ok = false;
            done += count;
        }
        if (ok && (Faulted(SaveWriteFault::Flush) || !FlushFileBuffers(file)))
            ok = false;
        // The handle is closed even after a failed write, and a failed close fails the save.
        const bool closed = CloseHandle(file) != FALSE && !Faulted(SaveWriteFault::Close);
        ok = ok && closed;
        if (ok && !Faulted(SaveWriteFault::Rename) &&
            MoveFileExW(W(temporary), W(target), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            written = true;
        }
        if (!written)
            DeleteFileW(W(temporary));
    }
    const std::u16string wideFolder = Wide(folder);
    // The current directory is set back to the game folder whatever the outcome.
    if (!folder.empty())
        SetCurrentDirectoryW(W(wideFolder));
    // The free-space failure has already shown its own message and returned, so this covers the
    // create, write, flush, close and rename steps.
    if (!written && showErrors) {
        ErrWin_Show(false,
                    MsgCat_Lookup(u"エラー：セーブデータが保存できませんでした、ファイルのアクセス権限を確認してください"),
                    fullName, Ev_PositionText());
    }
    return written;
}
