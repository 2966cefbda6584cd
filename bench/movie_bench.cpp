// Playing a 640 x 480 Ogg Theora movie of 300 frames as fast as the frame
// stock allows: the library's decoder advanced one frame at a time with its
// XRGB8 image prepared each time, against libtheora's own decode loop over
// the same file with the same conversion on one thread, in the same run.
//
// The movie is written by libtheora's encoder at start-up from pictures with
// detail and motion (moving gradients, a sliding checker and a drifting
// block), with a key frame at least every 64 frames, as a game's cut-scene
// would be. The library's decode thread works ahead while the main thread
// converts, so on more than one core it can beat the single-threaded loop;
// the goal is at most 1.3 times the loop.
//
// The Media Foundation rows do the same for a 640 x 480 MPEG-4 movie in MP4
// of 300 frames (written by libavcodec at start-up from the same pictures):
// the source reader's IYUV frames converted by the movie player's XRGB8
// path, against FFmpeg's own decode loop with sws_scale to BGRA over the
// same file. Both decode on libavcodec's default single thread. Goal: at
// most 1.5 times the loop. Beside them the XRGB8 conversion alone, at each
// vector level, against sws_scale's 4:2:0 to BGRA on one frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include "MdMovieWin.h"
#include "MfTestWriter.h"
#include "TheoraWriter.h"
#include "Win32Platform.h"
#include "MdBaseImage.h"
#include "MdBaseImageModule.h"
#include "MdFile.h"
#include "MdMemImgDrawBlitVector.h"
#include "MdMovieYuvVector.h"
#include "MdTheora.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kFrames = 300;

void Paint(int frame, th_ycbcr_buffer& planes) {
  for (int plane = 0; plane < 3; ++plane) {
    th_img_plane& p = planes[plane];
    const int scale = plane == 0 ? 1 : kWidth / p.width;
    for (int y = 0; y < p.height; ++y) {
      unsigned char* row = p.data + static_cast<std::ptrdiff_t>(y) * p.stride;
      for (int x = 0; x < p.width; ++x) {
        const int fx = x * scale, fy = y * scale;
        int value;
        if (plane == 0) {
          const bool checker = (((fx + 3 * frame) >> 5) ^ (fy >> 5)) & 1;
          const bool block = fx >= 100 + 2 * frame && fx < 228 + 2 * frame && fy >= 150 && fy < 278;
          value = 40 + ((fx + fy + 4 * frame) & 127) + (checker ? 40 : 0);
          if (block) value = 230;
        } else if (plane == 1) {
          value = 128 + ((fx - 2 * frame) & 63) - 32;
        } else {
          value = 128 + ((fy + frame) & 63) - 32;
        }
        row[x] = static_cast<unsigned char>(value);
      }
    }
  }
}

const std::vector<std::uint8_t>& MovieBytes() {
  static const std::vector<std::uint8_t> bytes = [] {
    GameData::Theora::Movie movie;
    movie.width = kWidth;
    movie.height = kHeight;
    movie.fpsNumerator = 30;
    movie.fpsDenominator = 1;
    movie.keyframeInterval = 64;
    movie.quality = 40;
    movie.frames.assign(kFrames, GameData::Theora::Frame{});
    movie.paint = Paint;
    return GameData::Theora::WriteMovie(movie);
  }();
  return bytes;
}

// The same 4:2:0 table conversion as the library's, into an XRGB8 image.
void ConvertYuv420(const yuv_buffer& yuv, MdLib::BASEIMAGE* image) {
  using namespace MdLib;
  const std::int32_t* yTable = YuvToRgbTables[YUV_TABLE_Y];
  const std::int32_t* vRed = YuvToRgbTables[YUV_TABLE_V_TO_RED];
  const std::int32_t* uGreen = YuvToRgbTables[YUV_TABLE_U_TO_GREEN];
  const std::int32_t* vGreen = YuvToRgbTables[YUV_TABLE_V_TO_GREEN];
  const std::int32_t* uBlue = YuvToRgbTables[YUV_TABLE_U_TO_BLUE];
  const std::uint8_t* clamp = ByteClampRow();
  for (int row = 0; row < yuv.y_height; ++row) {
    const unsigned char* y = yuv.y + static_cast<std::ptrdiff_t>(row) * yuv.y_stride;
    const unsigned char* u = yuv.u + static_cast<std::ptrdiff_t>(row >> 1) * yuv.uv_stride;
    const unsigned char* v = yuv.v + static_cast<std::ptrdiff_t>(row >> 1) * yuv.uv_stride;
    std::uint8_t* out = static_cast<std::uint8_t*>(image->pixels) + static_cast<std::ptrdiff_t>(row) * image->pitch;
    for (int x = 0; x < yuv.y_width; ++x) {
      const int luma = yTable[y[x]];
      const int cu = u[x >> 1], cv = v[x >> 1];
      out[4 * x + 0] = clamp[(luma + uBlue[cu]) >> YUV_TO_RGB_SHIFT];
      out[4 * x + 1] = clamp[(luma + uGreen[cu] + vGreen[cv]) >> YUV_TO_RGB_SHIFT];
      out[4 * x + 2] = clamp[(luma + vRed[cv]) >> YUV_TO_RGB_SHIFT];
      out[4 * x + 3] = 255;
    }
  }
}

