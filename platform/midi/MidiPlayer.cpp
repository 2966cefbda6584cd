// One FluidSynth synthesiser, made when the module is loaded and deleted when
// it is freed, once its source has left the sound output. Events go to the
// synthesiser at their frame: a block is rendered in pieces that end where the
// next event is due, so timing is exact to the sample at any master tempo.
// The soundfont loads its samples on demand; the presets a song names are
// selected on spare channels when the song is added, so their samples are
// read on the caller's thread rather than the device's.
// The master volume scales the rendered output, as the fade does, and never
// reaches the synthesiser's gain: FluidSynth ends a voice begun at gain 0 (it
// lies below the noise floor), so a note begun at the bottom volume would stay
// silent when the volume rises.
#include "MidiPlayer.h"

#include <fluidsynth.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "SmfSong.h"
#include "Win32Sound.h"

namespace Platform::Midi {

namespace {

constexpr int kSongChannels = 16;
constexpr int kPreloadChannels = 16;  // channels 16 … 31 hold the presets of the songs added
constexpr int kDrumChannel = 9;
constexpr double kBaseGain = 0.2;     // FluidSynth's own default
constexpr int kChunkFrames = 512;
// Far more than any song sends at once (every note of all 16 channels and their controllers).
constexpr int kMaxEventsPerBlock = 1024;
// A master volume change is spread over this many frames, so that the steps of
// a fade do not click (FluidSynth spreads its own gain changes so).
constexpr int kVolumeRampFrames = 64;

const char* const kSoundfonts[] = {
    "/usr/share/sounds/sf2/default-GM.sf2",
    "/usr/share/sounds/sf2/FluidR3_GM.sf2",
};

struct Player {
  std::mutex lock;
  fluid_settings_t* settings = nullptr;
  fluid_synth_t* synth = nullptr;
  int soundfont = -1;
  int extraSource = 0;
  std::map<int, std::shared_ptr<const SmfSong>> list;

