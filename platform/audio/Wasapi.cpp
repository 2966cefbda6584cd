// WASAPI's shared-mode client over an SDL output device. The client's
// endpoint buffer is a ring of float stereo frames: the render client queues
// frames into it, the SDL callback takes them out. The callback waits up to
// a tenth of a device period for the play thread before it pads with
// silence (on an output clock a test set, for as long as the client runs),
// and the clock counts only the frames taken from the ring.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "AudioDevice.h"
#include "ComObject.h"
#include "Win32Sound.h"

namespace {

using namespace Platform::Audio;

// REFERENCE_TIME counts 100 ns units. This value is also the buffer length Initialize uses when no
// duration is given, and it sets the callback's wait for frames.
constexpr REFERENCE_TIME kDefaultPeriod = 100000;   // 10 ms
constexpr REFERENCE_TIME kMinimumPeriod = 30000;    // 3 ms

class AudioClient;
std::mutex g_clientsMutex;
// Initialize adds a client and the destructor removes it; OnDeviceRemoved walks the list under
// g_clientsMutex.
std::vector<AudioClient*> g_clients;   // initialised clients, for device removal

// The ring holds bufferFrames_ stereo float frames. queued_ frames, starting at readFrame_, wait
// for the callback. The render client writes through staging_, and ReleaseBuffer copies that into
// the ring. All of this is under mutex_, and queuedSignal_ wakes a Fill that is waiting for
// frames.
class AudioClient final : public Counted<IAudioClient> {
 public:
  HRESULT QueryInterface(REFIID iid, void** object) override {
    return AnswerQuery<IAudioClient>(this, iid, &IID_IAudioClient, object);
  }

  HRESULT Initialize(AUDCLNT_SHAREMODE mode, DWORD, REFERENCE_TIME duration, REFERENCE_TIME,
                     const WAVEFORMATEX* format, const GUID*) override {
    if (format == nullptr) return E_POINTER;
    // Only shared mode with exactly float stereo at 44,100 Hz is taken; the flags, the period and
    // the session are ignored.
    if (mode != AUDCLNT_SHAREMODE_SHARED || !IsMixFormat(format)) return AUDCLNT_E_UNSUPPORTED_FORMAT;
    std::unique_lock<std::mutex> lock(mutex_);
    if (device_ != 0) return AUDCLNT_E_ALREADY_INITIALIZED;
    REFERENCE_TIME asked = duration > 0 ? duration : kDefaultPeriod;
    // For example, 10 ms gives 441 frames, which is raised to the minimum of 512 (two device
    // blocks); the most allowed is 88,200 frames (two seconds).
    std::int64_t frames = asked * kMixRate / 10000000;
    frames = std::max<std::int64_t>(frames, 2 * kDeviceFrames);
    frames = std::min<std::int64_t>(frames, kMixRate * 2);
    bufferFrames_ = static_cast<UINT32>(frames);
    ring_.assign(static_cast<std::size_t>(bufferFrames_) * 2, 0.0f);
    staging_.assign(static_cast<std::size_t>(bufferFrames_) * 2, 0.0f);
    // Our lock is let go before the device opens, keeping SDL's lock outside ours. The device
    // opens paused, so Fill cannot run before device_ is set.
    lock.unlock();
    const SDL_AudioDeviceID device = OpenOutputDevice(&AudioClient::Callback, this);
    // device_ stays 0, so later calls report that the client is not initialised and Initialize may
    // be tried again.
    if (device == 0) return AUDCLNT_E_DEVICE_INVALIDATED;
    lock.lock();
    device_ = device;
    lock.unlock();
    std::lock_guard<std::mutex> clients(g_clientsMutex);
    g_clients.push_back(this);
    return S_OK;
  }

  HRESULT GetBufferSize(UINT32* frames) override {
    if (frames == nullptr) return E_POINTER;
    std::lock_guard<std::mutex> lock(mutex_);
    if (device_ == 0) return AUDCLNT_E_NOT_INITIALIZED;
    *frames = bufferFrames_;
    return S_OK;
  }

  HRESULT GetCurrentPadding(UINT32* frames) override {
    if (frames == nullptr) return E_POINTER;
    std::lock_guard<std::mutex> lock(mutex_);
    if (device_ == 0) return AUDCLNT_E_NOT_INITIALIZED;
    if (removed_) return AUDCLNT_E_DEVICE_INVALIDATED;
    *frames = queued_;
    return S_OK;
  }

