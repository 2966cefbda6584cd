// The expander of message-text control codes.
//
// One pass scans the whole text for codes and then replaces them from the last to the
// first: a replacement only changes bytes at or after its own position, so the positions
// of the earlier codes stay valid. A code written inside another code's brackets lies
// later in the text and is replaced first, which is what makes \v[\v[3]] work. Only a
// database text or a data name asks for a second pass over the result; there is never a
// third, which bounds how deep inserted texts can nest.

#include "interpreter/TextCode.h"

#include <algorithm>
#include <array>
#include <climits>

#include "MdBase.h"
#include "data/Database.h"
#include "data/EngineSettings.h"
#include "interpreter/EventPosition.h"
#include "interpreter/InterpreterServices.h"
#include "interpreter/VariableStore.h"
#include "messages/MessageCatalogue.h"

namespace {

constexpr std::int32_t Kind_Colour = 101;
constexpr std::int32_t Kind_Font = 102;
constexpr std::int32_t Kind_FontSize = 103;
constexpr std::int32_t Kind_Margin = 104;
constexpr std::int32_t Kind_LineSpacing = 107;
constexpr std::int32_t Kind_Speed = 114;
constexpr std::int32_t Kind_Space = 122;
constexpr std::int32_t Kind_AlignLeft = 123;
constexpr std::int32_t Kind_AlignCentre = 124;
constexpr std::int32_t Kind_AlignRight = 125;
constexpr std::int32_t Kind_Icon = 126;
constexpr std::int32_t Kind_MoveX = 130;
constexpr std::int32_t Kind_MoveY = 131;
constexpr std::int32_t Kind_AbsoluteX = 135;
constexpr std::int32_t Kind_AbsoluteY = 136;
constexpr std::int32_t Kind_IconSelf = 137;
constexpr std::int32_t Kind_EdgeColour = 141;
constexpr std::int32_t Kind_Weight = 143;
constexpr std::int32_t Kind_ShadowColour = 144;
constexpr std::int32_t Kind_IconSize = 145;
constexpr std::int32_t Kind_BoxX = 146;
constexpr std::int32_t Kind_FontSizeAdd = 147;
constexpr std::int32_t Kind_Picture = 150;

// One written form: its bytes, its kind, whether it takes a bracketed number, the message
// for a missing "]" and the sequence it becomes (0: none).
struct Form {
    std::string_view text;
    std::int32_t kind;
    bool bracket;
    const char16_t* missingKey;
    std::uint8_t sequence;
};

constexpr const char16_t* MissingV = u"エラー：\\v?の「]」が見つかりません";
constexpr const char16_t* MissingDb = u"エラー：\\?dbの「]」が見つかりません";
constexpr const char16_t* MissingI = u"エラー：\\iの「]」が見つかりません";

constexpr std::array<Form, 55> Forms{{
    {"\\v[", 10, true, u"エラー：\\v[の「]」が見つかりません", 0},
    {"\\v1[", 11, true, MissingV, 0},
    {"\\v2[", 12, true, MissingV, 0},
    {"\\v3[", 13, true, MissingV, 0},
    {"\\v4[", 14, true, MissingV, 0},
    {"\\v5[", 15, true, MissingV, 0},
    {"\\v6[", 16, true, MissingV, 0},
    {"\\v7[", 17, true, MissingV, 0},
    {"\\v8[", 18, true, MissingV, 0},
    {"\\v9[", 19, true, MissingV, 0},
    {"\\s[", 20, true, u"エラー：\\sの「]」が見つかりません", 0},
    {"\\self[", 30, true, u"エラー：\\selfの「]」が見つかりません", 0},
    {"\\cself[", 31, true, u"エラー：\\cselfの「]」が見つかりません", 0},
    {"\\sys[", 40, true, u"エラー：\\sysの「]」が見つかりません", 0},
    {"\\sysS[", 41, true, u"エラー：\\sysSの「]」が見つかりません", 0},
    {"\\udb[", 50, true, MissingDb, 0},
    {"\\cdb[", 51, true, MissingDb, 0},
    {"\\sdb[", 52, true, MissingDb, 0},
    {"\\c[", 101, true, u"エラー：\\cの「]」が見つかりません", TextSeq_Colour},
    {"\\font[", 102, true, u"エラー：\\fontの「]」が見つかりません", TextSeq_Font},
    {"\\f[", 103, true, u"エラー：\\fの「]」が見つかりません", TextSeq_FontSize},
    {"\\m[", 104, true, u"エラー：\\mの「]」が見つかりません", TextSeq_Margin},
    {"\\E", 105, false, nullptr, TextSeq_E},
    {"\\N", 106, false, nullptr, TextSeq_N},
    {"\\-[", 107, true, u"エラー：\\-の「]」が見つかりません", TextSeq_LineSpacing},
    {"\\r[", 108, false, nullptr, TextSeq_Ruby},
    {"\\>", 112, false, nullptr, TextSeq_Right},
    {"\\<", 113, false, nullptr, TextSeq_Left},
    {"\\sp[", 114, true, u"エラー：\\spの「]」が見つかりません", TextSeq_Speed},
    {"\\.", 116, false, nullptr, TextSeq_Dot},
    {"\\!", 117, false, nullptr, TextSeq_Bang},
    {"\\^", 120, false, nullptr, TextSeq_Caret},
    {"\\space[", 122, true, u"エラー：\\spaceの「]」が見つかりません", TextSeq_Space},
    {"\\i[", 126, true, MissingI, TextSeq_Icon},
    {"\\img[", 127, false, nullptr, TextSeq_Image},
    {"\\mx[", 130, true, u"エラー：\\mxの「]」が見つかりません", TextSeq_MoveX},
    {"\\my[", 131, true, u"エラー：\\myの「]」が見つかりません", TextSeq_MoveY},
    {"\\A+", 132, false, nullptr, TextSeq_AntiAliasOn},
    {"\\A-", 133, false, nullptr, TextSeq_AntiAliasOff},
    {"\\ax[", 135, true, u"エラー：\\axの「]」が見つかりません", TextSeq_AbsoluteX},
    {"\\ay[", 136, true, u"エラー：\\ayの「]」が見つかりません", TextSeq_AbsoluteY},
    {"\\iS[", 137, true, MissingI, TextSeq_IconSelf},
    {"\\cE[", 141, true, u"エラー：\\cE[の「]」が見つかりません", TextSeq_EdgeColour},
    {"\\imgS[", 142, false, nullptr, TextSeq_ImageSelf},
    {"\\wE[", 143, true, u"エラー：\\wE[の「]」が見つかりません", TextSeq_Weight},
    {"\\cS[", 144, true, u"エラー：\\cS[の「]」が見つかりません", TextSeq_ShadowColour},
    {"\\isize[", 145, true, u"エラー：\\isize[の「]」が見つかりません", TextSeq_IconSize},
    {"\\bx[", 146, true, u"エラー：\\bx[の「]」が見つかりません", TextSeq_BoxX},
    {"\\f+[", 147, true, u"エラー：\\f+[の「]」が見つかりません", TextSeq_FontSizeAdd},
    {"\\sh+", 148, false, nullptr, TextSeq_ShadowOn},
    {"\\sh-", 149, false, nullptr, TextSeq_ShadowOff},
    {"\\pic[", 150, true, u"エラー：\\pic[の「]」が見つかりません", 0},
    {"<L>", 123, false, nullptr, TextSeq_AlignLeft},
    {"<C>", 124, false, nullptr, TextSeq_AlignCentre},
    {"<R>", 125, false, nullptr, TextSeq_AlignRight},
}};

const Form* FormOfKind(std::int32_t kind)
{
    for (const Form& form : Forms)
        if (form.kind == kind)
            return &form;
    return nullptr;
}

bool IsValueKind(std::int32_t kind)
{
    return kind >= TextCodeKind_Variable && kind <= TextCodeKind_SystemDb;
}

// The bytes after a backslash that may begin a code of the table ("\" itself included).
bool MayStartCode(unsigned char c)
{
    switch (c) {
    case '!': case '-': case '.': case '<': case '>': case 'A': case 'E': case 'N': case '\\': case '^':
    case 'a': case 'b': case 'c': case 'f': case 'i': case 'm': case 'p': case 'r': case 's': case 'u':
    case 'v': case 'w':
        return true;
    default:
        return false;
    }
}

bool Matches(const std::string& text, std::size_t pos, std::string_view form)
{
    return text.size() - pos >= form.size() && std::string_view(text).substr(pos, form.size()) == form;
}

// The whole size of the sequence at pos (a byte 0x01), never past the end of the text
// and never 0, so that every walk moves on.
std::size_t SequenceSize(const std::string& text, std::size_t pos)
{
    TextCodeSequence sequence;
    TextCode_ReadSequence(text, pos, sequence);
    return std::max<std::size_t>(1, sequence.size);
}

// The step over one character of UTF-8 text, as the library measures it (a byte that
// starts no character counts as one), never past the end.
std::size_t CharacterSize(const std::string& text, std::size_t pos)
{
    const int bytes = MdLib::MeasureCharBytesByCode(65001, text.c_str() + pos);
    if (bytes <= 0)
        return 1;
    return std::min(static_cast<std::size_t>(bytes), text.size() - pos);
}

// The first byte c at or after from outside every control sequence; npos when none
// before end. The argument bytes of a sequence are never taken for a bracket or a
// colon.
std::size_t FindOutsideSequences(const std::string& text, std::size_t from, char c, std::size_t end)
{
    end = std::min(end, text.size());
    std::size_t i = from;
    while (i < end) {
        if (static_cast<unsigned char>(text[i]) == TextSeq_Lead) {
            i += SequenceSize(text, i);
            continue;
        }
        if (text[i] == c)
            return i;
        ++i;
    }
    return std::string::npos;
}

// A number as atol reads it: leading white space, one sign, decimal digits up to the
// first other byte, 0 without digits; a value beyond 32 bits saturates.
std::int32_t ReadNumber(const std::string& text, std::size_t pos)
{
    std::size_t i = pos;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    std::int64_t value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        value = value * 10 + (text[i] - '0');
        if (value > static_cast<std::int64_t>(INT_MAX) + 1)
            value = static_cast<std::int64_t>(INT_MAX) + 1;
        ++i;
    }
    if (negative)
        value = -value;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, INT_MIN, INT_MAX));
}

