// Seeds of the media readers' targets (sound, sound_loop, font_file, midi), each made by
// our own writers: RIFF WAVE files from the sound tests' chunk writer, Ogg Vorbis through
// libvorbisenc, Ogg Opus through libopus, MP3 through LAME, font data files through the
// font tests' writer and standard MIDI files through the game data SMF writer.
//
// MediaSeeds(seed) writes them all through seed(target, name, bytes); each target's
// comment tells what its leading bytes choose.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "FontFileWriter.h"
#include "MdChar.h"
#include "SmfWriter.h"
#include "SoundTestSupport.h"
#include "Win32Audio.h"

namespace fuzz_media {

using Bytes = std::vector<std::uint8_t>;

inline Bytes Prefixed(std::initializer_list<std::uint8_t> head, const Bytes& body)
{
    Bytes out(head);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// ---- sounds ----

// Noise bytes for a compressed WAV's data, block by block, with each block header made
// valid for its codec (Microsoft ADPCM predictors 0..6, IMA ADPCM step indices 0..88).
inline Bytes CodecData(std::uint16_t tag, int channels, int blockAlign, int blocks)
{
    const std::vector<std::int16_t> noise = sound_test::Noise(static_cast<std::size_t>(blockAlign * blocks), 4242);
    Bytes data;
    for (std::int16_t v : noise)
        data.push_back(static_cast<std::uint8_t>(v));
    for (int b = 0; b < blocks; ++b) {
        std::uint8_t* block = data.data() + static_cast<std::size_t>(b) * blockAlign;
        for (int c = 0; c < channels; ++c) {
            if (tag == WAVE_FORMAT_ADPCM)
                block[c] %= 7;
            if (tag == WAVE_FORMAT_IMA_ADPCM)
                block[4 * c + 2] %= 89;
        }
    }
    return data;
}

// A format chunk body with the codec's extra bytes after its cbSize.
inline Bytes CodecFormat(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
                         std::uint16_t blockAlign, const Bytes& extra)
{
    Bytes fmt = sound_test::FmtBody(tag, channels, rate, bits, blockAlign, false);
    sound_test::Put16(fmt, static_cast<std::uint32_t>(extra.size()));
    fmt.insert(fmt.end(), extra.begin(), extra.end());
    return fmt;
}

// The standard Microsoft ADPCM extra block: frames per block and the seven coefficient pairs.
inline Bytes MsAdpcmExtra(std::uint16_t framesPerBlock)
{
    static const std::int16_t pairs[7][2] = {{256, 0}, {512, -256}, {0, 0}, {192, 64}, {240, 0}, {460, -208}, {392, -232}};
    Bytes extra;
    sound_test::Put16(extra, framesPerBlock);
    sound_test::Put16(extra, 7);
    for (const auto& pair : pairs) {
        sound_test::Put16(extra, static_cast<std::uint16_t>(pair[0]));
        sound_test::Put16(extra, static_cast<std::uint16_t>(pair[1]));
    }
    return extra;
}

// MP3 in a WAV: the MPEGLAYER3WAVEFORMAT extra (id, flags, block size, frames per block,
// codec delay) around LAME's frames.
inline Bytes Mp3Wav(const Bytes& mp3, std::uint16_t channels, std::uint32_t rate)
{
    Bytes extra;
    sound_test::Put16(extra, 1);
    sound_test::Put32(extra, 0);
    sound_test::Put16(extra, 417);
    sound_test::Put16(extra, 1);
    sound_test::Put16(extra, 1393);
    Bytes fmt = CodecFormat(WAVE_FORMAT_MPEGLAYER3, channels, rate, 0, 1, extra);
    // 128 kbit/s, as the encoder writes.
    fmt[8] = 0x80;
    fmt[9] = 0x3E;
    fmt[10] = 0x00;
    fmt[11] = 0x00;
    return sound_test::MakeRiff({{"fmt ", fmt}, {"data", mp3}});
}

template <typename SeedFn>
void SoundSeeds(SeedFn seed)
{
    using namespace sound_test;
    // Leading byte: bit 0 the Vorbis test-open, bit 1 8-bit Ogg samples, bit 2 the streamed
    // pass with a loop, bits 3 to 7 skip the WAV, Vorbis, Opus, ACM WAV and ACM MP3 readers.
    const std::vector<std::int16_t> stereo = Noise(3000 * 2);
    const std::vector<std::int16_t> mono = Noise(3000, 77);
    seed("sound", "wav-pcm16-smpl",
         Prefixed({0x04}, MakeRiff({{"fmt ", FmtBody(1, 2, 22050, 16, 4)},
                                    {"LIST", Bytes{'I', 'N', 'F', 'O'}},
                                    {"data", PcmBytes(stereo)},
                                    {"smpl", SmplBody(100, 2000)}})));
    seed("sound", "wav-pcm8-short-fmt",
         Prefixed({0}, MakeRiff({{"fmt ", FmtBody(1, 1, 8000, 8, 1, false)}, {"data", PcmBytes(mono)}})));
    Bytes floats;
    for (std::int16_t v : Noise(800)) {
        const float f = v / 32768.0f;
        std::uint32_t bits;
        std::memcpy(&bits, &f, 4);
        Put32(floats, bits);
    }
    seed("sound", "wav-float", Prefixed({0}, MakeRiff({{"fmt ", FmtBody(3, 2, 44100, 32, 8)}, {"data", floats}})));
    Bytes ds64;
    Put64(ds64, 0);
    Put64(ds64, 2000);
    Put64(ds64, 0);
    Put32(ds64, 0);
    seed("sound", "rf64",
         Prefixed({0x04}, MakeRiff({{"ds64", ds64}, {"fmt ", FmtBody(1, 1, 11025, 16, 2)},
                                    {"data", PcmBytes(Noise(1000)), 0xFFFFFFFFu}},
                                   "RF64")));
    seed("sound", "wav-mulaw",
         Prefixed({0x04}, MakeRiff({{"fmt ", CodecFormat(WAVE_FORMAT_MULAW, 1, 8000, 8, 1, {})},
                                    {"data", CodecData(WAVE_FORMAT_MULAW, 1, 1, 1500)}})));
    seed("sound", "wav-alaw",
         Prefixed({0}, MakeRiff({{"fmt ", CodecFormat(WAVE_FORMAT_ALAW, 2, 8000, 8, 2, {})},
                                 {"data", CodecData(WAVE_FORMAT_ALAW, 2, 2, 800)}})));
    // IMA ADPCM stereo, blocks of 264 bytes (8 header bytes, 1 + 256 frames).
    Bytes imaExtra;
    Put16(imaExtra, 257);
    seed("sound", "wav-ima-adpcm",
         Prefixed({0x04}, MakeRiff({{"fmt ", CodecFormat(WAVE_FORMAT_IMA_ADPCM, 2, 22050, 4, 264, imaExtra)},
                                    {"data", CodecData(WAVE_FORMAT_IMA_ADPCM, 2, 264, 6)}})));
    // Microsoft ADPCM mono, blocks of 135 bytes (7 header bytes, 2 + 256 frames).
    seed("sound", "wav-ms-adpcm",
         Prefixed({0}, MakeRiff({{"fmt ", CodecFormat(WAVE_FORMAT_ADPCM, 1, 11025, 4, 135, MsAdpcmExtra(258))},
                                 {"data", CodecData(WAVE_FORMAT_ADPCM, 1, 135, 6)}})));
    const Bytes mp3 = EncodeMp3(2, 44100, Noise(1152 * 5 * 2, 5), nullptr);
    seed("sound", "wav-mp3", Prefixed({0x04}, Mp3Wav(mp3, 2, 44100)));
    seed("sound", "mp3", Prefixed({0x04}, mp3));
    Bytes tagged = Id3v24WithFooter(20);
    const Bytes mpeg2 = EncodeMp3(1, 22050, Noise(576 * 6, 9), nullptr);
    tagged.insert(tagged.end(), mpeg2.begin(), mpeg2.end());
    seed("sound", "mp3-id3-mpeg2", Prefixed({0}, tagged));
    seed("sound", "vorbis-loop",
         Prefixed({0x04}, EncodeVorbis(2, 44100, stereo, {"LOOPSTART=500", "LOOPLENGTH=1500", "TITLE=seed"})));
    seed("sound", "vorbis-variant-8bit", Prefixed({0x01 | 0x02}, EncodeVorbis(1, 22050, mono, {"LOOPSTART=100"})));
    seed("sound", "opus", Prefixed({0x04}, EncodeOpus(2, Noise(960 * 3 * 2, 11))));
}

// ---- loop side files ----

inline Bytes Text(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

// A UTF-8 text in another code with its byte order mark (none for Shift-JIS).
inline Bytes InCodeWithMark(const std::string& utf8, int code, Bytes mark)
{
    const int size = MdLib::TranscodeString(utf8.c_str(), -1, MdLib::MD_CHARCODE_UTF8, nullptr, 0, code);
    Bytes out(static_cast<std::size_t>(size > 0 ? size : 0));
    if (size > 0)
        MdLib::TranscodeString(utf8.c_str(), -1, MdLib::MD_CHARCODE_UTF8, out.data(), size, code);
    const int unit = MdLib::GetCharCodeUnitSize(code);
    out.resize(out.size() >= static_cast<std::size_t>(unit) ? out.size() - static_cast<std::size_t>(unit) : 0);
    mark.insert(mark.end(), out.begin(), out.end());
    return mark;
}

template <typename SeedFn>
void LoopSeeds(SeedFn seed)
{
    seed("sound_loop", "start-end", Text("LOOPSTART=100\nLOOPEND=200\n"));
    seed("sound_loop", "start-length-crlf", Text("LOOPSTART=44100\r\nLOOPLENGTH=88200\r\n"));
    seed("sound_loop", "utf8-mark", InCodeWithMark("LOOPSTART=7\nLOOPLENGTH=3\n", MdLib::MD_CHARCODE_UTF8, {0xEF, 0xBB, 0xBF}));
    seed("sound_loop", "utf16le", InCodeWithMark("LOOPSTART = 12\nLOOPEND= x40\n", MdLib::MD_CHARCODE_UTF16LE, {0xFF, 0xFE}));
    seed("sound_loop", "utf16be", InCodeWithMark("LOOPSTART=1\nLOOPLENGTH=99\n", MdLib::MD_CHARCODE_UTF16BE, {0xFE, 0xFF}));
    seed("sound_loop", "shift-jis", InCodeWithMark("ループ\nLOOPSTART=1000\nLOOPLENGTH=2147483647\n", MdLib::MD_CHARCODE_SHIFTJIS, {}));
}

// ---- font data files ----

// An 8 x 8 glyph image of the given bit depth (0: 1 bit, 4 or 8), rows of `pitch` bytes.
inline Bytes GlyphImage(int bitDepth, std::uint32_t pitch, int rows)
{
    Bytes image;
    for (int y = 0; y < rows; ++y)
        for (std::uint32_t x = 0; x < pitch; ++x)
            image.push_back(static_cast<std::uint8_t>(bitDepth == 0 ? 0x3C ^ (y * 17) : (x * 37 + y * 11) & (bitDepth == 4 ? 0xFF : 0x40)));
    return image;
}

template <typename SeedFn>
void FontSeeds(SeedFn seed)
{
    using font_test::TestFontFile;
    using font_test::TestGlyph;
    // Leading byte: the edge size (low three bits), bit 3 vertical drawing; then four
    // UTF-16LE units drawn and measured; then the file.
    auto font = [&](const char* name, std::uint8_t flags, const std::u16string& text, const TestFontFile& file) {
        Bytes bytes = {flags};
        for (std::size_t i = 0; i < 4; ++i) {
            const char16_t unit = i < text.size() ? text[i] : u'A';
            bytes.push_back(static_cast<std::uint8_t>(unit));
            bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
        }
        const Bytes data = font_test::WriteFontFile(file);
        bytes.insert(bytes.end(), data.begin(), data.end());
        seed("font_file", name, bytes);
    };
    TestFontFile oneBit;
    oneBit.glyphs.push_back(TestGlyph{u'A', 0, 2, 9, 8, 8, 1, GlyphImage(0, 1, 8)});
    TestGlyph packed{u'B', 1, 1, 8, 8, 8, 1, GlyphImage(0, 1, 8)};
    packed.packed = true;
    oneBit.glyphs.push_back(packed);
    oneBit.kerning.push_back({u'A', u'B', -2});
    font("one-bit-kerning", 0, u"ABAB", oneBit);

    TestFontFile fourBit;
    fourBit.version = 0;
    fourBit.kind = 1;
    TestGlyph gray{u'x', 0, 0, 8, 8, 8, 4, GlyphImage(4, 4, 8)};
    gray.packed = true;
    fourBit.glyphs.push_back(gray);
    fourBit.glyphs.push_back(TestGlyph{u' ', 0, 0, 4, 0, 0, 0, {}});
    font("four-bit-version0-edge", 2, u"x x\n", fourBit);

    TestFontFile eightBit;
    eightBit.kind = 2;
    eightBit.size = eightBit.height = eightBit.cell = 12;
    eightBit.ascent = 10;
    eightBit.glyphs.push_back(TestGlyph{0x20B9F, 0, 0, 10, 8, 8, 8, GlyphImage(8, 8, 8)});
    eightBit.glyphs.push_back(TestGlyph{u'字', 1, 0, 12, 8, 8, 9, GlyphImage(8, 9, 8)});
    font("eight-bit-high-code-vertical", 5 | 8, u"\U00020B9F字字", eightBit);
}

// ---- standard MIDI files ----

template <typename SeedFn>
void MidiSeeds(SeedFn seed)
{
    using GameData::SmfTrack;
    // Leading bytes: flags (bit 0 loop, bit 1 fade in, bit 2 pause and restart, bit 3 fade
    // out), the start in tenths of a second, the key shift; then the file.
    SmfTrack single;
    single.Tempo(0, 500000);
    single.Program(0, 0, 73);
    single.Controller(0, 0, 0, 1);
    single.NoteOn(0, 0, 60, 100);
    single.NoteOff(240, 0, 60);
    single.NoteOn(240, 9, 36, 90);
    single.events.push_back({240, {0xA0, 60, 30}});
    single.events.push_back({300, {0xE0, 0, 64}});
    single.events.push_back({300, {0xD0, 40}});
    single.NoteOff(480, 9, 36);
    seed("midi", "format0", Prefixed({0, 0, 0}, GameData::WriteSmf(480, {single})));

    SmfTrack conductor;
    conductor.Tempo(0, 400000);
    conductor.Tempo(960, 600000);
    conductor.events.push_back({0, {0xFF, 0x03, 4, 'S', 'o', 'n', 'g'}});
    SmfTrack notes;
    notes.events.push_back({0, {0xF0, 5, 0x7E, 0x7F, 0x09, 0x01, 0xF7}});
    notes.Program(0, 1, 10);
    notes.Controller(480, 1, 111, 0);
    for (int i = 0; i < 8; ++i) {
        notes.NoteOn(static_cast<std::uint32_t>(i * 240), 1, 60 + i, 100);
        notes.NoteOff(static_cast<std::uint32_t>(i * 240 + 200), 1, 60 + i);
    }
    seed("midi", "format1-loop-sysex", Prefixed({1 | 2, 3, 5}, GameData::WriteSmf(96, {conductor, notes}, 2000)));

    SmfTrack smpte;
    smpte.NoteOn(0, 2, 64, 80);
    smpte.NoteOff(100, 2, 64);
    // 25 frames a second, 40 ticks a frame.
    seed("midi", "smpte", Prefixed({4 | 8, 0, 0xF4}, GameData::WriteSmf(0xE728, {smpte})));
}

template <typename SeedFn>
void MediaSeeds(SeedFn seed)
{
    SoundSeeds(seed);
    LoopSeeds(seed);
    FontSeeds(seed);
    MidiSeeds(seed);
}

}  // namespace fuzz_media
