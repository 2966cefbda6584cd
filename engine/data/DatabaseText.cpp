// Database records as comma-separated text: export and import.

#include "data/DatabaseText.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "Win32.h"
#include "data/DataFile.h"
#include "data/Database.h"
#include "data/ErrorLog.h"
#include "data/TextUtil.h"
#include "messages/MessageCatalogue.h"

namespace {

// Written at the start of every export and removed from an import before parsing; without it, the
// import decides the encoding by checking whether the text is well-formed UTF-8.
constexpr char Utf8Signature[] = "\xEF\xBB\xBF";
constexpr std::size_t Utf8SignatureSize = 3;
// Starts a control sequence: the next byte n gives the sequence's length, counted from this byte
// (n + 1 bytes in all).
constexpr char ControlByte = 0x01;

// In Closed, further bytes before the next comma or line end are dropped, because the field was
// already stored at its closing quote.
enum class FieldState {
    Start,      // at a field start
    Quoted,     // inside quotes
    Unquoted,   // inside an unquoted field
    Closed,     // after a closing quote
};

// Empty when no position callback is set, so reports still show their first two lines.
std::string Position()
{
    return Db_PositionText != nullptr ? Db_PositionText() : std::string();
}

// The first "%s" of a catalogue text replaced by value.
std::string FormatText(const char* format, const std::string& value)
{
    // A null catalogue text gives an empty string instead of failing.
    std::string text = format != nullptr ? format : "";
    const std::size_t at = text.find("%s");
    if (at != std::string::npos)
        text.replace(at, 2, value);
    return text;
}

void ReportLines(const std::string& line1, const std::string& line2, const std::string& line3)
{
    ErrWin_Show(true, line1, line2, line3);
}

// A file named by game data may only be read or written inside the game folder.
bool CheckFileName(const std::string& fileName)
{
    // An empty name is refused as well, with the same report.
    if (!fileName.empty() && File_IsSafeRelativePath(fileName.c_str()))
        return true;
    ReportLines(MsgCat_Lookup(u"エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)"), fileName,
                Position());
    return false;
}

// Length of the control sequence at text[at] (0x01, then its length byte n; n + 1 bytes in
// all), kept inside the text.
std::size_t ControlSequenceLength(std::string_view text, std::size_t at)
{
    // Example: "\x01\x03AB" at 0 gives n = 3 and length 4. A 0x01 as the last byte has no length
    // byte, so n = 0 and the length is 1. A length running past the text is cut to the bytes left.
    const std::size_t n = at + 1 < text.size() ? static_cast<std::uint8_t>(text[at + 1]) : 0;
    return std::min(n + 1, text.size() - at);
}

// A text inside quotes: quotes doubled, control sequences copied whole (their length and
// argument bytes may be anything, a quote included).
void AppendQuoted(std::string& out, std::string_view text)
{
    // Each quoted text ends with a comma too. Example: He said "hi" is written as "He said
    // ""hi""",
    out += '"';
    for (std::size_t at = 0; at < text.size();) {
        // No doubling is done inside a sequence. The parser also skips a sequence whole, so its
        // bytes read back unchanged.
        if (text[at] == ControlByte) {
            const std::size_t length = ControlSequenceLength(text, at);
            out.append(text.substr(at, length));
            at += length;
            continue;
        }
        if (text[at] == '"')
            out += '"';
        out += text[at];
        ++at;
    }
    out += "\",";
}

// The decimal value at the start of a field as atoi reads it: leading blanks and a sign,
// digits up to the first other character, 0 without digits; values beyond the int32 range
// are held at its ends.
std::int32_t FieldNumber(std::string_view field)
{
    std::size_t at = 0;
    // Blank, and tab through CR, are the bytes atoi skips as white space in the C locale.
    while (at < field.size() && (field[at] == ' ' || (field[at] >= '\t' && field[at] <= '\r')))
        ++at;
    bool negative = false;
    if (at < field.size() && (field[at] == '+' || field[at] == '-')) {
        negative = field[at] == '-';
        ++at;
    }
    std::int64_t value = 0;
    // The value is held at 2^31 so that value * 10 can never overflow. It also lets "-2147483648"
    // come out exactly, while "3000000000" is held at 2147483647 and "-99999999999" at
    // -2147483648.
    constexpr std::int64_t Limit = static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::max()) + 1;
    for (; at < field.size() && field[at] >= '0' && field[at] <= '9'; ++at)
        value = std::min(value * 10 + (field[at] - '0'), Limit);
    if (negative)
        return static_cast<std::int32_t>(-value);
    return static_cast<std::int32_t>(std::min(value, Limit - 1));
}