// A variable ID computed from text numbers wraps as 32-bit arithmetic does.
std::int32_t WrapId(std::int64_t id)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(id)));
}

std::string Decimal(std::int32_t value)
{
    return std::to_string(value);
}

void Report(const std::string& first, const std::string& second, const std::string& third)
{
    Ev_ShowError(true, first, second, third);
}

void ReportMissing(const char16_t* key)
{
    Report(MsgCat_Lookup(key), Ev_PositionText(), "");
}

bool TestPlay()
{
    return EngineSettings.testPlay != 0;
}

std::string PictureSourceName(std::int32_t picture)
{
    if (EvServices.Pic_GetSourceName != nullptr)
        return EvServices.Pic_GetSourceName(picture);
    return "<<NotFound>>";
}

std::int32_t Limit(std::int64_t value, std::int64_t low, std::int64_t high)
{
    return static_cast<std::int32_t>(std::clamp(value, low, high));
}

struct Context {
    std::int32_t eventId;
    std::int32_t commonEventId;
    std::int32_t mapId;
};

// The value of a variable, string, self or system code.
std::string ValueText(std::int32_t kind, std::int32_t n, const Context& context)
{
    if (kind >= TextCodeKind_Variable && kind <= TextCodeKind_Variable + 9) {
        const std::int64_t array = kind - TextCodeKind_Variable;
        return Decimal(Var_GetInt(WrapId(VarId_ArrayBase + array * 100000 + n)));
    }
    switch (kind) {
    case TextCodeKind_String:
        return Var_GetString(WrapId(static_cast<std::int64_t>(VarId_StringBase) + n));
    case TextCodeKind_Self: {
        VariableStore& store = Var_GameStore();
        store.mapOverride = context.mapId;
        const std::int32_t value =
            Var_GetInt(WrapId(VarId_MapSelfBase + static_cast<std::int64_t>(context.eventId) * 10 + n));
        // An ID outside the self variables leaves the override unused: it must not move
        // the next read to another map.
        store.mapOverride = -1;
        return Decimal(value);
    }
    case TextCodeKind_CommonSelf: {
        const std::int32_t id =
            WrapId(VarId_CommonSelfBase + static_cast<std::int64_t>(context.commonEventId) * 100 + n);
        if (n >= 5 && n <= 9)
            return Var_GetString(id);
        return Decimal(Var_GetInt(id));
    }
    case TextCodeKind_SystemValue:
        return Decimal(Var_GetInt(WrapId(static_cast<std::int64_t>(VarId_SystemValueBase) + n)));
    case TextCodeKind_SystemString:
        return Var_GetString(WrapId(static_cast<std::int64_t>(VarId_SystemStringBase) + n));
    default:
        return std::string();
    }
}

