// The Theora frame surface on Direct3D 9, run on the layer: a decoded frame
// written into YV12, YUY2 and UYVY surfaces that the test makes and puts in
// the decoder's fields, frames that must not be written, the three attempts
// at a lost surface, the answers of the other graphics APIs, the decoder's
// own joins (prepare, get, close) and a loading worker's upload.
//
// The frame most cases write is 4 x 2 with rows 6 bytes apart (the last two
// bytes of each row are padding, 0xEE, that must never reach a surface):
//   Y row 0: 10 11 12 13    Y row 1: 20 21 22 23
//   chroma row 0 (U, V pairs): (100, 200) (101, 201)
// Every surface is filled with 0x77 first, so untouched bytes show.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "AsyncJobTestSupport.h"
#include "D3D9/MdGraphicsD3D9.h"
#include "D3D9/MdGraphicsD3D9Movie.h"
#include "D3D9/MdGraphicsD3D9Wrap.h"
#include "D3D9RunSupport.h"
#include "MdASyncLoad.h"
#include "MdFile.h"
#include "MdGraphics.h"
#include "MdGraphicsScreen.h"
#include "MdHandle.h"
#include "MdMovie.h"
#include "MdSystem.h"
#include "MdTheora.h"
#include "MdThreadWin.h"
#include "TheoraTestReader.h"
#include "TheoraWriter.h"

namespace MD_FILE_LOCAL {

using namespace MdLib;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kUntouched = 0x77;
constexpr std::uint8_t kPadding = 0xEE;

// A decoded frame in the decoder's stock layout, with its own buffers.
struct Frame {
  Bytes luma, chroma;
  TheoraFrameStockEntry entry{};
  Frame(int width, int height, int lumaStride, Bytes lumaBytes, int chromaWidth, int chromaHeight, int chromaStride,
        Bytes chromaBytes)
      : luma(std::move(lumaBytes)), chroma(std::move(chromaBytes)) {
    entry.valid = 1;
    entry.lumaBuffer = luma.data();
    entry.chromaBuffer = chroma.data();
    entry.lumaWidth = width;
    entry.lumaHeight = height;
    entry.lumaStride = lumaStride;
    entry.chromaWidth = chromaWidth;
    entry.chromaHeight = chromaHeight;
    entry.chromaStride = chromaStride;
  }
};

Frame FourByTwo() {
  return Frame(4, 2, 6, {10, 11, 12, 13, kPadding, kPadding, 20, 21, 22, 23, kPadding, kPadding}, 2, 1, 6,
               {100, 200, 101, 201, kPadding, kPadding});
}

// A decoder record with only what the surface code touches: zero fields and
// a working lock.
class DecoderRecord {
 public:
  DecoderRecord() : d_(static_cast<TheoraDecoder*>(std::calloc(1, sizeof(TheoraDecoder)))) {
    InitializeCriticalLock(&d_->lock);
  }
  ~DecoderRecord() {
    DeleteCriticalLock(&d_->lock);
    std::free(d_);
  }
  DecoderRecord(const DecoderRecord&) = delete;
  DecoderRecord& operator=(const DecoderRecord&) = delete;
  TheoraDecoder* get() const { return d_; }
  TheoraDecoder* operator->() const { return d_; }

