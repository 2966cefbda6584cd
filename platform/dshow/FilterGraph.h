// The layer's private view of its filter graph and filters: the creators
// that CoCreateInstance and the graph's automatic insertion call, and the
// private interfaces through which the graph reaches its own filters
// (seeking the source, setting the audio renderer's rate).
#pragma once

#include <string>

#include "Win32DShow.h"

namespace Platform::DShow {

// ---- COM classes ----
HRESULT CreateFilterGraph(REFIID iid, void** object);
HRESULT CreateSystemClock(REFIID iid, void** object);

// A new reference clock over the monotonic clock (counted, or null).
IReferenceClock* MakeSystemClock();

// ---- the layer's filters (each answered counted, or null) ----
// The source and splitter of a host file; null when libavformat cannot
// open it or it has no stream to decode (`result` says which).
IBaseFilter* MakeFfFileSource(const std::string& hostPath, HRESULT* result);
// The parser of an MPEG audio byte stream pulled through IAsyncReader.
IBaseFilter* MakeFfMpegAudioParser();
IBaseFilter* MakeFfVideoDecoder();
IBaseFilter* MakeFfAudioDecoder();
IBaseFilter* MakeFfAudioRenderer();

// The graph's seeking, answered by the layer's source filters. Times are
// 100-ns units of media time.
struct IFfSeekable : IUnknown {
  virtual REFERENCE_TIME Duration() = 0;
  virtual LONGLONG FrameCount() = 0;     // 0 without video
  virtual REFERENCE_TIME FrameTime() = 0;   // 0 without video
  // Where streaming starts and ends (-1: the end) at the next pause from
  // stopped; every sample is stamped from the start, divided by the rate.
  virtual void SetStart(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) = 0;
  // Media time of the newest sample delivered (for a graph without clock).
  virtual REFERENCE_TIME LastDelivered() = 0;
};
extern const IID IID_IFfSeekable;

// The audio renderer's speed, set by the graph's SetRate.
struct IFfAudioRate : IUnknown {
  virtual void SetSpeed(double rate) = 0;
};
extern const IID IID_IFfAudioRate;

}  // namespace Platform::DShow
