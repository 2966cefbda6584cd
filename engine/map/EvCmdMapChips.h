#pragma once

// Command 242: paints a rectangle of one tile layer of the current map with one chip while
// the game runs. Autotiles are painted in their fully joined form, then the corner codes of
// the painted border and of the ring of cells around it are recomputed so that the painted
// area joins its surroundings.
//
// Main thread only.

#include <array>
#include <cstdint>

struct EventInterpreter;

// The corner code of one autotile cell from its 3 x 3 neighbourhood, rows top to bottom,
// each row left to right (the centre is not used): four digits, top-left, top-right,
// bottom-left, bottom-right, each 0 (no neighbour joined), 1 (the vertical one), 2 (the
// horizontal one), 3 (both, not the diagonal) or 4 (all three).
std::int32_t EvCmd_AutotileCornerCode(const std::array<bool, 9>& joined);

// 242. Operands: layer 1 to 3, x, y, width, height, chip. A rectangle starting outside the
// map, a layer or tile id out of range, or a width or height of 0 or less paints nothing;
// one reaching past the right or bottom edge is cut there. In tile mode 1 the drawer is
// asked to rebuild its row chains. Always true.
bool EvCmd_ChangeMapChips(EventInterpreter& interpreter);
