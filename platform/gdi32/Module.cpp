// The export table of "gdi32.dll".
#include <iterator>

#include "Win32Gdi.h"
#include "Win32GdiFont.h"
#include "Win32Module.h"

namespace {

// Each entry pairs an exported name with the layer's function of that name, cast to the common
// PlatformProc type so that functions of different signatures share one array. The table sits in
// an unnamed namespace, so only g_Gdi32Module below reaches it from outside this file. A new
// export needs only a new entry here: the count is derived, not written.
const PlatformExport kGdi32Exports[] = {
    {"GetDeviceCaps", PlatformProc(&GetDeviceCaps)},
    {"GetStockObject", PlatformProc(&GetStockObject)},
    // fonts and the object functions they share (Font.cpp)
    {"AddFontMemResourceEx", PlatformProc(&AddFontMemResourceEx)},
    {"AddFontResourceExW", PlatformProc(&AddFontResourceExW)},
    {"CreateCompatibleDC", PlatformProc(&CreateCompatibleDC)},
    {"CreateFontIndirectW", PlatformProc(&CreateFontIndirectW)},
    {"CreateFontW", PlatformProc(&CreateFontW)},
    {"DeleteDC", PlatformProc(&DeleteDC)},
    {"DeleteObject", PlatformProc(&DeleteObject)},
    {"EnumFontFamiliesExW", PlatformProc(&EnumFontFamiliesExW)},
    {"GetCharacterPlacementW", PlatformProc(&GetCharacterPlacementW)},
    {"GetGlyphOutlineW", PlatformProc(&GetGlyphOutlineW)},
    {"GetKerningPairsW", PlatformProc(&GetKerningPairsW)},
    {"GetObjectW", PlatformProc(&GetObjectW)},
    {"GetTextExtentPoint32W", PlatformProc(&GetTextExtentPoint32W)},
    {"GetTextMetricsW", PlatformProc(&GetTextMetricsW)},
    {"RemoveFontMemResourceEx", PlatformProc(&RemoveFontMemResourceEx)},
    {"RemoveFontResourceExW", PlatformProc(&RemoveFontResourceExW)},
    {"SelectObject", PlatformProc(&SelectObject)},
    {"TextOutW", PlatformProc(&TextOutW)},
    {"SetTextColor", PlatformProc(&SetTextColor)},
    {"SetBkColor", PlatformProc(&SetBkColor)},
    {"SetBkMode", PlatformProc(&SetBkMode)},
    {"CreateDCW", PlatformProc(&CreateDCW)},
    {"CreateDIBSection", PlatformProc(&CreateDIBSection)},
    {"CreateSolidBrush", PlatformProc(&CreateSolidBrush)},
    {"SetStretchBltMode", PlatformProc(&SetStretchBltMode)},
    {"Rectangle", PlatformProc(&Rectangle)},
    {"SetDIBitsToDevice", PlatformProc(&SetDIBitsToDevice)},
    {"StretchDIBits", PlatformProc(&StretchDIBits)},
};

}  // namespace

// Binds the module name to the table and its entry count. std::size takes the count from the array
// at compile time, so it follows every edit to the table; with the thirty entries above it is 30.
const PlatformModule g_Gdi32Module = {"gdi32.dll", kGdi32Exports, std::size(kGdi32Exports)};
