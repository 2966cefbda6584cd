// Sound loading: a file, or a file image in memory, becomes a Sound handle.
// Each load takes a snapshot of the load settings, finds the sound's loop
// (a "_loop.txt" side file, the file's own loop information, or the
// settings), and either decodes the whole sound into the handle's buffers
// or makes it a stream sound; every load also runs as an asynchronous job.
//
// An asynchronous load from a memory image copies the image into a block of
// its own, so the caller may free its image as soon as the call returns.
#include <cstring>

#include "MdASyncLoad.h"
#include "MdBase.h"
#include "MdChar.h"
#include "MdLog.h"
#include "MdMemory.h"
#include "MdSound.h"
#include "MdSoundWin.h"
#include "MdSystem.h"

namespace MdLib {

namespace {

// Size in bytes of the absolute-path buffer in StartSoundLoadFromFile; halved there to give WCHAR
// units, so the buffer holds 1024 units including the terminator.
constexpr int kPathBytes = 2048;

// A loop area counts as set when either the millisecond pair or the sample pair differs; equal
// start and end, such as both zero after InitLoadSoundParams, mean no area.
bool LoopAreaSet(const SoundLoadParams* p) {
  return p->loopStartMs != p->loopEndMs || p->loopStartSamples != p->loopEndSamples;
}

// Step 6 of a file load and step 10 of a memory load: a refused area does not fail the load.
void ApplyLoopArea(const SoundLoadParams* p, int handle, int context) {
  if (p->ignoreLoopInfo) return;
  // Milliseconds take priority: when both pairs differ, only the millisecond area is applied. The
  // setters' results are discarded, so a refused area leaves the sound loaded without a loop.
  if (p->loopStartMs != p->loopEndMs) {
    SetSoundLoopAreaMs(p->loopStartMs, p->loopEndMs, handle, context);
  } else if (p->loopStartSamples != p->loopEndSamples) {
    SetSoundLoopAreaSamples(p->loopStartSamples, p->loopEndSamples, handle, context);
  }
}

int AddFileStreamSource(SoundLoadParams* p, const WCHAR* path, int loopCount, int handle, int type, int source,
                        int context) {
  // Fails before any file is opened when the handle's record cannot be found.
  if (GetSoundRecord(handle, context == 0) == nullptr) return -1;
  void* stream = OpenFileStream(path, 0, 1, 0);
  if (stream == nullptr) {
    AddLogFormatUTF16(u"Sound File Open Error : %s", path);
    return -1;
  }
  int handedOver = 0;
  if (AddSreamSound(p, GetFileStreamCallbacks(), stream, loopCount, handle, type, &handedOver, source, context) < 0) {
    // No record took the stream, so it is closed here before failing.
    CloseFileStream(stream);
    AddLogFormatUTF16(u"Sound File Setup Error : %s", path);
    return -1;
  }
  SoundRecord* r = GetSoundRecord(handle, 0);
  // The source just added is taken to be the last one, at sourceCount - 1.
  const int index = r->stream.sourceCount - 1;
  // A nonzero handedOver means the stream object is not needed after setup and is closed now;
  // otherwise the new source slot is marked as owning it, so it stays open for playback.
  if (handedOver) {
    CloseFileStream(stream);
  } else {
    r->stream.ownedStream[index] = 1;
  }
  return 0;
}

int AddMemoryStreamSource(SoundLoadParams* p, const void* image, int size, int loopCount, int handle, int type,
                          int source, int context) {
  // Type 3 becomes 2 for memory sources, so both stream modes take the same setup here.
  if (type == 3) type = 2;
  MemoryStream* stream = OpenMemoryStream(image, static_cast<std::size_t>(size));
  if (stream == nullptr) {
    AddLogTextUTF16(u"ＷＡＶファイルのストリームイメージハンドルの作成に失敗しました \n");
    return -1;
  }
  int handedOver = 0;
  const int result =
      AddSreamSound(p, GetMemoryStreamCallbacks(), stream, loopCount, handle, type, &handedOver, source, context);
  // The memory stream is closed straight after setup, whatever the result; unlike the file path,
  // no ownership is recorded.
  CloseMemoryStream(stream);
  if (result < 0) {
    AddLogTextUTF16(u"ＷＡＶファイルのストリームイメージのセットアップに失敗しました \n");
    return -1;
  }
  return 0;
}

// Reads a little-endian/ big-endian UTF-16 or UTF-8 or Shift-JIS side file
// into UTF-16, cut to the first 240 units.
bool SideFileText(const std::uint8_t* data, int size, char16_t* text, int units) {
  // Without a recognised byte-order mark, the text is read as Shift-JIS and no bytes are skipped.
  int code = MD_CHARCODE_SHIFTJIS;
  int skip = 0;
  if (size >= 2 && data[0] == 0xFF && data[1] == 0xFE) {
    code = MD_CHARCODE_UTF16LE;
    skip = 2;
  } else if (size >= 2 && data[0] == 0xFE && data[1] == 0xFF) {
    code = MD_CHARCODE_UTF16BE;
    skip = 2;
  } else if (size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF) {
    code = MD_CHARCODE_UTF8;
    skip = 3;
  }
  // A terminated copy, so the conversion never reads past the file.
  const int body = size - skip;
  // Four zero bytes after the body terminate the copy for any unit size up to 4.
  auto* copy = static_cast<std::uint8_t*>(AllocMemoryBlockZeroed(static_cast<std::size_t>(body) + 4, __FILE__, __LINE__));
  if (copy == nullptr) return false;
  std::memcpy(copy, data + skip, static_cast<std::size_t>(body));
  const int unitSize = GetCharCodeUnitSize(code);
  // Length in code units: for example, a 12-byte UTF-16 file minus its 2-byte mark gives 10 bytes,
  // or 5 units. A unit size that is not positive falls back to counting bytes.
  const int length = body / (unitSize > 0 ? unitSize : 1);
  // text holds units char16_t values, so it is units * 2 bytes long; the same byte count bounds
  // the conversion below.
  std::memset(text, 0, static_cast<std::size_t>(units) * 2);
  TranscodeString(copy, length, code, text, units * 2, MD_CHARCODE_UTF16LE);
  // Forces a terminator in the last unit even when the conversion filled the buffer, so at most
  // units - 1 characters survive.
  text[units - 1] = 0;
  FreeMemoryBlock(copy);
  return true;
}

// The first run of digits after the first '=' from `at`; the index after it.
bool ReadValueAfterEquals(const char16_t* text, int* at, std::int64_t* value) {
  // Scans forward from *at to the first '='. Reaching the terminator here or in the digit search
  // fails and leaves *at and *value unchanged.
  int i = *at;
  while (text[i] != 0 && text[i] != u'=') ++i;
  if (text[i] == 0) return false;
  while (text[i] != 0 && !(text[i] >= u'0' && text[i] <= u'9')) ++i;
  if (text[i] == 0) return false;
  std::int64_t v = 0;
  while (text[i] >= u'0' && text[i] <= u'9') {
    // The cast keeps the running value within int32 range at every digit.
    v = static_cast<std::int32_t>(v * 10 + (text[i] - u'0'));   // values are 32-bit
    ++i;
  }
  *value = v;
  *at = i;
  return true;
}

// A text shorter than the key fails at its terminator, because 0 never equals a nonzero key unit.
bool StartsWith(const char16_t* text, const char16_t* key) {
  for (; *key != 0; ++text, ++key) {
    if (*text != *key) return false;
  }
  return true;
}

// The search is case-sensitive, so keys in lower case are never found.
int FindCapitalL(const char16_t* text, int from) {
  for (int i = from; text[i] != 0; ++i) {
    if (text[i] == u'L') return i;
  }
  return -1;
}

}  // namespace

// ---- settings ----

int SelectSoundLoadMode(int mode) {
  // Accepts 0 to 3. Mode 1 is stored as 0, so it behaves exactly like mode 0.
  if (mode < 0 || mode > 3) return -1;
  SoundSystem.loadMode = mode == 1 ? 0 : mode;
  return 0;
}

int SetSoundLoadIgnoreLoopInfo(int flag) {
  // Stored as given. It only affects params built by InitLoadSoundParams afterwards, not params
  // that already exist.
  SoundSystem.ignoreLoopInfo = flag;
  return 0;
}

void InitLoadSoundParams(SoundLoadParams* p) {
  // Zeroes every field, including both loop pairs, before the explicit defaults are written.
  std::memset(p, 0, sizeof(*p));
  p->keepOnDeleteAll = 0;
  p->is3D = 0;
  // The global settings are copied now, so later calls to SelectSoundLoadMode do not change these
  // params.
  p->loadMode = SoundSystem.loadMode;
  p->pitchFlag = 0;
  p->pitchRate = 1.0f;
  p->timeStretchFlag = 0;
  p->timeStretchRate = 1.0f;
  p->ignoreLoopInfo = SoundSystem.ignoreLoopInfo;
  p->disableFlags = 0;
  p->oggWordSize = 2;
  p->vorbisVariant = 0;
  if (p->loadMode == 0 && !p->ignoreLoopInfo && LoopAreaSet(p)) p->loadMode = 2;
}

// ---- helpers ----

std::int64_t MillisecondsToSamples(int rate, std::int64_t milliseconds) {
  // The 128-bit product cannot overflow before the division: 1500 ms at 44100 Hz gives 66150000 /
  // 1000 = 66150 samples, truncated toward zero.
  const unsigned __int128 product =
      static_cast<unsigned __int128>(static_cast<std::uint64_t>(milliseconds)) * static_cast<std::uint32_t>(rate);
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(product / 1000));
}