// A database reference at pos; true when it inserted a text that needs a second pass.
bool ExpandDatabaseReference(std::string& text, std::size_t pos, const Form& form)
{
    const int database = form.kind - TextCodeKind_UserDb;
    const std::size_t open = pos + form.text.size() - 1;
    const std::size_t close = FindOutsideSequences(text, open + 1, ']', text.size());
    if (close == std::string::npos) {
        ReportMissing(form.missingKey);
        return false;
    }
    // The colons are those inside the reference's own brackets.
    const std::size_t colon1 = FindOutsideSequences(text, open + 1, ':', close);
    const std::size_t colon2 =
        colon1 == std::string::npos ? std::string::npos : FindOutsideSequences(text, colon1 + 1, ':', close);
    const std::int32_t type = ReadNumber(text, open + 1);
    Database* db = Var_GameDatabase(database);
    std::string value;
    bool again = false;
    if (colon1 == std::string::npos) {
        value = db != nullptr ? Db_TypeName(*db, type) : std::string();
    } else if (colon2 == std::string::npos) {
        const std::int32_t data = ReadNumber(text, colon1 + 1);
        value = db != nullptr ? Db_DataName(*db, type, data) : std::string();
        again = true;
    } else {
        static constexpr std::int64_t Bases[3] = {VarId_UserDbBase, VarId_VariableDbBase, VarId_SystemDbBase};
        const std::int64_t data = ReadNumber(text, colon1 + 1);
        const std::int64_t item = ReadNumber(text, colon2 + 1);
        const std::int32_t id = WrapId(Bases[database] + static_cast<std::int64_t>(type) * 1000000 + data * 100 + item);
        value = Var_GetString(id);
        if (value == Var_ErrorString) {
            value = Decimal(Var_GetInt(id));
        } else {
            again = true;
        }
    }
    text.replace(pos, close - pos + 1, value);
    return again;
}

