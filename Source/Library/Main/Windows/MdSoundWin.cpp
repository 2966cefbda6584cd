// The sound output on Windows: WASAPI in shared mode, fed block by block by
// the library's own mixer from a play thread, or DirectSound with one
// secondary buffer per playback buffer when WASAPI cannot start; the sound
// service thread; and the DirectSound side of the playback buffers.
//
// The output is chosen once per start-up. A default-device change restarts
// WASAPI from the message pump; the WASAPI clock keeps counting across such
// a restart, so buffer positions measured against the mixed-frame count go
// on from where they were.
#include "MdSoundWin.h"

#include <atomic>
#include <cstring>
#include <new>

#include "MdLog.h"
#include "MdSystem.h"
#include "MdWinAPI.h"
#include "MdWindow.h"
#include "Win32Kernel.h"
#include "Win32Module.h"
#include "Win32Sound.h"

namespace MdLib {

// Shared state of the sound output. outputObject is 0 with no output, 1 while WASAPI is the
// output, and otherwise holds the DirectSound object pointer, so any value above 1 means
// DirectSound.
SoundOutputState SoundOutput;

namespace {

using D_IMMNotificationClient = IMMNotificationClient;

// The notification client: only the default render device of the console
// role matters; the callbacks arrive on a layer thread and only set a flag.
class D_CMMNotificationClient final : public D_IMMNotificationClient {
 public:
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IMMNotificationClient) {
      AddRef();
      *object = static_cast<D_IMMNotificationClient*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // The count starts at one, so the creator holds the first reference; ShutdownWasapiOutput drops
  // it through ReleaseObject after unregistering the callback.
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT OnDeviceStateChanged(LPCWSTR, DWORD) override { return S_OK; }
  HRESULT OnDeviceAdded(LPCWSTR) override { return S_OK; }
  HRESULT OnDeviceRemoved(LPCWSTR) override { return S_OK; }
  HRESULT OnDefaultDeviceChanged(EDataFlow flow, ERole role, LPCWSTR) override {
    // This runs on a thread other than the pump, so it only stores an atomic flag and leaves the
    // restart to HandleAudioDeviceChange.
    if (flow == eRender && role == eConsole) AtomicStore(SoundOutput.deviceChanged, 1);
    return S_OK;
  }
  HRESULT OnPropertyValueChanged(LPCWSTR, const PROPERTYKEY) override { return S_OK; }

 private:
  // The destructor is private, so an instance can only be destroyed by the last Release.
  ~D_CMMNotificationClient() = default;
  std::atomic<ULONG> refs_{1};
};

// Every object and measurement of one WASAPI start-up. It is a global with static storage, so all
// pointers start null; ReleaseObject nulls each one again on shut-down.
struct WasapiObjects {
  IMMDeviceEnumerator* enumerator;
  D_CMMNotificationClient* notification;
  IMMDevice* device;
  IAudioClient* client;
  IAudioClock* clock;
  IAudioRenderClient* render;
  // The periods and bufferDuration are REFERENCE_TIME values in 100-ns units.
  REFERENCE_TIME defaultPeriod;
  REFERENCE_TIME minimumPeriod;
  REFERENCE_TIME bufferDuration;
  UINT32 bufferFrames;
  HANDLE playThread;
  std::uint64_t prefillFrames;    // zero frames queued at start-up, not mixed sound
  std::uint64_t carriedFrames;    // played mixed frames of outputs before a restart
  int retryPending;               // a restart failed: try again
  // GetMillisecondCount value taken when a restart failed; HandleAudioDeviceChange retries one
  // second after it.
  int retryTime;
};
WasapiObjects g_wasapi;

IDirectSound* g_directSound = nullptr;
IDirectSoundBuffer* g_primaryBuffer = nullptr;
IDirectSoundBuffer* g_silentBuffer = nullptr;
HANDLE g_serviceThread = nullptr;

// Releases a COM object only if present and always nulls the pointer, so a second call on the same
// pointer does nothing.
template <typename T>
void ReleaseObject(T*& object) {
  if (object != nullptr) object->Release();
  object = nullptr;
}

void TaskMemFree(void* block) {
  if (WinAPIData.CoTaskMemFreeFunc != nullptr) WinAPIData.CoTaskMemFreeFunc(block);
}

// The thread is created suspended so that its priority is raised to time-critical before it runs
// any code; then it is resumed. Returns null if the thread cannot be created.
HANDLE StartThread(LPTHREAD_START_ROUTINE body) {
  if (WinAPIData.CreateThreadFunc == nullptr) return nullptr;
  DWORD id = 0;
  HANDLE thread = WinAPIData.CreateThreadFunc(nullptr, 0, body, nullptr, CREATE_SUSPENDED, &id);
  if (thread == nullptr) return nullptr;
  if (WinAPIData.SetThreadPriorityFunc != nullptr) WinAPIData.SetThreadPriorityFunc(thread, THREAD_PRIORITY_TIME_CRITICAL);
  if (WinAPIData.ResumeThreadFunc != nullptr) WinAPIData.ResumeThreadFunc(thread);
  return thread;
}

// Waits without a time-out for the thread to end, closes its handle and nulls it; a null handle is
// ignored.
void JoinThread(HANDLE& thread) {
  if (thread == nullptr) return;
  if (WinAPIData.WaitForSingleObjectFunc != nullptr) WinAPIData.WaitForSingleObjectFunc(thread, INFINITE);
  if (WinAPIData.CloseHandleFunc != nullptr) WinAPIData.CloseHandleFunc(thread);
  thread = nullptr;
}

// ---- WASAPI ----

DWORD WasapiPlayThread(LPVOID) {
  // bufferDuration is in 100-ns units, so dividing by 20000 gives half the buffer in milliseconds.
  // For example, a 10 ms buffer (100000) wakes every 5 ms; the result is never below 1.
  std::int64_t interval = g_wasapi.bufferDuration / 20000;
  if (interval < 1) interval = 1;
  // Runs until ShutdownWasapiOutput clears playThreadRun. The loop only fills the part of the
  // device buffer that has been played.
  while (AtomicLoad(SoundOutput.playThreadRun) == 1) {
    SleepMilliseconds(static_cast<int>(interval));
    UINT32 padding = 0;
    if (FAILED(g_wasapi.client->GetCurrentPadding(&padding))) continue;
    // Padding is the number of frames still queued. For example, with 480 frames in the buffer and
    // 300 queued, 180 frames are requested and mixed.
    const UINT32 free = g_wasapi.bufferFrames - padding;
    if (free == 0) continue;
    BYTE* data = nullptr;
    if (FAILED(g_wasapi.render->GetBuffer(free, &data))) continue;
    const int align = OwnMixOutput.format.nBlockAlign;
    // Both pointers step by nBlockAlign bytes per frame; the second starts one sample's worth of
    // bytes later, at the next channel of the same frame.
    MixPlayingSounds(data, data + OwnMixOutput.format.wBitsPerSample / 8, align, static_cast<int>(free));
    g_wasapi.render->ReleaseBuffer(free, 0);
  }
  return 0;
}

// A failed start-up step; a null message was logged by the caller.
int FailWasapi(const char16_t* message) {
  if (message != nullptr) {
    // The message is logged one indent level out, at the level that was in force before
    // StartupWasapiOutput indented.
    DecreaseLogIndent();
    AddLogTextUTF16(message);
  }
  ShutdownWasapiOutput();
  SoundOutput.wasapiFailed = 1;
  AtomicStore(SoundOutput.ownMixing, 0);
  AtomicStore(SoundSystem.ownMixing, 0);
  return -1;
}

// ---- DirectSound ----

BOOL LogDirectSoundDevice(GUID*, LPCWSTR description, LPCWSTR module, LPVOID) {
  AddLogFormatUTF16(u"Module Name : %15s   Description : %s ", module, description);
  return TRUE;
}

// Logs the device list and the capabilities of g_directSound. DSound.DLL is loaded only to find
// the enumeration function. Both early returns undo the two indent levels, so the log indent stays
// balanced on every path.
void LogDirectSoundReport() {
  DSCAPS caps{};
  caps.dwSize = sizeof(caps);
  g_directSound->GetCaps(&caps);
  IncreaseLogIndent();
  AddLogTextUTF16(u"DirectSound デバイスを列挙します\n");
  IncreaseLogIndent();
  HMODULE module = ::LoadLibraryW(u"DSound.DLL");
  if (module == nullptr) {
    AddLogTextUTF16(u"DSOUND.DLL のロードに失敗しました\n");
    DecreaseLogIndent();
    DecreaseLogIndent();
    return;
  }
  auto enumerate = reinterpret_cast<decltype(&::DirectSoundEnumerateW)>(
      reinterpret_cast<void (*)()>(::GetProcAddress(module, "DirectSoundEnumerateW")));
  if (enumerate == nullptr) {
    ::FreeLibrary(module);
    AddLogTextUTF16(u"DirectSound デバイスの列挙用関数のポインタ取得に失敗しました\n");
    DecreaseLogIndent();
    DecreaseLogIndent();
    return;
  }
  enumerate(LogDirectSoundDevice, nullptr);
  DecreaseLogIndent();
  auto ok = [&](DWORD flag) { return (caps.dwFlags & flag) ? u"OK" : u"NO"; };
  AddLogFormatUTF16(u"最大サンプリングレート:%.2fKHz 最小サンプリングレート:%.2fKHz ",
                    caps.dwMaxSecondarySampleRate / 1000.0, caps.dwMinSecondarySampleRate / 1000.0);
  AddLogFormatUTF16(u"総サウンドメモリ領域:%.2fKB 空きサウンドメモリ領域:%.2fKB \n", caps.dwTotalHwMemBytes / 1024.0,
                    caps.dwFreeHwMemBytes / 1024.0);
  AddLogTextUTF16(u"利用可能サンプリング精度\n");
  AddLogFormatUTF16(u"  Primary    16bit = %s  8bit = %s ", ok(DSCAPS_PRIMARY16BIT), ok(DSCAPS_PRIMARY8BIT));
  AddLogFormatUTF16(u"  Secondary  16bit = %s  8bit = %s \n", ok(DSCAPS_SECONDARY16BIT), ok(DSCAPS_SECONDARY8BIT));
  AddLogTextUTF16(u"利用可能チャンネル\n");
  AddLogFormatUTF16(u"  Primary    MONO = %s   STEREO = %s ", ok(DSCAPS_PRIMARYMONO), ok(DSCAPS_PRIMARYSTEREO));
  AddLogFormatUTF16(u"  Secondary  MONO = %s   STEREO = %s \n", ok(DSCAPS_SECONDARYMONO), ok(DSCAPS_SECONDARYSTEREO));
  DecreaseLogIndent();
  ::FreeLibrary(module);
}

// Used only before the silent buffer exists, so it releases just the primary buffer and the device
// and marks the output as absent.
int FailDirectSound() {
  ReleaseObject(g_primaryBuffer);
  ReleaseObject(g_directSound);
  SoundOutput.outputObject = 0;
  return -1;
}

// Creates the DirectSound device at priority level on the desktop window, sets the primary buffer
// format from the device caps, and starts a looping silent buffer. Returns 0 on success; on
// failure returns -1 with outputObject reset to 0.
int StartupDirectSound() {
  AddLogTextUTF16(u"DirectSound の初期化を行います\n");
  AddLogTextUTF16(u"DirectSound インターフェースの取得を行います....  ");
  void* object = nullptr;
  if (FAILED(WinCoCreateInstance(CLSID_DirectSound, nullptr, CLSCTX_ALL, IID_IDirectSound, &object, 0)) ||
      object == nullptr) {
    AddLogTextUTF16(u"DirectSoundインターフェースの取得に失敗しました\n");
    SoundOutput.outputObject = 0;
    return -1;
  }
  g_directSound = static_cast<IDirectSound*>(object);
  // Storing the pointer makes outputObject greater than 1, which later code reads as a DirectSound
  // output.
  SoundOutput.outputObject = reinterpret_cast<std::intptr_t>(g_directSound);
  AddLogTextUTF16(u"成功\n");
  AddLogTextUTF16(u"引き続きインターフェースの初期化処理...  ");
  const HRESULT initialised = g_directSound->Initialize(nullptr);
  if (FAILED(initialised)) {
    AddLogTextUTF16(u"初期化に失敗しました\n");
    AddLogFormatUTF16(u"エラーコード %x", static_cast<unsigned>(initialised));
    return FailDirectSound();
  }
  AddLogTextUTF16(u"成功\n");
  HWND desktop = nullptr;
  if (WinAPIData.GetDesktopWindowFunc != nullptr) {
    desktop = reinterpret_cast<HWND (*)()>(reinterpret_cast<void (*)()>(WinAPIData.GetDesktopWindowFunc))();
  }
  if (FAILED(g_directSound->SetCooperativeLevel(desktop, DSSCL_PRIORITY))) {
    AddLogTextUTF16(u"DirectSoundの協調レベルの設定に失敗しました\n");
    return FailDirectSound();
  }
  DSBUFFERDESC primary{};
  primary.dwSize = sizeof(primary);
  primary.dwFlags = DSBCAPS_PRIMARYBUFFER;
  if (FAILED(g_directSound->CreateSoundBuffer(&primary, &g_primaryBuffer, nullptr))) {
    AddLogTextUTF16(u"DirectSoundのプライマリサウンドバッファの作成に失敗しました\n");
    return FailDirectSound();
  }
  DSCAPS caps{};
  caps.dwSize = sizeof(caps);
  g_directSound->GetCaps(&caps);
  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = (caps.dwFlags & DSCAPS_PRIMARYSTEREO) ? 2 : 1;
  format.wBitsPerSample = (caps.dwFlags & DSCAPS_PRIMARY16BIT) ? 16 : 8;
  // The rate is capped at 44100 Hz. For example, stereo 16-bit at 44100 Hz gives nBlockAlign 4 and
  // nAvgBytesPerSec 176400.
  format.nSamplesPerSec = caps.dwMaxSecondarySampleRate < 44100 ? caps.dwMaxSecondarySampleRate : 44100;
  format.nBlockAlign = static_cast<WORD>(format.wBitsPerSample / 8 * format.nChannels);
  format.nAvgBytesPerSec = format.nBlockAlign * format.nSamplesPerSec;
  // A rejected format is only logged; start-up still goes on.
  if (FAILED(g_primaryBuffer->SetFormat(&format))) {
    AddLogTextUTF16(u"DirectSoundのプライマリサウンドバッファのフォーマット設定に失敗しました\n");
  }

  // Mono 16-bit at 22050 Hz with an average of 44100 bytes per second, so the 18000-byte buffer
  // holds 9000 samples, about 0.41 s.
  WAVEFORMATEX silentFormat{WAVE_FORMAT_PCM, 1, 22050, 44100, 2, 16, 0};
  DSBUFFERDESC silent{};
  silent.dwSize = sizeof(silent);
  silent.dwFlags = DSBCAPS_STATIC | DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME |
                   DSBCAPS_GLOBALFOCUS | DSBCAPS_GETCURRENTPOSITION2;
  silent.dwBufferBytes = 18000;
  silent.lpwfxFormat = &silentFormat;
  if (FAILED(g_directSound->CreateSoundBuffer(&silent, &g_silentBuffer, nullptr))) {
    // Second attempt without frequency control, global focus or the position flag, for devices
    // that refuse them.
    silent.dwFlags = DSBCAPS_STATIC | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME;
    if (FAILED(g_directSound->CreateSoundBuffer(&silent, &g_silentBuffer, nullptr))) {
      AddLogTextUTF16(u"無音バッファの作成に失敗しました");
      g_silentBuffer = nullptr;
    }
  }
  if (g_silentBuffer != nullptr) {
    void* p1 = nullptr;
    void* p2 = nullptr;
    DWORD n1 = 0;
    DWORD n2 = 0;
    // Lock can return two regions when the range wraps, so both are cleared before the buffer is
    // unlocked and looped.
    if (FAILED(g_silentBuffer->Lock(0, 18000, &p1, &n1, &p2, &n2, 0))) {
      AddLogTextUTF16(u"無音バッファのロックに失敗しました");
      ReleaseObject(g_silentBuffer);
    } else {
      if (p1 != nullptr) std::memset(p1, 0, n1);
      if (p2 != nullptr) std::memset(p2, 0, n2);
      g_silentBuffer->Unlock(p1, n1, p2, n2);
      g_silentBuffer->Play(0, 0, DSBPLAY_LOOPING);
    }
  }
  LogDirectSoundReport();
  return 0;
}

// ---- the service thread ----

DWORD SoundServiceThread(LPVOID) {
  // Runs until StopSoundServiceThread sets serviceStop to 1 or the sound system is no longer
  // initialised, about every 10 ms. The two handle-type locks are taken one after the other, never
  // together.
  while (AtomicLoad(SoundOutput.serviceStop) != 1 && AtomicLoad(SoundSystem.initialised)) {
    CriticalLock* soundLock = &HandleTypeTable[HANDLETYPE_SOUND].Lock;
    EnterCriticalLock(soundLock, __FILE__, __LINE__);
    UpdateStreamSoundsAndBeeps();
    ProcessSoundBufferCycles();
    PrunePlayingSoundList();
    LeaveCriticalLock(soundLock);
    CriticalLock* softLock = &HandleTypeTable[HANDLETYPE_SOFTSOUND].Lock;
    EnterCriticalLock(softLock, __FILE__, __LINE__);
    UpdateSoftSoundPlayerBuffers();
    LeaveCriticalLock(softLock);
    SleepMilliseconds(10);
  }
  // The value 2 records that the loop has left.
  AtomicStore(SoundOutput.serviceStop, 2);
  return 0;
}

}  // namespace

// ---- output start-up and shut-down ----

int IsSoundOutputReady() { return SoundOutput.outputObject != 0 ? 1 : 0; }

// Picks the output once: WASAPI unless it has already failed, else DirectSound. Returns -1 if an
// output already exists.
int StartupSoundOutput() {
  MakeWinApiTablePresent();
  if (SoundOutput.outputObject != 0) return -1;
  if (!SoundOutput.wasapiFailed && StartupWasapiOutput() >= 0) {
    SoundOutput.outputObject = 1;
    return 0;
  }
  // DirectSound plays through its own buffers, so the library's mixing is switched off before it
  // starts.
  AtomicStore(SoundOutput.ownMixing, 0);
  AtomicStore(SoundSystem.ownMixing, 0);
  return StartupDirectSound();
}

// The service thread is started only when more than one processor is present; otherwise
// g_serviceThread stays null and StopSoundServiceThread returns at once.
int FinishSoundOutputStartup() {
  MakeWinApiTablePresent();
  g_serviceThread = nullptr;
  if (MainWindow.processorCount > 1) {
    AtomicStore(SoundOutput.serviceStop, 0);
    g_serviceThread = StartThread(SoundServiceThread);
  }
  if (SoundOutput.outputObject > 1) AddLogTextUTF16(u"DirectSound の初期化は正常に終了しました\n");
  return 0;
}

int StopSoundServiceThread() {
  MakeWinApiTablePresent();
  if (g_serviceThread == nullptr) return 0;
  // Setting serviceStop to 1 ends the thread's loop before it is joined.
  AtomicStore(SoundOutput.serviceStop, 1);
  PumpWindowMessagesCore();
  // The thread is waited for even when the program is ending: it takes the
  // handle locks that the shut-down is about to delete.
  JoinThread(g_serviceThread);
  return 0;
}

// Releases whichever output is active. Resetting carriedFrames means the clock position starts
// from zero at the next start-up, unlike a device-change restart, which keeps the count.
int ShutdownSoundOutput() {
  MakeWinApiTablePresent();
  SoundSystem.musicHandle = -1;
  if (SoundOutput.outputObject == 1) ShutdownWasapiOutput();
  if (SoundOutput.outputObject > 1) {
    if (g_primaryBuffer != nullptr) g_primaryBuffer->Stop();
    ReleaseObject(g_primaryBuffer);
    if (g_silentBuffer != nullptr) g_silentBuffer->Stop();
    ReleaseObject(g_silentBuffer);
    ReleaseObject(g_directSound);
    AddLogTextUTF16(u"DirectSound の終了処理は正常に終了しました\n");
  }
  SoundOutput.outputObject = 0;
  AtomicStore(SoundOutput.ownMixing, 0);
  AtomicStore(SoundSystem.ownMixing, 0);
  g_wasapi.carriedFrames = 0;
  g_wasapi.retryPending = 0;
  return 0;
}

// ---- WASAPI ----

int StartupWasapiOutput() {
  MakeWinApiTablePresent();
  WasapiObjects& w = g_wasapi;
  AtomicStore(SoundOutput.ownMixing, 1);
  AtomicStore(SoundSystem.ownMixing, 1);
  AddLogTextUTF16(u"WASAPI の初期化を行います\n");
  IncreaseLogIndent();

  void* object = nullptr;
  if (FAILED(WinCoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_ALL, IID_IMMDeviceEnumerator, &object, 0)) ||
      object == nullptr) {
    return FailWasapi(u"IMMDeviceEnumerator の取得に失敗しました\n");
  }
  w.enumerator = static_cast<IMMDeviceEnumerator*>(object);
  // If the allocation fails, no callback is registered and default-device changes set no flag.
  w.notification = new (std::nothrow) D_CMMNotificationClient();
  if (w.notification != nullptr) w.enumerator->RegisterEndpointNotificationCallback(w.notification);

