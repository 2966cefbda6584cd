// Save-record primitives shared by the character and map records.

#include "map/MapSaveIo.h"

#include <cstring>
#include <limits>

#include "data/DataFile.h"
#include "data/TextUtil.h"
#include "interpreter/InterpreterServices.h"
#include "interpreter/VariableStore.h"

namespace MapSave {

namespace {

// Saves before this version hold the older two-byte control sequences.
constexpr std::int32_t CurrentSequenceVersion = 125;

// A cut that keeps whole UTF-8 characters: step back over continuation bytes.
std::size_t WholeCharacterCut(const std::string& text, std::size_t limit)
{
    std::size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return cut;
}

}  // namespace

std::int32_t Version()
{
    return SaveFormatVersion;
}

bool TextIsUtf8()
{
    return SaveTextIsUtf8;
}

std::int32_t Remaining()
{
    const SaveStreamCursorRecord& c = SaveStreamCursor;
    return c.offset >= 0 && c.offset <= c.size ? c.size - c.offset : 0;
}

bool Fits(std::int64_t count, std::int64_t minBytes)
{
    if (count < 0 || count * minBytes > Remaining()) {
        SaveStreamCursor.overrun = 1;
        return false;
    }
    return true;
}

bool U8(std::uint8_t& value)
{
    return SaveStreamCursor.ReadByte(value);
}

bool I16(std::int16_t& value)
{
    std::uint8_t bytes[2] = {};
    if (!SaveStreamCursor.ReadBytes(bytes, 2))
        return false;
    value = static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8)));
    return true;
}

bool I32(std::int32_t& value)
{
    return SaveStreamCursor.ReadInt32(value);
}

bool Text(std::string& text, bool wideLength)
{
    std::int32_t length = 0;
    if (wideLength) {
        if (!I32(length))
            return false;
    } else {
        std::int16_t shortLength = 0;
        if (!I16(shortLength))
            return false;
        length = shortLength;
    }
    if (!Fits(length, 1))
        return false;
    std::string bytes(static_cast<std::size_t>(length), '\0');
    if (length > 0 && !SaveStreamCursor.ReadBytes(bytes.data(), length))
        return false;
    bytes.resize(std::strlen(bytes.c_str()));
    if (!TextIsUtf8())
        bytes = Str_CodePageToUtf8Parts(bytes, DataFile_TextLocaleName());
    // The same upgrade the variable store applies to its texts of old saves.
    if (Version() < CurrentSequenceVersion && VariableStore_Hooks().upgradeSequences != nullptr)
        bytes = VariableStore_Hooks().upgradeSequences(bytes);
    text = std::move(bytes);
    return true;
}

void PutU8(std::uint8_t value)
{
    SaveStreamCursor.WriteByte(value);
}

void PutI16(std::int16_t value)
{
    SaveStreamCursor.WriteInt16(value);
}

void PutI32(std::int32_t value)
{
    SaveStreamCursor.WriteInt32(value);
}

void PutText(const std::string& text, bool wideLength, const char* field)
{
    // The length counts the terminating zero; a text stops at its first zero on reading.
    std::size_t bytes = std::strlen(text.c_str());
    const std::size_t limit = wideLength ? static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max() - 1)
                                         : static_cast<std::size_t>(std::numeric_limits<std::int16_t>::max() - 1);
    if (bytes > limit) {
        bytes = WholeCharacterCut(text, limit);
        // No saves are flushed from inside a save being written.
        Ev_ShowError(false, std::string("save: text of ") + field + " cut to " + std::to_string(bytes) + " bytes",
                     "", "");
    }
    const auto length = static_cast<std::int32_t>(bytes + 1);
    if (wideLength)
        PutI32(length);
    else
        PutI16(static_cast<std::int16_t>(length));
    SaveStreamCursor.WriteBytes(text.data(), static_cast<std::int32_t>(bytes));
    PutU8(0);
}

}  // namespace MapSave
