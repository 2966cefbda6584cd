// Soft images: base images in main memory owned by handles of type
// SoftImage. Nothing of them lives on a device, so they survive device loss,
// screen-mode changes and the graphics system's end; the engine keeps its
// screen and map snapshots in them.
#pragma once

#include "MdBaseImage.h"
#include "MdHandle.h"

namespace MdLib {

// At most this many soft images live at once.
constexpr int SOFTIMAGE_HANDLE_MAX = 8192;

// The record of a SoftImage handle; registered with its own size (the
// pointer width decides it).
struct SoftImageRecord {
  HandleHeader header;
  BASEIMAGE image;
};

// Registers the handle type. 0, or -1 when already started (the registered
// type is kept).
int InitializeSoftImageManager();
// Unregisters the type, deleting every live soft image. 0, or -1 when not started.
int TerminateSoftImageManager();
// A soft image of width x height in 32-bit XRGB. The handle, or -1.
int MakeXrgb8SoftImage(int width, int height);
// Copies (left, top)-(right, bottom) of the current draw target into the soft
// image at (0, 0), converted to its format. -1 (the image unchanged) for an
// invalid handle, an empty rectangle, a negative corner or a rectangle larger
// than the image; else 0.
int CaptureDrawTargetToSoftImage(int left, int top, int right, int bottom, int handle);
int DeleteSoftImageHandle(int handle);
// Deletes every soft image. 0, or -1 when the manager is not started.
int ReleaseAllSoftImages();
// The record of a valid soft-image handle after its pending load; else null.
SoftImageRecord* GetSoftImageRecord(int handle);
// A graph of the soft image's pixels; -1 for an invalid handle.
int MakeGraphFromSoftImageHandle(int handle);

}  // namespace MdLib
