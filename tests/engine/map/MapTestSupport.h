#pragma once

// Ground for the character and map tests: the basic data at its defaults (chip size 32,
// 60 frames per second, eight movement directions, three patterns), a current map of
// 20 x 15 empty tiles whose flag words all pass, a fresh player, no hooks, and the error
// window's lines collected. Every test starts from this state and restores it after.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "data/BasicGameData.h"
#include "data/DataFile.h"
#include "data/EngineSettings.h"
#include "interpreter/InterpreterServices.h"
#include "interpreter/VariableStore.h"
#include "map/Game_Player.h"
#include "map/MapHooks.h"
#include "map/MapState.h"

namespace maptest {

inline std::vector<std::string> ErrorLines;

inline void CollectError(bool, const std::string& first, const std::string& second, const std::string& third)
{
    ErrorLines.push_back(first);
    ErrorLines.push_back(second);
    ErrorLines.push_back(third);
}

// Tile cell of base tile n (tile id n + 32).
inline constexpr std::int32_t Tile(int n)
{
    return n;
}

// Makes the current map one of w x h empty tiles, map number 1, with 64 tile flag words
// of 0.
inline void ResetCurrentMap(std::int32_t w, std::int32_t h)
{
    MapState& map = Map_Current();
    map = MapState{};
    map.mapNumber = 1;
    map.mapData.header.width = w;
    map.mapData.header.height = h;
    MapData_ResizeLayers(map.mapData);
    map.tileFlags.assign(64, 0);
}

class MapFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedLanguage_ = EngineSettings.language;
        EngineSettings.language = 0;   // a message is its catalogue key
        BasicGameData_SetDefaults(BasicGameData);
        SaveFormatVersion = SaveFormat_Unset;
        SaveTextIsUtf8 = true;
        Ev_ResetServices();
        EvServices.ErrWin_Show = &CollectError;
        ErrorLines.clear();
        MapHooks_Reset();
        ResetMap(20, 15);
        Player_Reset();
    }

    void TearDown() override
    {
        Map_Current() = MapState{};
        Ev_ResetServices();
        MapHooks_Reset();
        BasicGameData_SetDefaults(BasicGameData);
        SaveFormatVersion = SaveFormat_Unset;
        SaveTextIsUtf8 = true;
        VariableStore_SetSystemValueHooks(VariableStoreHooks{});
        Player_Reset();
        EngineSettings.language = savedLanguage_;
        SaveStreamCursor = SaveStreamCursorRecord{};
    }

    // A current map of w x h empty tiles, map number 1, 64 flag words and terrain tags of 0.
    static void ResetMap(std::int32_t w, std::int32_t h)
    {
        ResetCurrentMap(w, h);
        Map_Current().terrainTags.assign(64, 0);
    }

    // Sets the cell of tile (tx, ty) on a layer to base tile n and its flag word.
    static void SetTile(int layer, int tx, int ty, int n, std::int32_t flags)
    {
        MapState& map = Map_Current();
        map.mapData.layers[static_cast<std::size_t>(layer)][static_cast<std::size_t>(tx)][static_cast<std::size_t>(ty)] =
            Tile(n);
        map.tileFlags[static_cast<std::size_t>(n + 32)] = flags;
    }

    static void SetOption(int index, std::uint8_t value)
    {
        BasicGameData.options[static_cast<std::size_t>(index)] = value;
    }

    // A character built after the options are set, standing at half-tile (x, y).
    static Game_Character At(std::int32_t x, std::int32_t y)
    {
        Game_Character c;
        c.characterId = 50;
        c.posX = x;
        c.posY = y;
        c.drawX = x * 64;
        c.drawY = y * 64;
        return c;
    }

    // A writer buffer for the save stream.
    std::vector<std::uint8_t> buffer_ = std::vector<std::uint8_t>(1 << 20);

    void StartWrite()
    {
        SaveStreamCursor = SaveStreamCursorRecord{};
        SaveStreamCursor.buffer = buffer_.data();
        SaveStreamCursor.size = static_cast<std::int32_t>(buffer_.size());
    }

    std::vector<std::uint8_t> Written() const
    {
        return std::vector<std::uint8_t>(buffer_.begin(), buffer_.begin() + SaveStreamCursor.offset);
    }

    // Points the stream reader at bytes (which must outlive the read).
    static void StartRead(std::vector<std::uint8_t>& bytes, std::size_t size)
    {
        SaveStreamCursor = SaveStreamCursorRecord{};
        SaveStreamCursor.buffer = bytes.data();
        SaveStreamCursor.size = static_cast<std::int32_t>(size);
    }

private:
    int savedLanguage_ = 1;
};

}  // namespace maptest
