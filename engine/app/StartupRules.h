#pragma once

// The rules start-up applies to its inputs before anything runs: the command-line words,
// the screen geometry that "Game.dat" asks for, and the frame length. Pure functions, so
// that start-up only moves their answers into EngineSettings.

#include <string>
#include <string_view>
#include <vector>

// The command line is read as at most this many words of at most this many bytes.
inline constexpr int App_CommandLineWordLimit = 40;
inline constexpr int App_CommandLineWordBytes = 255;

// The words start-up examines: the command line split at every white-space character
// (space, tab, carriage return, line feed), so two separators in a row make an empty
// word; a word longer than 255 bytes keeps its first 255. Exactly 40 entries, the ones
// past the end of the line empty.
std::vector<std::string> App_SplitCommandLine(std::string_view commandLine);

struct CommandLineOptions {
    int testPlay = 0;                // "Test_Of_Main" seen
    bool dataFolderGiven = false;    // "-f" seen
    std::string dataFolderName;      // the word after the last "-f", then "/"
    int debugWindowRequests = 0;     // times "Use_Debug_Window" was seen
};

// Examines the words in order and stops at the first empty one. "-f" takes the next word
// (also an empty one) as the data folder and that word is not examined itself.
CommandLineOptions App_ParseCommandLine(std::string_view commandLine);

struct ScreenGeometry {
    int pixelScale = 1;
    int screenWidth = 640;
    int screenHeight = 480;
    int tileSize = 32;
};

// The screen sizes a game with size snapping on is fitted to, in order of preference
// when two are equally near.
struct ScreenSize {
    int width;
    int height;
};
inline constexpr ScreenSize App_SnapSizes[] = {
    {320, 240}, {640, 480}, {800, 600}, {848, 480}, {854, 480}, {960, 720},
    {960, 540}, {1024, 768}, {1024, 576}, {1280, 960}, {1280, 720},
};

// The drawn screen from the game's size, its chip-size option (16, 32, 40 or 48; any
// other keeps currentTileSize) and its snap option (1 or more: snap to the nearest table
// size by |dw| + |dh|, the first of equals winning). A 320 x 240 screen draws at double
// size.
ScreenGeometry App_ScreenGeometry(int gameWidth, int gameHeight, int tileOption, int snapOption,
                                  int currentTileSize);

// Ticks of 1/60 s per frame for the game's frames-per-second option; a rate below 1
// counts as 1, and a rate above 60 gives 1 (never 0).
int App_FrameUnits(int framesPerSecond);

// The colour depth of the screen mode: 16 on a 16-bit desktop, else 32.
int App_ColourDepth(int desktopBitsPerPixel);

struct BasicGameDataRecord;

// The command line into EngineSettings: the line itself, testPlay, and the data folder
// name when "-f" names one (the default stays otherwise).
void App_ApplyCommandLine(const char* commandLine);

// The screen geometry and frame length of the game into EngineSettings (pixelScale,
// screenWidth, screenHeight, tileSize, frameUnits), from the game's size (16-bit values
// 16 and 17), option bytes 0 (chip size), 4 (frames per second) and 21 (snap); then
// option bytes 22 to 31 become 1. Values the record lacks count as 0; a size with a
// side of 0 gives 640 x 480.
void App_ApplyGameGeometry(BasicGameDataRecord& data);
