#pragma once

// One character on the current map: the player, one of its five followers or a map
// event. A character has two positions: `posX`/`posY` on the half-tile grid, which a
// step changes at once, and `drawX`/`drawY` in quarter pixels, which glide after it frame
// by frame. Everything that moves a character (steps, random and chasing moves, turns,
// jumps, pixel shifts) lives here so that the player, the followers and the events share
// one set of rules; Game_Player and Game_Event only add what is theirs.
//
// The character also answers the variable store's character values (VarCharacter), so
// the store reads and writes positions, heights, directions and chip files directly.
// Main thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "data/EventCommand.h"
#include "interpreter/VariableStore.h"

struct CharSprite;

// ---- the units the basic data chooses ----

// The chip size C in pixels: option byte 0 when it is 16, 32, 40 or 48, else 32.
int Chr_ChipSize();
// The frame factor F: ticks of 1/60 s per game frame (at least 1).
int Chr_FrameFactor();
// Basic-data option byte n, 0 when the data holds none.
int Chr_Option(int n);
// The animation patterns of a chip sheet (option byte 7: 3 or 5). A value below 1 would
// leave a sheet without columns; such data counts as 3.
int Chr_PatternCount();
// The game data version (10000 when the data leaves it unset).
int Chr_DataVersion();
// Speed table entry (quarter pixels per tick) for move speed 0..6 of the party or events.
int Chr_SpeedTable(bool party, int speed);
// The animation threshold for animSpeed (0..6); the five-pattern adjustment is applied
// the first time a character updates.
int Chr_AnimThreshold(int animSpeed);

// Strings of a character's save record are stored with a 16-bit length (counting the
// terminating zero): a longer text could never be read back.
inline constexpr std::size_t Chr_MaxSavedTextBytes = 32766;
// The fewest bytes one character record can take (rows 1 to 14 with empty routes and an
// empty name): a count of records is checked against it before a list grows to it.
inline constexpr std::int64_t Chr_MinSavedRecordBytes = 4 * 4 + 1 + 4 + 3 + 4 * 2 + 2 + 2 * 10 + 6 * 2 + 3 + 4;

struct Game_Character : public VarCharacter {
    std::string graphicFile;
    std::int32_t characterId = -2;
    std::int32_t posX = 0;
    std::int32_t posY = 0;
    std::int32_t drawX = 0;
    std::int32_t drawY = 0;
    std::int32_t pageGraphic = -1;
    std::int16_t opacity = 255;
    std::int16_t blendMode = 0;
    std::int16_t direction = 2;
    std::int16_t pattern = 1;
    std::int16_t restPattern = 1;
    std::int16_t pageDirection = 2;
    std::int16_t chipLayout = 0;
    std::uint8_t forcedRoute = 0;
    std::uint8_t through = 0;
    std::uint8_t isPartyLeader = 0;
    std::uint8_t eightDirGraphic = 0;
    std::int16_t moveType = 0;
    std::int16_t moveSpeed = 3;
    std::int16_t animSpeed = 2;
    std::int16_t moveFrequency = 6;
    std::int16_t animStep = 0;
    std::int16_t animBase = 1;
    std::int32_t idleTicks = 0;
    std::int32_t jumpLeft = 0;
    std::int32_t jumpPeak = 0;
    std::int32_t waitTicks = 0;
    std::int32_t drawPhase = 0;
    MoveRoute route{0, 3, 3, 3, 3, 2, {}};
    MoveRoute savedRoute{0, 3, 3, 3, 3, 2, {}};
    std::int16_t routeIndex = 0;
    std::int16_t savedRouteIndex = 0;
    std::uint8_t walkAnim = 1;
    std::uint8_t stepAnim = 0;
    std::uint8_t directionFix = 0;
    std::uint8_t onTop = 0;
    std::uint8_t spareFlag = 0;
    std::int32_t stepSize = 1;
    std::uint8_t upperHalf = 0;
    std::uint8_t diagonalSlide = 0;
    std::uint8_t chaseSlide = 0;
    std::int16_t preparedPageByte = -1;
    std::uint8_t erased = 0;
    std::uint8_t isFollower = 0;
    std::uint8_t trailChanged = 0;
    std::uint8_t moving = 0;
    std::uint8_t movingBefore = 0;
    std::int32_t heightOffset = 0;
    std::vector<std::int32_t> extraValues;
    std::int32_t cellWidth = 0;
    std::int32_t cellHeight = 0;
    std::int32_t flashColor = 0;
    std::int32_t flashTicks = 1;
    std::int32_t flashLeft = 0;
    std::int32_t shakeX = 0;
    std::int32_t shakeY = 0;
    std::int32_t shakeCount = 0;
    std::int32_t shakePeriod = 1;
    std::int32_t shakePhase = 0;
    std::int32_t shakeOffsetX = 0;
    std::int32_t shakeOffsetY = 0;
    std::int32_t blinkColor = 0;
    std::int32_t blinkPeriod = 0;
    std::int32_t blinkPhase = 0;
    std::int32_t blinkMode = 0;
    std::int32_t lastStepDir = 0;
    std::uint8_t movingBefore2 = 0;
    std::vector<std::uint8_t> pageBytes{0};
    std::vector<std::int32_t> trail;
    std::int32_t fadeTarget = 0;
    std::int32_t fadeStart = 0;
    std::int32_t fadeLeft = 0;
    std::int32_t fadeTicks = 0;
    std::vector<std::string> overlays;
    std::int32_t forcedPattern = 0;
    std::int32_t drawSwitch = 0;
    std::int32_t overlaysChanged = 0;
    std::uint8_t maskFlag = 0;
    CharSprite* sprite = nullptr;   // not owned: the drawing record that last drew it
    std::int32_t offsetX = 0;
    std::int32_t offsetY = 0;
    std::int32_t shifted = 0;
    std::int32_t shiftCrossed = 0;
    std::int32_t shiftAskedX = 0;
    std::int32_t shiftAskedY = 0;
    std::int32_t shiftDoneX = 0;
    std::int32_t shiftDoneY = 0;
    // The shifts of one frame: asked and done afresh each frame.
    void ClearFrameShifts()
    {
        shifted = 0;
        shiftCrossed = 0;
        shiftAskedX = 0;
        shiftAskedY = 0;
        shiftDoneX = 0;
        shiftDoneY = 0;
    }
    std::int32_t shiftPrevX = 0;
    std::int32_t shiftPrevX2 = 0;
    std::int32_t shiftPrevY = 0;
    std::int32_t shiftPrevY2 = 0;
    std::vector<std::int32_t> shiftHistX;
    std::vector<std::int32_t> shiftHistY;
    std::uint8_t shiftRecorded = 0;
    double animTime = 0;