 private:
  TheoraDecoder* d_;
};

void PutSurface(TheoraDecoder* d, IDirect3DSurface9* surface, D3DFORMAT code) {
  d->surfaceFormat = 1;
  d->surfaceFormatCode = static_cast<std::uint32_t>(code);
  d->surface = surface;
  d->surfaceMustRecreate = 0;
  d->surfaceReady = 0;
}

// Every byte of a surface's locked memory (pitch bytes a row; for YV12 the
// two chroma planes after the rows), or empty when it does not lock.
Bytes SurfaceBytes(IDirect3DSurface9* surface, int* pitch = nullptr) {
  D3DSURFACE_DESC desc{};
  D3DLOCKED_RECT locked{};
  if (Direct3DSurface9GetDesc(surface, &desc) != D3D_OK ||
      Direct3DSurface9LockRect(surface, &locked, nullptr, D3DLOCK_READONLY) != D3D_OK) {
    return {};
  }
  std::size_t size = static_cast<std::size_t>(locked.Pitch) * desc.Height;
  if (desc.Format == D3DFMT_YV12) size += 2 * static_cast<std::size_t>(locked.Pitch / 2) * (desc.Height / 2);
  const auto* bits = static_cast<const std::uint8_t*>(locked.pBits);
  Bytes out(bits, bits + size);
  if (pitch != nullptr) *pitch = locked.Pitch;
  Direct3DSurface9UnlockRect(surface);
  return out;
}

// Counts the decoder's surface re-creations: each releases once through the
// table, on the thread noted.
int g_releases = 0;
int g_releasesOffMain = 0;
int (*g_realRelease)(TheoraDecoder*) = nullptr;
int CountingRelease(TheoraDecoder* d) {
  ++g_releases;
  if (!IsMainThread()) ++g_releasesOffMain;
  return g_realRelease(d);
}

class D3D9MovieSurfaceTest : public d3d9_run::D3D9RunTest {
 protected:
  void SetUp() override {
    savedHooks_ = TheoraSurfaceBackEnd;
    D3D9RunTest::SetUp();
    g_releases = 0;
    g_releasesOffMain = 0;
  }
  void TearDown() override {
    for (IDirect3DSurface9* s : made_) s->Release();
    made_.clear();
    D3D9RunTest::TearDown();
    TheoraSurfaceBackEnd = savedHooks_;
  }
  void Start() {
    ASSERT_EQ(InitializeLibrary(), 0);
    ASSERT_EQ(GraphicsApiType, 1);
    ASSERT_EQ(IsDirect3DDevice9Created(), 1);
    ASSERT_NE(TheoraSurfaceBackEnd.uploadFrame, nullptr);
  }
  // A surface of the format filled with kUntouched; the test keeps one
  // reference, released at the end.
  IDirect3DSurface9* MakeSurface(UINT width, UINT height, D3DFORMAT format) {
    IDirect3DSurface9* surface = nullptr;
    if (Direct3DDevice9CreateOffscreenPlainSurfaceASync(width, height, format, D3DPOOL_DEFAULT, &surface, nullptr, 0) !=
        D3D_OK) {
      ADD_FAILURE() << "no surface of format " << format;
      return nullptr;
    }
    made_.push_back(surface);
    D3DLOCKED_RECT locked{};
    EXPECT_EQ(Direct3DSurface9LockRect(surface, &locked, nullptr, 0), D3D_OK);
    std::size_t size = static_cast<std::size_t>(locked.Pitch) * height;
    if (format == D3DFMT_YV12) size += 2 * static_cast<std::size_t>(locked.Pitch / 2) * (height / 2);
    std::memset(locked.pBits, kUntouched, size);
    Direct3DSurface9UnlockRect(surface);
    return surface;
  }
  // The surface the decoder holds takes its own reference, as a surface
  // maker's would; the test's stays.
  static void Hand(TheoraDecoder* d, IDirect3DSurface9* surface, D3DFORMAT code) {
    surface->AddRef();
    PutSurface(d, surface, code);
  }
  static void CountReleases() {
    g_realRelease = TheoraSurfaceBackEnd.releaseSurface;
    TheoraSurfaceBackEnd.releaseSurface = CountingRelease;
  }

