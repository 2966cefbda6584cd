/*
 * Compiles each common event's command list into faster internal forms and runs those forms.
 * CommonEventOptimizer first turns every command of an event back into its source form, then runs
 * passes in order: runs of comments become one skip, loops, breaks and loop-backs are linked by
 * command index, and label jumps, database cell operations, variable branches and variable
 * operations get compiled operands. The compiled data lives in each command's compiledOps and
 * operandPointers; the pointers lead to store cells or to the command's own args, while database
 * cells, which can move, are kept as IDs and read each time. In test play, a ValWatch debug text
 * undoes the whole run. The second half holds the arithmetic and the executors that the
 * interpreter calls on compiled commands.
 */
#include "interpreter/EventOptimizer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "data/CommonEvent.h"
#include "data/Database.h"
#include "data/EngineSettings.h"
#include "data/Random.h"
#include "interpreter/VariableStore.h"
#include "messages/MessageCatalogue.h"

namespace {

// Host callbacks for pumping messages, setting the window title and waiting; a null member is
// skipped wherever it is used.
EventOptimizerHooks Hooks;

// Operand IDs below this are literals: ResolveOperand points at the command's own int instead of a
// store cell.
constexpr std::int32_t LiteralLimit = 1000000;
// IDs at or above this name database cells, which are resolved by ID on each read or write.
constexpr std::int32_t DatabaseIdStart = 1000000000;
// The counter recorded in a label jump's pair list for an endless loop that the jump enters; a
// counted loop records 0.
constexpr std::int32_t EndlessLoopCounter = 2000000000;
// Messages are pumped before events 0, 40, 80 and so on.
constexpr int PumpInterval = 40;
constexpr int ValWatchNoticeMs = 400;
constexpr double AnglePi = 3.1415926535;

// Command codes of the source forms.
constexpr std::int32_t CodeComment = 103;
constexpr std::int32_t CodeDebugText = 106;
constexpr std::int32_t CodeDebugClear = 107;
constexpr std::int32_t CodeBranchVariables = 111;
constexpr std::int32_t CodeSetVariable = 121;
constexpr std::int32_t CodeLoop = 170;
constexpr std::int32_t CodeBreak = 171;
constexpr std::int32_t CodeLoopBack = 176;
constexpr std::int32_t CodeCountedLoop = 179;
constexpr std::int32_t CodeLabel = 212;
constexpr std::int32_t CodeJumpToLabel = 213;
constexpr std::int32_t CodeDatabase = 250;
constexpr std::int32_t CodeCaseHeader = 401;
constexpr std::int32_t CodeElseHeader = 420;
constexpr std::int32_t CodeLoopEnd = 498;
constexpr std::int32_t CodeBranchEnd = 499;

// Compiled lists of the variable branch: 12 entries, then the variable IDs of the
// database operands.
constexpr std::size_t BranchOpsSize = 12;
// Slot of the compiled branch list holding the else header's index, or the branch end's index when
// there is no else header.
constexpr std::size_t BranchElseIndex = 10;
// The condition count is args[1] & 15, but only up to four conditions are compiled.
constexpr int BranchMaxConditions = 4;
// Four case headers plus one else header.
constexpr int BranchMaxHeaders = 5;
// Compiled lists of the variable operation: 8 entries; [3 + k] the ID of operand k when
// it is a database cell.
constexpr std::size_t OperationOpsSize = 8;

// EngineSettings.testPlay decides whether debug texts are comments and whether a value watch can
// stop the optimiser.
bool TestPlay()
{
    return EngineSettings.testPlay != 0;
}

// The command code is args[0]; a command with no args counts as code 0.
std::int32_t Code(const EventCommand& command)
{
    return command.args.empty() ? 0 : command.args[0];
}

// Writes the code into args[0], appending it when args is empty.
void SetCode(EventCommand& command, std::int32_t code)
{
    if (command.args.empty())
        command.args.push_back(code);
    else
        command.args[0] = code;
}

// The static empty string keeps the returned reference valid when the command has no strings.
const std::string& String0(const EventCommand& command)
{
    static const std::string empty;
    return command.strings.empty() ? empty : command.strings[0];
}

// rfind from position 0 can only match at the start, so this tests for a prefix without scanning
// the whole text.
bool StartsWith(const std::string& text, const char* prefix)
{
    return text.rfind(prefix, 0) == 0;
}

// The internal zero-count form is included because CompileLabelJump runs after CompileLoops may
// have set it.
bool IsLoopStart(std::int32_t code)
{
    return code == CodeLoop || code == CodeCountedLoop || code == EvCode_ZeroCountLoop;
}

// Each of the three loop-end codes counts, so loop nesting is still tracked after CompileLoops has
// marked the ends.
bool IsLoopEnd(std::int32_t code)
{
    return code == CodeLoopEnd || code == EvCode_EndlessLoopEnd || code == EvCode_CountedLoopEnd;
}

// The source code of an internal code (the code itself for a source code).
std::int32_t SourceCode(std::int32_t code)
{
    switch (code) {
    case EvCode_CommentRun: return CodeComment;
    case EvCode_BreakLoop: return CodeBreak;
    case EvCode_LoopBack: return CodeLoopBack;
    case EvCode_ZeroCountLoop: return CodeCountedLoop;
    case EvCode_EndlessLoopEnd:
    case EvCode_CountedLoopEnd: return CodeLoopEnd;
    case EvCode_ElseHeader: return CodeElseHeader;
    case EvCode_DatabaseWrite:
    case EvCode_DatabaseRead: return CodeDatabase;
    default: break;
    }
    // The seven specialised one-condition branch codes, set from comparison ops 0 to 6 in
    // CompileBranch.
    if (code >= EvCode_BranchOne && code <= EvCode_BranchOne + 6)
        return CodeBranchVariables;
    // Cell operation codes cover EvCode_CellOperation plus offsets 0 to 41 that
    // EvOpt_IsCellOperationCode accepts.
    if (EvOpt_IsCellOperationCode(code))
        return CodeSetVariable;
    return code;
}

// Turns a command back into its source form: no internal code, no compiled lists, so
// that nothing of an earlier run (and no pointer into a replaced store) survives.
void Decompile(EventCommand& command)
{
    // Must run before any pass: each pass reads source codes and would otherwise treat an already
    // compiled command as uncompiled or mismatched.
    SetCode(command, SourceCode(Code(command)));
    command.compiledOps.clear();
    command.operandPointers.clear();
}

// An operand's cell: a literal points at the command's own int, a store variable at its
// cell. A database cell (which can move when records are added or removed) gives a null
// pointer and its ID in *databaseId, once it is known to exist now. False when the
// operand cannot be compiled.
bool ResolveOperand(VariableStore& store, EventCommand& command, std::size_t argIndex, bool literal,
                    std::int32_t commonEvent, std::int32_t** cell, std::int32_t* databaseId)
{
    *cell = nullptr;
    *databaseId = 0;
    // An argument beyond args cannot be compiled.
    if (argIndex >= command.args.size())
        return false;
    const std::int32_t id = command.args[argIndex];
    // The pointer aims into command.args, so it stays usable only while args is not resized.
    if (literal || id < LiteralLimit) {
        *cell = &command.args[argIndex];
        return true;
    }
    // The database cell is checked now, but only its ID is kept; the executor looks it up again on
    // each access.
    if (id >= DatabaseIdStart) {
        if (Var_ResolveIntPointer(store, id, commonEvent) == nullptr)
            return false;
        *databaseId = id;
        return true;
    }
    *cell = Var_ResolveIntPointer(store, id, commonEvent);
    return *cell != nullptr;
}

// A source operand of the variable operation: as ResolveOperand, and a system value,
// which has no cell (it is worked out when read), is read by its ID each time, as a
// database cell is.
bool ResolveSourceOperand(VariableStore& store, EventCommand& command, std::size_t argIndex, std::int32_t commonEvent,
                          std::int32_t** cell, std::int32_t* readId)
{
    // A normal operand is tried first; only when that fails is a system value accepted.
    if (ResolveOperand(store, command, argIndex, false, commonEvent, cell, readId))
        return true;
    // The ID goes into *readId with a null cell, so ReadOperand fetches it through Var_GetInt each
    // time.
    if (argIndex < command.args.size() && Var_ClassifyId(command.args[argIndex]) == VarIdKind::SystemValue) {
        *cell = nullptr;
        *readId = command.args[argIndex];
        return true;
    }
    return false;
}

// Operand k is read through its pointer when it has one, otherwise by the ID kept at
// compiledOps[idIndex]; a missing ID reads as 0.
std::int32_t ReadOperand(const EventCommand& command, std::size_t k, std::size_t idIndex)
{
    const std::int32_t* cell = command.operandPointers[k];
    if (cell != nullptr)
        return *cell;
    return idIndex < command.compiledOps.size() ? Var_GetInt(command.compiledOps[idIndex]) : 0;
}

// ---- pass 1: comment runs ----

bool IsComment(const EventCommand& command, bool testPlay)
{
    const std::int32_t code = Code(command);
    if (code == CodeComment || code == EvCode_CommentRun)
        return true;
    if (testPlay)
        return false;
    // A message box is still shown in normal play: it is no comment to be jumped over.
    if (code == CodeDebugText)
        return !StartsWith(String0(command), "MessageBox:");
    return code == CodeDebugClear;
}

// The first command of a run of two or more comments gets the comment-run code and compiledOps =
// {index of the run's last comment}, so the interpreter can jump past the whole run. A single
// comment stays as it is. Example: comments at 3, 4 and 5 give commands[3] the code
// EvCode_CommentRun with compiledOps {5}, and the scan resumes at 6.
void CompileCommentRuns(std::vector<EventCommand>& commands, bool testPlay)
{
    const std::size_t count = commands.size();
    std::size_t j = 0;
    while (j < count) {
        if (!IsComment(commands[j], testPlay)) {
            ++j;
            continue;
        }
        std::size_t last = j;
        while (last + 1 < count && IsComment(commands[last + 1], testPlay))
            ++last;
        // A lone comment is not marked; jumping over one command gains nothing.
        if (last > j) {
            SetCode(commands[j], EvCode_CommentRun);
            commands[j].compiledOps.assign(1, static_cast<std::int32_t>(last));
        }
        j = last + 1;
    }
}

// ---- passes 2 and 3: loops ----

void CompileLoops(std::vector<EventCommand>& commands)
{
    // The bottom entry -1 means no enclosing loop; the pops below never remove it, so an unmatched
    // loop end cannot empty the stack.
    std::vector<std::int32_t> stack{-1};
    for (std::size_t j = 0; j < commands.size(); ++j) {
        EventCommand& command = commands[j];
        const std::int32_t code = Code(command);
        if (IsLoopStart(code)) {
            // The forward pass only needs each loop's start index so that loop-backs can find the
            // start of their innermost loop.
            stack.push_back(static_cast<std::int32_t>(j));
        } else if (IsLoopEnd(code)) {
            if (stack.size() > 1)
                stack.pop_back();
        } else if (code == CodeLoopBack && stack.back() != -1) {
            SetCode(command, EvCode_LoopBack);
            // compiledOps[0] is the loop start; slot 1 is filled with the loop end by the backward
            // pass.
            command.compiledOps = {stack.back(), 0};
        }
    }

    // The backward pass reuses the stack for loop-end indices: walking upward, the top is the end
    // of the innermost loop that contains the current command.
    stack.assign(1, -1);
    for (std::size_t jj = commands.size(); jj-- > 0;) {
        EventCommand& command = commands[jj];
        const auto j = static_cast<std::int32_t>(jj);
        const std::int32_t code = Code(command);
        const std::int32_t top = stack.back();
        if (IsLoopEnd(code)) {
            // A loop end is seen before its start when walking backward, so it is pushed here and
            // paired when the start is reached.
            stack.push_back(j);
        } else if (code == CodeLoop) {
            if (stack.size() > 1)
                stack.pop_back();
            if (top != -1) {
                // The end of an endless loop learns its start: compiledOps = {start index}.
                SetCode(commands[static_cast<std::size_t>(top)], EvCode_EndlessLoopEnd);
                commands[static_cast<std::size_t>(top)].compiledOps.assign(1, j);
            }
        } else if (code == CodeCountedLoop || code == EvCode_ZeroCountLoop) {
            // A zero count skips the loop at once; without a loop end it stays general.
            if (command.args.size() > 1 && command.args[1] == 0 && top != -1) {
                // compiledOps = {index of the loop end}, so a zero count can skip the body at
                // once.
                SetCode(command, EvCode_ZeroCountLoop);
                command.compiledOps.assign(1, top);
            }
            if (stack.size() > 1)
                stack.pop_back();
            if (top != -1) {
                // The end of a counted loop also learns its start. Example: counted loop at 4, end
                // at 9 gives commands[9] the code EvCode_CountedLoopEnd with compiledOps {4}.
                SetCode(commands[static_cast<std::size_t>(top)], EvCode_CountedLoopEnd);
                commands[static_cast<std::size_t>(top)].compiledOps.assign(1, j);
            }
        } else if (code == CodeBreak) {
            if (top != -1) {
                // A break gets the index of the innermost enclosing loop end as its target.
                SetCode(command, EvCode_BreakLoop);
                command.compiledOps.assign(1, top);
            }
        } else if (code == EvCode_LoopBack) {
            // A loop-back the forward pass found inside a loop but that has no loop end here goes
            // back to its source form.
            if (top == -1 || command.compiledOps.size() < 2) {
                SetCode(command, CodeLoopBack);
                command.compiledOps.clear();
            } else {
                command.compiledOps[1] = top;
            }
        }
    }
}

// ---- pass 4: operands ----

// The next command after index j with the same indent, or -1.
std::int32_t NextSameIndent(const std::vector<EventCommand>& commands, std::size_t j)
{
    // Indent is compared exactly, so deeper or shallower commands in between are passed over.
    const std::uint8_t indent = commands[j].indent;
    for (std::size_t m = j + 1; m < commands.size(); ++m) {
        if (commands[m].indent == indent)
            return static_cast<std::int32_t>(m);
    }
    return -1;
}

void CompileLabelJump(std::vector<EventCommand>& commands, std::size_t jumpIndex)
{
    EventCommand& jump = commands[jumpIndex];
    // An empty compiledOps leaves the jump to the general path, which is what every early return
    // below keeps.
    jump.compiledOps.clear();
    const std::string& label = String0(jump);
    // A label with control codes is expanded when the jump runs.
    if (label.find('\\') != std::string::npos)
        return;
    // The first label with that text wins; with none found the jump stays uncompiled.
    std::size_t labelIndex = commands.size();
    for (std::size_t m = 0; m < commands.size(); ++m) {
        if (Code(commands[m]) == CodeLabel && String0(commands[m]) == label) {
            labelIndex = m;
            break;
        }
    }
    if (labelIndex == commands.size())
        return;

    // The loop each loop end closes, as 10 * indent + 1 (endless) or 10 * indent (counted).
    const std::size_t scanEnd = std::max(labelIndex, jumpIndex);
    std::vector<std::int32_t> closes(scanEnd + 1, -1);
    std::vector<std::int32_t> open;
    for (std::size_t m = 0; m <= scanEnd; ++m) {
        const std::int32_t code = Code(commands[m]);
        const std::int32_t indent = commands[m].indent;
        if (code == CodeLoop) {
            open.push_back(10 * indent + 1);
        } else if (code == CodeCountedLoop || code == EvCode_ZeroCountLoop) {
            open.push_back(10 * indent);
        } else if (IsLoopEnd(code) && !open.empty()) {
            closes[m] = open.back();
            open.pop_back();
        }
    }

    // For each loop the jump crosses, one pair: (indent, starting counter) when the loop is
    // entered and (-1, -1) when it is left, in the order met along the jump's path.
    std::vector<std::int32_t> pairs;
    auto enter = [&pairs](std::int32_t entry) {
        pairs.push_back(entry / 10);
        pairs.push_back(entry % 10 == 1 ? EndlessLoopCounter : 0);
    };
    auto leave = [&pairs] {
        pairs.push_back(-1);
        pairs.push_back(-1);
    };
    // A forward jump walks the commands strictly between jump and label: a loop start there is
    // entered, a loop end left.
    if (labelIndex > jumpIndex) {
        for (std::size_t m = jumpIndex + 1; m < labelIndex; ++m) {
            const std::int32_t code = Code(commands[m]);
            if (code == CodeLoop)
                enter(10 * commands[m].indent + 1);
            else if (code == CodeCountedLoop || code == EvCode_ZeroCountLoop)
                enter(10 * commands[m].indent);
            else if (IsLoopEnd(code))
                leave();
        }
    } else {
        // A backward jump walks from jumpIndex - 1 down to labelIndex + 1, so a loop end is where
        // a loop is entered and a loop start where it is left. Example: jump at 10, label at 2,
        // endless loop from 5 to 8 at indent 1: index 8 enters with (1, 2000000000), index 5
        // leaves with (-1, -1).
        for (std::size_t m = jumpIndex; m-- > labelIndex + 1;) {
            const std::int32_t code = Code(commands[m]);
            if (IsLoopStart(code))
                leave();
            else if (IsLoopEnd(code) && closes[m] != -1)
                enter(closes[m]);
        }
    }
    // Layout: {1, label index, pair count, pairs...}.
    jump.compiledOps = {1, static_cast<std::int32_t>(labelIndex), static_cast<std::int32_t>(pairs.size() / 2)};
    jump.compiledOps.insert(jump.compiledOps.end(), pairs.begin(), pairs.end());
}

bool TypeExists(const Database& db, std::int32_t type)
{
    return type >= 0 && static_cast<std::size_t>(type) < db.types.size();
}

// args hold type (1), data (2), item (3), flags (4) and variable (5); bits 8 to 11 of flags pick
// the database.
void CompileDatabase(VariableStore& store, EventCommand& command, std::int32_t commonEvent)
{
    if (command.args.size() < 5)
        return;
    std::vector<std::int32_t>& a = command.args;
    const int selector = (a[4] >> 8) & 15;
    Database* db = selector == 0 ? &VariableDatabase : selector == 1 ? &SystemDatabase : selector == 2 ? &UserDatabase : nullptr;
    if (db == nullptr)
        return;
    // The name index matching the selected database.
    const DbNameIndex& names = DbNameIndexes[selector];   // 0 variable, 1 system, 2 user
    auto isTypeNumber = [](std::int32_t v) { return v >= 0 && v <= 999999; };

    // Names are resolved once and written into the command.
    if ((a[4] & 0x10000) != 0 && command.strings.size() >= 2) {
        const auto found = names.typeNames.find(command.strings[1]);
        if (found != names.typeNames.end()) {
            a[1] = found->second;
            if (a[2] != -3 && a[3] != -3)
                a[4] &= ~0x10000;
        }
    }
    // Data names are looked up only for the system and user databases.
    if (selector != 0 && (a[4] & 0x20000) != 0 && command.strings.size() >= 3 && isTypeNumber(a[1]) &&
        TypeExists(*db, a[1])) {
        if (static_cast<std::size_t>(a[1]) >= names.dataNames.size())
            return;
        const auto& dataNames = names.dataNames[static_cast<std::size_t>(a[1])];
        const auto found = dataNames.find(command.strings[2]);
        // An unknown data name stops the compilation.
        if (found == dataNames.end())
            return;
        a[2] = found->second;
        if (a[3] != -3)
            a[4] &= ~0x20000;
    }
    if ((a[4] & 0x40000) != 0 && command.strings.size() >= 4 && isTypeNumber(a[1]) && TypeExists(*db, a[1])) {
        if (static_cast<std::size_t>(a[1]) >= names.itemNames.size())
            return;
        const auto& itemNames = names.itemNames[static_cast<std::size_t>(a[1])];
        const auto found = itemNames.find(command.strings[3]);
        if (found == itemNames.end())
            return;
        a[3] = found->second;
        if (a[2] != -3)
            a[4] &= ~0x40000;
    }

    // The variable must be a numeric ID and no database cell.
    if (a.size() < 6 || !Var_IsNumericId(a[5]) || a[5] >= DatabaseIdStart)
        return;
    // Compiling needs type and item in 0 to 999999, a non-negative data number, zero low four flag
    // bits and a resolved data name.
    if (!isTypeNumber(a[1]) || !isTypeNumber(a[3]) || a[2] < 0 || (a[4] & 15) != 0 || (a[4] & 0x20000) != 0)
        return;
    // Bits 12 to 15 give the direction: 0 writes into the database cell, 1 reads it into the
    // variable; the code becomes EvCode_DatabaseWrite plus this value.
    const int direction = (a[4] >> 12) & 15;
    if (direction > 1)
        return;
    // A read into a literal would overwrite the command's own operand.
    if (direction == 1 && a[5] < LiteralLimit)
        return;
    if (!TypeExists(*db, a[1]))
        return;
    const DbType& type = db->types[static_cast<std::size_t>(a[1])];
    if (static_cast<std::size_t>(a[3]) >= type.slotCodes.size())
        return;
    const std::int32_t slotCode = type.slotCodes[static_cast<std::size_t>(a[3])];
    // Only slot codes 1000 to 1999 are compiled; the cell index is slotCode - 1000. Example: slot
    // code 1003 uses numbers[3] of the record.
    if (slotCode < 1000 || slotCode > 1999)
        return;

    std::int32_t* dataCell = nullptr;
    std::int32_t dataId = 0;
    std::int32_t* variableCell = nullptr;
    std::int32_t variableId = 0;
    // The data number and the variable are store cells or literals, never database cells.
    if (!ResolveOperand(store, command, 2, false, commonEvent, &dataCell, &dataId) || dataCell == nullptr)
        return;
    if (!ResolveOperand(store, command, 5, false, commonEvent, &variableCell, &variableId) || variableCell == nullptr)
        return;

    // 1 when the system or user database already has the data; 0 for the variable database or data
    // at or beyond the count.
    const std::int32_t known = selector != 0 && a[2] < Db_DataCount(*db, a[1]) ? 1 : 0;
    // Layout: {1, cell index, operation from bits 4 to 7, direction, known}.
    command.compiledOps = {1, slotCode - 1000, (a[4] >> 4) & 15, direction, known};
    // Slot 0 carries the Database pointer as an int pointer; EvOpt_RunDatabaseCell casts it back.
    command.operandPointers = {reinterpret_cast<std::int32_t*>(db), dataCell, variableCell, nullptr};
    SetCode(command, EvCode_DatabaseWrite + direction);
}

void CompileBranch(VariableStore& store, std::vector<EventCommand>& commands, std::size_t j, std::int32_t commonEvent)
{
    EventCommand& command = commands[j];
    command.compiledOps.clear();
    command.operandPointers.clear();
    if (command.args.size() < 2)
        return;
    // Each condition takes three args from 2 + 3k: left operand, right operand and flags.
    const int n = command.args[1] & 15;
    if (n > BranchMaxConditions || command.args.size() < static_cast<std::size_t>(2 + 3 * n))
        return;

    std::vector<std::int32_t> ops(BranchOpsSize + static_cast<std::size_t>(2 * n), 0);
    std::vector<std::int32_t*> pointers(static_cast<std::size_t>(2 * n), nullptr);
    for (int k = 0; k < n; ++k) {
        const auto left = static_cast<std::size_t>(2 + 3 * k);
        const std::int32_t flags = command.args[left + 2];
        // The left operand must be a store or database variable; a literal left side is not
        // compiled.
        if (command.args[left] >= 1100000000 || command.args[left] < LiteralLimit)
            return;
        const auto slot = static_cast<std::size_t>(2 * k);
        // A database left operand leaves its ID at ops[12 + 2k] for ReadOperand.
        if (!ResolveOperand(store, command, left, false, commonEvent, &pointers[slot], &ops[BranchOpsSize + slot]))
            return;
        // Flag 0x10 makes the right operand a literal whatever its value.
        if (!ResolveOperand(store, command, left + 1, (flags & 0x10) != 0, commonEvent, &pointers[slot + 1],
                            &ops[BranchOpsSize + slot + 1]))
            return;
        // The comparison op is the low four bits, as EvOpt_Compare reads it.
        ops[static_cast<std::size_t>(2 + k)] = flags & 15;
    }

    // The headers of this branch, up to its end.
    const std::uint8_t indent = command.indent;
    std::vector<std::size_t> headers;
    std::int32_t branchEnd = -1;
    std::int32_t elseOrEnd = -1;
    bool caseFound[BranchMaxHeaders] = {};
    // Only commands at the branch's own indent are headers; the bodies between them are indented
    // deeper.
    for (std::size_t m = j + 1; m < commands.size(); ++m) {
        if (commands[m].indent != indent)
            continue;
        const std::int32_t code = Code(commands[m]);
        if (code == CodeBranchEnd) {
            branchEnd = static_cast<std::int32_t>(m);
            if (elseOrEnd == -1)
                elseOrEnd = branchEnd;
            break;
        }
        if (code != CodeCaseHeader && code != CodeElseHeader)
            return;   // the branch ends without its branch end
        // A sixth header leaves the branch uncompiled.
        if (headers.size() == BranchMaxHeaders)
            return;
        if (code == CodeCaseHeader) {
            // Slot 6 + h holds the h-th header's index; condition k jumps to slot 6 + k, which is
            // why the first n headers must be case headers.
            ops[6 + headers.size()] = static_cast<std::int32_t>(m);
            caseFound[headers.size()] = true;
        } else if (elseOrEnd == -1) {
            elseOrEnd = static_cast<std::int32_t>(m);
        }
        headers.push_back(m);
    }
    if (branchEnd == -1)
        return;
    // Every condition needs the case header it jumps to.
    for (int k = 0; k < n; ++k) {
        if (!caseFound[k])
            return;
    }
    // Marking the headers {2, branchEnd} lets a finished case jump to the end; CompileOperands
    // reaches them later and keeps these lists because they are no longer empty.
    for (std::size_t h : headers)
        commands[h].compiledOps = {2, branchEnd};
    // Without an else header the false target is the branch end itself.
    ops[BranchElseIndex] = elseOrEnd;
    ops[0] = 1;
    ops[1] = n;
    command.compiledOps = std::move(ops);
    command.operandPointers = std::move(pointers);
    // One condition with op 0 to 6 gets its own code. Example: op 2 (equal) becomes
    // EvCode_BranchOne + 2.
    if (n == 1 && command.compiledOps[2] <= 6)
        SetCode(command, EvCode_BranchOne + command.compiledOps[2]);
}

void CompileVariableOperation(VariableStore& store, EventCommand& command, std::int32_t commonEvent)
{
    command.compiledOps.clear();
    command.operandPointers.clear();
    if (command.args.size() < 5)
        return;
    // args hold target (1), source A (2), source B (3) and flags (4).
    const std::int32_t target = command.args[1];
    const std::int32_t flags = command.args[4];
    const std::int32_t a = command.args[2];
    const std::int32_t b = command.args[3];
    // Flag bits 0 to 7 and 0x10000 must be clear for compilation.
    if (target == 1100000000 || (flags & 0x100FF) != 0)
        return;
    // Sources may not be database cells; only the target may be one, read and written through its
    // ID at ops[3].
    if (!Var_IsNumericId(a) || a >= DatabaseIdStart || !Var_IsNumericId(b) || b >= DatabaseIdStart)
        return;

    std::vector<std::int32_t> ops(OperationOpsSize, 0);
    std::vector<std::int32_t*> pointers(3, nullptr);
    // A literal target would write into the command itself, so it is refused.
    if (target < LiteralLimit || !ResolveOperand(store, command, 1, false, commonEvent, &pointers[0], &ops[3]) ||
        !ResolveSourceOperand(store, command, 2, commonEvent, &pointers[1], &ops[4]) ||
        !ResolveSourceOperand(store, command, 3, commonEvent, &pointers[2], &ops[5])) {
        // Not compiled: the handler sees compiledOps[0] = 0 and runs the general path.
        command.compiledOps.assign(OperationOpsSize, 0);
        return;
    }
    // Bits 8 to 11 choose how the result is assigned, bits 12 to 15 how A and B are combined.
    const std::int32_t assignment = (flags >> 8) & 15;
    const std::int32_t calculation = (flags >> 12) & 15;
    ops[1] = assignment;
    ops[2] = calculation;
    // Form 2 is chosen when B is the literal 0 and the calculation is + or -, so the executor
    // skips reading B.
    ops[0] = calculation <= 1 && b == 0 ? 2 : 1;
    command.compiledOps = std::move(ops);
    command.operandPointers = std::move(pointers);
    if (assignment < 4 && calculation < 3) {
        // Assignment 0 to 3 with calculation 0 to 2 has its own code. Example: assignment 1,
        // calculation 2 gives EvCode_CellOperation + 12.
        SetCode(command, EvCode_CellOperation + 10 * assignment + calculation);
    } else if (assignment == 4 && calculation < 2 && a < LiteralLimit && b < LiteralLimit) {
        const std::int32_t divisor = calculation == 0 ? a + b : a - b;   // |a|, |b| < 10^6: no overflow
        if (divisor != 0)
            SetCode(command, EvCode_CellOperation + 40 + calculation);
    }
}

// Pass 4. False when a value watch stops the optimiser.
bool CompileOperands(VariableStore& store, std::vector<EventCommand>& commands, std::int32_t commonEvent, bool testPlay)
{
    // Commands are visited in index order, so a branch compiles its headers before the loop
    // reaches them.
    for (std::size_t j = 0; j < commands.size(); ++j) {
        EventCommand& command = commands[j];
        switch (Code(command)) {
        case CodeDebugText:
            if (!testPlay) {
                // Outside test play a debug text that is not a message box becomes a plain
                // comment.
                if (!StartsWith(String0(command), "MessageBox:"))
                    SetCode(command, CodeComment);
            } else if (StartsWith(String0(command), "ValWatch:")) {
                // A ValWatch text in test play makes CommonEventOptimizer undo everything.
                return false;
            }
            break;
        case CodeJumpToLabel:
            CompileLabelJump(commands, j);
            break;
        case CodeDatabase:
            CompileDatabase(store, command, commonEvent);
            break;
        case CodeCaseHeader:
        case CodeElseHeader:
            // A header not claimed by a compiled branch jumps to the next command at its indent:
            // compiledOps = {1, that index}.
            if (command.compiledOps.empty()) {
                const std::int32_t next = NextSameIndent(commands, j);
                if (next != -1) {
                    command.compiledOps = {1, next};
                    // The else header also gets its internal code.
                    if (Code(command) == CodeElseHeader)
                        SetCode(command, EvCode_ElseHeader);
                }
            }
            break;
        case CodeBranchVariables:
            CompileBranch(store, commands, j, commonEvent);
            break;
        case CodeSetVariable:
            CompileVariableOperation(store, command, commonEvent);
            break;
        default:
            break;
        }
    }
    return true;
}

// Clears the compiled forms of every event, not only of those visited in the current run.
void DecompileAll(std::vector<CommonEvent>& events)
{
    for (CommonEvent& event : events) {
        for (EventCommand& command : event.commands)
            Decompile(command);
    }
}

// ---- arithmetic ----

bool FitsInt32(std::int64_t value)
{
    // True when the 64-bit value lies in the int32 range.
    return value >= std::numeric_limits<std::int32_t>::min() && value <= std::numeric_limits<std::int32_t>::max();
}

// A quotient, remainder or absolute value: exact when 32 bits hold it, else the clamp.
std::int32_t FitOrClamp(std::int64_t value)
{
    // Example: INT32_MIN / -1 is 2147483648, which does not fit and is clamped.
    return FitsInt32(value) ? static_cast<std::int32_t>(value) : VarOp_Clamp(value);
}

std::int32_t WrapInt32(std::int64_t value)
{
    // Keeps the low 32 bits as two's complement. Example: 2147483647 + 1 wraps to -2147483648.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(value)));
}

// Truncation toward zero into 64 bits, then the clamp; NaN gives 0.
std::int32_t TruncClamp(double value)
{
    if (std::isnan(value))
        return 0;
    // Bounds are checked before conversion, so the cast below always gets a value inside the int32
    // range.
    if (value >= VarOp_ClampLimit)
        return VarOp_ClampLimit;
    if (value <= -VarOp_ClampLimit)
        return -VarOp_ClampLimit;
    return static_cast<std::int32_t>(std::trunc(value));
}

// atan2(b, a) in radians, scaled to tenths of a degree and negated, then folded into 0 to 3599.
// Examples: (a = 1, b = 0) gives 0, (0, 1) gives 900, (-1, 0) gives 1800, (0, -1) gives 2700.
std::int32_t Angle(std::int32_t a, std::int32_t b)
{
    const double turned = std::atan2(static_cast<double>(b), static_cast<double>(a)) / -AnglePi * 1800.0;
    const auto t = static_cast<std::int64_t>(std::trunc(turned));
    return static_cast<std::int32_t>((3600 - t) % 3600);
}

// The argument is in tenths of a degree; the sine is scaled by 1000 and truncated toward zero, so
// the result lies in -1000 to 1000.
std::int32_t SinThousandths(double tenthsOfDegree)
{
    return static_cast<std::int32_t>(std::trunc(std::sin(tenthsOfDegree * AnglePi / 1800.0) * 1000.0));
}

// Same scaling as SinThousandths, with the cosine.
std::int32_t CosThousandths(double tenthsOfDegree)
{
    return static_cast<std::int32_t>(std::trunc(std::cos(tenthsOfDegree * AnglePi / 1800.0) * 1000.0));
}

// b as the angle sees it: a zero divisor of division or remainder counts as 1.
std::int32_t AngleB(int calculation, std::int32_t b)
{
    // Matches the zero-divisor rule of the calculation, so the angle sees the same B.
    return (calculation == 3 || calculation == 4) && b == 0 ? 1 : b;
}

}  // namespace

