#include "interpreter/EventCommands.h"

void EvCommands_RegisterAll()
{
    EvCommands_RegisterBranchAndVariable();
    EvCommands_RegisterStringOperation();
    EvCommands_RegisterCalls();
    EvCommands_RegisterRoutesAndLabels();
    EvCommands_RegisterLoop();
    TextCode_Install();
}
