#pragma once

// Command 290, the one command for visual effects: effects on a range of pictures, on one
// character (flash, shake, tints, opacity, height, pattern, graphics), the map's zoom, and
// the mask screen through which pictures, characters and map tiles can be drawn. It
// stores values and calls their owners; apart from filling and stamping the mask screen it
// draws nothing. It sits on the picture floor, the lowest that reaches pictures,
// characters, the map and the mask list alike.
//
// Main thread only.

#include <cstdint>

struct EventInterpreter;

// Packs a colour of three components, each held to -100 .. 100, as the characters keep
// it: (r + 100) x 65,536 + (g + 100) x 256 + (b + 100).
std::int32_t Effect_PackColour(std::int32_t r, std::int32_t g, std::int32_t b);

// 290. Kind (bits 0 to 3 of the first operand) 0 pictures, 1 a character, 2 the map zoom,
// 3 the mask screen, others nothing; the effect code in bits 4 to 11. Always true.
bool EvCmd_Effect(EventInterpreter& interpreter);

// Sets EvHandlers.EvCmd_Effect.
void EvCmdEffect_Register();
