// The sound output interfaces of the layer: WASAPI's shared-mode client
// (MMDevice enumerator, device, audio client, render client, clock) and
// DirectSound with its secondary buffers, both over SDL audio. Typed C++
// interfaces created through CoCreateInstance; no call by table slot.
//
// Contract of the layer (platform/audio):
// 1. WASAPI: one default render endpoint whose mix format is 44,100 Hz, two
//    channels, 32-bit float (WAVE_FORMAT_EXTENSIBLE); SDL converts for the
//    device. GetBuffer hands out zeroed frames; the device callback waits up
//    to one period for queued frames before it pads with silence. The clock
//    counts the queued frames the device has taken (padding excluded), in
//    frames at the mix rate. A removed device (SDL_AUDIODEVICEREMOVED for
//    ours) is reported as a default-device change to every registered client.
// 2. DirectSound: secondary buffers mixed into one SDL stream by
//    DirectSound's volume, pan and frequency rules; positions advance as the
//    device consumes samples.
// 3. When no device opens, both run on SDL's dummy driver, a silent sink at
//    real-time pace, so sounds still end and report positions.
// 4. Extra sources (AddAudioExtraSource) are added to each block after the
//    library's mix, in the float domain; they run on the device thread.
// 5. Interfaces may be called from any thread; each object serialises itself.
#pragma once

#include "Win32Audio.h"
#include "Win32Ole.h"
#include "Win32Types.h"

// ---- WAVEFORMATEXTENSIBLE ----
#pragma pack(push, 1)
struct WAVEFORMATEXTENSIBLE {
  WAVEFORMATEX Format;
  union {
    WORD wValidBitsPerSample;
    WORD wSamplesPerBlock;
    WORD wReserved;
  } Samples;
  DWORD dwChannelMask;
  GUID SubFormat;
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEXTENSIBLE) == 40);

extern const GUID KSDATAFORMAT_SUBTYPE_PCM;
extern const GUID KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;

using REFERENCE_TIME = LONGLONG;   // 100-nanosecond units
using UINT32 = std::uint32_t;
using UINT64 = std::uint64_t;

// ---- MMDevice ----
enum EDataFlow { eRender = 0, eCapture = 1, eAll = 2 };
enum ERole { eConsole = 0, eMultimedia = 1, eCommunications = 2 };

struct PROPERTYKEY {
  GUID fmtid;
  DWORD pid;
};
struct PROPVARIANT {
  WORD vt;
  WORD reserved[3];
  union {
    LPWSTR pwszVal;
    ULONGLONG uhVal;
    LONGLONG hVal;
  };
};
constexpr WORD VT_EMPTY = 0;
constexpr WORD VT_LPWSTR = 31;
extern const PROPERTYKEY PKEY_Device_FriendlyName;
HRESULT PropVariantClear(PROPVARIANT* value);

struct IPropertyStore : IUnknown {
  virtual HRESULT GetValue(const PROPERTYKEY& key, PROPVARIANT* value) = 0;
};

struct IMMNotificationClient : IUnknown {
  virtual HRESULT OnDeviceStateChanged(LPCWSTR deviceId, DWORD newState) = 0;
  virtual HRESULT OnDeviceAdded(LPCWSTR deviceId) = 0;
  virtual HRESULT OnDeviceRemoved(LPCWSTR deviceId) = 0;
  virtual HRESULT OnDefaultDeviceChanged(EDataFlow flow, ERole role, LPCWSTR deviceId) = 0;
  virtual HRESULT OnPropertyValueChanged(LPCWSTR deviceId, const PROPERTYKEY key) = 0;
};

struct IMMDevice : IUnknown {
  virtual HRESULT Activate(REFIID iid, DWORD context, PROPVARIANT* parameters, void** object) = 0;
  virtual HRESULT OpenPropertyStore(DWORD access, IPropertyStore** store) = 0;
};