// The parse of one text: the state machine over its bytes and the stores into the cells.
class TextRowParser {
public:
    // Item kinds are the slot codes divided by 1000: 1 is a number, 2 is a string. A type that
    // does not exist leaves kinds_ empty, so no field is stored.
    TextRowParser(Database& db, std::int32_t type, std::int32_t first, bool store, bool textIsUtf8)
        : db_(db), type_(type), record_(first), store_(store), textIsUtf8_(textIsUtf8)
    {
        if (type >= 0 && static_cast<std::size_t>(type) < db.types.size()) {
            for (const std::int32_t code : db.types[static_cast<std::size_t>(type)].slotCodes)
                kinds_.push_back(code / 1000);
        }
    }

    std::int32_t Run(std::string_view text, std::int32_t first, std::int32_t rowLimit)
    {
        std::int32_t rows = 0;
        std::size_t at = 0;
        // Because control sequences are skipped whole, a NUL inside one does not end the text.
        while (at < text.size() && text[at] != '\0') {
            const char c = text[at];
            bool rowEnded = false;
            if (c == ControlByte) {
                const std::size_t length = ControlSequenceLength(text, at);
                // A sequence at a field start opens an unquoted field. After a closing quote it is
                // dropped like any other byte.
                if (state_ == FieldState::Start)
                    state_ = FieldState::Unquoted;
                if (state_ != FieldState::Closed)
                    Append(text.substr(at, length));
                at += length;
                continue;
            }
            switch (c) {
            case '"':
                // A quote inside an unquoted field, or after a closing quote, matches no branch
                // and is dropped.
                if (state_ == FieldState::Start) {
                    state_ = FieldState::Quoted;
                } else if (state_ == FieldState::Quoted) {
                    // A doubled quote inside quotes stands for one quote. The extra ++at skips its
                    // second half.
                    if (at + 1 < text.size() && text[at + 1] == '"') {
                        Append("\"");
                        ++at;
                    } else {
                        // The field is stored here. The comma or line end after a Closed field
                        // therefore stores nothing again.
                        StoreField();
                        state_ = FieldState::Closed;
                    }
                }
                break;
            case ',':
                if (state_ == FieldState::Quoted) {
                    Append(",");
                } else {
                    if (state_ != FieldState::Closed)
                        StoreField();
                    // item_ keeps counting past the type's items; StoreField ignores those fields.
                    ++item_;
                    state_ = FieldState::Start;
                }
                break;
            case '\n':
                if (state_ == FieldState::Quoted) {
                    // An LF inside quotes is stored as CR LF. A bare CR is skipped everywhere
                    // (case '\r'), even inside quotes, so CR LF in a quoted field also ends up as
                    // CR LF.
                    Append("\r\n");
                } else {
                    // At Start, after a trailing comma, nothing is stored. The comma the export
                    // writes after the last field therefore writes no extra item.
                    if (state_ == FieldState::Unquoted)
                        StoreField();
                    rowEnded = true;
                }
                break;
            case '\r':
                break;
            default:
                if (state_ == FieldState::Start)
                    state_ = FieldState::Unquoted;
                if (state_ != FieldState::Closed)
                    Append(std::string_view(&text[at], 1));
                break;
            }
            ++at;
            // The count is checked only after it has grown, so at least one row is parsed even
            // when rowLimit is 0 or negative.
            if (rowEnded) {
                ++record_;
                ++rows;
                if (rows >= rowLimit)
                    return rows;
                item_ = 0;
                state_ = FieldState::Start;
            }
        }
        // A last field with nothing after it is stored like any other.
        if (state_ == FieldState::Unquoted)
            StoreField();
        const std::int32_t found = record_ - first;
        // Example: "1,2\n3" ends with record_ = first + 1 and state Unquoted, so 2 is returned.
        // "1,2\n" returns 1. An unclosed quoted field at the end is counted, but its text is never
        // stored.
        return state_ == FieldState::Start && item_ == 0 ? found : found + 1;
    }

private:
    void Append(std::string_view bytes)
    {
        if (store_)
            field_.append(bytes);
    }

    void StoreField()
    {
        // Without store_, or for items beyond the type, the text is only discarded. Clearing it
        // still keeps the next field apart.
        if (store_ && item_ >= 0 && static_cast<std::size_t>(item_) < kinds_.size()) {
            const std::int32_t kind = kinds_[static_cast<std::size_t>(item_)];
            // Through FieldNumber, "12abc" gives 12 and an empty field gives 0.
            if (kind == 1) {
                Db_SetInt(db_, type_, record_, item_, FieldNumber(field_));
            } else if (kind == 2) {
                // Text not decided as UTF-8 is converted from the data code page before it is
                // stored.
                Db_SetString(db_, type_, record_, item_,
                             textIsUtf8_ ? field_ : Str_CodePageToUtf8(field_.c_str(), nullptr, DataFile_TextLocaleName()));
            }
        }
        field_.clear();
    }

    Database& db_;
    std::int32_t type_;
    std::int32_t record_;
    bool store_;
    bool textIsUtf8_;
    std::vector<std::int32_t> kinds_;
    std::string field_;
    FieldState state_ = FieldState::Start;
    std::int32_t item_ = 0;
};

}  // namespace

