#include "app/StartupRules.h"

#include <cstdlib>

#include "data/BasicGameData.h"
#include "data/EngineSettings.h"

namespace {

bool IsSeparator(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace

std::vector<std::string> App_SplitCommandLine(std::string_view commandLine)
{
    std::vector<std::string> words(App_CommandLineWordLimit);
    std::size_t position = 0;
    for (std::string& word : words) {
        if (position > commandLine.size()) {
            break;
        }
        std::size_t end = position;
        while (end < commandLine.size() && !IsSeparator(commandLine[end])) {
            ++end;
        }
        std::string_view whole = commandLine.substr(position, end - position);
        word = whole.substr(0, App_CommandLineWordBytes);
        // Past the last word the position runs beyond the line: the rest stay empty.
        position = end + 1;
    }
    return words;
}

CommandLineOptions App_ParseCommandLine(std::string_view commandLine)
{
    const std::vector<std::string> words = App_SplitCommandLine(commandLine);
    CommandLineOptions options;
    for (std::size_t i = 0; i < words.size() && !words[i].empty(); ++i) {
        if (words[i] == "Test_Of_Main") {
            options.testPlay = 1;
        } else if (words[i] == "-f") {
            // "-f" as the very last of the 40 words still takes an (empty) next word.
            const std::string next = i + 1 < words.size() ? words[i + 1] : std::string();
            options.dataFolderGiven = true;
            options.dataFolderName = next + "/";
            ++i;
        }
    }
    // The debug window is asked for by every word, a folder name after "-f" included.
    for (const std::string& word : words) {
        if (word.empty()) {
            break;
        }
        if (word == "Use_Debug_Window") {
            ++options.debugWindowRequests;
        }
    }
    return options;
}

ScreenGeometry App_ScreenGeometry(int gameWidth, int gameHeight, int tileOption, int snapOption,
                                  int currentTileSize)
{
    ScreenGeometry geometry;
    geometry.tileSize = (tileOption == 48 || tileOption == 40 || tileOption == 32 || tileOption == 16)
                            ? tileOption
                            : currentTileSize;
    geometry.pixelScale = (gameWidth == 320 && gameHeight == 240) ? 2 : 1;
    geometry.screenWidth = gameWidth * geometry.pixelScale;
    geometry.screenHeight = gameHeight * geometry.pixelScale;
    if (snapOption >= 1) {
        long long bestDistance = 99999;
        const ScreenSize* best = nullptr;
        for (const ScreenSize& size : App_SnapSizes) {
            const long long distance = std::llabs(static_cast<long long>(size.width) - gameWidth) +
                                       std::llabs(static_cast<long long>(size.height) - gameHeight);
            if (distance < bestDistance) {
                bestDistance = distance;
                best = &size;
            }
        }
        // A size further than 99999 from every entry keeps its own size.
        if (best != nullptr) {
            geometry.pixelScale = (best->width == 320 && best->height == 240) ? 2 : 1;
            geometry.screenWidth = best->width * geometry.pixelScale;
            geometry.screenHeight = best->height * geometry.pixelScale;
        }
    }
    return geometry;
}

int App_FrameUnits(int framesPerSecond)
{
    // A rate above 60 would give 0 ticks, and timers that subtract it would never run
    // out: such a game runs at 60 frames per second.
    const int units = 60 / (framesPerSecond < 1 ? 1 : framesPerSecond);
    return units < 1 ? 1 : units;
}

int App_ColourDepth(int desktopBitsPerPixel)
{
    return desktopBitsPerPixel == 16 ? 16 : 32;
}

void App_ApplyCommandLine(const char* commandLine)
{
    EngineSettings.commandLine = commandLine != nullptr ? commandLine : "";
    const CommandLineOptions options = App_ParseCommandLine(EngineSettings.commandLine);
    EngineSettings.testPlay = options.testPlay;
    if (options.dataFolderGiven) {
        EngineSettings.dataFolderName = options.dataFolderName;
    }
}

void App_ApplyGameGeometry(BasicGameDataRecord& data)
{
    auto option = [&](std::size_t index) { return index < data.options.size() ? int(data.options[index]) : 0; };
    auto value = [&](std::size_t index) { return index < data.values.size() ? int(data.values[index]) : 0; };
    int width = value(BasicGameData_ValueGameWidth);
    int height = value(BasicGameData_ValueGameHeight);
    // No screen mode has a side of 0: such a game gets the default screen.
    if (width <= 0 || height <= 0) {
        width = 640;
        height = 480;
    }
    const ScreenGeometry geometry =
        App_ScreenGeometry(width, height,
                           option(BasicGameData_OptionTileSize), option(BasicGameData_OptionScreenSizeMode),
                           EngineSettings.tileSize);
    EngineSettings.pixelScale = geometry.pixelScale;
    EngineSettings.screenWidth = geometry.screenWidth;
    EngineSettings.screenHeight = geometry.screenHeight;
    EngineSettings.tileSize = geometry.tileSize;
    for (std::size_t index = 22; index <= 31 && index < data.options.size(); ++index) {
        data.options[index] = 1;
    }
    // Option byte 4: the game's frames per second.
    EngineSettings.frameUnits = App_FrameUnits(option(4));
}
