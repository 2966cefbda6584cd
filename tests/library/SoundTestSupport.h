// Fixture makers of the sound tests: RIFF WAVE files from chunk lists, Ogg
// Vorbis through libvorbisenc, Ogg Opus through libopus and libogg, and MP3
// through LAME. Every test makes its own data in memory.
#pragma once

#include <lame/lame.h>
#include <ogg/ogg.h>
#include <opus/opus.h>
#include <vorbis/vorbisenc.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "MdFile.h"
#include "MdSoundConvert.h"

namespace sound_test {

using Bytes = std::vector<std::uint8_t>;

// Appends the low 16 bits of v in little-endian order and drops any higher bits, so 0x12345678
// gives the bytes 0x78 0x56.
inline void Put16(Bytes& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
// Low half first, so the full 32-bit value comes out little-endian.
inline void Put32(Bytes& b, std::uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}
inline void Put64(Bytes& b, std::uint64_t v) {
  Put32(b, static_cast<std::uint32_t>(v));
  Put32(b, static_cast<std::uint32_t>(v >> 32));
}

// One RIFF chunk for MakeRiff; its id is copied byte for byte, so it should be four characters.
struct Chunk {
  std::string id;
  Bytes body;
  // Any value other than the sentinel is written as the size even when it disagrees with the body,
  // while the body and its padding are still written at their real length.
  std::uint32_t declaredSize = 0xFFFFFFFEu;   // 0xFFFFFFFE: the body's size
};

// "RIFF"/"RF64" + size + "WAVE" + the chunks (each padded to even length).
inline Bytes MakeRiff(const std::vector<Chunk>& chunks, const char* riff = "RIFF") {
  // The size at offset 4 starts as zero and is filled in once every chunk has been appended.
  Bytes b(riff, riff + 4);
  Put32(b, 0);
  b.insert(b.end(), {'W', 'A', 'V', 'E'});
  for (const Chunk& c : chunks) {
    b.insert(b.end(), c.id.begin(), c.id.end());
    Put32(b, c.declaredSize == 0xFFFFFFFEu ? static_cast<std::uint32_t>(c.body.size()) : c.declaredSize);
    b.insert(b.end(), c.body.begin(), c.body.end());
    // The pad byte is not counted in the chunk's size but is counted in the RIFF size.
    if (c.body.size() & 1) b.push_back(0);
  }
  // With one "data" chunk of 3 bytes: 4 + 4 + "WAVE" + 8 + 3 + 1 pad = 24 bytes in all, so
  // riffSize is 16.
  const std::uint32_t riffSize = static_cast<std::uint32_t>(b.size() - 8);
  // Copies the value's in-memory bytes; for any other form, such as "RF64", the size field is set
  // to all 0xFF bytes instead.
  if (std::memcmp(riff, "RIFF", 4) == 0) std::memcpy(&b[4], &riffSize, 4);
  else std::memset(&b[4], 0xFF, 4);
  return b;
}

// blockAlign is taken as given and not derived from channels and bits.
inline Bytes FmtBody(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
                     std::uint16_t blockAlign, bool withExtra = true) {
  Bytes b;
  Put16(b, tag);
  Put16(b, channels);
  Put32(b, rate);
  // The byte rate is rate times blockAlign, for example 44100 × 4 = 176400 for 16-bit stereo.
  Put32(b, rate * blockAlign);
  Put16(b, blockAlign);
  Put16(b, bits);
  // The extra zero word (an empty extension size) makes the body 18 bytes instead of 16.
  if (withExtra) Put16(b, 0);
  return b;
}

// A "smpl" chunk body with one loop (60 bytes).
inline Bytes SmplBody(std::uint32_t start, std::uint32_t end) {
  Bytes b;
  // Seven zero fields come before the loop count in the sampler header.
  for (int i = 0; i < 7; ++i) Put32(b, 0);
  Put32(b, 1);   // loops
  Put32(b, 0);   // sampler data
  Put32(b, 0);   // cue id
  Put32(b, 0);   // type
  Put32(b, start);
  Put32(b, end);
  Put32(b, 0);
  Put32(b, 0);
  return b;
}

// Each sample becomes two little-endian bytes in two's complement.
inline Bytes PcmBytes(const std::vector<std::int16_t>& samples) {
  Bytes b;
  for (std::int16_t s : samples) Put16(b, static_cast<std::uint16_t>(s));
  return b;
}

// Noise without zero samples, reproducible.
inline std::vector<std::int16_t> Noise(std::size_t count, std::uint32_t seed = 12345) {
  std::vector<std::int16_t> out(count);
  std::uint32_t x = seed;
  for (auto& s : out) {
    // A linear congruential step, so the same seed always gives the same sequence.
    x = x * 214013u + 2531011u;
    // Bits 16 to 30 give 0 to 32767, shifted to the range −16384 to 16383.
    int v = static_cast<int>((x >> 16) & 0x7FFF) - 16384;
    // Zero maps to 1, which removes zero samples at the cost of a slight bias toward 1.
    if (v == 0) v = 1;
    s = static_cast<std::int16_t>(v);
  }
  return out;
}

// A page is written as its header followed by its body, as the Ogg format lays them out.
inline void AppendPage(Bytes& out, const ogg_page& page) {
  out.insert(out.end(), page.header, page.header + page.header_len);
  out.insert(out.end(), page.body, page.body + page.body_len);
}

// Ogg Vorbis of interleaved 16-bit samples, with the given comments.
inline Bytes EncodeVorbis(int channels, long rate, const std::vector<std::int16_t>& samples,
                          const std::vector<std::string>& comments) {
  vorbis_info vi;
  vorbis_info_init(&vi);
  // VBR quality 0.4; the return value is not checked.
  vorbis_encode_init_vbr(&vi, channels, rate, 0.4f);
  vorbis_comment vc;
  vorbis_comment_init(&vc);
  for (const std::string& c : comments) vorbis_comment_add(&vc, c.c_str());
  vorbis_dsp_state vd;
  vorbis_block vb;
  vorbis_analysis_init(&vd, &vi);
  vorbis_block_init(&vd, &vb);
  ogg_stream_state os;
  ogg_stream_init(&os, 7);
  ogg_packet header, headerComment, headerCode;
  vorbis_analysis_headerout(&vd, &vc, &header, &headerComment, &headerCode);
  ogg_stream_packetin(&os, &header);
  ogg_stream_packetin(&os, &headerComment);
  // The three header packets are flushed before any audio, so the audio packets start on a new
  // page.
  ogg_stream_packetin(&os, &headerCode);
  Bytes out;
  ogg_page page;
  while (ogg_stream_flush(&os, &page) != 0) AppendPage(out, page);

  // Frames are counted by whole division, so trailing samples that do not fill a frame are
  // ignored.
  const std::size_t frames = samples.size() / static_cast<std::size_t>(channels);
  std::size_t done = 0;
  bool ended = false;
  while (!ended) {
    // Feeds at most 1024 frames per pass, and a pass with none left signals the end of input with
    // a zero count.
    const std::size_t n = frames - done < 1024 ? frames - done : 1024;
    if (n == 0) {
      vorbis_analysis_wrote(&vd, 0);
    } else {
      float** buffer = vorbis_analysis_buffer(&vd, static_cast<int>(n));
      for (std::size_t i = 0; i < n; ++i)
        for (int c = 0; c < channels; ++c) buffer[c][i] = samples[(done + i) * channels + c] / 32768.0f;
      vorbis_analysis_wrote(&vd, static_cast<int>(n));
      done += n;
    }
    // The outer loop stops only after a page carrying the end-of-stream flag has been written,
    // which follows the zero-count call.
    while (vorbis_analysis_blockout(&vd, &vb) == 1) {
      vorbis_analysis(&vb, nullptr);
      vorbis_bitrate_addblock(&vb);
      ogg_packet packet;
      while (vorbis_bitrate_flushpacket(&vd, &packet)) {
        ogg_stream_packetin(&os, &packet);
        while (ogg_stream_pageout(&os, &page) != 0) {
          AppendPage(out, page);
          if (ogg_page_eos(&page)) ended = true;
        }
      }
    }
  }
  // Releases the state in reverse order of its setup.
  ogg_stream_clear(&os);
  vorbis_block_clear(&vb);
  vorbis_dsp_clear(&vd);
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);
  return out;
}

// Ogg Opus at 48 kHz of `frames` frames (a multiple of 960), pre-skip 0.
inline Bytes EncodeOpus(int channels, const std::vector<std::int16_t>& samples) {
  int error = 0;
  // The encoder always runs at 48 kHz, which matches the input rate written in OpusHead.
  OpusEncoder* encoder = opus_encoder_create(48000, channels, OPUS_APPLICATION_AUDIO, &error);
  ogg_stream_state os;
  ogg_stream_init(&os, 9);
  // Starts OpusHead with version 1 and the channel count; with the fields below it comes to 19
  // bytes.
  Bytes head = {'O', 'p', 'u', 's', 'H', 'e', 'a', 'd', 1, static_cast<std::uint8_t>(channels)};
  Put16(head, 0);       // pre-skip
  Put32(head, 48000);   // input rate
  Put16(head, 0);       // gain
  head.push_back(0);    // mapping family
  Bytes tags = {'O', 'p', 'u', 's', 'T', 'a', 'g', 's'};
  // The vendor string has length 4 ("test") and is followed by a count of zero comments.
  Put32(tags, 4);
  tags.insert(tags.end(), {'t', 'e', 's', 't'});
  Put32(tags, 0);
  ogg_packet packet{};
  packet.packet = head.data();
  packet.bytes = static_cast<long>(head.size());
  // The first packet begins the stream and is flushed so that OpusHead sits alone on the first
  // page.
  packet.b_o_s = 1;
  ogg_stream_packetin(&os, &packet);
  Bytes out;
  ogg_page page;
  while (ogg_stream_flush(&os, &page) != 0) AppendPage(out, page);
  packet = ogg_packet{};
  packet.packet = tags.data();
  packet.bytes = static_cast<long>(tags.size());
  packet.packetno = 1;
  ogg_stream_packetin(&os, &packet);
  while (ogg_stream_flush(&os, &page) != 0) AppendPage(out, page);

  const std::size_t frames = samples.size() / static_cast<std::size_t>(channels);
  unsigned char data[4000];
  std::int64_t granule = 0;
  // Packet numbers continue from 2 after the two header packets, and each packet holds 960 frames
  // (20 ms at 48 kHz).
  for (std::size_t at = 0, number = 2; at < frames; at += 960, ++number) {
    const int bytes = opus_encode(encoder, samples.data() + at * channels, 960, data, sizeof(data));
    // With pre-skip 0 the running granule equals the frames encoded so far, for example 3 packets
    // give 2880.
    granule += 960;
    packet = ogg_packet{};
    packet.packet = data;
    packet.bytes = bytes;
    packet.granulepos = granule;
    packet.packetno = static_cast<ogg_int64_t>(number);
    // Only the packet that reaches or passes the last frame carries the end-of-stream flag.
    packet.e_o_s = at + 960 >= frames ? 1 : 0;
    ogg_stream_packetin(&os, &packet);
    while (ogg_stream_pageout(&os, &page) != 0) AppendPage(out, page);
  }
  while (ogg_stream_flush(&os, &page) != 0) AppendPage(out, page);
  ogg_stream_clear(&os);
  opus_encoder_destroy(encoder);
  return out;
}

// Lets `edit` change the header of every Ogg page in place (flags at byte 5,
// granule position at 6, serial number at 14), told whether the page is the
// last one; every checksum is set again.
template <typename Edit>
void EditOggPages(Bytes& ogg, Edit edit) {
  std::vector<std::size_t> starts;
  // Walks pages by their 27-byte fixed header and stops at a truncated header or at bytes that do
  // not begin with "OggS".
  for (std::size_t at = 0; at + 27 <= ogg.size() && std::memcmp(&ogg[at], "OggS", 4) == 0;) {
    starts.push_back(at);
    const std::size_t segments = ogg[at + 26];
    std::size_t body = 0;
    // Byte 26 is the segment count, and the lacing values that follow sum to the body length.
    for (std::size_t i = 0; i < segments; ++i) body += ogg[at + 27 + i];
    at += 27 + segments + body;
  }
  for (std::size_t i = 0; i < starts.size(); ++i) {
    const std::size_t at = starts[i];
    // The last page's range runs to the end of the buffer, so bytes after it are included in its
    // checksum.
    const std::size_t end = i + 1 < starts.size() ? starts[i + 1] : ogg.size();
    // All page starts are collected first, so the callback can be told which page is the last.
    edit(&ogg[at], i + 1 == starts.size());
    ogg_page page{};
    page.header = &ogg[at];
    page.header_len = 27 + ogg[at + 26];
    page.body = &ogg[at] + page.header_len;
    page.body_len = static_cast<long>(end - at) - page.header_len;
    // Recomputes the CRC over the header and body after the edit, so the edited pages still pass
    // checksum checks.
    ogg_page_checksum_set(&page);
  }
}

// The granule position of the last page: the length a reader takes from the
// end of the stream, whatever the packets hold.
inline void SetLastGranule(Bytes& ogg, std::int64_t granule) {
  EditOggPages(ogg, [granule](std::uint8_t* header, bool last) {
    if (!last) return;
    // Writes the 64-bit value little-endian at offset 6, so granule 0x0102 gives 0x02, 0x01 and
    // then six zero bytes.
    for (int i = 0; i < 8; ++i) header[6 + i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(granule) >> (8 * i));
  });
}

inline void SetSerialNumber(Bytes& ogg, std::uint32_t serial) {
  EditOggPages(ogg, [serial](std::uint8_t* header, bool) {
    // Every page gets the same serial number, written little-endian at offset 14.
    for (int i = 0; i < 4; ++i) header[14 + i] = static_cast<std::uint8_t>(serial >> (8 * i));
  });
}

// MP3 (MPEG-1 Layer III, 128 kbit/s CBR, no info frame); `frames` gets the
// number of frames LAME wrote.
inline Bytes EncodeMp3(int channels, int rate, const std::vector<std::int16_t>& samples, int* frames) {
  lame_global_flags* gf = lame_init();
  lame_set_in_samplerate(gf, rate);
  lame_set_out_samplerate(gf, rate);
  lame_set_num_channels(gf, channels);
  // Any channel count other than 1 is set to stereo.
  lame_set_mode(gf, channels == 1 ? MONO : STEREO);
  lame_set_brate(gf, 128);
  lame_set_bWriteVbrTag(gf, 0);
  lame_set_quality(gf, 7);
  lame_init_params(gf);
  const int count = static_cast<int>(samples.size()) / channels;
  // Sized from LAME's worst-case bound of 1.25 × samples + 7200 with the constant doubled, for
  // example 1152 frames give 1440 + 14400 = 15840 bytes.
  Bytes out(static_cast<std::size_t>(count) * 5 / 4 + 7200 * 2);
  int written;
  if (channels == 1) {
    // Mono input passes the same buffer as both the left and right channels.
    written = lame_encode_buffer(gf, samples.data(), samples.data(), count, out.data(), static_cast<int>(out.size()));
  } else {
    written = lame_encode_buffer_interleaved(gf, const_cast<short*>(samples.data()), count, out.data(),
                                             static_cast<int>(out.size()));
  }
  // Flushing adds the final frames held in the encoder after the bytes already written.
  written += lame_encode_flush(gf, out.data() + written, static_cast<int>(out.size()) - written);
  out.resize(static_cast<std::size_t>(written));
  // The frame count is read before lame_close frees the encoder state.
  if (frames != nullptr) *frames = lame_get_frameNum(gf);
  lame_close(gf);
  return out;
}

// An ID3v2.4 tag with a footer around `bodySize` bytes of padding.
inline Bytes Id3v24WithFooter(std::uint32_t bodySize) {
  // Version 4.0, with flag 0x10 marking that a footer is present.
  Bytes b = {'I', 'D', '3', 4, 0, 0x10};
  // The size is syncsafe, seven bits per byte, so 200 gives 0, 0, 1, 72, and bits above 28 are
  // lost.
  const std::uint8_t size[4] = {static_cast<std::uint8_t>((bodySize >> 21) & 0x7F),
                                static_cast<std::uint8_t>((bodySize >> 14) & 0x7F),
                                static_cast<std::uint8_t>((bodySize >> 7) & 0x7F),
                                static_cast<std::uint8_t>(bodySize & 0x7F)};
  b.insert(b.end(), size, size + 4);
  b.insert(b.end(), bodySize, 0);
  // The footer repeats the header with "3DI" and the same version, flags and size.
  b.insert(b.end(), {'3', 'D', 'I', 4, 0, 0x10});
  b.insert(b.end(), size, size + 4);
  return b;
}

// A sound converter over a memory stream of the given bytes (kept alive with it).
class Converter {
 public:
  // data_ is initialized before the stream opens over its buffer, because members are initialized
  // in declaration order and data_ is declared first.
  explicit Converter(const Bytes& data, int width = 2, int disableFlags = 0) : data_(data) {
    stream_ = MdLib::OpenMemoryStream(data_.data(), data_.size());
    result_ = MdLib::OpenSoundConverter(&converter_, MdLib::GetMemoryStreamCallbacks(), stream_, disableFlags,
                                        width, 0);
  }
  // Copying is deleted because a copy would share stream_ and converter_, which point into this
  // object's own data_.
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  ~Converter() {
    // The converter is closed only if opening it succeeded, and the stream is closed in either
    // case.
    if (result_ == 0) MdLib::CloseSoundConverter(&converter_);
    MdLib::CloseMemoryStream(stream_);
  }
  int result() const { return result_; }
  MdLib::SoundConverter* operator->() { return &converter_; }
  MdLib::SoundConverter* get() { return &converter_; }

  // Everything the converter delivers from here on.
  Bytes ReadAll() {
    Bytes out;
    std::uint8_t buffer[1000];
    for (;;) {
      const std::int64_t n = MdLib::RunSoundConverter(&converter_, buffer, sizeof(buffer));
      // Zero and negative results both end the read, so an error looks like the end of the data.
      if (n <= 0) break;
      out.insert(out.end(), buffer, buffer + n);
    }
    return out;
  }

 private:
  Bytes data_;
  MdLib::MemoryStream* stream_ = nullptr;
  MdLib::SoundConverter converter_{};
  int result_ = -1;
};

}  // namespace sound_test