std::int64_t SamplesToMilliseconds(int rate, std::int64_t samples) {
  // A rate that is zero or negative yields 0 instead of dividing by zero. For example, 66150
  // samples at 44100 Hz give 66150000 / 44100 = 1500 ms.
  if (rate <= 0) return 0;
  const unsigned __int128 product = static_cast<unsigned __int128>(static_cast<std::uint64_t>(samples)) * 1000u;
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(product / static_cast<std::uint32_t>(rate)));
}

int BuildWaveFileImage(void** image, int* size, const void* format, int formatSize, const void* pcm, int pcmSize) {
  if (pcmSize < 0 || formatSize < 0) return -1;
  // There are 28 fixed bytes: 12 for the RIFF header, 8 for the fmt chunk header and 8 for the
  // data chunk header. A 16-byte format with 1000 PCM bytes gives a total of 1044 and a RIFF size
  // of 1036.
  const std::int64_t total = static_cast<std::int64_t>(pcmSize) + formatSize + 28;
  auto* out = total <= 0x7FFFFFFF ? static_cast<std::uint8_t*>(AllocMemoryBlock(static_cast<std::size_t>(total), __FILE__, __LINE__))
                                  : nullptr;
  if (out == nullptr) {
    AddLogTextUTF16(u"仮WAVEファイルイメージ用のメモリ確保に失敗しました\n");
    return -1;
  }
  // Writes little-endian, whatever the host byte order.
  auto put32 = [](std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
  };
  std::memcpy(out, "RIFF", 4);
  // The RIFF size excludes the first 8 bytes: the tag and the size field itself.
  put32(out + 4, static_cast<std::uint32_t>(total - 8));
  std::memcpy(out + 8, "WAVEfmt ", 8);
  put32(out + 16, static_cast<std::uint32_t>(formatSize));
  std::memcpy(out + 20, format, static_cast<std::size_t>(formatSize));
  std::memcpy(out + 20 + formatSize, "data", 4);
  put32(out + 24 + formatSize, static_cast<std::uint32_t>(pcmSize));
  // Empty PCM still yields a data chunk, with size 0.
  if (pcmSize > 0) std::memcpy(out + 28 + formatSize, pcm, static_cast<std::size_t>(pcmSize));
  *image = out;
  *size = static_cast<int>(total);
  return 0;
}

