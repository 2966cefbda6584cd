// Media Foundation movie playback. The library keeps the clock: frames are
// read from the source reader only when the frame due moves past the last
// one read, samples before the due frame are read but never copied, and the
// last one is converted from IYUV to XRGB8 on the processor (2 x 2 blocks
// sharing one chroma pair, by the image module's fixed-point tables, whose
// arithmetic the vector rows of MdMovieYuvVector repeat byte for byte).
// When the graphics back end's shaders are ready the processor conversion is
// skipped: the Y plane and the interleaved U, V plane go to a luma and a
// chroma graph, and the movie graph converts them on the device.
#include "MdMovieWin.h"

#include "MdMovieWinDirectShow.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "MdBaseImage.h"
#include "MdBaseImageModule.h"
#include "MdFile.h"
#include "MdFileWin.h"
#include "MdGraphicsMovie.h"
#include "MdGraphicsScreen.h"
#include "MdMemory.h"
#include "MdMovieYuvVector.h"
#include "MdSound.h"
#include "MdSoundConvert.h"
#include "MdWinAPI.h"

namespace MdLib {

// Opens a movie through the Media Foundation source reader with an IYUV output type, retrying on a
// temporary copy of the file when the reader refuses the path, and handing the file to DirectShow
// when that fails too. Each open allocates a MovieMediaFoundation record holding the reader, a Y
// buffer, an interleaved chroma buffer and the frame counters, and ReleaseMediaFoundation undoes
// it on failure or close. UpdateMovieFrameWindows turns the movie clock into a microsecond
// position, maps it to a due frame and either seeks back or advances. Whenever currentFrame
// changes, rgbMade and yuvGraphsMade must be cleared, or ReadMovieFrameMediaFoundation returns at
// once without reading. The public entry points take the DirectShow branch first when
// movie->directShow is set.
int MediaFoundationStarted = 0;

namespace {

using MFStartupProc = HRESULT (*)(ULONG, DWORD);
using MFShutdownProc = HRESULT (*)();
using MFCreateMediaTypeProc = HRESULT (*)(IMFMediaType**);
using MFCreateSourceReaderFromURLProc = HRESULT (*)(LPCWSTR, IMFAttributes*, IMFSourceReader**);

// Turns a FARPROC fetched at run time into the typed entry point, casting through a plain function
// pointer type on the way.
template <typename F>
F Proc(FARPROC function) {
  return reinterpret_cast<F>(reinterpret_cast<void (*)()>(function));
}

constexpr std::int64_t kUnits = 10000000;        // 100-ns units per second
// Frame time used when the rate numerator is zero: 166666 units, about 16.7 ms.
constexpr std::int64_t kNoRateFrameTime = 166666;
// Size of the one buffer CopyStreamIntoFile allocates; each read asks for at most this many bytes.
constexpr std::size_t kCopyChunk = 1048576;

MovieMediaFoundation* Mf(MovieRecord* movie) { return movie->mediaFoundation; }

template <typename T>
void ReleaseCom(T*& object) {
  // The pointer is nulled as well, so a second release of the same field does nothing; the fail
  // paths of the open rely on this.
  if (object != nullptr) object->Release();
  object = nullptr;
}

// Its ticks are added to the microsecond position unscaled at rate 1, so the clock counts
// microseconds.
std::int64_t Now() { return static_cast<std::int64_t>(ReadMovieClock()); }

bool Looping(const MovieRecord* movie) { return (movie->playType & MOVIE_PLAYTYPE_LOOP_BIT) != 0; }

// Rounds up to a multiple of a positive n, e.g. AlignUp(13, 8) = 16 and AlignUp(16, 8) = 16.
int AlignUp(int value, int n) { return (value + n - 1) / n * n; }

// Releases everything an open made; the record's Media Foundation part goes too.
void ReleaseMediaFoundation(MovieRecord* movie) {
  MovieMediaFoundation* mf = Mf(movie);
  if (mf == nullptr) return;
  // Only a copy made by MakeTemporaryCopy is deleted; the caller's own file never is.
  if (mf->temporaryCopy) {
    WinDeleteFile(mf->path);
    mf->temporaryCopy = 0;
  }
  ReleaseCom(mf->reader);
  ReleaseCom(mf->currentType);
  ReleaseCom(mf->requestedType);
  FreeMemoryBlock(mf->yBuffer);
  FreeMemoryBlock(mf->chromaBuffer);
  // A borrowed frame image belongs to someone else and is left alone; currentImage is cleared so
  // nothing points at a disposed image.
  if (movie->frameImage.pixels != nullptr && !movie->frameImageBorrowed) DisposeBaseImage(&movie->frameImage);
  movie->currentImage = nullptr;
  // The record goes last because the path and buffers above live in it.
  FreeMemoryBlock(mf);
  movie->mediaFoundation = nullptr;
}

// Copies the file (through the file layer, so also out of an archive) into
// a new temporary file whose path replaces mf->path. false on any failure,
// with nothing left behind.
bool MakeTemporaryCopy(MovieMediaFoundation* mf, const WCHAR* fileName) {
  void* source = OpenFileStream(fileName, 0, 1, 0);
  if (source == nullptr) return false;
  // The size is taken by seeking with origin 2, telling, then seeking back with origin 0 before
  // the copy.
  SeekFileStream(source, 0, 2);
  const std::int64_t size = TellFileStream(source);
  SeekFileStream(source, 0, 0);
  WCHAR tempPath[MOVIE_TEMP_PATH_UNITS] = {};
  // An empty stream makes no temporary file and counts as a failure.
  const HANDLE file = size > 0 ? MakeTemporaryFile(tempPath, sizeof(tempPath), nullptr) : nullptr;
  if (file == nullptr) {
    CloseFileStream(source);
    return false;
  }
  // A copy cut short would play as a shorter movie: refused instead.
  const bool ok = CopyStreamIntoFile(source, file, size);
  CloseFileStream(source);
  if (!ok) {
    WinDeleteFile(tempPath);
    return false;
  }
  // The whole buffer is copied, terminator included; both arrays hold MOVIE_TEMP_PATH_UNITS units.
  std::memcpy(mf->path, tempPath, sizeof(tempPath));
  mf->temporaryCopy = 1;
  return true;
}

// Frame index of a sample time: (time + frame time / 4) x trunc(num x 4096 / den) / (10^7 x 4096).
int FrameIndexOfTime(const MovieMediaFoundation* mf, std::int64_t time) {
  // scale is frames per second times 4096, truncated; the quarter-frame bias lets a timestamp a
  // little early land on its own frame. At 30/1 fps (frameTime 333333) a time of 333000 gives
  // (333000 + 83333) x 122880 / 40960000000 = 1.249, so frame 1.
  const auto scale = static_cast<std::int64_t>(static_cast<double>(mf->rateNumerator) * 4096.0 / mf->rateDenominator);
  const __int128 index = static_cast<__int128>(time + mf->frameTime / 4) * scale / (static_cast<__int128>(kUnits) * 4096);
  // The 128-bit product cannot overflow; the result is clamped into int.
  if (index > INT_MAX) return INT_MAX;
  if (index < INT_MIN) return INT_MIN;
  return static_cast<int>(index);
}

// Y buffer and chroma buffer into the frame image, BT.601 studio range.
void ConvertFrameToXrgb(MovieRecord* movie) {
  MovieMediaFoundation* mf = Mf(movie);
  const int w = mf->width, h = mf->height, pitch = mf->yPitch;
  const BASEIMAGE& image = movie->frameImage;
  auto* out = static_cast<std::uint8_t*>(image.pixels);
  if ((w & 1) == 0 && (h & 1) == 0) {
    // Row by row: the two rows of a block read the same chroma row. The
    // vector row (where the CPU has one) does the bulk with the tables'
    // arithmetic, the scalar row what is left.
    const MovieYuvRowFn vectorRow = MovieYuvRow();
    for (int y = 0; y < h; ++y) {
      const std::uint8_t* yRow = mf->yBuffer + static_cast<std::size_t>(y) * pitch;
      // The chroma buffer shares the Y pitch: a row of w / 2 U, V pairs takes w bytes. Rows 2k and
      // 2k + 1 both read chroma row k.
      const std::uint8_t* uv = mf->chromaBuffer + static_cast<std::size_t>(y / 2) * pitch;
      std::uint8_t* row = out + static_cast<std::size_t>(y) * image.pitch;
      // The vector row returns how many pixels it did; the scalar row starts there, four output
      // bytes per pixel, and does the rest, all of the row when there is no vector row.
      const int done = vectorRow != nullptr ? vectorRow(yRow, uv, row, w) : 0;
      MovieYuvRowScalar(yRow + done, uv + done, row + 4 * static_cast<std::size_t>(done), w - done);
    }
    return;
  }
  // Odd sizes, per pixel in floating point. The last column and row have no
  // chroma pair of their own (there are w / 2 x h / 2) and take the nearest.
  const int lastPairX = std::max(w / 2 - 1, 0), lastPairY = std::max(h / 2 - 1, 0);
  auto clamp = [](double value) { return static_cast<std::uint8_t>(std::clamp(value, 0.0, 255.0)); };
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* uv = mf->chromaBuffer + static_cast<std::size_t>(std::min(y / 2, lastPairY)) * pitch;
    std::uint8_t* row = out + static_cast<std::size_t>(y) * image.pitch;
    for (int x = 0; x < w; ++x) {
      const int pair = std::min(x / 2, lastPairX);
      // Studio-range luma starts at 16 and is scaled by 1.164.
      const double luma = 1.164 * (mf->yBuffer[static_cast<std::size_t>(y) * pitch + x] - 16);
      const double u = uv[2 * pair] - 128.0, v = uv[2 * pair + 1] - 128.0;
      // Bytes go out blue, green, red, then 255 in the fourth byte.
      row[4 * x + 0] = clamp(luma + 2.018 * u);
      row[4 * x + 1] = clamp(luma - 0.391 * u - 0.813 * v);
      row[4 * x + 2] = clamp(luma + 1.596 * v);
      row[4 * x + 3] = 255;
    }
  }
}

// Loads the file's sound track through the Media Foundation converter alone.
void LoadMovieSoundMediaFoundation(MovieRecord* movie) {
  SoundLoadParams params;
  InitLoadSoundParams(&params);
  params.keepOnDeleteAll = 1;
  params.loadMode = 3;
  params.disableFlags = ~SOUNDCONV_DISABLE_MF;
  params.vorbisVariant = 1;
  // The handle is -1 when the load fails; length and frequency are read only for a valid handle,
  // and SetMoviePlaybackRateWindows later scales that frequency.
  movie->soundHandle = StartSoundLoadFromFile(&params, Mf(movie)->path, 1, -1, 0, 0);
  if (movie->soundHandle != -1) {
    movie->soundLengthMs = static_cast<int>(GetSoundLengthMs(movie->soundHandle));
    movie->soundFrequency = GetSoundFrequency(movie->soundHandle);
  }
}

// Reads the frame on the path the graphics back end takes: into the luma
// and chroma graphs when its shaders convert them, else to XRGB8.
int ReadFrame(MovieRecord* movie) {
  // Only a shadersReady of exactly 1 picks the graphs; the two outputs are never both asked for.
  const int yuvGraphs = GraphicsSystem.shadersReady == 1 ? 1 : 0;
  return ReadMovieFrameMediaFoundation(movie, 1 - yuvGraphs, yuvGraphs, nullptr);
}

// The frame at the current position is there on the path ReadFrame takes.
bool FrameMade(const MovieMediaFoundation* mf) {
  // Only the flag of the path ReadFrame takes is checked, so a made frame image alone does not
  // count while the shaders are ready.
  return GraphicsSystem.shadersReady == 1 ? mf->yuvGraphsMade != 0 : mf->rgbMade != 0;
}

}  // namespace

