/*
 * Reads event commands, move routes and event pages from the data cursor, reads and writes move
 * routes in the save stream, and tests a page's start conditions through a replaceable variable
 * reader. Every reader takes its bytes from a shared cursor (DataFileCursor or SaveStreamCursor),
 * so each call continues where the previous one stopped, and records must be read in the order the
 * file holds them. CursorReader lets the route readers serve both cursors. MoveRoute_WriteSave and
 * MoveRoute_Read agree on two layouts: the classic one with byte counts, and a wide one flagged by
 * a negative command count.
 */
#include "data/EventCommand.h"

#include <cstring>

#include "data/DataFile.h"

namespace {

std::int32_t ReadPlainNumber(std::int32_t id)
{
    // Any id below 1,000,000, negatives included, reads as itself; larger ids read 0.
    return id < 1000000 ? id : 0;
}

EventVariableReader VariableReader = ReadPlainNumber;
// InstalledReader remembers what was installed, so null can be reported while VariableReader keeps
// a non-null fallback to call.
EventVariableReader InstalledReader = nullptr;

// Byte, int32 and byte-block reads from either cursor. A failed read leaves the value 0
// and answers false; the data cursor keeps its own overrun flag, the save cursor its.
struct CursorReader {
    bool fromSave;

    bool Byte(std::uint8_t& value)
    {
        if (fromSave)
            return SaveStreamCursor.ReadByte(value);
        value = DataFileCursor.ReadByte();
        return !DataFileCursor.overrun;
    }
    bool Int32(std::int32_t& value)
    {
        if (fromSave)
            return SaveStreamCursor.ReadInt32(value);
        value = DataFileCursor.ReadInt32();
        return !DataFileCursor.overrun;
    }
    bool Bytes(void* out, std::int32_t n)
    {
        if (fromSave)
            return SaveStreamCursor.ReadBytes(out, n);
        return DataFileCursor.ReadBytes(out, n);
    }
    // True when count items of at least minBytes each can still follow.
    bool CanHold(std::int64_t count, std::int64_t minBytes)
    {
        if (!fromSave)
            return DataFileCursor.CanHold(count, minBytes);
        // Bytes left in the save stream, 0 when the offset lies outside it.
        const std::int64_t remaining =
            SaveStreamCursor.offset >= 0 && SaveStreamCursor.offset <= SaveStreamCursor.size
                ? SaveStreamCursor.size - SaveStreamCursor.offset
                : 0;
        // E.g. 10 arguments of 4 bytes with 30 bytes left fail; a negative count fails too, and
        // either failure marks the save stream overrun.
        if (count >= 0 && count * minBytes <= remaining)
            return true;
        SaveStreamCursor.overrun = 1;
        return false;
    }
};

// The text of a route command: the bytes up to the first NUL.
std::string BytesUpToNul(const std::uint8_t* bytes, std::size_t length)
{
    if (length == 0)
        return {};
    const void* nul = std::memchr(bytes, 0, length);
    // Without a NUL the whole block is the text.
    const std::size_t textLength =
        nul != nullptr ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - bytes) : length;
    return std::string(reinterpret_cast<const char*>(bytes), textLength);
}

// One route command. The classic form has one-byte counts; the wide form of saves
// (written for routes that the classic form cannot hold) int32 counts.
bool ReadRouteCommand(MoveRouteCommand& command, CursorReader& in, bool wideCounts)
{
    // Order in the stream: code byte, argument count, the int32 arguments, text length, text
    // bytes.
    if (!in.Byte(command.code))
        return false;
    std::int32_t argCount = 0;
    if (wideCounts) {
        if (!in.Int32(argCount))
            return false;
    } else {
        std::uint8_t count = 0;
        if (!in.Byte(count))
            return false;
        argCount = count;
    }
    // The count is checked against the bytes left before a vector of that size is made, so a
    // corrupt count cannot ask for a huge allocation.
    if (!in.CanHold(argCount, 4))
        return false;
    command.args.assign(static_cast<std::size_t>(argCount), 0);
    for (std::int32_t& arg : command.args)
        if (!in.Int32(arg))
            return false;

    std::int32_t textLength = 0;
    if (wideCounts) {
        if (!in.Int32(textLength))
            return false;
    } else {
        std::uint8_t length = 0;
        if (!in.Byte(length))
            return false;
        textLength = length;
    }
    if (!in.CanHold(textLength, 1))
        return false;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(textLength));
    if (!in.Bytes(bytes.data(), textLength))
        return false;
    // The stored length counts the NUL that MoveRoute_WriteSave adds; the NUL and anything after
    // it are dropped here.
    command.text = BytesUpToNul(bytes.data(), bytes.size());
    return true;
}

