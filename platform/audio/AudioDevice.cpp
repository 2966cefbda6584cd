// SDL output devices for the sound objects of the layer, the extra sources
// mixed after the library, and the GUIDs of the sound interfaces.
//
// The sound libraries under SDL print their own complaints on stderr (ALSA
// writes eight lines when a machine has no sound card, JACK a few when no
// server runs); the player's stderr is for what the user can act on, so
// those are silenced before SDL loads them, and a machine where no output
// opens gets one line saying that the game plays without sound.
#include "AudioDevice.h"

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "Win32Sound.h"

const GUID KSDATAFORMAT_SUBTYPE_PCM = {0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
const GUID KSDATAFORMAT_SUBTYPE_IEEE_FLOAT = {0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
const PROPERTYKEY PKEY_Device_FriendlyName = {
    {0xA45C254E, 0xDF1C, 0x4EFD, {0x80, 0x20, 0x67, 0xD1, 0x46, 0xA8, 0x50, 0xE0}}, 14};
const CLSID CLSID_MMDeviceEnumerator = {0xBCDE0395, 0xE52F, 0x467C, {0x8E, 0x3D, 0xC4, 0x57, 0x92, 0x91, 0x69, 0x2E}};
const IID IID_IMMDeviceEnumerator = {0xA95664D2, 0x9614, 0x4F35, {0xA7, 0x46, 0xDE, 0x8D, 0xB6, 0x36, 0x17, 0xE6}};
const IID IID_IMMNotificationClient = {0x7991EEC9, 0x7E89, 0x4D85, {0x83, 0x90, 0x6C, 0x70, 0x3C, 0xEC, 0x60, 0xC0}};
const IID IID_IAudioClient = {0x1CB9AD4C, 0xDBFA, 0x4C32, {0xB1, 0x78, 0xC2, 0xF5, 0x68, 0xA7, 0x03, 0xB2}};
const IID IID_IAudioRenderClient = {0xF294ACFC, 0x3146, 0x4483, {0xA7, 0xBF, 0xAD, 0xDC, 0xA7, 0xC2, 0x60, 0xE2}};
const IID IID_IAudioClock = {0xCD63314F, 0x3FBA, 0x4A1B, {0x81, 0x2C, 0xEF, 0x96, 0x35, 0x87, 0x28, 0xE7}};
const CLSID CLSID_DirectSound = {0x47D4D946, 0x62E8, 0x11CF, {0x93, 0xBC, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
const IID IID_IDirectSound = {0x279AFA83, 0x4981, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};

HRESULT PropVariantClear(PROPVARIANT* value) {
  if (value == nullptr) return E_POINTER;
  if (value->vt == VT_LPWSTR) CoTaskMemFree(value->pwszVal);
  value->vt = VT_EMPTY;
  value->uhVal = 0;
  return S_OK;
}

namespace Platform::Audio {

namespace {

std::mutex g_deviceMutex;
int g_openDevices = 0;
bool g_subsystemStarted = false;
bool g_watching = false;

struct Extra {
  int id;
  ExtraSource source;
  void* user;
};
std::mutex g_extraMutex;
// Never destroyed: when the process exits on another thread's call (Xlib ends it when
// the display goes away), the device threads may still mix until the very end, and a
// list destroyed under them would hand them freed memory to call.
std::vector<Extra>& g_extras = *new std::vector<Extra>;
int g_nextExtraId = 1;

std::atomic<RemovalListener> g_removalListener{nullptr};
std::atomic<std::uint64_t> g_paddedFrames{0};

// ALSA's error handler: (file, line, function, error, format, ...).
void IgnoreAlsaError(const char*, int, const char*, int, const char*, ...) {}
// JACK's error and information handlers.
void IgnoreJackMessage(const char*) {}

// Loads the library as SDL does (the same object, so the handler set here is
// the one SDL's calls reach) and keeps it loaded, so that SDL unloading its
// own reference at the end of its audio does not take the handler with it.
void* LoadSoundLibrary(const char* name) { return dlopen(name, RTLD_NOW | RTLD_LOCAL); }

void QuietSoundLibraries() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (void* alsa = LoadSoundLibrary("libasound.so.2")) {
      using SetHandler = int (*)(void (*)(const char*, int, const char*, int, const char*, ...));
      if (auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler"))) set(&IgnoreAlsaError);
    }
    if (void* jack = LoadSoundLibrary("libjack.so.0")) {
      using SetFunction = void (*)(void (*)(const char*));
      for (const char* name : {"jack_set_error_function", "jack_set_info_function"}) {
        if (auto set = reinterpret_cast<SetFunction>(dlsym(jack, name))) set(&IgnoreJackMessage);
      }
    }
  });
}

// Said once per process: the driver's reason, and that the game goes on silent.
void SayNoSound(const char* reason) {
  static std::once_flag once;
  std::call_once(once, [reason] {
    std::fprintf(stderr, "No sound output device can be opened (%s): the game plays without sound\n",
                 reason != nullptr && reason[0] != '\0' ? reason : "no reason given");
    std::fflush(stderr);
  });
}

bool UsingDummyDriver() {
  const char* driver = SDL_GetCurrentAudioDriver();
  return driver != nullptr && SDL_strcmp(driver, "dummy") == 0;
}

// ---- the pace of the outputs ----
//
// Every output's callback goes through PacedBlock. Without an output clock it
// only counts; with one, a running output's block waits until the clock has
// come to the block's end. The count restarts its reckoning at each resume,
// so a paused output does not race to make up the paused time.

using OutputClock = std::uint64_t (*)();
std::atomic<OutputClock> g_outputClock{nullptr};

struct PacedOutput {
  SDL_AudioCallback callback = nullptr;
  void* user = nullptr;
  SDL_AudioDeviceID device = 0;
  int blockFrames = kDeviceFrames;
  bool running = false;
  bool closing = false;
  std::uint64_t framesOut = 0;    // frames the callback has filled
  std::uint64_t sinceFrames = 0;  // framesOut at the resumption ...
  std::uint64_t sinceClock = 0;   // ... and the clock's time then
};

std::mutex g_paceMutex;
std::condition_variable g_paceChanged;
// Never destroyed, as the extra sources are not: device threads may run to the end.
std::vector<std::unique_ptr<PacedOutput>>& g_outputs = *new std::vector<std::unique_ptr<PacedOutput>>;

// The frames due from the output by the clock's time.
std::uint64_t DueFrames(const PacedOutput& output, OutputClock clock) {
  const std::uint64_t now = clock();
  const std::uint64_t elapsed = now > output.sinceClock ? now - output.sinceClock : 0;
  return output.sinceFrames + elapsed * kMixRate / 1000000u;
}

void Restart(PacedOutput& output, OutputClock clock) {
  output.sinceFrames = output.framesOut;
  output.sinceClock = clock != nullptr ? clock() : 0;
}

PacedOutput* FindOutputLocked(SDL_AudioDeviceID device) {
  for (const auto& output : g_outputs) {
    if (output->device == device) return output.get();
  }
  return nullptr;
}

void PacedBlock(void* user, Uint8* stream, int bytes) {
  auto* output = static_cast<PacedOutput*>(user);
  const int frames = bytes / (kMixChannels * static_cast<int>(sizeof(float)));
  if (g_outputClock.load() != nullptr) {
    std::unique_lock<std::mutex> lock(g_paceMutex);
    // The clock gives no notice when it moves: look again now and then.
    for (OutputClock clock = g_outputClock.load(); clock != nullptr && output->running && !output->closing &&
                                                   DueFrames(*output, clock) < output->framesOut + frames;
         clock = g_outputClock.load()) {
      g_paceChanged.wait_for(lock, std::chrono::milliseconds(1));
    }
    if (!output->running || output->closing) {
      std::memset(stream, 0, static_cast<std::size_t>(bytes));
      return;
    }
  }
  output->callback(output->user, stream, bytes);
  {
    std::lock_guard<std::mutex> lock(g_paceMutex);
    output->framesOut += static_cast<std::uint64_t>(frames);
  }
  g_paceChanged.notify_all();
}

int WatchEvents(void*, SDL_Event* event) {
  if (event->type == SDL_AUDIODEVICEREMOVED && event->adevice.iscapture == 0) {
    NoteDeviceRemoved(static_cast<SDL_AudioDeviceID>(event->adevice.which));
  }
  return 1;
}

// Uses the audio driver that is up (a host program or a test may have
// chosen one), else starts SDL's audio, else its dummy driver.
bool StartSubsystem() {
  if (SDL_GetCurrentAudioDriver() == nullptr && !g_subsystemStarted) {
    QuietSoundLibraries();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0)
      g_subsystemStarted = true;
    else
      SayNoSound(SDL_GetError());
  }
  if (SDL_GetCurrentAudioDriver() == nullptr && SDL_AudioInit("dummy") != 0) return false;
  if (!g_watching) {
    SDL_AddEventWatch(WatchEvents, nullptr);
    g_watching = true;
  }
  return true;
}

SDL_AudioDeviceID TryOpen(PacedOutput* output) {
  SDL_AudioSpec want{};
  want.freq = kMixRate;
  want.format = AUDIO_F32SYS;
  want.channels = kMixChannels;
  want.samples = kDeviceFrames;
  want.callback = PacedBlock;
  want.userdata = output;
  SDL_AudioSpec have{};
  const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (device != 0 && have.samples > 0) output->blockFrames = have.samples;
  return device;
}

}  // namespace

SDL_AudioDeviceID OpenOutputDevice(SDL_AudioCallback callback, void* user) {
  std::lock_guard<std::mutex> lock(g_deviceMutex);
  if (!StartSubsystem()) return 0;
  auto output = std::make_unique<PacedOutput>();
  output->callback = callback;
  output->user = user;
  SDL_AudioDeviceID device = TryOpen(output.get());
  if (device == 0 && g_openDevices == 0) {
    if (!UsingDummyDriver()) {
      SayNoSound(SDL_GetError());
      SDL_AudioQuit();
      if (SDL_AudioInit("dummy") == 0) device = TryOpen(output.get());
    }
  }
  if (device == 0) return 0;
  ++g_openDevices;
  // A paused device calls nothing, so the record is complete before its first block.
  std::lock_guard<std::mutex> pace(g_paceMutex);
  output->device = device;
  g_outputs.push_back(std::move(output));
  return device;
}

void PauseOutputDevice(SDL_AudioDeviceID device, bool pause) {
  {
    std::lock_guard<std::mutex> lock(g_paceMutex);
    if (PacedOutput* output = FindOutputLocked(device)) {
      if (!pause && !output->running) Restart(*output, g_outputClock.load());
      output->running = !pause;
    }
  }
  g_paceChanged.notify_all();
  SDL_PauseAudioDevice(device, pause ? 1 : 0);
}

// The audio subsystem stays up once started: another output may start
// later in the same process, and SDL keeps its driver state until exit.
void CloseOutputDevice(SDL_AudioDeviceID device) {
  if (device == 0) return;
  {
    std::lock_guard<std::mutex> lock(g_paceMutex);
    if (PacedOutput* output = FindOutputLocked(device)) output->closing = true;
  }
  g_paceChanged.notify_all();
  SDL_CloseAudioDevice(device);   // waits for a running callback
  {
    std::lock_guard<std::mutex> lock(g_paceMutex);
    g_outputs.erase(std::remove_if(g_outputs.begin(), g_outputs.end(),
                                   [device](const auto& output) { return output->device == device; }),
                    g_outputs.end());
  }
  std::lock_guard<std::mutex> lock(g_deviceMutex);
  --g_openDevices;
}

bool OutputKeepsClock() { return g_outputClock.load() != nullptr; }

void SetOutputClock(std::uint64_t (*microseconds)()) {
  {
    std::lock_guard<std::mutex> lock(g_paceMutex);
    g_outputClock.store(microseconds);
    for (const auto& output : g_outputs) Restart(*output, microseconds);
  }
  g_paceChanged.notify_all();
}

bool WaitForOutputsToKeepUp(int limit) {
  const OutputClock clock = g_outputClock.load();
  if (clock == nullptr) return true;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit);
  std::unique_lock<std::mutex> lock(g_paceMutex);
  // An output is behind while a whole block it owes by the clock's time has not gone out.
  const auto behind = [clock] {
    for (const auto& output : g_outputs) {
      if (output->running && !output->closing &&
          output->framesOut + static_cast<std::uint64_t>(output->blockFrames) <= DueFrames(*output, clock)) {
        return true;
      }
    }
    return false;
  };
  g_paceChanged.notify_all();   // the clock has moved: held blocks look again
  while (behind()) {
    if (g_paceChanged.wait_until(lock, deadline) == std::cv_status::timeout && behind()) return false;
  }
  return true;
}

void MixExtraSources(float* mix, int frames) {
  std::lock_guard<std::mutex> lock(g_extraMutex);
  for (const Extra& e : g_extras) e.source(mix, frames, kMixRate, e.user);
}

int AddAudioExtraSource(ExtraSource source, void* user) {
  if (source == nullptr) return -1;
  std::lock_guard<std::mutex> lock(g_extraMutex);
  const int id = g_nextExtraId++;
  g_extras.push_back({id, source, user});
  return id;
}

void RemoveAudioExtraSource(int id) {
  // The device threads hold the mutex while sources run: once it is ours,
  // the source is not running and will not run again.
  std::lock_guard<std::mutex> lock(g_extraMutex);
  for (auto it = g_extras.begin(); it != g_extras.end(); ++it) {
    if (it->id == id) {
      g_extras.erase(it);
      return;
    }
  }
}

void SetRemovalListener(RemovalListener listener) { g_removalListener.store(listener); }

void NoteDeviceRemoved(SDL_AudioDeviceID device) {
  RemovalListener listener = g_removalListener.load();
  if (listener != nullptr) listener(device);
}

void AddPaddedFrames(std::uint64_t frames) { g_paddedFrames.fetch_add(frames); }
std::uint64_t PaddedFrameCount() { return g_paddedFrames.load(); }

}  // namespace Platform::Audio
