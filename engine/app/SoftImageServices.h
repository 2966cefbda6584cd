#pragma once

// Fills the screen effects' soft-image entries with the library's soft-image handles,
// so that the map and screen snapshots are captured and pictures can show them.
void App_InstallSoftImageServices();
