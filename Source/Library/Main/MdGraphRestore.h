// Device loss and graph restore: after the device objects are back, every
// graph is filled again from the source its load kept, or by the restore
// routine a program installs instead; graphs made only for the device's sake
// are deleted rather than restored.
#pragma once

#include "MdGraphicsState.h"

namespace MdLib {

// What a hardware back end offers the restore. The issue that builds a back
// end fills its table; every entry is optional.
//
// 1. restoreGraphicsSystem: releases the device objects, re-creates the
//    device (with the new mode when change is 1), re-creates graph textures
//    and the other device resources, then runs DeleteDeviceBoundGraphs and
//    RestoreAllGraphs itself. 0 or -1. Null: the front end re-creates the
//    graph textures through the texture dispatch and refills them.
// 2. releaseDeviceObjects: lets go of every device object before a reset or
//    when a full-screen window loses the focus. Null: nothing to release.
// 3. endOpenScene / isDeviceLost (Direct3D 9 only): ends a scene left open,
//    and tells whether the device was lost. Null: no scene / never lost.
//
// Main thread only.
struct GraphicsRestoreBackEndHooks {
  int (*restoreGraphicsSystem)(int change, int width, int height, int bits, int refreshRate);
  int (*releaseDeviceObjects)();
  int (*endOpenScene)();
  int (*isDeviceLost)();
};
extern GraphicsRestoreBackEndHooks Direct3D9Restore;
extern GraphicsRestoreBackEndHooks Direct3D11Restore;

using GraphRestoreCallback = void (*)();

// Runs the installed restore routine (or the reload from sources), then
// rebuilds every font's glyph images, with asynchronous loading off for the
// whole pass. 0.
int RestoreAllGraphs();
// The default restore: every graph with a kept source gets its pixels again;
// a source that fails to load is logged and skipped. 0.
int RestoreGraphsFromSources();
// Deletes every graph marked device-bound. 0.
int DeleteDeviceBoundGraphs();
// Empties the vertex batch and any held-back model draw. 0.
int FlushPendingDraws();
// The restore without a mode change (window activated again, lost device). 0.
int RestoreGraphicsSystem();
// change 1: the new mode (width, height, colour bits, refresh rate) is taken
// on the way; 0: the same mode is set up again. Waits for pending
// asynchronous loads first. 0 or -1.
int RestoreOrChangeGraphicsSetup(int change, int width, int height, int bits, int refreshRate);
// Direct3D 9 only: ends an open scene and restores when the device was lost.
void CheckD3D9DeviceLost();
// Releases the running back end's device objects.
void ReleaseDeviceObjectsForReset();

// What a back end's restore on a new device keeps of the game's draw state:
// the draw targets, the draw area and the transforms. Re-attaching draw
// target 0 resets the view to the target's, so the restore keeps them before
// anything changes and puts them back afterwards.
struct KeptDrawState {
  RenderTargetSlot slots[RENDER_TARGET_SLOT_COUNT];
  DrawArea area;
  DrawTransformsInfo transforms;
};
KeptDrawState KeepDrawStateForRestore();
// Puts back the draw area, the world and view transforms, the projection
// (with its mode and parameters, so that a perspective projection stays one
// and a later change of the camera's range rebuilds it as before) and the
// viewport transform, through the front end's setters.
void PutBackDrawTransforms(const KeptDrawState& kept);
// Attaches draw-target slots 1 and up again, as many as the device draws at
// once.
void ReattachFurtherTargetSlots(const KeptDrawState& kept);

// Installs the routine run instead of the reload from sources; null installs
// the reload from sources itself. 0.
int SetGraphRestoreCallback(GraphRestoreCallback callback);
// 1 once a routine (or, through a null, the reload from sources) is installed.
int HasGraphRestoreCallback();
// Forgets the installed routine (the state before any installation; tests and shut-down).
void ClearGraphRestoreCallback();

// Fills the window layer's entries for the restore. Called by the graphics
// installation.
int InstallGraphRestore();

}  // namespace MdLib
