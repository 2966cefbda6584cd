// The text layout of message texts, choices and string pictures (TextLayout_Measure and
// TextLayout_Draw) fed hostile control sequences, on the headless library (software
// screen of 160 x 120) with the small game's colours, two icons and an image in the data
// folder, so that the inline icons, images (whole, "<CUT/...>" and "<ANIME/...>"), ruby,
// sizes, colours, fonts, pen moves, waits and key stops are laid out and drawn. The text
// is either expanded first by the message-text expander (TextCode_Expand, as a message
// command does) or taken as the expander's output, control sequences and all.
//
// With bit 7 of the second byte set, the rest is instead a picture list of a save, read
// into the running game the way a loaded save is (PicList_SaveRead with its load flag):
// string pictures are laid out at once and image pictures load their images and parts.
//
// Input: a flag byte (bit 0 expand, bit 1 choice layout, bit 2 shown at once, bit 3 a
// turned pass, bit 4 zoomed, bit 5 an old game's data version (and a version-120 save),
// bit 6 nearest-neighbour owner, bit 7 the origin off the screen's top left), a byte of
// passes (low three bits: drawing passes after the measuring one, 1 to 8; bits 3 to 6:
// the units added to the shown amount per pass, times 4; bit 7: a picture list), then
// the text or the list.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzGame.h"
#include "MdBaseImage.h"
#include "MdExtLib.h"
#include "MdGraphics.h"
#include "MdGraphicsScreen.h"
#include "MdSystem.h"
#include "MdWindow.h"
#include "data/BasicGameData.h"
#include "data/DataFile.h"
#include "graphics/GraphicCache.h"
#include "map/GameSystemState.h"
#include "map/RuntimeState.h"
#include "picture/Picture.h"
#include "picture/PictureList.h"
#include "text/MessageIcons.h"
#include "text/TextFont.h"
#include "text/TextLayout.h"

namespace {

// An image of width x height with a pattern, written as PNG by the library into the data
// folder.
void WriteImage(const std::string& name, int width, int height)
{
    MdLib::BASEIMAGE image{};
    MdLib::CreateARGB8BaseImage(width, height, &image);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            MdLib::SetBaseImagePixel(&image, x, y, x * 30, y * 40, 200, 255);
    const std::string path = fuzz::Folder() + "/Data/" + name;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    if (MdLib::SaveBaseImageToPng(Platform::FromHostPath(path).c_str(), &image, 6) != 0)
        abort();
    MdLib::DisposeBaseImage(&image);
}

void SetVersion(int version)
{
    BasicGameData.values[BasicGameData_ValueCompatibility] = static_cast<std::uint16_t>(version);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    fuzz::SetUpGameFolder();
    fuzz::LoadSmallGame();
    BasicGameData_SetDefaults(BasicGameData);
    BasicGameData.options[0] = 32;
    EngineSettings.pixelScale = 1;
    EngineSettings.frameUnits = 1;
    EngineSettings.screenWidth = 160;
    EngineSettings.screenHeight = 120;
    EngineSettings.softMode = 1;
    Runtime.osVersion.dwPlatformId = 2;
    SystemState.systemTextSize = 20;
    SystemState.rubySize = 10;

    MdLib::InstallGraphicsSystem();
    MdLib::SetWindowModeFlag(1);
    if (MdLib::ChangeGraphMode(160, 120, 32, 0) != 0 || MdLib::InitializeLibrary() != 0)
        abort();
    WriteImage("BasicData/icon001.png", 12, 12);
    WriteImage("BasicData/icon002.png", 30, 6);
    WriteImage("Picture/a.png", 16, 8);
    Txt_SelectFontFaces();
    Txt_LoadIcons();
    return 0;
}

static bool RunOne(const std::uint8_t* data, std::size_t size)
{
    fuzz::Input input(data, size);
    const std::uint8_t flags = input.Byte();
    const std::uint8_t passes = input.Byte();
    const std::string raw(reinterpret_cast<const char*>(input.Here()), input.Left());
    SetVersion((flags & 32) != 0 ? 200 : 300);

    if ((passes & 0x80) != 0) {
        std::vector<std::uint8_t> save(raw.begin(), raw.end());
        SaveFormatVersion = (flags & 32) != 0 ? 120 : SysState_SaveVersion;
        SaveStreamCursor = SaveStreamCursorRecord{};
        SaveStreamCursor.buffer = save.data();
        SaveStreamCursor.size = static_cast<std::int32_t>(save.size());
        // Into the running game's list, which owns its images; cleared with them after.
        PicList_SaveRead(Pictures, true);
        SaveStreamCursor = SaveStreamCursorRecord{};
        SaveFormatVersion = SaveFormat_Unset;
        SaveTextIsUtf8 = true;
        PicList_Clear(Pictures, true);
        Gfx_ReleaseAllGraphics();
        return true;
    }

    TextLayout layout;
    TextLayout_Construct(layout);
    layout.sourceText = (flags & 1) != 0 ? TextCode_Expand(raw, -1, 0, 1) : raw;
    layout.choiceMode = (flags & 2) != 0 ? 1 : 0;
    layout.instantFlag = (flags & 4) != 0 ? 1 : 0;
    layout.nearestFlag = (flags & 64) != 0 ? 1 : 0;
    layout.originX = (flags & 128) != 0 ? -40.0f : 8.0f;
    layout.originY = (flags & 128) != 0 ? 100.0f : 4.0f;
    const double angle = (flags & 8) != 0 ? 0.5 : 0.0;
    const double zoom = (flags & 16) != 0 ? 1.75 : 1.0;

    std::int32_t width = 0;
    std::int32_t height = 0;
    TextLayout_Measure(layout, width, height);
    const int drawing = (passes & 7) + 1;
    const double step = static_cast<double>((passes >> 3) & 15) * 4.0;
    for (int pass = 0; pass < drawing; ++pass) {
        layout.shown += step;
        TextLayout_Draw(layout, true, angle, zoom, 1.0 / zoom);
        // The owner lets the text go on past a key stop or a wait.
        layout.keyStopFlag = 0;
        layout.waitFrames = 0;
        ++SystemState.frameCounter;
    }
    TextLayout_Destroy(layout);
    // Each input starts without images loaded (the icons stay, as in the game).
    Gfx_ReleaseAllGraphics();
    Var_GameStore() = VariableStore();
    SystemState.frameCounter = 0;
    return true;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return fuzz::RunChecked([&] { return RunOne(data, size); });
}
