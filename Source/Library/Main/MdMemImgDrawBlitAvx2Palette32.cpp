// The blits' Avx2 loops of 32-bit destinations from palette sources.
#include "MdMemImgDrawBlitAvx2.h"

MD_SOFT_VECTOR_AVX2_LOOPS(SoftVectorLoopsAvx2Palette32, SoftPixel32, 0)