    Game_Character();
    Game_Character(const Game_Character&) = default;
    Game_Character& operator=(const Game_Character&) = default;
    Game_Character(Game_Character&&) = default;
    Game_Character& operator=(Game_Character&&) = default;
    ~Game_Character() override = default;

    // Step size, upper-half rule and the animation base from the basic data.
    void ApplyMoveSettings();

    // ---- save record ----
    bool SaveWrite() const;
    // Reads the record at the SaveStreamCursor into this character; false (overrun flag
    // set) when the stream ends inside it. Fields read so far stay.
    bool SaveRead();

    // ---- motion ----
    bool UpdateMoving();
    void UpdateStep();
    void InterpolateStep();
    void JumpBy(std::int32_t dx, std::int32_t dy);
    void MoveTo(std::int32_t x, std::int32_t y, int halfUnits);
    int GetScreenX(bool wrap) const;
    int GetScreenY(bool wrap) const;
    int GetScreenZ() const;

    // ---- passability and steps ----
    bool CanMove(std::int32_t x, std::int32_t y, int direction) const;
    bool StepDown(bool turnFirst);
    bool StepLeft(bool turnFirst);
    bool StepRight(bool turnFirst);
    bool StepUp(bool turnFirst);
    bool StepDownLeft(bool turnFirst);
    bool StepDownRight(bool turnFirst);
    bool StepUpLeft(bool turnFirst);
    bool StepUpRight(bool turnFirst);
    // The step of numpad direction d (1 to 9 but 5); false for any other d. Random,
    // chasing and backward moves step through it, so a map event puts its own step
    // (which may start it against the player) in their place.
    virtual bool StepDirection(int d, bool turnFirst);
    void StepBackward();

    // ---- random, chasing and turning ----
    void StepRandom();
    void StepTowardPlayer();
    void StepAwayFromPlayer();
    void StepToward(bool byCharacter, std::int32_t a, std::int32_t b);
    void TurnRight();
    void TurnLeft();
    void TurnTowardPlayer();
    void TurnAwayFromPlayer();
    void FaceByVector(std::int32_t dx, std::int32_t dy);

    // ---- move routes (MoveRoute.cpp) ----
    // One frame of the route of a map event whose movement type is custom.
    void RunEventMoveRoute();
    // One frame of the route of the player, a follower or any character with a forced
    // route; it may run while jumping or gliding when the route-immediate switch is set.
    void RunPartyMoveRoute();
    // Installs a forced route (the move-route command): the normal route is kept aside
    // until the forced one ends, and the first frame of the new route runs at once.
    void StartForcedRoute(const MoveRoute& newRoute);

    // ---- chip graphic, overlays, pixel shifts ----
    void ResolveChipFile(const std::string& name);
    void SetOverlayGraphic(const std::string& name, int layer);
    void ShiftBy(std::int32_t dx, std::int32_t dy) override;

    // ---- the character values of the variable store ----
    void Refresh(std::int32_t) override {}
    std::int32_t HalfTileX() const override { return posX; }
    std::int32_t HalfTileY() const override { return posY; }
    void SetHalfTileX(std::int32_t value) override { posX = value; }
    void SetHalfTileY(std::int32_t value) override { posY = value; }
    std::int32_t Height() const override { return heightOffset; }
    void SetHeight(std::int32_t value) override { heightOffset = value; }
    bool HasShadowNumber() const override { return !pageBytes.empty(); }
    std::uint8_t ShadowNumber() const override { return pageBytes.empty() ? 0 : pageBytes[0]; }
    void SetShadowNumber(std::uint8_t value) override
    {
        if (!pageBytes.empty())
            pageBytes[0] = value;
    }
    std::int32_t Direction() const override { return direction; }
    void SetDirection(std::int32_t value) override { direction = static_cast<std::int16_t>(value); }
    bool HasDiagonalDirections() const override { return eightDirGraphic != 0; }
    std::int32_t OffsetX() const override { return offsetX; }
    std::int32_t OffsetY() const override { return offsetY; }
    std::string ChipFile() const override { return graphicFile; }
    void SetChipFileFromText(const std::string& text) override;

private:
    // The player's control moves the camera by its own step as a shift does.
    friend struct Game_Player;

    void AfterStraightStep(int d, bool resetsIdle);
    bool StraightStep(int d, bool turnFirst, bool resetsIdle);
    bool StepDiagonal(int d, bool turnFirst);
    bool Record(int d);
    void ChaseToward(std::int32_t tx, std::int32_t ty);
    void OffsetXCheck();
    void OffsetYCheck();
    void FollowCamera(std::int32_t oldDrawX, std::int32_t oldDrawY);
};

// The party's step recorder (Game_Player::RecordStep); the player installs it.
void Chr_RecordLeaderStep(Game_Character& leader, int direction);