struct IMMDeviceEnumerator : IUnknown {
  virtual HRESULT GetDefaultAudioEndpoint(EDataFlow flow, ERole role, IMMDevice** device) = 0;
  virtual HRESULT RegisterEndpointNotificationCallback(IMMNotificationClient* client) = 0;
  virtual HRESULT UnregisterEndpointNotificationCallback(IMMNotificationClient* client) = 0;
};

constexpr DWORD STGM_READ = 0;

// ---- WASAPI ----
enum AUDCLNT_SHAREMODE { AUDCLNT_SHAREMODE_SHARED = 0, AUDCLNT_SHAREMODE_EXCLUSIVE = 1 };
constexpr HRESULT AUDCLNT_E_NOT_INITIALIZED = static_cast<HRESULT>(0x88890001u);
constexpr HRESULT AUDCLNT_E_ALREADY_INITIALIZED = static_cast<HRESULT>(0x88890002u);
constexpr HRESULT AUDCLNT_E_DEVICE_INVALIDATED = static_cast<HRESULT>(0x88890004u);
constexpr HRESULT AUDCLNT_E_BUFFER_TOO_LARGE = static_cast<HRESULT>(0x88890006u);
constexpr HRESULT AUDCLNT_E_UNSUPPORTED_FORMAT = static_cast<HRESULT>(0x88890008u);
constexpr HRESULT AUDCLNT_E_BUFFER_SIZE_NOT_ALIGNED = static_cast<HRESULT>(0x88890019u);
constexpr HRESULT AUDCLNT_E_BUFFER_OPERATION_PENDING = static_cast<HRESULT>(0x8889000Bu);

struct IAudioClient : IUnknown {
  virtual HRESULT Initialize(AUDCLNT_SHAREMODE mode, DWORD streamFlags, REFERENCE_TIME bufferDuration,
                             REFERENCE_TIME periodicity, const WAVEFORMATEX* format, const GUID* session) = 0;
  virtual HRESULT GetBufferSize(UINT32* frames) = 0;
  virtual HRESULT GetCurrentPadding(UINT32* frames) = 0;
  virtual HRESULT GetMixFormat(WAVEFORMATEX** format) = 0;   // CoTaskMemFree the result
  virtual HRESULT GetDevicePeriod(REFERENCE_TIME* defaultPeriod, REFERENCE_TIME* minimumPeriod) = 0;
  virtual HRESULT Start() = 0;
  virtual HRESULT Stop() = 0;
  virtual HRESULT GetService(REFIID iid, void** object) = 0;
};

struct IAudioRenderClient : IUnknown {
  virtual HRESULT GetBuffer(UINT32 frames, BYTE** data) = 0;
  virtual HRESULT ReleaseBuffer(UINT32 frames, DWORD flags) = 0;
};
constexpr DWORD AUDCLNT_BUFFERFLAGS_SILENT = 0x2;

struct IAudioClock : IUnknown {
  virtual HRESULT GetFrequency(UINT64* frequency) = 0;
  virtual HRESULT GetPosition(UINT64* position, UINT64* qpcPosition) = 0;
};

extern const CLSID CLSID_MMDeviceEnumerator;
extern const IID IID_IMMDeviceEnumerator;
extern const IID IID_IMMNotificationClient;
extern const IID IID_IAudioClient;
extern const IID IID_IAudioRenderClient;
extern const IID IID_IAudioClock;

// ---- DirectSound ----
constexpr HRESULT DS_OK = 0;
constexpr HRESULT DSERR_INVALIDPARAM = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT DSERR_INVALIDCALL = static_cast<HRESULT>(0x88780032u);
constexpr HRESULT DSERR_CONTROLUNAVAIL = static_cast<HRESULT>(0x8878001Eu);
constexpr HRESULT DSERR_ALREADYINITIALIZED = static_cast<HRESULT>(0x887800AAu);
constexpr HRESULT DSERR_UNINITIALIZED = static_cast<HRESULT>(0x887800AAu + 0x10);
constexpr HRESULT DSERR_NODRIVER = static_cast<HRESULT>(0x88780078u);
constexpr HRESULT DSERR_OUTOFMEMORY = E_OUTOFMEMORY;

