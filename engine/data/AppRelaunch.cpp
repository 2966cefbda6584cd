#include "data/AppRelaunch.h"

#include "Win32Kernel.h"

bool App_RelaunchRequested = false;

std::u16string App_OwnExecutablePath()
{
    // A path that fills the buffer was cut short: no file of that name is ours.
    constexpr DWORD Capacity = 4096;
    WCHAR own[Capacity];
    const DWORD length = GetModuleFileNameW(nullptr, own, Capacity);
    if (length == 0 || length >= Capacity)
        return {};
    return std::u16string(own, length);
}
