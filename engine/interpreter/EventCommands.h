#pragma once

// Registration of the event-command handlers into the dispatcher's table (EvHandlers,
// EventDispatcher.h). Each command file fills its own entries through one explicit call:
// handlers are plain functions, and a self-registering static in a file that nothing else
// references would be dropped by the linker from the static library.
//
// Each call only sets table entries, so calling it again is harmless.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

struct EventInterpreter;

// 106 debug text, 111 branch on variables, 112 branch on strings, 121 variable operation.
// Each runs the interpreter's currentCommand and answers true (the dispatcher goes on).
void EvCommands_RegisterBranchAndVariable();
bool EvCmd_DebugText(EventInterpreter& interpreter);
bool EvCmd_BranchOnVariables(EventInterpreter& interpreter);
bool EvCmd_BranchOnStrings(EventInterpreter& interpreter);
bool EvCmd_SetVariable(EventInterpreter& interpreter);
// A text read as a decimal integer, as scripts convert strings to numbers: leading blanks
// and one sign allowed, the first other character ends it, no digits give 0, values
// beyond 32 bits saturate at INT_MIN / INT_MAX.
std::int32_t EvCmd_TextToInt(std::string_view text);

// 122 string operation (EvCmd_StringOperation): answers false only while another text
// entry is open, so that the command runs again next frame.
void EvCommands_RegisterStringOperation();
bool EvCmd_StringOperation(EventInterpreter& interpreter);

// 210 call of a common event or a map event's page, 300 call of a common event by name
// (or of the first event of a ".common" file it inserts). Each answers true: the
// dispatcher ends its pass and the frame driver runs the child before the caller goes
// on. Also fills the scene's EvCmd_ClearNameCallCache.
void EvCommands_RegisterCalls();
bool EvCmd_CallCommonEvent(EventInterpreter& interpreter);
bool EvCmd_CallCommonEventByName(EventInterpreter& interpreter);
// The table of inserted ".common" files: the file name as the command wrote it -> the
// number of the first common event the file added. Emptied by EvCmd_ClearNameCallCache
// whenever the common events are loaded again (the restart pass, the test-play reload,
// the scene's resume, a load in test play).
extern std::map<std::string, std::int32_t> CommonEventNameCache;
void EvCmd_ClearNameCallCache();

// 201 move route (answers true; the route-wait word may hold the next command) and 213
// jump to a label (the dispatcher goes on with the command after the label).
void EvCommands_RegisterRoutesAndLabels();
bool EvCmd_MoveRoute(EventInterpreter& interpreter);
bool EvCmd_JumpToLabel(EventInterpreter& interpreter);

// 171 leave the innermost loop (also reached by 176 and 179 when their count runs out):
// the line moves to that loop's end and the loop's entries are popped; nothing happens
// without an open loop or when no loop end of its indent stands before the list's last
// command. Always true.
void EvCommands_RegisterLoop();
bool EvCmd_BreakLoop(EventInterpreter& interpreter);

// The message-text expander and the upgrade of old control sequences (TextCode.h):
// EvServices.TextCode_Expand and the variable store's upgradeSequences hook.
void TextCode_Install();

// Every command handler built so far, the text expander and the position line of the
// tile sets' chip-number report, in one call. Start-up calls it after the interpreter's
// services and the variable store's hooks are set, since those calls replace the hooks
// that TextCode_Install fills.
void EvCommands_RegisterAll();
