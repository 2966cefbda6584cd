#include <cstdlib>
#include <optional>

#include "MdSystem.h"
#include "Win32Kernel.h"
#include "data/DataFile.h"
#include "data/DataFileScramble.h"
#include "data/Database.h"
#include "data/DatabaseSave.h"
#include "data/EngineSettings.h"
#include "data/ErrorLog.h"
#include "data/Random.h"
#include "data/TextUtil.h"
#include "interpreter/TextCode.h"
#include "interpreter/VariableStore.h"
#include "map/GameSystemState.h"
#include "map/MapState.h"
#include "messages/MessageCatalogue.h"
#include "picture/PictureList.h"
#include "services/GameSnapshot.h"
#include "services/SaveFile.h"
#include "services/SaveComponentRead.h"

namespace {

enum class FileRead { Ok, Missing, TooLarge, Failed };

// The bytes of the last file read into a snapshot, kept for the next read: a file of the
// same size is read over them without clearing its pages again. Files above the limit are
// let go after the read.
std::vector<std::uint8_t> KeptReadBuffer;
constexpr std::size_t KeptReadBufferLimit = 64u << 20;

void KeepReadBuffer(std::vector<std::uint8_t>& bytes)
{
    if (bytes.capacity() <= KeptReadBufferLimit)
        KeptReadBuffer.swap(bytes);
}

FileRead ReadWholeFile(const std::string& fullName, std::vector<std::uint8_t>& bytes)
{
    const std::u16string wide = Str_Utf8ToWide(fullName.c_str());
    HANDLE file = CreateFileW(reinterpret_cast<LPCWSTR>(wide.c_str()), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return FileRead::Missing;
    LARGE_INTEGER size{};
    FileRead result = FileRead::Ok;
    if (!GetFileSizeEx(file, &size) || size.QuadPart < 0) {
        result = FileRead::Failed;
    } else if (size.QuadPart > Save_MaxFileBytes) {
        result = FileRead::TooLarge;
    } else {
        // Every byte is read over; only a size above the kept buffer's is cleared first.
        bytes.resize(static_cast<std::size_t>(size.QuadPart));
        std::size_t done = 0;
        while (done < bytes.size()) {
            DWORD count = 0;
            const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
            if (!ReadFile(file, bytes.data() + done, chunk, &count, nullptr) || count == 0)
                break;
            done += count;
        }
        if (done != bytes.size())
            result = FileRead::Failed;
    }
    CloseHandle(file);
    return result;
}

SaveReadResult Broken(const std::string& fullName, GameSnapshot& snapshot, bool nameTheFile)
{
    Snap_Reset(snapshot);
    Save_MoveAside(fullName, ".broken");
    ErrWin_Show(true, MsgCat_Lookup(u"セーブデータが破損しています、.brokenファイルに置き換えました"),
                nameTheFile ? fullName : std::string(), "");
    return SaveReadResult::Broken;
}

[[noreturn]] void FailSum(const std::string& fullName)
{
    Save_MoveAside(fullName, ".broken");
    std::string text =
        MsgCat_Lookup(u"ファイル %s が改竄されたか、破損している可能性があります。\nファイル名を変更しました。");
    const std::size_t at = text.find("%s");
    if (at != std::string::npos)
        text.replace(at, 2, fullName);
    ErrWin_Show(true, text, "", "");
    MdLib::ShutdownLibrary();
    std::exit(1);
}

}  // namespace

// Texts saved before format 125 carry the older control sequences; texts not in UTF-8 are
// in the data code page.
DbSavedTextConverter Save_SavedTextConverter()
{
    if (SaveFormatVersion < 125)
        return SaveTextIsUtf8 ? &TextCode_UpgradeSavedText : &TextCode_UpgradeSavedCodePageText;
    return SaveTextIsUtf8 ? nullptr : &Db_SavedTextFromCodePage;
}

SaveComponentReadScope::SaveComponentReadScope(bool intoRunningGame)
    : convert_(Db_SavedTextConvert), language_(EngineSettings.language), keepLanguage_(!intoRunningGame)
{
    Db_SavedTextConvert = Save_SavedTextConverter();
}

SaveComponentReadScope::~SaveComponentReadScope()
{
    Db_SavedTextConvert = convert_;
    if (keepLanguage_)
        EngineSettings.language = language_;
}

namespace {

SaveReadResult ReadIntoSnapshot(const std::string& fullName, std::vector<std::uint8_t>* fileBytes)
{
    std::vector<std::uint8_t> bytes;
    bytes.swap(KeptReadBuffer);
    // Whichever way the read ends, the buffer goes back to be kept (unless handed out).
    struct GiveBack {
        std::vector<std::uint8_t>& bytes;
        ~GiveBack() { KeepReadBuffer(bytes); }
    } giveBack{bytes};
    const FileRead read = ReadWholeFile(fullName, bytes);
    if (read == FileRead::Missing) {
        Snapshots.missing[fullName] = true;
        return SaveReadResult::Missing;
    }
    Snapshots.missing[fullName] = false;
    GameSnapshot& snapshot = SnapStore_Get(fullName);
    Snap_Reset(snapshot);
    if (read == FileRead::TooLarge)
        return Broken(fullName, snapshot, true);
    if (read == FileRead::Failed || bytes.size() <= static_cast<std::size_t>(Save_HeaderSize))
        return SaveReadResult::Truncated;

    const SaveStreamKeeper keeper;   // this load's cursor, apart from any running one
    std::uint8_t bodySum = 0;
    Save_OpenFrame(bytes, &bodySum);
    SaveStreamCursor.buffer = bytes.data();
    SaveStreamCursor.size = static_cast<std::int32_t>(bytes.size());
    SaveStreamCursor.offset = Save_HeaderSize;
    std::uint8_t tag = 0;
    SaveStreamCursor.ReadByte(tag);
    if (tag != Save_FrameTag)
        return Broken(fullName, snapshot, false);
    const SaveIdentity identity = Save_CheckIdentity(fullName);
    if (identity == SaveIdentity::Truncated)
        return SaveReadResult::Truncated;
    if (identity != SaveIdentity::Accepted)
        return SaveReadResult::Refused;

    Snap_ApplyToGame(snapshot, false);
    if (SaveStreamCursor.overrun != 0 || SaveStreamCursor.size - Save_SlackBytes > SaveStreamCursor.offset)
        return Broken(fullName, snapshot, true);
    if (!SaveStreamCursor.ReadByte(tag))
        return SaveReadResult::Truncated;
    if (tag != Save_FrameTag)
        return Broken(fullName, snapshot, false);

    Snap_Relink(snapshot);
    snapshot.system.savedFlag = 1;
    Snapshots.loaded[fullName] = true;
    // The sum runs to the end tag: the bytes after it come off the whole body's sum.
    if (bytes[0] != 0 || bytes[3] != 0 || bytes[9] != 0) {
        const auto end = static_cast<std::size_t>(SaveStreamCursor.offset);
        const std::uint8_t after = DataFile_ByteSum(bytes.data() + end, bytes.size() - end);
        if (static_cast<std::uint8_t>(bodySum - after) != bytes[2])
            FailSum(fullName);
    }
    if (fileBytes != nullptr)
        *fileBytes = std::move(bytes);
    return SaveReadResult::Loaded;
}

}  // namespace

SaveReadResult Save_ReadIntoSnapshot(const std::string& fullName, std::vector<std::uint8_t>* fileBytes)
{
    Snapshots.currentName = fullName;
    // A snapshot that holds its file (read before, or changed by single values since) is
    // kept until the new read has passed: a read that fails leaves it, with its loaded
    // mark, as it was, and the values read from it stay the same.
    std::optional<GameSnapshot> before;
    if (SnapStore_IsLoaded(fullName))
        before.emplace(SnapStore_Get(fullName));
    const SaveReadResult result = ReadIntoSnapshot(fullName, fileBytes);
    if (result != SaveReadResult::Loaded && before.has_value())
        SnapStore_Get(fullName) = *before;
    return result;
}

bool Save_LoadSnapshot(std::int32_t slot, const std::string& baseName)
{
    const std::string fullName = Save_FullName(slot, baseName);
    if (fullName.empty())
        return false;
    if (SnapStore_IsLoaded(fullName))
        return true;
    if (SnapStore_IsMissing(fullName))
        return false;
    return Save_ReadIntoSnapshot(fullName) == SaveReadResult::Loaded;
}