  if (FAILED(w.enumerator->GetDefaultAudioEndpoint(eRender, eConsole, &w.device)) || w.device == nullptr) {
    return FailWasapi(u"IMMDevice の取得に失敗しました\n");
  }
  IPropertyStore* store = nullptr;
  if (SUCCEEDED(w.device->OpenPropertyStore(STGM_READ, &store)) && store != nullptr) {
    PROPVARIANT name{};
    if (SUCCEEDED(store->GetValue(PKEY_Device_FriendlyName, &name)) && name.vt == VT_LPWSTR) {
      AddLogFormatUTF16(u"デバイス名 : %s", name.pwszVal);
    }
    PropVariantClear(&name);
    store->Release();
  }
  object = nullptr;
  if (FAILED(w.device->Activate(IID_IAudioClient, CLSCTX_ALL, nullptr, &object)) || object == nullptr) {
    return FailWasapi(u"オーディオクライアントの取得に失敗しました\n");
  }
  w.client = static_cast<IAudioClient*>(object);
  w.client->GetDevicePeriod(&w.defaultPeriod, &w.minimumPeriod);
  AddLogFormatUTF16(u"デフォルト遅延時間 : %.3f ms", w.defaultPeriod / 10000.0);
  AddLogFormatUTF16(u"最小遅延時間       : %.3f ms", w.minimumPeriod / 10000.0);
  w.bufferDuration = w.defaultPeriod;
  AddLogFormatUTF16(u"遅延時間           : %.3f ms", w.bufferDuration / 10000.0);

