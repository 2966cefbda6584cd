// The file's chunks are read with every length checked against what is left;
// tracks are merged by tick, keeping track order and then file order among
// events of one tick, which is what a sequencer of the format does.
#include "SmfSong.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <tuple>

namespace Platform::Midi {

namespace {

// A cursor over one byte range: every read checks what is left first and returns false instead of
// reading past the end, and a failed Byte, Peek, Big or Skip leaves the position where it was.
class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  std::size_t Left() const { return size_ - pos_; }
  std::size_t Position() const { return pos_; }
  bool Byte(std::uint8_t* out) {
    if (pos_ >= size_) return false;
    *out = data_[pos_++];
    return true;
  }
  bool Peek(std::uint8_t* out) const {
    if (pos_ >= size_) return false;
    *out = data_[pos_];
    return true;
  }
  // Reads `bytes` bytes as one big-endian number, so 00 00 00 06 gives 6; file headers and chunk
  // lengths are stored this way.
  bool Big(int bytes, std::uint32_t* out) {
    if (Left() < static_cast<std::size_t>(bytes)) return false;
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | data_[pos_++];
    *out = v;
    return true;
  }
  // A variable-length quantity: at most four bytes, seven bits each.
  bool VarLen(std::uint32_t* out) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      std::uint8_t b;
      if (!Byte(&b)) return false;
      // Each byte adds seven bits, high bits first: 0x81 0x00 gives (1 << 7) | 0 = 128; a byte
      // without bit 7 ends the number, and a fourth byte that still has it fails after consuming
      // all four.
      v = (v << 7) | (b & 0x7F);
      if ((b & 0x80) == 0) {
        *out = v;
        return true;
      }
    }
    return false;
  }
  bool Skip(std::size_t bytes) {
    if (Left() < bytes) return false;
    pos_ += bytes;
    return true;
  }
  const std::uint8_t* Here() const { return data_ + pos_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// A parsed event with its sort keys: `track` is the track's index among the MTrk chunks, and
// `order` is how many events and tempo changes had been recorded before it, so it grows in file
// order.
struct RawEvent {
  SmfEvent event;
  int track;
  std::size_t order;
};

// A tempo change carries the same keys as an event, so both lists are merged by one rule.
struct RawTempo {
  std::int64_t tick;
  int track;
  std::size_t order;
  double usPerQuarter;
};

// Stores the reason when `error` is not null and returns false, so a caller can return Fail(...)
// in one step.
bool Fail(std::string* error, const char* reason) {
  if (error != nullptr) *error = reason;
  return false;
}

// Program change (0xC0) and channel pressure (0xD0) carry one data byte; every other channel
// message carries two.
int ChannelDataBytes(std::uint8_t status) {
  const std::uint8_t kind = status & 0xF0;
  return (kind == 0xC0 || kind == 0xD0) ? 1 : 2;
}

// One track chunk's body into the raw lists.
bool ReadTrack(Reader& r, int track, std::vector<RawEvent>* events, std::vector<RawTempo>* tempos,
               std::vector<std::uint8_t>* sysex, std::int64_t* endTick, std::string* error) {
  // Absolute tick in 64 bits, the sum of all deltas so far.
  std::int64_t tick = 0;
  // Zero means no running status is available yet.
  std::uint8_t running = 0;
  while (r.Left() > 0) {
    std::uint32_t delta;
    if (!r.VarLen(&delta)) return Fail(error, "a track ends inside an event");
    tick += delta;
    std::uint8_t status;
    if (!r.Peek(&status)) return Fail(error, "a track ends inside an event");
    // A byte below 0x80 is already the first data byte, so it is left unread and the previous
    // status is reused.
    if (status < 0x80) {
      if (running == 0) return Fail(error, "running status without a status byte");
      status = running;
    } else {
      r.Skip(1);
    }
    // The meta length is checked against the bytes left before the body is looked at or skipped.
    if (status == 0xFF) {
      std::uint8_t type;
      std::uint32_t length;
      if (!r.Byte(&type) || !r.VarLen(&length) || r.Left() < length) {
        return Fail(error, "a meta event runs past its track");
      }
      // Bytes after the end-of-track event in the chunk are ignored.
      if (type == 0x2F) {  // end of track
        *endTick = tick;
        return true;
      }
      // Three bytes of microseconds per quarter note; a tempo of zero is dropped.
      if (type == 0x51 && length == 3) {
        const std::uint8_t* p = r.Here();
        const std::uint32_t us = (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
        if (us > 0) tempos->push_back({tick, track, events->size() + tempos->size(), static_cast<double>(us)});
      }
      r.Skip(length);
      // After a meta or system-exclusive event, running status is cleared, so a data byte that
      // follows fails.
      running = 0;
      continue;
    }
    if (status == 0xF0 || status == 0xF7) {
      std::uint32_t length;
      if (!r.VarLen(&length) || r.Left() < length) return Fail(error, "a system-exclusive message runs past its track");
      // F0 bodies end with F7; an F7 packet is sent as it stands.
      std::uint32_t body = length;
      // A length of 5 whose last byte is F7 keeps a body of 4.
      if (body > 0 && r.Here()[body - 1] == 0xF7) --body;
      // F7 packets and empty bodies are consumed but not recorded.
      if (status == 0xF0 && body > 0) {
        // Keeps every offset into the shared sysex buffer within 32 bits.
        if (sysex->size() + body > 0xFFFFFFFFu) return Fail(error, "too much system-exclusive data");
        RawEvent e{};
        e.event.tick = tick;
        e.event.status = 0xF0;
        e.event.sysexOffset = static_cast<std::uint32_t>(sysex->size());
        e.event.sysexLength = body;
        sysex->insert(sysex->end(), r.Here(), r.Here() + body);
        e.track = track;
        e.order = events->size() + tempos->size();
        events->push_back(e);
      }
      r.Skip(length);
      running = 0;
      continue;
    }
    // F0, F7 and FF are handled above, so this catches the other system statuses.
    if (status > 0xF0) return Fail(error, "a system message inside a track");
    running = status;
    RawEvent e{};
    e.event.tick = tick;
    e.event.status = status;
    if (!r.Byte(&e.event.data1)) return Fail(error, "a track ends inside an event");
    if (ChannelDataBytes(status) == 2 && !r.Byte(&e.event.data2)) return Fail(error, "a track ends inside an event");
    // data2 stays zero for one-byte messages, so one test covers both bytes.
    if ((e.event.data1 | e.event.data2) & 0x80) return Fail(error, "a data byte above 127");
    e.track = track;
    e.order = events->size() + tempos->size();
    events->push_back(e);
  }
  // A track without its end event ends at its last event.
  *endTick = tick;
  return true;
}

}  // namespace

// With SMPTE time, division is ticks per second. Otherwise the last tempo point at or before the
// tick is used: with division 96 and 500000 us per quarter from tick 0, tick 192 gives 192 *
// 500000 / 96 = 1,000,000 us.
double SmfSong::TickToUs(std::int64_t tick) const {
  if (smpte) return static_cast<double>(tick) * 1000000.0 / division;
  auto it = std::upper_bound(tempo.begin(), tempo.end(), tick,
                             [](std::int64_t t, const SmfTempoPoint& p) { return t < p.tick; });
  const SmfTempoPoint& p = *(it == tempo.begin() ? it : it - 1);
  return p.timeUs + static_cast<double>(tick - p.tick) * p.usPerQuarter / division;
}

// The inverse of TickToUs, truncated toward zero: 1,000,000 us at division 96 and 500000 us per
// quarter gives tick 192.
std::int64_t SmfSong::UsToTick(double us) const {
  if (us <= 0.0) return 0;
  if (smpte) return static_cast<std::int64_t>(us * division / 1000000.0);
  auto it = std::upper_bound(tempo.begin(), tempo.end(), us,
                             [](double t, const SmfTempoPoint& p) { return t < p.timeUs; });
  const SmfTempoPoint& p = *(it == tempo.begin() ? it : it - 1);
  return p.tick + static_cast<std::int64_t>((us - p.timeUs) * division / p.usPerQuarter);
}

double SmfSong::TempoAt(double us) const {
  // SMPTE songs have no tempo map, so a fixed 500000 is reported.
  if (smpte) return 500000.0;
  auto it = std::upper_bound(tempo.begin(), tempo.end(), us,
                             [](double t, const SmfTempoPoint& p) { return t < p.timeUs; });
  return (it == tempo.begin() ? *it : *(it - 1)).usPerQuarter;
}

// The song is reset first; on a failure after that it may hold whatever was read before it.
bool ParseSmf(const std::uint8_t* data, std::size_t size, SmfSong* song, std::string* error) {
  if (data == nullptr || song == nullptr) return Fail(error, "no data");
  *song = SmfSong{};
  Reader r(data, size);
  std::uint32_t length;
  if (r.Left() < 4 || std::memcmp(r.Here(), "MThd", 4) != 0) return Fail(error, "not a standard MIDI file");
  r.Skip(4);
  // A header longer than six bytes is accepted and its extra bytes skipped.
  if (!r.Big(4, &length) || length < 6 || r.Left() < length) return Fail(error, "the header is cut short");
  std::uint32_t format, tracks, division;
  r.Big(2, &format);
  r.Big(2, &tracks);
  r.Big(2, &division);
  r.Skip(length - 6);
  if (format > 2) return Fail(error, "an unknown file format");
  song->format = static_cast<int>(format);
  // A high byte of 0xE7 gives 256 - 231 = 25 fps; with 40 ticks per frame, division becomes 1000
  // ticks per second.
  if (division & 0x8000) {
    // SMPTE: frames per second (as a negative byte) times ticks per frame.
    const int fps = 256 - static_cast<int>(division >> 8);
    const int perFrame = static_cast<int>(division & 0xFF);
    if (perFrame == 0 || (fps != 24 && fps != 25 && fps != 29 && fps != 30)) return Fail(error, "a bad time division");
    song->smpte = true;
    song->division = fps * perFrame;  // 29 stands for 29.97, close enough for playback
  } else {
    if (division == 0) return Fail(error, "a bad time division");
    song->division = static_cast<int>(division);
  }

  std::vector<RawEvent> raw;
  std::vector<RawTempo> tempos;
  std::uint32_t found = 0;
  // Stops after the declared number of tracks or when no full chunk header remains; chunks that
  // are not MTrk do not count.
  while (found < tracks && r.Left() >= 8) {
    const bool isTrack = std::memcmp(r.Here(), "MTrk", 4) == 0;
    r.Skip(4);
    r.Big(4, &length);
    if (r.Left() < length) return Fail(error, "a chunk runs past the end of the file");
    // The track's reader ends at its chunk's length, so a track cannot read into the next chunk.
    Reader body(r.Here(), length);
    r.Skip(length);
    if (!isTrack) continue;  // chunks of other kinds are skipped
    std::int64_t endTick = 0;
    if (!ReadTrack(body, static_cast<int>(found), &raw, &tempos, &song->sysex, &endTick, error)) return false;
    song->totalTick = std::max(song->totalTick, endTick);
    ++found;
  }
  if (found == 0) return Fail(error, "no track");

  // Orders by tick, then track index, then file order; `order` is unique within each list, so no
  // two keys compare equal.
  std::stable_sort(raw.begin(), raw.end(), [](const RawEvent& a, const RawEvent& b) {
    return std::tie(a.event.tick, a.track, a.order) < std::tie(b.event.tick, b.track, b.order);
  });
  std::stable_sort(tempos.begin(), tempos.end(), [](const RawTempo& a, const RawTempo& b) {
    return std::tie(a.tick, a.track, a.order) < std::tie(b.tick, b.track, b.order);
  });
  // The starting point is tick 0 at 500000 us per quarter; a tempo change at tick 0 replaces its
  // tempo through the equal-tick branch.
  song->tempo.push_back(SmfTempoPoint{});
  for (const RawTempo& t : tempos) {
    SmfTempoPoint& last = song->tempo.back();
    if (t.tick == last.tick) {
      // Among changes at one tick, the one from the later track, or later in the same track, is
      // kept.
      last.usPerQuarter = t.usPerQuarter;  // the later change of one tick wins
      continue;
    }
    SmfTempoPoint p;
    p.tick = t.tick;
    // The new point's time is the previous point's time plus the ticks since it at the previous
    // tempo: a change at tick 192 after 500000 us per quarter at division 96 lands at 1,000,000
    // us.
    p.timeUs = last.timeUs + static_cast<double>(t.tick - last.tick) * last.usPerQuarter / song->division;
    p.usPerQuarter = t.usPerQuarter;
    song->tempo.push_back(p);
  }
  song->events.reserve(raw.size());
  for (RawEvent& e : raw) {
    // Needs the tempo map completed above, so this loop must come after it.
    e.event.timeUs = song->TickToUs(e.event.tick);
    // The first controller 111 in merged order, on any channel and with any value, marks the loop
    // start.
    if (song->loopTick < 0 && (e.event.status & 0xF0) == 0xB0 && e.event.data1 == 111) song->loopTick = e.event.tick;
    song->events.push_back(e.event);
  }
  if (!song->events.empty()) song->totalTick = std::max(song->totalTick, song->events.back().tick);
  song->lengthUs = song->TickToUs(song->totalTick);
  if (song->loopTick >= 0) song->loopUs = song->TickToUs(song->loopTick);
  return true;
}

}  // namespace Platform::Midi
