// The two small pieces of plumbing the MP3 converter's DirectShow graph
// needs: finding a filter's pin to connect, and collecting every decoded
// sample into one growing buffer.
//
// Collection never loses bytes silently: a growth that fails (or would pass
// the 2 GiB limit) frees the buffer and leaves it null, which the converter's
// set-up reports once the graph has finished.
#include <cstring>

#include "MdExtLib.h"
#include "MdMemory.h"
#include "MdSoundConvert.h"
#include "Win32DShow.h"

namespace MdLib {

IPin* FindGraphFilterPin(IBaseFilter* filter, int direction) {
  if (filter == nullptr) return nullptr;
  IEnumPins* pins = nullptr;
  if (FAILED(filter->EnumPins(&pins)) || pins == nullptr) return nullptr;
  IPin* found = nullptr;
  for (;;) {
    IPin* pin = nullptr;
    ULONG fetched = 0;
    if (pins->Next(1, &pin, &fetched) != S_OK || fetched != 1 || pin == nullptr) break;
    PIN_DIRECTION pinDirection = PINDIR_INPUT;
    if (SUCCEEDED(pin->QueryDirection(&pinDirection)) && static_cast<int>(pinDirection) == direction) {
      found = pin;
      break;
    }
    pin->Release();
  }
  pins->Release();
  return found;
}

HRESULT AppendGrabbedSample(IMediaSample* sample, LONGLONG, LONGLONG, BOOL, void* converter) {
  auto* owner = static_cast<SoundConverter*>(converter);
  if (owner == nullptr || sample == nullptr) return S_OK;
  auto* state = static_cast<DirectShowMp3State*>(owner->codecState);
  if (state == nullptr || state->pcm == nullptr) return S_OK;
  BYTE* data = nullptr;
  if (FAILED(sample->GetPointer(&data)) || data == nullptr) return S_OK;
  const std::int64_t length = sample->GetActualDataLength();
  if (length <= 0) return S_OK;
  const std::int64_t needed = state->pcmSize + length;
  if (needed > state->capacity) {
    std::uint8_t* grown = nullptr;
    std::int64_t capacity = state->capacity;
    if (needed <= kGrabbedPcmLimit) {
      const std::int64_t steps = (needed - capacity + kGrabbedPcmGrowth - 1) / kGrabbedPcmGrowth;
      capacity += steps * kGrabbedPcmGrowth;
      grown = static_cast<std::uint8_t*>(AllocMemoryBlock(static_cast<std::size_t>(capacity), __FILE__, __LINE__));
    }
    if (grown == nullptr) {
      FreeMemoryBlock(state->pcm);
      state->pcm = nullptr;
      return S_OK;
    }
    if (state->pcmSize > 0) std::memcpy(grown, state->pcm, static_cast<std::size_t>(state->pcmSize));
    FreeMemoryBlock(state->pcm);
    state->pcm = grown;
    state->capacity = capacity;
  }
  std::memcpy(state->pcm + state->pcmSize, data, static_cast<std::size_t>(length));
  state->pcmSize = needed;
  return S_OK;
}

}  // namespace MdLib
