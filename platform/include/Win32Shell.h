// shell32: starting a program or opening a document, over POSIX process
// creation.
//
// The back-end contract:
//  1. ShellExecuteW with no operation or "open" starts the program named by
//     file (a layer path, resolved as every path of the layer is) with the
//     arguments of parameters, split by the Windows command-line rules
//     (spaces and tabs separate, double quotes group, backslashes escape a
//     quote), in the folder directory (the current folder when null or
//     empty). The arguments go to the program as one argument vector: no
//     shell ever reads them. The program runs on its own; nothing waits for
//     it.
//  2. The file the layer reports as the running module (GetModuleFileNameW
//     with no module) stands for the running program's own executable.
//  3. A file that exists but is not executable is a document: "open" starts
//     the desktop's opener, xdg-open, with the file as its one argument (found
//     in PATH, never through a shell), and only while a display exists (a
//     display server is named and SDL_VIDEODRIVER is not dummy or offscreen);
//     without one nothing runs and the answer is SE_ERR_NOASSOC.
//  4. The answer is above 32 on success; SE_ERR_FNF (2) when the file does
//     not exist or cannot be run, SE_ERR_NOASSOC (31) for another operation
//     or a document without a display, SE_ERR_OOM (8) when no process can be
//     made.
//  5. Any thread may call.
#pragma once

#include <string>
#include <vector>

#include "Win32Types.h"

constexpr INT_PTR SE_ERR_FNF = 2;
constexpr INT_PTR SE_ERR_OOM = 8;
constexpr INT_PTR SE_ERR_NOASSOC = 31;

HINSTANCE ShellExecuteW(HWND window, LPCWSTR operation, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory,
                        INT showMode);

namespace Platform {

// The arguments of a command line by the Windows rules of point 1.
std::vector<std::u16string> SplitCommandLine(std::u16string_view commandLine);
// The command-line form of one argument that SplitCommandLine reads back
// unchanged.
std::u16string QuoteArgument(std::u16string_view argument);

}  // namespace Platform
