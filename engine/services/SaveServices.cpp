// Plugs the saves into the scene's frame update, restart pass and error window.

#include "data/SceneServices.h"
#include "services/GameSnapshot.h"
#include "services/SaveFile.h"

namespace {

// A restart pass forgets every snapshot; values written into saves this frame reach their
// files first, so that a restart never loses them.
void FlushAndResetStore()
{
    Save_FlushPending();
    SnapStore_Reset();
}

}  // namespace

void Save_InstallServices()
{
    SceneServices.Save_FlushPending = &Save_FlushPending;
    SceneServices.Snapshot_Reset = &FlushAndResetStore;
}
