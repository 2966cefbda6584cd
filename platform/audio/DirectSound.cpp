// DirectSound over one SDL output stream: every playing secondary buffer is
// mixed into the stream by DirectSound's rules (volume in hundredths of a
// decibel, pan attenuating the far side, frequency resampled by linear
// interpolation), and its play cursor advances as the device takes samples.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <iterator>
#include <mutex>
#include <new>
#include <vector>

#include "AudioDevice.h"
#include "ComObject.h"
#include "Win32Module.h"
#include "Win32Sound.h"

namespace {

using namespace Platform::Audio;

class DirectSound;

// Represents one buffer; the primary buffer has no storage and is never added to the owner's list,
// so only secondary buffers are mixed. Every field read by MixInto is changed only under the
// owner's mutex, which the device callback holds while mixing. The constructor takes a reference
// on the owner, and Release gives it back.
class SoundBuffer final : public IDirectSoundBuffer {
 public:
  SoundBuffer(DirectSound* owner, DWORD flags, const WAVEFORMATEX& format, DWORD bytes, bool primary);

  HRESULT QueryInterface(REFIID iid, void** object) override {
    return AnswerQuery<IDirectSoundBuffer>(this, iid, nullptr, object);
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override;

  HRESULT GetStatus(DWORD* status) override;
  HRESULT GetCurrentPosition(DWORD* play, DWORD* write) override;
  HRESULT GetFrequency(DWORD* frequency) override;
  HRESULT GetVolume(LONG* volume) override;
  HRESULT GetPan(LONG* pan) override;
  // Hands out pointers straight into data_, so the mixer reads what the caller writes as soon as
  // it is written.
  HRESULT Lock(DWORD offset, DWORD bytes, void** first, DWORD* firstBytes, void** second, DWORD* secondBytes,
               DWORD flags) override;
  // Lock gave the caller the buffer's own bytes, so there is nothing to copy back here.
  HRESULT Unlock(void*, DWORD, void*, DWORD) override { return DS_OK; }
  HRESULT Play(DWORD reserved, DWORD priority, DWORD flags) override;
  HRESULT Stop() override;
  HRESULT SetCurrentPosition(DWORD position) override;
  HRESULT SetFrequency(DWORD frequency) override;
  HRESULT SetVolume(LONG volume) override;
  HRESULT SetPan(LONG pan) override;
  HRESULT SetFormat(const WAVEFORMATEX* format) override;

  // Mixes `frames` output frames into `mix`; the owner's lock is held.
  void MixInto(float* mix, int frames);

 private:
  // Private, so only Release can delete the object once the count reaches zero.
  ~SoundBuffer() = default;
  // The division is exact because CreateSoundBuffer trims the size to whole frames; the primary
  // buffer has 0 frames.
  int Frames() const { return static_cast<int>(data_.size() / format_.nBlockAlign); }
  float SampleAt(int frame, int channel) const;

  std::atomic<ULONG> refs_{1};
  DirectSound* owner_;
  DWORD flags_;
  WAVEFORMATEX format_;
  bool primary_;
  std::vector<std::uint8_t> data_;
  bool playing_ = false;
  bool looping_ = false;
  // A fractional frame index that advances by frequency_/kMixRate for each output frame.
  double position_ = 0.0;   // frames
  // The playback rate, which starts at the format's own rate.
  DWORD frequency_;
  LONG volume_ = 0;
  LONG pan_ = 0;
};

// Owns the one SDL output that Initialize opens. buffers_ holds raw pointers to the live secondary
// buffers without taking references; each buffer removes itself on its last Release. The callback
// mixes them under mutex_ and then adds the extra sources.
class DirectSound final : public Counted<IDirectSound> {
 public:
  HRESULT QueryInterface(REFIID iid, void** object) override {
    return AnswerQuery<IDirectSound>(this, iid, &IID_IDirectSound, object);
  }

