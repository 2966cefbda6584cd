// Internal to kernel32: the Windows module names that stand for a native
// shared library the user supplies (the Live2D Cubism core). Module.cpp asks
// here before its own tables; names are given as Module.cpp normalises them
// (no folder, lower case, no ".dll").
#pragma once

#include <string>

#include "Win32Types.h"

namespace Platform {

// True when the name stands for a native library.
bool IsNativeModuleName(const std::string& normalisedName);
// Opens the library (or counts one more reference to it); null with the last
// error set when it is absent (ERROR_MOD_NOT_FOUND) or cannot be loaded
// (ERROR_BAD_EXE_FORMAT).
HMODULE LoadNativeModule(const std::string& normalisedName);
// The loaded library of that name; null when it is not loaded.
HMODULE FindLoadedNativeModule(const std::string& normalisedName);
bool IsNativeModule(HMODULE module);
// The library's symbol of that name; null (ERROR_PROC_NOT_FOUND) when absent.
FARPROC GetNativeProcAddress(HMODULE module, const char* name);
// Drops one reference; the library is closed at the last one. FALSE
// (ERROR_INVALID_HANDLE) for a handle that is not a loaded native library.
BOOL FreeNativeModule(HMODULE module);

}  // namespace Platform
