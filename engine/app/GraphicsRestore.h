#pragma once

// Brings back every image the engine holds once the library's graphs have lost their
// pixels: window skins and cursors, message icons, the graphic cache, the panorama and fog,
// pictures and masks, the transition buffers and image, and (through the map refresh) the
// tile-set images.
// After a device loss the graphs are refilled and keep their handle values; after a
// screen-mode change every graph was deleted, so new ones are made and their users read
// the new handles. Each step reports its own failures and the restore always runs all of
// them, so one missing file costs only its own image.
//
// Main thread only.

// The library's graph-restore routine, installed once at start-up.
void Gfx_RestoreAfterDeviceLost();
// Run by whoever changed the window or screen mode, once the new mode is up.
void Gfx_RestoreAfterModeChange();
