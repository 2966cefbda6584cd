// A map event's record and its construction from the map file's event record, which
// ends by choosing its page.

#include "map/Game_Event.h"

#include <limits>

Game_Event::Game_Event()
{
    characterId = -1;
    erased = 0;
    through = 1;
}

Game_Event::Game_Event(std::int32_t mapNumberIn, const MapEventData& record)
    : mapNumber(mapNumberIn), eventData(record)
{
    characterId = record.id;
    erased = 0;
    startRequest = 0;
    through = 1;
    activePage = -1;
    appliedPage = -1;
    startKind = 0;
    eraseLeft = -1;
    eraseTicks = -1;
    MoveTo(record.x, record.y, 0);
    if (!record.pages.empty()) {
        // The first page may place the event half a tile higher or further left.
        const std::uint8_t flags = record.pages.front().route.b4;
        const std::int64_t c2 = 2 * Chr_ChipSize();
        if ((flags & EventPageFlag_HalfUp) != 0) {
            posY = static_cast<std::int32_t>(2 * std::int64_t{posY / 2} - 1);
            drawY = static_cast<std::int32_t>(std::int64_t{posY} * c2);
        }
        if ((flags & EventPageFlag_HalfLeft) != 0) {
            posX = static_cast<std::int32_t>(2 * std::int64_t{posX / 2} - 1);
            drawX = static_cast<std::int32_t>(std::int64_t{posX} * c2);
        }
    }
    Refresh(0);
}
