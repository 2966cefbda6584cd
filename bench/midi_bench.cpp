// The MIDI player module: one second of a four-channel song rendered through
// the module (as the sound output's extra source hears it), against the same
// events given by hand to a FluidSynth synthesiser of the same settings and
// rendered with fluid_synth_write_float in the same pieces: the module's own
// cost is its sequencing and mixing on top of the synthesis.
#include <benchmark/benchmark.h>

#include <fluidsynth.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "GuruGuruSmf.h"
#include "SmfWriter.h"
#include "Win32Kernel.h"
#include "Win32Sound.h"

namespace {

constexpr int kRate = 44100;
constexpr int kDivision = 480;
constexpr int kBlock = 512;
constexpr int kPrograms[4] = {0, 24, 32, 73};  // piano, guitar, bass, flute

struct Note {
  std::uint32_t on, off;
  int channel, note;
};

// Eighth notes on four channels for one second at 120 bpm: 4 × 4 notes.
std::vector<Note> Notes() {
  std::vector<Note> out;
  for (int c = 0; c < 4; ++c) {
    for (int i = 0; i < 4; ++i) {
      const std::uint32_t on = static_cast<std::uint32_t>(i) * kDivision / 2;
      out.push_back({on, on + kDivision / 2 - 10, c, 48 + 7 * c + 2 * i});
    }
  }
  return out;
}

std::vector<std::uint8_t> Song() {
  GameData::SmfTrack t;
  t.Tempo(0, 500000);
  for (int c = 0; c < 4; ++c) t.Program(0, c, kPrograms[c]);
  for (const Note& n : Notes()) {
    t.NoteOn(n.on, n.channel, n.note, 100);
    t.NoteOff(n.off, n.channel, n.note);
  }
  return GameData::WriteSmf(kDivision, {t}, 2 * kDivision);
}

void BM_ModuleRendersOneSecond(benchmark::State& state) {
  HMODULE module = LoadLibraryW(u"GuruGuruSMF4.dll");
  if (module == nullptr) {
    state.SkipWithError("the MIDI module did not load");
    return;
  }
  auto proc = [&](const char* name) { return reinterpret_cast<void (*)()>(GetProcAddress(module, name)); };
  auto open = reinterpret_cast<GGS4OpenDeviceFn>(proc("GGS4OpenDevice"));
  auto add = reinterpret_cast<GGS4AddListFromMemoryFn>(proc("GGS4AddListFromMemory"));
  auto play = reinterpret_cast<GGS4PlayFn>(proc("GGS4Play"));
  auto close = reinterpret_cast<GGS4CloseDeviceFn>(proc("GGS4CloseDevice"));
  const auto song = Song();
  open(-1, nullptr);
  add(song.data(), static_cast<int>(song.size()), 1, 1);
  std::vector<float> mix(static_cast<std::size_t>(kBlock) * 2);
  for (auto _ : state) {
    play(0, 1, 0, 0, 0);
    for (int at = 0; at < kRate; at += kBlock) {
      Platform::Audio::MixExtraSources(mix.data(), std::min(kBlock, kRate - at));
    }
    benchmark::DoNotOptimize(mix.data());
  }
  close();
  FreeLibrary(module);
}
BENCHMARK(BM_ModuleRendersOneSecond)->Unit(benchmark::kMillisecond);

void BM_BaselineSynthOneSecond(benchmark::State& state) {
  fluid_set_log_function(FLUID_WARN, nullptr, nullptr);
  fluid_set_log_function(FLUID_INFO, nullptr, nullptr);
  fluid_settings_t* settings = new_fluid_settings();
  fluid_settings_setnum(settings, "synth.sample-rate", kRate);
  fluid_settings_setint(settings, "synth.midi-channels", 32);
  fluid_settings_setint(settings, "synth.dynamic-sample-loading", 1);
  fluid_synth_t* synth = new_fluid_synth(settings);
  if (fluid_synth_sfload(synth, "/usr/share/sounds/sf2/FluidR3_GM.sf2", 1) == FLUID_FAILED) {
    state.SkipWithError("no soundfont");
    return;
  }
  // Events at their frames: 120 bpm, so a tick is 500000 / 480 µs.
  struct Timed {
    int frame, channel, note;
    bool on;
  };
  std::vector<Timed> events;
  for (const Note& n : Notes()) {
    events.push_back({static_cast<int>(n.on * 500000.0 / kDivision * kRate / 1e6), n.channel, n.note, true});
    events.push_back({static_cast<int>(n.off * 500000.0 / kDivision * kRate / 1e6), n.channel, n.note, false});
  }
  std::stable_sort(events.begin(), events.end(), [](const Timed& a, const Timed& b) { return a.frame < b.frame; });
  std::vector<float> out(static_cast<std::size_t>(kBlock) * 2);
  for (auto _ : state) {
    fluid_synth_system_reset(synth);
    for (int c = 0; c < 4; ++c) fluid_synth_program_change(synth, c, kPrograms[c]);
    std::size_t next = 0;
    int frame = 0;
    while (frame < kRate) {
      while (next < events.size() && events[next].frame <= frame) {
        const Timed& e = events[next++];
        if (e.on) fluid_synth_noteon(synth, e.channel, e.note, 100);
        else fluid_synth_noteoff(synth, e.channel, e.note);
      }
      int n = std::min(kBlock, kRate - frame);
      if (next < events.size()) n = std::min(n, std::max(1, events[next].frame - frame));
      fluid_synth_write_float(synth, n, out.data(), 0, 2, out.data(), 1, 2);
      frame += n;
    }
    benchmark::DoNotOptimize(out.data());
  }
  delete_fluid_synth(synth);
  delete_fluid_settings(settings);
}
BENCHMARK(BM_BaselineSynthOneSecond)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
