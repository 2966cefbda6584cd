// The variable store in save files: the self variables of every map, the ten variable
// arrays, the string variables and the self variables of every common event.

#include <algorithm>
#include <cstring>

#include "MdSystem.h"
#include "data/CommonEvent.h"
#include "data/DataFile.h"
#include "data/Random.h"
#include "data/TextUtil.h"
#include "interpreter/VariableStore.h"

std::int16_t SaveFormatVersion = SaveFormat_Unset;
bool SaveTextIsUtf8 = true;

namespace {

// Saves older than this store string lengths in 16 bits.
constexpr std::int32_t Int32LengthVersion = 111;
// Saves older than this hold the older two-byte control sequences.
constexpr std::int32_t CurrentSequenceVersion = 125;
constexpr std::int32_t MaxArrayCount = 9999;
constexpr std::int32_t MaxCommonEventCount = 10000;

// Taken from the clock by the first save of the run and written by every save of it.
std::int32_t SaveSeedValue = 0;

std::int32_t SaveSeed()
{
    while (SaveSeedValue == 0)
        SaveSeedValue = static_cast<std::int32_t>(MdLib::GetMillisecondCount());
    return SaveSeedValue;
}

void WriteText(const std::string& text)
{
    // The text up to a NUL it may hold, then the NUL: the length counts the NUL.
    const std::size_t bytes = std::strlen(text.c_str());
    SaveStreamCursor.WriteInt32(static_cast<std::int32_t>(bytes + 1));
    SaveStreamCursor.WriteBytes(text.c_str(), static_cast<std::int32_t>(bytes + 1));
}

// The reader: every count is checked against the bytes that are left before anything is
// sized from it. A count that the data cannot hold is a record cut short (overrun flag);
// a count the format forbids is bad data (no flag).
class SaveReader {
public:
    bool failed = false;

    std::int32_t Remaining() const
    {
        const SaveStreamCursorRecord& c = SaveStreamCursor;
        return c.offset >= 0 && c.offset <= c.size ? c.size - c.offset : 0;
    }

    bool Int32(std::int32_t& value)
    {
        value = 0;
        if (!failed && !SaveStreamCursor.ReadInt32(value))
            failed = true;
        return !failed;
    }

    // count values in one go (Fits(count, 4) checked by the caller).
    bool Int32Block(std::int32_t* values, std::int32_t count)
    {
        if (!failed && !SaveStreamCursor.ReadInt32Block(values, count))
            failed = true;
        return !failed;
    }

    bool Byte(std::uint8_t& value)
    {
        value = 0;
        if (!failed && !SaveStreamCursor.ReadByte(value))
            failed = true;
        return !failed;
    }

    bool Int16(std::int32_t& value)
    {
        std::uint8_t bytes[2] = {};
        value = 0;
        if (!failed && !SaveStreamCursor.ReadBytes(bytes, 2))
            failed = true;
        if (!failed)
            value = static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8)));
        return !failed;
    }

    // count items of at least minBytes bytes each must fit in what is left.
    bool Fits(std::int64_t count, std::int64_t minBytes)
    {
        if (failed)
            return false;
        if (count * minBytes > Remaining()) {
            SaveStreamCursor.overrun = 1;
            failed = true;
        }
        return !failed;
    }

    bool Bad()
    {
        failed = true;
        return false;
    }

    // One text: its length (16 or 32 bits by the save's version), its bytes, the text up
    // to the first NUL, converted as the save's header says.
    bool Text(std::string& text)
    {
        std::int32_t length = 0;
        if (SaveFormatVersion < Int32LengthVersion ? !Int16(length) : !Int32(length))
            return false;
        if (length < 0)
            return Bad();
        if (!Fits(length, 1))
            return false;
        const auto* at = reinterpret_cast<const char*>(SaveStreamCursor.Take(length));
        if (at == nullptr) {
            failed = true;
            return false;
        }
        const auto* nul = static_cast<const char*>(std::memchr(at, 0, static_cast<std::size_t>(length)));
        const char* end = nul != nullptr ? nul : at + length;
        const bool upgrade =
            SaveFormatVersion < CurrentSequenceVersion && VariableStore_Hooks().upgradeSequences != nullptr;
        if (SaveTextIsUtf8 && !upgrade) {
            // Straight into the string, whose buffer a recycled store may already hold.
            text.assign(at, end);
            return true;
        }
        std::string bytes(at, end);
        if (!SaveTextIsUtf8)
            bytes = Str_CodePageToUtf8Parts(bytes, DataFile_TextLocaleName());
        if (upgrade)
            bytes = VariableStore_Hooks().upgradeSequences(bytes);
        text = std::move(bytes);
        return true;
    }

    // The bytes one text takes at least (its length field).
    static std::int64_t MinTextBytes() { return SaveFormatVersion < Int32LengthVersion ? 2 : 4; }
};

