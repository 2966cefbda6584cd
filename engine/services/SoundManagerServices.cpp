// Plugs the sound manager into the scene, the map, the interpreter and the string
// command's sound-length query.

#include "data/SceneServices.h"
#include "interpreter/EventDispatcher.h"
#include "interpreter/InterpreterServices.h"
#include "map/GameSystemState.h"
#include "map/MapHooks.h"
#include "map/MapUpdate.h"
#include "services/SoundCommand.h"
#include "services/SoundManager.h"
#include "services/SoundManagerInternal.h"

namespace {

// The map start's volume of a kind, taking effect at the next update.
void ApplyMapVolume(int kind, std::int32_t percent)
{
    // The fade state is reset to a finished one-step fade that starts from the current volume, so
    // no earlier fade keeps moving it.
    SoundManager& s = Sound;
    if (kind == SoundKind_Bgm) {
        s.bgmFadeInFrom = s.bgmVolume;
        s.bgmFadeLeft = 0;
        s.bgmFadeTotal = 1;
        // The raw percent is kept apart from the computed volume; system value 95 reads it back,
        // and 97 reads the BGS branch's copy.
        SystemState.bgmPlayValues[0] = percent;
        // The stored volume combines the percent with this kind's master volume. Kinds other than
        // BGM and BGS change nothing.
        s.bgmVolume = SoundDetail::TargetVolume(percent, SoundDetail::MasterVolume(SoundKind_Bgm));
    } else if (kind == SoundKind_Bgs) {
        s.bgsFadeInFrom = s.bgsVolume;
        s.bgsFadeLeft = 0;
        s.bgsFadeTotal = 1;
        SystemState.bgsPlayValues[0] = percent;
        s.bgsVolume = SoundDetail::TargetVolume(percent, SoundDetail::MasterVolume(SoundKind_Bgs));
    }
}

}  // namespace

void Snd_InstallServices()
{
    SceneServiceTable& scene = SceneServices;
    // Stopping is a play of entry -1 with zero fade and zero position.
    scene.Snd_StopKind = [](int kind) { Snd_Play(kind, -1, 0, 0, -1); };
    scene.Snd_FrameUpdate = &Snd_UpdateFrame;
    scene.Snd_Rebuild = &Snd_Rebuild;
    scene.Snd_CountLists = &Snd_CountLists;
    // Any nonzero flag counts as true.
    scene.Snd_FreeUnused = [](int flag) { Snd_FreeUnused(flag != 0); };
    scene.Snd_StopSe = [] { Snd_StopSe(0); };
    scene.Midi_Stop = &Midi_Stop;
    scene.Snd_ResumeMusic = &Snd_ResumeMusic;
    scene.Snd_PlaySeEntry = [](int entry) { Snd_PlaySeEntry(entry); };

    MapHooks.playSound = [](std::int32_t kind, std::int32_t entry, std::int32_t fade, std::int32_t position,
                            std::int32_t tag) { Snd_Play(kind, entry, fade, position, tag); };
    MapSoundHookTable& map = MapSoundHooks;
    map.execCommand = [](int kind, const std::string& text) {
        return Snd_ExecCommand(kind, 5, 0, 100, 100, 0, text);
    };
    // The hook above passes every argument through, but map plays always use fade 5, position 0
    // and tag -1.
    map.play = [](int kind, std::int32_t entry) { Snd_Play(kind, entry, 5, 0, -1); };
    // The kind is ignored, so every kind reads the same last file volume.
    map.commandVolume = [](int) { return LastFileSoundVolume; };
    // Any kind other than BGM reads the BGS percent, and the setter below writes it.
    map.lastEntryVolume = [](int kind) { return kind == SoundKind_Bgm ? BgmVolumePercent : BgsVolumePercent; };
    map.setLastEntryVolume = [](int kind, std::int32_t volume) {
        (kind == SoundKind_Bgm ? BgmVolumePercent : BgsVolumePercent) = volume;
    };
    map.applyVolume = &ApplyMapVolume;
    map.refreshTables = [] { Snd_RefreshTables(); };

    EvServices.Sound_GetLengthMs = &Snd_GetLengthMs;
    EvHandlers.EvCmd_Sound = &EvCmd_Sound;
}
