// Event command 150, the picture command: decodes the operands (zoom modes, the packed or
// separate colour, the range, where the name comes from) and hands each picture of the
// range to the picture operations. Show creates the pictures it lacks; move, erase and
// clearing the delayed commands skip numbers no picture has.
//
// The flag word puts the blend number in bits 8-11 and the anchor in bits 12-15; the map
// link (bit 25) and tiled frame parts (bit 27) ride on the blend word of a show as 256
// and 512, the latter winning when both are set.

#include "picture/EvCmdPicture.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "data/DataFile.h"
#include "data/EventCommand.h"
#include "data/TextUtil.h"
#include "interpreter/EventInterpreter.h"
#include "interpreter/EventPosition.h"
#include "interpreter/InterpreterServices.h"
#include "interpreter/TextCode.h"
#include "picture/Picture.h"
#include "picture/PictureList.h"
#include "picture/PictureRange.h"
#include "picture/PictureShow.h"
#include "picture/PictureUpdate.h"

namespace {

enum Action : std::int32_t { ActionShow = 0, ActionMove = 1, ActionErase = 2, ActionClearDelayed = 3 };

constexpr std::int32_t FlagRange = 1 << 24;
constexpr std::int32_t FlagMapLink = 1 << 25;
constexpr std::int32_t FlagExtended = 1 << 26;
constexpr std::int32_t FlagTiledFrame = 1 << 27;
// Bit 25 of the colour word: the channels come from operands 16, 17 and 18.
constexpr std::int32_t ColourSeparate = 1 << 25;
constexpr std::int32_t ColourNeutral = 0x646464;
constexpr std::int32_t ColourKeep = 0x1000000;

// The command's operands; a missing one reads as 0.
struct Operands {
    const EventInterpreter& interpreter;
    const std::vector<std::int32_t>& args;

