// The library's own Media Foundation byte stream over a sound converter's
// stream callbacks. A source reader reads it asynchronously: BeginRead
// records the request and wakes the stream's worker thread, which reads
// outside the lock and calls the reader back; while a read is pending,
// synchronous reads fail and seeks leave the position alone.
// Any thread may call it; the lock guards the pending-read fields, the stop
// flag and every stream access but the worker's read.
#pragma once

#include <atomic>
#include <cstdint>

#include "MdThreadWin.h"
#include "Win32Kernel.h"
#include "Win32Mf.h"

namespace MdLib {

struct SoundConverter;

class D_SoundConvertMFByteStream final : public IMFByteStream {
 public:
  // A new stream with one reference over the converter's stream, or null.
  static D_SoundConvertMFByteStream* Make(SoundConverter* stream, std::int64_t length);
  // Creates the request event and the worker: S_OK, or E_FAIL (the event closed).
  HRESULT StartWorker();

  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT GetCapabilities(DWORD* capabilities) override;
  HRESULT GetLength(QWORD* length) override;
  HRESULT SetLength(QWORD length) override;
  HRESULT GetCurrentPosition(QWORD* position) override;
  HRESULT SetCurrentPosition(QWORD position) override;
  HRESULT IsEndOfStream(BOOL* end) override;
  HRESULT Read(BYTE* buffer, ULONG count, ULONG* read) override;
  HRESULT BeginRead(BYTE* buffer, ULONG count, IMFAsyncCallback* callback, IUnknown* state) override;
  HRESULT EndRead(IMFAsyncResult* result, ULONG* read) override;
  HRESULT Write(const BYTE* buffer, ULONG count, ULONG* written) override;
  HRESULT BeginWrite(const BYTE* buffer, ULONG count, IMFAsyncCallback* callback, IUnknown* state) override;
  HRESULT EndWrite(IMFAsyncResult* result, ULONG* written) override;
  HRESULT Seek(MFBYTESTREAM_SEEK_ORIGIN origin, LONGLONG offset, DWORD flags, QWORD* position) override;
  HRESULT Flush() override;
  HRESULT Close() override;

  // 1 once the worker has finished (for tests and Close).
  int WorkerFinished() const { return finished_.load(); }
  // 1 between a BeginRead and its EndRead.
  int ReadPending();

 private:
  D_SoundConvertMFByteStream() = default;
  ~D_SoundConvertMFByteStream();
  static DWORD MFByteStreamWorker(LPVOID parameter);
  std::int64_t TellLocked();

  std::atomic<LONG> refCount_{1};
  std::uint32_t readPending_ = 0;
  IMFAsyncResult* asyncResult_ = nullptr;
  BYTE* pendingDestination_ = nullptr;
  std::uint32_t pendingBytes_ = 0;
  std::int64_t requestPosition_ = 0;
  std::uint32_t bytesRead_ = 0;
  SoundConverter* stream_ = nullptr;
  std::int64_t length_ = 0;
  IMFAttributes* attributes_ = nullptr;
  CriticalLock lock_{};
  HANDLE worker_ = nullptr;
  HANDLE requestEvent_ = nullptr;
  std::atomic<int> stop_{0};
  std::atomic<int> finished_{0};
};

}  // namespace MdLib
