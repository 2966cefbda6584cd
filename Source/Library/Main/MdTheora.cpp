// The Ogg Theora movie decoder (see MdTheora.h): the open reads the headers
// and indexes every page and packet, the decode thread fills the frame stock
// ahead of the current packet, and the main thread converts the current
// picture into the outputs it is asked for.
//
// Packets are numbered in the order they stand in the file, header packets
// not counted; a time frame maps to the packet whose picture shows then. Every
// restart (open, seek, loop) goes back to the first page and decodes forward,
// handing the decoder only the packets from the last useful key frame on.
#include "MdTheora.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "MdASyncLoad.h"
#include "MdBaseImageModule.h"
#include "MdChar.h"
#include "MdGraphicsMovie.h"
#include "MdLog.h"
#include "MdMemory.h"

namespace MdLib {

TheoraSurfaceHooks TheoraSurfaceBackEnd{};

namespace {

constexpr int READ_BLOCK = 4096;
// The index tables start with room for this many entries and double when full.
constexpr std::int64_t TABLE_START = 1000;
// A granule position may skip frames the encoder dropped, but a jump of more
// than this many time frames is taken as a broken file.
constexpr std::int64_t MAX_GRANULE_JUMP = 65536;
// Time frames of one movie: more than 6 days at 30 frames per second.
constexpr std::int64_t MAX_TIME_FRAMES = std::int64_t{1} << 24;
// The encoded frame: each side within Theora's range, the area within a 4096
// x 4096 picture, so that a hostile header cannot ask for gigabytes.
constexpr std::uint32_t MAX_FRAME_SIDE = 16384;
constexpr std::uint64_t MAX_FRAME_AREA = 4096ull * 4096ull;

// The decoder's log lines are kept in code page 932, as the rest of the
// movie layer writes them.
void LogLine(const char* text) {
  char sjis[512];
  if (TranscodeString(text, -1, MD_CHARCODE_UTF8, sjis, sizeof(sjis), MD_CHARCODE_SHIFTJIS) <= 0) return;
  AddLogTextSJIS(sjis);
}

void Lock(TheoraDecoder* d, int line) { EnterCriticalLock(&d->lock, __FILE__, line); }
void Unlock(TheoraDecoder* d) { LeaveCriticalLock(&d->lock); }

// Up to one block of the stream into the sync state; the bytes read.
std::size_t ReadBlock(TheoraDecoder* d) {
  char* buffer = ogg_sync_buffer(&d->sync, READ_BLOCK);
  if (buffer == nullptr) return 0;
  const std::size_t count = d->stream.Read(buffer, 1, READ_BLOCK, d->streamData);
  if (count > 0) ogg_sync_wrote(&d->sync, static_cast<long>(count));
  return count;
}

// The next complete page into d->page: 1, or 0 when the data ended first.
int NextPage(TheoraDecoder* d) {
  for (;;) {
    const int result = ogg_sync_pageout(&d->sync, &d->page);
    if (result == 1) return 1;
    if (result < 0) continue;   // bytes that are not a page were skipped
    if (ReadBlock(d) == 0) return 0;
  }
}

// ---- headers ----

// Finds the Theora stream among the first pages and decodes its three header
// packets. 0, or -1 when the file has no complete Theora headers.
int ReadTheoraHeaders(TheoraDecoder* d) {
  // The pages that begin streams come first; the first one whose first packet
  // is a Theora header is the video stream.
  for (;;) {
    if (NextPage(d) == 0) return -1;
    if (!ogg_page_bos(&d->page)) return -1;   // the streams began, none of them Theora
    ogg_stream_state probe;
    ogg_stream_init(&probe, ogg_page_serialno(&d->page));
    ogg_stream_pagein(&probe, &d->page);
    if (ogg_stream_packetout(&probe, &d->packet) == 1 &&
        theora_decode_header(&d->info, &d->comment, &d->packet) == 0) {
      d->videoStream = probe;   // keeps its place after the first header
      d->streamInitialised = 1;
      d->headerCount = 1;
      break;
    }
    ogg_stream_clear(&probe);
    // A refused packet may have left parts behind: start the records afresh.
    theora_comment_clear(&d->comment);
    theora_info_clear(&d->info);
    theora_info_init(&d->info);
    theora_comment_init(&d->comment);
  }

  while (d->headerCount < 3) {
    const int result = ogg_stream_packetout(&d->videoStream, &d->packet);
    if (result < 0) return -1;
    if (result == 1) {
      if (theora_decode_header(&d->info, &d->comment, &d->packet) != 0) return -1;
      ++d->headerCount;
      continue;
    }
    if (NextPage(d) == 0) return -1;
    ogg_stream_pagein(&d->videoStream, &d->page);
  }
  // A file that ends with its headers holds no picture.
  return NextPage(d) == 1 ? 0 : -1;
}

// ---- index ----

// Makes room for entry `used`. Doubling keeps the copies of a long index
// linear in its length; a table never grows past `limit` entries, when the
// length it can reach is known.
template <typename T>
int GrowTable(T** table, std::int64_t used, std::int64_t* capacity, const char* failureLine,
              std::int64_t limit = INT64_MAX) {
  if (used < *capacity) return 0;
  std::int64_t grown = *capacity < TABLE_START ? TABLE_START : *capacity * 2;
  if (grown > limit) grown = limit > used ? limit : used + 1;
  void* block = MD_REALLOC(*table, static_cast<std::size_t>(grown) * sizeof(T));
  if (block == nullptr) {
    LogLine(failureLine);
    return -1;
  }
  *table = static_cast<T*>(block);
  *capacity = grown;
  return 0;
}

void RestartAtFirstPage(TheoraDecoder* d) {
  ogg_sync_reset(&d->sync);
  ogg_stream_reset(&d->videoStream);
  const std::int64_t offset = d->pageCount > 0 ? d->pageTable[0].offset : 0;
  d->stream.Seek(d->streamData, offset, FILE_SEEK_SET);
  d->decodedPacket = -1;
}

// The most time frames the stream can need: a movie holds at least one byte
// of its file for each second it lasts, so a time line longer than the
// file's size in seconds (at the frame rate rounded up) can only come from
// granule positions that lie. Never more than MAX_TIME_FRAMES.
std::int64_t TimeFrameBound(TheoraDecoder* d) {
  if (d->stream.Tell == nullptr) return MAX_TIME_FRAMES;
  const std::int64_t here = d->stream.Tell(d->streamData);
  if (here < 0 || d->stream.Seek(d->streamData, 0, FILE_SEEK_END) != 0) return MAX_TIME_FRAMES;
  const std::int64_t size = d->stream.Tell(d->streamData);
  d->stream.Seek(d->streamData, here, FILE_SEEK_SET);
  if (size <= 0) return MAX_TIME_FRAMES;
  const std::uint64_t framesPerSecond =
      (std::uint64_t{d->info.fps_numerator} + d->info.fps_denominator - 1) / d->info.fps_denominator;
  const std::uint64_t bound = static_cast<std::uint64_t>(size) * (framesPerSecond > 0 ? framesPerSecond : 1);
  return bound < static_cast<std::uint64_t>(MAX_TIME_FRAMES) ? static_cast<std::int64_t>(bound) : MAX_TIME_FRAMES;
}

// Pages, key-frame flags and the time table of the whole stream. 0, or -1 for
// no memory or a file that is refused.
int IndexStream(TheoraDecoder* d) {
  const std::int64_t maxTimeFrames = TimeFrameBound(d);
  std::int64_t pageCapacity = 0, keyCapacity = 0, timeCapacity = 0;
  if (GrowTable(&d->pageTable, 0, &pageCapacity, "Theora ページ情報格納用メモリの確保に失敗しました\n") != 0 ||
      GrowTable(&d->keyFrameFlags, 0, &keyCapacity, "Theora キーフレーム情報格納用メモリの確保に失敗しました\n") != 0 ||
      GrowTable(&d->timeTable, 0, &timeCapacity,
                "Theora タイムフレームとデータフレーム対応情報格納用メモリの確保に失敗しました\n", maxTimeFrames) != 0) {
    return -1;
  }

  std::int64_t offset = 0;       // of the next page to be taken
  std::int64_t pageStart = 0;
  bool newPage = false;
  std::int64_t timeCursor = 0;
  std::int64_t packetIndex = 0;
  std::int64_t frameCount = 0;
  for (;;) {
    const int result = ogg_stream_packetout(&d->videoStream, &d->packet);
    if (result < 0) continue;    // a hole in the data: the lost packet is not counted
    if (result == 0) {
      const int page = ogg_sync_pageout(&d->sync, &d->page);
      if (page < 0) continue;
      if (page == 0) {
        if (ReadBlock(d) == 0) break;
        continue;
      }
      pageStart = offset;
      offset += d->page.header_len + d->page.body_len;
      newPage = true;
      ogg_stream_pagein(&d->videoStream, &d->page);
      continue;
    }

    const int keyFrame = theora_packet_iskeyframe(&d->packet);
    if (keyFrame < 0) continue;  // a header packet
    if (d->packet.granulepos >= 0) {
      // The frame number, which is the frame's start time in frames; the
      // granule time of this bitstream version is its end.
      const std::int64_t frame = theora_granule_frame(&d->state, d->packet.granulepos);
      if (frame - frameCount > MAX_GRANULE_JUMP) return -1;
      timeCursor = frame < 0 ? 0 : frame;
    }
    // Refused before the table grows towards a length the file cannot fill.
    if (timeCursor >= maxTimeFrames) return -1;
    if (newPage) {
      // Offsets are kept in 32 bits.
      if (pageStart > INT_MAX) return -1;
      if (GrowTable(&d->pageTable, d->pageCount, &pageCapacity, "Theora ページ情報格納用メモリの確保に失敗しました\n") != 0)
        return -1;
      d->pageTable[d->pageCount++] = {static_cast<std::int32_t>(pageStart), static_cast<std::int32_t>(packetIndex), 0};
      d->pageCapacity = static_cast<std::int32_t>(pageCapacity);
      newPage = false;
    }
    if (packetIndex >= INT_MAX) return -1;
    if (GrowTable(&d->keyFrameFlags, packetIndex, &keyCapacity,
                  "Theora キーフレーム情報格納用メモリの確保に失敗しました\n") != 0)
      return -1;
    d->keyFrameFlags[packetIndex] = keyFrame == 1 ? 1 : 0;
    while (timeCursor >= frameCount) {
      if (GrowTable(&d->timeTable, frameCount, &timeCapacity,
                    "Theora タイムフレームとデータフレーム対応情報格納用メモリの確保に失敗しました\n", maxTimeFrames) != 0)
        return -1;
      d->timeTable[frameCount++] = static_cast<std::int32_t>(packetIndex);
    }
    ++timeCursor;
    ++packetIndex;
    if (d->pageCount > 0) ++d->pageTable[d->pageCount - 1].packetCount;
  }
  d->totalPackets = packetIndex;
  d->keyFrameCapacity = keyCapacity;
  d->timeFrameCount = static_cast<std::int32_t>(frameCount);
  d->timeTableCapacity = static_cast<std::int32_t>(timeCapacity);
  // A movie without a picture is not one.
  if (d->totalPackets == 0 || d->timeFrameCount == 0 || d->pageCount == 0) return -1;
  d->pageTable[0].offset = 0;   // a restart reads the headers again
  return 0;
}

// ---- decoding ----

// The next video packet into d->packet: 1, or 0 at the end of the data.
int NextVideoPacket(TheoraDecoder* d) {
  for (;;) {
    const int result = ogg_stream_packetout(&d->videoStream, &d->packet);
    if (result == 1) return 1;
    if (result < 0) continue;
    const int page = ogg_sync_pageout(&d->sync, &d->page);
    if (page == 1) {
      ogg_stream_pagein(&d->videoStream, &d->page);
      continue;
    }
    if (page < 0) continue;
    if (d->stream.Eof(d->streamData) != 0) return 0;
    if (ReadBlock(d) == 0) return 0;
  }
}

// Reads the next `count` packets; the decoder is handed only those from the
// next-to-last key frame among them on, which is enough for the last
// picture. 1 when the last packet read is a key frame, 0 when not, -1 when
// the data ended first.
int AdvanceTheoraPackets(TheoraDecoder* d, std::int64_t count) {
  std::int64_t firstDecoded = -1;
  {
    std::int64_t last = -1, beforeLast = -1;
    for (std::int64_t i = 1; i <= count; ++i) {
      const std::int64_t packet = d->decodedPacket + i;
      if (packet < 0 || packet >= d->totalPackets) continue;
      if (d->keyFrameFlags[packet] != 0) {
        beforeLast = last;
        last = packet;
      }
    }
    firstDecoded = beforeLast;
  }
  int lastWasKey = 0;
  for (std::int64_t i = 0; i < count; ++i) {
    int keyFrame;
    do {
      if (NextVideoPacket(d) == 0) return -1;
      keyFrame = theora_packet_iskeyframe(&d->packet);
    } while (keyFrame < 0);
    const std::int64_t index = d->decodedPacket + 1;
    if (index >= firstDecoded && theora_decode_packetin(&d->state, &d->packet) == 0) d->pictureMade = 1;
    if (d->packet.granulepos >= 0) {
      ogg_int64_t granule = d->packet.granulepos;
      theora_control(&d->state, TH_DECCTL_SET_GRANPOS, &granule, sizeof(granule));
    }
    d->decodedPacket = static_cast<std::int32_t>(index);
    lastWasKey = keyFrame == 1 ? 1 : 0;
  }
  return lastWasKey;
}

bool StockHolds(const TheoraDecoder* d, std::int32_t packet) {
  for (int i = 0; i < d->stockSize; ++i) {
    if (d->stock[i].valid && d->stock[i].packet == packet) return true;
  }
  return false;
}

// Copies the decoder's picture into a free entry: luma rows as they are,
// chroma rows with U and V interleaved. False when a buffer cannot be had.
bool StorePicture(TheoraFrameStockEntry* entry, const yuv_buffer& yuv) {
  const int lumaWidth = yuv.y_width, lumaHeight = yuv.y_height;
  const int chromaWidth = yuv.uv_width, chromaHeight = yuv.uv_height;
  if (lumaWidth <= 0 || lumaHeight <= 0 || chromaWidth <= 0 || chromaHeight <= 0) return false;
  if (entry->lumaBuffer == nullptr || entry->lumaWidth != lumaWidth || entry->lumaHeight != lumaHeight) {
    MD_FREE(entry->lumaBuffer);
    entry->lumaBuffer = static_cast<std::uint8_t*>(MD_ALLOC(static_cast<std::size_t>(lumaWidth) * lumaHeight));
    entry->lumaWidth = entry->lumaHeight = entry->lumaStride = 0;
    if (entry->lumaBuffer == nullptr) return false;
    entry->lumaWidth = lumaWidth;
    entry->lumaHeight = lumaHeight;
    entry->lumaStride = lumaWidth;
  }
  if (entry->chromaBuffer == nullptr || entry->chromaWidth != chromaWidth || entry->chromaHeight != chromaHeight) {
    MD_FREE(entry->chromaBuffer);
    entry->chromaBuffer =
        static_cast<std::uint8_t*>(MD_ALLOC(static_cast<std::size_t>(chromaWidth) * 2 * chromaHeight));
    entry->chromaWidth = entry->chromaHeight = entry->chromaStride = 0;
    if (entry->chromaBuffer == nullptr) return false;
    entry->chromaWidth = chromaWidth;
    entry->chromaHeight = chromaHeight;
    entry->chromaStride = chromaWidth * 2;
  }
  for (int row = 0; row < lumaHeight; ++row) {
    std::memcpy(entry->lumaBuffer + static_cast<std::size_t>(row) * entry->lumaStride,
                yuv.y + static_cast<std::ptrdiff_t>(row) * yuv.y_stride, static_cast<std::size_t>(lumaWidth));
  }
  for (int row = 0; row < chromaHeight; ++row) {
    const unsigned char* u = yuv.u + static_cast<std::ptrdiff_t>(row) * yuv.uv_stride;
    const unsigned char* v = yuv.v + static_cast<std::ptrdiff_t>(row) * yuv.uv_stride;
    std::uint8_t* out = entry->chromaBuffer + static_cast<std::size_t>(row) * entry->chromaStride;
    for (int x = 0; x < chromaWidth; ++x) {
      out[2 * x] = u[x];
      out[2 * x + 1] = v[x];
    }
  }
  return true;
}

// One step of the decode thread: 2 when the thread is to end, else 0.
int RunTheoraDecodeStep(TheoraDecoder* d) {
  Lock(d, __LINE__);
  if (d->endRequest) {
    d->threadState = THEORA_THREAD_ENDED;
    Unlock(d);
    return 2;
  }
  if (d->pauseRequest) {
    d->threadState = THEORA_THREAD_PAUSED;
    Unlock(d);
    SleepMilliseconds(1);
    return 0;
  }
  if (d->seekPending) {
    d->threadState = THEORA_THREAD_SEEKING;
    const std::int32_t target = d->seekTarget;
    Unlock(d);
    RestartAtFirstPage(d);
    const int advanced = AdvanceTheoraPackets(d, std::int64_t{target} + 1);
    Lock(d, __LINE__);
    for (int i = 0; i < d->stockSize; ++i) d->stock[i].valid = 0;
    d->seekPending = 0;
    // Data that ends short of the target (a stream that changed under us)
    // leaves the frame unable to come.
    d->endOfData = advanced < 0 ? 1 : 0;
    d->stockFailed = 0;
    Unlock(d);
    return 0;
  }
  if (!d->running) {
    const int idle = d->threadState == THEORA_THREAD_IDLE;
    Unlock(d);
    SleepMilliseconds(idle ? 1 : 0);
    return 0;
  }

  const std::int64_t current = d->currentPacket;
  const std::int64_t decoded = d->decodedPacket;
  const std::int64_t size = d->stockSize;
  const std::int64_t total = d->totalPackets;
  if (!d->endOfData) {
    // Keep the window from the current packet on, wrapped to the start when
    // it runs past the end (a looping movie).
    for (int i = 0; i < d->stockSize; ++i) {
      TheoraFrameStockEntry& entry = d->stock[i];
      if (!entry.valid) continue;
      const std::int64_t p = entry.packet;
      const bool keep = p >= current ? (p <= decoded || p <= current + size)
                                     : (current + size >= total && p <= current + size - total);
      if (!keep) entry.valid = 0;
    }
  }
  int freeEntry = -1;
  for (int i = 0; i < d->stockSize; ++i) {
    if (!d->stock[i].valid) {
      freeEntry = i;
      break;
    }
  }
  if (freeEntry < 0) {
    if (!StockHolds(d, static_cast<std::int32_t>(current))) {
      for (int i = 0; i < d->stockSize; ++i) d->stock[i].valid = 0;
    } else if (d->threadState != THEORA_THREAD_IDLE) {
      d->threadState = THEORA_THREAD_IDLE;
    }
    const int idle = d->threadState == THEORA_THREAD_IDLE;
    Unlock(d);
    SleepMilliseconds(idle ? 1 : 0);
    return 0;
  }

  d->threadState = THEORA_THREAD_DECODING;
  const bool haveDecoded = StockHolds(d, static_cast<std::int32_t>(decoded));
  const bool haveCurrent = StockHolds(d, static_cast<std::int32_t>(current));
  Unlock(d);

  // The decoder's own picture is stored again only when it is the current
  // one (a seek put the decoder there). Once the current packet moved behind
  // the decoded one (the movie went round) and the stock was emptied for it,
  // storing the decoded picture again would only fill the stock to be emptied
  // once more, for ever with a stock of one: the decoder moves on instead and
  // comes round to the current packet.
  if (haveDecoded || decoded != current) {
    const std::int64_t skip = (!haveCurrent && current > decoded) ? current - decoded : 1;
    int result;
    if (decoded + skip < total) {
      result = AdvanceTheoraPackets(d, skip);
    } else {
      RestartAtFirstPage(d);
      result = AdvanceTheoraPackets(d, decoded + skip - total + 1);
    }
    if (result < 0) {
      Lock(d, __LINE__);
      d->endOfData = 1;
      Unlock(d);
      SleepMilliseconds(1);
      return 0;
    }
  }

  yuv_buffer yuv;
  const bool stored =
      d->pictureMade && theora_decode_YUVout(&d->state, &yuv) == 0 && StorePicture(&d->stock[freeEntry], yuv);
  Lock(d, __LINE__);
  if (stored) {
    d->stock[freeEntry].valid = 1;
    d->stock[freeEntry].packet = d->decodedPacket;
    d->stockFailed = 0;
  } else {
    // The picture could not be kept, or the decoder has none (every packet
    // it was given so far was refused): the frame is not ready, and a
    // caller waiting for it hears so instead of waiting forever.
    d->stockFailed = 1;
  }
  const int idle = d->threadState == THEORA_THREAD_IDLE;
  Unlock(d);
  SleepMilliseconds(stored && !idle ? 0 : 1);
  return 0;
}

void TheoraDecodeThreadProc(WorkerThread*, void* userValue) {
  TheoraDecoder* d = static_cast<TheoraDecoder*>(userValue);
  while (RunTheoraDecodeStep(d) != 2) {
  }
}

// Under the lock. The thread starts paused; the open's seek releases it.
int StartTheoraDecodeThread(TheoraDecoder* d) {
  d->pauseRequest = 1;
  d->threadState = THEORA_THREAD_IDLE;
  if (StartWorkerThread(&d->thread, TheoraDecodeThreadProc, d) != 0) {
    LogLine("Theora ムービーデコード用スレッドの作成に失敗しました\n");
    return -1;
  }
  d->threadStarted = 1;
  while (ResumeWorkerThread(&d->thread) != 1) SleepMilliseconds(0);
  return 0;
}

// ---- colour conversion ----

// The displayed picture starts at (offsetX, offsetY) of the encoded frame:
// the image holds the frame from there on, so its top left is the picture's.
// Each pixel reads its chroma at half its frame coordinates, whatever the
// offset.
void ConvertTable(const TheoraFrameStockEntry& e, int offsetX, int offsetY, BASEIMAGE* image) {
  const std::int32_t* yTable = YuvToRgbTables[YUV_TABLE_Y];
  const std::int32_t* vRed = YuvToRgbTables[YUV_TABLE_V_TO_RED];
  const std::int32_t* uGreen = YuvToRgbTables[YUV_TABLE_U_TO_GREEN];
  const std::int32_t* vGreen = YuvToRgbTables[YUV_TABLE_V_TO_GREEN];
  const std::int32_t* uBlue = YuvToRgbTables[YUV_TABLE_U_TO_BLUE];
  const std::uint8_t* clamp = ByteClampRow();
  const int width = image->width < e.lumaWidth - offsetX ? image->width : e.lumaWidth - offsetX;
  const int height = image->height < e.lumaHeight - offsetY ? image->height : e.lumaHeight - offsetY;
  for (int row = 0; row < height; ++row) {
    const int frameRow = row + offsetY;
    const std::uint8_t* y = e.lumaBuffer + static_cast<std::size_t>(frameRow) * e.lumaStride + offsetX;
    const std::uint8_t* uv = e.chromaBuffer + static_cast<std::size_t>(frameRow >> 1) * e.chromaStride;
    std::uint8_t* out = static_cast<std::uint8_t*>(image->pixels) + static_cast<std::size_t>(row) * image->pitch;
    for (int x = 0; x < width; ++x) {
      const int pair = (x + offsetX) >> 1;
      const int u = uv[pair * 2];
      const int v = uv[pair * 2 + 1];
      const int luma = yTable[y[x]];
      out[4 * x + 0] = clamp[(luma + uBlue[u]) >> YUV_TO_RGB_SHIFT];
      out[4 * x + 1] = clamp[(luma + uGreen[u] + vGreen[v]) >> YUV_TO_RGB_SHIFT];
      out[4 * x + 2] = clamp[(luma + vRed[v]) >> YUV_TO_RGB_SHIFT];
      out[4 * x + 3] = 255;
    }
  }
}

std::uint8_t ClampFloat(double value) {
  if (value <= 0.0) return 0;
  if (value >= 255.0) return 255;
  return static_cast<std::uint8_t>(static_cast<int>(value));
}

void ConvertFloat(const TheoraFrameStockEntry& e, int offsetX, int offsetY, BASEIMAGE* image) {
  const int width = image->width < e.lumaWidth - offsetX ? image->width : e.lumaWidth - offsetX;
  const int height = image->height < e.lumaHeight - offsetY ? image->height : e.lumaHeight - offsetY;
  for (int row = 0; row < height; ++row) {
    const int frameRow = row + offsetY;
    const std::uint8_t* y = e.lumaBuffer + static_cast<std::size_t>(frameRow) * e.lumaStride + offsetX;
    const int chromaRow = (frameRow >> 1) < e.chromaHeight ? (frameRow >> 1) : e.chromaHeight - 1;
    const std::uint8_t* uv = e.chromaBuffer + static_cast<std::size_t>(chromaRow) * e.chromaStride;
    std::uint8_t* out = static_cast<std::uint8_t*>(image->pixels) + static_cast<std::size_t>(row) * image->pitch;
    for (int x = 0; x < width; ++x) {
      const int half = (x + offsetX) >> 1;
      const int pair = half < e.chromaWidth ? half : e.chromaWidth - 1;
      const double u = uv[pair * 2] - 128.0;
      const double v = uv[pair * 2 + 1] - 128.0;
      const double luma = 1.164 * (y[x] - 16.0);
      out[4 * x + 0] = ClampFloat(luma + 2.018 * u);
      out[4 * x + 1] = ClampFloat(luma - 0.391 * u - 0.813 * v);
      out[4 * x + 2] = ClampFloat(luma + 1.596 * v);
      out[4 * x + 3] = 255;
    }
  }
}

}  // namespace

// ---- open and close ----

TheoraDecoder* OpenTheoraDecoder(const StreamCallbackTable* callbacks, void* streamData, int stockSize,
                                 int imageMode, int asyncFlag) {
  if (callbacks == nullptr || callbacks->Read == nullptr || callbacks->Seek == nullptr || callbacks->Eof == nullptr)
    return nullptr;
  char magic[4] = {};
  if (callbacks->Read(magic, 1, 4, streamData) != 4 || std::memcmp(magic, "OggS", 4) != 0) return nullptr;
  callbacks->Seek(streamData, 0, 0);
  if (stockSize < 1) stockSize = 1;

  TheoraDecoder* d = static_cast<TheoraDecoder*>(MD_ALLOC(sizeof(TheoraDecoder)));
  if (d == nullptr) {
    LogLine("Theora ムービーデコード処理用のメモリ確保に失敗しました\n");
    return nullptr;
  }
  std::memset(static_cast<void*>(d), 0, sizeof(TheoraDecoder));
  InitializeCriticalLock(&d->lock);
  ogg_sync_init(&d->sync);
  theora_info_init(&d->info);
  theora_comment_init(&d->comment);
  d->currentFrame = -1;
  d->currentPacket = -1;
  d->decodedPacket = -1;
  d->lumaGraph = -1;
  d->chromaGraph = -1;
  d->imageMode = imageMode;
  d->stream = *callbacks;
  d->streamData = streamData;

  if (ReadTheoraHeaders(d) != 0) {
    CloseTheoraDecoder(d);
    return nullptr;
  }
  // A frame rate term of 0 has no time line; a hostile frame size no memory.
  const theora_info& info = d->info;
  if (info.fps_numerator == 0 || info.fps_denominator == 0 || info.width == 0 || info.height == 0 ||
      info.width > MAX_FRAME_SIDE || info.height > MAX_FRAME_SIDE ||
      std::uint64_t{info.width} * info.height > MAX_FRAME_AREA) {
    CloseTheoraDecoder(d);
    return nullptr;
  }

  Lock(d, __LINE__);
  if (theora_decode_init(&d->state, &d->info) != 0) {
    Unlock(d);
    CloseTheoraDecoder(d);
    return nullptr;
  }
  d->decoderStarted = 1;
  d->secondsPerFrame = 1.0 / (static_cast<double>(info.fps_numerator) / info.fps_denominator);
  ogg_sync_reset(&d->sync);
  ogg_stream_reset(&d->videoStream);
  d->stream.Seek(d->streamData, 0, 0);
  const int indexed = IndexStream(d);
  Unlock(d);
  if (indexed != 0) {
    CloseTheoraDecoder(d);
    return nullptr;
  }
  CreateTheoraSurface(d, asyncFlag);

  Lock(d, __LINE__);
  if (CreateXRGB8BaseImage(static_cast<int>(info.width), static_cast<int>(info.height), &d->frameImage) != 0) {
    Unlock(d);
    LogLine("Theora ムービーデコードフレームストック用画像バッファの確保に失敗しました\n");
    CloseTheoraDecoder(d);
    return nullptr;
  }
  d->frameImageCreated = 1;
  // Black until a picture comes: a movie whose first frame cannot be decoded
  // shows no leftover memory.
  for (int row = 0; row < d->frameImage.height; ++row) {
    auto* pixel = static_cast<std::uint8_t*>(d->frameImage.pixels) + static_cast<std::size_t>(row) * d->frameImage.pitch;
    for (int x = 0; x < d->frameImage.width; ++x, pixel += 4) {
      pixel[0] = pixel[1] = pixel[2] = 0;
      pixel[3] = 255;
    }
  }
  d->stock = static_cast<TheoraFrameStockEntry*>(
      MD_ALLOC_ZEROED(static_cast<std::size_t>(stockSize) * sizeof(TheoraFrameStockEntry)));
  if (d->stock == nullptr) {
    Unlock(d);
    LogLine("Theora ムービーデコードフレームストック用のメモリ確保に失敗しました\n");
    CloseTheoraDecoder(d);
    return nullptr;
  }
  d->stockSize = stockSize;
  if (StartTheoraDecodeThread(d) != 0) {
    Unlock(d);
    CloseTheoraDecoder(d);
    return nullptr;
  }
  Unlock(d);

  BuildBaseImageTables();
  SeekTheoraToFrame(d, 0);
  Lock(d, __LINE__);
  d->running = 1;
  Unlock(d);
  PrepareTheoraFrameImages(d, 1, 1, 1, asyncFlag);
  return d;
}

int CloseTheoraDecoder(TheoraDecoder* d) {
  if (d == nullptr) return 0;
  if (d->threadStarted) {
    Lock(d, __LINE__);
    d->endRequest = 1;
    Unlock(d);
    for (;;) {
      Lock(d, __LINE__);
      const int ended = d->threadState == THEORA_THREAD_ENDED;
      Unlock(d);
      if (ended) break;
      SleepMilliseconds(1);
    }
    CloseWorkerThread(&d->thread);
  }
  if (d->stock != nullptr) {
    for (int i = 0; i < d->stockSize; ++i) {
      MD_FREE(d->stock[i].lumaBuffer);
      MD_FREE(d->stock[i].chromaBuffer);
    }
    MD_FREE(d->stock);
  }
  if (TheoraSurfaceBackEnd.releaseSurface != nullptr) TheoraSurfaceBackEnd.releaseSurface(d);
  MD_FREE(d->pageTable);
  MD_FREE(d->keyFrameFlags);
  MD_FREE(d->timeTable);
  if (d->frameImageCreated) DisposeBaseImage(&d->frameImage);
  if (d->lumaGraph != -1) DeleteGraph(d->lumaGraph);
  if (d->chromaGraph != -1) DeleteGraph(d->chromaGraph);
  if (d->streamInitialised) ogg_stream_clear(&d->videoStream);
  if (d->decoderStarted) theora_clear(&d->state);
  theora_comment_clear(&d->comment);
  theora_info_clear(&d->info);
  ogg_sync_clear(&d->sync);
  DeleteCriticalLock(&d->lock);
  MD_FREE(d);
  return 0;
}

// ---- queries and moves ----

int GetTheoraInfo(TheoraDecoder* d, TheoraMovieInfo* info) {
  if (d == nullptr || info == nullptr) return -1;
  info->frameRate = static_cast<double>(d->info.fps_numerator) / d->info.fps_denominator;
  info->frameCount = d->timeFrameCount;
  info->width = static_cast<int>(d->info.frame_width);
  info->height = static_cast<int>(d->info.frame_height);
  info->offsetX = static_cast<int>(d->info.offset_x);
  info->offsetY = static_cast<int>(d->info.offset_y);
  return 0;
}

int GetTheoraCurrentFrame(TheoraDecoder* d) {
  if (d == nullptr) return -1;
  Lock(d, __LINE__);
  const int frame = d->currentFrame;
  Unlock(d);
  return frame;
}

int SeekTheoraToFrame(TheoraDecoder* d, int frame) {
  if (d == nullptr) return -1;
  Lock(d, __LINE__);
  if (frame < 0) frame = 0;
  if (frame > d->timeFrameCount - 1) frame = d->timeFrameCount - 1;
  const std::int32_t packet = d->timeTable[frame];
  if (packet == d->currentPacket) {
    d->currentFrame = frame;
    Unlock(d);
    return 0;
  }
  d->imageReady = d->yuvGraphsReady = d->surfaceReady = 0;
  d->pauseRequest = 1;
  Unlock(d);
  for (;;) {
    Lock(d, __LINE__);
    const int paused = d->threadState == THEORA_THREAD_PAUSED;
    if (paused) break;
    Unlock(d);
    SleepMilliseconds(0);
  }
  // The thread is paused and holds no entry: the old pictures go now, so
  // that no caller takes one while the seek runs.
  for (int i = 0; i < d->stockSize; ++i) d->stock[i].valid = 0;
  d->endOfData = 0;
  d->stockFailed = 0;
  d->currentPacket = packet;
  d->currentFrame = frame;
  d->seekTarget = packet;
  d->seekPending = 1;
  d->threadState = THEORA_THREAD_SEEKING;
  d->pauseRequest = 0;
  Unlock(d);
  return 0;
}

int SeekTheoraToTime(TheoraDecoder* d, std::int64_t microseconds) {
  if (d == nullptr) return -1;
  const double rate = static_cast<double>(d->info.fps_numerator) / d->info.fps_denominator;
  const double frame = static_cast<double>(microseconds) / (1000000.0 / rate);
  int whole;
  if (frame >= static_cast<double>(INT_MAX)) whole = INT_MAX;
  else if (frame <= static_cast<double>(INT_MIN)) whole = INT_MIN;
  else whole = static_cast<int>(frame);
  return SeekTheoraToFrame(d, whole);
}

int AdvanceTheoraFrames(TheoraDecoder* d, int count) {
  if (d == nullptr) return -1;
  if (count <= 0) return 0;
  Lock(d, __LINE__);
  // Past the end the movie starts again; a step of more than one length
  // lands where the repeats put it.
  const std::int64_t frame = (std::int64_t{d->currentFrame} + count) % d->timeFrameCount;
  d->currentFrame = static_cast<std::int32_t>(frame);
  d->currentPacket = d->timeTable[frame];
  d->imageReady = d->yuvGraphsReady = d->surfaceReady = 0;
  Unlock(d);
  return 0;
}

// ---- outputs ----

int PrepareTheoraFrameImages(TheoraDecoder* d, int wantImage, int wantYuvGraphs, int wantSurface, int asyncFlag) {
  if (d == nullptr) return 0;
  Lock(d, __LINE__);
  const bool surface = wantSurface && !d->surfaceReady && d->surfaceFormat != 0;
  const bool graphs = wantYuvGraphs && !d->yuvGraphsReady && d->imageMode != 1;
  const bool image = wantImage && !d->imageReady;
  Unlock(d);
  if (!surface && !graphs && !image) return 0;

  const TheoraFrameStockEntry* entry = nullptr;
  for (;;) {
    Lock(d, __LINE__);
    const int state = d->threadState;
    if (state == THEORA_THREAD_SEEKING) {
      Unlock(d);
      SleepMilliseconds(1);
      continue;
    }
    if (state == THEORA_THREAD_ENDED) {
      Unlock(d);
      return 0;
    }
    for (int i = 0; i < d->stockSize; ++i) {
      if (d->stock[i].valid && d->stock[i].packet == d->currentPacket) {
        entry = &d->stock[i];
        break;
      }
    }
    const bool cannotCome = d->endOfData || d->stockFailed;
    Unlock(d);
    if (entry != nullptr) break;
    if (cannotCome) return 0;
    SleepMilliseconds(0);
  }

  // The decoder sets no surface format itself, so this runs only when a
  // caller has put a surface in. The upload flags the surface ready.
  if (surface && TheoraSurfaceBackEnd.uploadFrame != nullptr) TheoraSurfaceBackEnd.uploadFrame(d, entry, asyncFlag);
  // The YUV graphs need a device that converts them (shader model 200);
  // without one a request for them leaves them unmade, as it does in image
  // mode 1.
  // Graphs whose upload failed still hold an earlier frame: they are not
  // marked ready, so that nobody takes them for this one and the next
  // preparation uploads them again.
  if (graphs && QueryShaderModelLevel() >= 200 &&
      UploadMovieYuvGraphs(entry->lumaBuffer, entry->lumaStride, entry->lumaWidth, entry->lumaHeight,
                           entry->chromaBuffer, entry->chromaStride, entry->chromaWidth, entry->chromaHeight,
                           &d->lumaGraph, &d->chromaGraph) == 0) {
    Lock(d, __LINE__);
    d->yuvGraphsReady = 1;
    Unlock(d);
  }
  if (image) {
    const bool halfChroma = entry->chromaWidth * 2 == entry->lumaWidth && entry->chromaHeight * 2 == entry->lumaHeight;
    // The header's picture lies inside the frame (libtheora refuses any
    // other); the bound keeps a stock entry of another size in range too.
    const int offsetX =
        static_cast<int>(std::min<ogg_uint32_t>(d->info.offset_x, static_cast<ogg_uint32_t>(entry->lumaWidth)));
    const int offsetY =
        static_cast<int>(std::min<ogg_uint32_t>(d->info.offset_y, static_cast<ogg_uint32_t>(entry->lumaHeight)));
    if (halfChroma) {
      ConvertTable(*entry, offsetX, offsetY, &d->frameImage);
    } else {
      ConvertFloat(*entry, offsetX, offsetY, &d->frameImage);
    }
    Lock(d, __LINE__);
    d->imageReady = 1;
    Unlock(d);
  }
  return 1;
}

BASEIMAGE* GetTheoraFrameImage(TheoraDecoder* d) {
  if (d == nullptr) return nullptr;
  if (!d->imageReady) PrepareTheoraFrameImages(d, 1, 0, 0, 0);
  return &d->frameImage;
}

int GetTheoraLumaGraph(TheoraDecoder* d) { return d != nullptr ? d->lumaGraph : -1; }
int GetTheoraChromaGraph(TheoraDecoder* d) { return d != nullptr ? d->chromaGraph : -1; }

void* GetTheoraSurface(TheoraDecoder* d) {
  if (d == nullptr || TheoraSurfaceBackEnd.getSurface == nullptr) return nullptr;
  return TheoraSurfaceBackEnd.getSurface(d);
}

namespace {

// The release and reset, made on the thread that owns the device.
int RecreateTheoraSurfaceNow(TheoraDecoder* d) {
  if (TheoraSurfaceBackEnd.releaseSurface != nullptr) TheoraSurfaceBackEnd.releaseSurface(d);
  if (TheoraSurfaceBackEnd.resetSurfaceState != nullptr) return TheoraSurfaceBackEnd.resetSurfaceState(d);
  d->surfaceFormat = 0;
  d->surfaceFormatCode = 0;
  return 0;
}

struct CreateTheoraSurfaceRequest : MainThreadRequest {
  TheoraDecoder* decoder;
};

int CreateTheoraSurfaceOnMainThread(MainThreadRequest* request) {
  return RecreateTheoraSurfaceNow(static_cast<CreateTheoraSurfaceRequest*>(request)->decoder);
}

}  // namespace

int CreateTheoraSurface(TheoraDecoder* d, int asyncFlag) {
  if (d == nullptr) return -1;
  // Without the loading system there is no worker to hand over from: the
  // caller is the main thread.
  if (asyncFlag == 0 || IsMainThread() || !AsyncLoadData.Initialized) return RecreateTheoraSurfaceNow(d);
  CreateTheoraSurfaceRequest request{};
  request.Function = CreateTheoraSurfaceOnMainThread;
  request.WorkerIndex = -1;
  request.decoder = d;
  return RequestMainThreadCall(&request);
}

int InvalidateTheoraSurface(TheoraDecoder* d) {
  if (d == nullptr) return -1;
  d->surfaceMustRecreate = 1;
  return 0;
}

}  // namespace MdLib
