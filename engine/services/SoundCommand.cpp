// The sound event command and its file-name half. Files named by an event go to the ten
// spare records of the kind's list in turn; only the newest record keeps its name, the
// others keep their handles in the manager's file maps, so a file asked for again is not
// read again.

#include "services/SoundCommand.h"

#include <algorithm>
#include <limits>

#include "MdSound.h"
#include "data/Database.h"
#include "data/EngineSettings.h"
#include "data/EventCommand.h"
#include "data/TextUtil.h"
#include "interpreter/EventInterpreter.h"
#include "interpreter/InterpreterServices.h"
#include "map/GameSystemState.h"
#include "services/SoundManager.h"
#include "services/SoundManagerInternal.h"

// Indexed by kind. Snd_ExecCommand advances it modulo 10 after each file it places, and
// Snd_CountLists resets it to zeros. The record a file takes is SoundListLength[kind] + cursor:
// with 40 records the length is 30, so files go to 30, 31, … 39 and then back to 30.
std::array<std::int32_t, 3> FileSlotCursor{0, 0, 0};
// Set from the volume operand as soon as the kind passes its check. It is set before the early
// returns that follow, so a refused text still records it; a non-empty volume line then overwrites
// it.
std::int32_t LastFileSoundVolume = 100;

using namespace SoundDetail;

