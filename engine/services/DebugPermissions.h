#pragma once

// The game's permissions for the function keys that any player may use: one option byte
// of "Game.dat" each, 1 or more allowing the key. Reading them here keeps the byte
// numbers in one place.

#include <cstddef>

#include "data/BasicGameData.h"

enum class DbgKey {
    F4,
    F5,
    F8,
    F11,
    F12,
    Screenshot,
};

// The option byte of each permission, in DbgKey order.
inline constexpr std::size_t DbgKey_OptionBytes[] = {24, 25, 26, 27, 28, 29};

// True when the key may act. A byte the data does not hold allows the key.
inline bool Dbg_KeyPermitted(DbgKey key)
{
    const std::size_t at = DbgKey_OptionBytes[static_cast<std::size_t>(key)];
    return at >= BasicGameData.options.size() || BasicGameData.options[at] >= 1;
}
