// The Ogg Theora movie decoder: a file whose first bytes are "OggS" and that
// carries a Theora stream is indexed whole at open (page offsets, key frames,
// and which packet shows at each time frame), then a decode thread of its own
// keeps a small stock of decoded pictures ahead of the frame the movie layer
// wants. The main thread names a time frame, waits until the stock holds its
// packet, and takes it as an XRGB8 image (or as YUV graphs where a shader
// back end can draw them, or into a Direct3D 9 YUV surface put in its record).
//
// The shape that matters: a seek always restarts at the start of the file and
// decodes forward, skipping the packets before the last useful key frame, so
// seeking and looping are exact without any search at play time. The main
// thread never waits on the thread while holding the decoder's lock; it polls
// the thread state with 0 or 1 ms sleeps.
#pragma once

#include <cstdint>

#include <ogg/ogg.h>
#include <theora/theora.h>

#include "MdBaseImage.h"
#include "MdFile.h"
#include "MdThreadWin.h"

namespace MdLib {

// The decode thread's state.
enum : int {
  THEORA_THREAD_IDLE = 0,       // the stock is full
  THEORA_THREAD_DECODING = 1,
  THEORA_THREAD_SEEKING = 2,
  THEORA_THREAD_ENDED = 3,
  THEORA_THREAD_PAUSED = 4,
};

// One Ogg page met while indexing.
struct TheoraPageEntry {
  std::int32_t offset;          // byte offset of the page in the stream
  std::int32_t firstPacket;     // index of the first video packet completed after it was read
  std::int32_t packetCount;     // video packets counted in it
};

// One decoded picture. The chroma buffer holds U and V interleaved byte by
// byte, U first; its stride is twice the source chroma stride. The buffers
// are kept and reused while the sizes stay the same.
struct TheoraFrameStockEntry {
  std::int32_t valid;
  std::int32_t packet;
  std::uint8_t* lumaBuffer;
  std::uint8_t* chromaBuffer;
  std::int32_t lumaWidth;
  std::int32_t lumaHeight;
  std::int32_t lumaStride;
  std::int32_t chromaWidth;
  std::int32_t chromaHeight;
  std::int32_t chromaStride;
};

struct TheoraDecoder {
  CriticalLock lock;            // guards every field the two threads share

  std::int32_t threadState;     // THEORA_THREAD_*
  std::int32_t pauseRequest;
  std::int32_t endRequest;
  std::int32_t seekPending;
  std::int32_t running;         // set when the open is complete
  std::int32_t seekTarget;      // a packet index
  std::int32_t endOfData;       // the thread ran out of packets while decoding ahead

  WorkerThread thread;

  StreamCallbackTable stream;
  void* streamData;

  ogg_sync_state sync;
  ogg_page page;
  ogg_stream_state videoStream;
  ogg_packet packet;

  theora_info info;
  theora_comment comment;
  theora_state state;

  TheoraPageEntry* pageTable;
  std::int32_t pageCount;
  std::int32_t pageCapacity;

  std::uint8_t* keyFrameFlags;  // one byte per video packet
  std::int64_t totalPackets;
  std::int64_t keyFrameCapacity;

  std::int32_t* timeTable;      // per time frame: the packet whose picture shows then
  std::int32_t timeFrameCount;
  std::int32_t timeTableCapacity;

  std::int32_t currentFrame;    // a time frame
  std::int32_t currentPacket;   // the packet of the current frame
  std::int32_t decodedPacket;   // the packet whose picture the Theora decoder holds

  std::int32_t headerCount;     // Theora header packets decoded; 3 when complete

  TheoraFrameStockEntry* stock;
  std::int32_t stockSize;

  BASEIMAGE frameImage;         // XRGB8, the encoded frame size; the picture from its top left

  std::int32_t imageReady;      // the current frame is already in that output
  std::int32_t yuvGraphsReady;
  std::int32_t surfaceReady;

  int lumaGraph;                // -1 when none
  int chromaGraph;

  std::int32_t imageMode;       // 0 lets the decoder make YUV graphs, 1 does not

  // The Direct3D 9 YUV surface of the current frame. No decoder of this
  // program makes one: the format stays 0 and the pointer null unless a
  // caller puts a surface here.
  std::int32_t surfaceFormat;       // non-zero: a surface of surfaceFormatCode exists
  std::int32_t surfaceMustRecreate; // the device's objects were lost
  std::uint32_t surfaceFormatCode;  // its FOURCC: YV12, YUY2 or UYVY
  void* surface;                    // an IDirect3DSurface9, one reference held