bool CopyStreamIntoFile(void* source, HANDLE file, std::int64_t size) {
  void* chunk = AllocMemoryBlock(kCopyChunk, __FILE__, __LINE__);
  // A failed allocation sets left to -1, so the loop is skipped and the result is false.
  std::int64_t left = chunk != nullptr ? size : -1;
  while (left > 0) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(left, kCopyChunk));
    const std::size_t got = ReadFileStream(chunk, 1, want, source);
    std::size_t written = 0;
    // A read of zero bytes, a failed write or a short write ends the copy with left above zero, so
    // a partial copy is reported as a failure.
    if (got == 0 || WriteWriteOnlyFileWin(file, chunk, got, &written) != 0 || written != got) break;
    left -= static_cast<std::int64_t>(got);
  }
  FreeMemoryBlock(chunk);
  // The file is closed on every path, success or not.
  CloseWriteOnlyFileWin(file);
  return left == 0;
}

bool FindIyuvLayout(int width, int height, std::size_t length, IyuvLayout* layout) {
  const int w = width, h = height, cw = width / 2, ch = height / 2;
  // Candidates run from the widest padding to none, and the first whose planes fit in length wins.
  // For 1920 x 1080 with length 3110400, the first two need 1920 x 1088 + 2 x 960 x 544 = 3133440
  // bytes and are passed over; the third needs 2073600 + 1036800 = 3110400 and is taken.
  const IyuvLayout candidates[] = {
      {AlignUp(w, 16), AlignUp(h, 32), AlignUp(cw, 8), AlignUp(ch, 16)},
      {AlignUp(w, 16), AlignUp(h, 16), AlignUp(cw, 8), AlignUp(ch, 8)},
      {AlignUp(w, 8), AlignUp(h, 8), AlignUp(cw, 4), AlignUp(ch, 4)},
      {AlignUp(w, 4), AlignUp(h, 4), AlignUp(cw, 2), AlignUp(ch, 2)},
      {AlignUp(w, 2), AlignUp(h, 2), cw, ch},
  };
  for (const IyuvLayout& c : candidates) {
    const std::size_t need = static_cast<std::size_t>(c.yPitch) * c.yRows +
                             2 * static_cast<std::size_t>(c.uvPitch) * c.uvRows;
    if (need <= length) {
      *layout = c;
      return true;
    }
  }
  return false;
}

