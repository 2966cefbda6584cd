// Renderers: the streaming thread's Receive holds each sample until it is
// due. Paused, the first sample completes the pause and waits for Run;
// running, a timed sample waits on the clock's advise event (or a wake-up
// from a state change or a flush) and renders at its start time; without a
// clock, or without a time, it renders at once. The state lock is never
// taken on the streaming thread: the render lock guards what Receive reads,
// and Stop and flushes wait for a Receive in progress to leave.
// Also the layer's null renderer, which drops every sample.
#include <new>

#include "DShowBase.h"
#include "Win32Kernel.h"

// ---- D_CRendererInputPin ----

D_CRendererInputPin::D_CRendererInputPin(D_CBaseRenderer* renderer, HRESULT* hr, LPCWSTR pinName)
    : D_CBaseInputPin("Renderer input pin", renderer, renderer->StateLock(), hr, pinName), renderer_(renderer) {}

// The renderer's BreakConnect runs before the base pin's, and a failure there returns early, so
// the base pin keeps its connection whenever the renderer refuses.
HRESULT D_CRendererInputPin::BreakConnect() {
  const HRESULT hr = renderer_->BreakConnect();
  if (FAILED(hr)) return hr;
  return D_CBaseInputPin::BreakConnect();
}

// The renderer sees the new connection first; if it rejects the receiver, the base pin's
// CompleteConnect is never called.
HRESULT D_CRendererInputPin::CompleteConnect(IPin* receiver) {
  const HRESULT hr = renderer_->CompleteConnect(receiver);
  if (FAILED(hr)) return hr;
  return D_CBaseInputPin::CompleteConnect(receiver);
}

// The order is the reverse of the connect calls: the base pin stores the type first, and the
// renderer hears of it only once the base has accepted it.
HRESULT D_CRendererInputPin::SetMediaType(const D_CMediaType* type) {
  const HRESULT hr = D_CBaseInputPin::SetMediaType(type);
  if (FAILED(hr)) return hr;
  return renderer_->SetMediaType(type);
}

// Type acceptance is left entirely to the renderer, so each subclass's CheckMediaType decides
// which connections succeed.
HRESULT D_CRendererInputPin::CheckMediaType(const D_CMediaType* type) { return renderer_->CheckMediaType(type); }

// Only S_OK from the base checks reaches the renderer; any other code, success codes included,
// goes back upstream unchanged.
HRESULT D_CRendererInputPin::Receive(IMediaSample* sample) {
  const HRESULT hr = D_CBaseInputPin::Receive(sample);
  if (hr != S_OK) return hr;
  return renderer_->Receive(sample);
}

// CheckStreaming gates end-of-stream the same way the base Receive gates samples, so a stopped or
// flushing pin never marks the renderer's stream finished.
HRESULT D_CRendererInputPin::EndOfStream() {
  const HRESULT hr = CheckStreaming();
  if (hr != S_OK) return hr;
  return renderer_->EndOfStream();
}

HRESULT D_CRendererInputPin::BeginFlush() {
  D_CBaseInputPin::BeginFlush();
  return renderer_->BeginFlush();
}

// The renderer clears its flush and end-of-stream flags before the base pin leaves its flushing
// state.
HRESULT D_CRendererInputPin::EndFlush() {
  const HRESULT hr = renderer_->EndFlush();
  D_CBaseInputPin::EndFlush();
  return hr;
}

// ---- D_CBaseRenderer ----

D_CBaseRenderer::D_CBaseRenderer(REFCLSID classId, const char* name, IUnknown* outer, HRESULT* hr)
    : D_CBaseFilter(name, outer, &interfaceLock_, classId, hr) {
  // The wake-up event is manual-reset, so it stays signalled until Receive resets it before its
  // next wait.
  wake_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // The advise event is auto-reset; the clock's AdviseTime signals it when the requested time
  // arrives.
  advise_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  // Failure to create either event is reported only through hr, and only when the caller passed
  // one.
  if ((wake_ == nullptr || advise_ == nullptr) && hr != nullptr) *hr = E_OUTOFMEMORY;
}

D_CBaseRenderer::~D_CBaseRenderer() {
  delete input_;
  if (current_ != nullptr) current_->Release();
  if (renderClock_ != nullptr) renderClock_->Release();
  if (wake_ != nullptr) CloseHandle(wake_);
  if (advise_ != nullptr) CloseHandle(advise_);
}