int ReadWholeStream(const StreamCallbackTable* callbacks, void* stream, void** image, int* size) {
  // The length comes from Tell after a seek with origin 2. The stream is then rewound with origin
  // 0 before reading.
  callbacks->Seek(stream, 0, 2);
  const std::int64_t length = callbacks->Tell(stream);
  callbacks->Seek(stream, 0, 0);
  void* block = length >= 0 && length <= 0x7FFFFFFF
                    ? AllocMemoryBlock(static_cast<std::size_t>(length > 0 ? length : 1), __FILE__, __LINE__)
                    : nullptr;
  if (block == nullptr) {
    AddLogTextUTF16(u"ストリームの読み込みに必要なメモリの確保に失敗しました");
    return -1;
  }
  if (length > 0) callbacks->Read(block, static_cast<std::size_t>(length), 1, stream);
  *image = block;
  *size = static_cast<int>(length);
  return 0;
}

int ReadWholeFile(const WCHAR* path, void** image, int* size, int logOpenErrors) {
  void* stream = OpenFileStream(path, 0, 1, 0);
  if (stream == nullptr) {
    // Passing 0 lets probes for optional files, such as the loop side file, fail without a log
    // entry.
    if (logOpenErrors) AddLogFormatUTF16(u"File Open Error : %s", path);
    return -1;
  }
  SeekFileStream(stream, 0, 2);
  const std::int64_t length = TellFileStream(stream);
  SeekFileStream(stream, 0, 0);
  void* block = length >= 0 && length <= 0x7FFFFFFF
                    ? AllocMemoryBlock(static_cast<std::size_t>(length > 0 ? length : 1), __FILE__, __LINE__)
                    : nullptr;
  if (block == nullptr) {
    AddLogFormatUTF16(u"File Load : Memory Alloc Error : %s", path);
    CloseFileStream(stream);
    return -1;
  }
  if (length > 0) ReadFileStream(block, static_cast<std::size_t>(length), 1, stream);
  // The stream is closed before returning; the caller owns the block and releases it with
  // FreeMemoryBlock.
  CloseFileStream(stream);
  *image = block;
  *size = static_cast<int>(length);
  return 0;
}