 private:
  TheoraSurfaceHooks savedHooks_{};
  std::vector<IDirect3DSurface9*> made_;
};

constexpr std::uint8_t W = kUntouched;

// The three layouts, and frames that do not fill the surface or overhang it:
// YV12 puts its V plane after the surface's whole Y plane (pitch x height)
// and the U plane after V's, both at half the pitch; YUY2 and UYVY give each
// row both chroma samples of its pixel pair.
TEST_F(D3D9MovieSurfaceTest, AFrameIsWrittenInTheSurfacesLayout) {
  Start();
  struct Case {
    const char* name;
    D3DFORMAT format;
    UINT width, height;
    int pitch;
    Bytes want;
  };
  const Case cases[] = {
      {"YV12", D3DFMT_YV12, 4, 2, 4, {10, 11, 12, 13, 20, 21, 22, 23, 200, 201, 100, 101}},
      {"YUY2", D3DFMT_YUY2, 4, 2, 8, {10, 100, 11, 200, 12, 101, 13, 201, 20, 100, 21, 200, 22, 101, 23, 201}},
      {"UYVY", D3DFMT_UYVY, 4, 2, 8, {100, 10, 200, 11, 101, 12, 201, 13, 100, 20, 200, 21, 101, 22, 201, 23}},
      // 6 x 4: Y rows of 6 (4 rows), then V and U planes of 3 x 2.
      {"YV12 larger", D3DFMT_YV12, 6, 4, 6,
       {10, 11, 12, 13, W, W,  20, 21, 22, 23, W, W,  W, W, W, W, W, W,  W, W, W, W, W, W,   // Y
        200, 201, W, W, W, W,                                                                 // V
        100, 101, W, W, W, W}},                                                               // U
      // 2 x 2: only the frame's first pixel pair fits.
      {"YUY2 smaller", D3DFMT_YUY2, 2, 2, 4, {10, 100, 11, 200, 20, 100, 21, 200}},
      {"UYVY larger", D3DFMT_UYVY, 6, 2, 12,
       {100, 10, 200, 11, 101, 12, 201, 13, W, W, W, W, 100, 20, 200, 21, 101, 22, 201, 23, W, W, W, W}},
  };
  const Frame frame = FourByTwo();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IDirect3DSurface9* surface = MakeSurface(c.width, c.height, c.format);
    ASSERT_NE(surface, nullptr);
    DecoderRecord d;
    Hand(d.get(), surface, c.format);
    EXPECT_EQ(GetTheoraSurface(d.get()), surface);
    EXPECT_EQ(UploadTheoraFrameD3D9(d.get(), &frame.entry, 0), 0);
    EXPECT_EQ(d->surfaceReady, 1);
    int pitch = 0;
    EXPECT_EQ(SurfaceBytes(surface, &pitch), c.want);
    EXPECT_EQ(pitch, c.pitch);
    EXPECT_EQ(ReleaseTheoraSurfaceD3D9(d.get()), 0);
    EXPECT_EQ(d->surface, nullptr);
  }
}