// The single input pin is created on first request; an allocation failure returns nullptr, and a
// later call tries again.
D_CBasePin* D_CBaseRenderer::GetPin(int index) {
  if (index != 0) return nullptr;
  if (input_ == nullptr) {
    HRESULT hr = S_OK;
    input_ = new (std::nothrow) D_CRendererInputPin(this, &hr, u"In");
  }
  return input_;
}

// The new clock is AddRef'd before the old one is released, so when both are the same clock its
// count never falls to zero in between.
void D_CBaseRenderer::TakeClock() {
  std::lock_guard<std::mutex> lock(renderMutex_);
  if (clock_ != nullptr) clock_->AddRef();
  if (renderClock_ != nullptr) renderClock_->Release();
  renderClock_ = clock_;
}

// The caller holds the render lock; wait() releases it while blocked, so a Receive can finish and
// decrement receiving_.
void D_CBaseRenderer::WaitForReceives(std::unique_lock<std::mutex>& lock) {
  while (receiving_ > 0) changed_.wait(lock);
}

HRESULT D_CBaseRenderer::Stop() {
  D_CAutoLock lock(&interfaceLock_);
  if (state_ == State_Stopped) return S_OK;
  {
    // The flags change and both wake-ups fire before the base Stop, so a Receive blocked on the
    // clock or on a pause leaves its loop and drops its sample.
    std::unique_lock<std::mutex> render(renderMutex_);
    renderState_ = State_Stopped;
    ready_ = false;
    eos_ = false;
    eosSent_ = false;
    if (wake_ != nullptr) SetEvent(wake_);
    changed_.notify_all();
  }
  const HRESULT hr = D_CBaseFilter::Stop();
  {
    std::unique_lock<std::mutex> render(renderMutex_);
    // The clock is released only once no Receive is inside, since each Receive reads renderClock_
    // under this lock.
    WaitForReceives(render);
    // The clock is taken again at the next Pause; a stopped filter holds none.
    if (renderClock_ != nullptr) renderClock_->Release();
    renderClock_ = nullptr;
  }
  OnStopStreaming();
  return hr;
}

HRESULT D_CBaseRenderer::Pause() {
  D_CAutoLock lock(&interfaceLock_);
  const FILTER_STATE old = state_;
  // A repeated Pause reports S_FALSE while the pause is still waiting for its first sample or
  // end-of-stream.
  if (old == State_Paused) return IsEndOfStream() || HaveCurrentSample() ? S_OK : S_FALSE;
  const HRESULT hr = D_CBaseFilter::Pause();
  if (FAILED(hr)) return hr;
  TakeClock();
  const bool connected = input_ != nullptr && input_->IsConnected();
  bool ready = false;
  {
    std::lock_guard<std::mutex> render(renderMutex_);
    // Only a pause from stopped starts a new stream; a pause from running keeps any end-of-stream
    // already seen.
    if (old == State_Stopped) {
      eos_ = false;
      eosSent_ = false;
      flushing_ = false;
    }
    renderState_ = State_Paused;
    // Nothing can arrive on an unconnected pin: the pause is complete at once.
    ready_ = !connected || eos_ || current_ != nullptr;
    ready = ready_;
    if (wake_ != nullptr) SetEvent(wake_);
    changed_.notify_all();
  }
  if (old == State_Stopped) OnStartStreaming();
  return ready ? S_OK : S_FALSE;
}

HRESULT D_CBaseRenderer::Run(REFERENCE_TIME start) {
  D_CAutoLock lock(&interfaceLock_);
  if (state_ == State_Running) return S_OK;
  // Running from stopped goes through Pause first, so the clock is taken and the stream flags are
  // reset before the base Run.
  if (state_ == State_Stopped) {
    const HRESULT hr = Pause();
    if (FAILED(hr)) return hr;
  }
  const HRESULT hr = D_CBaseFilter::Run(start);
  if (FAILED(hr)) return hr;
  TakeClock();
  const bool connected = input_ != nullptr && input_->IsConnected();
  bool complete = false;
  {
    std::lock_guard<std::mutex> render(renderMutex_);
    runStart_ = start;
    renderState_ = State_Running;
    // End-of-stream is signalled here only when it arrived while no sample was held, or when
    // nothing can arrive at all.
    complete = !connected || (eos_ && current_ == nullptr);
    if (wake_ != nullptr) SetEvent(wake_);
    changed_.notify_all();
  }
  if (complete) SendEndOfStream();
  return S_OK;
}