  WAVEFORMATEX* mix = nullptr;
  if (FAILED(w.client->GetMixFormat(&mix)) || mix == nullptr) {
    return FailWasapi(u"WASAPI の共有モードのサウンドフォーマットの取得に失敗しました\n");
  }
  WAVEFORMATEXTENSIBLE extensible{};
  // A cbSize of 22 or more means the format carries the WAVEFORMATEXTENSIBLE extension, so the
  // whole structure is copied; otherwise only the base WAVEFORMATEX is read.
  std::memcpy(&extensible, mix, mix->cbSize >= 22 ? sizeof(extensible) : sizeof(WAVEFORMATEX));
  OwnMixOutput.format = extensible.Format;
  const bool isExtensible = extensible.Format.wFormatTag == WAVE_FORMAT_EXTENSIBLE && mix->cbSize >= 22;
  // Without the extension, the valid bits equal the container bits, and float is told from the
  // format tag instead of the sub-format.
  OwnMixOutput.validBits = isExtensible ? extensible.Samples.wValidBitsPerSample : extensible.Format.wBitsPerSample;
  OwnMixOutput.floatFlag = isExtensible ? (extensible.SubFormat == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT ? 1 : 0)
                                        : (extensible.Format.wFormatTag == WAVE_FORMAT_IEEE_FLOAT ? 1 : 0);
  AddLogFormatUTF16(u"チャンネル数  　   : %d ch", OwnMixOutput.format.nChannels);
  AddLogFormatUTF16(u"量子化ビット深度   : %d bit", OwnMixOutput.format.wBitsPerSample);
  AddLogFormatUTF16(u"有効ビット深度　   : %d bit", OwnMixOutput.validBits);
  AddLogFormatUTF16(u"サンプリングレート : %d Hz", static_cast<int>(OwnMixOutput.format.nSamplesPerSec));
  AddLogTextUTF16(OwnMixOutput.floatFlag ? u"データ形式         : 浮動小数点型\n" : u"データ形式         : 整数型\n");

