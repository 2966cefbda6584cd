// demo_gamedata: writes the demo game's folder. The game is described in DemoGameDesc.cpp,
// on top of the writer's starter game; later features add their maps, events and
// pictures there.
//
//   demo_gamedata <game folder>
//
// The data folder inside is written anew on every run; anything else in the game folder
// (the player's "Game.ini", saves) stays.

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "DemoGameDesc.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: demo_gamedata <game folder>\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    try {
        const GameData::PlayableGameDesc game = Demo::DemoGame();
        std::filesystem::remove_all(folder / game.dataFolderName);
        GameData::WritePlayableGame(folder.string(), game);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "demo_gamedata: %s\n", error.what());
        return 1;
    }
    return 0;
}