// The storage of the last store a read replaced or a reset let go of, read into next.
VariableStore& SpareStore()
{
    static VariableStore spare;
    return spare;
}

// The spare storage for one read, given back unless the read replaced the store (the
// replaced store's storage then becomes the spare).
struct RecycledStore {
    VariableStore store{std::move(SpareStore())};
    bool replaced = false;

    RecycledStore() = default;
    RecycledStore(const RecycledStore&) = delete;
    RecycledStore& operator=(const RecycledStore&) = delete;
    ~RecycledStore()
    {
        if (!replaced)
            SpareStore() = std::move(store);
    }

    void Replace(VariableStore& target)
    {
        SpareStore() = std::move(target);
        target = std::move(store);
        replaced = true;
    }
};

std::size_t StoreArrayLength(const VariableStore& store, std::int32_t k)
{
    const auto at = static_cast<std::size_t>(k);
    return at < store.arrays.size() ? store.arrays[at].size() : 0;
}

bool ReadStore(const VariableStore& store, VariableStore& next, bool setSeed);

}  // namespace

bool Var_WriteSave(const VariableStore& store)
{
    SaveStreamCursor.WriteInt32(SaveSeed());

    SaveStreamCursor.WriteInt32(static_cast<std::int32_t>(store.mapSelf.size()));
    for (const auto& events : store.mapSelf) {
        SaveStreamCursor.WriteInt32(static_cast<std::int32_t>(events.size()));
        for (const auto& slots : events) {
            // A slot list holds at most 10 entries (255 from a save).
            const std::size_t n = std::min<std::size_t>(slots.size(), 255);
            SaveStreamCursor.WriteByte(static_cast<std::uint8_t>(n));
            for (std::size_t k = 0; k < n; ++k)
                SaveStreamCursor.WriteInt32(slots[k]);
        }
    }

    SaveStreamCursor.WriteInt32(static_cast<std::int32_t>(store.arrays.size()));
    for (const auto& cells : store.arrays) {
        SaveStreamCursor.WriteInt32(static_cast<std::int32_t>(cells.size()));
        for (std::int32_t value : cells)
            SaveStreamCursor.WriteInt32(value);
    }

    SaveStreamCursor.WriteInt32(static_cast<std::int32_t>(store.strings.size()));
    for (const std::string& text : store.strings)
        WriteText(text);

    SaveStreamCursor.WriteInt32(static_cast<std::int32_t>(store.commonSelf.size()));
    for (const auto& block : store.commonSelf) {
        const std::size_t n = std::min<std::size_t>(block.size(), 255);
        SaveStreamCursor.WriteByte(static_cast<std::uint8_t>(n));
        for (std::size_t k = 0; k < n; ++k)
            SaveStreamCursor.WriteInt32(block[k]);
    }

    SaveStreamCursor.WriteInt32(static_cast<std::int32_t>(store.commonSelfStrings.size()));
    for (const auto& texts : store.commonSelfStrings) {
        const std::size_t n = std::min<std::size_t>(texts.size(), 255);
        SaveStreamCursor.WriteByte(static_cast<std::uint8_t>(n));
        for (std::size_t k = 0; k < n; ++k)
            WriteText(texts[k]);
    }
    return true;
}

bool Var_ReadSave(VariableStore& store, bool setSeed)
{
    // Read into other storage: a record cut short or broken leaves the store as it was.
    // The storage is the one a previous read or reset let go of, so a store of a million
    // numbers and thousands of texts is read again without allocating it again.
    RecycledStore next;
    if (!ReadStore(store, next.store, setSeed))
        return false;
    next.Replace(store);
    return true;
}