constexpr DWORD DSSCL_NORMAL = 1;
constexpr DWORD DSSCL_PRIORITY = 2;
constexpr DWORD DSBCAPS_PRIMARYBUFFER = 0x00000001;
constexpr DWORD DSBCAPS_STATIC = 0x00000002;
constexpr DWORD DSBCAPS_CTRLFREQUENCY = 0x00000020;
constexpr DWORD DSBCAPS_CTRLPAN = 0x00000040;
constexpr DWORD DSBCAPS_CTRLVOLUME = 0x00000080;
constexpr DWORD DSBCAPS_GLOBALFOCUS = 0x00008000;
constexpr DWORD DSBCAPS_GETCURRENTPOSITION2 = 0x00010000;
constexpr DWORD DSBPLAY_LOOPING = 0x00000001;
constexpr DWORD DSBSTATUS_PLAYING = 0x00000001;
constexpr DWORD DSBSTATUS_LOOPING = 0x00000004;
constexpr DWORD DSBFREQUENCY_ORIGINAL = 0;
constexpr DWORD DSBFREQUENCY_MIN = 100;
constexpr DWORD DSBFREQUENCY_MAX = 200000;
constexpr LONG DSBVOLUME_MIN = -10000;
constexpr LONG DSBVOLUME_MAX = 0;
constexpr LONG DSBPAN_LEFT = -10000;
constexpr LONG DSBPAN_RIGHT = 10000;

constexpr DWORD DSCAPS_PRIMARYMONO = 0x00000001;
constexpr DWORD DSCAPS_PRIMARYSTEREO = 0x00000002;
constexpr DWORD DSCAPS_PRIMARY8BIT = 0x00000004;
constexpr DWORD DSCAPS_PRIMARY16BIT = 0x00000008;
constexpr DWORD DSCAPS_SECONDARYMONO = 0x00000100;
constexpr DWORD DSCAPS_SECONDARYSTEREO = 0x00000200;
constexpr DWORD DSCAPS_SECONDARY8BIT = 0x00000400;
constexpr DWORD DSCAPS_SECONDARY16BIT = 0x00000800;

struct DSBUFFERDESC {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwBufferBytes;
  DWORD dwReserved;
  WAVEFORMATEX* lpwfxFormat;
  GUID guid3DAlgorithm;
};

struct DSCAPS {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwMinSecondarySampleRate;
  DWORD dwMaxSecondarySampleRate;
  DWORD dwPrimaryBuffers;
  DWORD dwMaxHwMixingAllBuffers;
  DWORD dwMaxHwMixingStaticBuffers;
  DWORD dwMaxHwMixingStreamingBuffers;
  DWORD dwFreeHwMixingAllBuffers;
  DWORD dwFreeHwMixingStaticBuffers;
  DWORD dwFreeHwMixingStreamingBuffers;
  DWORD dwMaxHw3DAllBuffers;
  DWORD dwMaxHw3DStaticBuffers;
  DWORD dwMaxHw3DStreamingBuffers;
  DWORD dwFreeHw3DAllBuffers;
  DWORD dwFreeHw3DStaticBuffers;
  DWORD dwFreeHw3DStreamingBuffers;
  DWORD dwTotalHwMemBytes;
  DWORD dwFreeHwMemBytes;
  DWORD dwMaxContigFreeHwMemBytes;
  DWORD dwUnlockTransferRateHwBuffers;
  DWORD dwPlayCpuOverheadSwBuffers;
  DWORD dwReserved1;
  DWORD dwReserved2;
};