  HRESULT GetMixFormat(WAVEFORMATEX** format) override {
    if (format == nullptr) return E_POINTER;
    // The caller frees it with CoTaskMemFree. It matches IsMixFormat exactly, so passing it back
    // to Initialize succeeds.
    auto* mix = static_cast<WAVEFORMATEXTENSIBLE*>(CoTaskMemAlloc(sizeof(WAVEFORMATEXTENSIBLE)));
    if (mix == nullptr) return E_OUTOFMEMORY;
    std::memset(mix, 0, sizeof(*mix));
    mix->Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    mix->Format.nChannels = kMixChannels;
    mix->Format.nSamplesPerSec = kMixRate;
    mix->Format.wBitsPerSample = 32;
    mix->Format.nBlockAlign = kMixChannels * 4;
    mix->Format.nAvgBytesPerSec = kMixRate * kMixChannels * 4;
    mix->Format.cbSize = 22;
    mix->Samples.wValidBitsPerSample = 32;
    mix->dwChannelMask = 3;   // front left, front right
    mix->SubFormat = KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;
    *format = &mix->Format;
    return S_OK;
  }

  HRESULT GetDevicePeriod(REFERENCE_TIME* defaultPeriod, REFERENCE_TIME* minimumPeriod) override {
    // Fixed values, whatever block size SDL chose.
    if (defaultPeriod != nullptr) *defaultPeriod = kDefaultPeriod;
    if (minimumPeriod != nullptr) *minimumPeriod = kMinimumPeriod;
    return S_OK;
  }

  // SDL's device lock is taken outside ours: the callback holds SDL's while
  // it takes ours.
  HRESULT Start() override { return SetRunning(true); }
  // Stopping also wakes a Fill that is waiting for frames, which then pads because started_ is
  // false.
  HRESULT Stop() override { return SetRunning(false); }

  HRESULT GetService(REFIID iid, void** object) override;

  // ---- for the render client and the clock ----

  HRESULT GetBuffer(UINT32 frames, BYTE** data) {
    // Only one buffer may be pending at a time, and it may not be larger than the free space. The
    // staging area is cleared, so frames the caller leaves unwritten play as silence, and the
    // caller never sees the ring wrap.
    if (data == nullptr) return E_POINTER;
    std::lock_guard<std::mutex> lock(mutex_);
    if (device_ == 0) return AUDCLNT_E_NOT_INITIALIZED;
    if (removed_) return AUDCLNT_E_DEVICE_INVALIDATED;
    if (pendingFrames_ != 0) return AUDCLNT_E_BUFFER_OPERATION_PENDING;
    if (frames > bufferFrames_ - queued_) return AUDCLNT_E_BUFFER_TOO_LARGE;
    std::fill(staging_.begin(), staging_.begin() + static_cast<std::ptrdiff_t>(frames) * 2, 0.0f);
    pendingFrames_ = frames;
    *data = reinterpret_cast<BYTE*>(staging_.data());
    return S_OK;
  }

