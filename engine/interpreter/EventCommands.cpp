#include "interpreter/EventCommands.h"

void EvCommands_RegisterAll()
{
    EvCommands_RegisterBranchAndVariable();
    EvCommands_RegisterStringOperation();
    EvCommands_RegisterLoop();
    TextCode_Install();
}