// A frame that is not 4:2:0, a surface of another format than the decoder
// names or of none of the three, and a frame with broken strides write
// nothing, leave the frame unflagged and the surface unlocked.
TEST_F(D3D9MovieSurfaceTest, FramesThatCannotBeWrittenStayUnflagged) {
  Start();
  struct Case {
    const char* name;
    D3DFORMAT surfaceFormat;
    D3DFORMAT namedFormat;
    int chromaWidth, chromaHeight;
    int lumaStride;
  };
  const Case cases[] = {
      {"4:2:2", D3DFMT_YV12, D3DFMT_YV12, 2, 2, 6},
      {"4:2:2 packed", D3DFMT_YUY2, D3DFMT_YUY2, 2, 2, 6},
      {"4:4:4", D3DFMT_UYVY, D3DFMT_UYVY, 4, 2, 6},
      {"named YV12, is YUY2", D3DFMT_YUY2, D3DFMT_YV12, 2, 1, 6},
      {"not a YUV surface", D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, 2, 1, 6},
      {"luma stride below the width", D3DFMT_YV12, D3DFMT_YV12, 2, 1, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Chroma buffers big enough for whatever the case claims.
    const Frame frame(4, 2, c.lumaStride, Bytes(12, 50), c.chromaWidth, c.chromaHeight, c.chromaWidth * 2,
                      Bytes(16, 150));
    IDirect3DSurface9* surface = MakeSurface(4, 2, c.surfaceFormat);
    ASSERT_NE(surface, nullptr);
    const Bytes before = SurfaceBytes(surface);
    DecoderRecord d;
    Hand(d.get(), surface, c.namedFormat);
    EXPECT_EQ(UploadTheoraFrameD3D9(d.get(), &frame.entry, 0), 0);
    EXPECT_EQ(d->surfaceReady, 0);
    EXPECT_EQ(SurfaceBytes(surface), before);   // locks again: the upload unlocked it
    ReleaseTheoraSurfaceD3D9(d.get());
  }
}

// With the surface lost, or none made, each upload asks the decoder three
// times to make it again; the first time releases the lost surface, and the
// decoder (which makes none) leaves nothing to write into.
TEST_F(D3D9MovieSurfaceTest, ALostSurfaceIsAskedForThreeTimesThenTheUploadGivesUp) {
  Start();
  CountReleases();
  const Frame frame = FourByTwo();
  {
    IDirect3DSurface9* surface = MakeSurface(4, 2, D3DFMT_YV12);
    ASSERT_NE(surface, nullptr);
    DecoderRecord d;
    Hand(d.get(), surface, D3DFMT_YV12);
    ASSERT_EQ(InvalidateTheoraSurface(d.get()), 0);
    const Bytes before = SurfaceBytes(surface);
    EXPECT_EQ(UploadTheoraFrameD3D9(d.get(), &frame.entry, 0), 0);
    EXPECT_EQ(g_releases, 3);
    EXPECT_EQ(d->surfaceReady, 0);
    EXPECT_EQ(d->surface, nullptr);
    EXPECT_EQ(d->surfaceFormat, 0);
    EXPECT_EQ(d->surfaceFormatCode, 0u);
    EXPECT_EQ(d->surfaceMustRecreate, 0);
    EXPECT_EQ(SurfaceBytes(surface), before);
    // The decoder's reference is gone: the test's is the last.
    surface->AddRef();
    EXPECT_EQ(surface->Release(), 1u);
  }
  g_releases = 0;
  DecoderRecord none;
  EXPECT_EQ(UploadTheoraFrameD3D9(none.get(), &frame.entry, 0), 0);
  EXPECT_EQ(g_releases, 3);
  EXPECT_EQ(none->surfaceReady, 0);
  EXPECT_EQ(UploadTheoraFrameD3D9(nullptr, &frame.entry, 0), -1);
  EXPECT_EQ(UploadTheoraFrameD3D9(none.get(), nullptr, 0), -1);
}

// Direct3D 11 only clears the format fields; software does nothing at all.
TEST_F(D3D9MovieSurfaceTest, OtherGraphicsApisAnswerWithoutTheSurface) {
  Start();
  struct Case {
    int api;
    std::int32_t formatAfterReset;
  };
  const Case cases[] = {{2, 0}, {0, 1}};
  const Frame frame = FourByTwo();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.api);
    IDirect3DSurface9* surface = MakeSurface(4, 2, D3DFMT_YUY2);
    ASSERT_NE(surface, nullptr);
    const Bytes before = SurfaceBytes(surface);
    DecoderRecord d;
    Hand(d.get(), surface, D3DFMT_YUY2);
    d->surfaceMustRecreate = 1;
    GraphicsApiType = c.api;
    EXPECT_EQ(GetTheoraSurfaceD3D9(d.get()), nullptr);
    EXPECT_EQ(GetTheoraSurface(d.get()), nullptr);
    EXPECT_EQ(UploadTheoraFrameD3D9(d.get(), &frame.entry, 0), 0);
    EXPECT_EQ(ReleaseTheoraSurfaceD3D9(d.get()), 0);
    EXPECT_EQ(ResetTheoraSurfaceStateD3D9(d.get()), 0);
    GraphicsApiType = 1;
    EXPECT_EQ(d->surfaceReady, 0);
    EXPECT_EQ(d->surface, surface);   // not released
    EXPECT_EQ(d->surfaceMustRecreate, 1);
    EXPECT_EQ(d->surfaceFormat, c.formatAfterReset);
    EXPECT_EQ(SurfaceBytes(surface), before);
    ReleaseTheoraSurfaceD3D9(d.get());
  }
}

// ---- the decoder's joins ----------------------------------------------------

