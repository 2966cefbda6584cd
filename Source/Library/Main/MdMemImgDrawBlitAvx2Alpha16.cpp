// The blits' Avx2 loops of R5G6B5 destinations from alpha sources.
#include "MdMemImgDrawBlitAvx2.h"

MD_SOFT_VECTOR_AVX2_LOOPS(SoftVectorLoopsAvx2Alpha16, SoftPixel16, 2)