  // The returned buffer carries its initial count of 1; the list entry adds no reference.
  HRESULT CreateSoundBuffer(const DSBUFFERDESC* description, IDirectSoundBuffer** buffer, IUnknown* outer) override {
    if (buffer == nullptr || description == nullptr) return DSERR_INVALIDPARAM;
    *buffer = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    // Initialize must come first: without an open device no buffer can be made.
    if (device_ == 0) return DSERR_UNINITIALIZED;
    if (description->dwFlags & DSBCAPS_PRIMARYBUFFER) {
      if (description->dwBufferBytes != 0 || description->lpwfxFormat != nullptr) return DSERR_INVALIDPARAM;
      // A fixed 16-bit stereo 44,100 Hz description (176,400 = 44,100 × 4 bytes per frame); the
      // mix itself is float.
      WAVEFORMATEX primary{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
      *buffer = new (std::nothrow) SoundBuffer(this, description->dwFlags, primary, 0, true);
      return *buffer != nullptr ? DS_OK : DSERR_OUTOFMEMORY;
    }
    const WAVEFORMATEX* f = description->lpwfxFormat;
    // Only PCM with 1 to 8 channels, 8, 16 or 24 bits, a block size that matches, and a rate
    // within the frequency limits is accepted.
    if (f == nullptr || f->wFormatTag != WAVE_FORMAT_PCM || f->nChannels == 0 || f->nChannels > 8 ||
        f->nSamplesPerSec < DSBFREQUENCY_MIN || f->nSamplesPerSec > DSBFREQUENCY_MAX ||
        (f->wBitsPerSample != 8 && f->wBitsPerSample != 16 && f->wBitsPerSample != 24) ||
        f->nBlockAlign != f->nChannels * (f->wBitsPerSample / 8) || description->dwBufferBytes < 4 ||
        description->dwBufferBytes > 0x0FFFFFFF) {
      return DSERR_INVALIDPARAM;
    }
    // Trims to whole frames: 1,001 bytes with a block size of 4 becomes 1,000.
    const DWORD bytes = description->dwBufferBytes - description->dwBufferBytes % f->nBlockAlign;
    auto* made = new (std::nothrow) SoundBuffer(this, description->dwFlags, *f, bytes, false);
    if (made == nullptr) return DSERR_OUTOFMEMORY;
    // Pushing under the mutex keeps the list from changing while the callback walks it.
    std::lock_guard<std::mutex> lock(mutex_);
    buffers_.push_back(made);
    *buffer = made;
    return DS_OK;
  }

  HRESULT GetCaps(DSCAPS* caps) override {
    // Only dwSize is checked; the whole struct is cleared and then the caller's size is put back.
    if (caps == nullptr || caps->dwSize < sizeof(DSCAPS)) return DSERR_INVALIDPARAM;
    const DWORD size = caps->dwSize;
    std::memset(caps, 0, sizeof(DSCAPS));
    caps->dwSize = size;
    caps->dwFlags = DSCAPS_PRIMARYMONO | DSCAPS_PRIMARYSTEREO | DSCAPS_PRIMARY8BIT | DSCAPS_PRIMARY16BIT |
                    DSCAPS_SECONDARYMONO | DSCAPS_SECONDARYSTEREO | DSCAPS_SECONDARY8BIT | DSCAPS_SECONDARY16BIT;
    caps->dwMinSecondarySampleRate = DSBFREQUENCY_MIN;
    caps->dwMaxSecondarySampleRate = DSBFREQUENCY_MAX;
    caps->dwPrimaryBuffers = 1;
    return DS_OK;
  }

  HRESULT SetCooperativeLevel(HWND, DWORD level) override {
    // The window is ignored; any level in this range is accepted and has no effect.
    return level >= DSSCL_NORMAL && level <= 4 ? DS_OK : DSERR_INVALIDPARAM;
  }

  HRESULT Initialize(const GUID*) override {
    if (device_ != 0) return DSERR_ALREADYINITIALIZED;
    // The device opens paused and is resumed at once, so the callback mixes silence until a buffer
    // plays.
    device_ = OpenOutputDevice(&DirectSound::Callback, this);
    if (device_ == 0) return DSERR_NODRIVER;
    PauseOutputDevice(device_, false);
    return DS_OK;
  }

  // Taking the mutex means that, once this returns, the callback will not touch the buffer again.
  void Forget(SoundBuffer* buffer) {
    std::lock_guard<std::mutex> lock(mutex_);
    buffers_.erase(std::remove(buffers_.begin(), buffers_.end(), buffer), buffers_.end());
  }
  std::mutex& Mutex() { return mutex_; }

 private:
  ~DirectSound() {
    // CloseOutputDevice returns at once for device 0, and otherwise waits for a running callback,
    // so no callback uses this object after it.
    CloseOutputDevice(device_);
  }

  static void Callback(void* user, Uint8* stream, int bytes) {
    auto* self = static_cast<DirectSound*>(user);
    // Float stereo takes 8 bytes per frame: 2,048 bytes is 256 frames.
    const int frames = bytes / (kMixChannels * 4);
    auto* mix = reinterpret_cast<float*>(stream);
    std::memset(mix, 0, static_cast<std::size_t>(bytes));
    {
      std::lock_guard<std::mutex> lock(self->mutex_);
      for (SoundBuffer* b : self->buffers_) b->MixInto(mix, frames);
    }
    // Extra sources are added outside the owner's lock, after every buffer.
    MixExtraSources(mix, frames);
  }

  std::mutex mutex_;
  std::vector<SoundBuffer*> buffers_;
  SDL_AudioDeviceID device_ = 0;
};

SoundBuffer::SoundBuffer(DirectSound* owner, DWORD flags, const WAVEFORMATEX& format, DWORD bytes, bool primary)
    : owner_(owner), flags_(flags), format_(format), primary_(primary), data_(bytes, 0),
      frequency_(format.nSamplesPerSec) {
  owner_->AddRef();
}

ULONG SoundBuffer::Release() {
  const ULONG left = --refs_;
  if (left == 0) {
    // The owner is copied first because delete destroys owner_. It is released last, which may
    // destroy the DirectSound and close its device.
    DirectSound* owner = owner_;
    if (!primary_) owner->Forget(this);
    delete this;
    owner->Release();
  }
  return left;
}

HRESULT SoundBuffer::GetStatus(DWORD* status) {
  if (status == nullptr) return DSERR_INVALIDPARAM;
  std::lock_guard<std::mutex> lock(owner_->Mutex());
  *status = (playing_ ? DSBSTATUS_PLAYING : 0) | (playing_ && looping_ ? DSBSTATUS_LOOPING : 0);
  return DS_OK;
}

HRESULT SoundBuffer::GetCurrentPosition(DWORD* play, DWORD* write) {
  if (primary_) return DSERR_INVALIDCALL;
  std::lock_guard<std::mutex> lock(owner_->Mutex());
  // The fraction of the position is dropped, so the play cursor always falls on a frame boundary.
  const DWORD at = static_cast<DWORD>(position_) * format_.nBlockAlign;
  if (play != nullptr) *play = at;
  if (write != nullptr) {
    // The write cursor runs one device block ahead of the play cursor while playing.
    const DWORD ahead = playing_ ? static_cast<DWORD>(static_cast<double>(kDeviceFrames) * frequency_ / kMixRate) *
                                       format_.nBlockAlign
                                 : 0;
    *write = data_.empty() ? 0 : static_cast<DWORD>((at + ahead) % data_.size());
  }
  return DS_OK;
}

HRESULT SoundBuffer::GetFrequency(DWORD* frequency) {
  if (frequency == nullptr) return DSERR_INVALIDPARAM;
  if (!(flags_ & DSBCAPS_CTRLFREQUENCY)) return DSERR_CONTROLUNAVAIL;
  std::lock_guard<std::mutex> lock(owner_->Mutex());
  *frequency = frequency_;
  return DS_OK;
}

HRESULT SoundBuffer::GetVolume(LONG* volume) {
  if (volume == nullptr) return DSERR_INVALIDPARAM;
  std::lock_guard<std::mutex> lock(owner_->Mutex());
  *volume = volume_;
  return DS_OK;
}

HRESULT SoundBuffer::GetPan(LONG* pan) {
  if (pan == nullptr) return DSERR_INVALIDPARAM;
  std::lock_guard<std::mutex> lock(owner_->Mutex());
  *pan = pan_;
  return DS_OK;
}

HRESULT SoundBuffer::Lock(DWORD offset, DWORD bytes, void** first, DWORD* firstBytes, void** second,
                          DWORD* secondBytes, DWORD) {
  if (primary_ || first == nullptr || firstBytes == nullptr) return DSERR_INVALIDPARAM;
  const DWORD size = static_cast<DWORD>(data_.size());
  // A single lock may cover at most the whole buffer; the flags are ignored.
  if (offset >= size || bytes > size || bytes == 0) return DSERR_INVALIDPARAM;
  *first = data_.data() + offset;
  // Wraps around: with a size of 1,000, offset 800 and 400 bytes give 200 bytes at 800 and 200 at
  // the start, and the second pair of pointers is then required.
  if (offset + bytes > size) {
    *firstBytes = size - offset;
    if (second == nullptr || secondBytes == nullptr) return DSERR_INVALIDPARAM;
    *second = data_.data();
    *secondBytes = bytes - (size - offset);
  } else {
    *firstBytes = bytes;
    if (second != nullptr) *second = nullptr;
    if (secondBytes != nullptr) *secondBytes = 0;
  }
  return DS_OK;
}

HRESULT SoundBuffer::Play(DWORD, DWORD, DWORD flags) {
  std::lock_guard<std::mutex> lock(owner_->Mutex());
  // The position is not reset, so Play after Stop resumes where the buffer left off; priority is
  // ignored.
  playing_ = true;
  looping_ = (flags & DSBPLAY_LOOPING) != 0;
  return DS_OK;
}

HRESULT SoundBuffer::Stop() {
  std::lock_guard<std::mutex> lock(owner_->Mutex());
  playing_ = false;
  return DS_OK;
}

HRESULT SoundBuffer::SetCurrentPosition(DWORD position) {
  if (primary_) return DSERR_INVALIDCALL;
  if (position >= data_.size()) return DSERR_INVALIDPARAM;
  std::lock_guard<std::mutex> lock(owner_->Mutex());
  // A byte offset rounds down to its frame: 1,003 with 4-byte frames becomes frame 250.
  position_ = position / format_.nBlockAlign;
  return DS_OK;
}

HRESULT SoundBuffer::SetFrequency(DWORD frequency) {
  if (!(flags_ & DSBCAPS_CTRLFREQUENCY)) return DSERR_CONTROLUNAVAIL;
  if (frequency != DSBFREQUENCY_ORIGINAL && (frequency < DSBFREQUENCY_MIN || frequency > DSBFREQUENCY_MAX)) {
    return DSERR_INVALIDPARAM;
  }
  std::lock_guard<std::mutex> lock(owner_->Mutex());
  // DSBFREQUENCY_ORIGINAL brings back the rate of the buffer's format.
  frequency_ = frequency == DSBFREQUENCY_ORIGINAL ? format_.nSamplesPerSec : frequency;
  return DS_OK;
}

HRESULT SoundBuffer::SetVolume(LONG volume) {
  // The volume, pan and frequency setters work only if the matching capability was asked for at
  // creation.
  if (!(flags_ & DSBCAPS_CTRLVOLUME)) return DSERR_CONTROLUNAVAIL;
  if (volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX) return DSERR_INVALIDPARAM;
  std::lock_guard<std::mutex> lock(owner_->Mutex());
  volume_ = volume;
  return DS_OK;
}

HRESULT SoundBuffer::SetPan(LONG pan) {
  if (!(flags_ & DSBCAPS_CTRLPAN)) return DSERR_CONTROLUNAVAIL;
  if (pan < DSBPAN_LEFT || pan > DSBPAN_RIGHT) return DSERR_INVALIDPARAM;
  std::lock_guard<std::mutex> lock(owner_->Mutex());
  pan_ = pan;
  return DS_OK;
}

HRESULT SoundBuffer::SetFormat(const WAVEFORMATEX* format) {
  if (!primary_) return DSERR_INVALIDCALL;
  if (format == nullptr || format->wFormatTag != WAVE_FORMAT_PCM) return DSERR_INVALIDPARAM;
  // Any PCM format is accepted and nothing is stored.
  return DS_OK;   // the layer mixes in float whatever the primary format
}

float SoundBuffer::SampleAt(int frame, int channel) const {
  // A mono buffer feeds the same sample to both output channels. With more than two channels,
  // MixInto reads only the first two.
  if (channel >= format_.nChannels) channel = format_.nChannels - 1;
  const std::uint8_t* p = data_.data() + static_cast<std::size_t>(frame) * format_.nBlockAlign;
  switch (format_.wBitsPerSample) {
    // 8-bit samples are unsigned around 128.
    case 8: return (static_cast<int>(p[channel]) - 128) / 128.0f;
    case 16: {
      std::int16_t v;
      std::memcpy(&v, p + channel * 2, 2);
      return v / 32768.0f;
    }
    default: {
      const std::uint8_t* s = p + channel * 3;
      // The three bytes are put in the top of a 32-bit word, and the arithmetic shift right by 8
      // extends the sign.
      const std::int32_t v = static_cast<std::int32_t>(static_cast<std::uint32_t>(s[0]) << 8 |
                                                       static_cast<std::uint32_t>(s[1]) << 16 |
                                                       static_cast<std::uint32_t>(s[2]) << 24) >> 8;
      return v / 8388608.0f;
    }
  }
}

void SoundBuffer::MixInto(float* mix, int frames) {
  const int length = Frames();
  if (!playing_ || length == 0) return;
  // Volume in hundredths of a decibel; pan attenuates the other side.
  const float gain = volume_ <= DSBVOLUME_MIN ? 0.0f : std::pow(10.0f, volume_ / 2000.0f);
  // A pan of 1,000 scales the left side by 10^-0.5 ≈ 0.316 and leaves the right side as it is; a
  // full right pan mutes the left.
  const float left = gain * (pan_ > 0 ? std::pow(10.0f, -pan_ / 2000.0f) : 1.0f) * (pan_ >= DSBPAN_RIGHT ? 0.0f : 1.0f);
  const float right = gain * (pan_ < 0 ? std::pow(10.0f, pan_ / 2000.0f) : 1.0f) * (pan_ <= DSBPAN_LEFT ? 0.0f : 1.0f);
  // A 22,050 Hz buffer moves 0.5 source frames per output frame.
  const double step = static_cast<double>(frequency_) / kMixRate;
  for (int i = 0; i < frames; ++i) {
    const int at = static_cast<int>(position_);
    const double frac = position_ - at;
    int next = at + 1;
    // Past the last frame, interpolation goes toward frame 0 when looping, and toward silence when
    // not (-1).
    if (next >= length) next = looping_ ? 0 : -1;
    for (int c = 0; c < 2; ++c) {
      const float a = SampleAt(at, c);
      const float b = next >= 0 ? SampleAt(next, c) : 0.0f;
      mix[i * 2 + c] += (a + static_cast<float>((b - a) * frac)) * (c == 0 ? left : right);
    }
    position_ += step;
    if (position_ >= length) {
      if (looping_) {
        // The floor takes off as many whole lengths as the position overshot, so the wrap also
        // holds when one step is longer than the buffer.
        position_ -= length * std::floor(position_ / length);
      } else {
        // A one-shot buffer stops and rewinds; the rest of this block gets nothing from it.
        position_ = 0.0;
        playing_ = false;
        return;
      }
    }
  }
}

// Reported first by the enumerator, with a null GUID.
const WCHAR* const kPrimaryName = u"Primary Sound Driver";

}  // namespace

HRESULT CreateDirectSound(REFIID iid, void** object) {
  return Platform::Audio::CreateAndQuery<DirectSound>(iid, object);
}

HRESULT DirectSoundEnumerateW(LPDSENUMCALLBACKW callback, LPVOID context) {
  if (callback == nullptr) return DSERR_INVALIDPARAM;
  // The primary driver is always offered first; when the callback returns false, enumeration ends
  // there.
  if (!callback(nullptr, kPrimaryName, u"", context)) return DS_OK;
  // When SDL audio is not running, only the primary driver is listed.
  if (SDL_WasInit(SDL_INIT_AUDIO) == 0) return DS_OK;
  const int count = SDL_GetNumAudioDevices(0);
  for (int i = 0; i < count; ++i) {
    const char* name = SDL_GetAudioDeviceName(i, 0);
    if (name == nullptr) continue;
    std::u16string wide;
    for (const char* p = name; *p != 0; ++p) wide += static_cast<char16_t>(static_cast<unsigned char>(*p) < 0x80 ? *p : '?');
    // Data1 is the SDL index plus one, so the primary's null GUID never collides with it.
    GUID id{static_cast<DWORD>(i + 1), 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
    if (!callback(&id, wide.c_str(), u"SDL", context)) break;
  }
  return DS_OK;
}

namespace {

// The names this module answers with, and the functions they lead to.
const PlatformExport kDSoundExports[] = {
    {"DirectSoundEnumerateW", PlatformProc(&DirectSoundEnumerateW)},
};

}  // namespace

const PlatformModule g_DSoundModule = {"DSound.DLL", kDSoundExports, std::size(kDSoundExports)};
