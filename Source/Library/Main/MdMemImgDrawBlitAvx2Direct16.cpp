// The blits' Avx2 loops of R5G6B5 destinations from direct sources.
#include "MdMemImgDrawBlitAvx2.h"

MD_SOFT_VECTOR_AVX2_LOOPS(SoftVectorLoopsAvx2Direct16, SoftPixel16, 1)
