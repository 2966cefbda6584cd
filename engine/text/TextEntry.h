#pragma once

// The on-screen text entry of the string operation command over the library's key-input
// handles: opening one with the message font, asking whether it ended, reading its text
// and releasing it. Main thread only.

#include <cstdint>
#include <string>

// Sets the default font (message font size times the pixel scale, text font 0's face, the
// text thickness, antialiased unless the basic data's smoothing option says otherwise),
// enables IME input, creates a key-input handle of maxLength characters and makes it the
// active one, preset with *preset when given. The handle, or -1.
std::int32_t TextEntry_Open(std::int32_t maxLength, bool allowCancel, const std::string* preset);

// The handle's text as UTF-8 into text; 0, or -1 for a bad handle (text emptied).
int TextEntry_CopyText(std::string& text, std::int32_t handle);

// Fills the interpreter's text-entry entries.
void TextEntry_InstallServices();
