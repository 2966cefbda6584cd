#pragma once

// Event command 10001, the system special command: by its sub-code (int 1) it restarts
// the program (14), creates a folder (16), saves the screen as a JPEG file (17), copies a
// file (18), or sets the images of tile mode 1 (20); other sub-codes do nothing. A
// restart that could not start the program again (the layer names no executable of
// ours) is shown in a box and the debug log, and the game goes on.
//
// Every file name a script gives here must stay inside the game folder
// (File_IsSafeRelativePath) and is joined to it; a refused name is reported and nothing
// happens. A copy never writes a name the system would load as program code, and it
// replaces its destination only once the whole copy is written.
//
// Main thread only.

#include <cstdint>
#include <string>

struct EventInterpreter;

// Runs the interpreter's current command; always true.
bool EvCmd_SystemSpecial(EventInterpreter& interpreter);

// The library facility that sub-code 17 uses: saves the screen rectangle (x1, y1) to
// (x2, y2) to a file (a UTF-8 path) as a JPEG image of the given quality and sampling
// option; 0 on success, -1 on failure. Null while the library offers no image saving:
// the screen image is then not saved, as any other failure of sub-code 17, without a
// report.
struct EvSystemSpecialFacilities {
    int (*saveScreenJpeg)(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2, const std::string& path,
                          int quality, int samplingOption) = nullptr;
};
extern EvSystemSpecialFacilities EvSystemSpecial;

// Sub-code 20 alone, on the game-system state's tile-mode-1 lists (the text already
// expanded). False when the text has no "=>" (and is not "RESET"): the caller reports.
bool EvSysSpecial_SetTileImage(const std::string& text);

// Sets EvHandlers.EvCmd_SystemSpecial.
void EvCommands_RegisterSystemSpecial();
