// The byte format of the internal control sequences of message text, and the three
// conversions that work on it: the upgrade of the two-byte form of older saves, the
// writing back of sequences as their codes, and the plain backslash for the debug
// windows.

#include <algorithm>
#include <array>

#include "data/DatabaseSave.h"
#include "interpreter/TextCode.h"

namespace {

// Every digit byte is written as digit + DigitOffset and read back by subtracting it, so the
// writer and the reader must share this constant.
constexpr int DigitOffset = TextSeq_DigitOffset;
// The largest digit that still fits its byte.
constexpr std::int32_t MaxLeadDigit = 255 - DigitOffset;

void AppendByte(std::string& out, int value)
{
    // The cast through unsigned char keeps only the low eight bits of value.
    out.push_back(static_cast<char>(static_cast<unsigned char>(value)));
}

// A single value byte: never 0, so that the text is never cut at it by a reader that
// stops at a NUL (saves, C strings).
void AppendValueByte(std::string& out, std::int64_t value)
{
    // Widened to 64 bits by the callers so that adding an offset to an extreme int32 value cannot
    // overflow before the clamp.
    AppendByte(out, static_cast<int>(std::clamp<std::int64_t>(value, 1, 255)));
}

// The length byte counts the bytes after the lead byte, so a sequence occupies length + 1 bytes in
// all: the three prefix bytes, then its arguments.
void AppendPrefix(std::string& out, int length, std::uint8_t code)
{
    AppendByte(out, TextSeq_Lead);
    AppendByte(out, length);
    AppendByte(out, code);
}

// L is the length byte each layout writes. Example: ThreeDigitsEnd has 3 prefix bytes, 3 digits
// and 1 closing lead byte, 7 bytes in all, so L = 6.
enum class Layout {
    None,          // L = 2
    ThreeDigitsEnd, // L = 6: 3 digits, 0x01
    TwoDigitsEnd,  // L = 5: 2 digits, 0x01
    ThreeDigits,   // L = 5: 3 digits
    TwoDigits,     // L = 4: 2 digits
    FontByte,      // L = 4: n + 14, 0x01
    SpacingByte,   // L = 3: n + 120
    Unused,
};

// A code not listed falls to Unused: TextCode_MakeSequence then writes nothing for it, and
// TextCode_ReadSequence reads no value for it.
Layout LayoutOf(std::uint8_t code)
{
    switch (code) {
    case TextSeq_Backslash:
    case TextSeq_E:
    case TextSeq_N:
    case TextSeq_Ruby:
    case TextSeq_Left:
    case TextSeq_Dot:
    case TextSeq_Bang:
    case TextSeq_Caret:
    case TextSeq_AlignLeft:
    case TextSeq_AlignCentre:
    case TextSeq_AlignRight:
    case TextSeq_Image:
    case TextSeq_AntiAliasOn:
    case TextSeq_AntiAliasOff:
    case TextSeq_Right:
    case TextSeq_ImageSelf:
    case TextSeq_ShadowOn:
    case TextSeq_ShadowOff:
        return Layout::None;
    case TextSeq_Colour:
    case TextSeq_Speed:
        return Layout::ThreeDigitsEnd;
    case TextSeq_FontSize:
    case TextSeq_Margin:
    case TextSeq_MoveX:
    case TextSeq_MoveY:
    case TextSeq_AbsoluteX:
    case TextSeq_AbsoluteY:
    case TextSeq_Weight:
    case TextSeq_BoxX:
    case TextSeq_FontSizeAdd:
        return Layout::TwoDigitsEnd;
    case TextSeq_Icon:
    case TextSeq_IconSelf:
    case TextSeq_EdgeColour:
    case TextSeq_ShadowColour:
    case TextSeq_IconSize:
        return Layout::ThreeDigits;
    case TextSeq_Space:
        return Layout::TwoDigits;
    case TextSeq_Font:
        return Layout::FontByte;
    case TextSeq_LineSpacing:
        return Layout::SpacingByte;
    default:
        return Layout::Unused;
    }
}

// The two-byte sequences of older saves: old code, new length byte, new code. Searched in
// this order; old code 0x1F stood for a backslash.
struct UpgradeEntry {
    std::uint8_t oldCode;
    std::uint8_t length;
    std::uint8_t code;
};
// Each entry turns the two bytes lead + oldCode into lead + length + code. The argument bytes that
// already followed the old code stay in place, so length must match the layout of the new code.
// Only the last entry gives a code that differs from its old code.
constexpr std::array<UpgradeEntry, 28> UpgradeTable{{
    {0x01, 0x02, 0x01}, {0x02, 0x06, 0x02}, {0x11, 0x04, 0x11}, {0x03, 0x05, 0x03}, {0x04, 0x05, 0x04},
    {0x05, 0x02, 0x05}, {0x06, 0x02, 0x06}, {0x07, 0x03, 0x07}, {0x09, 0x02, 0x09}, {0x20, 0x02, 0x20},
    {0x0B, 0x02, 0x0B}, {0x0C, 0x06, 0x0C}, {0x0E, 0x02, 0x0E}, {0x0F, 0x02, 0x0F}, {0x10, 0x02, 0x10},
    {0x12, 0x04, 0x12}, {0x13, 0x02, 0x13}, {0x14, 0x02, 0x14}, {0x15, 0x02, 0x15}, {0x16, 0x05, 0x16},
    {0x17, 0x02, 0x17}, {0x18, 0x05, 0x18}, {0x19, 0x05, 0x19}, {0x1A, 0x02, 0x1A}, {0x1B, 0x02, 0x1B},
    {0x1D, 0x05, 0x1D}, {0x1E, 0x05, 0x1E}, {0x1F, 0x02, 0x01},
}};

// The written form of an argument-free sequence; null for a code that has none.
const char* WrittenForm(std::uint8_t code)
{
    switch (code) {
    case TextSeq_Backslash: return "\\";
    case TextSeq_E: return "\\E";
    case TextSeq_N: return "\\N";
    case TextSeq_Ruby: return "\\r[";
    case TextSeq_Left: return "\\<";
    case TextSeq_Dot: return "\\.";
    case TextSeq_Bang: return "\\!";
    case TextSeq_Caret: return "\\^";
    case TextSeq_AlignLeft: return "<L>";
    case TextSeq_AlignCentre: return "<C>";
    case TextSeq_AlignRight: return "<R>^";
    case TextSeq_Image: return "\\img[";
    case TextSeq_AntiAliasOn: return "\\A+";
    case TextSeq_AntiAliasOff: return "\\A-";
    case TextSeq_Right: return "\\>";
    case TextSeq_ImageSelf: return "\\imgS[";
    case TextSeq_ShadowOn: return "\\sh+";
    case TextSeq_ShadowOff: return "\\sh-";
    default: return nullptr;
    }
}

// The length-5 sequences that the written text drops (their codes are not written back).
bool IsDroppedSequence(std::uint8_t code)
{
    switch (code) {
    case TextSeq_FontSize:
    case TextSeq_Icon:
    case TextSeq_MoveX:
    case TextSeq_MoveY:
    case TextSeq_AbsoluteX:
    case TextSeq_AbsoluteY:
    case TextSeq_IconSelf:
    case TextSeq_EdgeColour:
    case TextSeq_Weight:
    case TextSeq_ShadowColour:
        return true;
    default:
        return false;
    }
}

unsigned char ByteAt(std::string_view text, std::size_t pos)
{
    // Going through unsigned char makes bytes above 127 compare as 128 to 255 rather than as
    // negative chars.
    return static_cast<unsigned char>(text[pos]);
}

}  // namespace

