// How the layer's modules publish their functions to LoadLibrary/GetProcAddress.
#pragma once

#include "Win32Types.h"

struct PlatformExport {
  const char* name;
  FARPROC function;
};

// A module of the layer: its file name ("kernel32.dll") and its exports.
// `attach`, when set, runs at the first load; the load fails when it answers
// FALSE (the module needs something that could not start). `detach`, when
// set, runs when the last holder of an attached module frees it: a module
// loaded again must find what a first load finds, as a library unloaded and
// loaded again would, not what its previous holder left.
struct PlatformModule {
  const char* name;
  const PlatformExport* exports;
  std::size_t exportCount;
  BOOL (*attach)() = nullptr;
  void (*detach)() = nullptr;
};

// Any function as a FARPROC. The detour through void (*)() is the form of a
// function pointer cast that compilers accept as deliberate.
template <typename F>
inline FARPROC PlatformProc(F* function) {
  return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(function));
}

// The modules that the layer provides, each defined in its own folder.
extern const PlatformModule g_Kernel32Module;
extern const PlatformModule g_WinmmModule;
extern const PlatformModule g_XInputModule;   // "xinput1_4.dll"
extern const PlatformModule g_User32Module;   // "User32.dll"
extern const PlatformModule g_Gdi32Module;    // "gdi32.dll"
extern const PlatformModule g_Usp10Module;    // "usp10.dll", shaping over the gdi32 fonts
extern const PlatformModule g_Imm32Module;    // "Imm32.dll"
extern const PlatformModule g_Ole32Module;    // "ole32.dll"
extern const PlatformModule g_ShcoreModule;   // "shcore.dll"
extern const PlatformModule g_Msacm32Module;  // "msacm32.dll"
extern const PlatformModule g_MfplatModule;        // "Mfplat.dll"
extern const PlatformModule g_MfreadwriteModule;   // "Mfreadwrite.dll"
extern const PlatformModule g_PropsysModule;       // "Propsys.dll"
extern const PlatformModule g_DSoundModule;   // "DSound.DLL"
extern const PlatformModule g_GuruGuruSmfModule;  // "GuruGuruSMF4.dll", the MIDI player
extern const PlatformModule g_Ws2_32Module;   // "ws2_32.dll"
extern const PlatformModule g_D3D11Module;    // "d3d11.dll"
extern const PlatformModule g_DxgiModule;     // "dxgi.dll", offered with Direct3D 11
extern const PlatformModule g_D3D9Module;     // "d3d9.dll"

namespace Platform {
// Every module of the layer, for LoadLibrary/GetModuleHandle.
const PlatformModule* const* AllModules(std::size_t* count);
// The executable's own module ("Game.exe", no exports): what
// GetModuleHandleA/W(nullptr) return. GetModuleFileName treats it as null.
const PlatformModule* ExecutableModule();
}  // namespace Platform
