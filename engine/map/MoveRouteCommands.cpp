// The table of route commands: what each code does to the character. Steps go through
// the virtual StepDirection, so a map event takes its own steps (which may start it
// against the player) wherever a route moves it. Value operands are variable ids read
// through the variable store; the speed, frequency and animation-speed codes take their
// operand as written.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "data/Database.h"
#include "data/Random.h"
#include "interpreter/VariableStore.h"
#include "map/Game_Character.h"
#include "map/MapHooks.h"
#include "map/MapState.h"
#include "map/MoveRoute.h"

namespace {

// The game data version from which the rest-pattern codes set the pattern too.
constexpr int VersionRestSetsPattern = 306;
// System-database type of the graphic names of code 44.
constexpr std::int32_t GraphicNameType = 8;
// Sound kind of a sound effect, and the fade a route plays it with.
constexpr std::int32_t SoundKindEffect = 2;
constexpr std::int32_t RouteSoundFade = 1;

std::int32_t Raw(const std::vector<std::int32_t>& operands, std::size_t i)
{
    return i < operands.size() ? operands[i] : 0;
}

std::int32_t Value(const std::vector<std::int32_t>& operands, std::size_t i)
{
    return i < operands.size() ? Var_GetInt(operands[i]) : 0;
}

void Face(Game_Character& c, int d)
{
    if (c.directionFix == 0)
        c.direction = static_cast<std::int16_t>(d);
}

// The diagonal faces: the diagonal itself with eight-direction graphics; otherwise the
// horizontal side when facing the opposite horizontal, else the vertical one.
void FaceDiagonal(Game_Character& c, int diagonal)
{
    int d = 0;
    if (c.eightDirGraphic != 0)
        d = diagonal;
    else if (diagonal == 1 || diagonal == 7)
        d = c.direction == 6 ? 4 : (diagonal == 1 ? 2 : 8);
    else
        d = c.direction == 4 ? 6 : (diagonal == 3 ? 2 : 8);
    Face(c, d);
}

void FaceRandom(Game_Character& c)
{
    static constexpr int Straight[4] = {8, 6, 4, 2};
    static constexpr int Diagonal[4] = {1, 3, 7, 9};
    const int directions = Chr_Option(2);
    if (directions == 8) {
        const int r = Rng_Generate(Rng_ModeDraw) & 7;
        if (r < 4)
            Face(c, Straight[r]);
        else
            FaceDiagonal(c, Diagonal[r - 4]);
    } else if (directions == 4) {
        Face(c, Straight[Rng_Generate(Rng_ModeDraw) & 3]);
    }
}

void SetRestPattern(Game_Character& c, int value)
{
    c.restPattern = static_cast<std::int16_t>(value);
    if (Chr_DataVersion() >= VersionRestSetsPattern)
        c.pattern = static_cast<std::int16_t>(value);
}

void WriteVariable(std::int32_t target, std::int32_t value)
{
    Var_SetInt(target, value);
    Map_Current().refreshRequest = 1;
}

}  // namespace

MoveRouteCommandClass MoveRoute_CommandClass(std::uint8_t code)
{
    if (code <= 7 || (code >= 16 && code <= 21) || code == 53 || code == 54)
        return MoveRouteCommandClass::Move;
    if (code <= 27)
        return MoveRouteCommandClass::Turn;
    return MoveRouteCommandClass::Setting;
}

void MoveRoute_Execute(Game_Character& c, std::uint8_t code, const std::vector<std::int32_t>& operands)
{
    static constexpr int StepDirections[8] = {2, 4, 6, 8, 1, 3, 7, 9};
    switch (code) {
    case 0: case 1: case 2: case 3: case 4: case 5: case 6: case 7:
        c.StepDirection(StepDirections[code], true);
        break;
    case 8: Face(c, 2); break;
    case 9: Face(c, 4); break;
    case 10: Face(c, 6); break;
    case 11: Face(c, 8); break;
    case 12: FaceDiagonal(c, 1); break;
    case 13: FaceDiagonal(c, 3); break;
    case 14: FaceDiagonal(c, 7); break;
    case 15: FaceDiagonal(c, 9); break;
    case 16: c.StepRandom(); break;
    case 17: c.StepTowardPlayer(); break;
    case 18: c.StepAwayFromPlayer(); break;
    case 19:
        if (c.direction >= 1 && c.direction <= 9 && c.direction != 5)
            c.StepDirection(c.direction, false);
        break;
    case 20: c.StepBackward(); break;
    case 21: c.JumpBy(Value(operands, 0), Value(operands, 1)); break;
    case 22: c.TurnRight(); break;
    case 23: c.TurnLeft(); break;
    case 24:
        if ((Rng_Generate(Rng_ModeDraw) & 1) == 0)
            c.TurnRight();
        else
            c.TurnLeft();
        break;
    case 25: FaceRandom(c); break;
    case 26: c.TurnTowardPlayer(); break;
    case 27: c.TurnAwayFromPlayer(); break;
    case 28: WriteVariable(Raw(operands, 0), Value(operands, 1)); break;
    case 29: c.moveSpeed = static_cast<std::int16_t>(Raw(operands, 0)); break;
    case 30: c.moveFrequency = static_cast<std::int16_t>(Raw(operands, 0)); break;
    case 31: c.animSpeed = static_cast<std::int16_t>(Raw(operands, 0)); break;
    case 32: c.stepAnim = 1; break;
    case 33: c.stepAnim = 0; break;
    case 34: c.walkAnim = 1; break;
    case 35: c.walkAnim = 0; break;
    case 36: c.directionFix = 1; break;
    case 37: c.directionFix = 0; break;
    case 38: c.through = 1; break;
    case 39: c.through = 0; break;
    case 40: c.onTop = 1; break;
    case 41: c.onTop = 0; break;
    case 44:
        c.ResolveChipFile(Db_GetString(SystemDatabase, GraphicNameType, Value(operands, 0), 0));
        break;
    case 45: c.opacity = static_cast<std::int16_t>(std::clamp(Value(operands, 0), 0, 255)); break;
    case 46:
        if (MapHooks.playSound != nullptr)
            MapHooks.playSound(SoundKindEffect, Value(operands, 0), RouteSoundFade, 0, -1);
        break;
    case 47: c.waitTicks = Value(operands, 0); break;
    case 48: c.stepSize = 1; break;
    case 49: c.stepSize = 2; break;
    case 50: SetRestPattern(c, 0); break;
    case 51: SetRestPattern(c, 1); break;
    case 52: SetRestPattern(c, 2); break;
    case 53: c.StepToward(true, Value(operands, 0), 0); break;
    case 54: c.StepToward(false, Value(operands, 0), Value(operands, 1)); break;
    case 55: {
        // The source is read first (a random operand draws in that order); the sum wraps
        // as 32-bit arithmetic does.
        const std::int64_t source = Value(operands, 1);
        const std::int64_t current = Value(operands, 0);
        WriteVariable(Raw(operands, 0), static_cast<std::int32_t>(static_cast<std::uint32_t>(source + current)));
        break;
    }
    case 56: SetRestPattern(c, 3); break;
    case 57: SetRestPattern(c, 4); break;
    case 58: c.heightOffset = Value(operands, 0); break;
    default:
        // 42, 43 and 59 and above do nothing.
        break;
    }
}
