// Seeds of the movie readers' targets (theora, mf, dshow), each made by our own
// writers: Ogg Theora movies through the game data writer's Theora writer, movie and
// sound files through the Media Foundation tests' writer (libavformat and libavcodec),
// MP3 through LAME as the sound tests encode it.
//
// MovieSeeds(seed, scratch) writes them through seed(target, name, bytes), using the
// folder scratch for the files the writers make; each target's comment tells what its
// leading bytes choose.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "MfTestWriter.h"
#include "SoundTestSupport.h"
#include "TheoraWriter.h"

namespace fuzz_movies {

using Bytes = std::vector<std::uint8_t>;

inline Bytes Prefixed(const Bytes& head, const Bytes& body)
{
    Bytes out(head);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// ---- Theora ----

// Steps of the theora target: kind, then a little-endian 16-bit argument.
inline Bytes Steps(std::initializer_list<std::pair<std::uint8_t, std::int16_t>> steps)
{
    Bytes out;
    for (const auto& [kind, argument] : steps) {
        out.push_back(kind);
        out.push_back(static_cast<std::uint8_t>(argument));
        out.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(argument) >> 8));
    }
    return out;
}

inline Bytes Theora(const GameData::Theora::Movie& movie)
{
    Bytes bytes = GameData::Theora::WriteMovie(movie);
    if (bytes.empty())
        throw std::runtime_error("the Theora writer refused a seed movie");
    return bytes;
}

template <typename SeedFn>
void TheoraSeeds(SeedFn seed)
{
    using GameData::Theora::Frame;
    using GameData::Theora::Movie;
    using GameData::Theora::PixelFormat;
    // Set-up byte: stock size less 1 (bits 0-2), no YUV graphs (bit 3), steps (bits 4-7).
    // Steps: 0 seek to a frame, 1 seek to a time (1/100 s), 2 advance, 3 draw, 4 the
    // current frame, 5 the movie's facts.
    const Bytes walk = Steps({{3, 0}, {0, 7}, {3, 0}, {2, 5}, {3, 0}, {1, 40}, {3, 0}, {0, -3}, {2, 1000}, {5, 0}});
    const std::uint8_t walkSetup = static_cast<std::uint8_t>(4 | (10 << 4));

    // Pairs of frames, the second an empty packet repeating the first.
    Movie pairs;
    pairs.width = 32;
    pairs.height = 24;
    for (int i = 0; i < 12; ++i)
        pairs.frames.push_back(Frame{static_cast<std::uint8_t>(40 + 12 * (i / 2) + i % 2),
                                     static_cast<std::uint8_t>(100 + 3 * i), static_cast<std::uint8_t>(150 - 3 * i)});
    seed("theora", "pairs-420", Prefixed(Prefixed({walkSetup}, walk), Theora(pairs)));
    seed("theora", "pairs-420-no-steps", Prefixed({0}, Theora(pairs)));

    Movie paged = pairs;
    paged.pagePerFrame = true;
    paged.keyframeInterval = 4;
    paged.format = PixelFormat::Yuv444;

    Movie gaps;
    gaps.width = 20;
    gaps.height = 18;
    gaps.format = PixelFormat::Yuv422;
    gaps.fpsNumerator = 24000;
    gaps.fpsDenominator = 1001;
    for (int i = 0; i < 8; ++i) {
        Frame frame{static_cast<std::uint8_t>(30 + 20 * i), 90, 160};
        frame.gapBefore = i == 3 ? 5 : 0;
        frame.duplicates = i == 5 ? 2 : 0;
        gaps.frames.push_back(frame);
    }
    seed("theora", "gaps-duplicates-422", Prefixed(Prefixed({walkSetup}, walk), Theora(gaps)));

    Movie sound = pairs;
    sound.frames.resize(6);
    sound.audioMilliseconds = 300;
    sound.audioChannels = 2;
    sound.paint = [](int index, th_ycbcr_buffer& planes) {
        for (int y = 0; y < planes[0].height; ++y)
            for (int x = 0; x < planes[0].width; ++x)
                planes[0].data[y * planes[0].stride + x] = static_cast<unsigned char>(x * 7 + y * 3 + index * 11);
    };
    seed("theora", "with-vorbis-painted", Prefixed(Prefixed({static_cast<std::uint8_t>(2 | (10 << 4))}, walk),
                                                     Theora(sound)));
    seed("theora", "page-per-frame-444-keys", Prefixed(Prefixed({static_cast<std::uint8_t>(1 | 8 | (10 << 4))}, walk),
                                                         Theora(paged)));
}

// ---- files of the FFmpeg readers ----

