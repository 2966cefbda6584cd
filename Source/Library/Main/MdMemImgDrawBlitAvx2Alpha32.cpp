// The blits' Avx2 loops of 32-bit destinations from alpha sources.
#include "MdMemImgDrawBlitAvx2.h"

MD_SOFT_VECTOR_AVX2_LOOPS(SoftVectorLoopsAvx2Alpha32, SoftPixel32, 2)
