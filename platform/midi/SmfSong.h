// A standard MIDI file read into one time-ordered list of the events a
// synthesiser needs, with each event's song time worked out from the file's
// tempo map.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Platform::Midi {

struct SmfEvent {
  std::int64_t tick = 0;
  double timeUs = 0.0;        // song time at master tempo 1.0
  std::uint8_t status = 0;    // 0x80 … 0xEF, or 0xF0 for a system-exclusive message
  std::uint8_t data1 = 0;
  std::uint8_t data2 = 0;
  std::uint32_t sysexOffset = 0;  // into SmfSong::sysex, for 0xF0
  std::uint32_t sysexLength = 0;
};

struct SmfTempoPoint {
  std::int64_t tick = 0;
  double timeUs = 0.0;
  double usPerQuarter = 500000.0;
};

struct SmfSong {
  int format = 0;
  int division = 96;          // ticks per quarter note; for SMPTE time, ticks per second
  bool smpte = false;
  std::vector<SmfEvent> events;
  std::vector<std::uint8_t> sysex;   // bodies of the system-exclusive messages, without F0/F7
  std::vector<SmfTempoPoint> tempo;  // at least one point, at tick 0
  std::int64_t totalTick = 0;        // the last track end
  double lengthUs = 0.0;
  std::int64_t loopTick = -1;        // the first controller 111
  double loopUs = 0.0;

  double TickToUs(std::int64_t tick) const;
  std::int64_t UsToTick(double us) const;
  // The song's tempo at a song time, microseconds per quarter note.
  double TempoAt(double us) const;
};

// Reads a standard MIDI file (formats 0, 1 and 2). False with a reason for
// anything that is not one, or is cut short; nothing is read past `size`.
bool ParseSmf(const std::uint8_t* data, std::size_t size, SmfSong* song, std::string* error);

}  // namespace Platform::Midi