// Offsets 0 to 41 from EvCode_CellOperation encode 10 * assignment + calculation: assignment 0 to
// 3 allows calculation 0 to 2, assignment 4 allows 0 or 1. Example: 12 is accepted, 13 and 42 are
// not.
bool EvOpt_IsCellOperationCode(std::int32_t code)
{
    const std::int32_t offset = code - EvCode_CellOperation;
    if (offset < 0 || offset > 41)
        return false;
    const std::int32_t assignment = offset / 10;
    const std::int32_t calculation = offset % 10;
    return assignment < 4 ? calculation < 3 : calculation < 2;
}

// The hooks are copied; a later change to the caller's struct has no effect.
void EventOptimizer_SetHooks(const EventOptimizerHooks& hooks)
{
    Hooks = hooks;
}

const EventOptimizerHooks& EventOptimizer_Hooks()
{
    return Hooks;
}

// Recompiles every common event from its source form and stores the compiled forms in
// CommonEventList.
void CommonEventOptimizer(VariableStore& store)
{
    const bool testPlay = TestPlay();
    // Only a value watch in test play undoes the run; the copy is needed for nothing else.
    std::vector<CommonEvent> saved;
    if (testPlay)
        saved = CommonEventList;

    for (std::size_t i = 0; i < CommonEventList.size(); ++i) {
        // Pumping keeps the host responsive while many events are compiled.
        if (i % PumpInterval == 0 && Hooks.pumpMessages != nullptr)
            Hooks.pumpMessages();
        std::vector<EventCommand>& commands = CommonEventList[i].commands;
        for (EventCommand& command : commands)
            Decompile(command);
        CompileCommentRuns(commands, testPlay);
        // Loops are compiled before operands because CompileLabelJump relies on the loop-end and
        // zero-count codes set here.
        CompileLoops(commands);
        // The event's index is passed as the common event number for resolving its variables.
        if (!CompileOperands(store, commands, static_cast<std::int32_t>(i), testPlay)) {
            // The compiled forms write cells without the watch log: run everything general.
            CommonEventList = std::move(saved);
            DecompileAll(CommonEventList);
            if (Hooks.setWindowTitle != nullptr)
                Hooks.setWindowTitle(MsgCat_Lookup(u"* ValWatch機能が使われているためコモンイベント高速化「オフ」で起動します。"));
            if (Hooks.pumpMessages != nullptr)
                Hooks.pumpMessages();
            // The pause leaves the notice in the window title long enough to be seen.
            if (Hooks.waitMilliseconds != nullptr)
                Hooks.waitMilliseconds(ValWatchNoticeMs);
            return;
        }
    }
}

