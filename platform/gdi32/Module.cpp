// The export table of "gdi32.dll".
#include <iterator>

#include "Win32Gdi.h"
#include "Win32Module.h"

namespace {

const PlatformExport kGdi32Exports[] = {
    {"GetDeviceCaps", PlatformProc(&GetDeviceCaps)},
    {"GetStockObject", PlatformProc(&GetStockObject)},
};

}  // namespace

const PlatformModule g_Gdi32Module = {"gdi32.dll", kGdi32Exports, std::size(kGdi32Exports)};
