// demo_gamedata: writes the demo game's folder. The game is described here in code, on
// top of the writer's starter game; later features add their maps, events and pictures.
//
//   demo_gamedata <game folder>
//
// The data folder inside is written anew on every run; anything else in the game folder
// (the player's "Game.ini", saves) stays.

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "PlayableGameWriter.h"

namespace {

// Variable IDs of the demo's normal variables.
constexpr std::int32_t NormalVariable(std::int32_t index)
{
    return 2000000 + index;
}

// Command 121 storing a literal into a variable: target = A + B with both operands
// literal (flag bits 2 and 3), assignment 0 (=), calculation 0 (+).
GameData::CommandDesc SetVariable(std::int32_t target, std::int32_t value)
{
    GameData::CommandDesc command;
    command.args = {121, target, value, 0, (1 << 2) | (1 << 3)};
    return command;
}

GameData::PlayableGameDesc DemoGame()
{
    GameData::PlayableGameDesc game = GameData::StarterGame();
    game.basicData.texts[0] = "Demo";

    // "Welcome": runs once at the start, while variable 1 is 0 (trigger kind 1, auto-run,
    // with comparison 2, equal), and sets variable 0 to 2026 and variable 1 to 1.
    GameData::CommonEventDesc welcome;
    welcome.name = "Welcome";
    welcome.trigger = 0x21;
    welcome.conditionId = NormalVariable(1);
    welcome.conditionValue = 0;
    welcome.commands = {SetVariable(NormalVariable(0), 2026), SetVariable(NormalVariable(1), 1),
                        GameData::CommandDesc{}};
    game.commonEvents.events = {welcome};
    return game;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: demo_gamedata <game folder>\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    try {
        const GameData::PlayableGameDesc game = DemoGame();
        std::filesystem::remove_all(folder / game.dataFolderName);
        GameData::WritePlayableGame(folder.string(), game);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "demo_gamedata: %s\n", error.what());
        return 1;
    }
    return 0;
}
