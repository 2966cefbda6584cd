// The sound manager's state, loading and release: list entries and files by name are
// read whole and loaded from memory (BGM and BGS kept compressed and decoded while they
// play, SE decoded at load), loop tags are taken from the first 1000 bytes, MIDI entries
// are handed to the MIDI module once per reset. Playing and the per-frame fades are in
// SoundManagerPlay.cpp.

#include "services/SoundManager.h"

#include <algorithm>
#include <limits>

#include "MdFile.h"
#include "MdHandle.h"
#include "MdMask.h"
#include "MdSound.h"
#include "data/BasicGameData.h"
#include "data/EngineSettings.h"
#include "data/ErrorLog.h"
#include "data/TextUtil.h"
#include "graphics/GraphicCache.h"
#include "interpreter/EventPosition.h"
#include "map/GameSystemState.h"
#include "messages/MessageCatalogue.h"
#include "services/MidiModule.h"
#include "services/SoundCommand.h"
#include "services/SoundManagerInternal.h"

SoundManager Sound;
// Both maps key on data folder name plus file name. BGM and BGS share MusicFileHandles, and SE use
// SeFileHandles (see FileMap). A value of 0 marks a path that did not load.
std::map<std::string, std::int32_t> MusicFileHandles;
std::map<std::string, std::int32_t> SeFileHandles;
std::int32_t BgmVolumePercent = 100;
std::int32_t BgsVolumePercent = 100;
bool MidiPaused = false;
// -11 marks a kind whose list type is absent. Otherwise the value is the record count minus the 10
// spare records: entries below it are list entries, and those from it up are spares for files.
// With only 5 records it is -5, and Snd_ExecCommand refuses the kind.
std::array<std::int32_t, 3> SoundListLength{-11, -11, -11};

using namespace SoundDetail;

// ---- shared helpers ----

