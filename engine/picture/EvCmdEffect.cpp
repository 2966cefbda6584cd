// The effect command. Each operand is read in the order the command has always read it,
// since a random-number operand answers anew at every read; where a character's colour is
// clamped, each comparison reads its operand again for the same reason.

#include "picture/EvCmdEffect.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>
#include <string>
#include <vector>

#include "MdMask.h"
#include "data/DataFile.h"
#include "data/MapData.h"
#include "data/SaturatingInt.h"
#include "data/TextUtil.h"
#include "graphics/MaskList.h"
#include "interpreter/EventDispatcher.h"
#include "interpreter/EventInterpreter.h"
#include "interpreter/EventPosition.h"
#include "interpreter/InterpreterServices.h"
#include "map/GameSystemState.h"
#include "map/Game_Character.h"
#include "map/Game_Player.h"
#include "map/MapState.h"
#include "picture/PictureRange.h"

namespace {

// Kind values taken from bits 0 to 3 of the first operand; EvCmd_Effect dispatches on them, and
// any other kind does nothing.
constexpr int KindPictures = 0;
constexpr int KindCharacter = 1;
constexpr int KindZoom = 2;
constexpr int KindMask = 3;

// The effect codes that mask codes 0 to 2 hand to Pic_ApplyEffectRange: code 1 turns the mask on,
// while codes 0 and 2 both turn it off.
constexpr std::int32_t PictureMaskOn = 1001;
constexpr std::int32_t PictureMaskOff = 1002;
// Swings at or above this shake forever.
constexpr std::int32_t EndlessSwings = 100000;

// The zoom values of the map: target and start of focus x, focus y and percentage, then
// the total and the frames left.
constexpr std::size_t ZoomTargetX = 0;
constexpr std::size_t ZoomStartX = 1;
constexpr std::size_t ZoomTargetY = 2;
constexpr std::size_t ZoomStartY = 3;
constexpr std::size_t ZoomTargetPercent = 4;
constexpr std::size_t ZoomStartPercent = 5;
constexpr std::size_t ZoomTotal = 6;
constexpr std::size_t ZoomLeft = 7;

// target - (target - start) x left / max(total, 1), the value an interpolation shows now.
std::int32_t Interpolated(std::int64_t target, std::int64_t start, std::int64_t left, std::int64_t total)
{
    // Worked through: target 200, start 100, left 5, total 10 gives 200 - 100 x 5 / 10 = 150. With
    // left 0 the result is the target itself, and a total of 0 is divided as 1.
    return Int32_Saturate(target - (target - start) * left / std::max<std::int64_t>(total, 1));
}

// One colour component held to -100 .. 100, the operand read again at each comparison.
std::int32_t ColourComponent(const EventInterpreter& I, std::int32_t operand)
{
    // For a variable holding 150 the second comparison gives 100, and for -30 the third read
    // returns -30.
    if (Ev_ReadIntOperand(I, operand) < -100)
        return -100;
    if (Ev_ReadIntOperand(I, operand) > 100)
        return 100;
    return Ev_ReadIntOperand(I, operand);
}

void AppendDebugLine(const std::string& utf8Line)
{
    // Converts the line to the game data's text code page. When the conversion gives null, nothing
    // of the line is added, but the line break still is.
    const char* converted = Str_Utf8ToCodePage(utf8Line.c_str(), DataFile_TextLocaleName());
    EvDebugOutput.text += converted != nullptr ? converted : "";
    EvDebugOutput.text += "\r\n";
    EvDebugOutput.changed = true;
}

// The test-play log of an effect on watched pictures of first..last.
void LogPictureWatch(std::int32_t first, std::int32_t last)
{
    // Nothing is logged below debug level 1 or when no picture is watched.
    if (EvDebugOutput.level < 1 || EvDebugOutput.pictureWatches.empty())
        return;
    const std::string effect = Ev_Message(u"Effect");
    // The watches are kept ordered, so this walks exactly the watched numbers from first through
    // last, both included.
    for (auto it = EvDebugOutput.pictureWatches.lower_bound(first);
         it != EvDebugOutput.pictureWatches.end() && *it <= last; ++it) {
        std::string line = Ev_Message(u"# PictureWatch=> %d <%s>", {*it, effect});
        line += "\r\n    ";
        line += Ev_DebugPlaceSuffix();
        AppendDebugLine(line);
    }
}

// Operands are read in the order 3, 4, 2, 7, 6, 5. The two range ends may come in either order,
// and the effect code goes through unchanged.
void PictureEffect(const EventInterpreter& I, const std::vector<std::int32_t>& args, std::int32_t code)
{
    const std::int32_t a = Ev_ReadIntOperand(I, EvCmd_Arg(args, 3));
    const std::int32_t b = Ev_ReadIntOperand(I, EvCmd_Arg(args, 4));
    const std::int32_t frames = Ev_ReadIntOperand(I, EvCmd_Arg(args, 2));
    const std::int32_t p3 = Ev_ReadIntOperand(I, EvCmd_Arg(args, 7));
    const std::int32_t p2 = Ev_ReadIntOperand(I, EvCmd_Arg(args, 6));
    const std::int32_t p1 = Ev_ReadIntOperand(I, EvCmd_Arg(args, 5));
    const std::int32_t first = std::min(a, b);
    const std::int32_t last = std::max(a, b);
    Pic_ApplyEffectRange(first, last, code, p1, p2, p3, frames);
    LogPictureWatch(first, last);
}

void CharacterEffect(EventInterpreter& I, const EventCommand& C, std::int32_t code)
{
    const std::vector<std::int32_t>& args = C.args;
    // When no character matches operand 3, the command ends here without reading any further
    // operand.
    Game_Character* c = Ev_CharacterById(I, EvCmd_Arg(args, 3));
    if (c == nullptr)
        return;
    switch (code) {
    case 0: {
        // Flash: the three colour components are read before the frame count, and both the tick
        // total and the ticks left start at that count.
        c->flashColor = Effect_PackColour(ColourComponent(I, EvCmd_Arg(args, 5)), ColourComponent(I, EvCmd_Arg(args, 6)),
                                          ColourComponent(I, EvCmd_Arg(args, 7)));
        const std::int32_t frames = Ev_ReadIntOperand(I, EvCmd_Arg(args, 2));
        c->flashTicks = frames;
        c->flashLeft = frames;
        return;
    }
    case 1: {
        c->shakeX = Ev_ReadIntOperand(I, EvCmd_Arg(args, 5));
        c->shakeY = Ev_ReadIntOperand(I, EvCmd_Arg(args, 6));
        c->shakeCount = Ev_ReadIntOperand(I, EvCmd_Arg(args, 7));
        // A half period below 1 becomes 1, and the phase starts at twice the half period, e.g.
        // operand 0 gives period 1 and phase 2. Int32_Saturate keeps the doubling from
        // overflowing.
        const std::int32_t half = std::max(Ev_ReadIntOperand(I, EvCmd_Arg(args, 2)), 1);
        c->shakePeriod = half;
        c->shakePhase = Int32_Saturate(std::int64_t{half} * 2);
        return;
    }
    case 2:
    case 3:
        c->blinkColor = Effect_PackColour(ColourComponent(I, EvCmd_Arg(args, 5)), ColourComponent(I, EvCmd_Arg(args, 6)),
                                          ColourComponent(I, EvCmd_Arg(args, 7)));
        c->blinkPeriod = Ev_ReadIntOperand(I, EvCmd_Arg(args, 2));
        c->blinkPhase = 0;
        // Codes 2 and 3 store the same values and differ only in blinkMode, 0 or 1; each restarts
        // the blink at phase 0.
        c->blinkMode = code == 2 ? 0 : 1;
        return;
    case 4: {
        // The new fade starts from the value shown now, so an unfinished fade carries on from
        // where it stands. For example, target 255, start 0, left 3 of 6 gives 255 - 765 / 6 =
        // 128.
        c->fadeStart = Interpolated(c->fadeTarget, c->fadeStart, c->fadeLeft, c->fadeTicks);
        c->fadeTarget = Ev_ReadIntOperand(I, EvCmd_Arg(args, 5));
        const std::int32_t frames = Ev_ReadIntOperand(I, EvCmd_Arg(args, 2));
        c->fadeLeft = frames;
        c->fadeTicks = frames;
        return;
    }
    case 5:
        c->forcedPattern = Ev_ReadIntOperand(I, EvCmd_Arg(args, 5));
        return;
    case 6:
        c->heightOffset = Ev_ReadIntOperand(I, EvCmd_Arg(args, 5));
        return;
    case 7: {
        // Operand 6 (dy) is read before operand 5 (dx).
        const std::int32_t dy = Ev_ReadIntOperand(I, EvCmd_Arg(args, 6));
        const std::int32_t dx = Ev_ReadIntOperand(I, EvCmd_Arg(args, 5));
        c->ShiftBy(dx, dy);
        return;
    }
    case 8:
        // Uses the literal operand, not a value read through Ev_ReadIntOperand, held to 0 or 1.
        c->stepAnim = static_cast<std::uint8_t>(std::clamp(EvCmd_Arg(args, 5), 0, 1));
        return;
    case 50:
    case 51: {
        // The first string is expanded: code 50 takes it as the chip file, and code 51 as an
        // overlay graphic with operand 5.
        const std::string written = C.strings.empty() ? std::string() : C.strings[0];
        const std::string name =
            Ev_ExpandText(written, I.eventId, I.commonEventId, I.mapId, true, false, nullptr, nullptr, false);
        if (code == 50)
            c->ResolveChipFile(name);
        else
            c->SetOverlayGraphic(name, Ev_ReadIntOperand(I, EvCmd_Arg(args, 5)));
        return;
    }
    default:
        return;
    }
}

void ZoomEffect(const EventInterpreter& I, const std::vector<std::int32_t>& args)
{
    // A percentage below 1 becomes 1. Operands are read in the order 7, 2, 6, 5.
    const std::int32_t percent = std::max(Ev_ReadIntOperand(I, EvCmd_Arg(args, 7)), 1);
    const std::int32_t frames = Ev_ReadIntOperand(I, EvCmd_Arg(args, 2));
    const std::int32_t centreY = Ev_ReadIntOperand(I, EvCmd_Arg(args, 6));
    const std::int32_t centreX = Ev_ReadIntOperand(I, EvCmd_Arg(args, 5));
    std::array<std::int32_t, Map_ZoomValueCount>& z = Map_Current().zoom;
    // The old frames left and total are read before the new ones overwrite them, so each start
    // value is the one shown at this moment.
    const std::int64_t left = z[ZoomLeft];
    const std::int64_t total = z[ZoomTotal];
    const std::int32_t shown = Interpolated(z[ZoomTargetPercent], z[ZoomStartPercent], left, total);
    z[ZoomStartPercent] = shown;
    if (shown == 100) {
        // Unzoomed, the centre moves at once and only the percentage is interpolated.
        z[ZoomStartX] = centreX;
        z[ZoomStartY] = centreY;
    } else {
        z[ZoomStartX] = Interpolated(z[ZoomTargetX], z[ZoomStartX], left, total);
        z[ZoomStartY] = Interpolated(z[ZoomTargetY], z[ZoomStartY], left, total);
    }
    z[ZoomTargetX] = centreX;
    z[ZoomTargetY] = centreY;
    z[ZoomTargetPercent] = percent;
    // With 0 frames, left is 0 and the next interpolation already gives the targets.
    z[ZoomLeft] = frames;
    z[ZoomTotal] = frames;
}

// Codes 7 and 8: the characters with ids a..b (either order) get mask flag f.
void MarkCharacters(const EventInterpreter& I, const std::vector<std::int32_t>& args, std::uint8_t f)
{
    std::int32_t a = Ev_ReadIntOperand(I, EvCmd_Arg(args, 3));
    std::int32_t b = Ev_ReadIntOperand(I, EvCmd_Arg(args, 4));
    if (b < a)
        std::swap(a, b);
    Game_Player& player = Player_Get();
    // Ids -3 to -7 address followers 0 to 4, e.g. id -5 gives k 2. Ids beyond the player's
    // follower count are skipped.
    for (std::int64_t id = std::max(a, -7); id <= std::min(b, -3); ++id) {
        const std::size_t k = static_cast<std::size_t>(-3 - id);   // follower -2 - id, at k
        if (k < player.followers.size())
            player.followers[k].maskFlag = f;
    }
    // Id -2 is the player.
    if (a <= -2 && -2 <= b)
        player.maskFlag = f;
    MapState& map = Map_Current();
    // Id -1 is the event running this command, and only when it has an id that is found among the
    // map's events.
    if (a <= -1 && -1 <= b && I.eventId >= 0) {
        const std::int32_t index = MapData_FindEventIndex(map.mapData, I.eventId);
        if (index >= 0 && static_cast<std::size_t>(index) < map.events.size())
            map.events[static_cast<std::size_t>(index)].maskFlag = f;
    }
    // Afterwards every map event whose character id lies in the range gets the flag as well.
    for (Game_Event& event : map.events)
        if (event.characterId >= a && event.characterId <= b)
            event.maskFlag = f;
}

void MaskEffect(EventInterpreter& I, const EventCommand& C, std::int32_t code)
{
    const std::vector<std::int32_t>& args = C.args;
    switch (code) {
    case 0:
    case 1:
    case 2: {
        // Code 0 covers every picture number without reading operands 3 and 4.
        std::int32_t first = std::numeric_limits<std::int32_t>::min() + 1;
        std::int32_t last = std::numeric_limits<std::int32_t>::max() - 1;
        if (code != 0) {
            const std::int32_t a = Ev_ReadIntOperand(I, EvCmd_Arg(args, 3));
            const std::int32_t b = Ev_ReadIntOperand(I, EvCmd_Arg(args, 4));
            first = std::min(a, b);
            last = std::max(a, b);
        }
        const std::int32_t frames = Ev_ReadIntOperand(I, EvCmd_Arg(args, 2));
        const std::int32_t p3 = Ev_ReadIntOperand(I, EvCmd_Arg(args, 7));
        const std::int32_t p2 = Ev_ReadIntOperand(I, EvCmd_Arg(args, 6));
        const std::int32_t p1 = Ev_ReadIntOperand(I, EvCmd_Arg(args, 5));
        // Code 0 also clears every mask entry after the pictures are updated.
        Pic_ApplyEffectRange(first, last, code == 1 ? PictureMaskOn : PictureMaskOff, p1, p2, p3, frames);
        if (code == 0)
            Mask_ClearAll();
        return;
    }
    case 3:
    case 4: {
        const int value = code == 3 ? 0 : 1;
        // On first use the mask screen is opened and an entry of value 0 is applied before the
        // paint. The flag keeps later calls from opening it again.
        if (MaskList.MaskScreenOpen == 0) {
            MdLib::OpenMaskScreen();
            MaskList.MaskScreenOpen = 1;
            Mask_ApplyEntry(-1, -1, -1, 0, std::string());
        }
        MdLib::PaintMaskScreen(value);
        Mask_ApplyEntry(-1, -1, -1, value, std::string());
        return;
    }
    case 5:
    case 6: {
        const std::string written = C.strings.empty() ? std::string() : C.strings[0];
        const std::string name =
            Ev_ExpandText(written, I.eventId, I.commonEventId, I.mapId, true, false, nullptr, nullptr, false);
        const std::int32_t y = Ev_ReadIntOperand(I, EvCmd_Arg(args, 6));
        const std::int32_t x = Ev_ReadIntOperand(I, EvCmd_Arg(args, 5));
        // Code 5 draws with mode 0 and code 6 with mode 1. Operand 7 is passed as a literal.
        Mask_LoadAndDraw(x, y, code == 5 ? 0 : 1, EvCmd_Arg(args, 7), name);
        return;
    }
    case 7:
    case 8:
        MarkCharacters(I, args, code == 7 ? 1 : 0);
        return;
    case 9:
        // Codes 9 and 10 switch the tile mask setting on and off.
        SystemState.tileMaskSetting = 1;
        return;
    case 10:
        SystemState.tileMaskSetting = 0;
        return;
    default:
        return;
    }
}

}  // namespace