// ---- arithmetic ----

std::int32_t VarOp_Clamp(std::int64_t value)
{
    // Limits a 64-bit result to plus or minus VarOp_ClampLimit.
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, -VarOp_ClampLimit, VarOp_ClampLimit));
}

std::int32_t VarOp_Calculate(int calculation, std::int32_t a, std::int32_t b)
{
    // The work is done in 64 bits, so sums, differences and products cannot overflow before the
    // clamp.
    const std::int64_t a64 = a;
    const std::int64_t b64 = b;
    switch (calculation) {
    case 0: return VarOp_Clamp(a64 + b64);
    case 1: return VarOp_Clamp(a64 - b64);
    case 2: return VarOp_Clamp(a64 * b64);
    // A zero divisor counts as 1. Example: 7 / 0 gives 7 and 7 % 0 gives 0.
    case 3: return FitOrClamp(a64 / (b64 == 0 ? 1 : b64));
    case 4: return FitOrClamp(a64 % (b64 == 0 ? 1 : b64));
    case 5: return a & b;
    // A random value from min(a, b) to max(a, b), both included. Example: a = 3, b = 7 gives span
    // 5 and a result from 3 to 7; a span of up to 2^32 still fits in 64 bits.
    case 6: {
        const std::int64_t low = std::min(a64, b64);
        const std::int64_t span = (a64 > b64 ? a64 - b64 : b64 - a64) + 1;
        const auto draw = static_cast<std::uint32_t>(Rng_Generate(Rng_ModeDraw));
        return static_cast<std::int32_t>(low + static_cast<std::int64_t>(draw % static_cast<std::uint64_t>(span)));
    }
    // An unknown calculation gives 0.
    default: return 0;
    }
}

