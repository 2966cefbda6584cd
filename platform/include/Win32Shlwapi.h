// shlwapi: the path helpers the engine calls, over kernel32's file layer.
//
// The back-end contract:
//  1. PathFileExistsW is TRUE when a file or a folder exists at the path,
//     resolved as every path of the layer is (drive Z:, "\" and "/" alike,
//     each component matched without regard to case).
//  2. Any thread may call.
#pragma once

#include "Win32Types.h"

BOOL PathFileExistsW(LPCWSTR path);