HRESULT D_CBaseRenderer::GetState(DWORD milliseconds, FILTER_STATE* state) {
  if (state == nullptr) return E_POINTER;
  *state = state_;
  // Only a paused filter can be in transition. Example: GetState(100) while no sample arrives
  // returns VFW_S_STATE_INTERMEDIATE after about 100 ms.
  if (*state != State_Paused) return S_OK;
  std::unique_lock<std::mutex> render(renderMutex_);
  auto done = [this] { return ready_ || renderState_ != State_Paused; };
  if (milliseconds == INFINITE) {
    changed_.wait(render, done);
  } else {
    changed_.wait_for(render, std::chrono::milliseconds(milliseconds), done);
  }
  return done() ? S_OK : VFW_S_STATE_INTERMEDIATE;
}

HRESULT D_CBaseRenderer::SetMediaType(const D_CMediaType*) { return S_OK; }

HRESULT D_CBaseRenderer::BreakConnect() { return S_OK; }

HRESULT D_CBaseRenderer::CompleteConnect(IPin*) { return S_OK; }

HRESULT D_CBaseRenderer::OnStartStreaming() { return S_OK; }

HRESULT D_CBaseRenderer::OnStopStreaming() { return S_OK; }

void D_CBaseRenderer::OnReceiveFirstSample(IMediaSample*) {}

void D_CBaseRenderer::OnRenderStart(IMediaSample*) {}

void D_CBaseRenderer::OnRenderEnd(IMediaSample*) {}

HRESULT D_CBaseRenderer::Receive(IMediaSample* sample) {
  if (sample == nullptr) return E_POINTER;
  // A preroll sample only primes the decoders upstream: it is never shown.
  if (sample->IsPreroll() == S_OK) return S_OK;
  std::unique_lock<std::mutex> render(renderMutex_);
  if (renderState_ == State_Stopped) return VFW_E_WRONG_STATE;
  if (flushing_) return S_FALSE;
  if (eos_) return VFW_E_SAMPLE_REJECTED_EOS;
  if (current_ != nullptr) return E_UNEXPECTED;   // one upstream thread delivers one sample at a time
  // receiving_ counts callers inside Receive, so Stop and BeginFlush can wait for them to leave.
  ++receiving_;
  sample->AddRef();
  current_ = sample;
  if (renderState_ == State_Paused && !ready_) {
    // The paused picture is in place before the pause reports complete.
    render.unlock();
    OnReceiveFirstSample(sample);
    render.lock();
    // The lock was released during the callback, so readiness is set only if no stop, run or flush
    // happened meanwhile.
    if (renderState_ == State_Paused && !flushing_) ready_ = true;
    changed_.notify_all();
  }
  REFERENCE_TIME start = 0;
  REFERENCE_TIME stop = 0;
  const bool timed = SUCCEEDED(sample->GetTime(&start, &stop));
  bool due = false;
  bool render_it = false;
  for (;;) {
    if (renderState_ == State_Stopped || flushing_) break;   // dropped
    if (renderState_ == State_Paused) {
      due = false;
      // Paused, the sample waits for a state change; due is cleared because the clock's earlier
      // signal no longer matches the new run start.
      changed_.wait(render);
      continue;
    }
    // Running.
    if (due || !timed || renderClock_ == nullptr) {
      render_it = true;
      break;
    }
    REFERENCE_TIME now = 0;
    // Example: runStart_ 1,000,000, start 500,000 and renderAhead_ 0 make the sample due at clock
    // time 1,500,000; a reading of 1,600,000 renders at once, and a failed read renders at once
    // too.
    if (FAILED(renderClock_->GetTime(&now)) || now >= runStart_ + start - renderAhead_) {
      render_it = true;
      break;
    }
    // Both resets happen under the render lock, which every state change also takes before setting
    // wake_, so a change made after the state check above still signals this wait.
    ResetEvent(wake_);
    ResetEvent(advise_);
    DWORD_PTR cookie = 0;
    // The local reference keeps the clock alive after the lock is released, even if TakeClock or
    // Stop replaces renderClock_.
    IReferenceClock* clock = renderClock_;
    if (FAILED(clock->AdviseTime(runStart_, start - renderAhead_, advise_, &cookie))) {
      render_it = true;
      break;
    }
    clock->AddRef();
    render.unlock();
    const HANDLE events[2] = {advise_, wake_};
    const DWORD woke = WaitForMultipleObjects(2, events, FALSE, INFINITE);
    // The advise is cancelled whichever event woke the thread, so a pending advise never fires
    // into a later wait.
    clock->Unadvise(cookie);
    clock->Release();
    render.lock();
    // The clock's own word that the time has come; a wake-up re-reads the state.
    due = woke == WAIT_OBJECT_0;
  }
  HRESULT result = S_OK;
  if (render_it) {
    // Rendering runs outside the lock so that state changes and flushes are not blocked by a slow
    // DoRenderSample.
    render.unlock();
    OnRenderStart(sample);
    result = DoRenderSample(sample);
    OnRenderEnd(sample);
    render.lock();
  }
  // Clearing current_ and notifying lets a waiting Stop or BeginFlush go on, and completes a
  // paused GetState that was waiting on the state.
  current_ = nullptr;
  --receiving_;
  changed_.notify_all();
  render.unlock();
  sample->Release();
  return result;
}

