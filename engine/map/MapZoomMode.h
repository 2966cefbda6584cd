#pragma once

// The map draw's zoom as the scene's row buckets take it: zoomed (1) while the map's zoom
// percentage is not 100, with the topmost map row the zoomed view shows counted from the
// unzoomed view's top (negative when zoomed out), so that a zoomed-out view buckets the
// further rows it shows. The second zoomed mode is never answered.

// 0 (plain) or 1 (zoomed); zoomPercent and scrollRow are set only when zoomed.
int MapDraw_ZoomMode(int& zoomPercent, int& scrollRow);

// Fills SceneServices.MapDraw_ZoomMode.
void MapZoom_InstallServices();
