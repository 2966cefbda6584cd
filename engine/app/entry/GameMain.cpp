// The Game executable: joins its arguments with spaces into the one command line the
// program's Windows-style entry takes, and ends with the status that entry answers.

#include <string>

#include "app/AppMain.h"

int main(int argc, char** argv)
{
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            commandLine += ' ';
        commandLine += argv[i];
    }
    return App_WinMain(nullptr, nullptr, commandLine.c_str(), 1);
}
