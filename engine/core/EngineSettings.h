#pragma once

#include <string>

// The engine-wide values that start-up fills and the whole engine reads. One instance
// for the life of the process; plain fields, no locking, main thread only.
struct EngineSettingsRecord {
    // Message language: 0 Japanese, 1 English. Any other value leaves the message
    // catalogue empty. It is 1 from the moment the program loads, because the first
    // message lookup happens while global data is still being constructed; start-up then
    // chooses it from the system locale, and every reading of the basic game data, every
    // restart pass and loading a save that stores one set it again.
    int language = 1;
    // The data folder's name relative to the executable's folder, ending with "/"
    // ("-f <name>" on the command line changes it), and the executable's folder followed
    // by that name. Loaders open data files by these paths.
    std::string dataFolderName = "Data/";
    std::string dataFolderPath;
};

extern EngineSettingsRecord EngineSettings;