// Combines the current value with v; false for an unknown assignment, leaving *result unchanged.
bool VarOp_Assign(int assignment, std::int32_t cur, std::int32_t v, std::int32_t* result)
{
    const std::int64_t c64 = cur;
    const std::int64_t v64 = v;
    std::int32_t value = 0;
    switch (assignment) {
    case 0: value = v; break;
    case 1: value = VarOp_Clamp(c64 + v64); break;
    case 2: value = VarOp_Clamp(c64 - v64); break;
    case 3: value = VarOp_Clamp(c64 * v64); break;
    case 4: value = FitOrClamp(c64 / (v64 == 0 ? 1 : v64)); break;
    case 5: value = FitOrClamp(c64 % (v64 == 0 ? 1 : v64)); break;
    case 6: value = std::max(cur, v); break;
    case 7: value = std::min(cur, v); break;
    // Example: the absolute value of INT32_MIN is 2147483648, which FitOrClamp clamps.
    case 8: value = FitOrClamp(v64 < 0 ? -v64 : v64); break;
    default: return false;
    }
    *result = value;
    return true;
}

bool VarOp_Apply(int assignment, int calculation, std::int32_t cur, std::int32_t a, std::int32_t b,
                 std::int32_t* result)
{
    // Assignments 0 to 11 are known; anything else writes nothing.
    if (assignment < 0 || assignment > 11)
        return false;
    std::int32_t value = 0;
    // The angle depends only on a and b; cur and the calculation result are ignored.
    if (assignment == 9) {
        // The angle comes from the operands, not from the calculation.
        value = Angle(a, AngleB(calculation, b));
    } else {
        const std::int32_t v = VarOp_Calculate(calculation, a, b);
        // Sine and cosine take the calculation result as tenths of a degree.
        if (assignment == 10)
            value = SinThousandths(static_cast<double>(v));
        else if (assignment == 11)
            value = CosThousandths(static_cast<double>(v));
        else if (!VarOp_Assign(assignment, cur, v, &value))
            return false;
    }
    *result = value;
    return true;
}