int OpenMovieWindows(MovieRecord* movie, const MovieOpenSettings*, const WCHAR* fileName, int* outWidth,
                     int* outHeight, int mode, int sizeOnly, void* asyncData) {
  // DirectShow is tried only when Media Foundation fails; the settings are not used on either
  // path.
  if (OpenMovieMediaFoundation(movie, fileName, outWidth, outHeight, sizeOnly, asyncData) == 0) return 0;
  return OpenMovieDirectShow(movie, fileName, outWidth, outHeight, mode, asyncData);
}

int OpenMovieMediaFoundation(MovieRecord* movie, const WCHAR* fileName, int* outWidth, int* outHeight, int,
                             void*) {
  if (fileName == nullptr) return -1;
  MakeWinApiTablePresent();
  const WinApiTable& api = WinAPIData;
  // Every Media Foundation entry point used below must have been found, or the open fails at once.
  if (api.MfplatDLL == nullptr || api.MfreadwriteDLL == nullptr || api.MFStartupFunc == nullptr ||
      api.MFShutdownFunc == nullptr || api.MFCreateSourceReaderFromURLFunc == nullptr ||
      api.MFCreateMediaTypeFunc == nullptr) {
    return -1;
  }
  if (!MediaFoundationStarted) {
    // The flag is set before the call, so later opens do not call MFStartup again, whatever this
    // call returns.
    MediaFoundationStarted = 1;
    if (FAILED(Proc<MFStartupProc>(api.MFStartupFunc)(MF_VERSION, MFSTARTUP_FULL))) return -1;
  }

  auto* mf = static_cast<MovieMediaFoundation*>(AllocMemoryBlock(sizeof(MovieMediaFoundation), __FILE__, __LINE__));
  if (mf == nullptr) return -1;
  // Zeroed so ReleaseMediaFoundation, called by any failure below, finds null pointers, no
  // temporary copy and no buffers.
  std::memset(mf, 0, sizeof(*mf));
  // With currentFrame 0 and lastReadFrame -1, the first read at the end of the open decodes up to
  // frame 0.
  mf->lastReadFrame = -1;
  mf->lastSampleTime = -1;
  movie->mediaFoundation = mf;
  auto fail = [movie]() {
    ReleaseMediaFoundation(movie);
    return -1;
  };

  std::size_t at = 0;
  // Copies at most MOVIE_TEMP_PATH_UNITS - 1 units, turning each slash into a backslash, and
  // leaves room for the terminator.
  for (; fileName[at] != 0 && at + 1 < MOVIE_TEMP_PATH_UNITS; ++at) {
    mf->path[at] = fileName[at] == u'/' ? u'\\' : fileName[at];
  }
  if (fileName[at] != 0) return fail();   // a name that does not fit would name another file
  mf->path[at] = 0;

  const auto createReader = Proc<MFCreateSourceReaderFromURLProc>(api.MFCreateSourceReaderFromURLFunc);
  if (FAILED(createReader(mf->path, nullptr, &mf->reader))) {
    mf->reader = nullptr;
    // The copy is made from the caller's name through the file layer, not from the converted path;
    // on success mf->path names the copy.
    if (!MakeTemporaryCopy(mf, fileName)) return fail();
    if (FAILED(createReader(mf->path, nullptr, &mf->reader))) {
      mf->reader = nullptr;
      return fail();
    }
  }

  // The native type of the first video stream supplies size, rate and pixel aspect; each of the
  // three is required.
  if (FAILED(mf->reader->GetCurrentMediaType(MF_SOURCE_READER_FIRST_VIDEO_STREAM, &mf->currentType))) {
    mf->currentType = nullptr;
    return fail();
  }
  UINT64 size = 0, rate = 0, aspect = 0;
  if (FAILED(mf->currentType->GetUINT64(MF_MT_FRAME_SIZE, &size)) ||
      FAILED(mf->currentType->GetUINT64(MF_MT_FRAME_RATE, &rate)) ||
      FAILED(mf->currentType->GetUINT64(MF_MT_PIXEL_ASPECT_RATIO, &aspect))) {
    return fail();
  }
  // Sizes the image module cannot hold and a zero denominator are refused here.
  const UINT64 w = size >> 32, h = size & 0xFFFFFFFFu;
  // A zero numerator passes this check; the code below then gives a frame count of 0 and the
  // no-rate frame time.
  if (w == 0 || h == 0 || w > 16384 || h > 16384 || (rate & 0xFFFFFFFFu) == 0 || (rate >> 32) > INT_MAX ||
      (rate & 0xFFFFFFFFu) > INT_MAX) {
    return fail();
  }
  mf->width = static_cast<int>(w);
  mf->height = static_cast<int>(h);
  mf->rateNumerator = static_cast<int>(rate >> 32);
  mf->rateDenominator = static_cast<int>(rate & 0xFFFFFFFFu);
  mf->aspectNumerator = static_cast<int>(aspect >> 32);
  mf->aspectDenominator = static_cast<int>(aspect & 0xFFFFFFFFu);

  PROPVARIANT duration{};
  LONGLONG units = 0;
  if (FAILED(mf->reader->GetPresentationAttribute(MF_SOURCE_READER_MEDIASOURCE, MF_PD_DURATION, &duration)) ||
      FAILED(PropVariantToInt64(duration, &units)) || units < 0) {
    return fail();
  }
  mf->duration = units;
  // Frame count = duration x numerator / (denominator x 10^7), truncated: 10 s at 30000/1001 gives
  // 10^8 x 30000 / 10^10 ... 299.7, so 299 frames.
  const __int128 count = static_cast<__int128>(units) * mf->rateNumerator /
                         (static_cast<__int128>(mf->rateDenominator) * kUnits);
  mf->frameCount = count > INT_MAX ? INT_MAX : static_cast<int>(count);

  if (FAILED(Proc<MFCreateMediaTypeProc>(api.MFCreateMediaTypeFunc)(&mf->requestedType))) {
    mf->requestedType = nullptr;
    return fail();
  }
  IMFMediaType* t = mf->requestedType;
  // The requested type keeps the native size, rate and aspect and asks only for IYUV; the results
  // of the setters are not checked, and only SetCurrentMediaType failing ends the open.
  t->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
  t->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_IYUV);
  t->SetUINT32(MF_MT_DEFAULT_STRIDE, static_cast<UINT32>(mf->width));
  t->SetUINT64(MF_MT_FRAME_RATE, rate);
  t->SetUINT64(MF_MT_FRAME_SIZE, size);
  t->SetUINT64(MF_MT_PIXEL_ASPECT_RATIO, aspect);
  t->SetUINT32(MF_MT_ALL_SAMPLES_INDEPENDENT, 1);
  if (FAILED(mf->reader->SetCurrentMediaType(MF_SOURCE_READER_FIRST_VIDEO_STREAM, nullptr, t))) return fail();

  // One frame in 100-ns units, e.g. 1 x 10^7 / 30 = 333333 at 30 fps.
  mf->frameTime = mf->rateNumerator == 0
                      ? kNoRateFrameTime
                      : static_cast<std::int64_t>(mf->rateDenominator) * kUnits / mf->rateNumerator;

  if (CreateXRGB8BaseImage(mf->width, mf->height, &movie->frameImage) != 0) return fail();
  // The frame image starts black until a frame is converted.
  std::memset(movie->frameImage.pixels, 0,
              static_cast<std::size_t>(movie->frameImage.pitch) * static_cast<std::size_t>(mf->height));
  movie->frameImageBorrowed = 0;
  movie->currentImage = &movie->frameImage;
  movie->playbackRate = 1.0;
  // Width rounded up to 16, e.g. 1921 gives 1936; the chroma buffer uses the same pitch.
  mf->yPitch = (mf->width + 15) & ~15;
  // (h + 1) / 2 rows, and at least one, so a 1-row movie still has a chroma row to read.
  const int chromaRows = std::max((mf->height + 1) / 2, 1);
  mf->yBuffer = static_cast<std::uint8_t*>(
      AllocMemoryBlock(static_cast<std::size_t>(mf->yPitch) * mf->height, __FILE__, __LINE__));
  mf->chromaBuffer = static_cast<std::uint8_t*>(
      AllocMemoryBlock(static_cast<std::size_t>(mf->yPitch) * chromaRows, __FILE__, __LINE__));
  if (mf->yBuffer == nullptr || mf->chromaBuffer == nullptr) return fail();
  // Neutral chroma until a frame fills it (a 1-pixel-wide movie has none).
  std::memset(mf->chromaBuffer, 128, static_cast<std::size_t>(mf->yPitch) * chromaRows);
  // Y at 16 with chroma at 128 converts to black, so a conversion before any frame arrives shows
  // black.
  std::memset(mf->yBuffer, 16, static_cast<std::size_t>(mf->yPitch) * mf->height);

  if (outWidth != nullptr) *outWidth = mf->width;
  if (outHeight != nullptr) *outHeight = mf->height;
  movie->width = mf->width;
  movie->height = mf->height;
  movie->frameCount = mf->frameCount;
  movie->frameRate = mf->rateNumerator == 0 ? 0.0 : static_cast<double>(mf->rateNumerator) / mf->rateDenominator;
  // 100-ns units divided by 10000 give milliseconds, capped at INT_MAX.
  movie->totalLengthMs = static_cast<int>(std::min<std::int64_t>(mf->duration / 10000, INT_MAX));
  LoadMovieSoundMediaFoundation(movie);
  movie->soundOutlastsVideo = 0;

  // The flags are cleared and the first frame read so the movie has a picture before play; the
  // read's result is not checked, so the open succeeds even when no frame decodes.
  mf->rgbMade = mf->yuvGraphsMade = 0;
  ReadFrame(movie);
  return 0;
}

