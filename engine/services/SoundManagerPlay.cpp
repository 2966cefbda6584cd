// Playing and the per-frame update of the sound manager. A BGM or BGS request moves the
// current sound to "previous" and starts the new one at volume 0; every update then
// ramps the previous sound down and the current one up over the fade length, so a
// cross-fade needs no state beyond the two handles, the two start volumes and one
// counter. SE requests only queue (handle, delay, tag); the update starts them.

#include <algorithm>
#include <cmath>

#include "MdSound.h"
#include "MdSystem.h"
#include "data/EngineSettings.h"
#include "data/ErrorLog.h"
#include "map/GameSystemState.h"
#include "messages/MessageCatalogue.h"
#include "services/MidiModule.h"
#include "services/SoundCommand.h"
#include "services/SoundManager.h"
#include "services/SoundManagerInternal.h"

using namespace SoundDetail;

namespace {

// Loop points of a music handle: the record's loop-back time, else the file's tags.
void ApplyLoopPoints(std::int32_t handle, std::int32_t loopMs)
{
    // A nonzero loop time from the record wins. Otherwise the loop-back sample from the file's
    // LOOPSTART tag is used, and without a tag the loop-back is reset to 0 ms, the top of the
    // file.
    if (loopMs != 0) {
        MdLib::SetSoundLoopReturnMs(loopMs, handle);
    } else {
        const auto start = Sound.loopStart.find(handle);
        if (start != Sound.loopStart.end())
            MdLib::SetSoundLoopReturnSample(start->second, handle);
        else
            MdLib::SetSoundLoopReturnMs(0, handle);
    }
    // The tagged loop end is applied even when the record supplies the loop-back time, so a record
    // value only moves where the loop returns to.
    const auto end = Sound.loopEnd.find(handle);
    if (end != Sound.loopEnd.end())
        MdLib::SetSoundLoopEndSample(end->second, handle);
}

// Silences a previous sound and lets go of it.
void DropPrevious(int kind, std::int32_t& previous)
{
    // The volume goes to 0 before the release, so the sound is silent even when the release keeps
    // the handle because a file map still holds it.
    const std::int32_t handle = previous;
    MdLib::SetSoundVolume255(0, handle);
    previous = 0;
    Snd_ReleaseHandle(kind, handle);
}

// Stop with fade 0: the current entry's handle goes at once when it is a list entry; a
// spare slot's handle stays with its file name.
void DropCurrentEntry(int kind, std::int32_t currentEntry, std::int32_t& previous)
{
    // A negative entry, such as -1 for none or the -100 marker set by Snd_ResumeMusic, never has a
    // handle to drop.
    if (currentEntry < 0)
        return;
    auto& map = Sound.entryHandle[static_cast<std::size_t>(kind)];
    const auto found = map.find(currentEntry);
    if (found == map.end())
        return;
    const std::int32_t handle = found->second;
    // The map node stays but is zeroed, so the next play of this entry loads the file again.
    found->second = 0;
    if (handle == 0)
        return;
    // The BGM's frequency is forgotten with its entry; a BGS keeps it.
    if (kind == SoundKind_Bgm)
        Sound.baseFrequency.erase(handle);
    // Entries below SoundListLength are list entries, whose handle is deleted here. Spare
    // file-name records keep their handle in the file map, and only lose the entry link.
    if (currentEntry < SoundListLength[static_cast<std::size_t>(kind)]) {
        MdLib::DeleteSoundHandle(handle);
        Sound.baseFrequency.erase(handle);
        Sound.loopStart.erase(handle);
        Sound.loopEnd.erase(handle);
        // The caller has just copied the current handle into previous, so clearing it keeps the
        // fade update away from the deleted handle.
        if (previous == handle)
            previous = 0;
    }
}

// Sets a background sound's playback rate in percent and returns the rate in effect: 0 or
// below plays at the file's own frequency, which counts as 100.
std::int32_t ApplyRate(std::int32_t handle, std::int32_t rate)
{
    // The rate is applied through the handle's recorded base frequency; for example, a base of
    // 44100 Hz at rate 150 becomes 66150 Hz.
    if (rate > 0) {
        MdLib::SetSoundPlaybackRate(RateFrequency(handle, rate), handle);
        return rate;
    }
    MdLib::SetSoundPlaybackRate(-1, handle);
    return 100;
}

// Starts a background sound looping: from `position` milliseconds when it is 1 or more,
// otherwise from the top.
void StartLooping(std::int32_t handle, std::int32_t position)
{
    // The last argument 0 starts from the seek position; 1 restarts from the top.
    if (position >= 1) {
        MdLib::SeekSoundMs(position, handle);
        MdLib::StartSoundPlayback(handle, MdLib::SOUND_PLAYTYPE_LOOP, 0);
    } else {
        MdLib::StartSoundPlayback(handle, MdLib::SOUND_PLAYTYPE_LOOP, 1);
    }
}

void PlayBgm(std::int32_t entry, std::int32_t fade, std::int32_t fadeLength, std::int32_t position)
{
    SoundManager& s = Sound;
    GameSystemState& state = SystemState;
    // Asking for the entry that is already current never fades. It only seeks when a position is
    // given and refreshes the volume percent, and bgmVolume is left as it was.
    if (entry == state.currentBgm) {
        if (entry < 0)
            return;
        // MIDI replays from the position with the saved key and key shift. Audio is stopped,
        // seeked and started looping again without going back to the top.
        if (position != 0) {
            if (s.curBgmIsMidi) {
                Midi_Stop();
                Midi_Play(s.midiKey, position, s.midiKeyShift);
            } else {
                MdLib::StopSoundHandle(s.curBgm, 0);
                MdLib::SeekSoundMs(position, s.curBgm);
                MdLib::StartSoundPlayback(s.curBgm, MdLib::SOUND_PLAYTYPE_LOOP, 0);
            }
        }
        BgmVolumePercent = RecordVolume(SoundKind_Bgm, entry);
        return;
    }

    // The new entry's handle is read before loading. If the sound still fading out is that same
    // handle, it is kept so it can fade back in instead of being cut.
    std::int32_t handle = EntryHandle(SoundKind_Bgm, entry);
    if (s.prevBgm != 0 && s.prevBgm != handle)
        DropPrevious(SoundKind_Bgm, s.prevBgm);
    // A MIDI song still fading out while the current BGM is audio loses its fade slot on the shift
    // below, so the module is stopped now.
    if (s.prevBgmIsMidi && !s.curBgmIsMidi) {
        Midi_Stop();
        MdLib::WaitMilliseconds(1);
    }
    // The current sound becomes the previous one, which the update fades out.
    s.prevBgmIsMidi = s.curBgmIsMidi;
    s.prevBgm = s.curBgm;

    // Stop: the fade-out starts from the current target and the target becomes 0. With fade 0 or
    // below, the entry's handle is dropped at once, though the update still runs one final step.
    if (entry == -1) {
        s.bgmFadeOutFrom = s.bgmVolume;
        s.curBgmIsMidi = false;
        s.bgmVolume = 0;
        if (fade <= 0)
            DropCurrentEntry(SoundKind_Bgm, state.currentBgm, s.prevBgm);
        // A currentBgm of -1 makes UpdateBgm take its fade-out-only branch.
        state.currentBgm = -1;
        s.curBgm = 0;
        s.bgmFadeLeft = s.bgmFadeTotal = fadeLength;
        s.bgmFadeInFrom = 0;
        state.bgmFile.clear();
        return;
    }

    // Entries below -1 are recorded as current and then play nothing.
    state.currentBgm = entry;
    if (entry < 0)
        return;
    // Entries past the end of bgmMidiState count as audio.
    const std::int32_t midiState = entry < static_cast<std::int32_t>(s.bgmMidiState.size())
                                       ? s.bgmMidiState[static_cast<std::size_t>(entry)]
                                       : 0;
    // A MIDI file that is missing plays nothing, but the entry stays current.
    if (midiState == -1)
        return;
    if (midiState == 1) {
        if (MidiModule.module == nullptr)
            return;
        s.curBgmIsMidi = true;
        s.bgmFadeOutFrom = s.bgmVolume;
        s.curBgm = 0;
        // The module is silenced before Play, so the fade-in ramp in UpdateBgm starts from
        // silence.
        Midi_SetMasterVolume(-127);
        const std::int32_t rate = RecordInt(SoundKind_Bgm, entry, ItemRate);
        // A rate of 0 or below means 100. The tempo factor is the rate divided by 100, so rate 150
        // gives 1.5.
        s.bgmRate = rate <= 0 ? 100 : rate;
        Midi_SetMasterTempo(static_cast<float>(s.bgmRate * 0.01));
        BgmVolumePercent = RecordVolume(SoundKind_Bgm, entry);
        s.bgmVolume = TargetVolume(BgmVolumePercent, MasterVolume(SoundKind_Bgm));
        s.bgmFadeInFrom = 0;
        s.bgmFadeLeft = s.bgmFadeTotal = fadeLength;
        // The key is entry + 1, the key that the list registration uses.
        s.midiKey = entry + 1;
        s.midiKeyShift = RecordKeyShift(entry);
        Midi_Play(s.midiKey, position, s.midiKeyShift);
        // A target volume of 0 pauses the song right after starting it; UpdateBgm restarts it once
        // the target is nonzero.
        if (s.bgmVolume == 0) {
            Midi_Pause();
            MidiPaused = true;
        } else {
            MidiPaused = false;
        }
        state.bgmFile = RecordName(SoundKind_Bgm, entry);
        state.bgmPlayValues = {RecordVolume(SoundKind_Bgm, entry), s.bgmRate, 0};
        return;
    }

    s.curBgmIsMidi = false;
    if (s.prevBgm != 0)
        Snd_ReleaseHandle(SoundKind_Bgs, s.prevBgm);   // erases its file-map node only
    // When loading fails, the fade restarts and the saved values take the record's raw volume
    // item. No new handle is attached.
    if (!Snd_LoadEntry(SoundKind_Bgm, entry)) {
        s.bgmFadeLeft = s.bgmFadeTotal = fadeLength;
        s.bgmVolume = RecordInt(SoundKind_Bgm, entry, ItemVolume);
        state.bgmPlayValues = {s.bgmVolume, s.bgmRate, RecordInt(SoundKind_Bgm, entry, ItemLoop)};
        return;
    }
    handle = EntryHandle(SoundKind_Bgm, entry);
    // Loading reported nothing left to do but left no handle, as for a spare slot whose file
    // failed to load. The error is reported with the record's name and the BGM ends as silence.
    if (handle == 0) {
        ErrWin_Show(true, MsgCat_Lookup(u"サウンドデータを正常に読み込めませんでした"),
                    RecordName(SoundKind_Bgm, entry), std::string());
        state.currentBgm = -1;
        s.bgmFadeOutFrom = s.bgmVolume;
        s.bgmVolume = 0;
        s.curBgm = 0;
        s.bgmFadeInFrom = 0;
        BgmVolumePercent = 0;
        state.bgmFile.clear();
        return;
    }
    s.curBgm = handle;
    s.bgmFadeOutFrom = s.bgmVolume;
    BgmVolumePercent = RecordVolume(SoundKind_Bgm, entry);
    // For example, percent 80 with master 50 gives a target of 40, which is library volume 100 at
    // factor 2.5.
    s.bgmVolume = TargetVolume(BgmVolumePercent, MasterVolume(SoundKind_Bgm));
    s.bgmFadeInFrom = 0;
    s.bgmFadeLeft = s.bgmFadeTotal = fadeLength;

    const std::int32_t loop = RecordInt(SoundKind_Bgm, entry, ItemLoop);
    ApplyLoopPoints(handle, loop);
    s.bgmRate = ApplyRate(handle, RecordInt(SoundKind_Bgm, entry, ItemRate));
    // A new handle is silenced so the fade-in starts at 0. A handle that is returning from its
    // fade-out is only restarted when a position is given; otherwise it keeps playing.
    if (s.prevBgm != handle)
        MdLib::SetSoundVolume255(0, handle);
    if (position >= 1 || s.prevBgm != handle)
        StartLooping(handle, position);
    state.bgmFile = RecordName(SoundKind_Bgm, entry);
    state.bgmPlayValues = {RecordVolume(SoundKind_Bgm, entry), s.bgmRate, loop};
}

// The BGS ends as no sound, with the current one fading out. The volume percent falls back to the
// saved volume value.
void EndBgsSilently(std::int32_t fadeLength)
{
    SoundManager& s = Sound;
    SystemState.currentBgs = -1;
    s.bgsFadeOutFrom = s.bgsVolume;
    s.bgsVolume = 0;
    s.curBgs = 0;
    s.bgsFadeLeft = s.bgsFadeTotal = fadeLength;
    s.bgsFadeInFrom = 0;
    BgsVolumePercent = SystemState.bgsPlayValues[0];
    SystemState.bgsFile.clear();
}

void PlayBgs(std::int32_t entry, std::int32_t fade, std::int32_t fadeLength, std::int32_t position)
{
    SoundManager& s = Sound;
    GameSystemState& state = SystemState;
    // Unlike BGM, the same entry is ignored entirely, position included.
    if (entry == state.currentBgs)
        return;
    const std::int32_t before = EntryHandle(SoundKind_Bgs, entry);
    // The sound still fading out is cut when the request is a stop, or when the new entry already
    // has a different loaded handle.
    if (s.prevBgs != 0 && (entry == -1 || (before != 0 && before != s.prevBgs)))
        DropPrevious(SoundKind_Bgs, s.prevBgs);
    s.prevBgs = s.curBgs;

    if (entry == -1) {
        s.bgsFadeOutFrom = s.bgsVolume;
        s.bgsVolume = 0;
        if (fade <= 0)
            DropCurrentEntry(SoundKind_Bgs, state.currentBgs, s.prevBgs);
        state.currentBgs = -1;
        s.curBgs = 0;
        s.bgsFadeLeft = s.bgsFadeTotal = fadeLength;
        s.bgsFadeInFrom = 0;
        state.bgsFile.clear();
        return;
    }
    if (entry < -1) {
        EndBgsSilently(fadeLength);
        return;
    }
    if (!Snd_LoadEntry(SoundKind_Bgs, entry)) {
        s.bgsFadeLeft = s.bgsFadeTotal = fadeLength;
        s.bgsVolume = RecordInt(SoundKind_Bgs, entry, ItemVolume);
        state.bgsPlayValues = {s.bgsVolume, s.bgsRate, RecordInt(SoundKind_Bgs, entry, ItemLoop)};
        return;
    }
    const std::int32_t handle = EntryHandle(SoundKind_Bgs, entry);
    if (handle == 0) {
        EndBgsSilently(fadeLength);
        return;
    }
    state.currentBgs = entry;
    s.curBgs = handle;
    s.bgsFadeOutFrom = s.bgsVolume;
    BgsVolumePercent = RecordVolume(SoundKind_Bgs, entry);
    // The target never falls below 1. With master 0 it is 1, which is library volume 2 at factor
    // 2.5.
    s.bgsVolume = std::max(1, TargetVolume(BgsVolumePercent, MasterVolume(SoundKind_Bgs)));
    s.bgsFadeInFrom = 0;
    s.bgsFadeLeft = s.bgsFadeTotal = fadeLength;
    s.bgsRate = ApplyRate(handle, RecordInt(SoundKind_Bgs, entry, ItemRate));
    const std::int32_t loop = RecordInt(SoundKind_Bgs, entry, ItemLoop);
    ApplyLoopPoints(handle, loop);
    StartLooping(handle, position);
    // The volume is zeroed right after looping starts; the update fades it up.
    MdLib::SetSoundVolume255(0, handle);
    state.bgsFile = RecordName(SoundKind_Bgs, entry);
    // The saved values keep the record's raw volume item, which may be 0, while BGM saves the
    // percent with 0 read as 100.
    state.bgsPlayValues = {RecordInt(SoundKind_Bgs, entry, ItemVolume), s.bgsRate, loop};
}

void PlaySe(std::int32_t entry, std::int32_t delay, std::int32_t tag)
{
    SoundManager& s = Sound;
    const std::int32_t master = MasterVolume(SoundKind_Se);
    // With the SE master at 0 or below, every SE request is dropped, stop requests included.
    if (master <= 0)
        return;
    if (entry >= 0)
        Snd_LoadEntry(SoundKind_Se, entry);
    // A stop with no delay acts at once. A delayed stop is queued as handle -1 with its tag.
    if (entry == -1) {
        if (delay == 0) {
            Snd_StopSe(tag);
            return;
        }
        s.seHandles.push_back(-1);
        s.seDelays.push_back(delay);
        s.seTags.push_back(tag);
        return;
    }
    const std::int32_t own = EntryHandle(SoundKind_Se, entry);
    std::int32_t handle = own;
    // A nonzero tag plays a clone, so copies of the same SE overlap and can be stopped by tag. If
    // cloning fails, the request is dropped.
    if (tag != 0) {
        handle = MdLib::CloneSoundHandle(own, 1);
        if (handle == -1 || handle == 0)
            return;
    }
    s.seHandles.push_back(handle);
    s.seDelays.push_back(delay);
    s.seTags.push_back(tag);
    const std::int32_t percent = RecordInt(SoundKind_Se, entry, ItemVolume);
    // Percent 0 plays at the master volume. Otherwise, for example, percent 50 with master 80
    // gives 40, and max(1) keeps any nonzero result audible.
    const std::int32_t volume = percent != 0 ? std::max(1, TargetVolume(percent, master)) : master;
    SetVolume(volume, handle);
    const std::int32_t rate = RecordInt(SoundKind_Se, entry, ItemRate);
    // The frequency comes from the entry's own handle, whose base frequency was recorded when it
    // loaded.
    MdLib::SetSoundPlaybackRate(rate != 0 ? RateFrequency(own, rate) : -1, handle);
}

// The MIDI master volume after the version's compression.
std::int32_t CompressMidiVolume(std::int32_t m)
{
    // For version code 210 or less, volumes at or below 0 are halved, so -127 becomes -63. Newer
    // versions halve only the part below -110, so -127 becomes -127 - (-17/2 = -8), which is -119.
    if (VersionCode() <= 210) {
        if (m <= 0)
            m /= 2;
    } else if (m < -110) {
        m -= (m + 110) / 2;
    }
    return m;
}

std::int32_t Truncate(double value)
{
    // The value is clamped before the cast, so a huge or infinite double cannot overflow the int
    // conversion.
    return static_cast<std::int32_t>(std::clamp(std::trunc(value), -2.0e9, 2.0e9));
}

// The previous MIDI BGM fading out; stopped once the fade has ended.
void FadeOutMidi(std::int32_t left, std::int32_t total)
{
    // Example: from 100, total 10, left 5 gives (-10)(1.27) - 63.5 = -76.2, which becomes -76. At
    // left 0 it is -139.7, which truncates to -139 and compresses to -125.
    const double m = (Sound.bgmFadeOutFrom - 110) * 1.27 - static_cast<double>(total - left) * 127.0 / total;
    Midi_SetMasterVolume(CompressMidiVolume(Truncate(m)));
    if (left == 0)
        Midi_Stop();
}

// trunc(L / T x from) x factor: a sound fading out.
void FadeOutAudio(std::int32_t handle, std::int32_t from, std::int32_t left, std::int32_t total)
{
    // Example: from 100, left 30, total 60 gives 50, which is library volume 125 at factor 2.5.
    const std::int32_t v = Truncate(static_cast<double>(left) / total * from);
    MdLib::SetSoundVolume255(Truncate(v * Sound.volumeFactor), handle);
}

// (trunc((T - L) / T x volume) + trunc(from x L / T)) x factor: a sound fading in.
void FadeInAudio(std::int32_t handle, std::int32_t volume, std::int32_t from, std::int32_t left, std::int32_t total)
{
    // Example: volume 80, from 0, left 15, total 60 gives 60, which is library volume 150. The
    // falling part multiplies in 64 bits.
    const std::int32_t rising = Truncate(static_cast<double>(total - left) / total * volume);
    const std::int32_t falling = static_cast<std::int32_t>(static_cast<std::int64_t>(from) * left / total);
    MdLib::SetSoundVolume255(Truncate((static_cast<double>(rising) + falling) * Sound.volumeFactor), handle);
}

void StepFade(std::int32_t& left)
{
    // Left 0 becomes -1, so the end step at left 0 runs exactly once. For example, with frame step
    // 2 the count goes 3, 1, 0, -1.
    left = left > 0 ? std::max(0, left - EngineSettings_FrameStep()) : -1;
}

void UpdateBgm()
{
    SoundManager& s = Sound;
    // The value is read before stepping, so the last update draws the fade at left 0, the full
    // target.
    const std::int32_t left = s.bgmFadeLeft;
    if (left == -1)
        return;
    // A total of 0 or below is treated as 1 to avoid dividing by zero.
    const std::int32_t total = s.bgmFadeTotal > 0 ? s.bgmFadeTotal : 1;
    if (SystemState.currentBgm == -1) {
        if (s.prevBgmIsMidi) {
            FadeOutMidi(left, total);
        } else {
            FadeOutAudio(s.prevBgm, s.bgmFadeOutFrom, left, total);
            if (left == 0)
                MdLib::StopSoundHandle(s.prevBgm, 0);
        }
    } else {
        // When both sounds are MIDI, the module plays only the new song, so only the fade-in below
        // drives its volume.
        if (s.prevBgmIsMidi) {
            if (!s.curBgmIsMidi)
                FadeOutMidi(left, total);
        } else {
            // A handle that is returning to its own fade is only faded in, and is not released
            // when the fade ends.
            if (s.prevBgm == s.curBgm)
                s.prevBgm = 0;
            if (s.prevBgm != 0)
                FadeOutAudio(s.prevBgm, s.bgmFadeOutFrom, left, total);
        }
        if (s.curBgmIsMidi) {
            // At the end of a fade toward volume 0, or with master 0, the song is paused instead
            // of being set to a volume.
            if ((s.bgmVolume == 0 || MasterVolume(SoundKind_Bgm) == 0) && left == 0) {
                if (!MidiPaused) {
                    Midi_Pause();
                    MidiPaused = true;
                }
            } else {
                if (MidiPaused && s.bgmVolume != 0) {
                    Midi_Restart();
                    MidiPaused = false;
                }
                const double rising = static_cast<double>(total - left) / total * s.bgmVolume;
                const std::int32_t falling =
                    static_cast<std::int32_t>(static_cast<std::int64_t>(s.bgmFadeInFrom) * left / total);
                // This is the fade-in shape of FadeInAudio mapped as (v - 110) x 1.27; v = 100 at
                // the end gives -12.7, which becomes -12.
                Midi_SetMasterVolume(CompressMidiVolume(Truncate((rising + falling - 110) * 1.27)));
            }
        } else if (s.curBgm != 0) {
            FadeInAudio(s.curBgm, s.bgmVolume, s.bgmFadeInFrom, left, total);
        }
    }
    // The previous handle is cleared before it is released, then let go once its fade has
    // finished.
    if (left == 0 && s.prevBgm != 0) {
        const std::int32_t handle = s.prevBgm;
        s.prevBgm = 0;
        Snd_ReleaseHandle(SoundKind_Bgm, handle);
    }
    StepFade(s.bgmFadeLeft);
}

void UpdateBgs()
{
    SoundManager& s = Sound;
    const std::int32_t left = s.bgsFadeLeft;
    if (left == -1)
        return;
    const std::int32_t total = s.bgsFadeTotal > 0 ? s.bgsFadeTotal : 1;
    if (s.prevBgs == s.curBgs)
        s.prevBgs = 0;
    if (s.prevBgs != 0)
        FadeOutAudio(s.prevBgs, s.bgsFadeOutFrom, left, total);
    if (s.curBgs != 0)
        FadeInAudio(s.curBgs, s.bgsVolume, s.bgsFadeInFrom, left, total);
    if (left == 0 && s.prevBgs != 0) {
        const std::int32_t handle = s.prevBgs;
        s.prevBgs = 0;
        Snd_ReleaseHandle(SoundKind_Bgs, handle);
    }
    StepFade(s.bgsFadeLeft);
}

void EraseQueued(std::size_t i)
{
    SoundManager& s = Sound;
    const auto at = static_cast<std::ptrdiff_t>(i);
    s.seHandles.erase(s.seHandles.begin() + at);
    s.seDelays.erase(s.seDelays.begin() + at);
    // The three vectors are erased together, so an index always names one queued SE.
    s.seTags.erase(s.seTags.begin() + at);
}

void UpdateSeQueue()
{
    SoundManager& s = Sound;
    for (std::size_t i = 0; i < s.seHandles.size(); ++i) {
        const std::int32_t handle = s.seHandles[i];
        if (handle != -1 && MdLib::IsSoundPlaying(handle) <= 0)
            MdLib::StopSoundHandle(handle, 0);
        // Only a delay of exactly 0 starts playback; a positive delay waits, and -1 means already
        // started.
        if (s.seDelays[i] != 0)
            continue;
        // Snd_StopSe erases queue elements, which shifts the indices, so the pass ends here.
        if (handle == -1) {
            Snd_StopSe(s.seTags[i]);
            break;
        }
        // A one-shot in the background: the blocking play type would hold the frame for the
        // whole sound.
        MdLib::StartSoundPlayback(handle, MdLib::SOUND_PLAYTYPE_BACK, 1);
    }
    std::size_t i = 0;
    while (i < s.seHandles.size()) {
        // An SE started this frame still has delay 0, so it survives until the next frame. Clones
        // are deleted, and own handles go through Snd_ReleaseHandle.
        if (s.seDelays[i] < 0 && MdLib::IsSoundPlaying(s.seHandles[i]) <= 0) {
            const std::int32_t handle = s.seHandles[i];
            const std::int32_t tag = s.seTags[i];
            EraseQueued(i);
            if (tag != 0) {
                if (handle > 0)
                    MdLib::DeleteSoundHandle(handle);
            } else {
                Snd_ReleaseHandle(SoundKind_Se, handle);
            }
            continue;
        }
        // Delay 0 becomes -1 to mark that playback was started in the pass above. For example,
        // with frame step 2 a delay of 5 goes 3, 1, 0, then starts, then -1.
        s.seDelays[i] = s.seDelays[i] > 0 ? std::max(0, s.seDelays[i] - EngineSettings_FrameStep()) : -1;
        ++i;
    }
}

// The spare-slot placement of a saved file name (music restore after a load).
std::int32_t RestoreFileEntry(int kind, std::int32_t saved, const std::string& name,
                              const std::array<std::int32_t, 3>& values)
{
    const std::int32_t first = SoundListLength[static_cast<std::size_t>(kind)];
    // A saved list entry is used as it is. -3 or a spare-slot number means the sound came from a
    // file name, which goes into the first spare record.
    if (saved != -3 && saved < first)
        return saved;
    if (name.empty())
        return -1;
    if (!WriteSlotRecord(kind, first, name, values[0], values[1], values[2]))
        return -1;
    Snd_LoadFile(kind, first, name);
    const auto& files = FileMap(kind);
    const auto found = files.find(EngineSettings.dataFolderName + name);
    // The key is the data folder name plus the file name, matching how the file map stores it. The
    // result is 0 when the load failed.
    Sound.entryHandle[static_cast<std::size_t>(kind)][first] = found != files.end() ? found->second : 0;
    // The cursor moves on, so the next sound played by file name takes the following slot.
    ++FileSlotCursor[static_cast<std::size_t>(kind)];
    return first;
}

}  // namespace