  HRESULT result = w.client->Initialize(AUDCLNT_SHAREMODE_SHARED, 0, w.bufferDuration, 0, mix, nullptr);
  // With this error, GetBufferSize reports the aligned frame count, and the duration is recomputed
  // from it as 10^7 × frames / rate. For example, 448 frames at 48000 Hz gives 93333, about 9.333
  // ms. The client is then activated again, because the failed client cannot be initialised a
  // second time.
  if (result == AUDCLNT_E_BUFFER_SIZE_NOT_ALIGNED) {
    AddLogFormatUTF16(
        u"オーディオクライアントの初期化が AUDCLNT_E_BUFFER_SIZE_NOT_ALIGNED エラーで失敗しました、遅延時間を調整します");
    UINT32 frames = 0;
    w.client->GetBufferSize(&frames);
    AddLogFormatUTF16(u"オーディオクライアントのバッファサンプル数 : %d sample", static_cast<int>(frames));
    const unsigned __int128 product = static_cast<unsigned __int128>(10000000) * frames;
    w.bufferDuration = static_cast<REFERENCE_TIME>(product / (mix->nSamplesPerSec > 0 ? mix->nSamplesPerSec : 1));
    AddLogFormatUTF16(u"調整後の遅延時間   : %.1f μs ( %.3f ms )", w.bufferDuration / 10.0, w.bufferDuration / 10000.0);
    ReleaseObject(w.client);
    object = nullptr;
    if (FAILED(w.device->Activate(IID_IAudioClient, CLSCTX_ALL, nullptr, &object)) || object == nullptr) {
      // The mix format came from GetMixFormat and is freed with the task allocator on every path
      // from here on.
      TaskMemFree(mix);
      return FailWasapi(u"オーディオクライアントの再取得に失敗しました\n");
    }
    w.client = static_cast<IAudioClient*>(object);
    result = w.client->Initialize(AUDCLNT_SHAREMODE_SHARED, 0, w.bufferDuration, 0, mix, nullptr);
  }
  if (FAILED(result)) {
    TaskMemFree(mix);
    // This step logs its own message, so FailWasapi is passed null and does not change the indent
    // again.
    DecreaseLogIndent();
    AddLogFormatUTF16(u"オーディオクライアントの初期化に失敗しました　エラーコード：%08x", static_cast<unsigned>(result));
    return FailWasapi(nullptr);
  }
  object = nullptr;
  if (FAILED(w.client->GetService(IID_IAudioClock, &object)) || object == nullptr) {
    TaskMemFree(mix);
    return FailWasapi(u"オーディオクロックの取得に失敗しました\n");
  }
  w.clock = static_cast<IAudioClock*>(object);
  object = nullptr;
  if (FAILED(w.client->GetService(IID_IAudioRenderClient, &object)) || object == nullptr) {
    TaskMemFree(mix);
    return FailWasapi(u"オーディオレンダラーの取得に失敗しました\n");
  }
  w.render = static_cast<IAudioRenderClient*>(object);
  w.client->GetBufferSize(&w.bufferFrames);
  w.prefillFrames = 0;
  BYTE* data = nullptr;
  // The whole buffer is queued as silence before the client starts. prefillFrames records this, so
  // the clock positions below leave it out of the played count.
  if (SUCCEEDED(w.render->GetBuffer(w.bufferFrames, &data))) {
    std::memset(data, 0, static_cast<std::size_t>(w.bufferFrames) * OwnMixOutput.format.nBlockAlign);
    w.render->ReleaseBuffer(w.bufferFrames, 0);
    w.prefillFrames = w.bufferFrames;
  }
  if (SetupOwnMixBuffer(OwnMixOutput.floatFlag, static_cast<int>(w.bufferFrames)) < 0) {
    TaskMemFree(mix);
    return FailWasapi(u"自前ミキシング作業用バッファの確保に失敗しました\n");
  }
  // The thread starts before the client; until the device plays part of the prefill, the padding
  // equals the buffer size and the thread finds no free frames.
  AtomicStore(SoundOutput.playThreadRun, 1);
  w.playThread = StartThread(WasapiPlayThread);
  if (w.playThread == nullptr) {
    TaskMemFree(mix);
    return FailWasapi(u"オーディオ再生用スレッドの作成に失敗しました\n");
  }
  TaskMemFree(mix);
  w.client->Start();
  AddLogTextUTF16(u"動作モード         : 共有モード\n");
  DecreaseLogIndent();
  AddLogTextUTF16(u"WASAPI の初期化は正常に終了しました\n");
  return 0;
}

