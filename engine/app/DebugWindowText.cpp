/*
 * Pure helpers of the debug window: the shown end of the log and the window's left edge, kept free
 * of the dialog.
 */
#include "app/DebugWindowText.h"

#include "interpreter/TextCode.h"

std::string DebugWin_VisibleText(const std::string& log)
{
    const std::size_t start = log.size() > DebugWin_VisibleBytes ? log.size() - DebugWin_VisibleBytes : 0;
    return TextCode_EscapeBackslashes(log.substr(start));
}

int DebugWin_PlaceX(int mainWindowRight, int monitorRight)
{
    // Widened to long long so the +2 and -200 cannot overflow int; right 900, monitor 1000 gives
    // min(902, 800) = 800.
    const long long right = static_cast<long long>(mainWindowRight) + 2;
    const long long limit = static_cast<long long>(monitorRight) - 200;
    return static_cast<int>(right < limit ? right : limit);
}
