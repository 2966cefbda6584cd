#pragma once

// Keeps the shared picture image cache from growing without bound and from showing stale
// snapshots, and answers a picture's source name.
//
// The one decision that shapes it: a cache entry is deleted only when no picture of the
// running game's list still shows its name, and the end-of-frame release looks only at
// the names that shows and erases gave up during that frame, so a frame without a show or
// an erase costs nothing. The two snapshot names hold the snapshot graph of the game-
// system state without owning it: releasing or refreshing them deletes only the parts
// derived from it.
//
// Main thread only; only the global list `Pictures` is scanned.

#include <cstdint>
#include <string>

// Deletes every cache entry of each name given up during the frame that no picture still
// shows (compared byte for byte), then empties the candidate and number maps. Runs last
// in the per-frame picture update.
void Pic_ReleaseUnusedImages();

// Throws away every cache entry of name (compared in upper case) and loads the image
// again into every picture that shows it, re-applying the filters of a filtered one. A
// picture whose image cannot be loaded again is removed (the list drops it next update).
void Pic_RefreshSharedImage(const std::string& name);

// The source of picture id: the text of a string picture, else the name its show gave;
// "<<NotFound>>" when no picture has that number.
std::string Pic_GetSourceName(std::int32_t id);

// The text Pic_GetSourceName gives for a number no picture has.
inline constexpr const char PicRelease_NotFound[] = "<<NotFound>>";

// Installs EvServices.Pic_GetSourceName and SceneServices.Pic_RefreshSharedImage.
void PicRelease_InstallServices();
