// Event command 122, the string operation: the text workhorse of event scripts.
//
// A source text (the command's own string, a string variable, a variable named by a
// variable, or text typed by the player) goes through one operation together with the
// target's present text (assign, append, split off lines and characters, search and
// replace, cut before or after a match), answers a built-in query (a text beginning with
// "<<"), or names a file of the game folder to read, write or list. The result is
// written to a string variable or, read as a decimal number, to a numeric one.
//
// Every file this command touches is named by the script, so every name is checked
// before use: a name with ":" or "..", or one the safe-path rule refuses (a leading "/"
// or "\", a drive letter, "./"), never reaches the file system; the command reports it
// and answers its failure result. Names are used below the game folder.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "MdBase.h"
#include "MdFile.h"
#include "MdHandle.h"
#include "Win32Kernel.h"
#include "data/BasicGameData.h"
#include "data/CommonEvent.h"
#include "data/DataFile.h"
#include "data/DataLocation.h"
#include "data/EngineSettings.h"
#include "data/FileUtil.h"
#include "data/MapData.h"
#include "data/TextUtil.h"
#include "interpreter/EventCommands.h"
#include "interpreter/EventDispatcher.h"
#include "interpreter/EventInterpreter.h"
#include "interpreter/EventPosition.h"
#include "interpreter/InterpreterServices.h"
#include "interpreter/TextCode.h"
#include "interpreter/VariableStore.h"
#include "messages/MessageCatalogue.h"

namespace {

// Bits of the flags word (int 2).
constexpr std::int32_t FlagIndirectTarget = 1 << 4;
constexpr std::int32_t FlagEntryCancel = 1 << 12;
constexpr std::int32_t FlagEntryPreset = 1 << 13;
constexpr std::int32_t FlagVariant = 1 << 18;

// Source kinds (bits 0 to 3).
constexpr int SourceLiteral = 0;
constexpr int SourceVariable = 1;
constexpr int SourceIndirect = 2;
constexpr int SourceTextEntry = 3;

// Operations (bits 8 to 11).
enum Operation : int {
    OpAssign = 0,
    OpAppend = 1,
    OpFirstLine = 2,
    OpCutFirstLine = 3,
    OpCutFirstChar = 4,
    OpQueryOrRead = 5,
    OpWriteFile = 6,
    OpListFolder = 7,
    OpRemoveAll = 8,
    OpReplaceAll = 9,
    OpTextBefore = 10,
    OpTextAfter = 11,
    OpReadBase64 = 14,
};

constexpr int Utf8CodePage = 65001;
constexpr char NotFound[] = "<<NotFound>>";
constexpr char NoFile[] = "<NoFile>";
constexpr char NotFolder[] = "<<ERROR>>";
constexpr std::string_view Utf8Signature = "\xEF\xBB\xBF";
constexpr std::string_view EscapedBackslash = "\x01\x02\x01";

// Text-entry lengths: the game's value is stretched for older or code-page games, then
// kept to this range.
constexpr std::int32_t EntryMinLength = 4;
constexpr std::int32_t EntryMaxLength = 5000;

bool TestPlay()
{
    return EngineSettings.testPlay != 0;
}

std::string Message(const char16_t* key)
{
    return MsgCat_Lookup(key);
}

bool StartsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

std::string RemoveAll(std::string text, std::string_view what)
{
    std::size_t at = 0;
    while ((at = text.find(what, at)) != std::string::npos) {
        text.erase(at, what.size());
    }
    return text;
}

// The game folder, which every name of this command is relative to.
const std::string& GameFolder()
{
    return EngineSettings.exeFolder;
}

bool DataIsUtf8()
{
    // -1 (no "Game.dat" read yet) counts as UTF-8: only a game that says otherwise keeps
    // its texts in the code page.
    return BasicGameData.textIsUtf8 != 0;
}

// One run of the command: the interpreter, its command and the texts being worked on.
class StringOperation {
public:
    explicit StringOperation(EventInterpreter& interpreter)
        : I_(interpreter), C_(*interpreter.currentCommand)
    {
        flags_ = Arg(2);
        kind_ = flags_ & 15;
        op_ = (flags_ >> 8) & 15;
        // 12 and 13 work as assign, 15 as append, each with its bit-18 form.
        if (op_ == 12 || op_ == 13) {
            op_ = OpAssign;
        } else if (op_ == 15) {
            op_ = OpAppend;
        }
        variant_ = (flags_ & FlagVariant) != 0;
    }