// The sequence of a formatting code with a bracketed number n, after its range reports.
std::string FormatSequence(const Form& form, std::int32_t n)
{
    const std::int64_t v = n;
    switch (form.kind) {
    case Kind_Colour:
        if (n > 9999)
            Report(MsgCat_Lookup(u"エラー：\\cの[]内は9999以下までしか受け付けません"), Ev_Message(u"指定色 > %d", {n}),
                   Ev_PositionText());
        return TextCode_MakeSequence(form.sequence, Limit(v, 0, 9999));
    case Kind_Font:
        if (n < 0 || n > 3)
            Report(MsgCat_Lookup(u"エラー：\\fontの[ ]内の値が0～3の範囲を超えています"), "", "");
        // Kept as given as far as its byte (n + the offset, 1 to 255) can hold it.
        return TextCode_MakeSequence(form.sequence, Limit(v, 1 - TextSeq_DigitOffset, 255 - TextSeq_DigitOffset));
    case Kind_FontSize:
        return TextCode_MakeSequence(form.sequence, Limit(v, 2, 999));
    case Kind_Margin: {
        std::int32_t width = 0;
        std::int32_t height = 0;
        Ev_ScreenSize(width, height);
        return TextCode_MakeSequence(form.sequence, Limit(v, 1, std::max(1, width)));
    }
    case Kind_LineSpacing:
        if (TestPlay() && (n < -100 || n > 100))
            Report(MsgCat_Lookup(u"エラー：\\-の数値が-100～100の範囲を超えています"), Decimal(n), Ev_PositionText());
        return TextCode_MakeSequence(form.sequence, Limit(v, -100, 100));
    case Kind_Speed:
        return TextCode_MakeSequence(form.sequence, n <= 0 ? 65535 : Limit(v, 1, 60000));
    case Kind_Space:
        return TextCode_MakeSequence(form.sequence, Limit(v + 1000, 0, 2000));
    case Kind_Icon:
    case Kind_IconSelf:
        return TextCode_MakeSequence(form.sequence, Limit(v, 0, 9999));
    case Kind_MoveX:
    case Kind_MoveY:
    case Kind_AbsoluteX:
    case Kind_AbsoluteY:
    case Kind_BoxX:
    case Kind_FontSizeAdd:
        return TextCode_MakeSequence(form.sequence, Limit(v + 5000, 0, 10000));
    case Kind_EdgeColour:
    case Kind_ShadowColour:
        return TextCode_MakeSequence(form.sequence, Limit(v, -1, 9999) + 1);
    case Kind_Weight:
        return TextCode_MakeSequence(form.sequence, Limit(v, 1, 5));
    case Kind_IconSize:
        return TextCode_MakeSequence(form.sequence, Limit(v, 0, 999));
    case Kind_Picture:
        return PictureSourceName(n);
    default:
        return std::string();
    }
}