// Splits value into base-64 digits, each stored as a byte of digit + DigitOffset: for three digits
// the 4096s, 64s and units, for two the 64s and units. Example with count 3: 5000 gives digits 1,
// 14, 8, because 1*4096 + 14*64 + 8 = 5000.
void TextCode_AppendDigits(std::string& out, std::int32_t value, int count)
{
    // Any count of 3 or more writes three digits and any smaller count writes two.
    const std::int32_t unit = count >= 3 ? 4096 : 64;
    // The limit is the largest value whose leading digit still fits a byte, with every lower digit
    // at 63. Values outside 0..limit are clamped to it.
    const std::int32_t limit = MaxLeadDigit * unit + unit - 1;
    const std::int32_t v = std::clamp<std::int32_t>(value, 0, limit);
    if (count >= 3) {
        AppendByte(out, v / 4096 + DigitOffset);
        AppendByte(out, (v % 4096) / 64 + DigitOffset);
    } else {
        AppendByte(out, v / 64 + DigitOffset);
    }
    AppendByte(out, v % 64 + DigitOffset);
}

// The inverse of TextCode_AppendDigits for the same count. digits must point at count readable
// bytes.
std::int32_t TextCode_DecodeDigits(const unsigned char* digits, int count)
{
    if (count >= 3)
        return (digits[0] - DigitOffset) * 4096 + (digits[1] - DigitOffset) * 64 + (digits[2] - DigitOffset);
    return (digits[0] - DigitOffset) * 64 + (digits[1] - DigitOffset);
}

