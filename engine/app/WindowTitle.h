#pragma once

// The window title before play: the game's title, and during the long loads of start-up
// a notice with a four-cell progress gauge.

#include <string>

// The text of App_UpdateWindowTitle: step -1 the game title ("Game.dat" text 0 and the
// title addition, text 1), steps 0 to 4 the start-up notice with step cells filled and
// the software-mode mark when softMode is 1 or more. Steps outside 0 to 4 other than -1
// are taken as the nearest of 0 and 4. UTF-8, in the message language.
std::string App_WindowTitleText(int step);

// Sets the title of App_WindowTitleText as the window's title; steps 0 to 4 then process
// the window messages once, so the title is repainted during the long loads.
void App_UpdateWindowTitle(int step);
