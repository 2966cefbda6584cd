#include "data/TextUtil.h"

#include "Win32.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>

namespace {

constexpr unsigned char kCtlLead = 0x01;

// A ring of result slots, created on first use by each function that owns one. The index
// advances before each store, so the first result lands in slot 1.
template <typename StringType>
struct ResultRing {
    std::array<StringType, TextUtil_RingSlots> slots;
    int index = 0;

    StringType& Next()
    {
        index = (index + 1) % TextUtil_RingSlots;
        return slots[index];
    }
};

// Converts a NUL-terminated multi-byte text to UTF-16 into out (without its terminator).
// A failing conversion leaves out empty.
void MultiByteToWide(unsigned int codePage, const char* text, std::u16string& out)
{
    out.clear();
    if (text == nullptr) {
        return;
    }
    const int units = MultiByteToWideChar(codePage, 0, text, -1, nullptr, 0);
    if (units <= 1) {
        return;
    }
    out.resize(static_cast<std::size_t>(units));
    const int written = MultiByteToWideChar(codePage, 0, text, -1, out.data(), units);
    out.resize(written > 0 ? static_cast<std::size_t>(written - 1) : 0);
}

// Converts a NUL-terminated UTF-16 text to a multi-byte code page into out (without its
// terminator). A failing conversion leaves out empty.
void WideToMultiByte(unsigned int codePage, const char16_t* text, std::string& out)
{
    out.clear();
    if (text == nullptr) {
        return;
    }
    const int bytes = WideCharToMultiByte(codePage, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 1) {
        return;
    }
    out.resize(static_cast<std::size_t>(bytes));
    const int written = WideCharToMultiByte(codePage, 0, text, -1, out.data(), bytes, nullptr, nullptr);
    out.resize(written > 0 ? static_cast<std::size_t>(written - 1) : 0);
}

// The conversion of Str_CodePageToUtf8 without its ring: code page -> UTF-16 (one static
// wide string, reused) -> UTF-8.
std::string CodePageToUtf8(const char* text, unsigned int codePage)
{
    std::string result;
    if (text == nullptr || text[0] == '\0') {
        return result;
    }
    static std::u16string wide;
    MultiByteToWide(codePage, text, wide);
    WideToMultiByte(CP_UTF8, wide.c_str(), result);
    return result;
}

// The length of the UTF-8 character that starts with this byte, 0 for bytes that start no
// printable character (controls, DEL, continuation bytes, C0/C1 and F5 to FF).
constexpr std::array<std::uint8_t, 256> MakeLeadLengths()
{
    std::array<std::uint8_t, 256> table{};
    for (int b = 0x20; b <= 0x7E; ++b) table[b] = 1;
    for (int b = 0xC2; b <= 0xDF; ++b) table[b] = 2;
    for (int b = 0xE0; b <= 0xEF; ++b) table[b] = 3;
    for (int b = 0xF0; b <= 0xF4; ++b) table[b] = 4;
    return table;
}
constexpr std::array<std::uint8_t, 256> kLeadLengths = MakeLeadLengths();

// U+FF66 to U+FFDF (half-width katakana and Hangul) in UTF-8: EF BD A6-BF, EF BE 80-BF,
// EF BF 80-9F.
bool IsHalfWidthForm(const unsigned char* p, std::size_t available)
{
    if (available < 3 || p[0] != 0xEF) {
        return false;
    }
    switch (p[1]) {
    case 0xBD:
        return p[2] >= 0xA6 && p[2] <= 0xBF;
    case 0xBE:
        return p[2] >= 0x80 && p[2] <= 0xBF;
    case 0xBF:
        return p[2] >= 0x80 && p[2] <= 0x9F;
    default:
        return false;
    }
}

}  // namespace

unsigned int Str_LocaleCodePage(const char* localeName)
{
    if (localeName == nullptr) {
        return 0;
    }
    const char* dot = std::strchr(localeName, '.');
    if (dot == nullptr) {
        return 0;
    }
    // atoi: optional blanks and sign, then leading digits. A code page is never negative;
    // a sign or an overflow gives 0 (the system's code page).
    const char* p = dot + 1;
    while (*p == ' ' || *p == '\t') {
        ++p;
    }
    if (*p == '+') {
        ++p;
    }
    unsigned long value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + static_cast<unsigned long>(*p - '0');
        if (value > 0xFFFFFFFFul) {
            return 0;
        }
    }
    return static_cast<unsigned int>(value);
}