// libtheora's loop: every page of the file, every packet of the video
// stream decoded in order, each picture converted.
void BM_LibtheoraDecodeLoop(benchmark::State& state) {
  const std::vector<std::uint8_t>& bytes = MovieBytes();
  MdLib::BuildBaseImageTables();
  MdLib::BASEIMAGE image{};
  MdLib::CreateXRGB8BaseImage(kWidth, kHeight, &image);
  std::int64_t frames = 0;
  for (auto _ : state) {
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    theora_info info;
    theora_comment comment;
    theora_info_init(&info);
    theora_comment_init(&comment);
    theora_state decoder;
    ogg_stream_state stream;
    bool streamReady = false, decoderReady = false;
    int headers = 0;
    std::size_t offset = 0;
    ogg_page page;
    ogg_packet packet;
    for (;;) {
      if (ogg_sync_pageout(&sync, &page) != 1) {
        if (offset >= bytes.size()) break;
        const std::size_t block = std::min<std::size_t>(4096, bytes.size() - offset);
        char* buffer = ogg_sync_buffer(&sync, static_cast<long>(block));
        std::memcpy(buffer, bytes.data() + offset, block);
        ogg_sync_wrote(&sync, static_cast<long>(block));
        offset += block;
        continue;
      }
      if (!streamReady) {
        ogg_stream_init(&stream, ogg_page_serialno(&page));
        streamReady = true;
      }
      if (ogg_stream_pagein(&stream, &page) != 0) continue;
      while (ogg_stream_packetout(&stream, &packet) == 1) {
        if (headers < 3) {
          theora_decode_header(&info, &comment, &packet);
          if (++headers == 3) decoderReady = theora_decode_init(&decoder, &info) == 0;
          continue;
        }
        if (packet.granulepos >= 0) theora_control(&decoder, TH_DECCTL_SET_GRANPOS, &packet.granulepos,
                                                   sizeof(packet.granulepos));
        theora_decode_packetin(&decoder, &packet);
        yuv_buffer yuv;
        theora_decode_YUVout(&decoder, &yuv);
        ConvertYuv420(yuv, &image);
        benchmark::DoNotOptimize(image.pixels);
        ++frames;
      }
    }
    if (decoderReady) theora_clear(&decoder);
    if (streamReady) ogg_stream_clear(&stream);
    theora_comment_clear(&comment);
    theora_info_clear(&info);
    ogg_sync_clear(&sync);
  }
  MdLib::DisposeBaseImage(&image);
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LibtheoraDecodeLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

// The library's decoder: open (index and frame 0), then 299 advances of one
// frame, each with its image prepared.
void BM_TheoraDecoderPlay(benchmark::State& state) {
  const std::vector<std::uint8_t>& bytes = MovieBytes();
  std::int64_t frames = 0;
  for (auto _ : state) {
    MdLib::MemoryStream* stream = MdLib::OpenMemoryStream(bytes.data(), bytes.size());
    MdLib::TheoraDecoder* decoder = MdLib::OpenTheoraDecoder(MdLib::GetMemoryStreamCallbacks(), stream, 20, 1, 0);
    if (decoder == nullptr) {
      state.SkipWithError("the decoder refused the movie");
      MdLib::CloseMemoryStream(stream);
      return;
    }
    ++frames;
    for (int i = 1; i < kFrames; ++i) {
      MdLib::AdvanceTheoraFrames(decoder, 1);
      if (MdLib::PrepareTheoraFrameImages(decoder, 1, 0, 0, 0) != 1) {
        state.SkipWithError("a frame did not come");
        break;
      }
      benchmark::DoNotOptimize(decoder->frameImage.pixels);
      ++frames;
    }
    MdLib::CloseTheoraDecoder(decoder);
    MdLib::CloseMemoryStream(stream);
  }
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TheoraDecoderPlay)->Unit(benchmark::kMillisecond)->UseRealTime();

// The MPEG-4 movie, in a file of its own for the run.
const std::string& Mp4Path() {
  static const std::string path = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "moviebench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return std::string();
    const std::string file = pattern + "/movie.mp4";
    mftest::MovieSpec spec;
    spec.container = "mp4";
    spec.videoCodec = AV_CODEC_ID_MPEG4;
    spec.width = kWidth;
    spec.height = kHeight;
    spec.rateNum = 30;
    spec.gop = 64;
    spec.frameCount = kFrames;
    spec.paint = [](int frame, AVFrame* f) {
      th_ycbcr_buffer planes;
      for (int i = 0; i < 3; ++i) {
        planes[i].width = i == 0 ? kWidth : kWidth / 2;
        planes[i].height = i == 0 ? kHeight : kHeight / 2;
        planes[i].stride = f->linesize[i];
        planes[i].data = f->data[i];
      }
      Paint(frame, planes);
    };
    if (!mftest::WriteMovie(file, spec)) return std::string();
    std::atexit([] { std::filesystem::remove_all(std::filesystem::path(Mp4Path()).parent_path()); });
    return file;
  }();
  return path;
}