int BuildLoopSideFileName(const WCHAR* path, WCHAR* output, int outputBytes) {
  const int units = outputBytes / 2;
  if (units <= 0) return -1;
  int length = 0;
  int lastDot = -1;
  while (path[length] != 0) {
    if (path[length] == u'.') lastDot = length;
    ++length;
  }
  // Everything from the last dot onward is replaced, so "bgm/title.ogg" becomes
  // "bgm/title_loop.txt". A path with no dot keeps every character, and a dot in a directory name
  // also counts, so "a.b/c" becomes "a_loop.txt".
  const int keep = lastDot >= 0 ? lastDot : length;
  int at = 0;
  // Both copies stop at units - 1 so the terminator always fits; a buffer that is too small gives
  // a truncated name, yet still returns 0.
  for (int i = 0; i < keep && at < units - 1; ++i) output[at++] = path[i];
  for (const char16_t* s = u"_loop.txt"; *s != 0 && at < units - 1; ++s) output[at++] = *s;
  output[at] = 0;
  return 0;
}

// Text such as "LOOPSTART=1000 LOOPLENGTH=500" gives start 1000 and end 1500; a LOOPEND key gives
// the end directly.
int ReadLoopSideFile(const WCHAR* path, std::int64_t* start, std::int64_t* end) {
  void* image = nullptr;
  int size = 0;
  if (ReadWholeFile(path, &image, &size, 0) < 0) return -1;
  char16_t text[240];
  // Files of 2 bytes or fewer are rejected before any decoding.
  const bool read = size > 2 && SideFileText(static_cast<const std::uint8_t*>(image), size, text, 240);
  FreeMemoryBlock(image);
  if (!read) return -1;

  int at = FindCapitalL(text, 0);
  // The first capital L in the text must begin LOOPSTART; any earlier 'L' makes the parse fail.
  if (at < 0 || !StartsWith(text + at, u"LOOPSTART")) return -1;
  std::int64_t loopStart = 0;
  // The start value must be followed by more text, or no end key could follow it.
  if (!ReadValueAfterEquals(text, &at, &loopStart) || text[at] == 0) return -1;
  at = FindCapitalL(text, at);
  if (at < 0) return -1;
  const bool isEnd = StartsWith(text + at, u"LOOPEND");
  const bool isLength = StartsWith(text + at, u"LOOPLENGTH");
  if (!isEnd && !isLength) return -1;
  std::int64_t value = 0;
  if (!ReadValueAfterEquals(text, &at, &value)) return -1;
  const std::int64_t loopEnd = isEnd ? value : loopStart + value;
  // An end at or before the start, including a length of 0, rejects the file.
  if (loopEnd <= loopStart) return -1;
  *start = loopStart;
  *end = loopEnd;
  return 0;
}

// ---- file loads ----

