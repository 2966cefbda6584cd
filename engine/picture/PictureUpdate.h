#pragma once

// The pictures' frame: once per frame the scene advances every picture of the global list
// by one frame (delayed commands that became due, string picture text, transitions,
// effect counters, movies, faded erases) and deletes the pictures whose erase completed
// and whose queue is empty. Erasing lives here because the update completes it.
//
// Transition lengths and delays count 1/60-second ticks and decrease by the frame step
// (ticks per frame); effect counters decrease by 1 per frame.
//
// Main thread only.

#include <cstdint>

struct Picture;

// The per-frame entry of the scene: every picture updated once, in list order; pictures
// removed with an empty queue deleted in runs; the id index rebuilt; the images that no
// picture shows any more released.
void PicList_UpdateAll();

// One picture's frame.
void Pic_Update(Picture& picture);

// The erase command on one picture: frames of fade (ticks; 0 or less at once), delay in
// ticks (queued when above 0), colour the tint the picture fades to (0xRRGGBB percent,
// bit 24 set: the tint stays). A second erase during a running fade does nothing.
void Pic_Erase(Picture& picture, std::int32_t frames, std::int32_t delay, std::int32_t colour);

// Completes an erase now: the picture is removed at the next update and its source is
// offered to the image cache's end-of-frame release.
void Pic_EraseNow(Picture& picture);

// Installs the picture update into the scene (SceneServices.PicList_UpdateAll) and the
// picture command into the interpreter (EvHandlers.EvCmd_Picture).
void PicUpdate_InstallServices();
