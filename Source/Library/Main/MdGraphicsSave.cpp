// Saving a rectangle of the draw target or of a graph to an image file: the
// rectangle is viewed through the pixel lock and handed to the BMP, JPEG, PNG
// or DDS saver. Unlike the savers' own callers, these report every failure: a
// format the savers do not have, a bad rectangle, a failed lock or a saver
// that could not write all give -1, so that a screenshot that was not taken
// is never reported as taken.
#include <cstring>

#include "MdBase.h"
#include "MdBaseImageLoad.h"
#include "MdChar.h"
#include "MdExtLib.h"
#include "MdGraphics.h"

namespace MdLib {

namespace {

constexpr int kNameChars = 2048;

bool IsSavedFormat(int format) {
  return format == GRAPH_SAVE_FORMAT_BMP || format == GRAPH_SAVE_FORMAT_JPEG || format == GRAPH_SAVE_FORMAT_PNG ||
         format == GRAPH_SAVE_FORMAT_DDS;
}

int SaveLockedImage(const WCHAR* name, BASEIMAGE* image, int format, int quality, int option, int pngLevel) {
  switch (format) {
    case GRAPH_SAVE_FORMAT_BMP:
      return SaveBaseImageToBmp(name, image);
    case GRAPH_SAVE_FORMAT_JPEG:
      return SaveBaseImageToJpegFile(name, image, quality, option);
    case GRAPH_SAVE_FORMAT_PNG:
      return SaveBaseImageToPngFile(name, image, pngLevel);
    case GRAPH_SAVE_FORMAT_DDS:
      // On the software path a graph is one image: no cube faces, no levels.
      return SaveBaseImageToDds(name, image, 0, 0);
    default:
      return -1;
  }
}

// Locks the rectangle of graph `handle` (-1: the draw target) and saves it.
int SaveLockedRect(int handle, int left, int top, int right, int bottom, const WCHAR* name, int format, int quality,
                   int option, int pngLevel) {
  const BaseImageRect rect{left, top, right, bottom};
  BASEIMAGE image{};
  if (LockGraphPixelsForRead(&rect, &image, handle, 0, 0, 0, 0) < 0) return -1;
  const int saved = SaveLockedImage(name, &image, format, quality, option, pngLevel);
  UnlockGraphPixels();
  return saved < 0 ? -1 : 0;
}

bool RectInside(int left, int top, int right, int bottom, int width, int height) {
  return left >= 0 && top >= 0 && left < right && top < bottom && right <= width && bottom <= height;
}

// A name in the library's character code as UTF-16; false when it cannot be.
bool WideName(const char* name, WCHAR (&wide)[kNameChars]) {
  if (name == nullptr) return false;
  return TranscodeString(name, -1, GetLibraryCharCode(), wide, static_cast<int>(sizeof(wide)), MD_CHARCODE_UTF16LE) > 0;
}

}  // namespace

int SaveDrawTargetRect(int left, int top, int right, int bottom, const WCHAR* name, int format, int quality,
                       int option, int pngLevel) {
  if (name == nullptr || !IsSavedFormat(format)) return -1;
  int width = 0, height = 0;
  if (QueryDrawTargetSize(DrawSettings.targetSlots[0].handle, &width, &height) < 0) return -1;
  if (!RectInside(left, top, right, bottom, width, height)) return -1;
  return SaveLockedRect(-1, left, top, right, bottom, name, format, quality, option, pngLevel);
}

int SaveScreenAreaToImageFile(int left, int top, int right, int bottom, const char* name, int quality, int option) {
  return SaveScreenAreaToImageFileEx(left, top, right, bottom, name, GRAPH_SAVE_FORMAT_JPEG, quality, option, -1);
}

int SaveScreenAreaToImageFileEx(int left, int top, int right, int bottom, const char* name, int format, int quality,
                                int option, int pngLevel) {
  WCHAR wide[kNameChars];
  if (!WideName(name, wide)) return -1;
  return SaveDrawTargetRect(left, top, right, bottom, wide, format, quality, option, pngLevel);
}

int SaveGraphRectToFile(int handle, int left, int top, int right, int bottom, const WCHAR* name, int format,
                        int quality, int option, int pngLevel) {
  if (name == nullptr || !IsSavedFormat(format)) return -1;
  GraphRecord* graph = LookupGraphRecord(handle, 0);
  if (graph == nullptr) return -1;
  if (!RectInside(left, top, right, bottom, graph->width, graph->height)) return -1;
  return SaveLockedRect(handle, left, top, right, bottom, name, format, quality, option, pngLevel);
}

int SaveGraphToImageFile(int handle, int left, int top, int right, int bottom, const char* name, int pngLevel) {
  return SaveGraphToImageFileEx(handle, left, top, right, bottom, name, GRAPH_SAVE_FORMAT_PNG, 80, 1, pngLevel);
}

int SaveGraphToImageFileEx(int handle, int left, int top, int right, int bottom, const char* name, int format,
                           int quality, int option, int pngLevel) {
  WCHAR wide[kNameChars];
  if (!WideName(name, wide)) return -1;
  return SaveGraphRectToFile(handle, left, top, right, bottom, wide, format, quality, option, pngLevel);
}

}  // namespace MdLib