// A 64 x 48 movie of two flat colours; pictures from libtheora beside it.
std::vector<std::uint8_t> TwoFrames() {
  GameData::Theora::Movie movie;
  movie.frames.push_back(GameData::Theora::Frame{90, 60, 200});
  movie.frames.push_back(GameData::Theora::Frame{160, 180, 70});
  return GameData::Theora::WriteMovie(movie);
}

// With a surface format set, preparing the frame uploads the current stock
// entry (the decoder's picture, as libtheora decodes it); the surface is
// given out, and the close releases the decoder's reference.
TEST_F(D3D9MovieSurfaceTest, TheDecoderUploadsGivesOutAndReleasesItsSurface) {
  Start();
  const std::vector<std::uint8_t> bytes = TwoFrames();
  const theora_test::DecodedMovie reference = theora_test::ReadMovie(bytes);
  ASSERT_TRUE(reference.ok);
  ASSERT_EQ(reference.packets.size(), 2u);
  const theora_test::DecodedPicture& picture = reference.packets[1];
  ASSERT_EQ(picture.lumaWidth, 64);
  ASSERT_EQ(picture.lumaHeight, 48);

  MemoryStream* stream = OpenMemoryStream(bytes.data(), bytes.size());
  TheoraDecoder* d = OpenTheoraDecoder(GetMemoryStreamCallbacks(), stream, 4, 1, 0);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->surfaceFormat, 0);   // the decoder makes no surface
  IDirect3DSurface9* surface = MakeSurface(64, 48, D3DFMT_YV12);
  ASSERT_NE(surface, nullptr);
  Hand(d, surface, D3DFMT_YV12);
  ASSERT_EQ(SeekTheoraToFrame(d, 1), 0);
  EXPECT_EQ(PrepareTheoraFrameImages(d, 0, 0, 1, 0), 1);
  EXPECT_EQ(d->surfaceReady, 1);
  EXPECT_EQ(GetTheoraSurface(d), surface);

  int pitch = 0;
  const Bytes got = SurfaceBytes(surface, &pitch);
  ASSERT_EQ(pitch, 64);
  ASSERT_EQ(got.size(), 64u * 48u * 3u / 2u);
  const std::uint8_t* vPlane = got.data() + 64 * 48;
  const std::uint8_t* uPlane = vPlane + 32 * 24;
  for (int row = 0; row < 48; ++row) {
    for (int x = 0; x < 64; ++x) ASSERT_EQ(got[row * 64 + x], picture.Y(x, row)) << x << "," << row;
  }
  for (int row = 0; row < 24; ++row) {
    for (int x = 0; x < 32; ++x) {
      ASSERT_EQ(vPlane[row * 32 + x], picture.V(x, row)) << x << "," << row;
      ASSERT_EQ(uPlane[row * 32 + x], picture.U(x, row)) << x << "," << row;
    }
  }
  // Prepared already: nothing more to do.
  EXPECT_EQ(PrepareTheoraFrameImages(d, 0, 0, 1, 0), 0);

  surface->AddRef();
  EXPECT_EQ(CloseTheoraDecoder(d), 0);
  CloseMemoryStream(stream);
  EXPECT_EQ(surface->Release(), 1u);   // the test's own reference is the last
}

// The surface a movie's decoder holds belongs to the device that made it:
// when the device ends with the graphics, the decoder lets go of it (the test's own reference
// is then the last) and its slot is empty.
TEST_F(D3D9MovieSurfaceTest, TheDeviceEndReleasesEveryMoviesSurface) {
  InstallMovieSystem();
  Start();
  const std::vector<std::uint8_t> bytes = TwoFrames();
  MemoryStream* stream = OpenMemoryStream(bytes.data(), bytes.size());
  TheoraDecoder* d = OpenTheoraDecoder(GetMemoryStreamCallbacks(), stream, 4, 1, 0);
  ASSERT_NE(d, nullptr);
  IDirect3DSurface9* surface = MakeSurface(64, 48, D3DFMT_YV12);
  const int handle = CreateHandle(HANDLETYPE_MOVIE, 0, -1);
  MovieRecord* movie = GetMovieRecord(handle);
  EXPECT_NE(movie, nullptr);
  if (movie != nullptr && surface != nullptr) {
    movie->theora = 1;
    movie->decoder = d;
    Hand(d, surface, D3DFMT_YV12);
    EXPECT_EQ(TerminateGraphicsSystem(), 0);
    EXPECT_EQ(IsDirect3DDevice9Created(), 0);
    EXPECT_EQ(d->surface, nullptr);
    surface->AddRef();
    EXPECT_EQ(surface->Release(), 1u);
  }
  // The handle closes the decoder it holds, before its stream goes.
  if (movie == nullptr) CloseTheoraDecoder(d);
  DestroyHandle(handle);
  CloseMemoryStream(stream);
}