inline Bytes ReadWhole(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

inline Bytes Movie(const mftest::MovieSpec& spec, const std::filesystem::path& scratch, const std::string& name)
{
    const std::filesystem::path path = scratch / name;
    if (!mftest::WriteMovie(path.string(), spec))
        throw std::runtime_error("the movie writer refused " + name);
    return ReadWhole(path);
}

inline std::vector<mftest::Yuv> Colours(int count)
{
    std::vector<mftest::Yuv> colours;
    for (int i = 0; i < count; ++i)
        colours.push_back({40 + 30 * i, 90 + 20 * i, 200 - 25 * i});
    return colours;
}

struct MovieFiles {
    Bytes aviFfv1Pcm, mp4Mpeg4, wavPcm, aviOddYuv444, mpegProgram, mp3;
};

inline MovieFiles MakeMovieFiles(const std::filesystem::path& scratch)
{
    MovieFiles files;
    mftest::MovieSpec clip;
    clip.width = 32;
    clip.height = 24;
    clip.frames = Colours(4);
    clip.audioRate = 8000;
    clip.audioChannels = 2;
    clip.audio = mftest::PatternAudio(8000 * 2);
    files.aviFfv1Pcm = Movie(clip, scratch, "clip.avi");

    mftest::MovieSpec mp4;
    mp4.container = "mp4";
    mp4.videoCodec = AV_CODEC_ID_MPEG4;
    mp4.width = 48;
    mp4.height = 32;
    mp4.gop = 3;
    mp4.frames = Colours(6);
    mp4.audioRate = 32000;
    mp4.audioChannels = 1;
    mp4.audioCodec = AV_CODEC_ID_MP2;
    mp4.audio = mftest::PatternAudio(32000 * 2);
    files.mp4Mpeg4 = Movie(mp4, scratch, "clip.mp4");

    mftest::MovieSpec wav;
    wav.container = "wav";
    wav.videoCodec = AV_CODEC_ID_NONE;
    wav.audioRate = 11025;
    wav.audioChannels = 1;
    wav.audio = mftest::PatternAudio(11025);
    files.wavPcm = Movie(wav, scratch, "tone.wav");

    mftest::MovieSpec odd;
    odd.width = 17;
    odd.height = 9;
    odd.pixelFormat = AV_PIX_FMT_YUV444P;
    odd.frames = Colours(3);
    files.aviOddYuv444 = Movie(odd, scratch, "odd.avi");

    mftest::MovieSpec program;
    program.container = "mpeg";
    program.videoCodec = AV_CODEC_ID_MPEG1VIDEO;
    program.width = 32;
    program.height = 32;
    program.rateNum = 25;
    program.gop = 4;
    program.frames = Colours(8);
    program.audioRate = 44100;
    program.audioCodec = AV_CODEC_ID_MP2;
    program.audio = mftest::PatternAudio(44100 / 2 * 2);
    program.packetSize = 2048;
    files.mpegProgram = Movie(program, scratch, "clip.mpg");

    files.mp3 = sound_test::EncodeMp3(2, 44100, sound_test::Noise(1152 * 6 * 2, 3), nullptr);
    return files;
}

template <typename SeedFn>
void MediaFoundationSeeds(SeedFn seed, const MovieFiles& files)
{
    // Set-up byte: bit 0 through the library, bits 1-2 the streams read, bit 3 the output
    // types asked for, bits 4-7 the seeks; the seek time (16 bits, 1/100 s); the samples
    // read between seeks.
    seed("mf", "avi-ffv1-pcm", Prefixed({0x08 | (2 << 4), 50, 0, 20}, files.aviFfv1Pcm));
    seed("mf", "mp4-mpeg4-mp2-video-only", Prefixed({(1 << 1) | (1 << 4), 30, 0, 12}, files.mp4Mpeg4));
    seed("mf", "mp4-both-selected-video-read", Prefixed({(3 << 1), 0, 0, 40}, files.mp4Mpeg4));
    seed("mf", "wav-pcm-sound", Prefixed({(2 << 1) | (3 << 4), 20, 0, 8}, files.wavPcm));
    seed("mf", "avi-odd-yuv444", Prefixed({0x08, 0, 0, 10}, files.aviOddYuv444));
    seed("mf", "mp3", Prefixed({(1 << 4), 5, 0, 30}, files.mp3));
    seed("mf", "library-wav", Prefixed({0x01, 25, 0, 0}, files.wavPcm));
    seed("mf", "library-mp4", Prefixed({0x01, 10, 0, 0}, files.mp4Mpeg4));
}

template <typename SeedFn>
void DirectShowSeeds(SeedFn seed, const MovieFiles& files)
{
    // Set-up byte: bit 0 the filter graph, bit 1 as MPEG audio, bits 2-3 the layouts,
    // bits 4-7 the seeks; the seek time (16 bits, 1/100 s); the packets between seeks / 4.
    seed("dshow", "avi-ffv1-pcm-both-layouts", Prefixed({(2 << 2) | (1 << 4), 50, 0, 8}, files.aviFfv1Pcm));
    seed("dshow", "mp4-mpeg4-mp2", Prefixed({(2 << 4), 20, 0, 4}, files.mp4Mpeg4));
    seed("dshow", "mpeg-program-rgb32", Prefixed({(1 << 2) | (1 << 4), 15, 0, 6}, files.mpegProgram));
    seed("dshow", "avi-odd-yuv444", Prefixed({0, 0, 0, 3}, files.aviOddYuv444));
    seed("dshow", "wav-pcm", Prefixed({(3 << 2), 30, 0, 2}, files.wavPcm));
    seed("dshow", "mp3-as-mpeg-audio", Prefixed({0x02 | (2 << 4), 5, 0, 4}, files.mp3));
    seed("dshow", "mp3-graph", Prefixed({0x01, 0, 0, 0}, files.mp3));
}

template <typename SeedFn>
void MovieSeeds(SeedFn seed, const std::filesystem::path& scratch)
{
    TheoraSeeds(seed);
    const MovieFiles files = MakeMovieFiles(scratch);
    MediaFoundationSeeds(seed, files);
    DirectShowSeeds(seed, files);
}

}  // namespace fuzz_movies