int ReadMovieFrameMediaFoundation(MovieRecord* movie, int wantRgb, int wantYuvGraphs, void*) {
  MovieMediaFoundation* mf = Mf(movie);
  if (mf == nullptr || mf->reader == nullptr) return -1;
  // Nothing is read when every wanted output is already made for the current frame.
  if ((!wantYuvGraphs || mf->yuvGraphsMade) && (!wantRgb || mf->rgbMade)) return 0;
  while (mf->lastReadFrame < mf->currentFrame) {
    IMFSample* sample = nullptr;
    DWORD flags = 0;
    LONGLONG time = 0;
    const HRESULT hr = mf->reader->ReadSample(MF_SOURCE_READER_FIRST_VIDEO_STREAM, 0, nullptr, &flags, &time, &sample);
    if (FAILED(hr) || (flags & MF_SOURCE_READERF_ENDOFSTREAM) != 0 || sample == nullptr) {
      ReleaseCom(sample);
      return -1;
    }
    if ((flags & MF_SOURCE_READERF_CURRENTMEDIATYPECHANGED) != 0) {
      // The planes below follow the size chosen at the open.
      ReleaseCom(sample);
      continue;
    }
    // lastReadFrame can land past currentFrame when timestamps skip frames; the loop ends as soon
    // as it reaches currentFrame.
    mf->lastReadFrame = FrameIndexOfTime(mf, time);
    mf->lastSampleTime = time;
    if (mf->lastReadFrame < mf->currentFrame) {
      ReleaseCom(sample);
      continue;
    }
    IMFMediaBuffer* buffer = nullptr;
    BYTE* data = nullptr;
    DWORD length = 0;
    // The buffer is locked only for the sample that will be shown; length is its byte count, which
    // chooses the layout below.
    if (FAILED(sample->GetBufferByIndex(0, &buffer)) || FAILED(buffer->Lock(&data, nullptr, &length))) {
      ReleaseCom(buffer);
      ReleaseCom(sample);
      return -1;
    }
    IyuvLayout layout{};
    if (!FindIyuvLayout(mf->width, mf->height, length, &layout)) {
      buffer->Unlock();
      ReleaseCom(buffer);
      ReleaseCom(sample);
      return -1;
    }
    const int w = mf->width, h = mf->height, cw = w / 2, ch = h / 2;
    // Only w bytes of each Y row are copied; the padding of the source pitch is dropped.
    for (int y = 0; y < h; ++y) {
      std::memcpy(mf->yBuffer + static_cast<std::size_t>(y) * mf->yPitch,
                  data + static_cast<std::size_t>(y) * layout.yPitch, static_cast<std::size_t>(w));
    }
    // U follows the whole padded Y plane, and V follows the whole padded U plane.
    const BYTE* u = data + static_cast<std::size_t>(layout.yPitch) * layout.yRows;
    const BYTE* v = u + static_cast<std::size_t>(layout.uvPitch) * layout.uvRows;
    // Only h / 2 rows of w / 2 pairs are written, so for odd sizes the last chroma row and byte
    // pair keep what they held before, 128 until a frame fills them.
    for (int y = 0; y < ch; ++y) {
      std::uint8_t* pairs = mf->chromaBuffer + static_cast<std::size_t>(y) * mf->yPitch;
      const BYTE* uRow = u + static_cast<std::size_t>(y) * layout.uvPitch;
      const BYTE* vRow = v + static_cast<std::size_t>(y) * layout.uvPitch;
      for (int x = 0; x < cw; ++x) {
        pairs[2 * x] = uRow[x];
        pairs[2 * x + 1] = vRow[x];
      }
    }
    buffer->Unlock();
    ReleaseCom(buffer);
    ReleaseCom(sample);
    // One sample is copied per call; the loop ends here.
    break;
  }
  // The graphs are made only above shader model level 199.
  if (wantYuvGraphs && !mf->yuvGraphsMade && QueryShaderModelLevel() > 199) {
    if (UploadMovieYuvGraphs(mf->yBuffer, mf->yPitch, mf->width, mf->height, mf->chromaBuffer, mf->yPitch,
                             mf->width / 2, mf->height / 2, &movie->lumaGraph, &movie->chromaGraph) < 0) {
      // No graphs (a frame without chroma, or no memory): the movie graph
      // takes the frame image instead.
      wantRgb = 1;
    }
    // Set even when the upload fails, so it is not retried for this frame; the frame image is made
    // instead.
    mf->yuvGraphsMade = 1;
  }
  if (wantRgb && !mf->rgbMade) {
    ConvertFrameToXrgb(movie);
    mf->rgbMade = 1;
  }
  return 0;
}

