#pragma once

// The command dispatcher: Ev_Dispatch executes the commands of one interpreter from its
// current line on. Each command's code (int 0) selects a handler or an action written
// here (branches, loops, waits, messages and choices, the end of a run, transitions,
// chip and tile-set changes, screen oscillation); the internal codes that the
// common-event optimiser writes into command lists run here too.
//
// Exits of one command: "continue" (complete; the commands-this-frame counter grows by 1
// and, below the per-frame limit, the next line runs in the same call), "return true"
// (complete; the frame driver advances the line and re-checks the waits), and "return
// result" (the handler's answer: false runs the same command again next frame).
//
// The handlers of other components are reached through EvHandlers, one entry per handler
// by its name; a component plugs in by setting its entry. An entry left null reports,
// every time its command runs, that the command is not built yet (a line naming the
// code in the error report) and counts as complete, so the script goes on.
//
// Main thread only.

#include <array>
#include <cstdint>
#include <string>

#include "data/EventCommand.h"

struct EventInterpreter;

using EvCommandHandler = bool (*)(EventInterpreter& interpreter);

struct EvCommandHandlerTable {
    EvCommandHandler EvCmd_DebugText = nullptr;             // 106, continue
    EvCommandHandler EvCmd_BranchOnVariables = nullptr;     // 111, continue
    EvCommandHandler EvCmd_BranchOnStrings = nullptr;       // 112, continue
    EvCommandHandler EvCmd_SetVariable = nullptr;           // 121, continue
    EvCommandHandler EvCmd_StringOperation = nullptr;       // 122, result
    EvCommandHandler EvCmd_KeyInput = nullptr;              // 123, result
    EvCommandHandler EvCmd_SetVariablePlus = nullptr;       // 124, continue
    EvCommandHandler EvCmd_AutoKeyInput = nullptr;          // 125, continue
    EvCommandHandler EvCmd_InputEnable = nullptr;           // 126, continue
    EvCommandHandler EvCmd_Transfer = nullptr;              // 130, result
    EvCommandHandler EvCmd_Sound = nullptr;                 // 140, continue
    EvCommandHandler EvCmd_Picture = nullptr;               // 150, continue
    EvCommandHandler EvCmd_ColourTone = nullptr;            // 151, result
    EvCommandHandler EvCmd_RunTransition = nullptr;         // 162, result
    EvCommandHandler EvCmd_BreakLoop = nullptr;             // 171 (and 176, 179), continue
    EvCommandHandler EvCmd_EraseEvent = nullptr;            // 173, result
    EvCommandHandler EvCmd_EndGame = nullptr;               // 175
    EvCommandHandler EvCmd_MoveRoute = nullptr;             // 201, result
    EvCommandHandler EvCmd_CallCommonEvent = nullptr;       // 210, result
    EvCommandHandler EvCmd_JumpToLabel = nullptr;           // 213, continue
    EvCommandHandler EvCmd_SaveLoad = nullptr;              // 220, result
    EvCommandHandler EvCmd_ReadSaveData = nullptr;          // 221, result
    EvCommandHandler EvCmd_WriteSaveData = nullptr;         // 222, result
    EvCommandHandler EvCmd_ChangeMapChips = nullptr;        // 242, result
    EvCommandHandler EvCmd_Database = nullptr;              // 250, continue
    EvCommandHandler EvCmd_DatabaseCsv = nullptr;           // 251, continue
    EvCommandHandler EvCmd_DatabaseInsert = nullptr;        // 252, continue
    EvCommandHandler EvCmd_Download = nullptr;              // 260, result
    EvCommandHandler EvCmd_Party = nullptr;                 // 270, result
    EvCommandHandler EvCmd_ScrollControl = nullptr;         // 281, result
    EvCommandHandler EvCmd_Effect = nullptr;                // 290, result
    EvCommandHandler EvCmd_CallCommonEventByName = nullptr; // 300, result
    EvCommandHandler EvCmd_SystemSpecial = nullptr;         // 10001, result
    // Not a command: the per-frame work of a waiting key-input command (frame driver).
    EvCommandHandler Ev_PollKeyInput = nullptr;
};
extern EvCommandHandlerTable EvHandlers;