std::int32_t Effect_PackColour(std::int32_t r, std::int32_t g, std::int32_t b)
{
    // Each component is clamped and shifted into 0 to 200. For example, (-100, 0, 100) packs to 0
    // x 65536 + 100 x 256 + 200 = 25800.
    auto held = [](std::int32_t v) { return std::clamp(v, -100, 100) + 100; };
    return held(r) * 65536 + held(g) * 256 + held(b);
}

bool EvCmd_Effect(EventInterpreter& I)
{
    if (I.currentCommand == nullptr)
        return true;
    const EventCommand& C = *I.currentCommand;
    // The flag word is a literal. For example, 0x23 gives kind 3 and code 2.
    const std::int32_t flags = EvCmd_Arg(C.args, 1);
    const int kind = flags & 15;
    const std::int32_t code = (flags >> 4) & 0xFF;
    switch (kind) {
    case KindPictures:
        PictureEffect(I, C.args, code);
        break;
    case KindCharacter:
        CharacterEffect(I, C, code);
        break;
    case KindZoom:
        // Only zoom code 0 does anything.
        if (code == 0)
            ZoomEffect(I, C.args);
        break;
    case KindMask:
        MaskEffect(I, C, code);
        break;
    default:
        break;
    }
    // The command never waits: it always lets the interpreter go on to the next command.
    return true;
}

void EvCmdEffect_Register()
{
    // Until this runs, the dispatcher has no handler for command 290.
    EvHandlers.EvCmd_Effect = &EvCmd_Effect;
}
