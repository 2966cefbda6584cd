// The library's graph filters behind the screen effects and the picture filters: both
// filter a graph in place with the filter type and its parameters. Main thread only.

#include <array>

#include "MdGraphFilter.h"
#include "app/AppInternal.h"
#include "map/ScreenEffects.h"
#include "picture/PictureFilter.h"

void App_InstallGraphFilters()
{
    EffectsServices.ApplyGraphFilter = [](int graph, int type, int a, int b, int c, int d) {
        MdLib::ApplyGraphFilter(graph, type, a, b, c, d);
    };
    PictureFilterHooks.ApplyGraphFilter = [](int graph, int type, const std::array<int, 5>& p) {
        MdLib::ApplyGraphFilter(graph, type, p[0], p[1], p[2], p[3], p[4]);
    };
}
