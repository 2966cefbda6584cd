// The platform image loader: images decoded by the operating system's
// imaging component, tried after every built-in loader once the image module
// has started (the factory's creation moves it there for good).
#pragma once

#include "MdBaseImageLoad.h"

namespace MdLib {

// The loader contract of the tables; only memory streams are read, and the
// header-only flag is not consulted (an accepted image has its pixels).
int DecodeImageWithWic(ImageLoaderStream* stream, BASEIMAGE* image, int headerOnlyFlag);

// Creates the imaging factory (a failure leaves none and is not reported)
// and sets the platform-loader order to 1. 0.
int CreateWicImagingFactory();
// Releases the factory, if any; every later load through it refuses. 0.
int ReleaseWicImagingFactory();

}  // namespace MdLib