// Builds the whole sequence for code with value as its argument. The None layout ignores value,
// and an Unused code yields an empty string.
std::string TextCode_MakeSequence(std::uint8_t code, std::int32_t value)
{
    std::string out;
    switch (LayoutOf(code)) {
    case Layout::None:
        AppendPrefix(out, 2, code);
        break;
    case Layout::ThreeDigitsEnd:
        AppendPrefix(out, 6, code);
        TextCode_AppendDigits(out, value, 3);
        AppendByte(out, TextSeq_Lead);
        break;
    case Layout::TwoDigitsEnd:
        AppendPrefix(out, 5, code);
        TextCode_AppendDigits(out, value, 2);
        AppendByte(out, TextSeq_Lead);
        break;
    case Layout::ThreeDigits:
        AppendPrefix(out, 5, code);
        TextCode_AppendDigits(out, value, 3);
        break;
    case Layout::TwoDigits:
        AppendPrefix(out, 4, code);
        TextCode_AppendDigits(out, value, 2);
        break;
    case Layout::FontByte:
        AppendPrefix(out, 4, code);
        AppendValueByte(out, std::int64_t{value} + DigitOffset);
        AppendByte(out, TextSeq_Lead);
        break;
    case Layout::SpacingByte:
        AppendPrefix(out, 3, code);
        // Example: value -5 is stored as 115 and read back as -5. Because the byte is clamped to
        // 1..255, only values from -119 to 135 survive a round trip.
        AppendValueByte(out, std::int64_t{value} + 120);
        break;
    case Layout::Unused:
        break;
    }
    return out;
}

// Returns true only when pos holds the lead byte and all length + 1 bytes lie inside text. On a
// false return after a lead byte, sequence.size still says how many bytes to step over (at least
// 1), and code and value keep their defaults.
bool TextCode_ReadSequence(std::string_view text, std::size_t pos, TextCodeSequence& sequence)
{
    // Reset first so that no field from an earlier call survives a false return.
    sequence = TextCodeSequence{};
    if (pos >= text.size() || ByteAt(text, pos) != TextSeq_Lead)
        return false;
    const std::size_t remaining = text.size() - pos;
    if (remaining < 2) {
        sequence.size = remaining;
        return false;
    }
    const std::size_t length = ByteAt(text, pos + 1);
    // Example: length byte 6 with only 4 bytes left gives size 4 and false. Length byte 0 gives
    // size 1, and length byte 1 gives size 2.
    sequence.size = std::max<std::size_t>(1, std::min(length + 1, remaining));
    if (length < 2 || length + 1 > remaining)
        return false;
    sequence.code = ByteAt(text, pos + 2);
    // Reading at pos + 3 stays inside text because length + 1 <= remaining was checked. Each case
    // below also checks that length covers the bytes it decodes.
    const auto* args = reinterpret_cast<const unsigned char*>(text.data() + pos + 3);
    switch (LayoutOf(sequence.code)) {
    case Layout::ThreeDigitsEnd:
        if (length >= 5)
            sequence.value = TextCode_DecodeDigits(args, 3);
        break;
    case Layout::ThreeDigits:
        if (length >= 5)
            sequence.value = TextCode_DecodeDigits(args, 3);
        break;
    case Layout::TwoDigitsEnd:
    case Layout::TwoDigits:
        if (length >= 4)
            sequence.value = TextCode_DecodeDigits(args, 2);
        break;
    case Layout::FontByte:
        if (length >= 3)
            sequence.value = args[0] - DigitOffset;
        break;
    case Layout::SpacingByte:
        if (length >= 3)
            sequence.value = args[0] - 120;
        break;
    case Layout::None:
    case Layout::Unused:
        break;
    }
    return true;
}

