// The snapshots' soft images are the library's soft-image handles: made once per
// snapshot kind, captured into from the current draw target, turned into a graph for
// the pictures, deleted with the game-system state.
#include "app/SoftImageServices.h"

#include "MdGraphicsSoftImage.h"
#include "map/ScreenEffects.h"

void App_InstallSoftImageServices()
{
    EffectsServiceTable& soft = EffectsServices;
    soft.MakeXrgb8SoftImage = MdLib::MakeXrgb8SoftImage;
    soft.CaptureDrawTargetToSoftImage = MdLib::CaptureDrawTargetToSoftImage;
    soft.MakeGraphFromSoftImage = MdLib::MakeGraphFromSoftImageHandle;
    soft.DeleteSoftImage = [](int image) { MdLib::DeleteSoftImageHandle(image); };
}