    std::size_t Count() const { return args.size(); }
    std::int32_t Literal(std::size_t i) const { return i < args.size() ? args[i] : 0; }
    std::int32_t Read(std::size_t i) const { return Ev_ReadIntOperand(interpreter, Literal(i)); }
};

std::int32_t Colour(const Operands& op)
{
    if (op.Count() < 14)
        return ColourNeutral;
    const std::int32_t word = op.Literal(13);
    if ((word & ColourSeparate) == 0)
        return word;
    const auto channel = [&](std::size_t i) { return std::clamp(op.Read(i), 0, 200); };
    return channel(16) * 65536 + channel(17) * 256 + channel(18);
}

void Zooms(const Operands& op, std::int32_t mode, std::int32_t& zoomX, std::int32_t& zoomY)
{
    zoomX = 100;
    zoomY = 100;
    switch (mode) {
    case 0: zoomX = zoomY = op.Read(10); break;
    case 1: zoomY = op.Read(10); break;
    case 2: zoomX = op.Read(10); break;
    case 3: zoomX = op.Read(10); zoomY = op.Read(19); break;
    case 4: zoomX = zoomY = PicArg_Unchanged; break;
    default: break;
    }
}

// The operands a show and a move read alike, in this order: the relative flag (flag bits
// 16-19), the zooms (their mode in bits 20-23), the frames, the position, the pattern and
// the opacity.
struct Placement {
    std::int32_t relative = 0;
    std::int32_t zoomX = 100;
    std::int32_t zoomY = 100;
    std::int32_t frames = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t pattern = 0;
    std::int32_t opacity = 0;
};

Placement ReadPlacement(const Operands& op, std::int32_t flags)
{
    Placement at;
    at.relative = ((flags >> 16) & 0xF) == 1 ? 1 : 0;
    Zooms(op, (flags >> 20) & 0xF, at.zoomX, at.zoomY);
    at.frames = op.Read(3);
    at.x = op.Read(8);
    at.y = op.Read(9);
    at.pattern = op.Read(6);
    at.opacity = op.Read(7);
    return at;
}

// "New", "Move", "Delete" or "Delay Reset", with "(D<delay>)" for a delayed command.
std::string ActionText(std::int32_t action, std::int32_t delay)
{
    static const char16_t* const keys[] = {u"New", u"Move", u"Delete", u"Delay Reset"};
    std::string text = Ev_Message(keys[action]);
    if (action != ActionClearDelayed && delay >= 1) {
        text += '(';
        text += Ev_Message(u"D");
        text += std::to_string(delay);
        text += ')';
    }
    return text;
}

// The test-play log line of every watched picture of the range.
void LogWatched(std::int32_t action, std::int32_t delay, std::int32_t first, std::int32_t last)
{
    if (EvDebugOutput.level < 1 || EvDebugOutput.pictureWatches.empty())
        return;
    const std::string tag = ActionText(action, delay);
    const auto begin = EvDebugOutput.pictureWatches.lower_bound(first);
    const auto end = EvDebugOutput.pictureWatches.upper_bound(last);
    for (auto it = begin; it != end; ++it) {
        std::string line = Ev_Message(u"# PictureWatch=> %d <%s>", {*it, tag});
        line += "\r\n    ";
        line += Ev_DebugPlaceSuffix();
        const char* converted = Str_Utf8ToCodePage(line.c_str(), DataFile_TextLocaleName());
        EvDebugOutput.text += converted != nullptr ? converted : "";
        EvDebugOutput.text += "\r\n";
        EvDebugOutput.changed = true;
    }
}

// Every line feed as the two characters backslash and n.
std::string EscapeLineFeeds(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

// Calls visit for every existing picture numbered first..last, in list order.
template <typename Visit>
void ForEachExisting(std::int32_t first, std::int32_t last, Visit visit)
{
    std::vector<Picture>& pictures = Pictures.pictures;
    for (std::size_t p = static_cast<std::size_t>(std::max(PicList_LowerBound(first), 0));
         p < pictures.size() && pictures[p].id <= last; ++p) {
        visit(pictures[p]);
    }
}

void Show(const EventInterpreter& interpreter, const EventCommand& command, const Operands& op, std::int32_t flags,
          std::int32_t first, std::int32_t last, std::int32_t colour, std::int32_t delay)
{
    const std::int32_t source = (flags >> 4) & 0xF;
    if (source > 4)
        return;
    const std::string literal = command.strings.empty() ? std::string() : command.strings[0];
    std::string text;
    switch (source) {
    case 1: text = EscapeLineFeeds(TextCode_SequencesToText(Ev_ReadStringOperand(interpreter, op.Literal(12)))); break;
    case 2:
        text = Ev_ExpandText(literal, interpreter.eventId, interpreter.commonEventId, interpreter.mapId, false, false,
                             nullptr, nullptr, false);
        break;
    case 4: text = TextCode_SequencesToText(Ev_ReadStringOperand(interpreter, op.Literal(12))); break;
    default: text = literal; break;
    }
    const std::int32_t blend = (flags >> 8) & 0xF;
    const std::int32_t anchor = (flags >> 12) & 0xF;
    const std::int32_t blendWord =
        blend | ((flags & FlagTiledFrame) != 0 ? PicBlendWord_TiledFrame : ((flags & FlagMapLink) != 0 ? PicBlendWord_MapLink : 0));
    const Placement at = ReadPlacement(op, flags);
    if (source == 2) {
        Pic_ShowStringRange(first, last, at.x, at.y, at.pattern, at.opacity, blendWord, at.frames, at.zoomX, at.zoomY,
                            op.Read(11), anchor, colour, delay, at.relative, text);
    } else if (source <= 1 && (flags & FlagExtended) != 0) {
        Pic_ShowRangeEx(first, last, op.Read(4), op.Read(5), at.x, at.y, op.Read(20), op.Read(21), op.Read(22),
                        op.Read(23), op.Read(24), op.Read(25), at.pattern, at.opacity, blendWord, at.frames,
                        PicArg_Unchanged, PicArg_Unchanged, PicArg_Unchanged, anchor, colour, delay, at.relative,
                        PicShowMode_Extended, text);
    } else {
        const std::int32_t mode = source >= 3 ? PicShowMode_Figure : PicShowMode_File;
        Pic_ShowRange(first, last, op.Read(4), op.Read(5), at.x, at.y, at.pattern, at.opacity, blendWord, at.frames,
                      at.zoomX, at.zoomY, op.Read(11), anchor, colour, delay, at.relative, mode, text);
    }
}

void Move(const Operands& op, std::int32_t flags, std::int32_t first, std::int32_t last, std::int32_t colour,
          std::int32_t delay)
{
    const std::int32_t blend = (flags >> 8) & 0xF;
    const Placement at = ReadPlacement(op, flags);
    const std::int32_t angle = op.Read(11);
    const bool extended = (flags & FlagExtended) != 0;
    std::int32_t corners[6] = {};
    if (extended) {
        for (int i = 0; i < 6; ++i)
            corners[i] = op.Read(20 + static_cast<std::size_t>(i));
    }
    const std::int32_t mapId = Ev_CurrentMapId();
    ForEachExisting(first, last, [&](Picture& picture) {
        if (extended) {
            Pic_MoveEx(picture, at.x, at.y, corners[0], corners[1], corners[2], corners[3], corners[4], corners[5],
                       at.pattern, at.opacity, blend, at.frames, PicArg_Unchanged, PicArg_Unchanged, PicArg_Unchanged,
                       colour, delay, at.relative);
        } else {
            Pic_Move(picture, at.x, at.y, at.pattern, at.opacity, blend, at.frames, at.zoomX, at.zoomY, angle, colour,
                     delay, at.relative);
        }
        picture.movedMap = mapId;
        picture.movedEvent = Ev_Position.eventId;
        picture.movedCommon = Ev_Position.commonEventId;
        picture.movedLine = Ev_Position.line;
    });
}

}  // namespace

bool EvCmd_Picture(EventInterpreter& interpreter)
{
    const EventCommand* command = interpreter.currentCommand;
    if (command == nullptr)
        return true;
    const Operands op{interpreter, command->args};
    const std::int32_t flags = op.Literal(1);
    const std::int32_t action = flags & 0xF;
    if (action > ActionClearDelayed)
        return true;

    const std::int32_t number = op.Read(2);
    std::int32_t first = number;
    std::int32_t last = number;
    if ((flags & FlagRange) != 0) {
        // Each action keeps its range end in its own operand.
        std::size_t at = 15;
        if (action == ActionErase)
            at = 6;
        else if (action == ActionClearDelayed)
            at = 3;
        if (op.Count() > at) {
            const std::int32_t end = op.Read(at);
            first = std::min(number, end);
            last = std::max(number, end);
        }
    }

    std::int32_t delay = 0;
    std::int32_t colour = ColourKeep;
    if (action == ActionShow || action == ActionMove) {
        colour = Colour(op);
        delay = op.Count() >= 15 ? op.Read(14) : 0;
    } else if (action == ActionErase) {
        delay = op.Count() >= 5 ? op.Read(4) : 0;
    }
    LogWatched(action, delay, first, last);

    switch (action) {
    case ActionShow:
        Show(interpreter, *command, op, flags, first, last, colour, delay);
        break;
    case ActionMove:
        Move(op, flags, first, last, colour, delay);
        break;
    case ActionErase: {
        const std::int32_t frames = op.Read(3);
        ForEachExisting(first, last, [&](Picture& picture) { Pic_Erase(picture, frames, delay, ColourKeep); });
        break;
    }
    case ActionClearDelayed:
        ForEachExisting(first, last, [](Picture& picture) {
            picture.delayedCommands.clear();
            picture.delayedTexts.clear();
        });
        break;
    default:
        break;
    }
    return true;
}
