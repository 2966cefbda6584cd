// The Game executable: joins its arguments with spaces into the one command line the
// program's Windows-style entry takes, and ends with the status that entry answers.
// "--help" or "-h" (not as the folder after "-f") prints how to use it and starts nothing.
// "-f" with no folder after it is a mistake: one line says so and one points at "--help".
// A machine without a display starts nothing either, where the player would otherwise run
// unseen until killed. MD_BACK_END chooses the graphics back ends offered, as the headless
// runner's --back-end does.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "PlatformPresent.h"
#include "Win32Platform.h"
#include "app/AppMain.h"
#include "app/AppStartAgain.h"

namespace {

constexpr const char Usage[] =
    "usage: Game [Test_Of_Main] [Use_Debug_Window] [-f FOLDER]\n"
    "Plays the game whose data lies in the game folder: the folder of this executable when it\n"
    "holds game data (a \"Data\" folder or a data archive such as \"Data.zelk\"), else the\n"
    "folder it is started in. So run it from inside a game's folder, or keep a copy beside\n"
    "the game.\n"
    "\n"
    "Words of the command line:\n"
    "  Test_Of_Main       test play: the library writes \"Log.txt\" and the test-play checks run\n"
    "  Use_Debug_Window   open the debug output window beside the game (in a window only)\n"
    "  -f FOLDER          read the game data from FOLDER inside the game folder instead of \"Data\"\n"
    "  -h, --help         print this text and start nothing\n"
    "\n"
    "Keys (by position on the Japanese 106/109-key layout the games expect):\n"
    "  arrow keys or numeric keypad 2 4 6 8   walk, move a cursor\n"
    "  Z, Enter, Space                        confirm: talk, read, answer a choice\n"
    "  X, Escape, Backspace, Insert, keypad 0 cancel\n"
    "  C, Shift                               the third button\n"
    "  close the window                       quit\n"
    "The window can be resized with the mouse and maximised; the picture keeps its shape.\n"
    "\n"
    "Function keys:\n"
    "  F4              window size: the next whole scale that fits the desktop, then\n"
    "                  maximised, then 1\n"
    "  F5              frame skip: draw every frame, every second, every fourth\n"
    "  F8              window title: the game's title or the frame rates\n"
    "  F11             full screen, then back to scale 1, or to the maximised window it\n"
    "                  came from (in test play Shift+F11; F11 alone reloads the edited data)\n"
    "  F12             back to the title\n"
    "  Print Screen    screenshot \"ScreenShot_<date>_<time>.png\" in the game folder; the game\n"
    "                  waits until confirm, Escape, a mouse click, F11 or F12\n"
    "  F3, F7, F9, F2  test play: debug window, picture list, variable watch (cancel leaves\n"
    "                  either, F9 the watch too); F2 copies the selected text\n"
    "\n"
    "Settings: \"Game.ini\" in the game folder, section [DEFAULT], written at every start and\n"
    "quit with what is in force. Its main keys:\n"
    "  WindowModeFlag=1   1 a window, 0 full screen\n"
    "  SEandBGM=3         0 silent, 1 sound effects only, 2 music only, 3 both\n"
    "  SoftModeFlag=0     1 never uses the graphics hardware\n"
    "  FrameSkip=0        0 draws every frame, 1 every second one, 2 every fourth one\n"
    "  Display_Number=0   the display to use (1, 2, ...; 0 the one under the mouse)\n"
    "The environment variable MD_BACK_END chooses the graphics the player is offered:\n"
    "  machine (default) Direct3D 11 and 9 only where OpenGL runs on graphics hardware,\n"
    "  software never (for a driver that draws wrongly), d3d11 or d3d9 that one whatever\n"
    "  OpenGL runs on; SoftModeFlag=1 forbids the hardware whatever it says.\n"
    "Errors met while the game plays are written to \"Game_ErrorLog.txt\" in the game folder;\n"
    "a data file that cannot be read at all ends the game with a message box. Both are\n"
    "written to stderr too.\n"
    "Exit status: 0 when the game ended normally, 1 when it ended on an error in its data or\n"
    "was closed while an error report waited, or found no display; 2 for a command line it\n"
    "cannot use.\n"
    "\n"
    "It needs a display (DISPLAY or WAYLAND_DISPLAY). To play without one, use the headless\n"
    "runner (headless --help), or choose SDL's dummy drivers yourself:\n"
    "  SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy Game\n"
    "The headless runner comes from the build this program came from:\n"
    "  cmake --build BUILD --target headless    (BUILD: build/run after scripts/run)\n"
    "writes it as BUILD/tools/headless/headless.\n";

constexpr const char NoDisplay[] =
    "Game: no display to play on: neither DISPLAY nor WAYLAND_DISPLAY names one that can be\n"
    "opened. Start it in a desktop session. To play without a display, use the headless runner\n"
    "(headless --help), or choose SDL's dummy drivers yourself, and the game runs unseen:\n"
    "  SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy Game\n"
    "The headless runner comes from the build this program came from:\n"
    "  cmake --build BUILD --target headless    (BUILD: build/run after scripts/run)\n"
    "writes it as BUILD/tools/headless/headless.\n";

bool HelpWanted(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-f") == 0) {
            ++i;   // the folder that follows, whatever its name
            continue;
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)
            return true;
    }
    return false;
}

// "-f" as the last word, or before an empty one: the command line the program reads
// drops empty words, so the data folder would be "/" and start-up would fail twice over.
bool FolderMissing(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-f") != 0)
            continue;
        if (i + 1 >= argc || argv[i + 1][0] == '\0')
            return true;
        ++i;
    }
    return false;
}

constexpr int ExitUsage = 2;

// MD_BACK_END widens or narrows the graphics offered to the library, as the headless
// runner's --back-end does; unset or empty leaves the machine's own choice. A name it
// does not know is said on stderr, and the default stays.
void OfferChosenBackEnd()
{
    const char* name = std::getenv("MD_BACK_END");
    if (name == nullptr || name[0] == '\0')
        return;
    Platform::BackEndChoice choice{};
    if (!Platform::BackEndChoiceFromName(name, &choice)) {
        std::fprintf(stderr,
                     "Game: MD_BACK_END=%s is no back end (software, d3d11, d3d9 or machine); the default, "
                     "machine, is kept\n",
                     name);
        return;
    }
    Platform::GraphicsOptions options = Platform::GetGraphicsOptions();
    Platform::OfferBackEnd(choice, &options);
    Platform::SetGraphicsOptions(options);
}

}  // namespace

int main(int argc, char** argv)
{
    if (HelpWanted(argc, argv)) {
        std::fputs(Usage, stdout);
        return 0;
    }
    if (FolderMissing(argc, argv)) {
        std::fputs("Game: -f needs the name of the data folder after it\n"
                   "Try 'Game --help' for how to use it.\n",
                   stderr);
        return ExitUsage;
    }
    if (Platform::NoDisplayFound()) {
        std::fputs(NoDisplay, stderr);
        return App_ExitFailure;
    }
    OfferChosenBackEnd();
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            commandLine += ' ';
        commandLine += argv[i];
    }
    const int status = App_WinMain(nullptr, nullptr, commandLine.c_str(), 1);
    // A restart asked by the game: the program starts again with the same arguments.
    if (App_StartAgainIfRequested(std::vector<std::string>(argv + 1, argv + argc)))
        return 0;
    return status;
}