int LoadSoundFile(SoundLoadParams* p, int handle, const WCHAR* path, int bufferCount, int source, int context) {
  // Loading runs in a fixed order: the loop side file is checked first, then the sound is either
  // set up as a stream or decoded from a whole-file image through LoadSoundMemByMemImageBase.
  if (!IsSoundOutputReady()) return -1;
  // Too many buffers are clamped here, whereas LoadSoundMemByMemImageBase fails on the same input.
  if (bufferCount > SOUNDBUFFER_MAX) bufferCount = SOUNDBUFFER_MAX;
  // The side file is read only when the params have no loop area and loop information is not
  // ignored. Its values are sample positions, and finding them promotes mode 0 to stream mode 2.
  if (!LoopAreaSet(p) && !p->ignoreLoopInfo) {
    WCHAR sidePath[3072 / 2];
    std::int64_t start = 0;
    std::int64_t end = 0;
    if (BuildLoopSideFileName(path, sidePath, sizeof(sidePath)) == 0 && ReadLoopSideFile(sidePath, &start, &end) == 0) {
      p->loopStartSamples = start;
      p->loopEndSamples = end;
      if (p->loadMode == 0) p->loadMode = 2;
    }
  }
  // In the stream modes the file is opened as a stream; the loop area is applied only after
  // PrepareStreamPlayback.
  if (p->loadMode == 2 || p->loadMode == 3) {
    if (AddFileStreamSource(p, path, 0, handle, p->loadMode, source, context) < 0) return -1;
    PrepareStreamPlayback(handle, context);
    ApplyLoopArea(p, handle, context);
    return 0;
  }
  void* image = nullptr;
  int size = 0;
  // Other modes read the whole file and decode it through the memory path, with source -1.
  if (ReadWholeFile(path, &image, &size, 1) < 0) {
    AddLogFormatUTF16(u"Sound File Load Error : %s", path);
    return -1;
  }
  int result = -1;
  // Output readiness is checked again, because it may have changed while the file was read.
  if (IsSoundOutputReady()) {
    // In a job context, the handle is marked as loading for the length of the decode.
    if (context != 0) BeginHandleAsyncLoad(handle, -1);
    result = LoadSoundMemByMemImageBase(p, handle, image, size, bufferCount, -1, context);
    if (context != 0) EndHandleAsyncLoad(handle);
  }
  // The file image is freed after either outcome.
  FreeMemoryBlock(image);
  if (result < 0) {
    AddLogFormatUTF16(u"Sound File Setup Error : %s", path);
    return -1;
  }
  return 0;
}

namespace {

// The load settings a job carries first; a shorter block leaves the rest zero.
SoundLoadParams UnpackLoadParams(const std::uint8_t* params, int* offset) {
  int blockSize = 0;
  const void* block = UnpackAsyncParamBlock(params, offset, &blockSize);
  SoundLoadParams p{};
  // Copies the smaller of the struct and the packed block, so extra packed bytes are ignored.
  std::memcpy(&p, block, sizeof(p) < static_cast<std::size_t>(blockSize) ? sizeof(p) : static_cast<std::size_t>(blockSize));
  return p;
}

void FinishLoadJob(int handle, int result) {
  HandleHeader* header = GetHandleRecord(handle);
  // The result is stored only when the handle still has a header, but EndHandleAsyncLoad runs in
  // every case.
  if (header != nullptr) header->AsyncResult = result;
  EndHandleAsyncLoad(handle);
}

void RunSoundFileLoadJob(AsyncLoadJob* job) {
  const std::uint8_t* params = AsyncLoadJobParams(job);
  int offset = 0;
  // Fields are unpacked in the same order that StartSoundLoadFromFile packs them, so both sides
  // must change together. The load then runs with context 1.
  SoundLoadParams p = UnpackLoadParams(params, &offset);
  const int handle = UnpackAsyncParamInt(params, &offset);
  const WCHAR* path = UnpackAsyncParamString(params, &offset);
  const int count = UnpackAsyncParamInt(params, &offset);
  const int source = UnpackAsyncParamInt(params, &offset);
  const int result = LoadSoundFile(&p, handle, path, count, source, 1);
  FinishLoadJob(handle, result);
  // The handle is deleted only after its loading state has ended.
  if (result < 0) DeleteSoundHandle(handle);
}

void RunSoundMemoryLoadJob(AsyncLoadJob* job) {
  const std::uint8_t* params = AsyncLoadJobParams(job);
  int offset = 0;
  SoundLoadParams p = UnpackLoadParams(params, &offset);
  const int create = UnpackAsyncParamInt(params, &offset);
  const int handle = UnpackAsyncParamInt(params, &offset);
  // The image pointer is carried through the parameter block as a 64-bit integer.
  void* image = reinterpret_cast<void*>(static_cast<std::intptr_t>(UnpackAsyncParamInt64(params, &offset)));
  const int size = UnpackAsyncParamInt(params, &offset);
  const int count = UnpackAsyncParamInt(params, &offset);
  const int source = UnpackAsyncParamInt(params, &offset);
  const int result = LoadSoundMemByMemImageBase(&p, handle, image, size, count, source, 1);
  FreeMemoryBlock(image);   // the job's own copy
  FinishLoadJob(handle, result);
  // Only a handle created for this load is deleted; a handle supplied by the caller survives a
  // failure.
  if (result < 0 && create) DeleteSoundHandle(handle);
}

}  // namespace

