// The blits' Avx2 loops of 32-bit destinations from direct sources.
#include "MdMemImgDrawBlitAvx2.h"

MD_SOFT_VECTOR_AVX2_LOOPS(SoftVectorLoopsAvx2Direct32, SoftPixel32, 1)