HRESULT D_CBaseRenderer::EndOfStream() {
  bool send = false;
  {
    std::lock_guard<std::mutex> render(renderMutex_);
    if (renderState_ == State_Stopped) return VFW_E_WRONG_STATE;
    if (flushing_) return S_OK;
    eos_ = true;
    // End-of-stream while paused completes the pause just as a first sample would.
    if (renderState_ == State_Paused) ready_ = true;
    // While a sample is still held, end-of-stream is only recorded here.
    send = renderState_ == State_Running && current_ == nullptr;
    changed_.notify_all();
  }
  if (send) SendEndOfStream();
  return S_OK;
}

HRESULT D_CBaseRenderer::BeginFlush() {
  std::unique_lock<std::mutex> render(renderMutex_);
  flushing_ = true;
  // A flushed pause waits for new data again.
  if (renderState_ == State_Paused) ready_ = false;
  if (wake_ != nullptr) SetEvent(wake_);
  changed_.notify_all();
  // BeginFlush returns only after any sample in Receive has been dropped or rendered.
  WaitForReceives(render);
  return S_OK;
}

HRESULT D_CBaseRenderer::EndFlush() {
  std::lock_guard<std::mutex> render(renderMutex_);
  flushing_ = false;
  // Clearing both end-of-stream flags lets the stream after the flush send its own EC_COMPLETE.
  eos_ = false;
  eosSent_ = false;
  return S_OK;
}

bool D_CBaseRenderer::IsEndOfStream() {
  std::lock_guard<std::mutex> render(renderMutex_);
  return eos_;
}

bool D_CBaseRenderer::HaveCurrentSample() {
  std::lock_guard<std::mutex> render(renderMutex_);
  return current_ != nullptr;
}

void D_CBaseRenderer::SendEndOfStream() {
  {
    std::lock_guard<std::mutex> render(renderMutex_);
    // eosSent_ limits EC_COMPLETE to one per stream, however many paths call this; the
    // notification itself is sent outside the lock.
    if (eosSent_) return;
    eosSent_ = true;
  }
  NotifyEvent(EC_COMPLETE, S_OK, reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this)));
}

D_CBaseVideoRenderer::D_CBaseVideoRenderer(REFCLSID classId, const char* name, IUnknown* outer, HRESULT* hr)
    : D_CBaseRenderer(classId, name, outer, hr) {}

// ---- the null renderer ----

namespace {

// The null renderer accepts any non-null media type and renders each sample by doing nothing, so
// samples are consumed on schedule and then dropped.
class NullRenderer final : public D_CBaseRenderer {
 public:
  explicit NullRenderer(HRESULT* hr) : D_CBaseRenderer(CLSID_NullRenderer, "Null Renderer", nullptr, hr) {}
  HRESULT CheckMediaType(const D_CMediaType* type) override { return type != nullptr ? S_OK : E_POINTER; }
  HRESULT DoRenderSample(IMediaSample* sample) override { return sample != nullptr ? S_OK : E_POINTER; }
};

}  // namespace

namespace Platform::DShow {

HRESULT CreateNullRenderer(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  HRESULT hr = S_OK;
  auto* renderer = new (std::nothrow) NullRenderer(&hr);
  if (renderer == nullptr) return E_OUTOFMEMORY;
  // hr already carries any constructor failure, such as an event not created, and then the query
  // is skipped; NonDelegatingRelease runs on both paths.
  if (SUCCEEDED(hr)) hr = renderer->NonDelegatingQueryInterface(iid, object);
  renderer->NonDelegatingRelease();
  return hr;
}

}  // namespace Platform::DShow
