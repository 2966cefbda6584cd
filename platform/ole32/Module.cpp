// The export table of "ole32.dll".
#include <iterator>

#include "Win32Module.h"
#include "Win32Ole.h"

namespace {

// Each entry pairs an exported name with the function of the same name, so a lookup by that name
// reaches the layer's implementation.
const PlatformExport kOle32Exports[] = {
    {"CoInitializeEx", PlatformProc(&CoInitializeEx)},
    {"CoUninitialize", PlatformProc(&CoUninitialize)},
    {"CoCreateInstance", PlatformProc(&CoCreateInstance)},
    {"CoTaskMemAlloc", PlatformProc(&CoTaskMemAlloc)},
    {"CoTaskMemFree", PlatformProc(&CoTaskMemFree)},
};

}  // namespace

// std::size counts the table (five entries here), so a row added above is exported with no other
// change.
const PlatformModule g_Ole32Module = {"ole32.dll", kOle32Exports, std::size(kOle32Exports)};