int StartSoundLoadFromFile(const SoundLoadParams* params, const WCHAR* path, int bufferCount, int source,
                           int asyncFlag, int context) {
  if (!IsSoundOutputReady()) return -1;
  const int handle = CreateSoundHandle(params->is3D, params->keepOnDeleteAll, context != 0 ? 1 : 0);
  if (handle < 0) return -1;
  WCHAR absolute[kPathBytes / 2];
  // A relative path is resolved on the calling thread, so the job always receives an absolute
  // path.
  if (MakeAbsolutePathW(path, absolute, sizeof(absolute), nullptr) < 0) {
    DeleteSoundHandle(handle);
    return -1;
  }
  // Only context 0 queues a job; a call already running inside a job loads synchronously.
  if (asyncFlag && context == 0) {
    // Packed twice: once without a buffer to measure, once into the job.
    auto pack = [&](std::uint8_t* buffer, int* offset) {
      PackAsyncParamBlock(buffer, offset, params, sizeof(*params));
      PackAsyncParamInt(buffer, offset, handle);
      PackAsyncParamString(buffer, offset, absolute);
      PackAsyncParamInt(buffer, offset, bufferCount);
      PackAsyncParamInt(buffer, offset, source);
    };
    int size = 0;
    // With a null buffer, each Pack call only adds its byte count to size.
    pack(nullptr, &size);
    AsyncLoadJob* job = AllocateAsyncLoadJob(size);
    if (job == nullptr) {
      DeleteSoundHandle(handle);
      return -1;
    }
    int offset = 0;
    pack(AsyncLoadJobParams(job), &offset);
    // The function is set before queueing. The handle is returned at once, and the outcome arrives
    // later in AsyncResult through FinishLoadJob.
    job->Function = RunSoundFileLoadJob;
    if (QueueHandleAsyncLoadJob(job, &handle, 1) < 0) {
      DeleteSoundHandle(handle);
      return -1;
    }
    return handle;
  }
  // Loads on a copy because LoadSoundFile writes the loop area and load mode into the params, so
  // the caller's params stay untouched.
  SoundLoadParams copy = *params;
  const int result = LoadSoundFile(&copy, handle, absolute, bufferCount, source, context);
  if (context != 0) EndHandleAsyncLoad(handle);
  if (result < 0) {
    DeleteSoundHandle(handle);
    return -1;
  }
  return handle;
}

// ---- memory loads ----

