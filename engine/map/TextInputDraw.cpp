// Text-entry drawing. The plan is worked out apart from the library calls so that which
// entry is drawn, and in which colours, font and place, can be checked without a screen.

#include "map/TextInputDraw.h"

#include <algorithm>
#include <cstddef>

#include "MdBaseImage.h"
#include "MdFont.h"
#include "MdInputString.h"
#include "data/Database.h"
#include "data/EngineSettings.h"
#include "data/SceneServices.h"
#include "interpreter/EventInterpreter.h"
#include "map/GameSystemState.h"

namespace {

// System database type 12 holds the entry's colours in data 10, 11 and 12, items 0 to 2.
constexpr std::int32_t ColourType = 12;
constexpr std::int32_t FirstColourData = 10;
// The library's font type of each selector 0 to 3.
constexpr std::array<int, 4> FontTypes{0, 34, 1, 35};
// A colour slot given this value keeps its colour.
constexpr std::uint64_t KeepColour = ~std::uint64_t{0};

}  // namespace

bool TextInput_Plan(const EventInterpreter& interpreter, TextInputPlan& plan)
{
    const EventInterpreter* innermost = &interpreter;
    while (!innermost->children.empty())
        innermost = &innermost->children.front();
    if (innermost->textEntryHandle == 0)
        return false;
    plan.handle = innermost->textEntryHandle;
    for (std::size_t d = 0; d < 3; ++d)
        for (std::size_t item = 0; item < 3; ++item) {
            const std::int32_t data = FirstColourData + static_cast<std::int32_t>(d);
            const std::int32_t i = static_cast<std::int32_t>(item);
            plan.colours[d][item] = Db_GetInt(SystemDatabase, ColourType, data, i) < 0
                                        ? 0
                                        : Db_GetInt(SystemDatabase, ColourType, data, i);
        }
    const std::int32_t selector = SystemState.overlayMode;
    plan.fontType = selector >= 0 && selector < 4 ? FontTypes[static_cast<std::size_t>(selector)] : -1;
    const std::int32_t z = std::max(1, EngineSettings.pixelScale);
    plan.x = SystemState.overlaySizes[0] * z;
    plan.y = SystemState.overlaySizes[1] * z;
    return true;
}

void Ev_DrawTextInput(EventInterpreter& interpreter)
{
    TextInputPlan plan;
    if (!TextInput_Plan(interpreter, plan))
        return;
    std::array<std::uint64_t, 3> c{};
    for (std::size_t d = 0; d < 3; ++d)
        c[d] = MdLib::MakeScreenColorCode(plan.colours[d][0], plan.colours[d][1], plan.colours[d][2]);
    MdLib::SetKeyInputColorSet(c[0], c[0], c[1], c[0], c[2], c[0], c[2], 0, 0, 0, KeepColour, KeepColour, KeepColour,
                               KeepColour, KeepColour, KeepColour, KeepColour);
    if (plan.fontType >= 0)
        MdLib::SetDefaultFontType(plan.fontType);
    MdLib::DrawKeyInputText(plan.x, plan.y, plan.handle, 1);
}

void TextInput_InstallServices()
{
    SceneServices.Ev_DrawSystemOverlay = &Ev_DrawTextInput;
}