// FFmpeg's loop: every packet decoded in order, each frame scaled to BGRA.
void BM_FfmpegDecodeSwsBgra(benchmark::State& state) {
  const std::string& path = Mp4Path();
  if (path.empty()) {
    state.SkipWithError("the movie could not be written");
    return;
  }
  std::vector<std::uint8_t> bgra(static_cast<std::size_t>(kWidth) * kHeight * 4);
  std::int64_t frames = 0;
  for (auto _ : state) {
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0 ||
        avformat_find_stream_info(format, nullptr) < 0) {
      state.SkipWithError("FFmpeg refused the movie");
      avformat_close_input(&format);
      return;
    }
    const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const AVCodec* codec = avcodec_find_decoder(format->streams[index]->codecpar->codec_id);
    AVCodecContext* decoder = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(decoder, format->streams[index]->codecpar);
    avcodec_open2(decoder, codec, nullptr);
    SwsContext* scaler = nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    auto drain = [&] {
      while (avcodec_receive_frame(decoder, frame) == 0) {
        scaler = sws_getCachedContext(scaler, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                      kWidth, kHeight, AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr, nullptr);
        uint8_t* dst[4] = {bgra.data(), nullptr, nullptr, nullptr};
        int pitch[4] = {kWidth * 4, 0, 0, 0};
        sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, dst, pitch);
        benchmark::DoNotOptimize(bgra.data());
        ++frames;
      }
    };
    while (av_read_frame(format, packet) >= 0) {
      if (packet->stream_index == index) {
        avcodec_send_packet(decoder, packet);
        drain();
      }
      av_packet_unref(packet);
    }
    avcodec_send_packet(decoder, nullptr);
    drain();
    sws_freeContext(scaler);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    avformat_close_input(&format);
  }
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FfmpegDecodeSwsBgra)->Unit(benchmark::kMillisecond)->UseRealTime();

// The movie player's Media Foundation path: open (frame 0), then 299
// advances of one frame, each read from the source reader and converted.
void BM_MediaFoundationPlay(benchmark::State& state) {
  const std::string& path = Mp4Path();
  if (path.empty()) {
    state.SkipWithError("the movie could not be written");
    return;
  }
  MdLib::BuildBaseImageTables();
  const std::u16string windowsPath = Platform::FromHostPath(path);
  std::int64_t frames = 0;
  for (auto _ : state) {
    MdLib::MovieRecord record{};
    record.soundHandle = -1;
    record.playbackRate = 1.0;
    int width = 0, height = 0;
    if (MdLib::OpenMovieMediaFoundation(&record, windowsPath.c_str(), &width, &height, 0, nullptr) != 0) {
      state.SkipWithError("the source reader refused the movie");
      return;
    }
    ++frames;
    for (int i = 1; i < kFrames; ++i) {
      MdLib::AdvanceMovieFramesMediaFoundation(&record, 1);
      if (record.mediaFoundation->lastReadFrame != i) {
        state.SkipWithError("a frame did not come");
        break;
      }
      benchmark::DoNotOptimize(record.frameImage.pixels);
      ++frames;
    }
    MdLib::CloseMovieWindows(&record);
  }
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MediaFoundationPlay)->Unit(benchmark::kMillisecond)->UseRealTime();