// As VarOp_Apply, but A and B are combined in double precision before the assignment. Example: 7 /
// 2 gives 3.5, and with assignment 3 and cur 4 the result is 14.
bool VarOp_ApplyReal(int assignment, int calculation, std::int32_t cur, std::int32_t a, std::int32_t b,
                     std::int32_t* result)
{
    if (assignment < 0 || assignment > 11)
        return false;
    const double ad = a;
    const double bd = b;
    const std::int64_t divisorB = b == 0 ? 1 : b;
    double d = 0.0;
    switch (calculation) {
    case 0: d = ad + bd; break;
    case 1: d = ad - bd; break;
    // The product is clamped here because the assignments below use it unbounded.
    case 2: d = std::clamp(ad * bd, -static_cast<double>(VarOp_ClampLimit), static_cast<double>(VarOp_ClampLimit)); break;
    case 3: d = ad / static_cast<double>(divisorB); break;
    // The remainder stays an integer operation, with a zero divisor counting as 1.
    case 4: d = static_cast<double>(std::int64_t{a} % divisorB); break;
    case 5: d = static_cast<double>(a & b); break;
    default: d = 0.0; break;
    }
    const double cd = cur;
    std::int32_t value = 0;
    switch (assignment) {
    case 0: value = TruncClamp(d); break;
    case 1: value = TruncClamp(cd + d); break;
    case 2: value = TruncClamp(cd - d); break;
    case 3: value = TruncClamp(cd * d); break;
    case 4: value = TruncClamp(cd / (d == 0.0 ? 1.0 : d)); break;
    case 5: {
        // |d| stays far inside 64 bits here (at most 4,294,967,295).
        std::int64_t divisor = static_cast<std::int64_t>(std::trunc(d));
        if (divisor == 0)
            divisor = 1;
        value = VarOp_Clamp(std::int64_t{cur} % divisor);
        break;
    }
    // Max and min compare in double precision, so a fractional d counts.
    case 6: value = d > cd ? TruncClamp(d) : cur; break;
    case 7: value = d < cd ? TruncClamp(d) : cur; break;
    case 8: {
        const std::int32_t t = TruncClamp(d);
        // TruncClamp's bounds keep the negation inside the int32 range.
        value = t < 0 ? -t : t;
        break;
    }
    // As in VarOp_Apply, the angle uses the integer operands and ignores d.
    case 9: value = Angle(a, AngleB(calculation, b)); break;
    case 10: value = SinThousandths(d); break;
    case 11: value = CosThousandths(d); break;
    default: return false;
    }
    *result = value;
    return true;
}

