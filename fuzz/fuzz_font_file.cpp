// Font data files: the bytes after the leading ones are a font data file, made a font by
// CreateFontFromDataFileImage (LoadFontDataFile: the header, the LZ-packed body, the glyph
// table, the kerning pairs and the glyph cache), then four characters are measured and
// drawn with it onto a 640 x 480 software screen, so that the glyph images are unpacked
// and blended. The leading bytes: the edge size (low three bits; above 4 the edge brush is
// built) with bit 3 for vertical text, then the four characters as UTF-16LE units.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "FuzzSupport.h"
#include "MdFont.h"
#include "MdGraphics.h"
#include "MdGraphicsState.h"
#include "MdHandle.h"
#include "MdMemImg.h"
#include "MdSystem.h"
#include "MdWindow.h"

namespace {

MdLib::MEMIMG Screen{};

int ScreenDepth32()
{
    return 32;
}

bool RunOne(const std::uint8_t* data, std::size_t size)
{
    if (size < 9)
        return true;
    const int edge = data[0] & 7;
    const int vertical = (data[0] >> 3) & 1;
    char16_t text[5] = {};
    for (int i = 0; i < 4; ++i)
        text[i] = static_cast<char16_t>(data[1 + 2 * i] | (data[2 + 2 * i] << 8));
    MdLib::FontCreateSettings settings;
    MdLib::CaptureFontCreateSettings(&settings);
    const int font = MdLib::CreateFontFromDataFileImage(&settings, data + 9, static_cast<int>(size - 9), edge, -1, 0);
    static const bool print = std::getenv("MD_FUZZ_REPORTS") != nullptr;
    if (print)
        std::fprintf(stderr, "report font: %d\n", font);
    if (font < 0)
        return true;
    const int width = MdLib::MeasureUtf16TextWidth(text, 4, -1, font, vertical);
    const int drawn = MdLib::DrawUtf16TextWithFont(100, 100, text, 4, 0x00FFC080, font, 0x00202020, vertical);
    if (print)
        std::fprintf(stderr, "report text: width %d, drawn %d\n", width, drawn);
    MdLib::DeleteFontToHandle(font);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::SetUpGameFolder();
    MdLib::BuildSoftDrawTables();
    MdLib::UnregisterHandleType(MdLib::HANDLETYPE_GRAPH);
    MdLib::LibrarySystem.asyncLoadEnabled = 0;
    if (MdLib::InitializeGraphHandles() != 0)
        std::abort();
    MdLib::ResetGraphCreateSettings();
    MdLib::GraphLoadAlphaImageFlag = 0;
    MdLib::GraphicsApiType = 0;
    MdLib::GraphicsHardwareActive = 0;
    MdLib::WindowGraphics.queryScreenBitDepth = ScreenDepth32;
    if (MdLib::CreateMemImg(&Screen, 640, 480, MdLib::MEMIMG_COLORTYPE_XRGB8) != 0)
        std::abort();
    MdLib::FillMemImgRect(&Screen, nullptr, 0);
    MdLib::SetSoftwareScreenImages(&Screen, nullptr);
    MdLib::GraphicsStateServices = MdLib::GraphicsStateHooks{};
    MdLib::SetFontCacheCharCount(0);
    if (MdLib::InitializeDrawSettings() != 0 || MdLib::StartupFontSystem() != 0)
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return fuzz::RunChecked([&] { return RunOne(data, size); });
}
