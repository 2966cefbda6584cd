// winmm: the multimedia timer services of our layer.
#pragma once

#include "Win32Types.h"

using MMRESULT = UINT;
constexpr MMRESULT MMSYSERR_NOERROR = 0;
constexpr MMRESULT MMSYSERR_ERROR = 1;
constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
constexpr MMRESULT TIMERR_NOERROR = 0;
constexpr MMRESULT TIMERR_NOCANDO = 97;
constexpr UINT TIME_ONESHOT = 0x0000;
constexpr UINT TIME_PERIODIC = 0x0001;
constexpr UINT TIME_CALLBACK_FUNCTION = 0x0000;
constexpr UINT TIME_CALLBACK_EVENT_SET = 0x0010;
constexpr UINT TIME_CALLBACK_EVENT_PULSE = 0x0020;
constexpr UINT TIME_KILL_SYNCHRONOUS = 0x0100;

using LPTIMECALLBACK = void (*)(UINT timerId, UINT message, DWORD_PTR user, DWORD_PTR reserved1, DWORD_PTR reserved2);

struct TIMECAPS {
  UINT wPeriodMin;
  UINT wPeriodMax;
};

DWORD timeGetTime();   // milliseconds of the monotonic clock, wrapping at 2^32
MMRESULT timeBeginPeriod(UINT period);
MMRESULT timeEndPeriod(UINT period);
MMRESULT timeGetDevCaps(TIMECAPS* caps, UINT size);
// Calls the callback (or sets the event whose handle is passed as `callback`)
// after `delay` ms, every `delay` ms when periodic, on the layer's timer
// thread. Returns the timer's id, or 0 on failure.
MMRESULT timeSetEvent(UINT delay, UINT resolution, LPTIMECALLBACK callback, DWORD_PTR user, UINT flags);
// Stops a timer; when its callback is running on the timer thread, waits for
// it to return (unless called from that callback).
MMRESULT timeKillEvent(UINT timerId);