// Like VarOp_Assign, but results wrap to 32 bits instead of being clamped. Example: INT32_MIN / -1
// wraps back to INT32_MIN.
bool DbOp_Apply(int operation, std::int32_t c, std::int32_t v, std::int32_t* result)
{
    const std::int64_t c64 = c;
    const std::int64_t v64 = v;
    switch (operation) {
    case 0: *result = v; return true;
    case 1: *result = WrapInt32(c64 + v64); return true;
    case 2: *result = WrapInt32(c64 - v64); return true;
    case 3: *result = WrapInt32(c64 * v64); return true;
    case 4: *result = WrapInt32(c64 / (v64 == 0 ? 1 : v64)); return true;
    case 5: *result = WrapInt32(c64 % (v64 == 0 ? 1 : v64)); return true;
    case 6: *result = std::max(c, v); return true;
    case 7: *result = std::min(c, v); return true;
    default: return false;
    }
}

// ---- executors ----

bool EvOpt_RunVariableOperation(EventCommand& command)
{
    // False means the command is not in compiled form and the caller runs the general path.
    const std::int32_t code = Code(command);
    if (code != CodeSetVariable && !EvOpt_IsCellOperationCode(code))
        return false;
    if (command.compiledOps.size() < OperationOpsSize || command.operandPointers.size() < 3)
        return false;
    // Form 0, from a failed compilation, is left to the general path as well.
    const std::int32_t form = command.compiledOps[0];
    if (form != 1 && form != 2)
        return false;
    // The current target value is needed by the combining assignments; a database target is read
    // through its ID at compiledOps[3].
    const std::int32_t cur = ReadOperand(command, 0, 3);
    const std::int32_t a = ReadOperand(command, 1, 4);
    // The single-source form has B = 0.
    const std::int32_t b = form == 1 ? ReadOperand(command, 2, 5) : 0;
    std::int32_t value = 0;
    // An assignment VarOp_Apply rejects writes nothing, yet the command still counts as handled.
    if (!VarOp_Apply(command.compiledOps[1], command.compiledOps[2], cur, a, b, &value))
        return true;
    // A store or literal target is written through its pointer, a database target by its ID.
    if (command.operandPointers[0] != nullptr)
        *command.operandPointers[0] = value;
    else
        Var_SetInt(command.compiledOps[3], value);
    return true;
}

