// The player's part of the save file: its own character record, the followers, the step
// trail and (from version 138) the pixel-shift histories. Counts are checked against the
// bytes left before anything is sized from them.

#include <algorithm>
#include <cstdint>

#include "data/DataFile.h"
#include "map/Game_Player.h"
#include "map/MapSaveIo.h"

namespace {

// The first save version that keeps the shift histories.
constexpr std::int32_t VersionShiftHistory = 138;

}  // namespace

bool Game_Player::SaveWrite() const
{
    using namespace MapSave;
    Game_Character::SaveWrite();
    PutI32(Player_FollowerCount);
    for (int k = 0; k < Player_FollowerCount; ++k) {
        if (static_cast<std::size_t>(k) < followers.size())
            followers[static_cast<std::size_t>(k)].SaveWrite();
        else
            Game_Character().SaveWrite();
    }
    PutU8(playerSpareFlag);
    PutU8(trailChanged);
    PutI32(static_cast<std::int32_t>(trail.size()));
    for (const std::int32_t entry : trail)
        PutI32(entry);
    const std::size_t pairs = std::min(shiftHistX.size(), shiftHistY.size());
    PutI32(static_cast<std::int32_t>(pairs));
    for (std::size_t i = 0; i < pairs; ++i) {
        PutI32(shiftHistX[i]);
        PutI32(shiftHistY[i]);
    }
    return SaveStreamCursor.overrun == 0;
}

bool Game_Player::SaveRead()
{
    using namespace MapSave;
    if (!Game_Character::SaveRead())
        return false;
    std::int32_t count = 0;
    // Every follower's record must be there before the list grows to the count.
    if (!I32(count) || count < 0 || !Fits(count, Chr_MinSavedRecordBytes)) {
        SaveStreamCursor.overrun = 1;
        return false;
    }
    followers.resize(static_cast<std::size_t>(count));
    for (Game_Character& follower : followers)
        if (!follower.SaveRead())
            return false;
    std::int32_t n = 0;
    if (!U8(playerSpareFlag) || !U8(trailChanged) || !I32(n))
        return false;
    if (n < 0 || !Fits(n, 4)) {
        SaveStreamCursor.overrun = 1;
        return false;
    }
    trail.assign(static_cast<std::size_t>(n), 0);
    for (std::int32_t& entry : trail)
        if (!I32(entry))
            return false;
    if (Version() < VersionShiftHistory)
        return true;
    std::int32_t m = 0;
    if (!I32(m))
        return false;
    if (m < 1) {
        shiftHistX.clear();
        shiftHistY.clear();
        return true;
    }
    if (!Fits(m, 8))
        return false;
    shiftHistX.assign(static_cast<std::size_t>(m), 0);
    shiftHistY.assign(static_cast<std::size_t>(m), 0);
    for (std::size_t i = 0; i < static_cast<std::size_t>(m); ++i)
        if (!I32(shiftHistX[i]) || !I32(shiftHistY[i]))
            return false;
    return true;
}
