// The Media Foundation byte stream over a sound converter's stream. The
// worker polls its request event in 16 ms steps so that Close is noticed
// within 16 ms; Close waits for it in 2 ms steps.
#include "MdUseCStrmBaseFilter.h"

#include "MdSoundConvert.h"
#include "MdWinAPI.h"

namespace MdLib {

namespace {

using MFCreateAttributesProc = HRESULT (*)(IMFAttributes**, UINT32);
using MFCreateAsyncResultProc = HRESULT (*)(IUnknown*, IMFAsyncCallback*, IUnknown*, IMFAsyncResult**);
using MFInvokeCallbackProc = HRESULT (*)(IMFAsyncResult*);

template <typename F>
F Proc(FARPROC function) {
  return function == nullptr ? nullptr : reinterpret_cast<F>(reinterpret_cast<void (*)()>(function));
}

constexpr DWORD kWorkerPollMs = 16;
constexpr DWORD kCloseWaitMs = 2;

}  // namespace

D_SoundConvertMFByteStream* D_SoundConvertMFByteStream::Make(SoundConverter* stream, std::int64_t length) {
  MakeWinApiTablePresent();
  const auto createAttributes = Proc<MFCreateAttributesProc>(WinAPIData.MFCreateAttributesFunc);
  if (stream == nullptr || createAttributes == nullptr) return nullptr;
  auto* made = new D_SoundConvertMFByteStream();
  made->stream_ = stream;
  made->length_ = length;
  InitializeCriticalLock(&made->lock_);
  if (FAILED(createAttributes(&made->attributes_, 0))) {
    made->attributes_ = nullptr;
    made->Release();
    return nullptr;
  }
  return made;
}

D_SoundConvertMFByteStream::~D_SoundConvertMFByteStream() {
  Close();
  if (attributes_ != nullptr) attributes_->Release();
  if (asyncResult_ != nullptr) asyncResult_->Release();
  DeleteCriticalLock(&lock_);
}

HRESULT D_SoundConvertMFByteStream::StartWorker() {
  requestEvent_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  if (requestEvent_ == nullptr) return E_FAIL;
  stop_ = 0;
  finished_ = 0;
  worker_ = CreateThread(nullptr, 0, &D_SoundConvertMFByteStream::MFByteStreamWorker, this, 0, nullptr);
  if (worker_ == nullptr) {
    CloseHandle(requestEvent_);
    requestEvent_ = nullptr;
    return E_FAIL;
  }
  return S_OK;
}

HRESULT D_SoundConvertMFByteStream::QueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_INVALIDARG;
  if (iid == IID_IMFByteStream || iid == IID_IUnknown) {
    AddRef();
    *object = static_cast<IMFByteStream*>(this);
    return S_OK;
  }
  if (iid == IID_IMFAttributes && attributes_ != nullptr) {
    attributes_->AddRef();
    *object = attributes_;
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG D_SoundConvertMFByteStream::AddRef() { return static_cast<ULONG>(++refCount_); }

ULONG D_SoundConvertMFByteStream::Release() {
  const LONG left = --refCount_;
  if (left == 0) {
    delete this;
    return 0;
  }
  return static_cast<ULONG>(left);
}

HRESULT D_SoundConvertMFByteStream::GetCapabilities(DWORD* capabilities) {
  if (capabilities == nullptr) return E_INVALIDARG;
  *capabilities = MFBYTESTREAM_IS_READABLE | MFBYTESTREAM_IS_SEEKABLE;
  return S_OK;
}

HRESULT D_SoundConvertMFByteStream::GetLength(QWORD* length) {
  if (length == nullptr) return E_INVALIDARG;
  *length = static_cast<QWORD>(length_);
  return S_OK;
}

HRESULT D_SoundConvertMFByteStream::SetLength(QWORD) { return E_NOTIMPL; }

std::int64_t D_SoundConvertMFByteStream::TellLocked() { return stream_->stream.Tell(stream_->streamData); }

HRESULT D_SoundConvertMFByteStream::GetCurrentPosition(QWORD* position) {
  if (position == nullptr) return E_INVALIDARG;
  EnterCriticalLock(&lock_, __FILE__, __LINE__);
  const std::int64_t at = TellLocked();
  LeaveCriticalLock(&lock_);
  *position = static_cast<QWORD>(at < 0 ? 0 : at);
  return S_OK;
}

HRESULT D_SoundConvertMFByteStream::SetCurrentPosition(QWORD position) {
  return Seek(msoBegin, static_cast<LONGLONG>(position), 0, nullptr);
}

HRESULT D_SoundConvertMFByteStream::IsEndOfStream(BOOL* end) {
  if (end == nullptr) return E_INVALIDARG;
  EnterCriticalLock(&lock_, __FILE__, __LINE__);
  *end = TellLocked() >= length_ ? TRUE : FALSE;
  LeaveCriticalLock(&lock_);
  return S_OK;
}

HRESULT D_SoundConvertMFByteStream::Read(BYTE* buffer, ULONG count, ULONG* read) {
  if (buffer == nullptr && count > 0) return E_INVALIDARG;
  EnterCriticalLock(&lock_, __FILE__, __LINE__);
  if (readPending_) {
    LeaveCriticalLock(&lock_);
    return E_FAIL;
  }
  const std::size_t got = count == 0 ? 0 : stream_->stream.Read(buffer, 1, count, stream_->streamData);
  LeaveCriticalLock(&lock_);
  if (read != nullptr) *read = static_cast<ULONG>(got);
  return S_OK;
}

HRESULT D_SoundConvertMFByteStream::BeginRead(BYTE* buffer, ULONG count, IMFAsyncCallback* callback, IUnknown* state) {
  const auto createResult = Proc<MFCreateAsyncResultProc>(WinAPIData.MFCreateAsyncResultFunc);
  if (createResult == nullptr || callback == nullptr || (buffer == nullptr && count > 0)) return E_INVALIDARG;
  EnterCriticalLock(&lock_, __FILE__, __LINE__);
  if (readPending_ || requestEvent_ == nullptr) {
    LeaveCriticalLock(&lock_);
    return E_FAIL;
  }
  IMFAsyncResult* result = nullptr;
  const HRESULT hr = createResult(nullptr, callback, state, &result);
  if (FAILED(hr)) {
    LeaveCriticalLock(&lock_);
    return hr;
  }
  asyncResult_ = result;
  pendingDestination_ = buffer;
  pendingBytes_ = count;
  requestPosition_ = TellLocked();
  bytesRead_ = 0;
  readPending_ = 1;
  SetEvent(requestEvent_);
  LeaveCriticalLock(&lock_);
  return S_OK;
}

DWORD D_SoundConvertMFByteStream::MFByteStreamWorker(LPVOID parameter) {
  auto* self = static_cast<D_SoundConvertMFByteStream*>(parameter);
  MakeWinApiTablePresent();
  const auto invoke = Proc<MFInvokeCallbackProc>(WinAPIData.MFInvokeCallbackFunc);
  for (;;) {
    DWORD waited = WaitForSingleObject(self->requestEvent_, kWorkerPollMs);
    while (waited == WAIT_TIMEOUT && !self->stop_.load()) waited = WaitForSingleObject(self->requestEvent_, kWorkerPollMs);
    EnterCriticalLock(&self->lock_, __FILE__, __LINE__);
    if (waited != WAIT_OBJECT_0 || self->stop_.load() || !self->readPending_) {
      LeaveCriticalLock(&self->lock_);
      break;
    }
    BYTE* destination = self->pendingDestination_;
    const std::uint32_t count = self->pendingBytes_;
    IMFAsyncResult* result = self->asyncResult_;
    LeaveCriticalLock(&self->lock_);
    // Outside the lock: read pending keeps every other reader out.
    const std::size_t got =
        count == 0 ? 0 : self->stream_->stream.Read(destination, 1, count, self->stream_->streamData);
    EnterCriticalLock(&self->lock_, __FILE__, __LINE__);
    self->bytesRead_ = static_cast<std::uint32_t>(got);
    LeaveCriticalLock(&self->lock_);
    if (invoke != nullptr) invoke(result);
  }
  self->finished_ = 1;
  return 0;
}

HRESULT D_SoundConvertMFByteStream::EndRead(IMFAsyncResult* result, ULONG* read) {
  EnterCriticalLock(&lock_, __FILE__, __LINE__);
  if (!readPending_ || result == nullptr || result != asyncResult_) {
    LeaveCriticalLock(&lock_);
    return E_FAIL;
  }
  if (read != nullptr) *read = bytesRead_;
  asyncResult_->Release();
  asyncResult_ = nullptr;
  readPending_ = 0;
  LeaveCriticalLock(&lock_);
  return S_OK;
}

HRESULT D_SoundConvertMFByteStream::Write(const BYTE*, ULONG, ULONG*) { return E_NOTIMPL; }
HRESULT D_SoundConvertMFByteStream::BeginWrite(const BYTE*, ULONG, IMFAsyncCallback*, IUnknown*) { return E_NOTIMPL; }
HRESULT D_SoundConvertMFByteStream::EndWrite(IMFAsyncResult*, ULONG*) { return E_NOTIMPL; }

HRESULT D_SoundConvertMFByteStream::Seek(MFBYTESTREAM_SEEK_ORIGIN origin, LONGLONG offset, DWORD, QWORD* position) {
  if (origin != msoBegin && origin != msoCurrent) return E_INVALIDARG;
  EnterCriticalLock(&lock_, __FILE__, __LINE__);
  if (readPending_) {
    LeaveCriticalLock(&lock_);
    return S_OK;
  }
  stream_->stream.Seek(stream_->streamData, offset, origin == msoBegin ? 0 : 1);
  const std::int64_t at = TellLocked();
  LeaveCriticalLock(&lock_);
  if (position != nullptr) *position = static_cast<QWORD>(at < 0 ? 0 : at);
  return S_OK;
}

HRESULT D_SoundConvertMFByteStream::Flush() { return E_NOTIMPL; }

HRESULT D_SoundConvertMFByteStream::Close() {
  if (worker_ == nullptr) return S_OK;
  EnterCriticalLock(&lock_, __FILE__, __LINE__);
  stop_ = 1;
  LeaveCriticalLock(&lock_);
  while (!finished_.load()) Sleep(kCloseWaitMs);
  WaitForSingleObject(worker_, 0xFFFFFFFFu);
  CloseHandle(worker_);
  worker_ = nullptr;
  CloseHandle(requestEvent_);
  requestEvent_ = nullptr;
  return S_OK;
}

int D_SoundConvertMFByteStream::ReadPending() {
  EnterCriticalLock(&lock_, __FILE__, __LINE__);
  const int pending = readPending_ ? 1 : 0;
  LeaveCriticalLock(&lock_);
  return pending;
}

}  // namespace MdLib
