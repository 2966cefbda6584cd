// The blits' Sse2 loops of R5G6B5 destinations from direct sources.
#include "MdMemImgDrawBlitSse2.h"

MD_SOFT_VECTOR_SSE2_LOOPS(SoftVectorLoopsSse2Direct16, SoftPixel16, 1)