// One code; true when it asks for a second pass.
bool ExpandCode(std::string& text, std::int32_t kind, std::size_t pos, const Context& context)
{
    if (kind == TextCodeKind_DoubleBackslash) {
        text.replace(pos, 2, TextCode_MakeSequence(TextSeq_Backslash));
        return false;
    }
    if (kind == TextCodeKind_LoneBackslash) {
        text.replace(pos, 1, TextCode_MakeSequence(TextSeq_Backslash));
        return false;
    }
    if (kind == TextCodeKind_CarriageReturn) {
        text.erase(pos, 1);
        return false;
    }
    const Form* form = FormOfKind(kind);
    if (form == nullptr)
        return false;
    if (kind >= TextCodeKind_UserDb && kind <= TextCodeKind_SystemDb)
        return ExpandDatabaseReference(text, pos, *form);

    if (!form->bracket) {
        // Only the bytes of the form that are still there: "\<" written before "<L>" has
        // already lost its "<" to the alignment code.
        std::size_t length = 1;
        while (length < form->text.size() && pos + length < text.size() && text[pos + length] == form->text[length])
            ++length;
        text.replace(pos, length, TextCode_MakeSequence(form->sequence));
        return false;
    }

    const std::int32_t n = ReadNumber(text, pos + form->text.size());
    const std::size_t close = FindOutsideSequences(text, pos, ']', text.size());
    std::size_t length = 0;
    if (close == std::string::npos) {
        ReportMissing(form->missingKey);
        length = std::min<std::size_t>(2, text.size() - pos);
    } else {
        length = close - pos + 1;
    }
    const std::string value = IsValueKind(kind) ? ValueText(kind, n, context) : FormatSequence(*form, n);
    text.replace(pos, length, value);
    return false;
}