// Stops the play thread before touching the client, so no GetBuffer call can run on released
// objects. Safe to call after a partial start-up, because every step checks for null.
int ShutdownWasapiOutput() {
  WasapiObjects& w = g_wasapi;
  if (w.playThread != nullptr) {
    AtomicStore(SoundOutput.playThreadRun, 0);
    JoinThread(w.playThread);
  }
  // The device's played mixed frames carry over to a restarted output.
  if (w.clock != nullptr) {
    UINT64 played = 0;
    if (SUCCEEDED(w.clock->GetPosition(&played, nullptr))) {
      // Only the part played after the prefill is carried. For example, a clock position of 1480
      // with a prefill of 480 adds 1000.
      w.carriedFrames += played > w.prefillFrames ? played - w.prefillFrames : 0;
    }
  }
  if (w.client != nullptr) w.client->Stop();
  ReleaseObject(w.render);
  ReleaseObject(w.clock);
  ReleaseObject(w.client);
  ReleaseObject(w.device);
  if (w.enumerator != nullptr) {
    if (w.notification != nullptr) w.enumerator->UnregisterEndpointNotificationCallback(w.notification);
    ReleaseObject(w.enumerator);
  }
  ReleaseObject(w.notification);
  return 0;
}

// Called from the message pump. It restarts WASAPI after a default-device change, or one second
// after a failed restart. The flag is cleared even when DirectSound is the output, and in that
// case nothing restarts.
int HandleAudioDeviceChange() {
  WasapiObjects& w = g_wasapi;
  bool restart = false;
  if (AtomicLoad(SoundOutput.deviceChanged)) {
    AtomicStore(SoundOutput.deviceChanged, 0);
    restart = SoundOutput.outputObject == 1;
  } else if (w.retryPending && SoundOutput.outputObject == 1) {
    const int now = GetMillisecondCount();
    // The second test also allows a retry when the millisecond count has wrapped below the stored
    // time.
    restart = now - w.retryTime >= 1000 || now < w.retryTime;
  }
  if (!restart) return 0;
  ShutdownWasapiOutput();
  SoundOutput.wasapiFailed = 0;
  if (StartupWasapiOutput() < 0) {
    // Keep the library mixing for an output that will come back: buffers
    // stay in the mixer's list and the pump tries again in a second.
    SoundOutput.wasapiFailed = 0;
    AtomicStore(SoundOutput.ownMixing, 1);
    AtomicStore(SoundSystem.ownMixing, 1);
    w.retryPending = 1;
    w.retryTime = GetMillisecondCount();
  } else {
    w.retryPending = 0;
  }
  return 0;
}

