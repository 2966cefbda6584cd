// Draining a sound converter under the fuzzers: PCM is read in the blocks a stream sound
// asks for until the converter ends or a limit is reached, so a stream that never ends
// costs each input no more than that limit.

#pragma once

#include <cstdint>
#include <vector>

#include "MdSoundConvert.h"

namespace fuzz {

// The bytes of PCM read, at most limit plus one block.
inline std::int64_t DrainSoundConverter(MdLib::SoundConverter* converter, std::int64_t limit)
{
    static std::vector<std::uint8_t> buffer(16384);
    std::int64_t read = 0;
    while (read < limit) {
        const std::int64_t n = MdLib::RunSoundConverter(converter, buffer.data(), static_cast<std::int64_t>(buffer.size()));
        if (n <= 0)
            break;
        read += n;
    }
    return read;
}

}  // namespace fuzz
