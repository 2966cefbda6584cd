// Plugs the map's per-frame update, its music and the panorama and fog layers into the
// game scene's service table, and the event refresh into the interpreter's.

#include "data/SceneServices.h"
#include "interpreter/InterpreterServices.h"
#include "map/MapPanorama.h"
#include "map/MapUpdate.h"

void MapUpdate_InstallServices()
{
    SceneServiceTable& s = SceneServices;
    s.Map_UpdateScroll = [](bool resuming) { Map_UpdateScroll(resuming); };
    s.Map_PlayMapSounds = [] { Map_PlayMapSounds(); };
    s.MapDraw_ScrollPanorama = &MapDraw_ScrollPanorama;
    s.MapDraw_ScrollFog = &MapDraw_ScrollFog;
    s.MapDraw_DrawPanorama = &MapDraw_DrawPanorama;
    s.MapDraw_DrawFog = &MapDraw_DrawFog;
    EvServices.Map_RefreshEvents = [] { Map_RefreshEvents(); };
}
