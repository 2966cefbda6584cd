// Divided graphs: one image cut into a grid of equal cells, each cell its own
// graph handle. The cells get no storage of their own: a base graph holds the
// whole image and every cell is derived from it, so all share one source
// block; the base handle is scaffolding, deleted once the cells exist.
#include <cstring>
#include <vector>

#include "MdASyncLoad.h"
#include "MdBaseImageDraw.h"
#include "MdFile.h"
#include "MdGraphics.h"
#include "MdGraphicsScreen.h"
#include "MdLog.h"
#include "MdMemory.h"
#include "MdSystem.h"
#include "MdWindow.h"

namespace MdLib {

namespace {

// Cuts one image into count cells laid out row by row over a columns × rows grid and returns 0 or
// -1. A zero step falls back to the cell size, so cells sit edge to edge. A nonzero step spaces
// cell origins apart by the step instead. The refill path writes new pixels into cells that
// already exist. Otherwise a base graph is built from the image pair and each cell is derived from
// it. Example: columns 4, rows 2, count 6 fills row 0 and the first two cells of row 1.
int CreateDivGraphFromGraphImage(GraphLoadJob* job, BASEIMAGE* image, BASEIMAGE* alphaImage, void* asyncContext) {
  const int count = job->divCount, columns = job->divColumns, rows = job->divRows;
  // The 64-bit product keeps columns × rows from overflowing. Count may be below that product, in
  // which case the trailing grid places stay unused.
  if (count <= 0 || columns <= 0 || rows <= 0 || static_cast<long long>(columns) * rows < count) return -1;
  const int stepX = job->stepX != 0 ? job->stepX : job->cellWidth;
  const int stepY = job->stepY != 0 ? job->stepY : job->cellHeight;
  const float stepXF = job->stepXF != 0.0f ? job->stepXF : job->cellWidthF;
  const float stepYF = job->stepYF != 0.0f ? job->stepYF : job->cellHeightF;
  // The key flag is on only when no separate alpha image is in use (alphaImageFlag 0).
  const int keyFlag = job->load.alphaImageFlag == 0 ? 1 : 0;

  if (job->refill) {
    FixColorFormatUnusedMask(&image->format);
    if (alphaImage != nullptr) FixColorFormatUnusedMask(&alphaImage->format);
    // Only the first handle is checked for a live graph record; the other cells are not looked up
    // here.
    if (LookupGraphRecord(job->divHandles[0], asyncContext != nullptr) == nullptr) return -1;
    // The image must cover the whole grid at step spacing. Example: 4 columns at step 32 need a
    // width of at least 128.
    if (image->width < static_cast<long long>(columns) * stepX || image->height < static_cast<long long>(rows) * stepY) {
      return -1;
    }
    // A separate alpha image has to match the colour image exactly in both dimensions.
    if (alphaImage != nullptr && (alphaImage->width != image->width || alphaImage->height != image->height)) {
      return -1;
    }
    return TransferImageToDivGraphs(image, alphaImage, count, columns, rows, job->divFloatMode, stepX, stepXF,
                                    stepY, stepYF, job->divHandles, job->reverse, keyFlag, asyncContext);
  }

  // The base handle receives the whole image; the cell loop below reads from it.
  if (CreateGraphFromImagePair(&job->load.setup, 0, job->divBaseHandle, image, alphaImage, job->flag,
                               job->load.alphaImageFlag, asyncContext) < 0) {
    return -1;
  }
  int made = 0;
  // The made counter indexes divHandles in row-major order whatever the reverse flag is. Reverse
  // only changes which column's pixels each handle gets. Example: with 4 columns, row 0 gives
  // handles 0 to 3 the places 3, 2, 1, 0.
  for (int row = 0; row < rows && made < count; ++row) {
    for (int column = 0; column < columns && made < count; ++column) {
      const int place = job->reverse ? columns - 1 - column : column;
      const long long x = static_cast<long long>(place) * stepX;
      const float xF = static_cast<float>(place) * stepXF;
      const long long y = static_cast<long long>(row) * stepY;
      const float yF = static_cast<float>(row) * stepYF;
      // Each cell's step-sized box must lie inside the image. The check runs per cell, so cells
      // derived earlier remain when a later one fails.
      if (x + stepX > image->width || static_cast<long long>(row + 1) * stepY > image->height) {
        AddLogTextUTF16(u"グラフィックの分割に失敗しました。分割後の総サイズが分割元の画像よりも大きい指定になってしまっています。 in "
                        u"CreateDivGraphFromGraphImage\n");
        return -1;
      }
      // On failure, cells made so far are not removed here. Cleanup belongs to the caller's
      // failure path, which runs DeleteAllCells.
      if (DeriveGraphFromSource(job->divHandles[made], job->divFloatMode, static_cast<int>(x), xF,
                                static_cast<int>(y), yF, job->cellWidth, job->cellWidthF, job->cellHeight,
                                job->cellHeightF, job->divBaseHandle, asyncContext) < 0) {
        AddLogTextUTF16(u"グラフィックの分割に失敗しました in CreateDivGraphFromGraphImage\n");
        return -1;
      }
      ++made;
    }
  }
  return 0;
}

// Closes the async-load state of the base handle, when one exists, and of every cell slot.
void EndPendingLoads(GraphLoadJob* job) {
  if (job->divBaseHandle != -1) EndHandleAsyncLoad(job->divBaseHandle);
  for (int i = 0; i < job->divCount; ++i) EndHandleAsyncLoad(job->divHandles[i]);
}

// Destroys each live cell and the base handle, then resets every slot to -1. A second call
// therefore finds nothing left to destroy.
void DeleteAllCells(GraphLoadJob* job) {
  for (int i = 0; i < job->divCount; ++i) {
    if (job->divHandles[i] != -1) DestroyHandle(job->divHandles[i]);
    job->divHandles[i] = -1;
  }
  if (job->divBaseHandle != -1) DestroyHandle(job->divBaseHandle);
  job->divBaseHandle = -1;
}

}  // namespace

// Resolves the path, loads the image pair and cuts it into cells. For a new load it then attaches
// the reload source to the first cell and shares that source with every other cell. The loaded
// images are released once cutting has run.
int LoadDivGraphsFromJob(GraphLoadJob* job, void* asyncContext) {
  WCHAR absolute[2048];
  MakeGraphLoadPath(job->fileName, absolute);
  GraphJobImages images;
  if (LoadGraphJobImages(job, &images) < 0) {
    // Only file loads are logged here; a memory load that fails returns -1 silently.
    if (job->fileName != nullptr) AddLogFormatUTF16(u"画像ファイル %s のロードに失敗しました", absolute);
    return -1;
  }
  int result = CreateDivGraphFromGraphImage(job, images.image, images.alphaImage, asyncContext);
  if (result < 0) {
    AddLogFormatUTF16(u"画像ファイル %s の分割読み込みに失敗しました", absolute);
  } else if (!job->refill) {
    // When neither a file nor a memory block was given, the images came from the caller. Only in
    // that case are the images themselves handed to the reload source.
    const bool callerImages = job->fileName == nullptr && job->memory == nullptr;
    result = AttachGraphReloadSource(job->divHandles[0], job->fileName != nullptr ? absolute : nullptr, nullptr,
                                     nullptr, nullptr, job->memory, job->memorySize, job->alphaMemory, job->alphaMemorySize,
                                     callerImages ? images.image : nullptr, callerImages ? images.alphaImage : nullptr,
                                     job->reverse, job->load.imageParams.premultiplyFlag, job->load.alphaImageFlag,
                                     -1);
    // Sharing stops at the first nonzero result, and that result is returned.
    for (int i = 1; result == 0 && i < job->divCount; ++i) {
      result = ShareGraphReloadSource(job->divHandles[i], job->divHandles[0]);
    }
  }
  ReleaseGraphJobImages(&images);
  return result;
}

namespace {

// Worker-side body of a queued job. It rebuilds the job, loads and cuts the image, and stores 0 or
// -1 as the result on each cell's record. It then ends the pending loads and deletes the base
// handle. On a failed new load it also deletes every cell.
void RunDivGraphLoadJob(AsyncLoadJob* asyncJob) {
  GraphLoadJob job;
  BASEIMAGE images[2];
  const void* packedHandles = nullptr;
  UnpackGraphLoadJob(asyncJob, &job, images, &packedHandles);
  // The job's own copy of the handles: the caller's array was filled before
  // the job was queued and need not outlive it.
  std::vector<std::int32_t> handles(static_cast<std::size_t>(job.divCount));
  // Only the first divCount entries of the packed block, the cells, are copied.
  std::memcpy(handles.data(), packedHandles, handles.size() * sizeof(std::int32_t));
  job.divHandles = handles.data();
  const int result = LoadDivGraphsFromJob(&job, asyncJob);
  for (int i = 0; i < job.divCount; ++i) {
    // A handle whose record no longer resolves is skipped.
    if (HandleHeader* header = GetHandleRecord(job.divHandles[i])) header->AsyncResult = result < 0 ? -1 : 0;
  }
  EndPendingLoads(&job);
  // A refill works on cells the caller already owns, so those cells survive even a failed load.
  if (!job.refill) {
    if (job.divBaseHandle != -1) DestroyHandle(job.divBaseHandle);
    job.divBaseHandle = -1;
    if (result < 0) DeleteAllCells(&job);
  }
}

}  // namespace

// Entry point for divided loads. It validates the job, then either checks existing handles
// (refill) or creates the cells and a base handle. After that it queues the job or loads at once.
// It returns 0 or -1; a queued load reports its outcome later on each cell.
int StartDivGraphLoadJob(GraphLoadJob* job, int asyncRequested, void* asyncContext) {
  // The wait applies only to the calling thread, not to a call made from inside a job.
  if (asyncContext == nullptr) WaitWhileInactive();
  if (job->divCount <= 0 || job->divHandles == nullptr) return -1;
  // The handle array must fit one packed block.
  if (job->divCount > ASYNCLOAD_PARAM_LENGTH_MAX / static_cast<int>(sizeof(std::int32_t))) return -1;
  job->divBaseHandle = -1;
  const bool inJob = asyncContext != nullptr;

  // For a new load, failure destroys every handle created so far. A refill leaves the caller's
  // handles alone.
  auto fail = [&]() {
    if (inJob) EndPendingLoads(job);
    if (job->refill) return -1;
    DeleteAllCells(job);
    return -1;
  };

  if (job->refill) {
    for (int i = 0; i < job->divCount; ++i) {
      // A refill is refused while any cell is still loading.
      if (IsHandleAsyncLoading(job->divHandles[i]) != 0) return -1;
    }
    if (inJob) {
      for (int i = 0; i < job->divCount; ++i) BeginHandleAsyncLoad(job->divHandles[i], -1);
    }
  } else {
    // Clearing every slot first lets the failure path tell created handles from untouched slots
    // when creation stops midway.
    for (int i = 0; i < job->divCount; ++i) job->divHandles[i] = -1;
    for (int i = 0; i < job->divCount; ++i) {
      job->divHandles[i] = CreateHandle(HANDLETYPE_GRAPH, inJob ? 1 : 0, -1);
      if (job->divHandles[i] == -1) return fail();
    }
    job->divBaseHandle = CreateHandle(HANDLETYPE_GRAPH, inJob ? 1 : 0, -1);
    if (job->divBaseHandle == -1) return fail();
  }

  // Only a call from outside a job is queued; inside a job the load runs directly.
  if (asyncRequested && !inJob) {
    // The base handle waits with the cells; it is deleted when the job ends.
    std::vector<int> handles(job->divHandles, job->divHandles + job->divCount);
    handles.push_back(job->divBaseHandle);
    if (QueueGraphLoadJob(job, RunDivGraphLoadJob, handles.data(), static_cast<int>(handles.size())) < 0) {
      return fail();
    }
    // Success here means only that the job was queued.
    return 0;
  }

  if (LoadDivGraphsFromJob(job, asyncContext) < 0) return fail();
  if (inJob) EndPendingLoads(job);
  // On the direct path the base handle is deleted as soon as the cells exist; a refill never made
  // one.
  if (!job->refill && job->divBaseHandle != -1) {
    DestroyHandle(job->divBaseHandle);
    job->divBaseHandle = -1;
  }
  return 0;
}

// Fills a job for a load from memory. Every field not set here is zeroed, so steps stay 0 and
// cells are packed. The last two parameters are unused.
int BuildDivGraphMemJob(GraphLoadJob* job, const GraphLoadParam* param, int refill, const void* memory, int size,
                        int count, int columns, int rows, int floatMode, int width, float widthF, int height,
                        float heightF, int* handles, const void* alphaMemory, int alphaSize, int flag,
                        int reverse, int, void*) {
  *job = GraphLoadJob{};
  job->load = *param;
  job->refill = refill;
  job->divBaseHandle = -1;
  job->memory = memory;
  job->memorySize = size;
  job->alphaMemory = alphaMemory;
  job->alphaMemorySize = alphaSize;
  job->divCount = count;
  job->divColumns = columns;
  job->divRows = rows;
  job->divFloatMode = floatMode;
  job->cellWidth = width;
  job->cellWidthF = widthF;
  job->cellHeight = height;
  job->cellHeightF = heightF;
  job->divHandles = handles;
  job->flag = flag;
  job->reverse = reverse;
  return 0;
}

int MakeDivGraphsFromMemImage(const void* memory, int size, int count, int columns, int rows, int cellWidth,
                              int cellHeight, int* handles, const void* alphaMemory, int alphaSize, int flag,
                              int reverse) {
  GraphLoadParam param;
  InitGraphLoadParam(&param);
  GraphLoadJob job;
  const int async = IsAsyncLoadEnabled();
  // Integer cell sizes are given with float mode 0, and the float sizes copy them. Whether the
  // load runs async follows the global setting.
  BuildDivGraphMemJob(&job, &param, 0, memory, size, count, columns, rows, 0, cellWidth,
                      static_cast<float>(cellWidth), cellHeight, static_cast<float>(cellHeight), handles, alphaMemory,
                      alphaSize, flag, reverse, async, nullptr);
  return StartDivGraphLoadJob(&job, async, nullptr);
}

}  // namespace MdLib
