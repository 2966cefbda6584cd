// A 64-bit intermediate held to the int32 range: script arithmetic works in 64 bits and
// stores what fits, so a hostile operand saturates instead of wrapping.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

inline std::int32_t Int32_Saturate(std::int64_t value)
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}