  HRESULT ReleaseBuffer(UINT32 frames, DWORD flags) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Fewer frames than were asked for may be released; the rest are dropped.
      if (frames > pendingFrames_) return E_INVALIDARG;
      for (UINT32 i = 0; i < frames; ++i) {
        // Writes after the queued frames: with 512 frames, readFrame_ 500 and queued_ 10, frame 0
        // lands in slot 510 and frame 2 in slot 0.
        const std::size_t slot = (static_cast<std::size_t>(readFrame_) + queued_ + i) % bufferFrames_;
        const bool silent = (flags & AUDCLNT_BUFFERFLAGS_SILENT) != 0;
        ring_[slot * 2] = silent ? 0.0f : staging_[i * 2];
        ring_[slot * 2 + 1] = silent ? 0.0f : staging_[i * 2 + 1];
      }
      queued_ += frames;
      pendingFrames_ = 0;
    }
    // Wakes a Fill that is waiting for frames.
    queuedSignal_.notify_all();
    return S_OK;
  }

  UINT64 FramesPlayed() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only frames taken from the ring are counted; padding never is.
    return played_;
  }

  void MarkRemoved(SDL_AudioDeviceID device) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Device 0 marks any client as removed.
    if (device == 0 || device == device_) removed_ = true;
  }
  SDL_AudioDeviceID Device() {
    std::lock_guard<std::mutex> lock(mutex_);
    return device_;
  }

 private:
  ~AudioClient() {
    {
      // Leaving the list first means OnDeviceRemoved cannot reach a client that is being
      // destroyed.
      std::lock_guard<std::mutex> clients(g_clientsMutex);
      g_clients.erase(std::remove(g_clients.begin(), g_clients.end(), this), g_clients.end());
    }
    SDL_AudioDeviceID device;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      device = device_;
      // closing_ with the notify frees a Fill that is waiting on the clock, because
      // CloseOutputDevice waits for the callback to return.
      closing_ = true;
    }
    queuedSignal_.notify_all();
    CloseOutputDevice(device);   // waits for a running callback
  }

  HRESULT SetRunning(bool run) {
    SDL_AudioDeviceID device;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (device_ == 0) return AUDCLNT_E_NOT_INITIALIZED;
      started_ = run;
      device = device_;
    }
    queuedSignal_.notify_all();
    // Called after our lock is let go, keeping SDL's device lock outside ours.
    PauseOutputDevice(device, !run);
    return S_OK;
  }

  static bool IsMixFormat(const WAVEFORMATEX* f) {
    if (f->nChannels != kMixChannels || f->nSamplesPerSec != kMixRate || f->wBitsPerSample != 32) return false;
    if (f->wFormatTag == WAVE_FORMAT_IEEE_FLOAT) return true;
    // A cbSize of 22 or more means the extensible part, with SubFormat, is present.
    if (f->wFormatTag != WAVE_FORMAT_EXTENSIBLE || f->cbSize < 22) return false;
    return reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(f)->SubFormat == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;
  }

  static void Callback(void* user, Uint8* stream, int bytes) {
    // 8 bytes per float stereo frame.
    static_cast<AudioClient*>(user)->Fill(reinterpret_cast<float*>(stream), bytes / (kMixChannels * 4));
  }

  void Fill(float* out, int frames) {
    int done = 0;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // On a test's output clock the play thread's lateness is no reason for
      // silence: the block waits for its frames.
      const bool keepsClock = OutputKeepsClock();
      // Set once per block, so every wait in one block shares one deadline.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(kDefaultPeriod / 10);
      while (done < frames) {
        if (queued_ == 0) {
          // When stopped or closing, the callback pads at once instead of waiting.
          if (!started_ || closing_) break;
          if (keepsClock) {
            // On a test's clock the wait has no deadline; only frames, a stop or a close end it.
            queuedSignal_.wait(lock);
          } else if (queuedSignal_.wait_until(lock, deadline) == std::cv_status::timeout && queued_ == 0) {
            break;
          }
          continue;
        }
        // For example, 100 queued frames for a 256-frame block are all taken, and the loop then
        // waits for the other 156.
        const UINT32 take = std::min<UINT32>(queued_, static_cast<UINT32>(frames - done));
        for (UINT32 i = 0; i < take; ++i) {
          const std::size_t slot = (static_cast<std::size_t>(readFrame_) + i) % bufferFrames_;
          out[(done + i) * 2] = ring_[slot * 2];
          out[(done + i) * 2 + 1] = ring_[slot * 2 + 1];
        }
        readFrame_ = static_cast<UINT32>((readFrame_ + take) % bufferFrames_);
        queued_ -= take;
        played_ += take;
        done += static_cast<int>(take);
      }
    }
    if (done < frames) {
      std::memset(out + done * 2, 0, static_cast<std::size_t>(frames - done) * 2 * sizeof(float));
      // The silence is counted so the padding can be reported through the layer.
      AddPaddedFrames(static_cast<std::uint64_t>(frames - done));
    }
    // Extra sources are added outside mutex_, after the padding.
    MixExtraSources(out, frames);
  }

  std::mutex mutex_;
  std::condition_variable queuedSignal_;
  SDL_AudioDeviceID device_ = 0;
  // The ring's length in frames, fixed by Initialize.
  UINT32 bufferFrames_ = 0;
  std::vector<float> ring_;
  std::vector<float> staging_;
  // The ring slot of the next frame the callback takes.
  UINT32 readFrame_ = 0;
  UINT32 queued_ = 0;
  // The frames handed out by GetBuffer and not yet released; 0 when nothing is pending.
  UINT32 pendingFrames_ = 0;
  // The total of frames taken from the ring, which AudioClock reports.
  UINT64 played_ = 0;
  // Set by Start and cleared by Stop; a stopped Fill pads instead of waiting.
  bool started_ = false;
  bool closing_ = false;
  // Set by a removal notice; from then on GetBuffer and GetCurrentPadding report the device as
  // invalidated.
  bool removed_ = false;
};

