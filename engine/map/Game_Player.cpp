// The player's record and construction, and the step trail its followers read.

#include "map/Game_Player.h"

#include <memory>

#include "map/MapHooks.h"

namespace {

// Holds the one player. It stays empty until Player_Get first asks for it or Player_Reset replaces
// it.
std::unique_ptr<Game_Player>& PlayerSlot()
{
    static std::unique_ptr<Game_Player> player;
    return player;
}

}  // namespace

Game_Player::Game_Player()
{
    ApplyMoveSettings();
    graphicFile.clear();
    isPartyLeader = 1;
    diagonalSlide = 1;
    // Without a partyDisplayByte hook, byte 0 is 0.
    pageBytes[0] = static_cast<std::uint8_t>(MapHooks.partyDisplayByte != nullptr ? MapHooks.partyDisplayByte() : 0);
    preparedPageByte = -1;
    trailChanged = 0;
    trail.clear();
    shiftHistX.clear();
    shiftHistY.clear();
    route.commands.clear();
    movedThisFrame = 0;
    playerSpareFlag = 0;
    betweenSquares = 0;
    followers.resize(Player_FollowerCount);
    for (int k = 1; k <= Player_FollowerCount; ++k) {
        Game_Character& follower = followers[static_cast<std::size_t>(k - 1)];
        // Followers get the ids -3 to -7 (k = 1 gives -3), which keeps them apart from the -1 of a
        // default event.
        follower.characterId = -2 - k;
        follower.through = 1;
        follower.isFollower = 1;
    }
}

void Game_Player::RecordStep(int direction)
{
    Chr_RecordLeaderStep(*this, direction);
}

void Chr_RecordLeaderStep(Game_Character& leader, int direction)
{
    // In formation the step is held instead of queued: every follower reads heldStep and the trail
    // gets no new entry.
    if (auto* player = dynamic_cast<Game_Player*>(&leader); player != nullptr && player->formation != 0) {
        player->heldStep = direction;
        player->trailChanged = 1;
        return;
    }
    // The newest step goes to the front, so trail[j] is the step taken j steps ago.
    // UpdateFollowers reads follower k at k times the spacing and drops the oldest entry.
    leader.trail.insert(leader.trail.begin(), direction);
    leader.trailChanged = 1;
}

Game_Player& Player_Get()
{
    std::unique_ptr<Game_Player>& slot = PlayerSlot();
    if (!slot)
        slot = std::make_unique<Game_Player>();
    return *slot;
}

Game_Character* Player_PartyMember(std::int32_t k)
{
    Game_Player& player = Player_Get();
    if (k == 0)
        return &player;
    // 0 is the player and 1 up to the number of followers are the followers; any other k gives
    // null.
    if (k >= 1 && static_cast<std::size_t>(k) <= player.followers.size())
        return &player.followers[static_cast<std::size_t>(k - 1)];
    return nullptr;
}

void Player_Reset()
{
    // Any reference that Player_Get or Player_PartyMember returned earlier points into the old
    // object, which this assignment destroys.
    PlayerSlot() = std::make_unique<Game_Player>();
}