// Op 6 tests that every bit of right is set in left. Example: left 6, right 4 is true. An unknown
// op is false.
bool EvOpt_Compare(int op, std::int32_t left, std::int32_t right)
{
    switch (op) {
    case 0: return left > right;
    case 1: return left >= right;
    case 2: return left == right;
    case 3: return left <= right;
    case 4: return left < right;
    case 5: return left != right;
    case 6: return (left & right) == right;
    default: return false;
    }
}

// Returns the index of the case header of the first condition that holds, otherwise the else or
// end index at slot 10; a list too short to be compiled gives 0.
std::int32_t EvOpt_BranchTarget(const EventCommand& command)
{
    const std::vector<std::int32_t>& ops = command.compiledOps;
    if (ops.size() < BranchOpsSize)
        return 0;
    const std::int32_t n = ops[1];
    // A condition count that does not match the list sizes falls through to the else target.
    if (n < 0 || n > BranchMaxConditions || ops.size() < BranchOpsSize + static_cast<std::size_t>(2 * n) ||
        command.operandPointers.size() < static_cast<std::size_t>(2 * n))
        return ops[BranchElseIndex];
    for (std::int32_t k = 0; k < n; ++k) {
        const auto slot = static_cast<std::size_t>(2 * k);
        const std::int32_t left = ReadOperand(command, slot, BranchOpsSize + slot);
        const std::int32_t right = ReadOperand(command, slot + 1, BranchOpsSize + slot + 1);
        if (EvOpt_Compare(ops[static_cast<std::size_t>(2 + k)], left, right))
            return ops[static_cast<std::size_t>(6 + k)];
    }
    return ops[BranchElseIndex];
}