void Snd_Play(int kind, std::int32_t entry, std::int32_t fade, std::int32_t position, std::int32_t tag)
{
    if (kind < 0 || kind > 2)
        return;
    if (kind != SoundKind_Se && !Snd_MusicAllowed()) {
        // With music gated off, the entry is only recorded as current, so a later resume can play
        // it.
        if (entry >= -1)
            (kind == SoundKind_Bgm ? SystemState.currentBgm : SystemState.currentBgs) = entry;
        return;
    }
    if (kind == SoundKind_Se && !Snd_EffectsAllowed())
        return;
    if (entry == 65535)
        entry = -1;
    // The MIDI list is registered lazily, before the first play after a reset.
    if (!Sound.listsPrepared)
        Snd_PrepareMidiList();
    // A fade of 0 gives a length of 1, one update at the end values; fade 20 gives 21.
    const std::int32_t fadeLength = std::max(1, fade + 1);
    switch (kind) {
    case SoundKind_Bgm:
        PlayBgm(entry, fade, fadeLength, position);
        break;
    case SoundKind_Bgs:
        PlayBgs(entry, fade, fadeLength, position);
        break;
    default:
        // A negative SE delay is treated as 0.
        PlaySe(entry, std::max(0, fade), tag);
        break;
    }
}

void Snd_StopSe(std::int32_t tag)
{
    SoundManager& s = Sound;
    std::size_t i = 0;
    while (i < s.seHandles.size()) {
        if (tag != -1 && s.seTags[i] != tag) {
            ++i;
            continue;
        }
        const std::int32_t handle = s.seHandles[i];
        const std::int32_t own = s.seTags[i];
        EraseQueued(i);
        // A delayed stop request is only removed from the queue.
        if (handle == -1)
            continue;
        MdLib::StopSoundHandle(handle, 0);
        // Clones are deleted; an own handle is only stopped and stays with its entry.
        if (own != 0 && handle > 0)
            MdLib::DeleteSoundHandle(handle);
    }
    if (tag != 0 && tag != -1)
        return;
    const std::int32_t count = ListDataCount(SoundKind_Se);
    // The data count includes the spare records, so SE played by file name in those slots are
    // stopped too.
    for (const auto& [entry, handle] : s.entryHandle[SoundKind_Se])
        if (entry >= 0 && entry < count && handle != 0)
            MdLib::StopSoundHandle(handle, 0);
    for (const std::int32_t handle : s.reusedSeHandles)
        if (MdLib::IsSoundPlaying(handle) > 0)
            MdLib::StopSoundHandle(handle, 0);
    s.reusedSeHandles.clear();
}

void Snd_UpdateFrame()
{
    // The factor is recomputed every frame from the version code, so a change applies from the
    // next update.
    Sound.volumeFactor = VersionCode() > 210 ? 2.5 : 1.0;
    UpdateBgm();
    UpdateBgs();
    UpdateSeQueue();
}

void Snd_ResumeMusic()
{
    GameSystemState& state = SystemState;
    std::int32_t bgm = state.currentBgm;
    std::int32_t bgs = state.currentBgs;
    // The -100 marker makes the replay differ from the current entry, so PlayBgm and PlayBgs do
    // not skip it.
    state.currentBgm = -100;
    state.currentBgs = -100;
    bgm = RestoreFileEntry(SoundKind_Bgm, bgm, state.bgmFile, state.bgmPlayValues);
    bgs = RestoreFileEntry(SoundKind_Bgs, bgs, state.bgsFile, state.bgsPlayValues);
    // Both sounds fade in over 21 sixtieths of a second.
    Snd_Play(SoundKind_Bgm, bgm, 20, 0, -1);
    Snd_Play(SoundKind_Bgs, bgs, 20, 0, -1);
}
