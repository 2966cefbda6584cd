// The two restores differ only in the reload mode they hand to the graphic cache and the
// pictures: 0 refills the graphs in place, 1 makes them anew. Steps whose subsystem is not
// part of the build go through the scene's service table and are skipped when absent.
#include "app/GraphicsRestore.h"

#include <cstdint>
#include <string>

#include "Win32Kernel.h"
#include "app/GameScene.h"
#include "data/EngineSettings.h"
#include "data/SceneServices.h"
#include "data/TextUtil.h"
#include "graphics/GraphicCache.h"
#include "map/MapPanorama.h"
#include "map/RuntimeState.h"
#include "map/TileMapDrawer.h"

namespace {

void RestoreImages(int mode)
{
    // Relative paths resolve as they did at start-up.
    SetCurrentDirectoryW(std::u16string(Str_Utf8ToWide(EngineSettings.exeFolder.c_str())).c_str());

    if (SceneServices.ChoiceWin_LoadImages != nullptr)
        SceneServices.ChoiceWin_LoadImages();
    if (SceneServices.MsgWin_LoadImages != nullptr)
        SceneServices.MsgWin_LoadImages();
    // A missing file stops the cache's own reload with its report; the steps below still run.
    ReLoadGraphic(mode);
    // The panorama and fog keep their images apart from the cache, and their layers hold
    // the handles: both are renewed here, or the layers would draw nothing from now on.
    GameScene* scene = Scene_Active();
    Panorama_ReloadImages(mode, scene != nullptr ? scene->panoramaScroll.data() : nullptr,
                          scene != nullptr ? scene->fogScroll.data() : nullptr);
    if (SceneServices.Txt_LoadIcons != nullptr)
        SceneServices.Txt_LoadIcons();
    if (SceneServices.PicList_ReloadImages != nullptr)
        SceneServices.PicList_ReloadImages(mode);

    // Making the buffers again also drops a reserved common event; a restore changes no
    // game state, so the reservation is put back.
    const std::int32_t reserved = Runtime.reservedCommonEvent;
    RtState_CreateTransitionBuffers(Runtime);
    Runtime.reservedCommonEvent = reserved;
    // The kept path: a plain fade has none and stays plain; frames and flag stay.
    RtState_LoadTransitionImage(Runtime, -2, 0, 0);

    // The scene rebuilds the tile draw flags on its next frame (and the tile-set images in
    // tile mode 1).
    MapDrawer.tileFlagsChanged = true;
}

}  // namespace

void Gfx_RestoreAfterDeviceLost()
{
    RestoreImages(0);
}

void Gfx_RestoreAfterModeChange()
{
    RestoreImages(1);
}