int AdvanceMovieFramesMediaFoundation(MovieRecord* movie, int step) {
  MovieMediaFoundation* mf = Mf(movie);
  // A step of zero or less changes nothing.
  if (mf == nullptr || step <= 0) return 0;
  mf->currentFrame += step;
  // When a sample already read covers the new frame, the made outputs still belong to it and
  // nothing is read. Example: with currentFrame 4 and a sample stamped for frame 5 read, advancing
  // by 1 keeps that picture.
  if (mf->lastReadFrame >= mf->currentFrame) return 0;
  mf->rgbMade = mf->yuvGraphsMade = 0;
  ReadFrame(movie);
  return 0;
}

namespace {

// After a successful repositioning of the reader to `frame`.
void SettleAfterSeek(MovieRecord* movie, int frame) {
  MovieMediaFoundation* mf = Mf(movie);
  mf->currentFrame = frame;
  // Position in microseconds: frame x denominator x 10^6 / numerator. Callers only pass frames
  // below frameCount, which is 0 when the numerator is 0.
  movie->position = static_cast<std::int64_t>(frame) * mf->rateDenominator * 1000000 / mf->rateNumerator;
  // -1 forces the next read to decode from the new reader position.
  mf->lastReadFrame = -1;
  mf->rgbMade = mf->yuvGraphsMade = 0;
  // Sound is moved only while playing: stopped, sought to the position in ms, then started again.
  // No frame is read here; SeekMovieMsWindows reads one after this.
  if (movie->playing && movie->soundHandle != -1) {
    StopSoundHandle(movie->soundHandle, 0);
    SeekSoundMs(movie->position / 1000, movie->soundHandle);
    StartSoundPlayback(movie->soundHandle, SOUND_PLAYTYPE_BACK, 0);
  }
}

bool SetReaderPosition(MovieMediaFoundation* mf, std::int64_t time) {
  PROPVARIANT at{};
  at.vt = VT_I8;
  at.hVal = time;
  // GUID_NULL selects the 100-ns time format, passed as a VT_I8.
  return SUCCEEDED(mf->reader->SetCurrentPosition(GUID_NULL, at));
}

}  // namespace