  // Private to the decoder: bookkeeping of the open and the thread.
  std::int32_t streamInitialised;   // videoStream holds a serial number
  std::int32_t decoderStarted;      // state came from theora_decode_init
  std::int32_t threadStarted;
  std::int32_t stockFailed;         // the last picture could not be stored (no memory, no picture)
  // libtheora took a packet since its start. Before that its output names
  // no picture at all, only whatever its memory held (freed buffers of an
  // earlier decoder, say); it is never asked for one then. The decode
  // thread's alone.
  std::int32_t pictureMade;
  std::int32_t frameImageCreated;
  double secondsPerFrame;
};

// The device side of the frame surface, filled by the Direct3D 9 back end's
// installation; each entry answers for the graphics API in use. A null entry
// answers as a program without the surface: no surface, nothing released,
// the format fields cleared here, no upload.
struct TheoraSurfaceHooks {
  int (*resetSurfaceState)(TheoraDecoder* decoder);
  void* (*getSurface)(TheoraDecoder* decoder);
  int (*releaseSurface)(TheoraDecoder* decoder);
  int (*uploadFrame)(TheoraDecoder* decoder, const TheoraFrameStockEntry* frame, int asyncFlag);
};
extern TheoraSurfaceHooks TheoraSurfaceBackEnd;

struct TheoraMovieInfo {
  double frameRate;             // numerator / denominator
  int frameCount;               // time frames
  int width;                    // the displayed picture, without the encoding's margin
  int height;
  int offsetX;                  // where the picture starts in the encoded frame,
  int offsetY;                  // from its top left
};

// A decoder showing frame 0, or null: not "OggS" (nothing allocated), no
// Theora stream, incomplete headers, a refused index or no memory. The stream
// stays the caller's; the decoder never closes it.
TheoraDecoder* OpenTheoraDecoder(const StreamCallbackTable* callbacks, void* streamData, int stockSize,
                                 int imageMode, int asyncFlag);
// Ends the thread and frees everything; null is ignored. 0.
int CloseTheoraDecoder(TheoraDecoder* decoder);
// 0, or -1 for a null argument.
int GetTheoraInfo(TheoraDecoder* decoder, TheoraMovieInfo* info);
int GetTheoraCurrentFrame(TheoraDecoder* decoder);
// Clamps the frame into the movie and seeks the thread there, unless its
// packet is current already. 0.
int SeekTheoraToFrame(TheoraDecoder* decoder, int frame);
int SeekTheoraToTime(TheoraDecoder* decoder, std::int64_t microseconds);
// Moves the current frame n forward (once round past the end) without a seek. 0.
int AdvanceTheoraFrames(TheoraDecoder* decoder, int count);
// Waits for the current frame and fills the wanted outputs: 1 when it did, 0
// when the frame cannot come (thread ended, data exhausted) or nothing was
// wanted. YUV graphs whose upload fails are not marked ready: they still
// hold an earlier frame. The surface is wanted only when a surface format is
// set; its upload runs here, on the calling thread (the asynchronous flag
// hands its device calls to the main thread), never on the decode thread.
int PrepareTheoraFrameImages(TheoraDecoder* decoder, int wantImage, int wantYuvGraphs, int wantSurface,
                             int asyncFlag);
// The frame image, prepared first when not ready.
BASEIMAGE* GetTheoraFrameImage(TheoraDecoder* decoder);
int GetTheoraLumaGraph(TheoraDecoder* decoder);
int GetTheoraChromaGraph(TheoraDecoder* decoder);
// The surface the back end gives out (Direct3D 9), or null.
void* GetTheoraSurface(TheoraDecoder* decoder);
// Releases and resets the surface; it makes none. With the asynchronous flag
// on a loading worker the main thread does it (a main-thread request). 0, or
// -1 for a null decoder or a request the queue refuses.
int CreateTheoraSurface(TheoraDecoder* decoder, int asyncFlag);
// Marks the surface for re-creation (the device's objects were lost). 0.
int InvalidateTheoraSurface(TheoraDecoder* decoder);

}  // namespace MdLib