// Gives the played position as carriedFrames plus the current clock position past the prefill,
// together with the clock frequency. Returns -1 when there is no WASAPI clock, as under
// DirectSound.
int GetWasapiClockPosition(std::uint64_t* position, std::uint64_t* frequency) {
  WasapiObjects& w = g_wasapi;
  if (w.clock == nullptr) return -1;
  UINT64 played = 0;
  UINT64 rate = 0;
  if (FAILED(w.clock->GetFrequency(&rate)) || FAILED(w.clock->GetPosition(&played, nullptr))) return -1;
  *position = w.carriedFrames + (played > w.prefillFrames ? played - w.prefillFrames : 0);
  *frequency = rate;
  return 0;
}

// ---- DirectSound buffers ----

void ComputeDirectSoundVolumePan(int volume, int pan, int channels, LONG* dsVolume, LONG* dsPan) {
  // The volume is clamped to [-10000, 0]. Above two channels, the clamped volume and the pan are
  // passed through unchanged.
  int v = volume > 0 ? 0 : volume < -10000 ? -10000 : volume;
  if (channels > 2) {
    *dsVolume = v;
    *dsPan = pan;
    return;
  }
  // Each side gets a linear level scaled by its pan weight; the louder side sets the volume and
  // the ratio sets the pan. For example, volume -2000 and pan 5000 give level 8000, a = 4000 and b
  // = 8000, so pan = 10000 - 5000 = 5000 and volume = -2000. At volume -10000 both sides are 0, so
  // the equal branch avoids dividing by zero.
  const int level = v + 10000;
  const int leftWeight = pan < 0 ? 10000 : 10000 - pan;
  const int rightWeight = pan < 0 ? 10000 + pan : 10000;
  const int a = static_cast<int>(static_cast<std::int64_t>(level) * leftWeight / 10000);
  const int b = static_cast<int>(static_cast<std::int64_t>(level) * rightWeight / 10000);
  if (a > b) {
    *dsPan = -10000 + static_cast<int>(static_cast<std::int64_t>(10000) * b / a);
    *dsVolume = a - 10000;
  } else if (a < b) {
    *dsPan = 10000 - static_cast<int>(static_cast<std::int64_t>(10000) * a / b);
    *dsVolume = b - 10000;
  } else {
    *dsPan = 0;
    *dsVolume = a - 10000;
  }
}

