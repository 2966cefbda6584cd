#include "interpreter/EventCommands.h"

#include "core/TileSet.h"
#include "interpreter/EventPosition.h"

void EvCommands_RegisterAll()
{
    EvCommands_RegisterBranchAndVariable();
    EvCommands_RegisterStringOperation();
    TextCode_Install();
    // The chip-number report of the tile sets names the running event.
    TileSet_SetPositionTextProvider(&Ev_PositionText);
}