std::string TextCode_UpgradeSequences(const std::string& text)
{
    // Text without a lead byte is returned as it is, without a copy being scanned.
    if (text.find(static_cast<char>(TextSeq_Lead)) == std::string::npos)
        return text;
    std::string out = text;
    std::size_t i = 0;
    while (i < out.size()) {
        // A lead byte that is the last byte has no old code after it and stays as it is.
        if (static_cast<unsigned char>(out[i]) != TextSeq_Lead || i + 1 >= out.size()) {
            ++i;
            continue;
        }
        const auto old = static_cast<unsigned char>(out[i + 1]);
        const auto entry = std::find_if(UpgradeTable.begin(), UpgradeTable.end(),
                                        [old](const UpgradeEntry& e) { return e.oldCode == old; });
        if (entry == UpgradeTable.end()) {
            ++i;
            continue;
        }
        const char prefix[3] = {static_cast<char>(TextSeq_Lead), static_cast<char>(entry->length),
                                static_cast<char>(entry->code)};
        // Two bytes become three, so the text grows by one byte for each upgraded sequence.
        // Example: the entry {0x02, 0x06, 0x02} advances i by 7, past its prefix and the four
        // argument bytes after it.
        out.replace(i, 2, prefix, 3);
        // The argument bytes follow unchanged: step over the whole sequence.
        i += static_cast<std::size_t>(entry->length) + 1;
    }
    return out;
}

std::string TextCode_UpgradeSavedText(std::string text)
{
    // The text is already in the internal encoding, whereas TextCode_UpgradeSavedCodePageText
    // below first converts from the code page.
    return TextCode_UpgradeSequences(text);
}

std::string TextCode_UpgradeSavedCodePageText(std::string text)
{
    return TextCode_UpgradeSequences(Db_SavedTextFromCodePage(std::move(text)));
}

// Writes sequences back as their codes. Example: lead, 2, TextSeq_E becomes the two characters \E,
// and a whole length-5 sequence of a code in IsDroppedSequence is removed.
std::string TextCode_SequencesToText(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte != TextSeq_Lead) {
            out.push_back(text[i]);
            ++i;
            continue;
        }
        TextCodeSequence sequence;
        const bool whole = TextCode_ReadSequence(text, i, sequence);
        // Equals the length byte only for a whole sequence. For a cut one it is the bytes
        // available minus one, which the whole test keeps from being used.
        const std::size_t length = sequence.size - 1;
        if (whole && length == 2) {
            if (const char* written = WrittenForm(sequence.code)) {
                out += written;
                i += sequence.size;
                continue;
            }
        } else if (whole && length == 5 && IsDroppedSequence(sequence.code)) {
            i += sequence.size;
            continue;
        }
        // Every other sequence (and a cut one at the end) stays as its bytes.
        out.append(text, i, sequence.size);
        // sequence.size is at least 1 whenever a lead byte was read, so the loop always advances.
        i += sequence.size;
    }
    return out;
}

// Replaces each three-byte backslash sequence with one '\' character and copies every other byte.
// The static sequence is built once, on the first call.
std::string TextCode_EscapeBackslashes(const std::string& text)
{
    static const std::string backslash = TextCode_MakeSequence(TextSeq_Backslash);
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t found = text.find(backslash, i);
        if (found == std::string::npos) {
            out.append(text, i, std::string::npos);
            break;
        }
        out.append(text, i, found - i);
        out.push_back('\\');
        i = found + backslash.size();
    }
    return out;
}