class RenderClient final : public Counted<IAudioRenderClient> {
 public:
  // The reference on the client keeps it alive for as long as this object lives, and the
  // destructor gives it back.
  explicit RenderClient(AudioClient* client) : client_(client) { client_->AddRef(); }
  HRESULT QueryInterface(REFIID iid, void** object) override {
    return AnswerQuery<IAudioRenderClient>(this, iid, &IID_IAudioRenderClient, object);
  }
  HRESULT GetBuffer(UINT32 frames, BYTE** data) override { return client_->GetBuffer(frames, data); }
  HRESULT ReleaseBuffer(UINT32 frames, DWORD flags) override { return client_->ReleaseBuffer(frames, flags); }

 private:
  ~RenderClient() { client_->Release(); }
  AudioClient* client_;
};

class AudioClock final : public Counted<IAudioClock> {
 public:
  explicit AudioClock(AudioClient* client) : client_(client) { client_->AddRef(); }
  HRESULT QueryInterface(REFIID iid, void** object) override {
    return AnswerQuery<IAudioClock>(this, iid, &IID_IAudioClock, object);
  }
  HRESULT GetFrequency(UINT64* frequency) override {
    if (frequency == nullptr) return E_POINTER;
    *frequency = kMixRate;
    return S_OK;
  }
  HRESULT GetPosition(UINT64* position, UINT64* qpc) override {
    if (position == nullptr) return E_POINTER;
    *position = client_->FramesPlayed();
    // No performance-counter time is kept, so 0 is given.
    if (qpc != nullptr) *qpc = 0;
    return S_OK;
  }

 private:
  ~AudioClock() { client_->Release(); }
  AudioClient* client_;
};

HRESULT AudioClient::GetService(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  // Each call makes a new object that holds its own reference on the client.
  if (Device() == 0) return AUDCLNT_E_NOT_INITIALIZED;
  if (iid == IID_IAudioRenderClient) {
    auto* render = new (std::nothrow) RenderClient(this);
    if (render == nullptr) return E_OUTOFMEMORY;
    *object = static_cast<IAudioRenderClient*>(render);
    return S_OK;
  }
  if (iid == IID_IAudioClock) {
    auto* clock = new (std::nothrow) AudioClock(this);
    if (clock == nullptr) return E_OUTOFMEMORY;
    *object = static_cast<IAudioClock*>(clock);
    return S_OK;
  }
  return E_NOINTERFACE;
}

// Answers only the friendly name; any other key returns S_OK with VT_EMPTY. The string is
// allocated with CoTaskMemAlloc, which PropVariantClear frees.
class PropertyStore final : public Counted<IPropertyStore> {
 public:
  HRESULT QueryInterface(REFIID iid, void** object) override {
    return AnswerQuery<IPropertyStore>(this, iid, nullptr, object);
  }
  HRESULT GetValue(const PROPERTYKEY& key, PROPVARIANT* value) override {
    if (value == nullptr) return E_POINTER;
    value->vt = VT_EMPTY;
    if (!(key.fmtid == PKEY_Device_FriendlyName.fmtid) || key.pid != PKEY_Device_FriendlyName.pid) return S_OK;
    const char* driver = SDL_GetCurrentAudioDriver();
    std::u16string name = u"SDL ";
    // Each byte of the driver's name is widened as it is.
    for (const char* p = driver != nullptr ? driver : "audio"; *p != 0; ++p) name += static_cast<char16_t>(*p);
    name += u" default output";
    auto* text = static_cast<WCHAR*>(CoTaskMemAlloc((name.size() + 1) * sizeof(WCHAR)));
    if (text == nullptr) return E_OUTOFMEMORY;
    std::memcpy(text, name.c_str(), (name.size() + 1) * sizeof(WCHAR));
    value->vt = VT_LPWSTR;
    value->pwszVal = text;
    return S_OK;
  }
};

