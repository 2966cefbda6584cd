/*
 * Fills the dispatcher's command table and text hooks by calling each command file's registration
 * function in turn.
 */
#include "interpreter/EventCommands.h"

#include "interpreter/EvCmdDatabase.h"

void EvCommands_RegisterAll()
{
    EvCommands_RegisterBranchAndVariable();
    EvCommands_RegisterStringOperation();
    EvCommands_RegisterCalls();
    EvCommands_RegisterRoutesAndLabels();
    EvCommands_RegisterLoop();
    EvCommands_RegisterDatabase();
    TextCode_Install();
}
