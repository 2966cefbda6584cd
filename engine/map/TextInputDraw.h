#pragma once

// The drawing of a running text entry, once per frame for each top interpreter: the entry
// of the innermost called common event is drawn at the game-system state's text-input
// position, in the system database's colours and the selected font type. Colours and the
// font type are set every frame, so a change in the database shows at once.
//
// Main thread only.

#include <array>
#include <cstdint>

struct EventInterpreter;

// What one frame's draw does: the handle, the three database colours (red, green, blue,
// each held at 0 or more), the library font type to set (-1: keep the current one) and the
// screen position.
struct TextInputPlan {
    std::int32_t handle = 0;
    std::array<std::array<std::int32_t, 3>, 3> colours{};
    int fontType = -1;
    std::int32_t x = 0;
    std::int32_t y = 0;
};

// Fills plan for the innermost child of interpreter; false when that one has no entry.
bool TextInput_Plan(const EventInterpreter& interpreter, TextInputPlan& plan);

// Ev_DrawTextInput: sets the key-input colours (1, 2, 4, 6 from the first database
// colour, 3 from the second, 5 and 7 from the third, 8 to 10 black, the rest kept), the
// font type, and draws the entry's text.
void Ev_DrawTextInput(EventInterpreter& interpreter);

// Fills SceneServices.Ev_DrawSystemOverlay.
void TextInput_InstallServices();