// Calls a handler of the table; a null one is reported as not built (naming the code and
// the handler) and answers true.
bool Ev_CallHandler(EvCommandHandler handler, EventInterpreter& interpreter, std::int32_t code, const char* name);

// ---- the dispatcher ----

// Executes commands as described above; true: the command at the current line is
// complete; false: stop for this frame and run the same command again next frame.
bool Ev_Dispatch(EventInterpreter& interpreter);

// Ends the run: no commands, line -1, loop stacks emptied; unless the restarted mark is
// set, a map event that the holder turned toward the player for this run is turned back,
// and the holder's eventId becomes -1.
void Ev_EndRun(EventInterpreter& interpreter);

// Moves the line to just before the next command with the indent of the current command.
// False when the list ends first (the line is then left on the last command).
bool Ev_SkipBranch(EventInterpreter& interpreter);

// Command 101.
bool EvCmd_Message(EventInterpreter& interpreter);
// Opens the choice window for the given (copied) choice command; false when every label
// is empty.
bool Ev_OpenChoice(EventInterpreter& interpreter, const EventCommand& choice);

// ---- state shared with the message and choice windows ----

inline constexpr int Ev_ChoiceLabelCount = 10;

struct EvMessageChoiceState {
    // Text shown by the message window; empty = no message.
    std::string messageText;
    // The choice labels joined with line feeds; empty = no choice window.
    std::string choiceText;
    std::array<std::string, Ev_ChoiceLabelCount> choiceLabels;
    std::int32_t choiceCount = 0;
    std::int32_t cancelCase = 0;
    std::int32_t choiceOptions = 0;
    // The copy of the choice command the window was opened for.
    EventCommand choiceCommand;
    // The interpreters waiting for the windows (null when none, and when the interpreter
    // is destroyed while its window shows).
    EventInterpreter* messageOwner = nullptr;
    EventInterpreter* choiceOwner = nullptr;
    // The branchStates entry the choice window writes.
    std::int32_t choiceIndent = 0;
    std::int32_t messageState = 0;
    bool messageAndChoiceTogether = false;
    bool choiceCloseRequest = false;
    bool messageAutoClose = false;
    std::string lastMessageText;
    // Kept by the message and choice windows. The message text is complete on screen this
    // frame (the choice shown with it waits for that); the choice shown with a message has
    // closed, so the message closes at its next update.
    bool messageFullyShown = false;
    bool choiceClosed = false;
    // The cursor of the answering choice window, -1 while none answers; 1 while the
    // message window is open (both readable as system values).
    std::int32_t currentChoiceCursor = -1;
    std::int32_t messageActive = 0;
    // The frames of delay a message starts with, copied from the game-system state when
    // the message command opens it (games of data version 315 and later use this copy).
    std::int32_t messageDelayCopy = 1;
};
extern EvMessageChoiceState EvMessageState;

// The current transition setting (command 160); restored when a saved game is applied.
struct EvTransitionSetting {
    std::int32_t number = 0;
    std::int32_t time = 0;
    std::int32_t flag = 0;
};
extern EvTransitionSetting EvCurrentTransition;

// Command codes with a meaning of their own to the dispatcher and the driver.
inline constexpr std::int32_t EvCode_EndOfScript = -1;
inline constexpr std::int32_t EvCode_Message = 101;
inline constexpr std::int32_t EvCode_Choice = 102;
inline constexpr std::int32_t EvCode_LoopStart = 170;
inline constexpr std::int32_t EvCode_CountedLoop = 179;
inline constexpr std::int32_t EvCode_LoopEnd = 498;
inline constexpr std::int32_t EvCode_BranchEnd = 499;