int LoadSoundMemByMemImageBase(SoundLoadParams* p, int handle, const void* image, int size, int bufferCount, int source,
                               int context) {
  // More buffers than SOUNDBUFFER_MAX fail here instead of being clamped.
  if (!IsSoundOutputReady() || bufferCount > SOUNDBUFFER_MAX) return -1;
  // Modes other than 2 and 3 decode the whole sound first, then may still fall back to streaming.
  if (p->loadMode != 2 && p->loadMode != 3) {
    MemoryStream* stream = OpenMemoryStream(image, static_cast<std::size_t>(size));
    SoundConverter converter{};
    if (stream == nullptr || OpenSoundConverter(&converter, GetMemoryStreamCallbacks(), stream, p->disableFlags,
                                                p->oggWordSize, p->vorbisVariant) < 0) {
      if (stream != nullptr) CloseMemoryStream(stream);
      AddLogTextUTF16(u"音声ファイルのＰＣＭへの変換に失敗しました");
      return -1;
    }
    WAVEFORMATEX format{};
    void* pcm = nullptr;
    std::int64_t pcmSize = 0;
    // PCM above the int range counts as a failure, because the record and the buffers take int
    // sizes.
    if (DecodeWholeSound(&converter, &format, &pcm, &pcmSize) < 0 || pcmSize > 0x7FFFFFFF) {
      FreeMemoryBlock(pcm);
      CloseSoundConverter(&converter);
      CloseMemoryStream(stream);
      AddLogTextUTF16(u"音声ファイルを格納するメモリ領域の確保に失敗しました");
      return -1;
    }
    std::int64_t loopStart = -1;
    std::int64_t loopEnd = -1;
    // The file's own loop points are read only when the params have none and loop information is
    // not ignored.
    if (!LoopAreaSet(p) && !p->ignoreLoopInfo) GetSoundConverterLoopArea(&converter, &loopStart, &loopEnd);
    CloseSoundConverter(&converter);
    CloseMemoryStream(stream);

    bool toStream = false;
    // A loop found in the file forces streaming, with the positions stored as samples for
    // ApplyLoopArea.
    if (loopStart >= 0 && loopEnd >= 0) {
      p->loopStartSamples = loopStart;
      p->loopEndSamples = loopEnd;
      toStream = true;
    } else if (format.nAvgBytesPerSec == 0 || pcmSize / format.nAvgBytesPerSec > 180 ||
               SetupSoundBuffers(&format, static_cast<int>(pcmSize), 0, bufferCount, handle, -1, context) < 0) {
      toStream = true;
    }
    if (toStream) {
      FreeMemoryBlock(pcm);
      // The decoded PCM is dropped; mode 2 sends the original image to the stream setup below.
      p->loadMode = 2;
    } else {
      SoundRecord* r = GetSoundRecord(handle, 0);
      r->frequency = static_cast<int>(format.nSamplesPerSec);
      // The count block is allocated before any record field is set, so failing here leaves the
      // record without PCM.
      auto* count = static_cast<int*>(AllocMemoryBlock(sizeof(int), __FILE__, __LINE__));
      if (count == nullptr) {
        FreeMemoryBlock(pcm);
        AddLogTextUTF16(u"サウンドデータの参照数を保存するメモリ領域の確保に失敗しました");
        return -1;
      }
      r->format = format;
      r->pcm = pcm;
      r->pcmSize = static_cast<int>(pcmSize);
      r->pcmRefCount = count;
      *count = 1;
      // Copies the PCM into each buffer not already marked as filled.
      for (int i = 0; i < r->bufferCount; ++i) {
        if (r->filled[i] == 1) continue;
        void* region[2] = {};
        int length[2] = {};
        // The lock can return two regions; both are filled in order from the start of the PCM.
        if (LockPlaybackBuffer(&r->buffers[i], 0, r->pcmSize, &region[0], &length[0], &region[1], &length[1]) < 0) {
          AddLogTextUTF16(u"サウンドデータの転送に失敗しました_1");
          return -1;
        }
        std::memcpy(region[0], pcm, static_cast<std::size_t>(length[0]));
        if (region[1] != nullptr) {
          std::memcpy(region[1], static_cast<std::uint8_t*>(pcm) + length[0], static_cast<std::size_t>(length[1]));
        }
        if (UnlockPlaybackBuffer(&r->buffers[i], region[0], length[0], region[1], length[1]) < 0) {
          AddLogTextUTF16(u"サウンドデータの転送に失敗しました_2");
          return -1;
        }
      }
      // The loop area is applied only after every buffer holds the data.
      ApplyLoopArea(p, handle, context);
      return 0;
    }
  }
  // Reached in modes 2 and 3 and on every fallback from decoding; the loop count passed is 0.
  if (AddMemoryStreamSource(p, image, size, 0, handle, p->loadMode, source, context) < 0) return -1;
  PrepareStreamPlayback(handle, context);
  ApplyLoopArea(p, handle, context);
  return 0;
}