void Db_FormatTextRows(Database& db, std::string& out, std::int32_t type, std::int32_t first, std::int32_t end)
{
    out += Utf8Signature;
    if (type < 0 || static_cast<std::size_t>(type) >= db.types.size()) {
        // The answer is discarded; the call is made only for the error report it produces.
        Db_GetInt(db, type, first, 0);   // the same report as a read from the missing type
        out += "\r\n";
        return;
    }
    // Taken by value, so the loop reads the item kinds as they stood when formatting began.
    const std::vector<std::int32_t> codes = db.types[static_cast<std::size_t>(type)].slotCodes;
    const auto itemCount = static_cast<std::int32_t>(codes.size());
    for (std::int32_t i = 0; i < itemCount; ++i)
        AppendQuoted(out, Db_ItemName(db, type, i));
    out += "\r\n";
    // With end <= first, only the header row is written.
    for (std::int32_t data = first; data < end; ++data) {
        for (std::int32_t i = 0; i < itemCount; ++i) {
            const std::int32_t kind = codes[static_cast<std::size_t>(i)] / 1000;
            if (kind == 2) {
                AppendQuoted(out, Db_GetString(db, type, data, i));
            } else if (kind == 1) {
                out += std::to_string(Db_GetInt(db, type, data, i));
                out += ',';
            } else {
                // An empty field keeps the later fields on their items when read back.
                out += ',';
            }
        }
        out += "\r\n";
    }
}

bool Db_ExportText(Database& db, const std::string& fileName, std::int32_t type, std::int32_t first, std::int32_t end)
{
    if (!CheckFileName(fileName))
        return false;
    std::string text;
    Db_FormatTextRows(db, text, type, first, end);

    // CREATE_ALWAYS replaces the contents of an existing file; other readers may share it while it
    // is written.
    HANDLE file = CreateFileW(Str_Utf8ToWide(fileName.c_str()), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    bool written = true;
    std::size_t done = 0;
    while (done < text.size()) {
        // WriteFile takes a DWORD count, so the text is written in pieces of at most 1 GiB. A
        // write that reports 0 bytes counts as failure, so the loop cannot spin forever.
        const std::size_t chunk = std::min<std::size_t>(text.size() - done, std::size_t{1} << 30);
        DWORD count = 0;
        if (!WriteFile(file, text.data() + done, static_cast<DWORD>(chunk), &count, nullptr) || count == 0) {
            written = false;
            break;
        }
        done += count;
    }
    CloseHandle(file);
    return written;
}

std::int32_t Db_ParseTextRows(Database& db, std::string_view text, std::int32_t type, std::int32_t first,
                              std::int32_t rowLimit, bool store)
{
    bool utf8 = false;
    if (text.substr(0, Utf8SignatureSize) == std::string_view(Utf8Signature, Utf8SignatureSize)) {
        utf8 = true;
        text.remove_prefix(Utf8SignatureSize);
    } else {
        // The check runs on a copy through c_str(), so only the bytes before the first NUL decide.
        utf8 = Str_IsValidUtf8(std::string(text).c_str());
    }
    DataFileCursor.textIsUtf8 = utf8 ? 1 : 0;

    // The header row, whatever it holds, up to and including its LF.
    const std::size_t nul = text.find('\0');
    // The header's LF is looked for only before the first NUL. A text with no LF there holds no
    // rows, and the answer is 0.
    const std::size_t headerEnd = text.substr(0, nul).find('\n');
    if (headerEnd == std::string_view::npos)
        return 0;
    text.remove_prefix(headerEnd + 1);

    TextRowParser parser(db, type, first, store, utf8);
    return parser.Run(text, first, rowLimit);
}

std::int32_t Db_ImportText(Database& db, const std::string& fileName, std::int32_t type, std::int32_t first,
                           std::int32_t rowLimit, bool store)
{
    // A refused name has already been reported by CheckFileName.
    if (!CheckFileName(fileName))
        return 0;
    std::vector<std::uint8_t> storage;
    if (DataFile_ReadWhole(fileName, storage) != DataFileLoadResult::Ok) {
        // DataFile_ReadWhole leaves DataFileCursor on the loaded bytes (ReadGameDefinitions reads
        // through it). It is detached on both paths before storage goes out of scope.
        DataFileCursor.Detach();
        ReportLines(MsgCat_Lookup(u"読み込みエラー"), FormatText(MsgCat_Lookup(u"データファイル %s がありません"), fileName),
                    Position());
        return 0;
    }
    DataFileCursor.Detach();
    // The bytes are copied into a string that outlives the parse; Db_ParseTextRows only views
    // them.
    const std::string text(storage.begin(), storage.end());
    return Db_ParseTextRows(db, text, type, first, rowLimit, store);
}