namespace SoundDetail {

namespace {

const DbType* ListTypeRecord(int kind)
{
    const std::int32_t type = ListType(kind);
    // A negative type number, or one past the system database's types, gives null, so callers
    // treat the list as having no records.
    if (type < 0 || static_cast<std::size_t>(type) >= SystemDatabase.types.size())
        return nullptr;
    return &SystemDatabase.types[static_cast<std::size_t>(type)];
}

}  // namespace

std::int32_t RecordInt(int kind, std::int32_t entry, std::int32_t item)
{
    if (entry < 0)
        return 0;
    // A negative entry, or a cell Db_IntCellPointer cannot give, reads 0.
    const std::int32_t* cell = Db_IntCellPointer(SystemDatabase, ListType(kind), entry, item);
    return cell != nullptr ? *cell : 0;
}

std::string RecordName(int kind, std::int32_t entry)
{
    const DbType* type = ListTypeRecord(kind);
    if (type == nullptr || entry < 0 || static_cast<std::size_t>(entry) >= type->records.size() ||
        type->slotCodes.empty())
        return std::string();
    const std::int32_t code = type->slotCodes[ItemName];
    const std::vector<std::string>& strings = type->records[static_cast<std::size_t>(entry)].strings;
    // The name item's slot code must lie in 2000..2999, and its offset from 2000 indexes the
    // record's strings, so code 2001 reads strings[1]. Any other code, or an index past the
    // strings, gives an empty name.
    if (code < 2000 || code > 2999 || static_cast<std::size_t>(code - 2000) >= strings.size())
        return std::string();
    return strings[static_cast<std::size_t>(code - 2000)];
}

std::int32_t RecordVolume(int kind, std::int32_t entry)
{
    const std::int32_t volume = RecordInt(kind, entry, ItemVolume);
    // A volume cell holding 0 reads as 100.
    return volume == 0 ? 100 : volume;
}

std::int32_t RecordKeyShift(std::int32_t entry)
{
    // The key shift is read from the loop item of a BGM record and bounded to -24..24.
    return std::clamp(RecordInt(SoundKind_Bgm, entry, ItemLoop), -24, 24);
}

std::int32_t ListDataCount(int kind)
{
    const DbType* type = ListTypeRecord(kind);
    return type != nullptr ? static_cast<std::int32_t>(type->records.size()) : 0;
}

std::int32_t EntryHandle(int kind, std::int32_t entry)
{
    const auto& map = Sound.entryHandle[static_cast<std::size_t>(kind)];
    const auto found = map.find(entry);
    return found != map.end() ? found->second : 0;
}

std::int32_t MasterVolume(int kind)
{
    // Any kind other than BGM or BGS uses the SE percent.
    switch (kind) {
    case SoundKind_Bgm:
        return SystemState.bgmVolumePercent;
    case SoundKind_Bgs:
        return SystemState.bgsVolumePercent;
    default:
        return SystemState.seVolumePercent;
    }
}

std::int32_t TargetVolume(std::int32_t percent, std::int32_t master)
{
    // The product is taken in 64 bits before dividing, so 120 at a master of 80 gives 96 and no
    // overflow occurs.
    const std::int64_t v = static_cast<std::int64_t>(percent) * master / 100;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

int RateFrequency(std::int32_t handle, std::int32_t rate)
{
    const auto found = Sound.baseFrequency.find(handle);
    // This is the base frequency recorded at load times the rate percent: 44100 at rate 50 gives
    // 22050. A handle with no recorded base gives 0, and the result is bounded to -1..INT_MAX.
    const std::int64_t base = found != Sound.baseFrequency.end() ? found->second : 0;
    return static_cast<int>(std::clamp<std::int64_t>(base * rate / 100, -1, std::numeric_limits<int>::max()));
}

void SetVolume(std::int32_t volume, std::int32_t handle)
{
    // volumeFactor is 2.5 after Snd_ResizeTables, so volume 100 becomes 250. Bounding to ±1e9
    // before the int cast keeps the conversion defined.
    const double scaled = static_cast<double>(volume) * Sound.volumeFactor;
    const double bounded = std::clamp(scaled, -1.0e9, 1.0e9);
    MdLib::SetSoundVolume255(static_cast<int>(bounded), handle);
}

std::int32_t VersionCode()
{
    // The result is 10000 when the compatibility value is absent. Otherwise it is that value's low
    // 16 bits read as a signed number.
    if (BasicGameData.values.size() <= static_cast<std::size_t>(BasicGameData_ValueCompatibility))
        return 10000;
    return static_cast<std::int16_t>(BasicGameData.values[BasicGameData_ValueCompatibility]);
}


void Report(const char16_t* heading, const char16_t* message, std::initializer_list<DbFormatArg> args,
            bool withPosition)
{
    // Heading and message both go through the catalogue, and the message is then formatted with
    // args. The event position is added only when asked.
    const std::string first = MsgCat_Lookup(heading);
    const std::string second = Db_FormatText(MsgCat_Lookup(message), args);
    ErrWin_Show(true, first, second, withPosition ? Ev_PositionText() : std::string());
}

std::map<std::string, std::int32_t>& FileMap(int kind)
{
    return kind == SoundKind_Se ? SeFileHandles : MusicFileHandles;
}

bool NameIsSafe(const std::string& name)
{
    return File_IsSafeRelativePath(name.c_str());
}

bool ReadDataFile(const std::string& name, std::string& bytes)
{
    // bytes is emptied first. A handle of 0 or -1 both count as failure and leave it empty.
    bytes.clear();
    const std::string path = EngineSettings.dataFolderPath + name;
    const int handle = MdLib::OpenFileForRead(path.c_str(), 0);
    if (handle == 0 || handle == -1)
        return false;
    return Gfx_ReadAndClose(handle, path, bytes);
}

bool WriteSlotRecord(int kind, std::int32_t slot, const std::string& name, std::int32_t volume, std::int32_t rate,
                     std::int32_t loop)
{
    const std::int32_t type = ListType(kind);
    if (ListTypeRecord(kind) == nullptr || slot < 0)
        return false;
    // The record is grown to exist first. Each item is then written only when the type has that
    // many items, and the loop item is never written for SE.
    if (Db_DataCount(SystemDatabase, type) <= slot)
        Db_EnsureDataCount(SystemDatabase, type, slot + 1);
    const std::int32_t items = Db_ItemCount(SystemDatabase, type);
    if (items > ItemName)
        Db_SetString(SystemDatabase, type, slot, ItemName, name);
    if (items > ItemVolume)
        Db_SetInt(SystemDatabase, type, slot, ItemVolume, volume);
    if (items > ItemRate)
        Db_SetInt(SystemDatabase, type, slot, ItemRate, rate);
    if (kind != SoundKind_Se && items > ItemLoop)
        Db_SetInt(SystemDatabase, type, slot, ItemLoop, loop);
    return true;
}

void ClearRecordName(int kind, std::int32_t entry)
{
    const std::int32_t type = ListType(kind);
    // An entry outside the list, or a type without a name item, is left alone.
    if (entry < 0 || entry >= ListDataCount(kind) || Db_ItemCount(SystemDatabase, type) <= ItemName)
        return;
    Db_SetString(SystemDatabase, type, entry, ItemName, std::string());
}

}  // namespace SoundDetail

namespace {

bool IsMusicKind(int kind)
{
    return kind == SoundKind_Bgm || kind == SoundKind_Bgs;
}

// Library load settings: BGM and BGS stay compressed and honour loop information, SE are
// converted to PCM at load.
void SelectLoadSettings(int kind)
{
    if (IsMusicKind(kind)) {
        MdLib::SetSoundLoadIgnoreLoopInfo(0);
        MdLib::SelectSoundLoadMode(2);
    } else {
        MdLib::SetSoundLoadIgnoreLoopInfo(1);
        MdLib::SelectSoundLoadMode(0);
    }
}

bool Contains(const std::string& text, const char* what)
{
    return text.find(what) != std::string::npos;
}

int LoadImage(const std::string& bytes)
{
    // An image larger than INT_MAX gives -1, the same as a failed library load, so callers handle
    // both alike.
    if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return -1;
    return MdLib::LoadSoundFromMemoryImage(bytes.data(), static_cast<int>(bytes.size()), 3, -1);
}

void SetMidiState(std::int32_t entry, std::int32_t state)
{
    // The table grows with zeros to reach the entry, and negative entries are ignored. The shown
    // code sets 1 when a BGM entry is handed to the MIDI module, -1 when its file was not found,
    // and 0 for a stream file.
    if (entry < 0)
        return;
    std::vector<std::int32_t>& table = Sound.bgmMidiState;
    if (static_cast<std::size_t>(entry) >= table.size())
        table.resize(static_cast<std::size_t>(entry) + 1, 0);
    table[static_cast<std::size_t>(entry)] = state;
}

std::int32_t MidiState(std::int32_t entry)
{
    const std::vector<std::int32_t>& table = Sound.bgmMidiState;
    // Entries outside the table read 0.
    if (entry < 0 || static_cast<std::size_t>(entry) >= table.size())
        return 0;
    return table[static_cast<std::size_t>(entry)];
}

// Whether anything of the manager still refers to a handle.
bool HandleIsHeld(std::int32_t handle)
{
    for (const auto& map : Sound.entryHandle)
        for (const auto& [entry, h] : map)
            if (h == handle)
                return true;
    for (const auto* files : {&MusicFileHandles, &SeFileHandles})
        for (const auto& [path, h] : *files)
            if (h == handle)
                return true;
    // The previous BGM and BGS count as held as well as the current ones.
    if (handle == Sound.curBgm || handle == Sound.prevBgm || handle == Sound.curBgs || handle == Sound.prevBgs)
        return true;
    return std::find(Sound.seHandles.begin(), Sound.seHandles.end(), handle) != Sound.seHandles.end() ||
           std::find(Sound.reusedSeHandles.begin(), Sound.reusedSeHandles.end(), handle) !=
               Sound.reusedSeHandles.end();
}

void EraseFileNodes(std::map<std::string, std::int32_t>& files, std::int32_t handle)
{
    // Every path mapped to the handle is erased, not only the first.
    std::erase_if(files, [handle](const auto& node) { return node.second == handle; });
}

void ForgetHandle(std::int32_t handle)
{
    // Only the recorded frequency and loop points go; the library sound itself is not deleted
    // here.
    Sound.baseFrequency.erase(handle);
    Sound.loopStart.erase(handle);
    Sound.loopEnd.erase(handle);
}

}  // namespace

// ---- MIDI module ----

namespace {

template <typename F>
F MidiFunction(FARPROC function)
{
    // The FARPROC is cast to a plain function pointer first and then to F, so the conversion stays
    // between function pointer types.
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(function));
}

}  // namespace