  std::shared_ptr<const SmfSong> song;
  int key = 0;
  int state = GGS4_STOPPED;
  bool loop = false;
  int keyShift = 0;
  double positionUs = 0.0;
  std::size_t next = 0;
  int loopCount = 0;
  double tempo = 1.0;
  int volume = 0;
  double volumeGain = 1.0;   // the master volume's factor at the current frame
  double volumeTarget = 1.0; // ((127 + volume) / 127)^2
  double volumeStep = 0.0;   // per frame, while volumeGain moves to volumeTarget
  double fade = 1.0;       // the fade's current factor
  double fadeStep = 0.0;   // per second; negative while fading out
  std::vector<float> scratch;
};

// Made on first use and never destroyed: the device thread can still be
// rendering while the process ends.
Player& P() {
  static Player* player = new Player;
  return *player;
}

int Shifted(const Player& p, const SmfEvent& e) {
  if ((e.status & 0x0F) == kDrumChannel) return e.data1;
  return e.data1 + p.keyShift;
}

// Sends one event; with `notes` false only what changes a channel's state
// (used to bring the channels to a start position).
void Send(Player& p, const SmfEvent& e, bool notes) {
  const int channel = e.status & 0x0F;
  switch (e.status & 0xF0) {
    case 0x80:
    case 0x90: {
      if (!notes) return;
      const int note = Shifted(p, e);
      if (note < 0 || note > 127) return;
      if ((e.status & 0xF0) == 0x90 && e.data2 > 0) {
        fluid_synth_noteon(p.synth, channel, note, e.data2);
      } else {
        fluid_synth_noteoff(p.synth, channel, note);
      }
      return;
    }
    case 0xA0: {
      if (!notes) return;
      const int note = Shifted(p, e);
      if (note >= 0 && note <= 127) fluid_synth_key_pressure(p.synth, channel, note, e.data2);
      return;
    }
    case 0xB0:
      fluid_synth_cc(p.synth, channel, e.data1, e.data2);
      return;
    case 0xC0:
      fluid_synth_program_change(p.synth, channel, e.data1);
      return;
    case 0xD0:
      fluid_synth_channel_pressure(p.synth, channel, e.data1);
      return;
    case 0xE0:
      fluid_synth_pitch_bend(p.synth, channel, e.data1 | (e.data2 << 7));
      return;
    case 0xF0:
      if (e.status == 0xF0 && e.sysexLength > 0) {
        const char* body = reinterpret_cast<const char*>(p.song->sysex.data() + e.sysexOffset);
        fluid_synth_sysex(p.synth, body, static_cast<int>(e.sysexLength), nullptr, nullptr, nullptr, 0);
      }
      return;
    default:
      return;
  }
}

void SilenceSongChannels(Player& p) {
  for (int c = 0; c < kSongChannels; ++c) fluid_synth_all_notes_off(p.synth, c);
}

// Moves the song to a song time: the channels get every state change before
// it, the notes start from there.
void SeekTo(Player& p, double us) {
  SilenceSongChannels(p);
  const auto& events = p.song->events;
  p.next = 0;
  while (p.next < events.size() && events[p.next].timeUs < us) Send(p, events[p.next++], false);
  p.positionUs = us;
}

void StopNow(Player& p) {
  if (p.state != GGS4_STOPPED) SilenceSongChannels(p);
  p.state = GGS4_STOPPED;
  p.song.reset();
  p.key = 0;
  p.fadeStep = 0.0;
}

// Renders `frames` frames and adds them, scaled by the fade and the master
// volume, into `mix`. The volume's factor lands exactly on its target (0 at
// the bottom volume: exact zeros).
void Synthesise(Player& p, float* mix, int frames, int rate) {
  if (frames <= 0) return;
  const double step = p.fadeStep / rate;
  p.scratch.resize(static_cast<std::size_t>(frames) * 2);
  fluid_synth_write_float(p.synth, frames, p.scratch.data(), 0, 2, p.scratch.data(), 1, 2);
  for (int i = 0; i < frames; ++i) {
    if (p.fadeStep != 0.0) {
      p.fade = std::clamp(p.fade + step, 0.0, 1.0);
      if (p.fade == 1.0 && p.fadeStep > 0.0) p.fadeStep = 0.0;
    }
    if (p.volumeGain != p.volumeTarget) {
      p.volumeGain += p.volumeStep;
      const bool reached = p.volumeStep > 0.0 ? p.volumeGain >= p.volumeTarget : p.volumeGain <= p.volumeTarget;
      if (reached) p.volumeGain = p.volumeTarget;
    }
    const float f = static_cast<float>(p.fade * p.volumeGain);
    mix[2 * i] += p.scratch[2 * i] * f;
    mix[2 * i + 1] += p.scratch[2 * i + 1] * f;
  }
}

// The presets a song selects, in the order it first selects them, held on the
// spare channels so that their samples are in memory before it plays.
void PreloadPresets(Player& p, const SmfSong& song) {
  std::set<std::pair<int, int>> seen;
  int bank[kSongChannels] = {};
  int spare = kSongChannels;
  for (const SmfEvent& e : song.events) {
    const int c = e.status & 0x0F;
    if ((e.status & 0xF0) == 0xB0 && e.data1 == 0) bank[c] = e.data2;
    if ((e.status & 0xF0) != 0xC0) continue;
    const int b = c == kDrumChannel ? 128 : bank[c];
    if (!seen.insert({b, e.data1}).second) continue;
    if (fluid_synth_program_select(p.synth, spare, p.soundfont, b, e.data1) == FLUID_OK) ++spare;
    if (spare == kSongChannels + kPreloadChannels) break;
  }
}

}  // namespace

bool StartSynthesiser() {
  Player& p = P();
  std::lock_guard<std::mutex> guard(p.lock);
  if (p.synth != nullptr) return true;
  // FluidSynth's information and warnings are not the program's to print.
  fluid_set_log_function(FLUID_WARN, nullptr, nullptr);
  fluid_set_log_function(FLUID_INFO, nullptr, nullptr);
  fluid_set_log_function(FLUID_DBG, nullptr, nullptr);
  fluid_settings_t* settings = new_fluid_settings();
  if (settings == nullptr) return false;
  fluid_settings_setnum(settings, "synth.sample-rate", 44100.0);
  fluid_settings_setint(settings, "synth.midi-channels", kSongChannels + kPreloadChannels);
  fluid_settings_setint(settings, "synth.dynamic-sample-loading", 1);
  fluid_settings_setnum(settings, "synth.gain", kBaseGain);
  fluid_synth_t* synth = new_fluid_synth(settings);
  if (synth == nullptr) {
    delete_fluid_settings(settings);
    return false;
  }
  int soundfont = FLUID_FAILED;
  for (const char* path : kSoundfonts) {
    soundfont = fluid_synth_sfload(synth, path, 1);
    if (soundfont != FLUID_FAILED) break;
  }
  if (soundfont == FLUID_FAILED) {
    delete_fluid_synth(synth);
    delete_fluid_settings(settings);
    return false;
  }
  p.settings = settings;
  p.synth = synth;
  p.soundfont = soundfont;
  return true;
}

void Render(float* mix, int frames, int rate) {
  Player& p = P();
  std::lock_guard<std::mutex> guard(p.lock);
  if (p.synth == nullptr || frames <= 0 || rate <= 0) return;
  // Stopped or paused, the synthesiser still runs: released notes and the
  // reverb ring out (a synthesiser with no voice costs next to nothing).
  const double usPerFrame = 1000000.0 * p.tempo / rate;
  int done = 0;
  // What one block costs is bounded, whatever the file: the synthesiser takes at most
  // kMaxEventsPerBlock events a block (the song's clock stands still while more are due,
  // so a file of thousands of notes at one instant plays late instead of stalling the
  // device), and the song goes back to its loop point at most once a block (each return
  // sends a whole pass again; a loop far shorter than a block would send it for every
  // frame). A second end within the block waits for the next one.
  int sent = 0;
  bool looped = false;
  while (done < frames && p.state == GGS4_PLAYING) {
    const auto& events = p.song->events;
    while (p.next < events.size() && events[p.next].timeUs <= p.positionUs && sent < kMaxEventsPerBlock) {
      Send(p, events[p.next++], true);
      ++sent;
    }
    if (p.next < events.size() && events[p.next].timeUs <= p.positionUs) break;
    if (p.next >= events.size() && p.positionUs >= p.song->lengthUs) {
      const double from = p.song->loopTick >= 0 ? p.song->loopUs : 0.0;
      if (p.loop && p.song->lengthUs > from) {
        if (looped) break;
        SeekTo(p, from);
        ++p.loopCount;
        looped = true;
        continue;
      }
      StopNow(p);
      break;
    }
    const double due = p.next < events.size() ? events[p.next].timeUs : p.song->lengthUs;
    const double toEvent = std::ceil((due - p.positionUs) / usPerFrame);
    int n = std::min(frames - done, kChunkFrames);
    if (toEvent < n) n = std::max(1, static_cast<int>(toEvent));
    Synthesise(p, mix + 2 * done, n, rate);
    p.positionUs += n * usPerFrame;
    done += n;
    if (p.fadeStep < 0.0 && p.fade <= 0.0) StopNow(p);
  }
  if (done < frames) Synthesise(p, mix + 2 * done, frames - done, rate);
}

namespace {
void RenderSource(float* mix, int frames, int rate, void*) { Render(mix, frames, rate); }
}  // namespace

int OpenDevice(int, HWND) {
  Player& p = P();
  {
    std::lock_guard<std::mutex> guard(p.lock);
    if (p.synth == nullptr) return GGS4_NO_DEVICE;
    if (p.extraSource > 0) return GGS4_OK;
  }
  const int id = Platform::Audio::AddAudioExtraSource(RenderSource, nullptr);
  std::lock_guard<std::mutex> guard(p.lock);
  p.extraSource = id;
  return id > 0 ? GGS4_OK : GGS4_NO_DEVICE;
}

int CloseDevice() {
  Player& p = P();
  int id;
  {
    std::lock_guard<std::mutex> guard(p.lock);
    StopNow(p);
    id = p.extraSource;
    p.extraSource = 0;
  }
  // Outside the player's lock: removal waits for a running render, which
  // takes that lock.
  if (id > 0) Platform::Audio::RemoveAudioExtraSource(id);
  return GGS4_OK;
}

void Unload() {
  CloseDevice();
  Player& p = P();
  std::lock_guard<std::mutex> guard(p.lock);
  // No call leaves FluidSynth silent at once: a reset lets the sounding notes
  // ring on through their release, and turning every sound off still leaves
  // the reverb's tail for the next blocks. The next holder would hear the last
  // song's end, so the next load makes a new synthesiser, as the first did.
  if (p.synth != nullptr) delete_fluid_synth(p.synth);
  if (p.settings != nullptr) delete_fluid_settings(p.settings);
  p.synth = nullptr;
  p.settings = nullptr;
  p.soundfont = -1;
  p.list.clear();
  p.song.reset();
  p.key = 0;
  p.state = GGS4_STOPPED;
  p.loop = false;
  p.keyShift = 0;
  p.positionUs = 0.0;
  p.next = 0;
  p.loopCount = 0;
  p.tempo = 1.0;
  p.volume = 0;
  p.volumeGain = 1.0;
  p.volumeTarget = 1.0;
  p.volumeStep = 0.0;
  p.fade = 1.0;
  p.fadeStep = 0.0;
}

int Play(int option, int key, int seekMs, int fadeInMs, int keyShift) {
  Player& p = P();
  std::lock_guard<std::mutex> guard(p.lock);
  if (p.extraSource <= 0) return GGS4_NO_DEVICE;
  auto it = p.list.find(key);
  if (it == p.list.end()) return GGS4_NOT_FOUND;
  StopNow(p);
  // A new song starts from the synthesiser's initial state: no sound,
  // controllers reset, bank and program 0 (the drum kit on channel 10), and
  // effect units emptied (they would give back a remnant of the last song).
  // The reset lets go of the held presets: the song's are taken again.
  fluid_synth_system_reset(p.synth);
  // Nothing sounds after the reset: the volume needs no ramp.
  p.volumeGain = p.volumeTarget;
  PreloadPresets(p, *it->second);
  p.song = it->second;
  p.key = key;
  p.loop = (option & GGS4_PLAY_LOOP) != 0;
  p.keyShift = std::clamp(keyShift, -127, 127);
  p.loopCount = 0;
  SeekTo(p, std::clamp(static_cast<double>(seekMs) * 1000.0, 0.0, p.song->lengthUs));
  p.state = GGS4_PLAYING;
  if (fadeInMs > 0) {
    p.fade = 0.0;
    p.fadeStep = 1000.0 / fadeInMs;
  } else {
    p.fade = 1.0;
    p.fadeStep = 0.0;
  }
  return GGS4_OK;
}

int Stop(int fadeOutMs) {
  Player& p = P();
  std::lock_guard<std::mutex> guard(p.lock);
  if (fadeOutMs > 0 && p.state == GGS4_PLAYING) {
    p.fadeStep = -1000.0 / fadeOutMs;
    return GGS4_OK;
  }
  StopNow(p);
  return GGS4_OK;
}

int Pause() {
  Player& p = P();
  std::lock_guard<std::mutex> guard(p.lock);
  if (p.state != GGS4_PLAYING) return GGS4_OK;
  SilenceSongChannels(p);
  p.state = GGS4_PAUSED;
  return GGS4_OK;
}

int Restart() {
  Player& p = P();
  std::lock_guard<std::mutex> guard(p.lock);
  if (p.state == GGS4_PAUSED) p.state = GGS4_PLAYING;
  return GGS4_OK;
}

int SetMasterTempo(float factor) {
  if (!(factor > 0.0f) || !std::isfinite(factor)) return GGS4_BAD_ARGUMENT;
  Player& p = P();
  std::lock_guard<std::mutex> guard(p.lock);
  p.tempo = factor;
  return GGS4_OK;
}

int SetMasterVolume(int volume) {
  Player& p = P();
  std::lock_guard<std::mutex> guard(p.lock);
  p.volume = std::clamp(volume, -127, 0);
  const double g = (127.0 + p.volume) / 127.0;
  p.volumeTarget = g * g;
  p.volumeStep = (p.volumeTarget - p.volumeGain) / kVolumeRampFrames;
  return GGS4_OK;
}

int GetPlayerStatus(GGS4PLAYERSTATUS* status, int size) {
  if (status == nullptr || size < 0) return GGS4_BAD_ARGUMENT;
  Player& p = P();
  GGS4PLAYERSTATUS s{};
  {
    std::lock_guard<std::mutex> guard(p.lock);
    s.state = p.state;
    s.loopCount = p.loopCount;
    if (p.song != nullptr) {
      s.key = p.key;
      const double us = std::min(p.positionUs, p.song->lengthUs);
      s.tick = static_cast<std::int32_t>(std::min<std::int64_t>(p.song->UsToTick(us), INT32_MAX));
      s.time = static_cast<std::int32_t>(std::min(us / 1000.0, 2147483647.0));
      s.tempo = static_cast<std::int32_t>(p.song->TempoAt(us));
    }
  }
  std::memcpy(status, &s, std::min<std::size_t>(static_cast<std::size_t>(size), sizeof s));
  return GGS4_OK;
}

int AddListFromMemory(const void* image, int size, int, int key) {
  if (image == nullptr || size <= 0) return GGS4_BAD_ARGUMENT;
  auto song = std::make_shared<SmfSong>();
  if (!ParseSmf(static_cast<const std::uint8_t*>(image), static_cast<std::size_t>(size), song.get(), nullptr)) {
    return GGS4_BAD_DATA;
  }
  Player& p = P();
  std::lock_guard<std::mutex> guard(p.lock);
  if (p.key == key && p.song != nullptr) StopNow(p);
  if (p.synth != nullptr) PreloadPresets(p, *song);
  p.list[key] = std::move(song);
  return GGS4_OK;
}

int DeleteListItem(int key) {
  Player& p = P();
  std::lock_guard<std::mutex> guard(p.lock);
  auto it = p.list.find(key);
  if (it == p.list.end()) return GGS4_NOT_FOUND;
  if (p.key == key && p.song != nullptr) StopNow(p);
  p.list.erase(it);
  return GGS4_OK;
}

int ClearList() {
  Player& p = P();
  std::lock_guard<std::mutex> guard(p.lock);
  StopNow(p);
  p.list.clear();
  return GGS4_OK;
}

int GetSmfInformation(GGS4SMFINFORMATION* info, int size, int key) {
  if (info == nullptr || size < 0) return GGS4_BAD_ARGUMENT;
  Player& p = P();
  GGS4SMFINFORMATION s{};
  {
    std::lock_guard<std::mutex> guard(p.lock);
    auto it = p.list.find(key);
    if (it == p.list.end()) return GGS4_NOT_FOUND;
    const SmfSong& song = *it->second;
    s.timeBase = song.division;
    s.totalTick = static_cast<std::int32_t>(std::min<std::int64_t>(song.totalTick, INT32_MAX));
    s.totalTime = static_cast<std::int32_t>(std::min(song.lengthUs / 1000.0, 2147483647.0));
    s.loopTick = song.loopTick >= 0 ? static_cast<std::int32_t>(std::min<std::int64_t>(song.loopTick, INT32_MAX)) : -1;
    s.loopTime = song.loopTick >= 0 ? static_cast<std::int32_t>(std::min(song.loopUs / 1000.0, 2147483647.0)) : -1;
  }
  std::memcpy(info, &s, std::min<std::size_t>(static_cast<std::size_t>(size), sizeof s));
  return GGS4_OK;
}

}  // namespace Platform::Midi