// Creates the DirectSound buffer of a playback buffer, first with full controls and then with
// fewer. With a source, its format is copied and the size is its length in frames times
// nBlockAlign; for example, 44100 frames at 4 bytes give 176400 bytes. Returns -1 without a
// DirectSound device.
int CreatePlatformSoundBuffer(PlaybackBuffer* buffer, int size, const WAVEFORMATEX* format, PlaybackBuffer* source,
                              int) {
  if (g_directSound == nullptr) return -1;
  WAVEFORMATEX f = source != nullptr ? source->format : (format != nullptr ? *format : WAVEFORMATEX{});
  const int bytes = source != nullptr ? source->length * source->format.nBlockAlign : size;
  DSBUFFERDESC description{};
  description.dwSize = sizeof(description);
  description.dwFlags = DSBCAPS_STATIC | DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME |
                        DSBCAPS_GLOBALFOCUS | DSBCAPS_GETCURRENTPOSITION2;
  description.dwBufferBytes = static_cast<DWORD>(bytes);
  description.lpwfxFormat = &f;
  // The pointer is nulled before each attempt, so after a failure it is null and
  // HasPlatformSoundBuffer reports 0.
  buffer->platformBuffer = nullptr;
  if (SUCCEEDED(g_directSound->CreateSoundBuffer(&description, &buffer->platformBuffer, nullptr))) return 0;
  description.dwFlags = DSBCAPS_STATIC | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME;
  buffer->platformBuffer = nullptr;
  if (SUCCEEDED(g_directSound->CreateSoundBuffer(&description, &buffer->platformBuffer, nullptr))) return 0;
  buffer->platformBuffer = nullptr;
  return -1;
}

