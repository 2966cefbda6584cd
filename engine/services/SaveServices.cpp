// Plugs the saves into the scene's frame update, restart pass and error window.

#include "data/SceneServices.h"
#include "services/GameSnapshot.h"
#include "services/SaveFile.h"

void Save_InstallServices()
{
    SceneServices.Save_FlushPending = &Save_FlushPending;
    SceneServices.Snapshot_Reset = &SnapStore_Reset;
}
