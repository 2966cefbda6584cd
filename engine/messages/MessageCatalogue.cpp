#include "messages/MessageCatalogue.h"

#include <array>
#include <unordered_map>

namespace {

// Where the message language is kept; null before the settings register it. Constant
// initialised, so a lookup made while global data is being constructed reads it safely.
constinit const int* LanguageSource = nullptr;

// A map from key to the text of one language. Keys and texts are views of the
// catalogue's own literals, so a rebuild copies no text.
using MessageMap = std::unordered_map<std::u16string_view, std::u16string_view>;

// The map of one lookup and the language it was built for (-1: not built yet, so the
// first call always builds).
struct MessageCatalogue {
    MessageMap table;
    int builtLanguage = -1;

    // Brings the map in line with the current message language. Rows are inserted in
    // catalogue order and a later row of the same key replaces the earlier one.
    void Refresh()
    {
        const int language = LanguageSource != nullptr ? *LanguageSource : 1;
        if (language == builtLanguage) {
            return;
        }
        table.clear();
        builtLanguage = language;
        if (language != 0 && language != 1) {
            return;
        }
        table.reserve(MsgCat_PairCount);
        for (const MsgCatPair& pair : MsgCat_Pairs()) {
            table.insert_or_assign(pair.key, language == 0 ? pair.key : pair.english);
        }
    }

    // The stored text of a key, or a null view when the key is not in the map.
    std::u16string_view Find(std::u16string_view key) const
    {
        const auto found = table.find(key);
        return found == table.end() ? std::u16string_view() : found->second;
    }
};

// Function-local statics: created on first use (thread-safe creation), destroyed at exit.
MessageCatalogue& NarrowCatalogue()
{
    static MessageCatalogue catalogue;
    return catalogue;
}

MessageCatalogue& WideCatalogue()
{
    static MessageCatalogue catalogue;
    return catalogue;
}

// The 30 UTF-8 result slots of MsgCat_Lookup. The index advances before each write, so
// the first result of the run lands in slot 1.
struct ResultRing {
    std::array<std::string, MsgCat_ResultSlots> slots;
    int index = 0;
};

ResultRing& Results()
{
    static ResultRing ring;
    return ring;
}

void AppendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// UTF-16 to UTF-8 into a reused string. The catalogue holds only well-formed text; an
// unpaired surrogate would still come out as U+FFFD rather than as broken bytes.
void ConvertToUtf8(std::u16string_view text, std::string& out)
{
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            AppendUtf8(out, 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
                                (static_cast<char32_t>(text[i + 1]) - 0xDC00));
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            AppendUtf8(out, 0xFFFD);
        } else {
            AppendUtf8(out, unit);
        }
    }
}

}  // namespace

void MsgCat_SetLanguageSource(const int* language)
{
    LanguageSource = language;
}

const char* MsgCat_Lookup(std::u16string key)
{
    MessageCatalogue& catalogue = NarrowCatalogue();
    catalogue.Refresh();
    const std::u16string_view text = catalogue.Find(key);
    if (text.data() == nullptr) {
        return MsgCat_ErrorString;
    }
    ResultRing& ring = Results();
    ring.index = (ring.index + 1) % MsgCat_ResultSlots;
    std::string& slot = ring.slots[ring.index];
    ConvertToUtf8(text, slot);
    return slot.c_str();
}

const char16_t* MsgCat_LookupWide(std::u16string key)
{
    MessageCatalogue& catalogue = WideCatalogue();
    catalogue.Refresh();
    const std::u16string_view text = catalogue.Find(key);
    // Every stored view is a whole literal of the catalogue, so it is NUL-terminated.
    return text.data() == nullptr ? MsgCat_ErrorStringWide : text.data();
}

constinit const LanguageTableEntry LanguageTable[LanguageTableSize] = {
    // Slot 0 repeats slot 1: game data that names no language is Japanese.
    {"jpn_jpn.932", u"日本語", u"Japanese", u"SJIS"},
    {"jpn_jpn.932", u"日本語", u"Japanese", u"SJIS"},
    {"KOR_KOR.949", u"韓国語/ハングル文字", u"Korean (Hangul)", u"UHC"},
    {"cht_hkg.950", u"中国語/繁体字", u"Chinese (Traditional)", u"BIG5"},
    {"chs_chn.936", u"中国語/簡体字", u"Chinese (Simplified)", u"GB2312"},
    {"ENU_USA.1252", u"英語", u"English", u"CP1252"},
    {"DEU_DEU.1252", u"西欧文字", u"European", u"ISO8859"},
    {"", u"", u"", u""},
    {"", u"", u"", u""},
    {"", u"", u"", u""},
};

const char* LanguageTable_LocaleName(int index)
{
    if (index < 0 || index >= LanguageTableSize) {
        return "";
    }
    return LanguageTable[index].localeName;
}