namespace {

// A signed decimal number at the start of a line (spaces first allowed); no digits give
// 0; saturated to 32 bits.
std::int32_t ParseNumber(std::string_view line)
{
    std::size_t at = 0;
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t'))
        ++at;
    bool negative = false;
    if (at < line.size() && (line[at] == '-' || line[at] == '+')) {
        negative = line[at] == '-';
        ++at;
    }
    std::int64_t value = 0;
    for (; at < line.size() && line[at] >= '0' && line[at] <= '9'; ++at)
        value = std::min<std::int64_t>(value * 10 + (line[at] - '0'), std::int64_t{1} << 31);
    if (negative)
        value = -value;
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// Deletes a file's handle from both file maps, so that it is loaded anew.
void ForgetFile(const std::string& path)
{
    // Both maps are searched for the path. A handle of 0 or below, which a failed load leaves, is
    // only erased from the map and never passed to the library.
    for (auto* files : {&MusicFileHandles, &SeFileHandles}) {
        const auto found = files->find(path);
        if (found == files->end())
            continue;
        if (found->second > 0)
            MdLib::DeleteSoundHandle(found->second);
        files->erase(found);
    }
}

// The file asked for is the current BGM or BGS: its volume and rate change over the fade.
void AdjustCurrent(int kind, std::int32_t fadeLength, std::int32_t volume, std::int32_t rate, std::int32_t position)
{
    SoundManager& s = Sound;
    if (kind == SoundKind_Bgm) {
        // Both fade starting points take the volume now set, and both counters take the fade
        // length. The fade therefore begins at the level now playing and heads for the new target.
        s.bgmFadeInFrom = s.bgmFadeOutFrom = s.bgmVolume;
        s.bgmFadeLeft = s.bgmFadeTotal = fadeLength;
        // The request's percent is scaled by the kind's master percent, so 80 at a master of 50
        // gives 40.
        s.bgmVolume = TargetVolume(volume, MasterVolume(SoundKind_Bgm));
        s.bgmRate = rate;
        if (s.curBgmIsMidi) {
            // The MIDI tempo is a float factor, so rate 150 becomes 1.5.
            Midi_SetMasterTempo(static_cast<float>(rate * 0.01));
            // Only a nonzero position restarts the MIDI from that point with the current key and
            // key shift; position 0 leaves playback where it is.
            if (position != 0) {
                Midi_Stop();
                Midi_Play(s.midiKey, position, s.midiKeyShift);
            }
        } else {
            // A stream is stopped, sought and restarted looping so the new position takes effect.
            // The rate is applied either way, as a frequency derived from the base frequency
            // recorded for the handle.
            if (position != 0) {
                MdLib::StopSoundHandle(s.curBgm, 0);
                MdLib::SeekSoundMs(position, s.curBgm);
                MdLib::StartSoundPlayback(s.curBgm, MdLib::SOUND_PLAYTYPE_LOOP, 0);
            }
            MdLib::SetSoundPlaybackRate(RateFrequency(s.curBgm, rate), s.curBgm);
        }
        // The system state's BGM play values are kept equal to what the manager now plays.
        SystemState.bgmPlayValues[0] = s.bgmVolume;
        SystemState.bgmPlayValues[1] = s.bgmRate;
        return;
    }
    // Any kind other than BGM lands here. Snd_ExecCommand only calls this for BGM or BGS, because
    // it never marks an SE as current. Position is not used for BGS.
    s.bgsFadeInFrom = s.bgsFadeOutFrom = s.bgsVolume;
    s.bgsFadeLeft = s.bgsFadeTotal = fadeLength;
    s.bgsVolume = TargetVolume(volume, MasterVolume(SoundKind_Bgs));
    s.bgsRate = rate;
    MdLib::SetSoundPlaybackRate(RateFrequency(s.curBgs, rate), s.curBgs);
    SystemState.bgsPlayValues[0] = s.bgsVolume;
    SystemState.bgsPlayValues[1] = s.bgsRate;
}

}  // namespace

std::int32_t Snd_ExecCommand(int kind, std::int32_t fade, std::int32_t loop, std::int32_t volume, std::int32_t rate,
                             std::int32_t position, const std::string& text)
{
    // This is checked before the kind and before the text is split, so "INITIALIZE" acts for any
    // kind. It plays both music kinds with entry -1 and refreshes the tables.
    if (text == "INITIALIZE") {
        Snd_Play(SoundKind_Bgm, -1, 0, 0, -1);
        Snd_Play(SoundKind_Bgs, -1, 0, 0, -1);
        Snd_RefreshTables();
        return SndCmd_Handled;
    }
    if (kind < 0 || kind > 2)
        return SndCmd_NothingToLoad;
    const auto k = static_cast<std::size_t>(kind);
    LastFileSoundVolume = volume;
    // Without the kind's list there is no spare record to place a file in.
    if (SoundListLength[k] < 0)
        return SndCmd_NothingToLoad;
    // With length 30 and cursor 4 the file goes to record 34. The list is grown to hold that
    // record when it has fewer.
    const std::int32_t cursor = FileSlotCursor[k];
    const std::int32_t slot = SoundListLength[k] + cursor;
    if (ListDataCount(kind) <= slot)
        Db_EnsureDataCount(SystemDatabase, ListType(kind), slot + 1);

    std::string lines = text;
    // Carriage returns are dropped so CRLF text splits on '\n' alone. An empty text, or a first
    // line of zero or one character, loads nothing: "a\nb" is refused, while "ab" alone is a name
    // with no further lines.
    std::erase(lines, '\r');
    const std::size_t firstBreak = lines.find('\n');
    if (lines.empty() || firstBreak == 0 || firstBreak == 1)
        return SndCmd_NothingToLoad;

    // Line 1 the name; lines 2 and 3 volume and rate; line 4, to the end, the loop time.
    const std::string name = lines.substr(0, firstBreak);
    // With no line break the whole text is the name and rest stays empty, so volume, rate and loop
    // keep their operands.
    std::string_view rest;
    if (firstBreak != std::string::npos)
        rest = std::string_view(lines).substr(firstBreak + 1);
    // Takes one line off the front of rest. A last line with no break empties rest.
    auto takeLine = [&rest]() {
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        return line;
    };
    // An empty line keeps the operand, so "bgm.ogg\n\n120" keeps the volume and sets the rate to
    // 120.
    if (const std::string_view line = takeLine(); !line.empty()) {
        volume = ParseNumber(line);
        LastFileSoundVolume = volume;
    }
    if (const std::string_view line = takeLine(); !line.empty())
        rate = ParseNumber(line);
    // Everything after the third line is parsed as one number, which stops at the first non-digit.
    // Only the start of the fourth line counts, and an empty fourth line followed by more text
    // gives 0.
    if (!rest.empty())
        loop = ParseNumber(rest);

    const std::string path = EngineSettings.dataFolderName + name;
    // A nonzero position first drops any handle held for the path, so the file is loaded anew
    // rather than reused.
    if (position != 0)
        ForgetFile(path);
    Snd_LoadFile(kind, slot, name);
    // A file that did not load keeps its path with handle 0, so it is not tried again.
    const std::int32_t handle = FileMap(kind)[path];

    SoundManager& s = Sound;
    bool current = false;
    if (kind == SoundKind_Bgm) {
        // A MIDI BGM is current when its name equals the system state's BGM file. A stream BGM is
        // current when its handle matches the playing one, and handle 0 never counts.
        current = s.curBgmIsMidi ? name == SystemState.bgmFile : (s.curBgm != 0 && handle == s.curBgm);
    } else if (kind == SoundKind_Bgs) {
        current = handle == s.curBgs;
    } else {
        // The handle this SE record held before is recorded in reusedSeHandles, once only, while
        // it still plays. HandleIsHeld then keeps it from release after the record gets a new
        // handle.
        const std::int32_t previous = EntryHandle(SoundKind_Se, slot);
        if (previous > 0 && MdLib::IsSoundPlaying(previous) > 0 &&
            std::find(s.reusedSeHandles.begin(), s.reusedSeHandles.end(), previous) == s.reusedSeHandles.end())
            s.reusedSeHandles.push_back(previous);
    }
    if (current) {
        // The fade is fade + 1 with a floor of 1, so fade 0 gives 1 and fade 29 gives 30.
        AdjustCurrent(kind, std::max(1, fade + 1), volume, rate, position);
        return SndCmd_Handled;
    }

    s.entryHandle[k][slot] = handle;
    WriteSlotRecord(kind, slot, name, volume, rate, loop);
    // The spare used before this one, at (cursor + 9) % 10, loses its name, so only the newest
    // spare keeps one: cursor 0 clears spare 9.
    ClearRecordName(kind, SoundListLength[k] + (cursor + 9) % 10);
    FileSlotCursor[k] = (cursor + 1) % 10;
    // The slot number goes back to EvCmd_Sound, which plays or loads it like a list entry.
    return slot;
}

void Snd_PlaySeEntry(std::int32_t entry)
{
    if (entry < 0 || RecordName(SoundKind_Se, entry).empty())
        return;
    Snd_Play(SoundKind_Se, entry, 0, 0, -1);
}

bool EvCmd_Sound(EventInterpreter& interpreter)
{
    const EventCommand* command = interpreter.currentCommand;
    if (command == nullptr)
        return true;
    const std::vector<std::int32_t>& args = command->args;
    // Operand n is args[n]; a missing operand reads 0.
    auto raw = [&args](std::size_t n) { return n < args.size() ? args[n] : 0; };
    // value passes the operand through Ev_ReadIntOperand, whereas raw takes it as stored.
    auto value = [&](std::size_t n) { return n < args.size() ? Ev_ReadIntOperand(interpreter, args[n]) : 0; };

    // Operand 1 is packed: bits 0-3 hold the action, 4-7 the kind, 8-23 a fixed entry, and 24-27
    // the source of the entry. For example, 0x01000210 is action 0, kind 1, fixed entry 2, source
    // 1.
    const std::int32_t flags = raw(1);
    const std::int32_t action = flags & 0xF;
    const int kind = (flags >> 4) & 0xF;
    const std::int32_t source = (flags >> 24) & 0xF;
    const std::int32_t fade = value(2);
    const std::int32_t position = value(4);
    const std::int32_t extra = value(7);

    std::int32_t entry = 0;
    if (source == 0) {
        entry = (flags >> 8) & 0xFFFF;
    } else if (source == 1) {
        // With source 1 the entry comes from operand 3, and releasing entry -1 ends the command at
        // once.
        entry = value(3);
        if (action == 2 && entry == -1)
            return true;
    } else if (source == 2) {
        std::int32_t volume = value(5);
        std::int32_t rate = value(6);
        // With source 2, a volume or rate operand of 0 means 100. Operand 7 is passed as the loop
        // position.
        if (volume == 0)
            volume = 100;
        if (rate == 0)
            rate = 100;
        const std::string name = command->strings.empty() ? std::string() : command->strings[0];
        const std::string text =
            Ev_ExpandText(name, interpreter.eventId, interpreter.commonEventId, interpreter.mapId, true, false,
                          nullptr, nullptr, false);
        entry = Snd_ExecCommand(kind, fade, extra, volume, rate, position, text);
        // SndCmd_NothingToLoad is -1, so it falls through and the action runs on entry -1.
        if (entry == SndCmd_Handled)
            return true;
    } else {
        return true;
    }

    switch (action) {
    case 0:
        // Entry -2 is skipped by play and load but not by release. An SE gets operand 7 as its
        // extra argument only when the command has more than seven operands.
        if (entry != -2)
            Snd_Play(kind, entry, fade, position, kind == SoundKind_Se && args.size() > 7 ? extra : 0);
        break;
    case 1:
        if (entry != -2)
            Snd_LoadEntry(kind, entry);
        break;
    case 2:
        Snd_ReleaseEntry(kind, entry);
        break;
    case 3:
        // Action 3 frees only handles that are idle (all = false).
        Snd_FreeUnused(false);
        break;
    default:
        break;
    }
    return true;
}

std::int32_t Snd_GetLengthMs(const std::string& fileName)
{
    // A name that NameIsSafe rejects gives -1 without touching the disk.
    if (!NameIsSafe(fileName))
        return -1;
    // The path is relative to exeFolder, not the data folder that ReadDataFile uses.
    const std::string path = EngineSettings.exeFolder + fileName;
    const int handle = MdLib::LoadMusicSound(path.c_str());
    if (handle == -1)
        return -1;
    const std::int64_t length = MdLib::GetSoundLengthMs(handle);
    MdLib::DeleteSoundHandle(handle);
    // A length above the int32 maximum is reported as that maximum, and anything below -1 as -1.
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(length, -1, std::numeric_limits<std::int32_t>::max()));
}
