// What the source reader takes from the layer's small Media Foundation objects.
#pragma once

#include <vector>

#include "Win32Mf.h"

namespace Platform::Mf {
// A buffer that owns `bytes`, its current length their count, one reference.
IMFMediaBuffer* MakeMemoryBuffer(std::vector<BYTE> bytes);
// Silences the decoding libraries' own messages (once per process).
void QuietLibraries();
}  // namespace Platform::Mf