void Midi_Play(std::int32_t key, std::int32_t positionMs, std::int32_t keyShift)
{
    // Each wrapper makes sure the player exists, then calls only when the module supplied that
    // entry point; otherwise the call does nothing.
    Midi_EnsurePlayer();
    if (MidiModule.play != nullptr)
        MidiFunction<Midi_PlayFn>(MidiModule.play)(1, key, positionMs, 0, keyShift);
}

void Midi_Stop()
{
    Midi_EnsurePlayer();
    if (MidiModule.stop != nullptr)
        MidiFunction<Midi_StopFn>(MidiModule.stop)(0);
}

void Midi_Pause()
{
    Midi_EnsurePlayer();
    if (MidiModule.pause != nullptr)
        MidiFunction<Midi_NoArgFn>(MidiModule.pause)();
}

void Midi_Restart()
{
    Midi_EnsurePlayer();
    if (MidiModule.restart != nullptr)
        MidiFunction<Midi_NoArgFn>(MidiModule.restart)();
}

void Midi_SetMasterVolume(std::int32_t volume)
{
    Midi_EnsurePlayer();
    if (MidiModule.setMasterVolume != nullptr)
        MidiFunction<Midi_SetVolumeFn>(MidiModule.setMasterVolume)(volume);
}

void Midi_SetMasterTempo(float factor)
{
    Midi_EnsurePlayer();
    if (MidiModule.setMasterTempo != nullptr)
        MidiFunction<Midi_SetTempoFn>(MidiModule.setMasterTempo)(factor);
}