int SeekMovieFrameWindows(MovieRecord* movie, int frame) {
  MovieMediaFoundation* mf = Mf(movie);
  // Only frames in [0, frameCount) are accepted.
  if (mf == nullptr || frame < 0 || frame >= mf->frameCount) return -1;
  // Frame 90 at 30/1 gives 90 x 1 x 10^7 / 30 = 30000000, i.e. 3 s.
  const std::int64_t time = static_cast<std::int64_t>(
      static_cast<__int128>(frame) * mf->rateDenominator * kUnits / mf->rateNumerator);
  if (!SetReaderPosition(mf, time)) return -1;
  SettleAfterSeek(movie, frame);
  return 0;
}

int SeekMovieMsWindows(MovieRecord* movie, int milliseconds) {
  if (movie->directShow != nullptr) return SeekMovieMsDirectShow(movie, milliseconds);
  MovieMediaFoundation* mf = Mf(movie);
  if (mf == nullptr || mf->rateNumerator == 0) return -1;
  if (milliseconds < 0) milliseconds = 0;
  // The frame is ms x 1000 microseconds times fps x 65536, divided by 65536 x 10^6. For 2500 ms at
  // 30 fps: 2500000 x 1966080 / 65536000000 = 75.
  const auto scale = static_cast<std::uint64_t>(static_cast<double>(mf->rateNumerator) * 65536.0 / mf->rateDenominator);
  const unsigned __int128 frameWide =
      static_cast<unsigned __int128>(static_cast<std::uint64_t>(milliseconds) * 1000) * scale / 65536000000ULL;
  // A time at or past the last frame fails and leaves the position as it was.
  if (frameWide >= static_cast<unsigned __int128>(std::max(mf->frameCount, 0))) return -1;
  // The reader goes to the exact time asked for, not to the start of the frame, while the position
  // is set from the frame.
  if (!SetReaderPosition(mf, static_cast<std::int64_t>(milliseconds) * 10000)) return -1;
  SettleAfterSeek(movie, static_cast<int>(frameWide));
  ReadFrame(movie);
  return 0;
}