struct IDirectSoundBuffer : IUnknown {
  virtual HRESULT GetStatus(DWORD* status) = 0;
  virtual HRESULT GetCurrentPosition(DWORD* play, DWORD* write) = 0;
  virtual HRESULT GetFrequency(DWORD* frequency) = 0;
  virtual HRESULT GetVolume(LONG* volume) = 0;
  virtual HRESULT GetPan(LONG* pan) = 0;
  virtual HRESULT Lock(DWORD offset, DWORD bytes, void** first, DWORD* firstBytes, void** second, DWORD* secondBytes,
                       DWORD flags) = 0;
  virtual HRESULT Unlock(void* first, DWORD firstBytes, void* second, DWORD secondBytes) = 0;
  virtual HRESULT Play(DWORD reserved, DWORD priority, DWORD flags) = 0;
  virtual HRESULT Stop() = 0;
  virtual HRESULT SetCurrentPosition(DWORD position) = 0;
  virtual HRESULT SetFrequency(DWORD frequency) = 0;
  virtual HRESULT SetVolume(LONG volume) = 0;
  virtual HRESULT SetPan(LONG pan) = 0;
  virtual HRESULT SetFormat(const WAVEFORMATEX* format) = 0;
};

struct IDirectSound : IUnknown {
  virtual HRESULT CreateSoundBuffer(const DSBUFFERDESC* description, IDirectSoundBuffer** buffer, IUnknown* outer) = 0;
  virtual HRESULT GetCaps(DSCAPS* caps) = 0;
  virtual HRESULT SetCooperativeLevel(HWND window, DWORD level) = 0;
  virtual HRESULT Initialize(const GUID* device) = 0;
};

extern const CLSID CLSID_DirectSound;
extern const IID IID_IDirectSound;

using LPDSENUMCALLBACKW = BOOL (*)(GUID* device, LPCWSTR description, LPCWSTR module, LPVOID context);
HRESULT DirectSoundEnumerateW(LPDSENUMCALLBACKW callback, LPVOID context);

// ---- services of the layer that are not Windows functions ----
namespace Platform::Audio {
// A source added to every output block after the library's mix: it adds
// `frames` stereo float frames at `rate` Hz into `mix`. Runs on the device
// thread. AddAudioExtraSource answers an id (> 0), RemoveAudioExtraSource
// waits until the source is no longer running.
using ExtraSource = void (*)(float* mix, int frames, int rate, void* user);
int AddAudioExtraSource(ExtraSource source, void* user);
void RemoveAudioExtraSource(int id);
// Adds every extra source into `mix` (stereo float frames at 44,100 Hz), as
// each output block gets them: how a source is heard without a device.
void MixExtraSources(float* mix, int frames);
// Simulates the removal of the open WASAPI device (as SDL reports it).
void SimulateAudioDeviceRemoval();
// Frames the WASAPI devices have padded with silence because the play thread
// was late (for tests and diagnostics).
std::uint64_t PaddedFrameCount();
// Test seam: the clock, in microseconds, that every output keeps to instead
// of real time (null, the default: real time, at the SDL driver's pace). With
// a clock, a running output gives out a block only once the clock has come to
// the block's end, counted from the output's start or resumption, and the
// WASAPI output waits for the play thread's frames instead of padding with
// silence, so that what is heard depends on the clock alone. The driver then
// should keep no pace of its own (SDL's disk driver with SDL_DISKAUDIODELAY
// 0). Set it while no output is open.
void SetOutputClock(std::uint64_t (*microseconds)());
// With an output clock: waits until every running output has given out each
// whole block due by the clock's time; false when one has not within `limit`
// milliseconds (a stuck output). True at once without a clock.
bool WaitForOutputsToKeepUp(int limit);
}  // namespace Platform::Audio

// Creators used by CoCreateInstance.
HRESULT CreateMMDeviceEnumerator(REFIID iid, void** object);
HRESULT CreateDirectSound(REFIID iid, void** object);