void Midi_AddListFromMemory(const void* image, std::int32_t size, std::int32_t key)
{
    Midi_EnsurePlayer();
    // Callers pass the entry or slot number plus one as the key, so BGM entry 0 is key 1.
    if (MidiModule.addListFromMemory != nullptr)
        MidiFunction<Midi_AddListFromMemoryFn>(MidiModule.addListFromMemory)(image, size, 1, key);
}

void Midi_DeleteListItem(std::int32_t key)
{
    Midi_EnsurePlayer();
    if (MidiModule.deleteListItem != nullptr)
        MidiFunction<Midi_DeleteListItemFn>(MidiModule.deleteListItem)(key);
}

// ---- lifecycle ----

void Snd_AssignFrom(const SoundManager& other)
{
    Sound = other;
}

void Snd_Destroy(SoundManager& manager)
{
    (void)manager;
    // The argument is not used. Every library sound handle is deleted and both file maps are
    // emptied, but entryHandle keeps its values.
    MdLib::DeleteAllSoundHandles();
    MusicFileHandles.clear();
    SeFileHandles.clear();
}

int Snd_ResizeTables()
{
    // The table is sized to the BGM record count plus 20 and filled with zeros, so MIDI states are
    // forgotten. Always returns 1.
    Sound.bgmMidiState.assign(static_cast<std::size_t>(ListDataCount(SoundKind_Bgm)) + 20, 0);
    Sound.volumeFactor = 2.5;
    return 1;
}

int Snd_RefreshTables()
{
    Snd_ResizeTables();
    // Every handle is freed first (all = true), which zeroes each entryHandle value. The playback
    // fields then take a default-constructed manager's values. Snd_PrepareMidiList sets
    // listsPrepared again.
    Snd_FreeUnused(true);
    const SoundManager fresh;
    Sound.prevBgm = fresh.prevBgm;
    Sound.curBgm = fresh.curBgm;
    Sound.prevBgs = fresh.prevBgs;
    Sound.curBgs = fresh.curBgs;
    Sound.bgmFadeLeft = fresh.bgmFadeLeft;
    Sound.bgsFadeLeft = fresh.bgsFadeLeft;
    Sound.bgmFadeTotal = fresh.bgmFadeTotal;
    Sound.bgsFadeTotal = fresh.bgsFadeTotal;
    Sound.bgmVolume = fresh.bgmVolume;
    Sound.bgsVolume = fresh.bgsVolume;
    Sound.bgmRate = fresh.bgmRate;
    Sound.bgsRate = fresh.bgsRate;
    Sound.listsPrepared = false;
    Sound.curBgmIsMidi = false;
    Sound.seHandles.clear();
    Sound.seDelays.clear();
    Sound.seTags.clear();
    Sound.reusedSeHandles.clear();
    return 1;
}

void Snd_Rebuild()
{
    SoundManager fresh;
    // The fresh manager is assigned before Snd_Destroy, and Snd_Destroy ignores its argument.
    // Snd_CountLists then recomputes the list lengths and resets the file cursors.
    Snd_AssignFrom(fresh);
    Snd_Destroy(fresh);
    Snd_ResizeTables();
    Snd_CountLists();
}

// ---- loading ----

