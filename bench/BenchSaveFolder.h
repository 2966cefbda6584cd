#pragma once

// The game folder of a save benchmark: a new temporary folder made the engine's game
// folder, holding the variable database project file a save's copy of the database takes
// its definitions from, and the game's title "Bench". The program ends when no folder
// can be made.

#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "DatabaseWriter.h"
#include "data/BasicGameData.h"
#include "data/EngineSettings.h"

inline std::filesystem::path MakeSaveBenchFolder(const char* stem)
{
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(stem) + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr)
        std::abort();
    const std::filesystem::path folder = pattern;
    EngineSettings.exeFolder = folder.string() + "/";
    EngineSettings.dataFolderPath = EngineSettings.exeFolder + "Data/";
    std::filesystem::create_directories(folder / "Data" / "BasicData");
    const std::vector<std::uint8_t> project = GameData::BuildDatabaseProjectFile(GameData::DatabaseDesc{});
    std::ofstream(folder / "Data" / "BasicData" / "CDataBase.project", std::ios::binary)
        .write(reinterpret_cast<const char*>(project.data()), static_cast<std::streamsize>(project.size()));
    BasicGameData.texts.resize(1);
    BasicGameData.texts[0] = "Bench";
    return folder;
}
