// The blits' Sse2 loops of 32-bit destinations from alpha sources.
#include "MdMemImgDrawBlitSse2.h"

MD_SOFT_VECTOR_SSE2_LOOPS(SoftVectorLoopsSse2Alpha32, SoftPixel32, 2)