const char16_t* Str_Utf8ToWide(const char* text)
{
    static ResultRing<std::u16string> ring;
    std::u16string& slot = ring.Next();
    MultiByteToWide(CP_UTF8, text, slot);
    return slot.c_str();
}

const char* Str_WideToUtf8(const char16_t* text)
{
    static ResultRing<std::string> ring;
    std::string& slot = ring.Next();
    WideToMultiByte(CP_UTF8, text, slot);
    return slot.c_str();
}

std::string Str_CodePageToUtf8(const char* text, int* byteLength, const char* localeName)
{
    static ResultRing<std::string> ring;
    std::string result = CodePageToUtf8(text, Str_LocaleCodePage(localeName));
    ring.Next() = result;
    if (byteLength != nullptr) {
        *byteLength = static_cast<int>(result.size());
    }
    return result;
}

const char* Str_Utf8ToCodePage(const char* text, const char* localeName)
{
    static ResultRing<std::string> ring;
    std::string& slot = ring.Next();
    std::u16string wide;
    MultiByteToWide(CP_UTF8, text, wide);
    WideToMultiByte(Str_LocaleCodePage(localeName), wide.c_str(), slot);
    return slot.c_str();
}

const char* Str_WideToCodePage(const char16_t* text, const char* localeName)
{
    static ResultRing<std::string> ring;
    std::string& slot = ring.Next();
    if (text != nullptr && (text[0] == 0xFEFF || text[0] == 0xFFFE) && text[1] != 0) {
        ++text;
    }
    WideToMultiByte(Str_LocaleCodePage(localeName), text, slot);
    return slot.c_str();
}

std::string Str_CodePageToUtf8Parts(std::string_view text, const char* localeName)
{
    static ResultRing<std::string> ring;
    const unsigned int codePage = Str_LocaleCodePage(localeName);
    // The conversions below read NUL-terminated text: anything from a NUL on is not text.
    const std::string whole(text.substr(0, text.find('\0')));

    std::string result;
    if (whole.find(static_cast<char>(kCtlLead)) == std::string::npos) {
        result = CodePageToUtf8(whole.c_str(), codePage);
    } else {
        std::string pending;
        bool giveUp = false;
        std::size_t i = 0;
        while (i < whole.size()) {
            const unsigned char byte = static_cast<unsigned char>(whole[i]);
            if (byte != kCtlLead) {
                pending += static_cast<char>(byte);
                ++i;
                continue;
            }
            result += CodePageToUtf8(pending.c_str(), codePage);
            pending.clear();
            const unsigned char length = i + 1 < whole.size() ? static_cast<unsigned char>(whole[i + 1]) : 0;
            if (length >= 0x10) {
                giveUp = true;
                break;
            }
            // The lead byte and the n bytes after it; a sequence cut off by the end of the
            // text is copied as far as it goes.
            const std::size_t copied = std::min<std::size_t>(length + 1u, whole.size() - i);
            result.append(whole, i, copied);
            i += copied;
        }
        if (giveUp) {
            result = CodePageToUtf8(whole.c_str(), codePage);
        } else {
            result += CodePageToUtf8(pending.c_str(), codePage);
        }
    }
    ring.Next() = result;
    return result;
}

std::string Str_AsciiUpper(std::string_view text)
{
    std::string upper(text);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return upper;
}

int Str_ParseIntSaturating(std::string_view text)
{
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    // Held below 2^32 so the sign and the clamp stay exact.
    std::int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = std::min<std::int64_t>(value * 10 + (text[i] - '0'), std::int64_t{1} << 32);
    if (negative)
        value = -value;
    return static_cast<int>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                     std::numeric_limits<std::int32_t>::max()));
}

