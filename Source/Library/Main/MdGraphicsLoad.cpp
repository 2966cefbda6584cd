// Graph loading: every request (a file, image-file memory, a pair of DIBs, a
// pair of base images) is written into one GraphLoadJob and runs through one chain: load
// the images, create the graph's storage for them, transfer the pixels, and
// keep a copy of the source so that the graph can be filled again after the
// device is lost. The chain runs at once or as an asynchronous-loading job;
// the handle exists from the start and its first use completes the job.
// Divided loads run the same chain once for a base graph and cut cells out
// of it.
#include <cstring>

#include "MdASyncLoad.h"
#include "MdBase.h"
#include "MdBaseImageDraw.h"
#include "MdChar.h"
#include "MdFile.h"
#include "MdGraphics.h"
#include "MdLog.h"
#include "MdMemory.h"
#include "MdSystem.h"
#include "MdWinAPI.h"
#include "MdWindow.h"

namespace MdLib {

namespace {

// Path buffers hold this many WCHARs; the helpers below are handed their size through sizeof,
// which is in bytes, not this count.
constexpr int kPathChars = 2048;

// Counts the WCHARs before the terminating zero, not counting the zero itself; the text must be
// non-null and terminated.
std::size_t WideLength(const WCHAR* text) {
  std::size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

// A copy of a base image with its pixels in one block, or null.
BASEIMAGE* CopyBaseImageBlock(const BASEIMAGE* image) {
  // A negative size means the image's data size could not be worked out, so no copy is made.
  const std::int64_t bytes = GetBaseImageDataSize(image);
  if (bytes < 0) return nullptr;
  // The header and the pixels share one allocation, so the single FreeMemoryBlock in
  // ReleaseGraphReloadSource frees both.
  auto* copy = static_cast<BASEIMAGE*>(
      AllocMemoryBlock(sizeof(BASEIMAGE) + static_cast<std::size_t>(bytes), __FILE__, __LINE__));
  if (copy == nullptr) return nullptr;
  *copy = *image;
  // The pixels start at the first byte past the copied header, so the copy never points at the
  // source image's pixels.
  copy->pixels = copy + 1;
  if (bytes > 0) std::memcpy(copy->pixels, image->pixels, static_cast<std::size_t>(bytes));
  return copy;
}

// At least one byte is allocated, so a zero or negative size still gives a non-null block that is
// not mistaken for a failed allocation. For example, size 0 gives a 1-byte block with nothing
// copied.
void* CopyBytes(const void* data, int size) {
  void* copy = AllocMemoryBlock(static_cast<std::size_t>(size > 0 ? size : 1), __FILE__, __LINE__);
  if (copy != nullptr && size > 0) std::memcpy(copy, data, static_cast<std::size_t>(size));
  return copy;
}

}  // namespace

// Keeps one source, chosen in this order: file name, then memory, then base images. The zeroed
// allocation leaves every source not chosen null. With no source given, it returns a record that
// holds only the reference count.
GraphReloadSource* CreateGraphReloadSource(const WCHAR* fileName, const void* memory, int memorySize,
                                           const void* alphaMemory, int alphaMemorySize, const BASEIMAGE* image,
                                           const BASEIMAGE* alphaImage) {
  auto* source =
      static_cast<GraphReloadSource*>(AllocMemoryBlockZeroed(sizeof(GraphReloadSource), __FILE__, __LINE__));
  // When the record itself could not be allocated, every copy branch below is skipped and null is
  // returned.
  bool failed = source == nullptr;
  if (!failed && fileName != nullptr) {
    // The byte count includes the terminator. For example, a 5-character name takes 6 WCHARs.
    const std::size_t bytes = (WideLength(fileName) + 1) * sizeof(WCHAR);
    source->fileName = static_cast<WCHAR*>(AllocMemoryBlock(bytes, __FILE__, __LINE__));
    if (source->fileName == nullptr) {
      AddLogTextUTF16(u"転送する画像ファイルのファイル名を保存するメモリ領域の確保に失敗しました\n");
      failed = true;
    } else {
      std::memcpy(source->fileName, fileName, bytes);
    }
  } else if (!failed && memory != nullptr) {
    // The size is stored even if the copy failed; both copies are checked together below.
    source->memory = CopyBytes(memory, memorySize);
    source->memorySize = memorySize;
    if (alphaMemory != nullptr) {
      source->alphaMemory = CopyBytes(alphaMemory, alphaMemorySize);
      source->alphaMemorySize = alphaMemorySize;
    }
    // The alpha copy counts as a failure only when alpha memory was passed in.
    if (source->memory == nullptr || (alphaMemory != nullptr && source->alphaMemory == nullptr)) {
      AddLogTextUTF16(u"転送する画像データを保存するメモリ領域の確保に失敗しました\n");
      failed = true;
    }
  } else if (!failed && image != nullptr) {
    source->image = CopyBaseImageBlock(image);
    if (alphaImage != nullptr) source->alphaImage = CopyBaseImageBlock(alphaImage);
    if (source->image == nullptr || (alphaImage != nullptr && source->alphaImage == nullptr)) {
      AddLogTextUTF16(u"転送する基本イメージを保存するメモリ領域の確保に失敗しました\n");
      failed = true;
    }
  }
  // The count is set before the failure check so that the decrement in ReleaseGraphReloadSource
  // reaches zero and frees whatever was already copied.
  if (source != nullptr) source->refCount = 1;
  if (failed) {
    ReleaseGraphReloadSource(source);
    return nullptr;
  }
  return source;
}

// Has no null check, so callers must pass a real source.
void RetainGraphReloadSource(GraphReloadSource* source) { ++source->refCount; }

// Frees the record and every block it owns only when the last reference is dropped; a null source
// is ignored.
void ReleaseGraphReloadSource(GraphReloadSource* source) {
  if (source == nullptr || --source->refCount > 0) return;
  FreeMemoryBlock(source->fileName);
  FreeMemoryBlock(source->image);
  FreeMemoryBlock(source->alphaImage);
  FreeMemoryBlock(source->memory);
  FreeMemoryBlock(source->alphaMemory);
  FreeMemoryBlock(source);
}

// Builds a base image that views the bitmap's own bits without copying them. Bitmaps that have no
// bits pointer, or that have a width or height of zero or less, are refused.
bool ViewBitmapAsBaseImage(const ColorFormat* format, HBITMAP bitmap, BASEIMAGE* image) {
  const WinApiTable& api = WinAPIData;
  if (format == nullptr || bitmap == nullptr || api.GetObjectWFunc == nullptr) return false;
  BITMAP description{};
  using GetObjectType = int (*)(HGDIOBJ, int, LPVOID);
  // GetObjectW is called through the API table and must fill at least a whole BITMAP for the
  // description to be used.
  if (WindowDetail::TypedEntry<GetObjectType>(api.GetObjectWFunc)(bitmap, sizeof(description), &description) <
          static_cast<int>(sizeof(BITMAP)) ||
      description.bmBits == nullptr || description.bmWidth <= 0 || description.bmHeight <= 0) {
    return false;
  }
  *image = BASEIMAGE{};
  image->format = *format;
  image->width = description.bmWidth;
  image->height = description.bmHeight;
  // Rounds the row size up to a multiple of 4 bytes. For example, 30 bytes gives (30 + 3) / 4 * 4
  // = 32.
  image->pitch = (description.bmWidthBytes + 3) / 4 * 4;
  image->pixels = description.bmBits;
  return true;
}

// Replaces the graph's reload source. With a source handle, the graph shares that graph's source
// by reference. Otherwise a new source is built from the file, memory, bitmaps or images. Returns
// 0 without keeping anything when nothing is given.
int AttachGraphReloadSource(int handle, const WCHAR* fileName, const ColorFormat* bitmapFormat, HBITMAP bitmap,
                            HBITMAP alphaBitmap, const void* memory, int memorySize, const void* alphaMemory,
                            int alphaMemorySize, const BASEIMAGE* image, const BASEIMAGE* alphaImage, int reverse,
                            int premultiply, int loadOption, int sourceHandle) {
  GraphRecord* graph = LookupGraphRecord(handle, 1);
  if (graph == nullptr) return -1;
  GraphRecord* sourceGraph = nullptr;
  // The source graph is looked up before the old source is dropped, so a bad source handle leaves
  // the graph's current source in place.
  if (sourceHandle != -1) {
    sourceGraph = LookupGraphRecord(sourceHandle, 1);
    if (sourceGraph == nullptr) return -1;
  }
  // The old source is released before the new one is built, so a later failure leaves the graph
  // with no source rather than the stale one.
  ReleaseGraphReloadSource(graph->reloadSource);
  graph->reloadSource = nullptr;
  // If the other graph has no source, this graph ends up with none as well.
  if (sourceGraph != nullptr) {
    graph->reloadSource = sourceGraph->reloadSource;
    if (graph->reloadSource != nullptr) RetainGraphReloadSource(graph->reloadSource);
    return 0;
  }
  // A bitmap pair is kept as the images it views (the pixels are copied with
  // the record below, so the bitmaps may go afterwards).
  BASEIMAGE bitmapImage{};
  BASEIMAGE alphaBitmapImage{};
  // Bitmaps are used only when no file name is given, and they override any base images passed in.
  if (fileName == nullptr && bitmap != nullptr) {
    if (!ViewBitmapAsBaseImage(bitmapFormat, bitmap, &bitmapImage)) return -1;
    image = &bitmapImage;
    alphaImage = nullptr;
    if (alphaBitmap != nullptr) {
      if (!ViewBitmapAsBaseImage(bitmapFormat, alphaBitmap, &alphaBitmapImage)) return -1;
      alphaImage = &alphaBitmapImage;
    }
  }
  // With nothing to keep, the graph simply has no reload source, and the call still succeeds.
  if (fileName == nullptr && memory == nullptr && image == nullptr) return 0;
  GraphReloadSource* source =
      CreateGraphReloadSource(fileName, memory, memorySize, alphaMemory, alphaMemorySize, image, alphaImage);
  if (source == nullptr) return -1;
  // The flip, premultiply and load options are stored so that a reload can repeat them.
  source->reverse = reverse;
  source->premultiply = premultiply;
  source->loadOption = loadOption;
  graph->reloadSource = source;
  return 0;
}

int ShareGraphReloadSource(int handle, int sourceHandle) {
  // Every source argument is empty, so only the shared source of sourceHandle is taken.
  return AttachGraphReloadSource(handle, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr, nullptr, 0,
                                 0, 0, sourceHandle);
}

// Copied into each parameter block when InitGraphLoadParam runs, so a change affects only blocks
// initialised afterwards.
int GraphLoadAlphaImageFlag = 0;

// Zeroes the whole block first, then fills its parts through the library's init and capture calls.
int InitGraphLoadParam(GraphLoadParam* param) {
  *param = GraphLoadParam{};
  InitImageLoadParams(&param->imageParams, 0);
  CaptureMovieOpenSettings(&param->movieSettings);
  CaptureGraphSetupParam(&param->setup);
  param->alphaImageFlag = GraphLoadAlphaImageFlag;
  return 0;
}

// ---- the load chain ----

int LoadGraphJobImages(GraphLoadJob* job, GraphJobImages* images) {
  *images = GraphJobImages{};
  // Three source kinds are handled in turn: file or memory, a DIB pair, and the caller's base
  // images.
  const GraphLoadParam& load = job->load;
  if (job->fileName != nullptr || job->memory != nullptr) {
    // A file name wins when both a file name and memory are set.
    const bool fromMemory = job->fileName == nullptr;
    // Selects 0 for a file, 1 for memory with alpha memory, and 2 for memory without alpha memory.
    const int alphaSource = fromMemory ? (job->alphaMemory != nullptr ? 1 : 2) : 0;
    // noAlphaImage suppresses the alpha output only for files; memory loads always receive an
    // alpha slot.
    BASEIMAGE* alphaOut = !fromMemory && load.setup.noAlphaImage ? nullptr : &images->loadedAlpha;
    const int result = LoadBaseImageWithAlphaImage(
        &load.imageParams, job->fileName, job->memory, static_cast<std::size_t>(job->memorySize),
        fromMemory ? 1 : 0, job->alphaMemory, static_cast<std::size_t>(job->alphaMemorySize), alphaSource,
        &images->loaded, alphaOut, job->reverse, load.alphaImageFlag);
    if (result < 0) return -1;
    // Marks the loaded images as the job's, so ReleaseGraphJobImages disposes them.
    images->own = 1;
    images->image = &images->loaded;
    // The alpha image is used only when the loader returned exactly 0 and an alpha slot was
    // offered; any other non-negative result leaves it null.
    images->alphaImage = result == 0 && alphaOut != nullptr ? &images->loadedAlpha : nullptr;
    return 0;
  }
  if (job->bitmapInfo != nullptr && job->bitmapBits != nullptr) {
    // Converted into images of the job's own, which the mirroring may change.
    if (ConvertDIBToBaseImage(job->bitmapInfo, job->bitmapBits, &images->loaded, 1) < 0) return -1;
    // An alpha DIB is used only when both its header and its bits are present.
    if (job->alphaBitmapInfo != nullptr && job->alphaBitmapBits != nullptr) {
      if (ConvertDIBToBaseImage(job->alphaBitmapInfo, job->alphaBitmapBits, &images->loadedAlpha, 1) < 0) {
        // On an alpha failure, the colour image already converted is disposed and the record is
        // reset, so the caller is left owning nothing.
        DisposeBaseImage(&images->loaded);
        *images = GraphJobImages{};
        return -1;
      }
      images->alphaImage = &images->loadedAlpha;
    }
    images->own = 1;
    images->image = &images->loaded;
    if (job->reverse) {
      FlipBaseImageX(images->image);
      if (images->alphaImage != nullptr) FlipBaseImageX(images->alphaImage);
    }
    return 0;
  }
  // A job with no file, no memory, no DIB and no image cannot load.
  if (job->image == nullptr) return -1;
  images->image = job->image;
  images->alphaImage = job->alphaImage;
  // The caller's images are mirrored in place; mirroredCaller records this so that the release
  // flips them back.
  if (job->reverse) {
    FlipBaseImageX(images->image);
    if (images->alphaImage != nullptr) FlipBaseImageX(images->alphaImage);
    images->mirroredCaller = 1;
  }
  return 0;
}

// Either disposes the job's own images or undoes the mirroring of the caller's images, then resets
// the record, so a second call does nothing.
void ReleaseGraphJobImages(GraphJobImages* images) {
  if (images->own) {
    DisposeBaseImage(&images->loaded);
    // The alpha image is disposed only when one was actually loaded into loadedAlpha.
    if (images->alphaImage != nullptr) DisposeBaseImage(&images->loadedAlpha);
  } else if (images->mirroredCaller) {
    FlipBaseImageX(images->image);
    if (images->alphaImage != nullptr) FlipBaseImageX(images->alphaImage);
  }
  *images = GraphJobImages{};
}

void MakeGraphLoadPath(const WCHAR* name, WCHAR (&out)[kPathChars]) {
  // If the absolute path cannot be made, the name is used as given; a null name gives an empty
  // string.
  if (MakeAbsolutePathW(name, out, sizeof(out), nullptr) != 0) {
    out[0] = 0;
    if (name != nullptr) CopyStringSafeByCode(MD_CHARCODE_UTF16LE, out, sizeof(out), name);
  }
}

int SetupGraphForImage(const GraphSetupParam* setup, int handle, const BASEIMAGE* image,
                       const BASEIMAGE* alphaImage, int flag, void* asyncContext) {
  // Fails before any work when the graph handle type is not initialised.
  if (!HandleTypeTable[HANDLETYPE_GRAPH].Initialized) return -1;
  // Only synchronous calls wait here; a call running inside a job's context does not.
  if (asyncContext == nullptr) WaitWhileInactive();
  // A separate alpha image must match the colour image in width and height.
  if (alphaImage != nullptr && (alphaImage->width != image->width || alphaImage->height != image->height)) {
    return -1;
  }
  GraphSetupParam local = *setup;
  // The graph is set up as a cube map only when the image has exactly 6 faces.
  local.cubeMap = image->cubeFaceCount == 6 ? 1 : 0;
  const ColorFormat& f = image->format;
  const bool imageAlpha = f.alphaWidth != 0;
  // Palette storage is chosen for 1-byte pixels with these full masks when there is no separate
  // alpha image and palettes are not disabled. The image must also have no alpha of its own,
  // unless the hardware is active.
  const int paletteFlag = f.bytesPerPixel == 1 && f.redMask == 0xFF0000 && f.greenMask == 0xFF00 &&
                                  f.blueMask == 0xFF && alphaImage == nullptr && local.noPalette == 0 &&
                                  (GraphicsHardwareActive || !imageAlpha)
                              ? 1
                              : 0;
  // Float and channel settings are copied only when the image describes its channels. They go to
  // the screen fields for drawable graphs and to the texture fields otherwise.
  if (f.channelCount != 0 && f.channelBits != 0) {
    if (local.drawable) {
      local.screenFloat = f.floatFlag;
      local.screenChannelCount = f.channelCount;
    } else {
      local.floatFormat = f.floatFlag;
      local.channelCount = f.channelCount;
    }
    local.channelBits = f.channelBits;
  }
  // A mip count of 0 is passed on as -1.
  return SetupGraphSourceBlock(&local, handle, image->width, image->height, flag,
                               imageAlpha || alphaImage != nullptr ? 1 : 0, paletteFlag, paletteFlag ? 8 : 0, f.kind,
                               image->mipCount == 0 ? -1 : image->mipCount, asyncContext);
}

int CreateGraphFromImagePair(const GraphSetupParam* setup, int refill, int handle, BASEIMAGE* image,
                             BASEIMAGE* alphaImage, int flag, int loadOption, void* asyncContext) {
  // Both formats are passed through FixColorFormatUnusedMask before any size check or setup.
  FixColorFormatUnusedMask(&image->format);
  if (alphaImage != nullptr) FixColorFormatUnusedMask(&alphaImage->format);
  // keyFlag is 1 only when loadOption is 0.
  const int keyFlag = loadOption == 0 ? 1 : 0;
  if (refill) {
    const GraphRecord* graph = LookupGraphRecord(handle, asyncContext != nullptr);
    if (graph == nullptr || graph->width != image->width || graph->height != image->height) return -1;
    if (alphaImage != nullptr && (alphaImage->width != image->width || alphaImage->height != image->height)) {
      return -1;
    }
    TransferImageToGraphFromOffset(image, alphaImage, 0, 0, handle, keyFlag, asyncContext);
    return 0;
  }
  const int result = SetupGraphForImage(setup, handle, image, alphaImage, flag, asyncContext);
  // Pixels are transferred only after setup succeeded; the setup result is what is returned.
  if (result == 0) TransferImageToGraphFromOffset(image, alphaImage, 0, 0, handle, keyFlag, asyncContext);
  return result;
}

// Runs the whole chain. If the images cannot be loaded, a new graph from a file or memory is
// opened as a movie instead.
int LoadGraphFromJob(GraphLoadJob* job, void* asyncContext) {
  GraphJobImages images;
  if (LoadGraphJobImages(job, &images) == 0) {
    int result = CreateGraphFromImagePair(&job->load.setup, job->refill, job->handle, images.image,
                                          images.alphaImage, job->flag, job->load.alphaImageFlag, asyncContext);
    // The reload source is attached only after the graph was created and filled.
    if (result == 0) {
      WCHAR absolute[kPathChars];
      const WCHAR* name = nullptr;
      if (job->fileName != nullptr) {
        MakeGraphLoadPath(job->fileName, absolute);
        name = absolute;
      }
      // Loaded base images are not the caller's: the source to keep is the
      // file or the memory; only a caller's pair is copied.
      const bool callerImages = job->fileName == nullptr && job->memory == nullptr;
      result = AttachGraphReloadSource(job->handle, name, nullptr, nullptr, nullptr, job->memory, job->memorySize,
                                       job->alphaMemory,
                                       job->alphaMemorySize, callerImages ? images.image : nullptr,
                                       callerImages ? images.alphaImage : nullptr, job->reverse,
                                       job->load.imageParams.premultiplyFlag, job->load.alphaImageFlag, -1);
    }
    // Runs whether creation succeeded or failed, so the caller's images are always un-mirrored.
    ReleaseGraphJobImages(&images);
    return result;
  }
  // Refills and jobs built from caller images have no movie fallback.
  if (job->refill) return -1;
  if (job->fileName == nullptr && job->memory == nullptr) return -1;
  WCHAR absolute[kPathChars];
  if (job->fileName != nullptr) {
    MakeGraphLoadPath(job->fileName, absolute);
    // Opening and closing a stream checks only that the file exists, so a missing file is logged
    // before the movie service is tried.
    void* stream = OpenFileStream(absolute, 0, 1, 0);
    if (stream == nullptr) {
      AddLogFormatUTF16(u"画像ファイル %s がありません", absolute);
      return -1;
    }
    CloseFileStream(stream);
  }
  // The movie service may be absent, in which case the fallback fails.
  if (GraphHandleServices.openMovieGraph == nullptr) return -1;
  if (GraphHandleServices.openMovieGraph(job, job->handle, job->fileName != nullptr ? absolute : nullptr,
                                         job->memory, job->memorySize, job->flag, job->movieOption,
                                         asyncContext) < 0) {
    return -1;
  }
  // After the movie is opened, the graph is filled with zeros.
  return FillGraph(job->handle, 0, 0, 0, 0, asyncContext);
}

namespace {

// The job's packed form: the record, then the absolute file name and the
// headers of the caller's base images when present (their pixels and any
// memory images stay the caller's until the job has run).
int PackGraphLoadJob(void* area, const GraphLoadJob* job, const WCHAR* absoluteName) {
  // Called once with a null area to measure the size and once to write, so the order here must
  // match UnpackGraphLoadJob.
  int cursor = 0;
  PackAsyncParamBlock(area, &cursor, job, static_cast<int>(sizeof(*job)));
  // Only the absolute name is packed, not the name the caller passed in.
  if (absoluteName != nullptr) PackAsyncParamString(area, &cursor, absoluteName);
  // Only the image headers are packed; their pixel pointers still point at the caller's memory.
  if (job->image != nullptr) PackAsyncParamBlock(area, &cursor, job->image, static_cast<int>(sizeof(BASEIMAGE)));
  if (job->alphaImage != nullptr) {
    PackAsyncParamBlock(area, &cursor, job->alphaImage, static_cast<int>(sizeof(BASEIMAGE)));
  }
  if (job->divHandles != nullptr) {
    // Each division handle takes sizeof(std::int32_t) bytes, so 4 handles take 16 bytes.
    PackAsyncParamBlock(area, &cursor, job->divHandles, static_cast<int>(sizeof(std::int32_t)) * job->divCount);
  }
  return cursor;
}

}  // namespace

// The copied record still holds the queuing side's pointers; they serve only to show which parts
// were packed and are then replaced. The memory pointers stay as they are, since that memory is
// still the caller's.
void UnpackGraphLoadJob(AsyncLoadJob* asyncJob, GraphLoadJob* job, BASEIMAGE (&images)[2],
                        const void** packedHandles) {
  const std::uint8_t* params = AsyncLoadJobParams(asyncJob);
  int cursor = 0;
  std::memcpy(job, UnpackAsyncParamBlock(params, &cursor), sizeof(*job));
  // The name now points into the packed parameters.
  if (job->fileName != nullptr) job->fileName = UnpackAsyncParamString(params, &cursor);
  if (job->image != nullptr) {
    std::memcpy(&images[0], UnpackAsyncParamBlock(params, &cursor), sizeof(BASEIMAGE));
    // The headers go into the array the caller supplies; their pixels remain the caller's.
    job->image = &images[0];
  }
  if (job->alphaImage != nullptr) {
    std::memcpy(&images[1], UnpackAsyncParamBlock(params, &cursor), sizeof(BASEIMAGE));
    job->alphaImage = &images[1];
  }
  *packedHandles = job->divHandles != nullptr ? UnpackAsyncParamBlock(params, &cursor) : nullptr;
  job->divHandles = nullptr;
}

namespace {

// The asynchronous body runs the chain with the async job as its context and records the result in
// the handle's header. It then ends the handle's asynchronous load.
void RunGraphLoadJob(AsyncLoadJob* asyncJob) {
  GraphLoadJob job;
  BASEIMAGE images[2];
  const void* packedHandles = nullptr;
  UnpackGraphLoadJob(asyncJob, &job, images, &packedHandles);
  const int result = LoadGraphFromJob(&job, asyncJob);
  if (HandleHeader* header = GetHandleRecord(job.handle)) header->AsyncResult = result < 0 ? -1 : 0;
  EndHandleAsyncLoad(job.handle);
  // On failure, a handle created for the load is destroyed, but a refill target is kept.
  if (result < 0 && !job.refill) DestroyHandle(job.handle);
}

}  // namespace

// The pending loads are counted before the job is queued, so that no caller
// sees a handle unfinished without waiting for it.
int QueueGraphLoadJob(GraphLoadJob* job, AsyncLoadJobFunction body, const int* handles, int handleCount) {
  // The absolute path is made at queue time, so a relative name is resolved then rather than when
  // the job runs.
  WCHAR absolute[kPathChars];
  const WCHAR* name = nullptr;
  if (job->fileName != nullptr) {
    MakeGraphLoadPath(job->fileName, absolute);
    name = absolute;
  }
  // The first call only measures the packed size.
  const int size = PackGraphLoadJob(nullptr, job, name);
  AsyncLoadJob* asyncJob = AllocateAsyncLoadJob(size);
  if (asyncJob == nullptr) return -1;
  PackGraphLoadJob(AsyncLoadJobParams(asyncJob), job, name);
  asyncJob->Function = body;
  return QueueHandleAsyncLoadJob(asyncJob, handles, handleCount) < 0 ? -1 : 0;
}

// Creates the handle, or checks the refill target, then either queues the job or runs it at once.
// On failure, a new handle is destroyed and -1 is returned.
int StartGraphLoadJob(GraphLoadJob* job, int asyncRequested, void* asyncContext) {
  if (asyncContext == nullptr) WaitWhileInactive();
  if (job->refill) {
    // A refill is refused while its handle is still loading.
    if (IsHandleAsyncLoading(job->handle) != 0) return -1;
    if (asyncContext != nullptr) BeginHandleAsyncLoad(job->handle, -1);
  } else {
    job->handle = CreateHandle(HANDLETYPE_GRAPH, asyncContext != nullptr ? 1 : 0, -1);
    if (job->handle == -1) return -1;
  }

  // The job is queued only when asynchronous loading is requested and the call is not already
  // running inside a job.
  if (asyncRequested && asyncContext == nullptr) {
    // A refill returns 0 on success, while a new load returns its handle.
    if (QueueGraphLoadJob(job, RunGraphLoadJob, &job->handle, 1) == 0) return job->refill ? 0 : job->handle;
  } else if (LoadGraphFromJob(job, asyncContext) == 0) {
    if (asyncContext != nullptr) EndHandleAsyncLoad(job->handle);
    return job->refill ? 0 : job->handle;
  } else if (asyncContext != nullptr) {
    EndHandleAsyncLoad(job->handle);
  }
  // This point is also reached when queuing fails, so the new handle is destroyed in that case
  // too.
  if (!job->refill) {
    DestroyHandle(job->handle);
    job->handle = -1;
  }
  return -1;
}

// ---- entry points ----

int LoadGraphFromFileW(const WCHAR* name, int flag, int reverse, int movieOption) {
  // The zeroed job has no memory or images, so the file path of the chain is taken.
  GraphLoadJob job{};
  InitGraphLoadParam(&job.load);
  job.fileName = name;
  job.flag = flag;
  job.reverse = reverse;
  job.movieOption = movieOption;
  job.divBaseHandle = -1;
  // Whether the load runs asynchronously follows the library's global setting.
  return StartGraphLoadJob(&job, LibrarySystem.asyncLoadEnabled, nullptr);
}

int LoadGraphFromFileEx(const char* name, int flag, int reverse, int movieOption) {
  WCHAR wide[kPathChars];
  // The name is converted from the library's character code to UTF-16; a result of 0 or less fails
  // the load.
  if (TranscodeString(name, -1, GetLibraryCharCode(), wide, static_cast<int>(sizeof(wide)), MD_CHARCODE_UTF16LE) <= 0) {
    return -1;
  }
  return LoadGraphFromFileW(wide, flag, reverse, movieOption);
}

int LoadGraphFromFile(const char* name, int flag) { return LoadGraphFromFileEx(name, flag, 0, 0); }

int LoadBlendGraphFile(const WCHAR* name) {
  // The global setting is restored whatever the load returns.
  const int saved = GraphCreateSettings.blendGraph;
  GraphCreateSettings.blendGraph = 1;
  const int handle = LoadGraphFromFileW(name, 0, 0, 0);
  GraphCreateSettings.blendGraph = saved;
  return handle;
}

// Returns 0 on success, not the handle.
int RefillGraphFromFile(const WCHAR* name, int handle, int reverse) {
  GraphLoadJob job{};
  InitGraphLoadParam(&job.load);
  job.refill = 1;
  job.handle = handle;
  job.fileName = name;
  job.reverse = reverse;
  job.divBaseHandle = -1;
  return StartGraphLoadJob(&job, LibrarySystem.asyncLoadEnabled, nullptr);
}

int RefillGraphFromMemImage(const void* memory, int size, int handle, const void* alphaMemory, int alphaSize,
                            int flag, int reverse) {
  GraphLoadParam param;
  InitGraphLoadParam(&param);
  // Always a refill: the second argument is 1.
  return MakeGraphFromMemWithParamEx(&param, 1, handle, memory, size, alphaMemory, alphaSize, flag, reverse,
                                     LibrarySystem.asyncLoadEnabled);
}

int MakeGraphFromMemWithParamEx(const GraphLoadParam* param, int refill, int handle, const void* memory, int size,
                                const void* alphaMemory, int alphaSize, int flag, int reverse, int asyncRequested) {
  GraphLoadJob job{};
  job.load = *param;
  job.refill = refill;
  job.handle = handle;
  job.memory = memory;
  job.memorySize = size;
  job.alphaMemory = alphaMemory;
  job.alphaMemorySize = alphaSize;
  job.flag = flag;
  job.reverse = reverse;
  job.divBaseHandle = -1;
  return StartGraphLoadJob(&job, asyncRequested, nullptr);
}

int MakeGraphFromBaseImageWithParam(const GraphLoadParam* param, int refill, int handle, BASEIMAGE* image,
                                    BASEIMAGE* alphaImage, int flag, int reverse, int asyncRequested,
                                    void* asyncContext) {
  GraphLoadJob job{};
  job.load = *param;
  job.refill = refill;
  job.handle = handle;
  job.image = image;
  job.alphaImage = alphaImage;
  job.flag = flag;
  job.reverse = reverse;
  job.divBaseHandle = -1;
  return StartGraphLoadJob(&job, asyncRequested, asyncContext);
}

// Loads into a new handle without mirroring or asynchronous loading; the given context decides
// whether the chain runs as part of a job.
int MakeGraphFromBaseImage(BASEIMAGE* image, BASEIMAGE* alphaImage, int flag, void* asyncContext) {
  GraphLoadParam param;
  InitGraphLoadParam(&param);
  return MakeGraphFromBaseImageWithParam(&param, 0, -1, image, alphaImage, flag, 0, 0, asyncContext);
}

}  // namespace MdLib

namespace MdLib {

namespace {

// Loads a built-in image through the chain, synchronously, as a device-bound
// graph whose deletion resets the cached handle.
int MakeBuiltInGraph(BASEIMAGE* image, const GraphSetupParam& setup, int* cache) {
  // Loads synchronously, with no context, into a handle created here.
  GraphLoadJob job{};
  InitGraphLoadParam(&job.load);
  job.load.setup = setup;
  job.image = image;
  job.divBaseHandle = -1;
  job.handle = CreateHandle(HANDLETYPE_GRAPH, 0, -1);
  if (job.handle == -1) return -1;
  // A failed load destroys the new handle, so the cache keeps -1.
  if (LoadGraphFromJob(&job, nullptr) < 0) {
    DestroyHandle(job.handle);
    return -1;
  }
  GraphRecord* graph = LookupGraphRecord(job.handle, 1);
  graph->deviceBound = 1;
  *cache = job.handle;
  SetHandleDeleteWatch(job.handle, cache);
  return job.handle;
}

// Each cache holds -1 until its graph exists.
int g_whiteGraph = -1;
int g_ssaoNoiseGraph = -1;

}  // namespace

int GetWhiteGraph8x8() {
  // The cached graph is reused only while its record can still be found; otherwise it is rebuilt.
  if (g_whiteGraph != -1 && LookupGraphRecord(g_whiteGraph, 0) != nullptr) return g_whiteGraph;
  g_whiteGraph = -1;
  BASEIMAGE image{};
  if (CreateARGB8BaseImage(8, 8, &image) < 0) return -1;
  // Setting every byte to 0xFF makes each ARGB8 channel 255. Multiplying by the pitch covers all 8
  // rows, including any row padding.
  std::memset(image.pixels, 0xFF, static_cast<std::size_t>(image.pitch) * 8);
  GraphSetupParam setup;
  InitTextureSetupParam(&setup, 16, 1, 0);
  setup.transColor = 0xFF00FF;
  const int handle = MakeBuiltInGraph(&image, setup, &g_whiteGraph);
  // The chain kept its own copy of these caller images as the reload source, so the local image
  // can be disposed.
  DisposeBaseImage(&image);
  return handle;
}

int GetSsaoNoiseGraph() {
  if (g_ssaoNoiseGraph != -1 && LookupGraphRecord(g_ssaoNoiseGraph, 0) != nullptr) return g_ssaoNoiseGraph;
  g_ssaoNoiseGraph = -1;
  static const float noise[16] = {-0.5724406f, 0.1975985f,  0.5750929f,  -0.5183226f, -0.2671914f, 0.3733715f,
                                  0.5700490f,  0.1687963f,  -0.4004638f, -0.7277528f, -0.8991244f, -0.2343576f,
                                  -0.2822068f, 0.2226072f,  0.4695217f,  0.7438251f};
  BASEIMAGE image{};
  if (CreateARGBF32BaseImage(4, 4, &image) < 0) return -1;
  for (int k = 0; k < 16; ++k) {
    // The row is k / 4, stepped by the pitch in bytes, and the column is k % 4, times 4 floats.
    // For example, k = 5 gives the second row and second pixel.
    float* pixel = reinterpret_cast<float*>(static_cast<std::uint8_t*>(image.pixels) + (k / 4) * image.pitch) +
                   (k % 4) * 4;
    // The noise value goes into the first three channels, and the fourth is set to 1.
    pixel[0] = pixel[1] = pixel[2] = noise[k];
    pixel[3] = 1.0f;
  }
  GraphSetupParam setup;
  InitTextureSetupParam(&setup, 32, 0, 0);
  // Selects a 4-channel, 32-bit float format with alpha and key alpha turned off, matching the
  // float image built above.
  setup.floatFormat = 1;
  setup.channelCount = 4;
  setup.channelBits = 32;
  setup.alpha = 0;
  setup.keyAlpha = 0;
  const int handle = MakeBuiltInGraph(&image, setup, &g_ssaoNoiseGraph);
  DisposeBaseImage(&image);
  return handle;
}

}  // namespace MdLib
