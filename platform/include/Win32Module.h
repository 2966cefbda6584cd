// How the layer's modules publish their functions to LoadLibrary/GetProcAddress.
#pragma once

#include "Win32Types.h"

struct PlatformExport {
  const char* name;
  FARPROC function;
};

// A module of the layer: its file name ("kernel32.dll") and its exports.
struct PlatformModule {
  const char* name;
  const PlatformExport* exports;
  std::size_t exportCount;
};

template <typename F>
inline FARPROC PlatformProc(F* function) {
  return reinterpret_cast<FARPROC>(function);
}

// The modules that the layer provides, each defined in its own folder.
extern const PlatformModule g_Kernel32Module;
extern const PlatformModule g_WinmmModule;

namespace Platform {
// Every module of the layer, for LoadLibrary/GetModuleHandle.
const PlatformModule* const* AllModules(std::size_t* count);
}  // namespace Platform
