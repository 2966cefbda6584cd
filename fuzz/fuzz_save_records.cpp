// The save records of the running game's state, which a save or a game snapshot reads
// through the save stream: the game-system state (SysState_SaveRead), one character
// (Game_Character::SaveRead), the player with its followers (Game_Player::SaveRead), the
// current map with its events (Map_RestoreEvents) and the picture list (PicList_SaveRead,
// without loading images). A leading byte chooses the record (modulo 5); a second one the
// save's format version (low six bits: 90 + value, so every version step of the records
// from 90 to 153; bit 6: the current version) and bit 7 a code-page save; the rest is the
// record, read against a small loaded game. Texts of older saves go through the same
// upgrade of control sequences the save reader installs.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "FuzzGame.h"
#include "data/BasicGameData.h"
#include "data/DatabaseSave.h"
#include "map/GameSystemState.h"
#include "map/Game_Character.h"
#include "map/Game_Player.h"
#include "map/MapHooks.h"
#include "map/MapState.h"
#include "picture/Picture.h"
#include "picture/PictureList.h"
#include "picture/PictureSave.h"

namespace {

// The map every input starts from: 20 x 15 empty cells, map number 1, 64 flag words.
void ResetMap()
{
    MapState& map = Map_Current();
    map = MapState{};
    map.mapNumber = 1;
    map.mapData.header.width = 20;
    map.mapData.header.height = 15;
    MapData_ResizeLayers(map.mapData);
    map.tileFlags.assign(64, 0);
    map.terrainTags.assign(64, 0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::SetUpGameFolder();
    fuzz::LoadSmallGame();
    BasicGameData_SetDefaults(BasicGameData);
    MapHooks_Reset();
    return 0;
}

static bool RunOne(const std::uint8_t* data, std::size_t size)
{
    fuzz::Input input(data, size);
    const std::uint8_t reader = input.Byte();
    const std::uint8_t format = input.Byte();
    std::vector<std::uint8_t> save = input.Rest();

    SaveFormatVersion = (format & 0x40) != 0 ? SysState_SaveVersion : 90 + (format & 0x3F);
    SaveTextIsUtf8 = (format & 0x80) == 0;
    const std::int32_t language = EngineSettings.language;
    SaveStreamCursor = SaveStreamCursorRecord{};
    SaveStreamCursor.buffer = save.data();
    SaveStreamCursor.size = static_cast<std::int32_t>(save.size());
    bool read = false;
    switch (reader % 5) {
    case 0: {
        GameSystemState state;
        read = SysState_SaveRead(state);
        break;
    }
    case 1: {
        Game_Character character;
        read = character.SaveRead();
        break;
    }
    case 2:
        Player_Reset();
        read = Player_Get().SaveRead();
        Player_Reset();
        break;
    case 3:
        ResetMap();
        read = Map_RestoreEvents(false);
        ResetMap();
        break;
    default: {
        PictureList list;
        read = PicList_SaveRead(list, false);
        PicList_Destroy(list);
        break;
    }
    }
    // With MD_FUZZ_REPORTS set, the reader's answer is printed.
    static const bool print = getenv("MD_FUZZ_REPORTS") != nullptr;
    if (print)
        fprintf(stderr, "report record %d version %d: %s, overrun %d, offset %d of %d\n", reader % 5,
                SaveFormatVersion, read ? "read" : "refused", SaveStreamCursor.overrun,
                SaveStreamCursor.offset, SaveStreamCursor.size);
    SaveStreamCursor = SaveStreamCursorRecord{};
    SaveFormatVersion = SaveFormat_Unset;
    SaveTextIsUtf8 = true;
    // A saved language switches the messages; the next input starts from the same one.
    EngineSettings.language = language;
    return true;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return fuzz::RunChecked([&] { return RunOne(data, size); });
}
