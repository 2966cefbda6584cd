#pragma once

// The records of event scripts: one command (EventCommand), a move route (MoveRoute with
// its MoveRouteCommand list) and a map event's page (EventPage), with their readers from
// the data files (through the DataFileCursor), the move-route save format (through the
// SaveStreamCursor) and the test of a page's start conditions.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct MoveRouteCommand {
    std::uint8_t code = 0;
    std::vector<std::int32_t> args;
    std::string text;   // bytes as read, no code-page conversion
};

struct MoveRoute {
    // Option bytes; their meanings belong to the character code (b4 is a set of flags).
    std::uint8_t b0 = 0;
    std::uint8_t b1 = 3;
    std::uint8_t b2 = 3;
    std::uint8_t b3 = 3;
    std::uint8_t b4 = 3;
    std::uint8_t b5 = 2;
    std::vector<MoveRouteCommand> commands;

    bool operator==(const MoveRoute&) const = default;
};

inline bool operator==(const MoveRouteCommand& a, const MoveRouteCommand& b)
{
    return a.code == b.code && a.args == b.args && a.text == b.text;
}

// A route holds at most this many commands; a longer one is refused.
inline constexpr std::int32_t MoveRoute_MaxCommands = 65536;

struct EventCommand {
    std::vector<std::int32_t> args{0};          // args[0]: the command code
    std::uint8_t indent = 0;                    // nesting depth, 0 at the top
    std::vector<std::string> strings;           // text operands, UTF-8
    std::vector<std::u16string> wideStrings;    // wide copies, for the code that needs them
    std::vector<MoveRoute> route;               // 0 or 1 route
    std::vector<std::int32_t> compiledOps;      // filled by the common-event optimiser
    std::vector<std::int32_t*> operandPointers; // filled by the common-event optimiser
};

// Integer argument `index` of a command's argument list; 0 past its end (short commands of
// old data leave trailing arguments out).
inline std::int32_t EvCmd_Arg(const std::vector<std::int32_t>& args, std::size_t index)
{
    return index < args.size() ? args[index] : 0;
}

// A file name as a command's text holds it: each written backslash (held as 01 02 01)
// back to "\\", then every run of backslashes made one.
std::string EvCmd_UnescapeFileName(const std::string& text);

struct EventPage {
    std::int32_t graphicNumber = -1;
    std::string graphicFile;
    std::u16string graphicFileWide;
    std::array<std::uint8_t, 4> options{2, 1, 255, 0};
    std::uint8_t conditionHeader = 0;
    // Bit 0 enables a condition; the high nibble is its comparison.
    std::array<std::uint8_t, 4> conditionFlags{0x20, 0x20, 0x20, 0x20};
    std::array<std::int32_t, 4> conditionIds{0, 0, 0, 0};
    std::array<std::int32_t, 4> conditionValues{0, 0, 0, 0};
    MoveRoute route;
    std::int32_t commandCount = 0;
    std::vector<EventCommand> commands{EventCommand{}};
    std::vector<std::uint8_t> extraBytes{0, 0, 0};
};

void EventCommand_Destroy(EventCommand& command);
void MoveRoute_Destroy(MoveRoute& route);
void EventPage_DestroyBase(EventPage& page);
void EventPage_Destroy(EventPage& page);

// One command from the DataFileCursor into an existing (fresh) command. False when the
// command is corrupt (a negative argument or text count) or the file ends inside it.
bool MapData_ReadCommand(EventCommand& command);

// A script from the DataFileCursor: an int32 count (kept in count), then that many
// commands. False when the count is below 1 or more than the bytes left can hold (every
// command takes at least four bytes), or when a command is corrupt. The last command's
// first argument is set to -1: a script always ends with its end command.
bool MapData_ReadCommandList(std::vector<EventCommand>& commands, std::int32_t& count);

// One route command from the DataFileCursor (fromSave false) or the SaveStreamCursor
// (fromSave true). False when the data ends inside it (the save stream's overrun flag
// is then set).
bool MapData_ReadRouteCommand(MoveRouteCommand& command, bool fromSave);

// A whole route from either cursor. False when the data ends inside it, or when the
// command count is negative or above 65,536 (the route then keeps its old commands and
// the cursor stands after the count).
bool MoveRoute_Read(MoveRoute& route, bool fromSave);

// Writes a route to the SaveStreamCursor (only measuring when its measureOnly is set).
// A route whose every command has at most 255 arguments and a text of at most 254 bytes
// is written in the classic layout (one-byte counts). Any other route is written with
// its command count stored as -(count + 1), and then every command's argument count and
// text length (counting the NUL) as int32; MoveRoute_Read takes both forms from a save,
// so no argument and no text is lost. True.
bool MoveRoute_WriteSave(const MoveRoute& route);

// Graphic number, graphic file and the four option bytes.
bool MapData_ReadPageHeader(EventPage& page);

// A whole page from the DataFileCursor. False when the page is corrupt (a bad count, no
// commands, a corrupt command) or the file ends inside it.
bool MapData_ReadEventPage(EventPage& page);

// True when the page's start conditions hold for the map event with id eventId.
bool MapData_CheckPageConditions(const EventPage& page, std::int32_t eventId);

// The variable reader of the condition test. The variable store installs its reader
// (Var_GetInt without a substitute database); until then plain numbers below 1,000,000
// read as themselves and every variable ID reads 0.
using EventVariableReader = std::int32_t (*)(std::int32_t id);
void EventPage_SetVariableReader(EventVariableReader reader);
// The reader installed, null while the plain-number reader stands in.
EventVariableReader EventPage_InstalledVariableReader();