int StartSoundLoadFromMemoryImage(const SoundLoadParams* params, int create, int handle, const void* image, int size,
                                  int bufferCount, int source, int asyncFlag, int context) {
  // A null image or a negative size is rejected before any handle is created.
  if (!IsSoundOutputReady() || image == nullptr || size < 0) return -1;
  if (create) {
    handle = CreateSoundHandle(params->is3D, params->keepOnDeleteAll, context != 0 ? 1 : 0);
    if (handle < 0) return -1;
  } else if (context != 0) {
    // An existing handle used in a job context is marked as loading here.
    BeginHandleAsyncLoad(handle, -1);
  }
  if (asyncFlag && context == 0) {
    // A private copy lets the caller free its image once the call returns; a size of 0 still
    // allocates 1 byte.
    void* copy = AllocMemoryBlock(static_cast<std::size_t>(size > 0 ? size : 1), __FILE__, __LINE__);
    // Packed twice: once without a buffer to measure, once into the job.
    auto pack = [&](std::uint8_t* buffer, int* offset) {
      PackAsyncParamBlock(buffer, offset, params, sizeof(*params));
      PackAsyncParamInt(buffer, offset, create);
      PackAsyncParamInt(buffer, offset, handle);
      // The job frees this copy in RunSoundMemoryLoadJob after loading.
      PackAsyncParamInt64(buffer, offset, static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(copy)));
      PackAsyncParamInt(buffer, offset, size);
      PackAsyncParamInt(buffer, offset, bufferCount);
      PackAsyncParamInt(buffer, offset, source);
    };
    AsyncLoadJob* job = nullptr;
    if (copy != nullptr) {
      std::memcpy(copy, image, static_cast<std::size_t>(size));
      int bytes = 0;
      pack(nullptr, &bytes);
      job = AllocateAsyncLoadJob(bytes);
    }
    // A failed allocation of the copy and a failed allocation of the job both end here.
    if (job == nullptr) {
      FreeMemoryBlock(copy);
      if (create) DeleteSoundHandle(handle);
      return -1;
    }
    int offset = 0;
    pack(AsyncLoadJobParams(job), &offset);
    job->Function = RunSoundMemoryLoadJob;
    if (QueueHandleAsyncLoadJob(job, &handle, 1) < 0) {
      FreeMemoryBlock(copy);
      if (create) DeleteSoundHandle(handle);
      return -1;
    }
    // Returns the new handle when one was created, and 0 when an existing handle was loaded.
    return create ? handle : 0;
  }
  SoundLoadParams copy = *params;
  const int result = LoadSoundMemByMemImageBase(&copy, handle, image, size, bufferCount, source, context);
  if (result < 0) {
    if (context != 0) EndHandleAsyncLoad(handle);
    if (create) DeleteSoundHandle(handle);
    return -1;
  }
  return create ? handle : 0;
}

// Uses the default settings, always creates a handle, and loads asynchronously when asynchronous
// loading is enabled.
int LoadSoundFromMemoryImage(const void* image, int size, int bufferCount, int source) {
  SoundLoadParams params{};
  InitLoadSoundParams(&params);
  return StartSoundLoadFromMemoryImage(&params, 1, -1, image, size, bufferCount, source, IsAsyncLoadEnabled(), 0);
}

int LoadMusicSoundW(const WCHAR* path) {
  // The global mode is saved because InitLoadSoundParams reads it; it is restored after the load
  // starts.
  const int previous = SoundSystem.loadMode;
  int length = 0;
  while (path[length] != 0) ++length;
  auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
  // Only the last three characters are compared, ignoring case, so "BGM.WAV" selects mode 3 and
  // "song.ogg" selects mode 2.
  const bool wav = length >= 3 && lower(path[length - 3]) == u'w' && lower(path[length - 2]) == u'a' &&
                   lower(path[length - 1]) == u'v';
  SoundSystem.loadMode = wav ? 3 : 2;
  SoundLoadParams params{};
  InitLoadSoundParams(&params);
  const int handle = StartSoundLoadFromFile(&params, path, 1, -1, IsAsyncLoadEnabled(), 0);
  // The restore maps 1 to 0, the same rule SelectSoundLoadMode applies.
  SoundSystem.loadMode = previous == 1 ? 0 : previous;
  return handle;
}

int LoadMusicSound(const char* path) {
  const int code = GetLibraryCharCode();
  // When the library's character code is UTF-16LE, the path bytes are passed on unconverted.
  if (code == MD_CHARCODE_UTF16LE) return LoadMusicSoundW(reinterpret_cast<const WCHAR*>(path));
  // A first call with no output measures the converted size; the buffer then gets 32 spare bytes.
  const int bytes = TranscodeString(path, -1, code, nullptr, 0, MD_CHARCODE_UTF16LE);
  if (bytes <= 0) return -1;
  auto* wide = static_cast<WCHAR*>(AllocMemoryBlock(static_cast<std::size_t>(bytes) + 32, __FILE__, __LINE__));
  if (wide == nullptr) return -1;
  TranscodeString(path, -1, code, wide, bytes + 32, MD_CHARCODE_UTF16LE);
  const int handle = LoadMusicSoundW(wide);
  FreeMemoryBlock(wide);
  return handle;
}

}  // namespace MdLib
