#pragma once

// Our writer of standard MIDI files, for the MIDI player's tests, its benchmark and games
// that play MIDI music: tracks of channel messages, tempo changes and controller 111 loop
// points at given ticks, written as a format 0 or 1 file.

#include <cstdint>
#include <vector>

namespace GameData {

struct SmfTrack {
    struct Event {
        std::uint32_t tick;
        std::vector<std::uint8_t> bytes;  // a channel message, or FF type length data for a meta event
    };
    std::vector<Event> events;

    void NoteOn(std::uint32_t tick, int channel, int note, int velocity);
    void NoteOff(std::uint32_t tick, int channel, int note);
    void Program(std::uint32_t tick, int channel, int program);
    void Controller(std::uint32_t tick, int channel, int controller, int value);
    // Microseconds per quarter note.
    void Tempo(std::uint32_t tick, std::uint32_t usPerQuarter);
};

// The file: division ticks per quarter note; one track gives format 0, more format 1.
// Events of a track are written in tick order (stable); each track ends at
// max(its last event, endTick).
std::vector<std::uint8_t> WriteSmf(int division, const std::vector<SmfTrack>& tracks, std::uint32_t endTick = 0);

}  // namespace GameData
