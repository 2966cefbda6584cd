// The layer's audio renderer: 16-bit PCM rendered into the sound output's
// extra sources. The base renderer hands each sample over the mixer's lead
// before its time on the graph's clock; the sample's bytes join the mixer's
// queue, which the device thread drains resampled to the output's 44.1 kHz
// stereo float mix once the lead is queued. While
// the graph is paused the source adds nothing, so what is queued waits.
// put_Volume sets the gain; the graph's rate plays the input faster or
// slower (its pitch follows, as a changed frequency does).
#include <algorithm>
#include <atomic>
#include <cstring>

#include "DShowBase.h"
#include "FfCore.h"
#include "FilterGraph.h"
#include "Win32Sound.h"

namespace Platform::DShow {

namespace {
constexpr GUID RendererGuid(DWORD n) { return {n, 0x5344, 0x4D44, {0x8A, 0x02, 0x64, 0x73, 0x68, 0x6F, 0x77, 0x21}}; }
const CLSID CLSID_FfAudioRenderer = RendererGuid(0x0F14);
}  // namespace

const IID IID_IFfAudioRate = RendererGuid(0x0F21);

class FfAudioRendererFilter final : public D_CBaseRenderer, public IBasicAudio, public IFfAudioRate {
 public:
  explicit FfAudioRendererFilter(HRESULT* hr) : D_CBaseRenderer(CLSID_FfAudioRenderer, "FfAudioRenderer", nullptr, hr) {
    renderAhead_ = static_cast<REFERENCE_TIME>(FfAudioMixer::leadSeconds * 10000000.0);
  }
  ~FfAudioRendererFilter() override { RemoveSource(); }

  HRESULT QueryInterface(REFIID iid, void** object) override { return GetOwner()->QueryInterface(iid, object); }
  ULONG AddRef() override { return GetOwner()->AddRef(); }
  ULONG Release() override { return GetOwner()->Release(); }
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (iid == IID_IBasicAudio) return GetInterface(static_cast<IBasicAudio*>(this), object);
    if (iid == IID_IFfAudioRate) return GetInterface(static_cast<IFfAudioRate*>(this), object);
    return D_CBaseRenderer::NonDelegatingQueryInterface(iid, object);
  }

  HRESULT CheckMediaType(const D_CMediaType* type) override {
    if (type == nullptr) return E_POINTER;
    if (type->majortype != MEDIATYPE_Audio || type->subtype != MEDIASUBTYPE_PCM ||
        type->formattype != FORMAT_WaveFormatEx || type->cbFormat < sizeof(WAVEFORMATEX) - 2 ||
        type->pbFormat == nullptr) {
      return VFW_E_TYPE_NOT_ACCEPTED;
    }
    const WAVEFORMATEX format = FormatOf(type);
    const bool ok = format.wFormatTag == WAVE_FORMAT_PCM && format.wBitsPerSample == 16 && format.nChannels >= 1 &&
                    format.nChannels <= 8 && format.nSamplesPerSec >= 1 && format.nSamplesPerSec <= 768000 &&
                    format.nBlockAlign == format.nChannels * 2;
    return ok ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }

  HRESULT SetMediaType(const D_CMediaType* type) override {
    const WAVEFORMATEX format = FormatOf(type);
    if (!mixer_.SetFormat(static_cast<int>(format.nSamplesPerSec), format.nChannels)) return VFW_E_TYPE_NOT_ACCEPTED;
    return D_CBaseRenderer::SetMediaType(type);
  }

  HRESULT DoRenderSample(IMediaSample* sample) override {
    if (sample == nullptr) return E_POINTER;
    BYTE* data = nullptr;
    const LONG length = sample->GetActualDataLength();
    if (FAILED(sample->GetPointer(&data)) || data == nullptr || length <= 0) return S_OK;
    mixer_.Queue(data, static_cast<std::size_t>(length));
    return S_OK;
  }

  HRESULT EndOfStream() override {
    mixer_.Drain();
    return D_CBaseRenderer::EndOfStream();
  }

  // A seek's flush: the sound queued from before it is not heard.
  HRESULT BeginFlush() override {
    const HRESULT hr = D_CBaseRenderer::BeginFlush();
    mixer_.Clear();
    return hr;
  }

  HRESULT Pause() override {
    playing_ = false;
    const HRESULT hr = D_CBaseRenderer::Pause();
    if (SUCCEEDED(hr) && source_ == 0) source_ = Platform::Audio::AddAudioExtraSource(&FfAudioRendererFilter::Mix, this);
    return hr;
  }

  HRESULT Run(REFERENCE_TIME start) override {
    const HRESULT hr = D_CBaseRenderer::Run(start);
    if (SUCCEEDED(hr)) {
      if (source_ == 0) source_ = Platform::Audio::AddAudioExtraSource(&FfAudioRendererFilter::Mix, this);
      playing_ = true;
    }
    return hr;
  }

  HRESULT Stop() override {
    playing_ = false;
    const HRESULT hr = D_CBaseRenderer::Stop();
    RemoveSource();
    mixer_.Clear();
    return hr;
  }

  // ---- IBasicAudio ----
  HRESULT put_Volume(LONG volume) override {
    if (volume < -10000 || volume > 0) return E_INVALIDARG;
    volume_ = volume;
    mixer_.SetVolume(volume);
    return S_OK;
  }
  HRESULT get_Volume(LONG* volume) override {
    if (volume == nullptr) return E_POINTER;
    *volume = volume_.load();
    return S_OK;
  }
  HRESULT put_Balance(LONG) override { return E_NOTIMPL; }
  HRESULT get_Balance(LONG*) override { return E_NOTIMPL; }

  // ---- IFfAudioRate ----
  void SetSpeed(double rate) override { mixer_.SetSpeed(rate); }

 private:
  static WAVEFORMATEX FormatOf(const AM_MEDIA_TYPE* type) {
    WAVEFORMATEX format{};
    std::memcpy(&format, type->pbFormat, std::min<std::size_t>(type->cbFormat, sizeof(format)));
    return format;
  }

  static void Mix(float* mix, int frames, int rate, void* user) {
    auto* self = static_cast<FfAudioRendererFilter*>(user);
    if (self->playing_) self->mixer_.Mix(mix, frames, rate);
  }

  void RemoveSource() {
    if (source_ != 0) {
      // Waits until the device thread is out of Mix.
      Platform::Audio::RemoveAudioExtraSource(source_);
      source_ = 0;
    }
  }

  FfAudioMixer mixer_;
  std::atomic<bool> playing_{false};
  std::atomic<LONG> volume_{0};
  int source_ = 0;
};

IBaseFilter* MakeFfAudioRenderer() {
  HRESULT hr = S_OK;
  auto* filter = new (std::nothrow) FfAudioRendererFilter(&hr);
  if (filter != nullptr && FAILED(hr)) {
    filter->NonDelegatingRelease();
    return nullptr;
  }
  return filter;
}

}  // namespace Platform::DShow
