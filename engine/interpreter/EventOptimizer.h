#pragma once

// The common-event optimiser, the internal command codes it writes, and the arithmetic
// that the compiled forms share with the general variable-operation command.
//
// Common events run every frame in many games, so their command lists are compiled in
// place: loops, comment runs, branches, variable operations and simple database commands
// get internal codes from 100,000 up, with jump targets in compiledOps and direct
// pointers to integer cells in operandPointers. Map-event pages are never compiled.
//
// Pointers kept in compiled commands point only into the variable store (whose cell
// blocks never move between resets: common events added at run time get blocks of their
// own appended) and into the command's own args (literal operands).
// Database cells are never kept as pointers: records may be added, removed or inserted
// at any time, so an operand that names a database cell has a null pointer and its
// variable ID in compiledOps, and is read and written through Var_GetInt / Var_SetInt on
// every run (see the executors below). Every run of the optimiser first turns earlier
// compiled codes back into their source codes, so a rerun after a store reset, a database
// reload or a loaded game leaves no stale pointer.
//
// Main thread only.

#include <cstdint>
#include <string>

#include "data/EventCommand.h"

struct VariableStore;

// ---- internal command codes ----

inline constexpr std::int32_t EvCode_CommentRun = 103000;       // ops [last command of the run]
inline constexpr std::int32_t EvCode_BreakLoop = 171000;        // ops [loop end]
inline constexpr std::int32_t EvCode_LoopBack = 176000;         // ops [loop start, loop end]
inline constexpr std::int32_t EvCode_ZeroCountLoop = 179000;    // ops [loop end]
inline constexpr std::int32_t EvCode_EndlessLoopEnd = 498000;   // ops [loop start]
inline constexpr std::int32_t EvCode_CountedLoopEnd = 498001;   // ops [loop start]
inline constexpr std::int32_t EvCode_ElseHeader = 420000;       // ops [1, next command of the same indent]
inline constexpr std::int32_t EvCode_BranchOne = 111000;        // + operator 0 .. 6
inline constexpr std::int32_t EvCode_CellOperation = 210000;    // + 10 * assignment + calculation
inline constexpr std::int32_t EvCode_DatabaseWrite = 250100;
inline constexpr std::int32_t EvCode_DatabaseRead = 250101;

// True for 210000 + 10a + c with a < 4 and c < 3, and for 210040 and 210041.
bool EvOpt_IsCellOperationCode(std::int32_t code);

// ---- the optimiser ----

// Compiles every common event of CommonEventList against the store (its cells become
// the operand pointers). Run after the common events are loaded or inserted, after the
// databases are reloaded and after a saved game has been applied.
void CommonEventOptimizer(VariableStore& store);

// What the optimiser needs from the rest of the program. A null hook gives: no message
// pump, no title, no wait. Test play is EngineSettings.testPlay.
struct EventOptimizerHooks {
    void (*pumpMessages)() = nullptr;                          // PumpWindowMessages
    void (*setWindowTitle)(const std::string& text) = nullptr; // SetWindowTitleText
    void (*waitMilliseconds)(int ms) = nullptr;                // WaitMilliseconds
};
void EventOptimizer_SetHooks(const EventOptimizerHooks& hooks);
const EventOptimizerHooks& EventOptimizer_Hooks();

// ---- shared arithmetic ----

// The clamp of the variable operations: +/-2,000,000,000.
inline constexpr std::int32_t VarOp_ClampLimit = 2000000000;

// The integer variable operation (assignment code 0 .. 15, calculation code 0 .. 15) on
// the target's current value cur and the operands a and b. This one function is the rule
// of both the compiled forms and the general path of command 121:
// - addition, subtraction and multiplication are done in 64 bits and clamped to
//   +/-2,000,000,000 (calculation and assignment alike);
// - division and remainder by 0 use 1 as the divisor (x / 0 = x, x % 0 = 0), also for
//   the later use of b by the angle;
// - a result that 32 bits cannot hold (INT_MIN / -1, abs(INT_MIN)) takes the clamp
//   bound; nothing overflows in C++;
// - calculation codes 7 .. 15 give v = 0; assignment codes 12 .. 15 write nothing.
// Calculation 6 (random) draws from Rng_Generate. False when nothing is to be written.
bool VarOp_Apply(int assignment, int calculation, std::int32_t cur, std::int32_t a, std::int32_t b,
                 std::int32_t* result);
// The assignment step alone: the value stored into a target whose present value is cur
// when the obtained value is v, for assignment codes 0 .. 8 (0 v, 1 cur + v, 2 cur - v,
// 3 cur * v with the clamp above, 4 cur / v and 5 cur % v with v = 0 counting as 1, 6 the
// larger, 7 the smaller, 8 abs(v)). v itself is stored as it is (code 0 clamps nothing).
// False for every other code: nothing is to be written. VarOp_Apply uses it for those
// codes, and the variable operation plus command applies it to the value it obtains.
bool VarOp_Assign(int assignment, std::int32_t cur, std::int32_t v, std::int32_t* result);
// The calculation alone (v of the tables).
std::int32_t VarOp_Calculate(int calculation, std::int32_t a, std::int32_t b);
// The real-number form (flag bit 1 of command 121).
bool VarOp_ApplyReal(int assignment, int calculation, std::int32_t cur, std::int32_t a, std::int32_t b,
                     std::int32_t* result);
// Clamps a 64-bit value to +/-2,000,000,000.
std::int32_t VarOp_Clamp(std::int64_t value);

// The operation of the database command (command 250 and its compiled forms 250100 and
// 250101) on a cell value c and an operand v: 0 v, 1 c + v, 2 c - v, 3 c * v (32-bit
// wrap-around), 4 c / v, 5 c % v (v = 0 counts as 1: c, respectively 0; INT_MIN / -1
// wraps to INT_MIN), 6 max, 7 min. False (nothing written) for other codes.
bool DbOp_Apply(int operation, std::int32_t c, std::int32_t v, std::int32_t* result);

// ---- executors of the compiled forms (the dispatcher calls these) ----

// Codes 210000 .. 210043 and code 121 whose compiledOps[0] is 1 or 2: runs the
// operation on the compiled cells; database operands (null pointer) go through the
// variable ID in compiledOps[3 + k]. False when the command holds no compiled form
// (code 121 then runs its general path).
bool EvOpt_RunVariableOperation(EventCommand& command);

// The comparison of branches on variables: 0 l > r, 1 l >= r, 2 l == r, 3 l <= r, 4 l < r,
// 5 l != r, 6 (l AND r) == r; 7 .. 15 false.
bool EvOpt_Compare(int op, std::int32_t left, std::int32_t right);

// A compiled branch on variables (111000 .. 111006, or 111 with compiledOps): the line
// to set (the case header of the first condition that holds, else the else header or the
// branch end). The caller sets branchStates[indent] to -100 first.
std::int32_t EvOpt_BranchTarget(const EventCommand& command);

// Codes 250100 (write) and 250101 (read). The database is the one the command's selector
// names (operandPointers[0] holds its address); the data number is read from
// operandPointers[1], the variable cell is operandPointers[2]; the database record and
// the item's initial value are looked up by index on every run (operandPointers[3] is
// left null), and a write beyond the records grows the type first (at most 10,000
// records; a larger data number writes nothing). A negative data number is reported
// ("DB操作：データ番号がマイナスです！ => データ %d") and nothing is done.
void EvOpt_RunDatabaseCell(EventCommand& command);
