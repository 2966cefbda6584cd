// headless: runs the player on a game with SDL's dummy video and audio drivers, feeds it
// scripted input at given frames, and answers the program's exit status. See Usage().
#include <cstdio>
#include <string>
#include <vector>

#include "HeadlessRunner.h"

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    Headless::RunOptions options;
    bool helpWanted = false;
    std::string error;
    if (!Headless::ParseArguments(args, options, helpWanted, error)) {
        std::fprintf(stderr, "headless: %s\n%s", error.c_str(), Headless::Usage().c_str());
        return 2;
    }
    if (helpWanted) {
        std::fputs(Headless::Usage().c_str(), stdout);
        return 0;
    }
    const Headless::RunResult result = Headless::RunGame(options);
    std::fprintf(stderr, "headless: %d frames presented, %zu message boxes, exit status %d\n",
                 result.framesPresented, result.boxes.size(), result.exitStatus);
    if (!options.variables.empty() && options.variablesPath.empty())
        std::fputs(Headless::FormatVariables(result.variables).c_str(), stdout);
    for (const std::string& problem : result.problems)
        std::fprintf(stderr, "headless: %s\n", problem.c_str());
    return result.problems.empty() ? result.exitStatus : 2;
}