std::int32_t RemapSelfAndCharacter(std::int32_t id, std::int32_t selfLow, std::int32_t eventId)
{
    // The product is formed in 64 bits so that 10 * eventId itself cannot overflow.
    const std::int64_t base = 10 * static_cast<std::int64_t>(eventId);
    // Ids from selfLow to 1,199,999 keep only their last digit, moved into the event's own block:
    // with eventId 5, 1,100,003 becomes 1,000,053. Ids 9,190,000 to 9,199,999 are remapped the
    // same way, e.g. 9,190,002 becomes 9,100,052.
    if (id >= selfLow && id <= 1199999)
        id = static_cast<std::int32_t>(1000000 + base + id % 10);
    if (id >= 9190000 && id <= 9199999)
        id = static_cast<std::int32_t>(9100000 + base + id % 10);
    return id;
}

}  // namespace

void EventPage_SetVariableReader(EventVariableReader reader)
{
    InstalledReader = reader;
    // Null restores the plain-number reader.
    VariableReader = reader != nullptr ? reader : ReadPlainNumber;
}

EventVariableReader EventPage_InstalledVariableReader()
{
    return InstalledReader;
}

void EventCommand_Destroy(EventCommand& command)
{
    command.args.clear();
    command.strings.clear();
    command.wideStrings.clear();
    command.route.clear();
    command.compiledOps.clear();
    command.operandPointers.clear();
}

void MoveRoute_Destroy(MoveRoute& route)
{
    route.commands.clear();
}

void EventPage_DestroyBase(EventPage& page)
{
    page.graphicFile.clear();
    page.graphicFileWide.clear();
}

void EventPage_Destroy(EventPage& page)
{
    // Options, conditions and counts keep their values; only the strings, route, commands and
    // extra bytes are emptied.
    EventPage_DestroyBase(page);
    MoveRoute_Destroy(page.route);
    page.commands.clear();
    page.extraBytes.clear();
}

bool MapData_ReadRouteCommand(MoveRouteCommand& command, bool fromSave)
{
    CursorReader in{fromSave};
    return ReadRouteCommand(command, in, false);
}

bool MoveRoute_Read(MoveRoute& route, bool fromSave)
{
    CursorReader in{fromSave};
    std::uint8_t b[6] = {};
    for (std::uint8_t& byte : b)
        if (!in.Byte(byte))
            return false;
    // The stream holds b1, b2 and b3 before b0; MoveRoute_WriteSave writes the same order.
    route.b1 = b[0];
    route.b2 = b[1];
    route.b3 = b[2];
    route.b0 = b[3];
    route.b4 = b[4];
    route.b5 = b[5];

    std::int32_t count = 0;
    if (!in.Int32(count))
        return false;
    bool wideCounts = false;
    // A negative count means the wide form only in a save; from a data file it is refused below.
    // E.g. -4 stands for 3 commands with int32 counts, -1 for none.
    if (count < 0 && fromSave) {
        // The wide form of saves: -(count + 1).
        count = -(count + 1);
        wideCounts = true;
    }
    if (count < 0 || count > MoveRoute_MaxCommands)
        return false;
    // Smallest command: 3 bytes in the classic form (code, argument count, text length), 9 in the
    // wide form (code and two int32 counts).
    if (!in.CanHold(count, wideCounts ? 9 : 3))
        return false;
    // From here the old commands are gone; a failure inside a command leaves the new list partly
    // read.
    route.commands.assign(static_cast<std::size_t>(count), MoveRouteCommand{});
    for (MoveRouteCommand& command : route.commands)
        if (!ReadRouteCommand(command, in, wideCounts))
            return false;
    return true;
}

bool MoveRoute_WriteSave(const MoveRoute& route)
{
    bool wideCounts = false;
    // The limit is 254 rather than 255 because the written length counts the NUL.
    for (const MoveRouteCommand& command : route.commands)
        if (command.args.size() > 255 || command.text.size() > 254)
            wideCounts = true;

    SaveStreamCursorRecord& out = SaveStreamCursor;
    out.WriteByte(route.b1);
    out.WriteByte(route.b2);
    out.WriteByte(route.b3);
    out.WriteByte(route.b0);
    out.WriteByte(route.b4);
    out.WriteByte(route.b5);
    const auto count = static_cast<std::int32_t>(route.commands.size());
    // E.g. 3 commands are written as -4, which MoveRoute_Read turns back into 3 with wide counts.
    out.WriteInt32(wideCounts ? -(count + 1) : count);
    for (const MoveRouteCommand& command : route.commands) {
        out.WriteByte(command.code);
        if (wideCounts)
            out.WriteInt32(static_cast<std::int32_t>(command.args.size()));
        else
            out.WriteByte(static_cast<std::uint8_t>(command.args.size()));
        for (std::int32_t arg : command.args)
            out.WriteInt32(arg);
        const auto length = static_cast<std::int32_t>(command.text.size() + 1);
        if (wideCounts)
            out.WriteInt32(length);
        else
            out.WriteByte(static_cast<std::uint8_t>(length));
        // c_str supplies the NUL that length counts.
        out.WriteBytes(command.text.c_str(), length);
    }
    return true;
}