// The XRGB8 conversion alone, one 640 x 480 frame (Y, and U and V pairs
// interleaved at the Y pitch, as the movie player holds them) per
// iteration: the player's rows at each level this CPU runs (0 scalar, 1 SSE2,
// 2 AVX2) against sws_scale from 4:2:0 to BGRA over the same planes.
struct ConvertFrame {
  std::vector<std::uint8_t> y, u, v, uv;
  ConvertFrame() : y(kWidth * kHeight), u(kWidth / 2 * kHeight / 2), v(u.size()), uv(kWidth * kHeight / 2) {
    th_ycbcr_buffer planes;
    std::uint8_t* data[3] = {y.data(), u.data(), v.data()};
    for (int i = 0; i < 3; ++i) {
      planes[i].width = i == 0 ? kWidth : kWidth / 2;
      planes[i].height = i == 0 ? kHeight : kHeight / 2;
      planes[i].stride = planes[i].width;
      planes[i].data = data[i];
    }
    Paint(7, planes);
    for (int row = 0; row < kHeight / 2; ++row) {
      for (int x = 0; x < kWidth / 2; ++x) {
        uv[row * kWidth + 2 * x] = u[row * kWidth / 2 + x];
        uv[row * kWidth + 2 * x + 1] = v[row * kWidth / 2 + x];
      }
    }
  }
};

void BM_MovieYuvRows(benchmark::State& state) {
  const auto level = static_cast<MdLib::SoftVectorLevel>(state.range(0));
  if (level > MdLib::SoftVectorBestLevel()) {
    state.SkipWithError("the CPU does not run this level");
    return;
  }
  MdLib::BuildBaseImageTables();
  const MdLib::SoftVectorLevel before = MdLib::SoftVectorCurrentLevel();
  MdLib::SoftVectorForceLevel(level);
  const MdLib::MovieYuvRowFn vectorRow = MdLib::MovieYuvRow();
  MdLib::SoftVectorForceLevel(before);
  static const ConvertFrame frame;
  std::vector<std::uint8_t> xrgb(static_cast<std::size_t>(kWidth) * kHeight * 4);
  for (auto _ : state) {
    for (int row = 0; row < kHeight; ++row) {
      const std::uint8_t* y = frame.y.data() + row * kWidth;
      const std::uint8_t* uv = frame.uv.data() + (row / 2) * kWidth;
      std::uint8_t* out = xrgb.data() + row * kWidth * 4;
      const int done = vectorRow != nullptr ? vectorRow(y, uv, out, kWidth) : 0;
      MdLib::MovieYuvRowScalar(y + done, uv + done, out + 4 * done, kWidth - done);
    }
    benchmark::DoNotOptimize(xrgb.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MovieYuvRows)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_SwsScaleYuv420ToBgra(benchmark::State& state) {
  static const ConvertFrame frame;
  std::vector<std::uint8_t> bgra(static_cast<std::size_t>(kWidth) * kHeight * 4);
  SwsContext* scaler = sws_getContext(kWidth, kHeight, AV_PIX_FMT_YUV420P, kWidth, kHeight, AV_PIX_FMT_BGRA,
                                      SWS_POINT, nullptr, nullptr, nullptr);
  const std::uint8_t* src[4] = {frame.y.data(), frame.u.data(), frame.v.data(), nullptr};
  const int srcPitch[4] = {kWidth, kWidth / 2, kWidth / 2, 0};
  std::uint8_t* dst[4] = {bgra.data(), nullptr, nullptr, nullptr};
  const int dstPitch[4] = {kWidth * 4, 0, 0, 0};
  for (auto _ : state) {
    sws_scale(scaler, src, srcPitch, 0, kHeight, dst, dstPitch);
    benchmark::DoNotOptimize(bgra.data());
    benchmark::ClobberMemory();
  }
  sws_freeContext(scaler);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SwsScaleYuv420ToBgra)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