    bool Run();

private:
    std::int32_t Arg(std::size_t index) const { return index < C_.args.size() ? C_.args[index] : 0; }
    const std::string& Text(std::size_t index) const
    {
        static const std::string empty;
        return index < C_.strings.size() ? C_.strings[index] : empty;
    }
    std::string Expand(const std::string& text) const
    {
        return Ev_ExpandText(text, I_.eventId, I_.commonEventId, I_.mapId, false, false, nullptr, nullptr, false);
    }

    void WriteThrough(std::int32_t id, const std::string& text) const;
    void WriteBack(const std::string& text) const;
    void Finish();

    bool TextEntry();
    std::size_t CharBytes(std::size_t pos, bool& reported) const;
    void CutFirstCharacter();
    void CutLastCharacter();
    void FirstLine(bool cut);
    void Search(bool after);
    void RemoveEvery();
    void ReplaceEvery();
    bool Query();
    bool ReadTextFile(bool base64);
    void WriteTextFile();
    bool ListFolder();

    bool NameIsSafe(const std::string& name, bool listing) const;

    EventInterpreter& I_;
    const EventCommand& C_;
    std::int32_t flags_ = 0;
    int kind_ = 0;
    int op_ = 0;
    bool variant_ = false;
    std::int32_t target_ = 0;
    // The ID the source was read through (kinds 1 and 2), which write-backs use.
    std::int32_t sourceId_ = 0;
    bool hasSourceId_ = false;
    std::string src_;
    std::string cur_;
};

// A string ID takes the text; any other ID its decimal value.
void StringOperation::WriteThrough(std::int32_t id, const std::string& text) const
{
    if (Var_IsNumericId(id)) {
        Ev_LogIntWatch(I_, id, EvCmd_TextToInt(text));
    } else {
        Ev_LogStringWatch(I_, id, text);
    }
}

void StringOperation::WriteBack(const std::string& text) const
{
    if (hasSourceId_) {
        WriteThrough(sourceId_, text);
    }
}

void StringOperation::Finish()
{
    WriteThrough(target_, cur_ + Expand(src_));
}

bool StringOperation::Run()
{
    if (kind_ == SourceTextEntry && Ev_TextEntryDisplayCounter != 0) {
        // Another interpreter's entry is open: one entry at a time.
        return false;
    }
    target_ = (flags_ & FlagIndirectTarget) != 0 ? Ev_ReadIntOperand(I_, Arg(1)) : Arg(1);

    const bool readsCur = !variant_ && (op_ == OpAppend || op_ == OpWriteFile || op_ == OpRemoveAll ||
                                        op_ == OpReplaceAll || op_ == OpTextBefore || op_ == OpTextAfter);
    if (readsCur) {
        cur_ = Ev_ReadStringOperand(I_, target_);
    }

    switch (kind_) {
    case SourceLiteral:
        src_ = Expand(Text(0));
        break;
    case SourceVariable:
        sourceId_ = Arg(3);
        hasSourceId_ = true;
        src_ = Ev_ReadStringOperand(I_, sourceId_);
        break;
    case SourceIndirect:
        sourceId_ = Var_IsNumericId(Arg(3)) ? Ev_ReadIntOperand(I_, Arg(3)) : Arg(3);
        hasSourceId_ = true;
        src_ = Ev_ReadStringOperand(I_, sourceId_);
        break;
    case SourceTextEntry:
        if (!TextEntry()) {
            return true;
        }
        break;
    default:
        // Kinds the editor never writes have no source.
        break;
    }

    switch (op_) {
    case OpAssign:
        if (variant_) {
            src_ = Str_StripCtlBytes(src_);
        }
        break;
    case OpAppend:
        if (variant_) {
            CutLastCharacter();
        }
        break;
    case OpFirstLine:
        FirstLine(false);
        break;
    case OpCutFirstLine:
        FirstLine(true);
        break;
    case OpCutFirstChar:
        CutFirstCharacter();
        break;
    case OpQueryOrRead:
        if (!Query() && !ReadTextFile(false)) {
            return true;
        }
        break;
    case OpWriteFile:
        WriteTextFile();
        return true;
    case OpListFolder:
        if (!ListFolder()) {
            return true;
        }
        break;
    case OpRemoveAll:
        RemoveEvery();
        break;
    case OpReplaceAll:
        ReplaceEvery();
        break;
    case OpTextBefore:
        Search(false);
        break;
    case OpTextAfter:
        Search(true);
        break;
    case OpReadBase64:
        if (!ReadTextFile(true)) {
            return true;
        }
        break;
    default:
        break;
    }

    Finish();
    return true;
}

// ---- text entry ----

// Opens the entry; the typed text reaches the target when the entry ends (the frame
// driver's poll). False when no entry could be opened: the command is then complete as
// if the entry had been cancelled at once.
bool StringOperation::TextEntry()
{
    std::int64_t length = Ev_ReadIntOperand(I_, Arg(3));
    if (Ev_CompatibilityVersion() < 230 || !DataIsUtf8()) {
        // Older games and code-page games counted bytes of two-byte characters.
        length = static_cast<std::int64_t>(static_cast<double>(length) * 1.5);
    }
    length = std::max<std::int64_t>(EntryMinLength, std::min<std::int64_t>(EntryMaxLength, length));

    std::string preset;
    const bool withPreset = (flags_ & FlagEntryPreset) != 0;
    if (withPreset) {
        preset = TextCode_EscapeBackslashes(Ev_ReadStringOperand(I_, target_));
    }

    std::int32_t handle = -1;
    if (EvServices.TextEntry_Open != nullptr) {
        Ev_TextEntryDisplayCounter = 1;
        Ev_TextEntryState = 1;
        handle = EvServices.TextEntry_Open(static_cast<std::int32_t>(length), (flags_ & FlagEntryCancel) != 0,
                                           withPreset ? &preset : nullptr);
    }
    if (handle <= 0) {
        // Without the window and input subsystem there is no entry to wait for: the
        // target keeps what a cancelled entry would leave in it.
        Ev_TextEntryDisplayCounter = 0;
        Ev_TextEntryState = -1;
        Ev_ShowError(true,
                     "The text entry could not be opened (no window and input subsystem in this build); it counts "
                     "as cancelled.",
                     Ev_PositionText(), "");
        WriteThrough(target_, cur_);
        return false;
    }
    I_.textEntryHandle = handle;
    I_.textEntryTarget = target_;
    I_.textEntryText = cur_;
    // The operation and the final step run on empty texts, which clears the target until
    // the entry ends.
    cur_.clear();
    src_.clear();
    return true;
}

// ---- editing ----

// Bytes of the character at pos: a control sequence is one character of its length byte
// plus one; anything else is measured as UTF-8. Always at least 1 and never past the end.
// A byte that starts no UTF-8 character is reported (once per walk, through reported).
std::size_t StringOperation::CharBytes(std::size_t pos, bool& reported) const
{
    const std::size_t left = src_.size() - pos;
    std::int64_t n = 0;
    if (static_cast<unsigned char>(src_[pos]) == 0x01) {
        n = (left > 1 ? static_cast<unsigned char>(src_[pos + 1]) : 0) + 1;
    } else {
        n = MdLib::MeasureCharBytesByCode(Utf8CodePage, src_.c_str() + pos);
        if (n < 1 && !reported) {
            reported = true;
            Ev_ShowError(true,
                         Message(u"【文字列操作】処理に失敗しました。ファイル読み込み時の文字コードが違う可能性があります(内部処理はUTF-8)"),
                         src_, Ev_PositionText());
        }
    }
    if (n < 1) {
        n = 1;
    }
    return std::min<std::size_t>(static_cast<std::size_t>(n), left);
}

void StringOperation::CutFirstCharacter()
{
    std::size_t n = 0;
    if (!src_.empty()) {
        bool reported = false;
        n = CharBytes(0, reported);
    }
    WriteBack(src_.substr(n));
    src_.resize(n);
}

void StringOperation::CutLastCharacter()
{
    std::size_t last = 0;
    bool reported = false;
    for (std::size_t pos = 0; pos < src_.size(); pos += CharBytes(pos, reported)) {
        last = pos;
    }
    WriteBack(src_.substr(0, last));
    src_.erase(0, last);
}

void StringOperation::FirstLine(bool cut)
{
    src_ = RemoveAll(std::move(src_), "\r");
    const std::size_t feed = src_.find('\n');
    std::string rest;
    if (feed != std::string::npos) {
        rest = src_.substr(feed + 1);
        src_.resize(feed);
    }
    if (cut) {
        WriteBack(rest);
    }
}

void StringOperation::Search(bool after)
{
    src_ = RemoveAll(std::move(src_), "\r");
    const int at = Str_FindSkippingCtl(cur_, src_, 0);
    if (at < 0) {
        cur_ = NotFound;
    } else if (after) {
        cur_.erase(0, static_cast<std::size_t>(at) + src_.size());
    } else {
        cur_.resize(static_cast<std::size_t>(at));
    }
    src_.clear();
}

void StringOperation::RemoveEvery()
{
    int at = 0;
    while ((at = Str_FindSkippingCtl(cur_, src_, at)) >= 0) {
        cur_.erase(static_cast<std::size_t>(at), src_.size());
    }
    src_.clear();
}

void StringOperation::ReplaceEvery()
{
    const std::string replacement = Expand(Text(1));
    int at = 0;
    while ((at = Str_FindSkippingCtl(cur_, src_, at)) >= 0) {
        cur_.replace(static_cast<std::size_t>(at), src_.size(), replacement);
        // Never search inside what was just put in: "a" -> "aa" ends.
        at += static_cast<int>(replacement.size());
    }
    src_.clear();
}

// ---- file names ----

// A name may be used when it stays inside the game folder. Otherwise the refusal is
// reported (in test play with the author's hint, in normal play with the name) and the
// caller answers its failure result.
bool StringOperation::NameIsSafe(const std::string& name, bool listing) const
{
    const bool climbs = name.find(':') != std::string::npos || name.find("..") != std::string::npos;
    if (!climbs && File_IsSafeRelativePath(name.c_str(), 1)) {
        return true;
    }
    const std::string outside = Message(u"エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)");
    if (TestPlay() && (climbs || listing)) {
        const std::string hint =
            Message(u"[文字列操作] ﾃｽﾄ専用ｴﾗｰ:絶対ｱﾄﾞﾚｽ指定か上位ﾌｫﾙﾀﾞ指定(..)が行われています。");
        if (listing) {
            Ev_ShowError(true, hint, name, Ev_PositionText());
        } else {
            Ev_ShowError(true, hint, outside, Ev_PositionText());
        }
    } else {
        Ev_ShowError(true, outside, name, Ev_PositionText());
    }
    return false;
}

// ---- queries ----

// Answers a query; false when src names none (it is then a file name).
bool StringOperation::Query()
{
    static constexpr std::string_view SoundTime = "<<GET_SOUNDTIME>>";
    static constexpr std::string_view FileExist = "<<GET_FILE_EXIST>>";
    static constexpr std::string_view EventIdFromName = "<<GET_MAPEVENT_ID_FROM_NAME>>";
    static constexpr std::string_view EventNameFromId = "<<GET_MAPEVENT_NAME_FROM_ID>>";
    static constexpr std::string_view CommonIdFromName = "<<GET_COMMONEVENT_ID_FROM_NAME>>";
    static constexpr std::string_view PictureName = "<<GET_FILENAME_FROM_PICTURE>>";
    static constexpr std::string_view TileName = "<<GET_TILE_FILENAME>>";
    static constexpr std::string_view EventGraphic = "<<GET_MAPEV_FILENAME>>";
    static constexpr std::string_view StringWidth = "<<GET_STRING_WIDTH_COUNT>>";

    if (!StartsWith(src_, "<<")) {
        return false;
    }
    const auto argument = [this](std::string_view query) { return src_.substr(query.size()); };

    if (StartsWith(src_, SoundTime)) {
        const std::string name = argument(SoundTime);
        std::int32_t length = -1;
        if (NameIsSafe(name, false) && EvServices.Sound_GetLengthMs != nullptr) {
            length = EvServices.Sound_GetLengthMs(name);
        }
        src_ = std::to_string(length);
        return true;
    }
    if (StartsWith(src_, FileExist)) {
        const std::string name = argument(FileExist);
        bool found = false;
        if (NameIsSafe(name, false)) {
            MdLib::FindFileData data{};
            const MdLib::FileSearchHandle search = MdLib::FindFirstFileEntry((GameFolder() + name).c_str(), &data);
            if (search != -1) {
                found = true;
                MdLib::CloseFileSearch(search);
            }
        }
        src_ = std::to_string(found ? 1 : 0);
        return true;
    }
    if (StartsWith(src_, EventIdFromName)) {
        const std::string name = argument(EventIdFromName);
        std::int32_t id = -1;
        if (const MapData* map = Ev_CurrentMapData()) {
            for (const MapEventData& event : map->events) {
                if (event.name == name) {
                    id = event.id;
                    break;
                }
            }
        }
        src_ = std::to_string(id);
        return true;
    }
    if (StartsWith(src_, EventNameFromId)) {
        const std::int32_t id = EvCmd_TextToInt(argument(EventNameFromId));
        std::string name = NotFound;
        if (const MapData* map = Ev_CurrentMapData()) {
            const int index = MapData_FindEventIndex(*map, id);
            if (index >= 0) {
                name = map->events[static_cast<std::size_t>(index)].name;
            }
        }
        src_ = name;
        return true;
    }
    if (StartsWith(src_, CommonIdFromName)) {
        const std::string name = argument(CommonIdFromName);
        std::int32_t id = -1;
        for (std::size_t i = 0; i < CommonEventList.size(); ++i) {
            if (CommonEventList[i].name == name) {
                id = static_cast<std::int32_t>(i);
                break;
            }
        }
        src_ = std::to_string(id);
        return true;
    }
    if (StartsWith(src_, PictureName)) {
        const std::int32_t number = EvCmd_TextToInt(argument(PictureName));
        src_ = EvServices.Pic_GetSourceName != nullptr ? EvServices.Pic_GetSourceName(number) : std::string(NotFound);
        return true;
    }
    if (StartsWith(src_, TileName)) {
        const std::int32_t index = EvCmd_TextToInt(argument(TileName));
        if (index < 0 || index > 31) {
            src_ = NotFound;
        } else {
            src_ = EvServices.Map_TileSetFileName != nullptr ? EvServices.Map_TileSetFileName(index) : std::string();
        }
        return true;
    }
    if (StartsWith(src_, EventGraphic)) {
        const std::int32_t id = EvCmd_TextToInt(argument(EventGraphic));
        Game_Character* event = Ev_FindMapEvent(id);
        std::int32_t tileField = -1;
        std::vector<std::string> names;
        if (event == nullptr || EvServices.Event_GetGraphicNames == nullptr ||
            !EvServices.Event_GetGraphicNames(event, tileField, names)) {
            src_ = NotFound;
        } else if (tileField >= 0) {
            src_ = "<TILE>" + std::to_string(static_cast<std::int64_t>(tileField) + 32);
        } else {
            std::string text;
            for (std::size_t i = 0; i < names.size(); ++i) {
                if (i > 0) {
                    text += '\n';
                }
                text += names[i];
            }
            src_ = text;
        }
        return true;
    }
    if (StartsWith(src_, StringWidth)) {
        // Backslashes count as one ordinary character each, never as the start of a code.
        std::string text = Str_ReplaceAll(argument(StringWidth), EscapedBackslash, "X");
        text = Str_ReplaceAll(std::move(text), "\\", "X");
        text = Str_StripCtlBytes(Expand(text));
        text = RemoveAll(RemoveAll(std::move(text), "\r\n"), "\n");
        src_ = std::to_string(Str_DisplayWidth(text));
        return true;
    }
    return false;
}

// ---- files ----

// Reads the file src names. False when the name is refused (the command then ends
// without writing); a missing file gives "<NoFile>".
bool StringOperation::ReadTextFile(bool base64)
{
    const std::string name = TextCode_SequencesToText(src_);
    if (!NameIsSafe(name, false)) {
        return false;
    }
    const std::string path = GameFolder() + name;
    const int handle = MdLib::OpenFileForRead(path.c_str(), 0);
    if (handle == 0 || handle == -1) {
        src_ = NoFile;
        return true;
    }
    const std::int64_t size = MdLib::GetFileSizeByName(path.c_str());
    bool ok = size >= 0 && size < std::numeric_limits<std::int32_t>::max();
    // One zero byte more than the file: the text ends at the first zero byte.
    std::vector<char> bytes;
    if (ok) {
        bytes.assign(static_cast<std::size_t>(size) + 1, '\0');
        std::int64_t read = size > 0 ? MdLib::ReadFileHandle(bytes.data(), size, handle) : 0;
        if (read == 0 && size > 0 && MdLib::IsHandleAsyncLoading(handle)) {
            MdLib::WaitHandleAsyncLoad(handle);
            const MdLib::HandleHeader* record = MdLib::GetHandleRecord(handle);
            read = record != nullptr ? record->AsyncResult : -1;
        }
        ok = read == size;
    }
    MdLib::DestroyHandle(handle);
    if (!ok) {
        src_ = NoFile;
        return true;
    }

    if (base64) {
        src_ = Str_Base64Encode(bytes.data(), static_cast<std::size_t>(size));
        return true;
    }
    std::string text(bytes.data());
    bool convert = !Str_IsValidUtf8(text.c_str());
    if (C_.args.size() > 4) {
        if (C_.args[4] == 2) {
            convert = true;
        } else if (C_.args[4] == 1) {
            convert = false;
        }
    }
    if ((!StartsWith(text, Utf8Signature) && convert) || !DataIsUtf8()) {
        text = Str_CodePageToUtf8(text.c_str(), nullptr, DataFile_TextLocaleName());
    }
    if (StartsWith(text, Utf8Signature)) {
        text.erase(0, Utf8Signature.size());
    }
    src_ = std::move(text);
    return true;
}

// Writes cur into the file src names, in text mode. The target is never written.
void StringOperation::WriteTextFile()
{
    if (src_.empty() && TestPlay()) {
        Ev_ShowError(true, Message(u"[文字列操作] テスト専用エラー:書き込み先が空欄です。ファイル出力しませんでした。"),
                     Ev_PositionText(), "");
        return;
    }
    const std::string name = TextCode_SequencesToText(src_);
    if (!NameIsSafe(name, false)) {
        return;
    }
    File_CreateFolderChain(name, GameFolder());

    const std::string upper = Str_AsciiUpper(name);
    if ((upper.find("BASICDATA\\") != std::string::npos || upper.find("BASICDATA/") != std::string::npos) &&
        (upper.find(".DAT") != std::string::npos || upper.find(".PROJECT") != std::string::npos)) {
        Ev_ShowError(true,
                     Message(u"【文字列操作】Basicdataと名の付くフォルダ内に.datや.projectファイルを出力することはできません。"),
                     name, Ev_PositionText());
        return;
    }

    std::string content = TextCode_SequencesToText(cur_);
    if (!DataIsUtf8()) {
        const char* converted = Str_WideToCodePage(Str_Utf8ToWide(content.c_str()), DataFile_TextLocaleName());
        content = converted != nullptr ? converted : "";
    }
    if (C_.args.size() > 4 && C_.args[4] == 1 && !StartsWith(content, Utf8Signature)) {
        content.insert(0, Utf8Signature);
    }
    // Windows text mode: every line feed goes out as carriage return and line feed.
    std::string bytes;
    bytes.reserve(content.size() + content.size() / 16);
    for (const char c : content) {
        if (c == '\n') {
            bytes += '\r';
        }
        bytes += c;
    }

    const std::string path = GameFolder() + name;
    HANDLE file = name.empty() ? INVALID_HANDLE_VALUE
                               : CreateFileW(Str_Utf8ToWide(path.c_str()), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    bool written = file != INVALID_HANDLE_VALUE;
    std::size_t done = 0;
    while (written && done < bytes.size()) {
        const std::size_t chunk = std::min<std::size_t>(bytes.size() - done, std::size_t{1} << 30);
        DWORD count = 0;
        if (!::WriteFile(file, bytes.data() + done, static_cast<DWORD>(chunk), &count, nullptr) || count == 0) {
            written = false;
        }
        done += count;
    }
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
    }
    if (!written) {
        Ev_ShowError(true, Message(u"【テキスト出力】 ファイルを出力できませんでした。"),
                     Message(u"フォルダが存在しないか、アクセス制限されている可能性があります"), name);
    }
}

// Lists the folder src names: its entries other than "." and "..", joined by line feeds.
// False when the name is refused or the folder is missing (the command then ends without
// writing).
bool StringOperation::ListFolder()
{
    src_ = TextCode_SequencesToText(src_);
    if (!NameIsSafe(src_, true)) {
        return false;
    }
    if (!src_.empty() && GetFileAttributesW(Str_Utf8ToWide((GameFolder() + src_).c_str())) == INVALID_FILE_ATTRIBUTES) {
        Ev_ShowError(true, Message(u"【文字列操作】指定されたフォルダが存在しません。"), src_, Ev_PositionText());
        return false;
    }
    std::string path = GameFolder() + "/" + src_;
    if (StartsWith(path, "/")) {
        // A game folder given as a network path cannot be listed.
        if (TestPlay()) {
            Ev_ShowError(true, Message(u"[文字列操作] ﾃｽﾄ専用ｴﾗｰ:フォルダのファイルリスト取得では"),
                         Message(u"先頭に「/」を入れても機能しません。"), Ev_PositionText());
        }
        return true;
    }
    for (char& c : path) {
        if (c == '/') {
            c = '\\';
        }
    }
    const DWORD attributes = GetFileAttributesW(Str_Utf8ToWide(path.c_str()));
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        src_ = NotFolder;
        return true;
    }
    while (!path.empty() && path.back() == '\\') {
        path.pop_back();
    }
    std::string names;
    bool first = true;
    MdLib::FindFileData data{};
    const MdLib::FileSearchHandle search = MdLib::FindFirstFileEntry((path + "\\*").c_str(), &data);
    if (search != -1) {
        do {
            const std::string entry = data.Name;
            if (entry == "." || entry == "..") {
                continue;
            }
            if (!first) {
                names += '\n';
            }
            names += entry;
            first = false;
        } while (MdLib::FindNextFileEntry(search, &data) == 0);
        MdLib::CloseFileSearch(search);
    }
    src_ = names;
    return true;
}

}  // namespace

bool EvCmd_StringOperation(EventInterpreter& interpreter)
{
    if (interpreter.currentCommand == nullptr) {
        return true;
    }
    StringOperation operation(interpreter);
    return operation.Run();
}

void EvCommands_RegisterStringOperation()
{
    EvHandlers.EvCmd_StringOperation = &EvCmd_StringOperation;
}
