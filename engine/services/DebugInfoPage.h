#pragma once

// The information page of test play, drawn over the frame while F8 is held: counts of
// pictures, images, graphs and sounds, the running parallel common events and the chain
// of the running event, the loaded picture images, sounds and sprites, and the ids of
// every picture. Drawn through DbgOverlayLibrary (DebugOverlay.h). Main thread only.

#include <string>
#include <vector>

struct EventInterpreter;

void Dbg_DrawInfoPage();

// The running event's chain from the top, one text per level:
// "<Ev<id> ｺﾓﾝ<id> <line>行>", the event and common parts left out where absent and the
// line less one where the level has called a child.
std::vector<std::string> Dbg_InfoChainLevels(const EventInterpreter& top);
