// The DirectShow layer's work over FFmpeg, fed from memory: the bytes after a short
// script are a movie or sound file, read in one of two ways.
//
// The core the splitter, the MPEG audio parser and the decoder filters stand on: the
// demultiplexer opened over a reader callback (as the parser opens it over its upstream
// reader; as any container, or as MPEG audio exposing its sound only), its streams, the
// times and durations of its packets, its duration and frame count, seeks, and the video
// and audio decoders that every packet goes to: each picture converted into the layouts
// a renderer takes (YV12 where offered, bottom-up RGB32) in a buffer of exactly the
// frame's bytes, each sound frame appended as 16-bit PCM and queued into the audio
// renderer's mixer, which mixes it out. What the core promises is checked: exposed
// streams are sound of 1 to 8 channels at a rate above 0 or pictures within 16384 x
// 16384 and 4096 x 4096 pixels; a packet belongs to an exposed stream, its time is -1 or
// above and its duration 0 or above; PCM comes in whole blocks of the decoder's format.
//
// The filter graph: a sound converter that tries only the DirectShow MP3 graph (the
// library's memory reader, the layer's MPEG audio parser and audio decoder, the
// library's sample grabber), decoded whole.
//
// Input: a byte of set-up (bit 0 the filter graph; bit 1 opened as MPEG audio; bits 2-3
// the layouts: the renderer's choice, RGB32, both, none; bits 4-7 the seeks), the seek
// time (16 bits, hundredths of a second), the most packets read between seeks (a byte,
// times 4), then the file.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "FfCore.h"
#include "FuzzHeap.h"
#include "FuzzSupport.h"
#include "MdFile.h"
#include "MdMemory.h"
#include "MdSoundConvert.h"

namespace {

using namespace Platform::DShow;

constexpr std::int64_t WholeLimit = 4 << 20;
constexpr int MixFrames = 4096;

[[noreturn]] void Mismatch(const char* what, long long got, long long want)
{
    std::fprintf(stderr, "==fuzz== DirectShow core: %s is %lld, not %lld\n", what, got, want);
    std::abort();
}

// One exposed stream and its decoder.
struct Track {
    AVStream* stream = nullptr;
    std::unique_ptr<FfVideoDecoder> video;
    std::unique_ptr<FfAudioDecoder> audio;
    FfAudioMixer mixer;
    bool mixing = false;
};

void CheckStream(const AVStream* stream)
{
    const AVCodecParameters* p = stream->codecpar;
    if (p->codec_type == AVMEDIA_TYPE_VIDEO) {
        if (p->width <= 0 || p->height <= 0 || p->width > 16384 || p->height > 16384 ||
            std::int64_t{p->width} * p->height > 4096 * 4096)
            Mismatch("an exposed picture's width", p->width, 1);
    } else if (p->codec_type == AVMEDIA_TYPE_AUDIO) {
        if (p->sample_rate <= 0 || p->ch_layout.nb_channels <= 0 || p->ch_layout.nb_channels > 8)
            Mismatch("an exposed sound's channels", p->ch_layout.nb_channels, 2);
    } else {
        Mismatch("an exposed stream's kind", p->codec_type, AVMEDIA_TYPE_VIDEO);
    }
}

// Every pixel of a picture in a layout, into a block of exactly its bytes.
void ConvertPicture(FfVideoDecoder& decoder, const AVFrame* frame, FfVideoLayout layout)
{
    const std::size_t bytes = FfVideoDecoder::FrameBytes(layout, decoder.width(), decoder.height());
    const std::size_t wantBytes = layout == FfVideoLayout::YV12
                                      ? std::size_t(decoder.width()) * decoder.height() +
                                            2 * std::size_t(decoder.width() / 2) * (decoder.height() / 2)
                                      : std::size_t(decoder.width()) * decoder.height() * 4;
    if (bytes != wantBytes)
        Mismatch("a frame's bytes", static_cast<long long>(bytes), static_cast<long long>(wantBytes));
    std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[bytes]);
    const bool converted = decoder.Convert(frame, layout, out.get(), bytes);
    if (converted && (frame->width != decoder.width() || frame->height != decoder.height()))
        Mismatch("a picture of another size converted", frame->width, decoder.width());
    if (converted) {
        volatile unsigned sum = 0;
        for (std::size_t i = 0; i < bytes; ++i)
            sum = sum + out[i];
    }
}

void Drain(Track& track, AVFrame* frame, int layouts)
{
    if (track.video) {
        while (track.video->Receive(frame) == 0) {
            const bool yv12 = track.video->OffersYV12();
            if (layouts == 0 || layouts == 2)
                ConvertPicture(*track.video, frame, yv12 && layouts == 0 ? FfVideoLayout::YV12 : FfVideoLayout::RGB32);
            if (layouts == 2 && yv12)
                ConvertPicture(*track.video, frame, FfVideoLayout::YV12);
            if (layouts == 1)
                ConvertPicture(*track.video, frame, FfVideoLayout::RGB32);
            av_frame_unref(frame);
        }
    } else if (track.audio) {
        while (track.audio->Receive(frame) == 0) {
            std::vector<std::uint8_t> pcm;
            const WAVEFORMATEX format = track.audio->Format();
            if (format.nBlockAlign != 2 * format.nChannels || format.nChannels < 1 || format.nChannels > 8)
                Mismatch("the decoder's block", format.nBlockAlign, 2 * format.nChannels);
            if (track.audio->AppendPcm(frame, pcm) && pcm.size() % format.nBlockAlign != 0)
                Mismatch("PCM bytes in whole blocks", static_cast<long long>(pcm.size()), format.nBlockAlign);
            if (track.mixing && !pcm.empty()) {
                track.mixer.Queue(pcm.data(), pcm.size());
                std::vector<float> mix(2 * MixFrames, 0.0f);
                track.mixer.Mix(mix.data(), MixFrames, 48000);
            }
            av_frame_unref(frame);
        }
    }
}