int PlayMovieWindows(MovieRecord* movie, int, int) {
  if (movie->directShow != nullptr) return PlayMovieDirectShow(movie);
  MovieMediaFoundation* mf = Mf(movie);
  if (mf == nullptr) return -1;
  // The current frame is made before the clock starts; lastClock is set last so the first update
  // counts from here.
  ReadFrame(movie);
  // The sound starts where it is; it is not sought to the frame.
  if (movie->soundHandle != -1) StartSoundPlayback(movie->soundHandle, SOUND_PLAYTYPE_BACK, 0);
  movie->lastClock = Now();
  movie->position = mf->rateNumerator == 0
                        ? 0
                        : static_cast<std::int64_t>(mf->currentFrame) * mf->rateDenominator * 1000000 /
                              mf->rateNumerator;
  return 0;
}

int PauseMovieWindows(MovieRecord* movie, int) {
  if (movie->directShow != nullptr) return PauseMovieDirectShow(movie);
  if (Mf(movie) == nullptr) return -1;
  if (movie->soundHandle != -1) StopSoundHandle(movie->soundHandle, 0);
  // One more update after the sound stops brings the shown frame up to the clock.
  UpdateMovieFrame(movie->header.Handle, 0);
  return 0;
}

int SetMovieVolumeWindows(MovieRecord* movie, int level) {
  if (movie->directShow != nullptr) return SetMovieVolumeDirectShow(movie, level);
  if (Mf(movie) == nullptr) return -1;
  // Levels outside 0 to 10000 are clamped before reaching the sound.
  level = std::clamp(level, 0, 10000);
  if (movie->soundHandle != -1) SetSoundVolumeLevel(level, movie->soundHandle);
  return 0;
}

int SetMoviePlaybackRateWindows(MovieRecord* movie, double rate) {
  if (movie->directShow != nullptr) return SetMoviePlaybackRateDirectShow(movie, rate);
  if (Mf(movie) == nullptr) return -1;
  movie->playbackRate = rate;
  if (movie->soundHandle != -1) {
    // The sound is resampled by the rate: 44100 Hz at rate 1.5 plays at 66150. The update only
    // moves the picture for rates above zero.
    SetSoundPlaybackRate(static_cast<int>(movie->soundFrequency * rate), movie->soundHandle);
  }
  return 0;
}

int GetMoviePositionMsWindows(MovieRecord* movie) {
  if (movie->directShow != nullptr) return GetMoviePositionMsDirectShow(movie);
  const int handle = movie->header.Handle;
  // The update runs first, and the record is fetched again by handle before use.
  UpdateMovieFrame(handle, 0);
  movie = GetMovieRecord(handle);
  if (movie == nullptr || Mf(movie) == nullptr) return -1;
  MovieMediaFoundation* mf = Mf(movie);
  if (mf->rateNumerator == 0) return 0;
  // Milliseconds at the start of the shown frame, not the clock position: frame 75 at 30/1 gives
  // 2500.
  return static_cast<int>(static_cast<std::int64_t>(mf->currentFrame) * mf->rateDenominator * 1000 /
                          mf->rateNumerator);
}

