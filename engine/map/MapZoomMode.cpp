// A zoom shows screen y about the focus f at f + (y - f) x z / 100, so the screen's top
// shows the unzoomed y = f - f x 100 / z; its row rounds toward minus infinity.

#include "map/MapZoomMode.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "data/EngineSettings.h"
#include "data/SceneServices.h"
#include "map/MapState.h"

namespace {

constexpr std::size_t FocusY = 9;
constexpr std::size_t Percent = 10;

std::int64_t FloorDiv(std::int64_t a, std::int64_t b)
{
    const std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

}  // namespace

int MapDraw_ZoomMode(int& zoomPercent, int& scrollRow)
{
    const MapState& map = Map_Current();
    const std::int64_t z = std::max<std::int32_t>(1, map.zoom[Percent]);
    if (z == 100)
        return 0;
    const std::int64_t focus = map.zoom[FocusY];
    const std::int64_t top = focus - focus * 100 / z;
    const std::int64_t row = FloorDiv(top, std::max(1, EngineSettings.tileSize));
    zoomPercent = static_cast<int>(z);
    scrollRow = static_cast<int>(std::clamp<std::int64_t>(row, std::numeric_limits<int>::min(),
                                                          std::numeric_limits<int>::max()));
    return 1;
}

void MapZoom_InstallServices()
{
    SceneServices.MapDraw_ZoomMode = &MapDraw_ZoomMode;
}