bool Str_IsValidUtf8(const char* text)
{
    if (text == nullptr) {
        return false;
    }
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p != 0) {
        int continuation;
        if (*p < 0x80) {
            continuation = 0;
        } else if ((*p & 0xE0) == 0xC0) {
            continuation = 1;
        } else if ((*p & 0xF0) == 0xE0) {
            continuation = 2;
        } else if ((*p & 0xF8) == 0xF0) {
            continuation = 3;
        } else {
            return false;
        }
        ++p;
        for (int k = 0; k < continuation; ++k, ++p) {
            // The terminating NUL is no continuation byte, so a cut-off character stops here.
            if ((*p & 0xC0) != 0x80) {
                return false;
            }
        }
    }
    return true;
}

int Str_DisplayWidth(std::string_view text)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    int width = 0;
    std::size_t spanStart = 0;
    std::size_t i = 0;
    while (i < size) {
        const std::size_t length = kLeadLengths[bytes[i]];
        if (length == 0) {
            ++i;
            continue;
        }
        // A character cut off by the end of the text still closes its span there.
        const std::size_t end = std::min(i + length, size);
        const std::size_t spanLength = end - spanStart;
        if (spanLength == 1 || IsHalfWidthForm(bytes + spanStart, spanLength)) {
            width += 1;
        } else {
            width += 2;
        }
        spanStart = end;
        i = end;
    }
    return width;
}

int Str_FindSkippingCtl(std::string_view text, std::string_view needle, int start)
{
    if (needle.empty()) {
        return -1;
    }
    const std::size_t from = start < 0 ? 0 : static_cast<std::size_t>(start);
    if (from > text.size()) {
        return -1;
    }
    if (needle.size() >= 4) {
        const std::size_t found = text.find(needle, from);
        return found == std::string_view::npos ? -1 : static_cast<int>(found);
    }
    const bool needleIsCtl = static_cast<unsigned char>(needle[0]) == kCtlLead;
    std::size_t i = from;
    while (i + needle.size() <= text.size()) {
        if (static_cast<unsigned char>(text[i]) == kCtlLead && !needleIsCtl) {
            // Over the lead byte and the length byte's count of bytes after it.
            const std::size_t length = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
            i += length + 1;
            continue;
        }
        if (text.compare(i, needle.size(), needle) == 0) {
            return static_cast<int>(i);
        }
        ++i;
    }
    return -1;
}

std::string Str_StripCtlBytes(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (static_cast<unsigned char>(text[i]) != kCtlLead) {
            out += text[i];
            ++i;
            continue;
        }
        const std::size_t length = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        // The class byte belongs to the sequence only when the length byte counts it.
        const int kind = length >= 2 && i + 2 < text.size() ? static_cast<unsigned char>(text[i + 2]) : -1;
        i = std::min(i + length + 1, text.size());
        switch (kind) {
        case 1:
            out += '\\';
            break;
        case 9: {
            // Ruby: "base,ruby]" after the opening keeps the base only.
            const std::size_t comma = text.find(',', i);
            if (comma != std::string_view::npos) {
                out.append(text.substr(i, comma - i));
                const std::size_t close = text.find(']', comma + 1);
                i = close == std::string_view::npos ? text.size() : close + 1;
            }
            break;
        }
        case 23:
        case 34: {
            // Image openings: the file name and its "]" are not visible text.
            const std::size_t close = text.find(']', i);
            i = close == std::string_view::npos ? text.size() : close + 1;
            break;
        }
        default:
            break;
        }
    }
    return out;
}

bool File_IsSafeRelativePath(const char* path, int mode)
{
    (void)mode;
    if (path == nullptr) {
        return false;
    }
    const std::string_view p(path);
    // Absolute paths: a root ("/x", "\x", and so the UNC forms "//host", "\\host") or a
    // drive letter (caught by the ":" rule below). On Linux "/x" is a real absolute path.
    if (!p.empty() && (p[0] == '/' || p[0] == '\\')) {
        return false;
    }
    // ".." anywhere, also at the start: a path of ".." alone names the parent folder.
    if (p.find("..") != std::string_view::npos) {
        return false;
    }
    if (p.find_first_of(":%") != std::string_view::npos) {
        return false;
    }
    if (p.find("./") != std::string_view::npos || p.find(".\\") != std::string_view::npos) {
        return false;
    }
    return true;
}
