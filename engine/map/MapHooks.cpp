// The map's table of the state records it reads and writes.

#include "map/MapHooks.h"

MapHookTable MapHooks;

void MapHooks_Reset()
{
    MapHooks = MapHookTable{};
}