bool MapData_ReadCommand(EventCommand& command)
{
    DataFileCursorRecord& in = DataFileCursor;
    // A negative count marks the command corrupt.
    const int argCount = in.ReadSignedByte();
    if (in.overrun || argCount < 0)
        return false;
    command.args.assign(static_cast<std::size_t>(argCount), 0);
    for (std::int32_t& arg : command.args)
        arg = in.ReadInt32();
    command.indent = in.ReadByte();
    const int textCount = in.ReadSignedByte();
    if (in.overrun || textCount < 0)
        return false;
    command.strings.assign(static_cast<std::size_t>(textCount), std::string());
    for (std::string& text : command.strings)
        text = in.ReadText();
    const int routeFlag = in.ReadSignedByte();
    // A flag of 1 or more means one route follows the texts.
    if (routeFlag >= 1) {
        command.route.assign(1, MoveRoute{});
        MoveRoute_Read(command.route[0], false);
    }
    return !in.overrun;
}

bool MapData_ReadCommandList(std::vector<EventCommand>& commands, std::int32_t& count)
{
    DataFileCursorRecord& in = DataFileCursor;
    // Every command takes at least four bytes; a script always ends with its end command.
    count = in.ReadInt32();
    // E.g. a count of 100 needs at least 400 bytes left; 0 or a negative count is refused.
    if (in.overrun || count < 1 || !in.CanHold(count, 4))
        return false;
    // The old list is dropped only after the count has passed; a later failure leaves the commands
    // read so far.
    commands.clear();
    commands.reserve(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i) {
        commands.emplace_back();
        if (!MapData_ReadCommand(commands.back()))
            return false;
    }
    EventCommand& last = commands.back();
    // An empty argument list first gets room for the code, so args[0] can always be written.
    if (last.args.empty())
        last.args.resize(1);
    last.args[0] = -1;
    return true;
}

bool MapData_ReadPageHeader(EventPage& page)
{
    DataFileCursorRecord& in = DataFileCursor;
    page.graphicNumber = in.ReadInt32();
    page.graphicFile = in.ReadText();
    for (std::uint8_t& option : page.options)
        option = in.ReadByte();
    return !in.overrun;
}

bool MapData_ReadEventPage(EventPage& page)
{
    DataFileCursorRecord& in = DataFileCursor;
    // Layout: separator, header, condition header, four flag bytes, four int32 ids, four int32
    // values, route, command list, a byte block with an int32 length, end byte.
    in.Skip(1);   // page separator
    if (!MapData_ReadPageHeader(page))
        return false;
    page.conditionHeader = in.ReadByte();
    for (std::uint8_t& flag : page.conditionFlags)
        flag = in.ReadByte();
    for (std::int32_t& id : page.conditionIds)
        id = in.ReadInt32();
    for (std::int32_t& value : page.conditionValues)
        value = in.ReadInt32();
    MoveRoute_Read(page.route, false);
    if (in.overrun)
        return false;

    if (!MapData_ReadCommandList(page.commands, page.commandCount))
        return false;
    // The length is read first, then the block of that length into extraBytes.
    if (!in.ReadByteBlock(in.ReadInt32(), page.extraBytes))
        return false;
    in.Skip(1);   // page end
    return !in.overrun;
}

bool MapData_CheckPageConditions(const EventPage& page, std::int32_t eventId)
{
    // Conditions are taken in order, and the first disabled one ends the test with true, so later
    // ones are not looked at; if all four are enabled, the test is true only when every one holds.
    for (int k = 0; k < 4; ++k) {
        const std::uint8_t flags = page.conditionFlags[k];
        if ((flags & 1) == 0)
            return true;
        // The id is remapped with 1,000,000 as its lower bound and the value with 1,100,000, so
        // only values of 1,100,000 and above move into the event's block.
        const std::int32_t left = VariableReader(RemapSelfAndCharacter(page.conditionIds[k], 1000000, eventId));
        const std::int32_t right = VariableReader(RemapSelfAndCharacter(page.conditionValues[k], 1100000, eventId));
        bool holds = false;
        // The high nibble picks the comparison; e.g. flags 0x21 is an enabled equality test, and
        // nibbles 7 to 15 never hold.
        switch (flags >> 4) {
        case 0: holds = left > right; break;
        case 1: holds = left >= right; break;
        case 2: holds = left == right; break;
        case 3: holds = left <= right; break;
        case 4: holds = left < right; break;
        case 5: holds = left != right; break;
        // This case compares against the raw condition value, not the one returned by the reader.
        case 6: holds = (left & right) == page.conditionValues[k]; break;
        default: holds = false; break;
        }
        if (!holds)
            return false;
    }
    return true;
}

std::string EvCmd_UnescapeFileName(const std::string& text)
{
    // The replacement is no part of the three-byte sequence, so one pass finds every
    // sequence that repeated replacement would; the same holds for collapsing the runs.
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char c = text[i];
        // compare stops at the string's end, so a tail shorter than three bytes never matches.
        if (text.compare(i, 3, "\x01\x02\x01") == 0) {
            c = '\\';
            i += 3;
        } else {
            ++i;
        }
        // A backslash is dropped when out already ends in one: "a", two sequences, then "b" gives
        // "a\b", and so do two plain backslashes.
        if (c != '\\' || out.empty() || out.back() != '\\')
            out += c;
    }
    return out;
}
