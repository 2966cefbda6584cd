// Converter type 5: the Media Foundation source reader, asking for PCM.
#pragma once

#include <cstdint>

namespace MdLib {

struct SoundConverter;

int OpenMediaFoundationConverter(SoundConverter* converter);
int DecodeMediaFoundationBlock(SoundConverter* converter);
int SeekMediaFoundation(SoundConverter* converter, std::int64_t sample);
std::int64_t GetMediaFoundationTotalBytes(SoundConverter* converter);
int CloseMediaFoundationConverter(SoundConverter* converter);

}  // namespace MdLib
