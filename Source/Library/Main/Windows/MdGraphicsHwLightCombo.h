// The numbering of light combinations shared by both back ends' light tables,
// the built-in Normal3D shaders and the tool that writes them: a combination
// lists the kinds (0 none, 1..3) of consecutive light slots, largest first,
// and is numbered in loop order (first kind outermost ascending from 0, each
// later kind ascending from 0 up to the one before it). Header-only and free of the library, so that the
// build-time shader writer numbers its variants exactly as the back end
// looks them up.
#pragma once

#include <cstdint>

namespace MdLib {

// Calls visit(kinds) for every non-increasing tuple of `count` kinds, each
// kind 0..maxKind, in numbering order.
template <typename Visit>
void ForEachLightCombo(int count, int maxKind, Visit&& visit) {
  int kinds[6] = {};
  // kinds[i] runs from 0 to kinds[i - 1] (to maxKind for the first).
  for (;;) {
    visit(static_cast<const int*>(kinds));
    int slot = count - 1;
    while (slot >= 0) {
      const int limit = slot == 0 ? maxKind : kinds[slot - 1];
      if (kinds[slot] < limit) {
        ++kinds[slot];
        for (int later = slot + 1; later < count; ++later) kinds[later] = 0;
        break;
      }
      --slot;
    }
    if (slot < 0) return;
  }
}

}  // namespace MdLib