int ReleasePlatformSoundBuffer(PlaybackBuffer* b) {
  ReleaseObject(b->platformBuffer);
  return 0;
}

int HasPlatformSoundBuffer(const PlaybackBuffer* b) { return b->platformBuffer != nullptr ? 1 : 0; }

// Returns 1 while playing, 0 when stopped, and -1 when there is no buffer or the status cannot be
// read.
int CheckPlatformSoundBufferPlay(PlaybackBuffer* b) {
  if (b->platformBuffer == nullptr) return -1;
  DWORD status = 0;
  if (FAILED(b->platformBuffer->GetStatus(&status))) return -1;
  return (status & DSBSTATUS_PLAYING) ? 1 : 0;
}

int CyclePlatformSoundBuffer(PlaybackBuffer*) { return -1; }

int GetPlatformSoundBufferPosition(PlaybackBuffer* b, DWORD* play, DWORD* write) {
  if (b->platformBuffer == nullptr) return -1;
  b->platformBuffer->GetCurrentPosition(play, write);
  return 0;
}

int GetPlatformSoundBufferFrequency(PlaybackBuffer* b, DWORD* frequency) {
  if (b->platformBuffer == nullptr || FAILED(b->platformBuffer->GetFrequency(frequency))) return -1;
  return 0;
}

// Offsets and sizes are in bytes. When the range wraps past the end of the buffer, the second
// region receives the rest.
int LockPlatformSoundBuffer(PlaybackBuffer* b, DWORD offset, DWORD bytes, void** first, DWORD* firstLength,
                            void** second, DWORD* secondLength) {
  if (b->platformBuffer == nullptr) return -1;
  return FAILED(b->platformBuffer->Lock(offset, bytes, first, firstLength, second, secondLength, 0)) ? -1 : 0;
}

int UnlockPlatformSoundBuffer(PlaybackBuffer* b, void* first, DWORD firstLength, void* second, DWORD secondLength) {
  if (b->platformBuffer == nullptr) return -1;
  return FAILED(b->platformBuffer->Unlock(first, firstLength, second, secondLength)) ? -1 : 0;
}

// Playback always starts from the buffer's current position; looping is chosen by a nonzero loop
// value.
int PlayPlatformSoundBuffer(PlaybackBuffer* b, int loop) {
  if (b->platformBuffer == nullptr) return -1;
  return FAILED(b->platformBuffer->Play(0, 0, loop ? DSBPLAY_LOOPING : 0)) ? -1 : 0;
}

int StopPlatformSoundBuffer(PlaybackBuffer* b, int) {
  if (b->platformBuffer == nullptr) return -1;
  b->platformBuffer->Stop();
  return 0;
}

int SetPlatformSoundBufferPosition(PlaybackBuffer* b, DWORD bytes) {
  if (b->platformBuffer == nullptr) return -1;
  b->platformBuffer->SetCurrentPosition(bytes);
  return 0;
}

int SetPlatformSoundBufferFrequency(PlaybackBuffer* b, DWORD frequency) {
  if (b->platformBuffer == nullptr) return -1;
  return FAILED(b->platformBuffer->SetFrequency(frequency)) ? -1 : 0;
}

// The channel count is capped at 8 before it is passed on, and only the first volume entry is
// used.
int RefreshPlatformVolume(PlaybackBuffer* b) {
  if (b->platformBuffer == nullptr) return -1;
  const int channels = b->format.nChannels > 8 ? 8 : b->format.nChannels;
  LONG volume = 0;
  LONG pan = 0;
  ComputeDirectSoundVolumePan(b->volume[0], b->pan, channels, &volume, &pan);
  b->platformBuffer->SetPan(pan);
  b->platformBuffer->SetVolume(volume);
  return 0;
}

int GetPlatformReverbPreset(void*, int) { return -1; }

}  // namespace MdLib
