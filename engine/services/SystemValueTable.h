#pragma once

// The one table from system-value index to the place that holds the value, shared by the
// reader and the writer. A plain entry is a field of a GameSystemState with its width; the
// reader widens it (16- and 8-bit fields are signed), the writer stores the low bits. An
// entry of kind Elsewhere lives outside the game-system state or computes its answer and
// is handled by name; Spare entries read -1 and ignore writes.

#include <array>
#include <cstdint>

#include "map/GameSystemState.h"
#include "services/SystemValues.h"

namespace SysValueTable {

enum class Kind : std::uint8_t { Spare, Elsewhere, Int32, Int16, Int8, Byte };

struct Place {
    Kind kind = Kind::Spare;
    // The field's address in a state (null for Spare and Elsewhere).
    void* (*field)(GameSystemState& state) = nullptr;
};

const std::array<Place, SysVar_Count>& Places();

std::int32_t ReadField(const Place& place, GameSystemState& state);
void WriteField(const Place& place, GameSystemState& state, std::int32_t value);

}  // namespace SysValueTable