// Reads or writes one numeric database cell for a command compiled by CompileDatabase; anything
// else returns without effect.
void EvOpt_RunDatabaseCell(EventCommand& command)
{
    const std::int32_t code = Code(command);
    if ((code != EvCode_DatabaseWrite && code != EvCode_DatabaseRead) || command.compiledOps.size() < 5 ||
        command.operandPointers.size() < 3 || command.operandPointers[0] == nullptr ||
        command.operandPointers[1] == nullptr || command.operandPointers[2] == nullptr || command.args.size() < 4)
        return;
    Database& db = *reinterpret_cast<Database*>(command.operandPointers[0]);
    const std::int32_t data = *command.operandPointers[1];
    // A negative data number only shows an error, with the current position, and changes nothing.
    if (data < 0) {
        Var_ShowError(Db_FormatText(MsgCat_Lookup(u"DB操作：データ番号がマイナスです！ => データ %d"), {data}),
                      Var_PositionText(), "");
        return;
    }
    const std::int32_t typeNumber = command.args[1];
    const std::int32_t item = command.args[3];
    const auto cellIndex = static_cast<std::size_t>(command.compiledOps[1]);
    const int operation = command.compiledOps[2];
    // The cell is looked up on each call because records can be added or removed between runs.
    auto cellOf = [&]() -> std::int32_t* {
        if (!TypeExists(db, typeNumber))
            return nullptr;
        DbType& type = db.types[static_cast<std::size_t>(typeNumber)];
        if (static_cast<std::size_t>(data) >= type.records.size())
            return nullptr;
        std::vector<std::int32_t>& numbers = type.records[static_cast<std::size_t>(data)].numbers;
        return cellIndex < numbers.size() ? &numbers[cellIndex] : nullptr;
    };

    std::int32_t result = 0;
    if (code == EvCode_DatabaseWrite) {
        // No database cell ID can name data 10,000 or beyond; neither does this form grow
        // a type past it.
        if (data >= Db_MaxInsertRecords)
            return;
        // The type is grown to data + 1 records before the cell is looked up, so the write lands
        // in an existing record.
        if (Db_DataCount(db, typeNumber) < data + 1)
            Db_EnsureDataCount(db, typeNumber, data + 1);
        std::int32_t* cell = cellOf();
        if (cell != nullptr && DbOp_Apply(operation, *cell, *command.operandPointers[2], &result))
            *cell = result;
        return;
    }
    // A read takes the cell when it exists, otherwise the item's initial value from the type's
    // definition, otherwise 0.
    std::int32_t source = 0;
    if (const std::int32_t* cell = cellOf(); cell != nullptr) {
        source = *cell;
    } else if (static_cast<std::size_t>(typeNumber) < db.definitions.size()) {
        const std::vector<std::int32_t>& initial = db.definitions[static_cast<std::size_t>(typeNumber)].itemInitialValues;
        if (item >= 0 && static_cast<std::size_t>(item) < initial.size())
            source = initial[static_cast<std::size_t>(item)];
    }
    std::int32_t* target = command.operandPointers[2];
    // The variable is the current value and the database value the operand. Example: operation 1
    // adds the cell to the variable with wraparound.
    if (DbOp_Apply(operation, *target, source, &result))
        *target = result;
}