// ---- a loading worker's upload ----------------------------------------------

struct WorkerUpload {
  TheoraDecoder* decoder = nullptr;
  const TheoraFrameStockEntry* frame = nullptr;
  int result = -2;
  int onMain = -1;
};

void UploadOnWorker(AsyncLoadJob* job) {
  WorkerUpload* call = AsyncJobTest::ContextOf<WorkerUpload>(job);
  call->onMain = IsMainThread();
  call->result = UploadTheoraFrameD3D9(call->decoder, call->frame, 1);
}

int PendingRequests() {
  EnterCriticalLock(&AsyncLoadData.Lock, __FILE__, __LINE__);
  const int count = AsyncLoadData.RequestCount;
  LeaveCriticalLock(&AsyncLoadData.Lock);
  return count;
}

// Runs the upload as the only job and serves the main-thread requests one by
// one, each only once it is seen waiting (the worker stays suspended until
// it is served, so none is missed): the number of requests made.
int UploadOnAWorker(WorkerUpload& call) {
  if (AsyncLoadData.ThreadsStarted == 0) StartAsyncLoadThreads(2);
  if (QueueAsyncLoadJob(AsyncJobTest::MakeJob(UploadOnWorker, &call)) < 0) return -1;
  int requests = 0;
  while (GetAsyncLoadJobCount() > 0) {
    if (PendingRequests() > 0) {
      ++requests;
      ServeMainThreadRequests();
    } else {
      SleepMilliseconds(1);
    }
  }
  return requests;
}

// With the asynchronous flag on a loading worker, the lock and the unlock
// are the main thread's (two requests) and the frame lands; with the surface
// lost, the three re-creations are the main thread's.
TEST_F(D3D9MovieSurfaceTest, ALoadingWorkersUploadHandsItsDeviceCallsToTheMainThread) {
  Start();
  ASSERT_EQ(AsyncLoadData.Initialized, 1);
  CountReleases();
  const Frame frame = FourByTwo();
  IDirect3DSurface9* surface = MakeSurface(4, 2, D3DFMT_UYVY);
  ASSERT_NE(surface, nullptr);
  DecoderRecord d;
  Hand(d.get(), surface, D3DFMT_UYVY);

  WorkerUpload call;
  call.decoder = d.get();
  call.frame = &frame.entry;
  EXPECT_EQ(UploadOnAWorker(call), 2);
  EXPECT_EQ(call.onMain, 0);
  EXPECT_EQ(call.result, 0);
  EXPECT_EQ(d->surfaceReady, 1);
  EXPECT_EQ(SurfaceBytes(surface),
            (Bytes{100, 10, 200, 11, 101, 12, 201, 13, 100, 20, 200, 21, 101, 22, 201, 23}));

  d->surfaceReady = 0;
  ASSERT_EQ(InvalidateTheoraSurface(d.get()), 0);
  WorkerUpload lost;
  lost.decoder = d.get();
  lost.frame = &frame.entry;
  EXPECT_EQ(UploadOnAWorker(lost), 3);
  EXPECT_EQ(lost.result, 0);
  EXPECT_EQ(g_releases, 3);
  EXPECT_EQ(g_releasesOffMain, 0);
  EXPECT_EQ(d->surfaceReady, 0);
  EXPECT_EQ(d->surface, nullptr);
}

}  // namespace