bool Snd_MusicAllowed()
{
    // soundMode 3 allows music and effects, 2 music only, 1 effects only.
    return EngineSettings.soundMode == 2 || EngineSettings.soundMode == 3;
}

bool Snd_EffectsAllowed()
{
    return EngineSettings.soundMode == 1 || EngineSettings.soundMode == 3;
}

bool Snd_IsMidiPath(const std::string& path)
{
    // Tests the four characters starting 4 and 5 from the end, so "x.mid" and "x.midi" both count.
    // Only all-lower or all-upper case matches: ".Mid" does not.
    auto at = [&path](std::size_t back) {
        if (path.size() < back)
            return false;
        const std::string tail = path.substr(path.size() - back, 4);
        return tail == ".mid" || tail == ".MID";
    };
    return at(4) || at(5);
}

bool Snd_LoadEntry(int kind, std::int32_t entry)
{
    // True means there is nothing to do; false means a failure or a MIDI entry. A negative kind or
    // entry, or a disallowed sound mode, returns true.
    if (entry < 0 || kind < 0 || kind > 2)
        return true;
    if (IsMusicKind(kind) && !Snd_MusicAllowed())
        return true;
    // A BGM entry already handed to the MIDI module gives false and loads no audio.
    if (kind == SoundKind_Bgm && MidiState(entry) == 1)
        return false;
    if (kind == SoundKind_Se && !Snd_EffectsAllowed())
        return true;
    // Entries from the list length up are spares that only Snd_LoadFile fills. With a length of
    // -11, no entry loads here.
    if (entry >= SoundListLength[static_cast<std::size_t>(kind)])
        return true;

    SelectLoadSettings(kind);
    if (EntryHandle(kind, entry) != 0)
        return true;

    const std::string name = RecordName(kind, entry);
    const std::int32_t type = ListType(kind);
    std::string bytes;
    // An empty name and an unreadable file are reported differently, and both return false.
    if (name.empty() || !NameIsSafe(name) || !ReadDataFile(name, bytes)) {
        if (name.empty())
            Report(u"音声ファイル読み込みエラー",
                   u"ｼｽﾃﾑDBﾀｲﾌﾟ%d-%d のファイル名を読み込もうとしましたが空欄です。ファイル名を設定してください。",
                   {type, entry}, true);
        else
            Report(u"音声ファイル読み込みエラー", u"ｼｽﾃﾑDBﾀｲﾌﾟ%d-%d:%s が見つかりません",
                   {type, entry, EngineSettings.dataFolderPath + name}, true);
        return false;
    }
    // For BGS and SE, a name containing ".mid" or ".MID" anywhere is refused.
    if (kind != SoundKind_Bgm && (Contains(name, ".mid") || Contains(name, ".MID"))) {
        const char16_t* heading = kind == SoundKind_Bgs ? u"音声ファイル読み込みエラー  BGSにMIDIが設定されています"
                                                        : u"音声ファイル読み込みエラー　SEにMIDIが設定されています";
        ErrWin_Show(true, MsgCat_Lookup(heading), name, Ev_PositionText());
        return false;
    }
    const int handle = LoadImage(bytes);
    if (handle == -1)
        return false;
    Sound.entryHandle[static_cast<std::size_t>(kind)][entry] = handle;
    // The base frequency is recorded for RateFrequency. Loop tags are scanned for both BGM and
    // BGS.
    Sound.baseFrequency[handle] = MdLib::GetSoundFrequency(handle);
    if (IsMusicKind(kind))
        Snd_ScanOggLoopTags(handle, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    return true;
}

void Snd_PrepareMidiList()
{
    if (Sound.bgmMidiState.empty())
        Snd_ResizeTables();
    const std::int32_t count = SoundListLength[SoundKind_Bgm];
    for (std::int32_t i = 0; i < count; ++i) {
        const std::string name = RecordName(SoundKind_Bgm, i);
        // The test uses dataFolderName + name, the same form Snd_LoadFile uses.
        if (!Snd_IsMidiPath(EngineSettings.dataFolderName + name))
            continue;
        std::string bytes;
        if (!NameIsSafe(name) || !ReadDataFile(name, bytes)) {
            Report(u"MIDI読み込みエラー", u"[初期化]MIDIファイル Type%d-%d:%s が見つかりません\n", {1, i, name},
                   false);
            SetMidiState(i, -1);
            continue;
        }
        if (MidiModule.module != nullptr && bytes.size() <= static_cast<std::size_t>(std::numeric_limits<int>::max()))
            Midi_AddListFromMemory(bytes.data(), static_cast<std::int32_t>(bytes.size()), i + 1);
        // State 1 is set even when the module is absent. Snd_LoadEntry then refuses that entry.
        SetMidiState(i, 1);
    }
    Sound.listsPrepared = true;
}

void Snd_LoadFile(int kind, std::int32_t slot, const std::string& name)
{
    if (kind < 0 || kind > 2)
        return;
    const std::string path = EngineSettings.dataFolderName + name;
    bool midi = false;
    if (kind == SoundKind_Bgm) {
        midi = Snd_IsMidiPath(path);
        // The slot's MIDI state is set from the path before anything is read.
        SetMidiState(slot, midi ? 1 : 0);
    }
    auto& files = FileMap(kind);
    // A stream path already in the map is not loaded again, even when its handle is 0. MIDI paths
    // always go on.
    if (!midi && files.contains(path))
        return;
    // An image extension is only reported; the load still goes ahead.
    if (Contains(path, ".png") || Contains(path, ".PNG") || Contains(path, ".jpg") || Contains(path, ".JPG"))
        Report(u"音声ファイル読み込みエラー　強制終了の可能性があります",
               u"ｻｳﾝﾄﾞ:ﾌｧｲﾙ「%s」は画像ファイルの可能性があります", {path}, true);
    std::string bytes;
    if (!NameIsSafe(name) || !ReadDataFile(name, bytes)) {
        Report(u"音声ファイル読み込みエラー", u"ｻｳﾝﾄﾞ:ﾌｧｲﾙ「%s」が見つかりません\n", {path}, false);
        return;
    }
    SelectLoadSettings(kind);
    // MIDI data goes to the module under key slot + 1 and is not added to the file map.
    if (midi) {
        if (MidiModule.module != nullptr && bytes.size() <= static_cast<std::size_t>(std::numeric_limits<int>::max()))
            Midi_AddListFromMemory(bytes.data(), static_cast<std::int32_t>(bytes.size()), slot + 1);
        return;
    }
    // A stream BGM removes any MIDI item the slot's key held.
    if (kind == SoundKind_Bgm && MidiModule.module != nullptr)
        Midi_DeleteListItem(slot + 1);
    const int handle = LoadImage(bytes);
    if (handle == -1)
        return;
    files[path] = handle;
    Sound.baseFrequency[handle] = MdLib::GetSoundFrequency(handle);
    // Only BGM is scanned here, whereas Snd_LoadEntry scans BGS too.
    if (kind == SoundKind_Bgm)
        Snd_ScanOggLoopTags(handle, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

void Snd_ScanOggLoopTags(std::int32_t handle, const std::uint8_t* image, std::size_t size)
{
    if (image == nullptr)
        return;
    static constexpr std::string_view StartTag = "LOOPSTART=";
    static constexpr std::string_view LengthTag = "LOOPLENGTH=";
    const std::string_view bytes(reinterpret_cast<const char*>(image), size);
    // The digits after a tag, up to the first byte that is not one; saturated.
    auto number = [&bytes](std::size_t at) {
        std::int64_t value = 0;
        for (; at < bytes.size() && bytes[at] >= '0' && bytes[at] <= '9'; ++at)
            value = std::min<std::int64_t>(value * 10 + (bytes[at] - '0'), std::numeric_limits<std::int32_t>::max());
        return value;
    };
    std::int64_t start = 0;
    std::int64_t length = 0;
    // A tag must start within the first 1000 bytes, though its digits may run past them. A later
    // tag overrides an earlier one.
    const std::size_t scanned = std::min<std::size_t>(size, 1000);
    for (std::size_t i = 0; i < scanned; ++i) {
        if (bytes[i] != 'L')
            continue;
        if (bytes.substr(i, StartTag.size()) == StartTag)
            start = number(i + StartTag.size());
        else if (bytes.substr(i, LengthTag.size()) == LengthTag)
            length = number(i + LengthTag.size());
    }
    // The end is start + length: LOOPSTART=44100 with LOOPLENGTH=88200 gives loopEnd 132300. A
    // zero value leaves any earlier entry in place.
    if (start != 0)
        Sound.loopStart[handle] = start;
    if (length != 0)
        Sound.loopEnd[handle] = start + length;
}

// ---- release ----

void Snd_ReleaseHandle(int kind, std::int32_t handle)
{
    if (handle == 0 || kind < 0 || kind > 2)
        return;
    // The current BGM or BGS is never released.
    if ((kind == SoundKind_Bgm && handle == Sound.curBgm) || (kind == SoundKind_Bgs && handle == Sound.curBgs))
        return;
    auto& entries = Sound.entryHandle[static_cast<std::size_t>(kind)];
    const std::int32_t count = ListDataCount(kind);
    bool deleted = false;
    for (auto& [entry, h] : entries) {
        // Each in-range entry holding the handle is zeroed, but the library handle is deleted only
        // once. Entries outside the list keep their value.
        if (h != handle || entry < 0 || entry >= count)
            continue;
        h = 0;
        if (!deleted) {
            ForgetHandle(handle);
            MdLib::StopSoundHandle(handle, 0);
            MdLib::DeleteSoundHandle(handle);
            deleted = true;
        }
    }
    EraseFileNodes(FileMap(kind), handle);
    // A sound that nothing refers to any more would stay loaded until the next full
    // release: it goes now (its fade-out, if any, has ended, as nothing holds it).
    if (!deleted && handle > 0 && !HandleIsHeld(handle)) {
        ForgetHandle(handle);
        MdLib::StopSoundHandle(handle, 0);
        MdLib::DeleteSoundHandle(handle);
    }
}

bool Snd_ReleaseEntry(int kind, std::int32_t entry)
{
    if (entry < 0 || kind < 0 || kind > 2)
        return false;
    const std::int32_t handle = EntryHandle(kind, entry);
    // Both current handles are refused whatever the kind.
    if (handle == 0 || handle == Sound.curBgm || handle == Sound.curBgs)
        return false;
    MdLib::StopSoundHandle(handle, 0);
    MdLib::DeleteSoundHandle(handle);
    ForgetHandle(handle);
    Sound.entryHandle[static_cast<std::size_t>(kind)][entry] = 0;
    // For a spare entry, the file map path of its record name is also dropped. A different handle
    // stored under that path is deleted too.
    if (entry >= SoundListLength[static_cast<std::size_t>(kind)]) {
        auto& files = FileMap(kind);
        const auto found = files.find(EngineSettings.dataFolderName + RecordName(kind, entry));
        if (found != files.end()) {
            if (found->second != 0 && found->second != handle) {
                MdLib::StopSoundHandle(found->second, 0);
                MdLib::DeleteSoundHandle(found->second);
                ForgetHandle(found->second);
            }
            files.erase(found);
        }
    }
    return true;
}

bool Snd_FreeUnused(bool all)
{
    for (int kind = 0; kind < 3; ++kind) {
        for (auto& [entry, handle] : Sound.entryHandle[static_cast<std::size_t>(kind)]) {
            if (handle == 0)
                continue;
            if (!all) {
                // Without all, handles still playing, and SE handles listed in seHandles, are
                // kept.
                if (MdLib::IsSoundPlaying(handle) != 0)
                    continue;
                if (kind == SoundKind_Se &&
                    std::find(Sound.seHandles.begin(), Sound.seHandles.end(), handle) != Sound.seHandles.end())
                    continue;
            }
            const std::int32_t h = handle;
            MdLib::DeleteSoundHandle(h);
            ForgetHandle(h);
            handle = 0;
            // A freed handle's paths leave both file maps, so a later request loads the file
            // again.
            EraseFileNodes(MusicFileHandles, h);
            EraseFileNodes(SeFileHandles, h);
        }
    }
    if (all) {
        // With all, every library handle goes as well, even ones no entry held, and all per-handle
        // tables are emptied.
        MdLib::DeleteAllSoundHandles();
        MusicFileHandles.clear();
        SeFileHandles.clear();
        Sound.baseFrequency.clear();
        Sound.loopStart.clear();
        Sound.loopEnd.clear();
    }
    return true;
}

void Snd_CountLists()
{
    for (int kind = 0; kind < 3; ++kind) {
        const std::int32_t type = ListType(kind);
        // A type counts as present when it is below the number of types. 25 records give 15 list
        // entries and spares 15..24.
        const bool present = type < static_cast<std::int32_t>(SystemDatabase.types.size());
        SoundListLength[static_cast<std::size_t>(kind)] = present ? ListDataCount(kind) - 10 : -11;
    }
    FileSlotCursor = {0, 0, 0};
}