void Core(const std::uint8_t* data, std::size_t size, std::uint8_t setup, std::uint16_t seekHundredths,
          int perRound)
{
    FfDemuxer demuxer;
    const auto read = [data, size](std::int64_t position, std::uint8_t* buffer, int length) -> int {
        if (position < 0 || length < 0)
            Mismatch("a read's position", position, 0);
        if (static_cast<std::uint64_t>(position) >= size)
            return 0;
        const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(length), size - static_cast<std::size_t>(position));
        std::memcpy(buffer, data + position, n);
        return static_cast<int>(n);
    };
    if (!demuxer.OpenReader(read, static_cast<std::int64_t>(size), (setup & 2) != 0))
        return;
    if (demuxer.Duration() < 0 || demuxer.FrameCount() < 0 || demuxer.FrameTime() < 0)
        Mismatch("the duration", demuxer.Duration(), 0);
    std::vector<Track> tracks(demuxer.streams().size());
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        Track& track = tracks[i];
        track.stream = demuxer.streams()[i];
        CheckStream(track.stream);
        if ((setup & 2) != 0 && track.stream->codecpar->codec_type != AVMEDIA_TYPE_AUDIO)
            Mismatch("a picture exposed by MPEG audio", track.stream->codecpar->codec_type, AVMEDIA_TYPE_AUDIO);
        if (track.stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            track.video = std::make_unique<FfVideoDecoder>();
            if (!track.video->Open(track.stream->codecpar))
                track.video.reset();
        } else {
            track.audio = std::make_unique<FfAudioDecoder>();
            if (!track.audio->Open(track.stream->codecpar))
                track.audio.reset();
            else
                track.mixing = track.mixer.SetFormat(track.audio->rate(), track.audio->channels());
        }
    }
    const int layouts = (setup >> 2) & 3;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    if (packet == nullptr || frame == nullptr)
        std::abort();
    const int seeks = setup >> 4;
    for (int round = 0; round <= seeks; ++round) {
        if (round > 0) {
            demuxer.Seek(static_cast<REFERENCE_TIME>(seekHundredths) * round * 100000);
            for (Track& track : tracks) {
                if (track.video)
                    track.video->Flush();
                if (track.audio)
                    track.audio->Flush();
                track.mixer.Clear();
            }
        }
        for (int i = 0; i < perRound; ++i) {
            if (demuxer.ReadPacket(packet) != 0)
                break;
            auto it = std::find_if(tracks.begin(), tracks.end(),
                                   [&](const Track& t) { return t.stream->index == packet->stream_index; });
            if (it == tracks.end())
                Mismatch("a packet's stream", packet->stream_index, -1);
            const REFERENCE_TIME time = demuxer.PacketTime(*packet);
            const REFERENCE_TIME duration = demuxer.PacketDuration(*packet);
            if (time < -1 || duration < 0)
                Mismatch("a packet's time", time, 0);
            if (it->video)
                it->video->Send(packet);
            else if (it->audio)
                it->audio->Send(packet);
            av_packet_unref(packet);
            Drain(*it, frame, layouts);
        }
    }
    for (Track& track : tracks) {
        if (track.video)
            track.video->Send(nullptr);
        if (track.audio)
            track.audio->Send(nullptr);
        Drain(track, frame, layouts);
        if (track.mixing) {
            track.mixer.Drain();
            std::vector<float> mix(2 * MixFrames, 0.0f);
            track.mixer.Mix(mix.data(), MixFrames, 44100);
        }
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
}

void Graph(const std::uint8_t* data, std::size_t size)
{
    MdLib::MemoryStream* stream = MdLib::OpenMemoryStream(data, size);
    if (stream == nullptr)
        return;
    MdLib::SoundConverter converter{};
    // Every reader but the DirectShow MP3 graph left out.
    if (MdLib::OpenSoundConverter(&converter, MdLib::GetMemoryStreamCallbacks(), stream, 0x5F, 2, 0) == 0) {
        if (MdLib::GetSoundConverterTotalBytes(&converter) <= WholeLimit) {
            WAVEFORMATEX format{};
            void* pcm = nullptr;
            std::int64_t pcmSize = 0;
            if (MdLib::DecodeWholeSound(&converter, &format, &pcm, &pcmSize) == 0)
                MdLib::FreeMemoryBlock(pcm);
        }
        MdLib::CloseSoundConverter(&converter);
    }
    MdLib::CloseMemoryStream(stream);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::SetUpGameFolder();
    if (MdLib::StartupSoundConversion() < 0)
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return fuzz::RunChecked([&] {
        fuzz::Input input(data, size);
        const std::uint8_t setup = input.Byte();
        const std::uint16_t seek = input.Half();
        const int perRound = 4 * (1 + input.Byte());
        if ((setup & 1) != 0)
            Graph(input.Here(), input.Left());
        else
            Core(input.Here(), input.Left(), setup, seek, perRound);
        return true;
    });
}
