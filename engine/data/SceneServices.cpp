/*
 * Defines the shared service table and resets it to all-null entries.
 */
#include "data/SceneServices.h"

SceneServiceTable SceneServices;

void Scene_ResetServices()
{
    SceneServices = SceneServiceTable{};
}
