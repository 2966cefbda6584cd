/*
 * Lays out event data byte by byte in file order, nesting from the top down. BuildMapFile writes
 * the map body and calls WriteEvent for each event; WriteEvent calls WritePage for each page, and
 * WritePage calls WriteRoute and WriteCommand. Common-event files and ".common" exports call
 * WriteCommonEventRecord once per event. List lengths are int32 values written through WriteCount,
 * while a command's argument and string counts are single signed bytes. Texts pass through
 * EncodeText with the file's utf8 choice, except route texts, and finished bodies get their
 * headers from FinishMapFile or FinishDataFile.
 */
#include "EventDataWriter.h"

#include <stdexcept>

namespace GameData {

namespace {

// A count stored as one signed byte must stay at 127 or below: 128 would be stored as 0x80, which
// reads as -128 in a signed byte.
void CheckSignedByteCount(std::size_t count, const char* what)
{
    if (count > 127)
        throw std::length_error(std::string(what) + ": more than 127 entries cannot be stored");
}

// Every list length in these layouts is an int32. The check runs before anything is appended, so a
// size above 0x7FFFFFFF throws instead of being cast to a negative count.
void WriteCount(ByteWriter& out, std::size_t count)
{
    if (count > 0x7FFFFFFF)
        throw std::length_error("count does not fit an int32");
    out.Int32(static_cast<std::int32_t>(count));
}

}  // namespace

void WriteRoute(ByteWriter& out, const RouteDesc& route)
{
    // Uses the file order b1, b2, b3, b0, b4, b5, so the default option bytes {0, 3, 3, 3, 3, 2}
    // are written as 3, 3, 3, 0, 3, 2.
    out.Byte(route.b[1]);
    out.Byte(route.b[2]);
    out.Byte(route.b[3]);
    out.Byte(route.b[0]);
    out.Byte(route.b[4]);
    out.Byte(route.b[5]);
    WriteCount(out, route.commands.size());
    for (const RouteCommandDesc& command : route.commands) {
        out.Byte(command.code);
        // A route command's argument count is an unsigned byte, so up to 255 is allowed here,
        // unlike the 127 limit on event commands.
        if (command.args.size() > 255)
            throw std::length_error("route command: more than 255 arguments cannot be stored");
        out.Byte(static_cast<std::uint8_t>(command.args.size()));
        for (std::int32_t arg : command.args)
            out.Int32(arg);
        // Route texts skip EncodeText, so a non-UTF-8 file still receives the description's bytes
        // unconverted.
        out.ShortText(command.text);
    }
}

void WriteCommand(ByteWriter& out, const CommandDesc& command, bool utf8)
{
    // Both counts are checked before the first byte of the command is written, so an oversized
    // command throws without leaving a partial command in out.
    CheckSignedByteCount(command.args.size(), "command arguments");
    CheckSignedByteCount(command.strings.size(), "command strings");
    out.SignedByte(static_cast<int>(command.args.size()));
    for (std::int32_t arg : command.args)
        out.Int32(arg);
    out.Byte(command.indent);
    out.SignedByte(static_cast<int>(command.strings.size()));
    for (const std::string& text : command.strings)
        out.Text(EncodeText(text, utf8));
    // A presence byte comes before the optional route: 1 followed by the route, or a lone 0.
    if (command.route) {
        out.Byte(1);
        WriteRoute(out, *command.route);
    } else {
        out.Byte(0);
    }
}

void WritePage(ByteWriter& out, const PageDesc& page, bool utf8)
{
    out.Byte(0x79);   // page separator
    out.Int32(page.graphicNumber);
    out.Text(EncodeText(page.graphicFile, utf8));
    // The four-entry option, flag, id and value arrays have a fixed size, so they are written
    // without counts.
    for (std::uint8_t option : page.options)
        out.Byte(option);
    out.Byte(page.conditionHeader);
    for (std::uint8_t flag : page.conditionFlags)
        out.Byte(flag);
    for (std::int32_t id : page.conditionIds)
        out.Int32(id);
    for (std::int32_t value : page.conditionValues)
        out.Int32(value);
    WriteRoute(out, page.route);
    WriteCount(out, page.commands.size());
    for (const CommandDesc& command : page.commands)
        WriteCommand(out, command, utf8);
    // The extra bytes are counted like any list. A default page writes a count of 3 followed by
    // three zero bytes.
    WriteCount(out, page.extraBytes.size());
    out.Bytes(page.extraBytes);
    out.Byte(0x7A);   // page end
}

void WriteEvent(ByteWriter& out, const EventDesc& event, bool utf8)
{
    out.Byte(0x6F);   // event separator
    out.Fill(4, 0);   // unused
    out.Int32(event.id);
    out.Text(EncodeText(event.name, utf8));
    out.Int32(event.x);
    out.Int32(event.y);
    // The page count is written here, ahead of the extra bytes, but the pages themselves are
    // written after those bytes.
    WriteCount(out, event.pages.size());
    WriteCount(out, event.extraBytes.size());
    out.Bytes(event.extraBytes);
    for (const PageDesc& page : event.pages)
        WritePage(out, page, utf8);
    out.Byte(0x70);   // event end
}

std::vector<std::uint8_t> BuildMapFile(const MapDesc& map)
{
    const bool utf8 = map.file.utf8;
    ByteWriter body;
    body.Int32(map.leadInt);
    body.Byte(map.version);
    body.Text(EncodeText(map.title, utf8));
    body.Int32(map.tileSetIndex);
    body.Int32(map.width);
    body.Int32(map.height);
    // The event count is written before the layer block, while the events themselves follow it.
    WriteCount(body, map.events.size());
    if (map.writeLayers) {
        // For the default 20 x 15 map there are 300 cells per layer, giving 900 int32 values (3600
        // bytes) over three layers. Entries missing from a layer are written as 0, and entries
        // beyond the cell count are ignored.
        const std::size_t cells = static_cast<std::size_t>(map.width) * static_cast<std::size_t>(map.height);
        for (const std::vector<std::int32_t>& layer : map.layers)
            for (std::size_t i = 0; i < cells; ++i)
                body.Int32(i < layer.size() ? layer[i] : 0);
    } else {
        // When writeLayers is false, this single -1 takes the place of the whole layer block.
        body.Int32(-1);
    }
    for (const EventDesc& event : map.events)
        WriteEvent(body, event, utf8);
    body.Byte(0x66);   // file end
    return FinishMapFile(body.Data(), map.file);
}

void WriteCommonEventRecord(ByteWriter& out, const CommonEventDesc& event, bool utf8)
{
    // The section count is checked before any byte of the record is written.
    if (event.sections < 1 || event.sections > 5)
        throw std::invalid_argument("a common event has 1 to 5 sections");
    // An override, when set, takes the place of the computed byte. With sections = 3, the bytes
    // written after sections 1, 2 and 3 are 0x8F, 0x90 and 0x90: a continuing section 2 and an
    // ending section 3 both give 0x90.
    auto sectionByte = [&](int k) {
        const std::optional<std::uint8_t>& forced = event.sectionByteOverride[k - 1];
        if (forced)
            out.Byte(*forced);
        else
            out.Byte(static_cast<std::uint8_t>(event.sections > k ? 0x8E + k : 0x8D + k));
    };

    out.Byte(event.startByte);
    out.Int32(event.id);
    out.Byte(event.trigger);
    out.Int32(event.conditionId);
    out.Int32(event.conditionValue);
    out.Byte(event.option1);
    out.Byte(event.option2);
    out.Text(EncodeText(event.name, utf8));
    WriteCount(out, event.commands.size());
    for (const CommandDesc& command : event.commands)
        WriteCommand(out, command, utf8);
    WriteCount(out, event.extraBytes.size());
    out.Bytes(event.extraBytes);
    // The note is present only when extra bytes are; the default extraBytes {0} therefore writes a
    // count of 1, one zero byte and then the note.
    if (!event.extraBytes.empty())
        out.Text(EncodeText(event.note, utf8));
    sectionByte(1);
    if (event.sections < 2)
        return;

    // Section 2 holds five lists, each with its own count. The nested lists also carry an inner
    // count each, and the five counts are not checked against one another.
    WriteCount(out, event.argNames.size());
    for (const std::string& name : event.argNames)
        out.Text(EncodeText(name, utf8));
    WriteCount(out, event.argKinds.size());
    out.Bytes(event.argKinds);
    WriteCount(out, event.argOptionNames.size());
    for (const std::vector<std::string>& names : event.argOptionNames) {
        WriteCount(out, names.size());
        for (const std::string& name : names)
            out.Text(EncodeText(name, utf8));
    }
    WriteCount(out, event.argOptionValues.size());
    for (const std::vector<std::int32_t>& values : event.argOptionValues) {
        WriteCount(out, values.size());
        for (std::int32_t value : values)
            out.Int32(value);
    }
    WriteCount(out, event.argDefaults.size());
    for (std::int32_t value : event.argDefaults)
        out.Int32(value);
    sectionByte(2);
    if (event.sections < 3)
        return;

    out.Int32(event.storedNumber);
    // Exactly 100 texts are always written, and the missing names are padded with empty texts.
    // Each empty text takes 5 bytes: an int32 length of 1 followed by the NUL.
    if (event.selfNames.size() > 100)
        throw std::length_error("a common event has 100 self-variable names");
    for (std::size_t i = 0; i < 100; ++i)
        out.Text(EncodeText(i < event.selfNames.size() ? event.selfNames[i] : std::string(), utf8));
    sectionByte(3);
    if (event.sections < 4)
        return;

    out.Text(EncodeText(event.memo, utf8));
    sectionByte(4);
    if (event.sections < 5)
        return;

    out.Text(EncodeText(event.returnName, utf8));
    out.Int32(event.returnSlot);
    sectionByte(5);
}

std::vector<std::uint8_t> BuildCommonEventFile(const CommonEventFileDesc& file)
{
    ByteWriter body;
    // The body is the version byte, the event count, the records and the terminator.
    // FinishDataFile adds the header with plain flag 'C'.
    body.Byte(file.version);
    WriteCount(body, file.events.size());
    for (const CommonEventDesc& event : file.events)
        WriteCommonEventRecord(body, event, file.file.utf8);
    body.Byte(file.terminator);
    return FinishDataFile(body.Data(), PlainFlagC, file.file);
}

std::vector<std::uint8_t> BuildCommonExportFile(const std::vector<CommonEventDesc>& events, bool utf8)
{
    ByteWriter out;
    // An export file has no data-file header: the magic int32 is followed directly by the count
    // and the records.
    out.Int32(utf8 ? 0x030C386D : 0x030C386C);
    WriteCount(out, events.size());
    for (const CommonEventDesc& event : events)
        WriteCommonEventRecord(out, event, utf8);
    return out.Take();
}

void WriteGameFolder(const std::string& gameFolder, const GameFolderDesc& game)
{
    // Every name is relative to this data path or to the game folder. Files are written in the
    // order maps, common events, other files, game-folder files, and WriteFileBytes truncates, so
    // a later entry with the same path replaces an earlier one.
    const std::string data = gameFolder + "/" + game.dataFolderName + "/";
    for (const auto& [name, map] : game.maps)
        WriteFileBytes(data + name, BuildMapFile(map));
    if (game.commonEvents)
        WriteFileBytes(data + "BasicData/CommonEvent.dat", BuildCommonEventFile(*game.commonEvents));
    for (const auto& [name, bytes] : game.otherFiles)
        WriteFileBytes(data + name, bytes);
    for (const auto& [name, bytes] : game.gameFolderFiles)
        WriteFileBytes(gameFolder + "/" + name, bytes);
}

}  // namespace GameData
