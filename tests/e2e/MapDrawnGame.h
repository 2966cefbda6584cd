#pragma once

// The game of the composed-frame map test, shared by the end-to-end tests that play it
// on either back end: a 20 x 15 map over a base image of 16 tiles, one 3-frame autotile
// and the player's 96 x 128 sheet, with the picture of its frame composed from the
// generated images (see MapEndToEndTest.cpp for the arithmetic).

#include <array>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "EndToEndSupport.h"
#include "ImageWriter.h"
#include "PlayableGameWriter.h"
#include "TerrainImageWriter.h"

namespace map_game {

using GameData::RgbaImage;
namespace fs = std::filesystem;

constexpr int T = 32;
constexpr int Frames = 3;   // the autotile's animation frames
constexpr int StartX = 6;
constexpr int StartY = 5;

// A 20 x 15 map's three layers; cell (x, y) at x * 15 + y.
struct Layers {
    std::array<std::vector<std::int32_t>, 3> cells;
    Layers()
    {
        for (auto& layer : cells)
            layer.assign(20 * 15, 0);
    }
    std::int32_t& At(int layer, int x, int y) { return cells[static_cast<std::size_t>(layer)][x * 15 + y]; }
};

// The game of the drawn-frame test: base image of 16 tiles (tile 0 empty), one 3-frame
// autotile, the player's sheet given by "Game.dat" text 2 (4-direction sheets, no
// shadows), and map 1 as the start.
struct DrawnGame {
    RgbaImage base = GameData::MakeTileSetImage(T, 2);
    RgbaImage autotile = GameData::MakeAutotileImage(T, Frames, 100);
    RgbaImage hero = GameData::MakeChipSheet(T, T, 3, 4, 500);
    Layers layers;
    GameData::PlayableGameDesc game = GameData::StarterGame();

    DrawnGame()
    {
        game.basicData.options[1] = 4;   // 4-direction character graphics
        game.basicData.options[5] = 0;   // no shadow graphics
        game.basicData.texts[2] = "CharaChip/hero.png";
        game.images = {{"MapChip/base.png", base}, {"MapChip/auto.png", autotile}, {"CharaChip/hero.png", hero}};
        GameData::TileSetDescription& tiles = game.tileSets.tileSets.at(0);
        tiles.fileNames = {"MapChip/base.png", "MapChip/auto.png"};
        tiles.flags.assign(32 + 16, 0);
        tiles.tags.assign(32 + 16, 0);
        tiles.flags[32 + 12] = 0x10;   // tile 12 above the characters

        for (int x = 0; x < 20; ++x)
            for (int y = 0; y < 15; ++y)
                layers.At(0, x, y) = 1 + (x + y) % 7;
        layers.At(1, 2, 3) = 201234;
        layers.At(1, 9, 9) = 200000;
        layers.At(1, StartX, StartY) = 204321;   // under the player
        layers.At(2, 3, 10) = 9;                  // a plain tile over the ground
        layers.At(2, 10, 4) = 12;                 // above the characters
        layers.At(2, StartX + 1, StartY) = 12;
    }

    void Write(const fs::path& folder)
    {
        GameData::MapDesc map;
        map.title = "Drawn";
        map.layers = layers.cells;
        GameData::SetMap(game, 1, "MapData/Map001.mps", map);
        GameData::SetStartPosition(game, 1, StartX, StartY);
        GameData::WritePlayableGame(folder.string(), game);
    }

    // The picture of the frame drawn at animation frame a.
    RgbaImage Compose(int a)
    {
        RgbaImage picture(640, 480);
        auto cell = [&](std::int32_t v, int x, int y) {
            e2e::PaintMapCell(picture, base, autotile, Frames, a, T, v, x * T, y * T);
        };
        auto above = [](std::int32_t v) { return v == 12; };
        for (int x = 0; x < 20; ++x)
            for (int y = 0; y < 15; ++y)
                for (int layer = 0; layer < 3; ++layer) {
                    const std::int32_t v = layers.At(layer, x, y);
                    if (above(v))
                        break;   // this cell's remaining layers wait for the last pass
                    cell(v, x, y);
                }
        // The player: sheet part 1, blended at 254 over what lies there.
        e2e::BlendCharacterCell(picture, hero, T, 0, T, T, StartX * T + T / 2 - T / 2, StartY * T + T - T);
        for (int x = 0; x < 20; ++x)
            for (int y = 0; y < 15; ++y) {
                bool late = false;
                for (int layer = 0; layer < 3; ++layer) {
                    const std::int32_t v = layers.At(layer, x, y);
                    late = late || above(v);
                    if (late)
                        cell(v, x, y);
                }
            }
        return picture;
    }
};

}  // namespace map_game
