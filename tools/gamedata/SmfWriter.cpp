/*
 * Each SmfTrack collects (tick, raw bytes) events in any order. WriteSmf copies each track's
 * events and stable-sorts them, so equal ticks keep their insertion order. It turns absolute ticks
 * into variable-length deltas, appends the end-of-track meta event and wraps each body in an MTrk
 * chunk after the MThd header.
 */
#include "SmfWriter.h"

#include <algorithm>

namespace GameData {

namespace {

// Writes the low `bytes` bytes of v, most significant first; 6 with 4 bytes gives 00 00 00 06.
void Big(std::vector<std::uint8_t>& out, std::uint32_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Collects 7-bit groups low first, then emits them high first with bit 7 set on all but the last.
// For example, 200 gives 0x81 0x48, and 0 gives the single byte 0x00.
void VarLen(std::vector<std::uint8_t>& out, std::uint32_t v) {
    std::uint8_t groups[5];
    int n = 0;
    do {
        groups[n++] = static_cast<std::uint8_t>(v & 0x7F);
        v >>= 7;
    } while (v != 0);
    while (n-- > 0) out.push_back(static_cast<std::uint8_t>(groups[n] | (n > 0 ? 0x80 : 0)));
}

std::uint8_t Byte(int v) { return static_cast<std::uint8_t>(v); }

}  // namespace

void SmfTrack::NoteOn(std::uint32_t tick, int channel, int note, int velocity) {
    events.push_back({tick, {Byte(0x90 | channel), Byte(note), Byte(velocity)}});
}

void SmfTrack::NoteOff(std::uint32_t tick, int channel, int note) {
    events.push_back({tick, {Byte(0x80 | channel), Byte(note), 0}});
}

void SmfTrack::Program(std::uint32_t tick, int channel, int program) {
    events.push_back({tick, {Byte(0xC0 | channel), Byte(program)}});
}

void SmfTrack::Controller(std::uint32_t tick, int channel, int controller, int value) {
    events.push_back({tick, {Byte(0xB0 | channel), Byte(controller), Byte(value)}});
}

void SmfTrack::Tempo(std::uint32_t tick, std::uint32_t usPerQuarter) {
    // Only the low 24 bits of usPerQuarter are stored, big-endian; 500000 becomes 07 A1 20.
    events.push_back({tick, {0xFF, 0x51, 3, Byte(usPerQuarter >> 16), Byte(usPerQuarter >> 8), Byte(usPerQuarter)}});
}

std::vector<std::uint8_t> WriteSmf(int division, const std::vector<SmfTrack>& tracks, std::uint32_t endTick) {
    std::vector<std::uint8_t> out = {'M', 'T', 'h', 'd'};
    Big(out, 6, 4);
    // No tracks also gives format 0.
    Big(out, tracks.size() > 1 ? 1 : 0, 2);
    Big(out, static_cast<std::uint32_t>(tracks.size()), 2);
    Big(out, static_cast<std::uint32_t>(division), 2);
    for (const SmfTrack& track : tracks) {
        std::vector<SmfTrack::Event> events = track.events;
        std::stable_sort(events.begin(), events.end(),
                         [](const SmfTrack::Event& a, const SmfTrack::Event& b) { return a.tick < b.tick; });
        std::vector<std::uint8_t> body;
        std::uint32_t at = 0;
        for (const SmfTrack::Event& e : events) {
            VarLen(body, e.tick - at);
            at = e.tick;
            body.insert(body.end(), e.bytes.begin(), e.bytes.end());
        }
        // The final delta never goes negative: with the last event at 480 and endTick 960 it is
        // 480, and with endTick 0 it is 0.
        VarLen(body, std::max(at, endTick) - at);
        body.insert(body.end(), {0xFF, 0x2F, 0x00});
        out.insert(out.end(), {'M', 'T', 'r', 'k'});
        Big(out, static_cast<std::uint32_t>(body.size()), 4);
        out.insert(out.end(), body.begin(), body.end());
    }
    return out;
}

}  // namespace GameData