class MMDevice final : public Counted<IMMDevice> {
 public:
  HRESULT QueryInterface(REFIID iid, void** object) override {
    return AnswerQuery<IMMDevice>(this, iid, nullptr, object);
  }
  // Each call makes a new, uninitialised client; the context and parameters are ignored.
  HRESULT Activate(REFIID iid, DWORD, PROPVARIANT*, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (!(iid == IID_IAudioClient)) return E_NOINTERFACE;
    auto* client = new (std::nothrow) AudioClient();
    if (client == nullptr) return E_OUTOFMEMORY;
    *object = static_cast<IAudioClient*>(client);
    return S_OK;
  }
  HRESULT OpenPropertyStore(DWORD, IPropertyStore** store) override {
    if (store == nullptr) return E_POINTER;
    *store = new (std::nothrow) PropertyStore();
    return *store != nullptr ? S_OK : E_OUTOFMEMORY;
  }
};

std::mutex g_notifyMutex;
// Each entry holds the reference taken when it was registered.
std::vector<IMMNotificationClient*> g_notificationClients;

// A removed output device: the clients learn it as a change of the default
// device, in every role, as Windows announces it.
void OnDeviceRemoved(SDL_AudioDeviceID device) {
  {
    std::lock_guard<std::mutex> clients(g_clientsMutex);
    // Device 0 stands for any device: every client is marked, and the listeners are told even when
    // there is no client.
    bool ours = device == 0;
    for (AudioClient* client : g_clients) {
      // The lock order is g_clientsMutex and then the client's mutex_, which Device and
      // MarkRemoved take.
      if (device == 0 || client->Device() == device) {
        client->MarkRemoved(device);
        ours = true;
      }
    }
    if (!ours) return;
  }
  std::vector<IMMNotificationClient*> listeners;
  {
    std::lock_guard<std::mutex> lock(g_notifyMutex);
    listeners = g_notificationClients;
    // The listeners are called on a copy that holds its own references, outside g_notifyMutex, so
    // a listener may unregister from inside its callback.
    for (IMMNotificationClient* l : listeners) l->AddRef();
  }
  for (IMMNotificationClient* l : listeners) {
    l->OnDefaultDeviceChanged(eRender, eConsole, nullptr);
    l->OnDefaultDeviceChanged(eRender, eMultimedia, nullptr);
    l->OnDefaultDeviceChanged(eRender, eCommunications, nullptr);
    l->Release();
  }
}

class DeviceEnumerator final : public Counted<IMMDeviceEnumerator> {
 public:
  HRESULT QueryInterface(REFIID iid, void** object) override {
    return AnswerQuery<IMMDeviceEnumerator>(this, iid, &IID_IMMDeviceEnumerator, object);
  }
  HRESULT GetDefaultAudioEndpoint(EDataFlow flow, ERole, IMMDevice** device) override {
    if (device == nullptr) return E_POINTER;
    *device = nullptr;
    // For render endpoints, each call makes a new device; the role is ignored.
    if (flow != eRender) return E_NOTIMPL;   // no capture endpoint in this layer
    *device = new (std::nothrow) MMDevice();
    return *device != nullptr ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT RegisterEndpointNotificationCallback(IMMNotificationClient* client) override {
    if (client == nullptr) return E_POINTER;
    std::lock_guard<std::mutex> lock(g_notifyMutex);
    client->AddRef();
    g_notificationClients.push_back(client);
    // Registering puts OnDeviceRemoved in place as the layer's removal listener; doing it again
    // sets the same function.
    SetRemovalListener(OnDeviceRemoved);
    return S_OK;
  }
  HRESULT UnregisterEndpointNotificationCallback(IMMNotificationClient* client) override {
    if (client == nullptr) return E_POINTER;
    std::lock_guard<std::mutex> lock(g_notifyMutex);
    auto it = std::find(g_notificationClients.begin(), g_notificationClients.end(), client);
    // A client registered twice stays registered until it has been unregistered twice.
    if (it == g_notificationClients.end()) return E_INVALIDARG;
    g_notificationClients.erase(it);
    client->Release();
    return S_OK;
  }
};

}  // namespace

HRESULT CreateMMDeviceEnumerator(REFIID iid, void** object) {
  return Platform::Audio::CreateAndQuery<DeviceEnumerator>(iid, object);
}

namespace Platform::Audio {
// Acts for the client initialised last; with no client, nothing happens. The call goes straight to
// OnDeviceRemoved, so it does not rely on a listener having been registered.
void SimulateAudioDeviceRemoval() {
  SDL_AudioDeviceID device = 0;
  {
    std::lock_guard<std::mutex> clients(g_clientsMutex);
    if (!g_clients.empty()) device = g_clients.back()->Device();
  }
  if (device != 0) OnDeviceRemoved(device);
}
}  // namespace Platform::Audio