// One pass: true when a second one is needed.
bool ExpandPass(std::string& text, bool variablesOnly, const Context& context)
{
    std::vector<std::int32_t> kinds;
    std::vector<std::size_t> positions;
    TextCode_ScanCharacters(text, variablesOnly, kinds, positions);
    bool again = false;
    for (std::size_t k = kinds.size(); k-- > 0;) {
        if (positions[k] >= text.size())
            continue;
        if (ExpandCode(text, kinds[k], positions[k], context))
            again = true;
    }
    return again;
}

}  // namespace

void TextCode_ScanCharacters(const std::string& text, bool variablesOnly, std::vector<std::int32_t>& kinds,
                             std::vector<std::size_t>& positions)
{
    kinds.clear();
    positions.clear();
    auto record = [&](std::int32_t kind, std::size_t pos) {
        kinds.push_back(kind);
        positions.push_back(pos);
    };
    std::size_t i = 0;
    while (i < text.size()) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == TextSeq_Lead) {
            i += SequenceSize(text, i);
            continue;
        }
        if (byte == '\r') {
            if (!variablesOnly)
                record(TextCodeKind_CarriageReturn, i);
            ++i;
            continue;
        }
        if (byte == '<') {
            if (!variablesOnly) {
                if (Matches(text, i, "<L>"))
                    record(Kind_AlignLeft, i);
                else if (Matches(text, i, "<C>"))
                    record(Kind_AlignCentre, i);
                else if (Matches(text, i, "<R>"))
                    record(Kind_AlignRight, i);
            }
            ++i;
            continue;
        }
        if (byte != '\\') {
            i += CharacterSize(text, i);
            continue;
        }
        const bool hasNext = i + 1 < text.size();
        const auto next = hasNext ? static_cast<unsigned char>(text[i + 1]) : 0;
        if (hasNext && next == '\\') {
            // A doubled backslash never starts a code, in either mode.
            if (!variablesOnly)
                record(TextCodeKind_DoubleBackslash, i);
            i += 2;
            continue;
        }
        if (!hasNext || !MayStartCode(next)) {
            if (!variablesOnly)
                record(TextCodeKind_LoneBackslash, i);
            ++i;
            continue;
        }
        for (const Form& form : Forms) {
            if (form.text[0] != '\\' || !Matches(text, i, form.text))
                continue;
            if (IsValueKind(form.kind) || !variablesOnly)
                record(form.kind, i);
            break;
        }
        ++i;
    }
}

std::string TextCode_Expand(const std::string& input, std::int32_t eventId, std::int32_t commonEventId,
                            std::int32_t mapId, bool variablesOnly, bool addAffixes, const std::string* prefix,
                            const std::string* suffix, bool leadingNumber)
{
    std::string text = input;
    if (leadingNumber && !text.empty() && text[0] == '@') {
        const std::size_t lineFeed = text.find('\n');
        if (lineFeed == std::string::npos) {
            text.clear();
        } else {
            std::int32_t number = 0;
            if (lineFeed - 1 > 9)
                Report(MsgCat_Lookup(u"＠後に数字だけでなく、文字が入っている可能性があります"), "", "");
            else
                number = ReadNumber(text, 1);
            Var_SetInt(VarId_SystemValueBase, number);
            text.erase(0, lineFeed + 1);
        }
    }
    if (addAffixes)
        text = (prefix != nullptr ? *prefix : std::string()) + text + (suffix != nullptr ? *suffix : std::string());

    const Context context{eventId, commonEventId, mapId};
    int passes = 1;
    for (int pass = 0; pass < passes; ++pass) {
        if (ExpandPass(text, variablesOnly, context))
            passes = 2;
    }
    return text;
}

void TextCode_Install()
{
    EvServices.TextCode_Expand = &TextCode_Expand;
    VariableStoreHooks hooks = VariableStore_Hooks();
    hooks.upgradeSequences = &TextCode_UpgradeSequences;
    VariableStore_SetSystemValueHooks(hooks);
}