namespace {

bool ReadStore(const VariableStore& store, VariableStore& next, bool setSeed)
{
    // What the record does not give comes from the store: the system state, the map
    // override, the arrays' lengths and the texts past the record's count.
    next.systemState = store.systemState;
    next.mapOverride = store.mapOverride;
    next.arrays.resize(VarStore_ArrayCount);
    SaveReader in;

    std::int32_t seed = 0;
    if (!in.Int32(seed))
        return false;

    std::int32_t mapCount = 0;
    if (!in.Int32(mapCount))
        return false;
    if (mapCount < 0)
        return in.Bad();
    if (!in.Fits(mapCount, 4))
        return false;
    next.mapSelf.assign(static_cast<std::size_t>(mapCount), {});
    for (auto& events : next.mapSelf) {
        std::int32_t eventCount = 0;
        if (!in.Int32(eventCount))
            return false;
        if (eventCount < 0)
            return in.Bad();
        if (!in.Fits(eventCount, 1))
            return false;
        events.assign(static_cast<std::size_t>(eventCount), {});
        for (auto& slots : events) {
            std::uint8_t n = 0;
            if (!in.Byte(n) || !in.Fits(n, 4))
                return false;
            slots.assign(n, 0);
            for (std::int32_t& value : slots) {
                if (!in.Int32(value))
                    return false;
            }
        }
    }

    std::int32_t arrayCount = 0;
    if (!in.Int32(arrayCount))
        return false;
    if (static_cast<std::uint32_t>(arrayCount) > static_cast<std::uint32_t>(MaxArrayCount))
        return in.Bad();
    if (!in.Fits(arrayCount, 4))
        return false;
    // The store keeps exactly its 10 arrays: arrays the save lacks are cleared, arrays
    // beyond the tenth are read and dropped.
    for (std::int32_t k = 0; k < arrayCount; ++k) {
        std::int32_t length = 0;
        if (!in.Int32(length))
            return false;
        if (length < 0)
            return in.Bad();
        if (!in.Fits(length, 4))
            return false;
        if (k >= VarStore_ArrayCount) {
            if (SaveStreamCursor.Take(4 * length) == nullptr)
                return in.Bad();
            continue;
        }
        std::vector<std::int32_t>& cells = next.arrays[static_cast<std::size_t>(k)];
        cells.resize(std::max(StoreArrayLength(store, k), static_cast<std::size_t>(length)));
        if (!in.Int32Block(cells.data(), length))
            return false;
        std::fill(cells.begin() + length, cells.end(), 0);
    }
    for (std::int32_t k = arrayCount; k < VarStore_ArrayCount; ++k) {
        std::vector<std::int32_t>& cells = next.arrays[static_cast<std::size_t>(k)];
        cells.assign(StoreArrayLength(store, k), 0);
    }

    std::int32_t stringCount = 0;
    if (!in.Int32(stringCount))
        return false;
    if (stringCount < 0)
        return in.Bad();
    if (!in.Fits(stringCount, SaveReader::MinTextBytes()))
        return false;
    const auto texts = static_cast<std::size_t>(stringCount);
    next.strings.resize(std::max(store.strings.size(), texts));
    for (std::size_t i = 0; i < texts; ++i) {
        if (!in.Text(next.strings[i]))
            return false;
    }
    for (std::size_t i = texts; i < store.strings.size(); ++i)
        next.strings[i] = store.strings[i];

    const std::size_t commonEvents = CommonEventList.size();
    std::int32_t blockCount = 0;
    if (!in.Int32(blockCount))
        return false;
    if (blockCount < 0 || blockCount > MaxCommonEventCount)
        return in.Bad();
    if (!in.Fits(blockCount, 1))
        return false;
    next.commonSelf.resize(std::max<std::size_t>(static_cast<std::size_t>(blockCount), commonEvents));
    for (std::size_t e = static_cast<std::size_t>(blockCount); e < next.commonSelf.size(); ++e)
        next.commonSelf[e].assign(VarStore_CommonSelfNumbers, 0);
    for (std::int32_t e = 0; e < blockCount; ++e) {
        std::uint8_t n = 0;
        if (!in.Byte(n) || !in.Fits(n, 4))
            return false;
        // Every block keeps its 100 slots, whatever count the save gives.
        std::vector<std::int32_t>& block = next.commonSelf[static_cast<std::size_t>(e)];
        block.assign(VarStore_CommonSelfNumbers, 0);
        for (int k = 0; k < n; ++k) {
            std::int32_t value = 0;
            if (!in.Int32(value))
                return false;
            if (k < VarStore_CommonSelfNumbers)
                block[static_cast<std::size_t>(k)] = value;
        }
    }

    std::int32_t listCount = 0;
    if (!in.Int32(listCount))
        return false;
    if (listCount < 0 || listCount > MaxCommonEventCount)
        return in.Bad();
    if (!in.Fits(listCount, 1))
        return false;
    next.commonSelfStrings.resize(std::max<std::size_t>(static_cast<std::size_t>(listCount), commonEvents));
    for (std::size_t e = static_cast<std::size_t>(listCount); e < next.commonSelfStrings.size(); ++e)
        next.commonSelfStrings[e].assign(VarStore_CommonSelfStrings, std::string());
    for (std::int32_t e = 0; e < listCount; ++e) {
        std::uint8_t n = 0;
        if (!in.Byte(n) || !in.Fits(n, SaveReader::MinTextBytes()))
            return false;
        std::vector<std::string>& texts = next.commonSelfStrings[static_cast<std::size_t>(e)];
        texts.assign(n, std::string());
        for (std::string& text : texts) {
            if (!in.Text(text))
                return false;
        }
        if (texts.size() < static_cast<std::size_t>(VarStore_CommonSelfStrings))
            texts.resize(VarStore_CommonSelfStrings);
    }

    if (setSeed)
        Rng_Generate(Rng_ModeSetSeed, seed);
    return true;
}

}  // namespace

void Var_RecycleStore(VariableStore&& store)
{
    SpareStore() = std::move(store);
}
