/*
 * Checks that the one registration call used at start-up writes each built command handler into
 * the handler table, the name-call cache clearer into the scene services and a text expander into
 * the event services. The table is emptied first and is put back afterwards.
 */
#include <gtest/gtest.h>

#include "data/SceneServices.h"
#include "interpreter/EventCommands.h"
#include "interpreter/EventDispatcher.h"
#include "interpreter/InterpreterServices.h"

namespace MD_FILE_LOCAL {

// Start-up's one registration call fills every handler built so far and the text
// expander; a missing entry would make a game's scripts report "not available".
TEST(EventCommandsTest, RegisterAllFillsTheBuiltHandlersAndTheExpander)
{
    const EvCommandHandlerTable savedHandlers = EvHandlers;
    Ev_ResetServices();
    // With the table empty, each handler matched below can only have been written by
    // EvCommands_RegisterAll.
    EvHandlers = EvCommandHandlerTable{};

    EvCommands_RegisterAll();
    EXPECT_EQ(EvHandlers.EvCmd_DebugText, &EvCmd_DebugText);
    EXPECT_EQ(EvHandlers.EvCmd_BranchOnVariables, &EvCmd_BranchOnVariables);
    EXPECT_EQ(EvHandlers.EvCmd_BranchOnStrings, &EvCmd_BranchOnStrings);
    EXPECT_EQ(EvHandlers.EvCmd_SetVariable, &EvCmd_SetVariable);
    EXPECT_EQ(EvHandlers.EvCmd_StringOperation, &EvCmd_StringOperation);
    EXPECT_EQ(EvHandlers.EvCmd_MoveRoute, &EvCmd_MoveRoute);
    EXPECT_EQ(EvHandlers.EvCmd_CallCommonEvent, &EvCmd_CallCommonEvent);
    EXPECT_EQ(EvHandlers.EvCmd_JumpToLabel, &EvCmd_JumpToLabel);
    EXPECT_EQ(EvHandlers.EvCmd_CallCommonEventByName, &EvCmd_CallCommonEventByName);
    EXPECT_EQ(SceneServices.EvCmd_ClearNameCallCache, &EvCmd_ClearNameCallCache);
    EXPECT_NE(EvServices.TextCode_Expand, nullptr);

    Ev_ResetServices();
    EvHandlers = savedHandlers;
    SceneServices.EvCmd_ClearNameCallCache = nullptr;
}

}  // namespace