int GetMovieFrameCountWindows(MovieRecord* movie) {
  if (movie->directShow != nullptr) return GetMovieFrameCountDirectShow(movie);
  return Mf(movie) != nullptr ? Mf(movie)->frameCount : -1;
}

std::int64_t GetMovieFramePeriodWindows(MovieRecord* movie) {
  if (movie->directShow != nullptr) return GetMovieFramePeriodDirectShow(movie);
  // 100-ns units divided by 10 give microseconds: 333333 becomes 33333.
  return Mf(movie) != nullptr ? Mf(movie)->frameTime / 10 : -1;
}

int UpdateMovieFrameWindows(MovieRecord* movie, int) {
  if (movie->directShow != nullptr) return UpdateMovieFrameDirectShow(movie);
  MovieMediaFoundation* mf = Mf(movie);
  if (mf == nullptr) return -1;
  if (movie->stopped) {
    // A stopped movie still shows its frame.
    if (!FrameMade(mf)) ReadFrame(movie);
    return 0;
  }
  const std::int64_t now = Now();
  // A clock that has not moved or has gone back adds nothing.
  const std::int64_t elapsed = now > movie->lastClock ? now - movie->lastClock : 0;
  const double rate = movie->playbackRate;
  // At a rate within 10^-9 of 1 the elapsed time is added as is; other positive rates use 16.16
  // fixed point, e.g. 0.5 gives scale 32768 and 1000 elapsed adds 500. A rate of zero or less
  // freezes the position.
  if (rate > 0.999999999 && rate < 1.0000000001) {
    movie->position += elapsed;
  } else if (rate > 0) {
    const auto scale = static_cast<std::int64_t>(rate * 65536);
    movie->position += static_cast<std::int64_t>(static_cast<__int128>(elapsed) * scale / 65536);
  }
  movie->lastClock = now;

  const int count = mf->frameCount;
  if (count <= 0 || mf->rateNumerator == 0) return 0;
  const auto scale = static_cast<std::uint64_t>(static_cast<double>(mf->rateNumerator) * 65536.0 / mf->rateDenominator);
  const std::uint64_t position = movie->position > 0 ? static_cast<std::uint64_t>(movie->position) : 0;
  // Due frame = position in microseconds x fps x 65536 / (65536 x 10^6), as in SeekMovieMsWindows.
  const unsigned __int128 dueWide = static_cast<unsigned __int128>(position) * scale / 65536000000ULL;
  const bool loop = Looping(movie);
  int due;
  if (dueWide >= static_cast<unsigned __int128>(count)) {
    // Past the end a looping movie wraps, e.g. due 305 of 300 frames gives 5, and otherwise holds
    // the last frame.
    due = loop ? static_cast<int>(dueWide % static_cast<unsigned>(count)) : count - 1;
  } else {
    due = static_cast<int>(dueWide);
  }

  const int current = mf->currentFrame;
  if (due != current) {
    movie->newFrame = 1;
    if (due < current) {
      // Any move backwards, a loop's wrap included, goes through a seek.
      SeekMovieFrameWindows(movie, due);
    } else {
      int step = due - current;
      if (step == 2) {
        const std::int64_t tenth = mf->frameTime / 10;
        // ahead is how many frame periods lastFrameChange plus a tenth of a period lies after now.
        // At 30 fps with the last change 40000 us ago: (-40000 + 3333) / 33333 = -1, so the jump
        // is cut to one frame and the next update takes the other.
        const std::int64_t ahead = tenth != 0 ? (movie->lastFrameChange + mf->frameTime / 100 - now) / tenth : 0;
        if (ahead < 2) step = 1;
      }
      AdvanceMovieFramesMediaFoundation(movie, step);
    }
    movie->lastFrameChange = now;
  }
  // The check uses the frame from before this update: a non-looping movie stops only once the last
  // frame was already shown and the sound has ended or there is none.
  if (due == current && current >= count - 1 && !loop) {
    if (movie->soundHandle == -1 || IsSoundPlaying(movie->soundHandle) != 1) {
      movie->playing = 0;
      movie->stopped = 1;
    }
  }
  return 0;
}

int CloseMovieWindows(MovieRecord* movie) {
  // The sound handle is deleted and set to -1 before the decoder parts go.
  if (movie->soundHandle != -1) {
    DeleteSoundHandle(movie->soundHandle);
    movie->soundHandle = -1;
  }
  ReleaseMediaFoundation(movie);
  // Both decoder parts are released, whichever of them opened the movie.
  CloseMovieDirectShow(movie);
  return 0;
}

int ShutdownMovieWindows() {
  if (MediaFoundationStarted) {
    // The flag is cleared first, and MFShutdown is called only when its entry point was found.
    MediaFoundationStarted = 0;
    if (WinAPIData.MFShutdownFunc != nullptr) Proc<MFShutdownProc>(WinAPIData.MFShutdownFunc)();
  }
  return 0;
}

}  // namespace MdLib
