// Media Foundation's small objects: attribute stores and media types,
// memory buffers and samples, asynchronous results, start-up, and the
// module tables of "Mfplat.dll", "Mfreadwrite.dll" and "Propsys.dll".
// Attribute stores keep their items in insertion order in a vector: a media
// type holds a dozen items at most, where a search is cheaper than a map.
#include "MfObjects.h"

#include <atomic>
#include <cstring>
#include <iterator>
#include <mutex>
#include <variant>
#include <vector>

#include "PlatformCom.h"
#include "Win32Module.h"

// Our own identifiers: every key and type is a GUID of the layer's private
// block, told apart by its first field.
namespace {
// Every identifier below comes from this one template and differs only in its first field. Two
// constants are therefore equal exactly when their numbers are, so the numbers must stay distinct.
constexpr GUID MfGuid(DWORD n) { return {n, 0x4D46, 0x4D44, {0x8A, 0x01, 0x6D, 0x66, 0x6C, 0x61, 0x79, 0x72}}; }
}  // namespace

const GUID MFMediaType_Video = MfGuid(0x0101);
const GUID MFMediaType_Audio = MfGuid(0x0102);
const GUID MFVideoFormat_IYUV = MfGuid(0x0201);
const GUID MFAudioFormat_PCM = MfGuid(0x0202);
const GUID MF_MT_MAJOR_TYPE = MfGuid(0x0301);
const GUID MF_MT_SUBTYPE = MfGuid(0x0302);
const GUID MF_MT_FRAME_SIZE = MfGuid(0x0303);
const GUID MF_MT_FRAME_RATE = MfGuid(0x0304);
const GUID MF_MT_PIXEL_ASPECT_RATIO = MfGuid(0x0305);
const GUID MF_MT_DEFAULT_STRIDE = MfGuid(0x0306);
const GUID MF_MT_ALL_SAMPLES_INDEPENDENT = MfGuid(0x0307);
const GUID MF_MT_AUDIO_NUM_CHANNELS = MfGuid(0x0308);
const GUID MF_MT_AUDIO_SAMPLES_PER_SECOND = MfGuid(0x0309);
const GUID MF_MT_AUDIO_BITS_PER_SAMPLE = MfGuid(0x030A);
const GUID MF_MT_AUDIO_BLOCK_ALIGNMENT = MfGuid(0x030B);
const GUID MF_MT_AUDIO_AVG_BYTES_PER_SECOND = MfGuid(0x030C);
const GUID MF_PD_DURATION = MfGuid(0x0401);
const IID IID_IMFAttributes = MfGuid(0x0501);
const IID IID_IMFMediaType = MfGuid(0x0502);
const IID IID_IMFMediaBuffer = MfGuid(0x0503);
const IID IID_IMFSample = MfGuid(0x0504);
const IID IID_IMFAsyncResult = MfGuid(0x0505);
const IID IID_IMFAsyncCallback = MfGuid(0x0506);
const IID IID_IMFByteStream = MfGuid(0x0507);
const IID IID_IMFSourceReader = MfGuid(0x0508);

namespace Platform::Mf {

namespace {

// One attribute store's items. A media type is a store with GetMajorType.
template <typename Interface>
class AttributeStore : public Platform::Counted<Interface> {
 public:
  // Every store answers IUnknown and IMFAttributes, plus whatever OwnInterface adds, and hands out
  // the Interface pointer with one added reference. Any other request clears *object.
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IMFAttributes || OwnInterface(iid)) {
      this->AddRef();
      *object = static_cast<Interface*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }

  // Reads are typed: a key stored as another type gives MF_E_INVALIDTYPE, not a conversion.
  HRESULT GetUINT32(REFGUID key, UINT32* value) override { return Get(key, value); }
  HRESULT GetUINT64(REFGUID key, UINT64* value) override { return Get(key, value); }
  HRESULT GetGUID(REFGUID key, GUID* value) override { return Get(key, value); }
  HRESULT SetUINT32(REFGUID key, UINT32 value) override { return Set(key, Value(value)); }
  HRESULT SetUINT64(REFGUID key, UINT64 value) override { return Set(key, Value(value)); }
  HRESULT SetGUID(REFGUID key, REFGUID value) override { return Set(key, Value(value)); }
  // Deleting a key that is not there still succeeds. The erase keeps the remaining items in
  // insertion order.
  HRESULT DeleteItem(REFGUID key) override {
    std::lock_guard lock(mutex_);
    for (auto it = items_.begin(); it != items_.end(); ++it) {
      if (it->key == key) {
        items_.erase(it);
        break;
      }
    }
    return S_OK;
  }
  HRESULT GetCount(UINT32* count) override {
    if (count == nullptr) return E_POINTER;
    std::lock_guard lock(mutex_);
    *count = static_cast<UINT32>(items_.size());
    return S_OK;
  }
  HRESULT CopyAllItems(IMFAttributes* destination) override {
    if (destination == nullptr) return E_POINTER;
    // The items are copied out under the lock, and the destination is written after the lock is
    // released. Copying a store into itself therefore never takes its own non-recursive mutex
    // twice through Set.
    std::vector<Item> copy;
    {
      std::lock_guard lock(mutex_);
      copy = items_;
    }
    for (const Item& item : copy) {
      HRESULT hr = S_OK;
      // Exactly one alternative of the variant is held, so only one of these three calls runs for
      // each item.
      if (const auto* v32 = std::get_if<UINT32>(&item.value)) hr = destination->SetUINT32(item.key, *v32);
      if (const auto* v64 = std::get_if<UINT64>(&item.value)) hr = destination->SetUINT64(item.key, *v64);
      if (const auto* guid = std::get_if<GUID>(&item.value)) hr = destination->SetGUID(item.key, *guid);
      // The first failing Set stops the copy with its error, and the items already written stay in
      // the destination.
      if (FAILED(hr)) return hr;
    }
    return S_OK;
  }

 protected:
  // A derived store overrides this to claim one more interface ID in QueryInterface.
  virtual bool OwnInterface(REFIID) const { return false; }
  virtual ~AttributeStore() = default;

 private:
  using Value = std::variant<UINT32, UINT64, GUID>;
  struct Item {
    GUID key;
    Value value;
  };

  template <typename T>
  HRESULT Get(REFGUID key, T* out) {
    if (out == nullptr) return E_POINTER;
    std::lock_guard lock(mutex_);
    for (const Item& item : items_) {
      if (item.key != key) continue;
      const T* value = std::get_if<T>(&item.value);
      if (value == nullptr) return MF_E_INVALIDTYPE;
      *out = *value;
      return S_OK;
    }
    return MF_E_ATTRIBUTENOTFOUND;
  }
  // Replacing a key keeps its position and may change its type, for example from UINT32 to GUID. A
  // new key goes to the end.
  HRESULT Set(REFGUID key, const Value& value) {
    std::lock_guard lock(mutex_);
    for (Item& item : items_) {
      if (item.key == key) {
        item.value = value;
        return S_OK;
      }
    }
    items_.push_back({key, value});
    return S_OK;
  }

  std::mutex mutex_;
  std::vector<Item> items_;
};

class Attributes final : public AttributeStore<IMFAttributes> {};

class MediaType final : public AttributeStore<IMFMediaType> {
 public:
  // The major type is simply the MF_MT_MAJOR_TYPE item. A type that was never given one answers
  // MF_E_ATTRIBUTENOTFOUND.
  HRESULT GetMajorType(GUID* major) override { return GetGUID(MF_MT_MAJOR_TYPE, major); }

 protected:
  bool OwnInterface(REFIID iid) const override { return iid == IID_IMFMediaType; }
};

// The vector's size is the maximum length, and length_ counts the valid bytes. Lock hands out the
// vector's own storage with no copy, so Unlock has nothing to undo.
class MemoryBuffer final : public Platform::Counted<IMFMediaBuffer> {
 public:
  explicit MemoryBuffer(std::vector<BYTE> bytes, DWORD length) : bytes_(std::move(bytes)), length_(length) {}
  HRESULT QueryInterface(REFIID iid, void** object) override { return AnswerQuery(this, iid, &IID_IMFMediaBuffer, object); }
  HRESULT Lock(BYTE** data, DWORD* maxLength, DWORD* currentLength) override {
    if (data == nullptr) return E_POINTER;
    *data = bytes_.data();
    if (maxLength != nullptr) *maxLength = static_cast<DWORD>(bytes_.size());
    if (currentLength != nullptr) *currentLength = length_;
    return S_OK;
  }
  HRESULT Unlock() override { return S_OK; }
  HRESULT GetCurrentLength(DWORD* length) override {
    if (length == nullptr) return E_POINTER;
    *length = length_;
    return S_OK;
  }
  HRESULT SetCurrentLength(DWORD length) override {
    // The current length may be anything from 0 up to the allocated size. A 100-byte buffer takes
    // 100 but refuses 101.
    if (length > bytes_.size()) return E_INVALIDARG;
    length_ = length;
    return S_OK;
  }
  HRESULT GetMaxLength(DWORD* length) override {
    if (length == nullptr) return E_POINTER;
    *length = static_cast<DWORD>(bytes_.size());
    return S_OK;
  }

 private:
  ~MemoryBuffer() = default;
  std::vector<BYTE> bytes_;
  DWORD length_;
};

// Times are stored as given. The sample holds one reference to each buffer it was handed, and its
// destructor drops them.
class Sample final : public Platform::Counted<IMFSample> {
 public:
  HRESULT QueryInterface(REFIID iid, void** object) override { return AnswerQuery(this, iid, &IID_IMFSample, object); }
  HRESULT GetSampleTime(LONGLONG* time) override {
    if (time == nullptr) return E_POINTER;
    *time = time_;
    return S_OK;
  }
  HRESULT SetSampleTime(LONGLONG time) override {
    time_ = time;
    return S_OK;
  }
  HRESULT GetSampleDuration(LONGLONG* duration) override {
    if (duration == nullptr) return E_POINTER;
    *duration = duration_;
    return S_OK;
  }
  HRESULT SetSampleDuration(LONGLONG duration) override {
    duration_ = duration;
    return S_OK;
  }
  HRESULT GetBufferCount(DWORD* count) override {
    if (count == nullptr) return E_POINTER;
    *count = static_cast<DWORD>(buffers_.size());
    return S_OK;
  }
  HRESULT GetBufferByIndex(DWORD index, IMFMediaBuffer** buffer) override {
    if (buffer == nullptr) return E_POINTER;
    *buffer = nullptr;
    // *buffer is nulled first, so an index at or past the count leaves the caller with null.
    if (index >= buffers_.size()) return E_INVALIDARG;
    buffers_[index]->AddRef();
    *buffer = buffers_[index];
    return S_OK;
  }
  HRESULT ConvertToContiguousBuffer(IMFMediaBuffer** buffer) override {
    if (buffer == nullptr) return E_POINTER;
    *buffer = nullptr;
    if (buffers_.empty()) return E_UNEXPECTED;
    // Example: buffers of 10 and 6 bytes become one 16-byte MemoryBuffer. With a single buffer,
    // that buffer itself is returned.
    if (buffers_.size() > 1) {
      // Join every buffer into one, which then stands for all of them.
      // A part that cannot be locked (its bytes not made for want of
      // memory) fails the join and leaves the sample as it was.
      std::vector<BYTE> joined;
      for (IMFMediaBuffer* part : buffers_) {
        BYTE* data = nullptr;
        DWORD length = 0;
        const HRESULT locked = part->Lock(&data, nullptr, &length);
        if (FAILED(locked)) return locked;
        joined.insert(joined.end(), data, data + length);
        part->Unlock();
      }
      // The parts are released only after every Lock has succeeded.
      for (IMFMediaBuffer* part : buffers_) part->Release();
      const auto length = static_cast<DWORD>(joined.size());
      // assign(1, ...) replaces the whole list. The creation reference of the joined buffer
      // becomes the sample's own.
      buffers_.assign(1, new MemoryBuffer(std::move(joined), length));
    }
    // The caller gets its own reference while the sample keeps one.
    buffers_[0]->AddRef();
    *buffer = buffers_[0];
    return S_OK;
  }
  HRESULT AddBuffer(IMFMediaBuffer* buffer) override {
    if (buffer == nullptr) return E_POINTER;
    // The same buffer may be added twice. Each add takes a reference, and the destructor releases
    // each entry.
    buffer->AddRef();
    buffers_.push_back(buffer);
    return S_OK;
  }

 private:
  ~Sample() {
    for (IMFMediaBuffer* buffer : buffers_) buffer->Release();
  }
  LONGLONG time_ = 0;
  LONGLONG duration_ = 0;
  std::vector<IMFMediaBuffer*> buffers_;
};

class AsyncResult final : public Platform::Counted<IMFAsyncResult> {
 public:
  // A reference is taken to each non-null argument and dropped in the destructor. The status is
  // atomic, so it can be set on one thread and read on another.
  AsyncResult(IUnknown* object, IMFAsyncCallback* callback, IUnknown* state)
      : object_(object), callback_(callback), state_(state) {
    if (object_ != nullptr) object_->AddRef();
    if (callback_ != nullptr) callback_->AddRef();
    if (state_ != nullptr) state_->AddRef();
  }
  HRESULT QueryInterface(REFIID iid, void** object) override { return AnswerQuery(this, iid, &IID_IMFAsyncResult, object); }
  HRESULT GetState(IUnknown** state) override {
    if (state == nullptr) return E_POINTER;
    *state = state_;
    // A missing state is reported as E_POINTER after *state has already been set to null.
    if (state_ == nullptr) return E_POINTER;
    state_->AddRef();
    return S_OK;
  }
  HRESULT GetStatus() override { return status_; }
  HRESULT SetStatus(HRESULT status) override {
    status_ = status;
    return S_OK;
  }
  HRESULT GetObject(IUnknown** object) override {
    if (object == nullptr) return E_POINTER;
    *object = object_;
    if (object_ == nullptr) return E_POINTER;
    object_->AddRef();
    return S_OK;
  }
  // Unlike GetState, this adds no reference, so the pointer lives only as long as this result
  // does.
  IUnknown* GetStateNoAddRef() override { return state_; }
  // This is not part of the interface; MFInvokeCallback reaches it through a cast to AsyncResult.
  IMFAsyncCallback* Callback() const { return callback_; }

 private:
  ~AsyncResult() {
    if (object_ != nullptr) object_->Release();
    if (callback_ != nullptr) callback_->Release();
    if (state_ != nullptr) state_->Release();
  }
  std::atomic<HRESULT> status_{S_OK};
  IUnknown* object_;
  IMFAsyncCallback* callback_;
  IUnknown* state_;
};

// Counts MFStartup calls not yet matched by MFShutdown. Started reports true while any remain, and
// the mutex guards every access.
std::mutex g_startMutex;
int g_starts = 0;

}  // namespace

IMFMediaBuffer* MakeMemoryBuffer(std::vector<BYTE> bytes) {
  // The current length is the whole vector: 4096 bytes give a buffer whose maximum and current
  // lengths are both 4096.
  const auto length = static_cast<DWORD>(bytes.size());
  return new MemoryBuffer(std::move(bytes), length);
}

bool Started() {
  std::lock_guard lock(g_startMutex);
  return g_starts > 0;
}

}  // namespace Platform::Mf

using namespace Platform::Mf;

HRESULT MFStartup(ULONG version, DWORD) {
  if (version != MF_VERSION) return E_INVALIDARG;
  std::lock_guard lock(g_startMutex);
  ++g_starts;
  return S_OK;
}

HRESULT MFShutdown() {
  std::lock_guard lock(g_startMutex);
  // Shutdowns past the number of starts are ignored, so the count never goes below zero.
  if (g_starts > 0) --g_starts;
  return S_OK;
}

HRESULT MFCreateAttributes(IMFAttributes** attributes, UINT32) {
  if (attributes == nullptr) return E_POINTER;
  *attributes = new Attributes();
  return S_OK;
}

HRESULT MFCreateMediaType(IMFMediaType** type) {
  if (type == nullptr) return E_POINTER;
  *type = new MediaType();
  return S_OK;
}

HRESULT MFCreateWaveFormatExFromMFMediaType(IMFMediaType* type, WAVEFORMATEX** format, UINT32* size, UINT32) {
  if (type == nullptr || format == nullptr) return E_POINTER;
  *format = nullptr;
  GUID major{}, subtype{};
  // Only PCM audio converts. Each missing or wrong item gives MF_E_INVALIDMEDIATYPE.
  if (FAILED(type->GetMajorType(&major)) || major != MFMediaType_Audio) return MF_E_INVALIDMEDIATYPE;
  if (FAILED(type->GetGUID(MF_MT_SUBTYPE, &subtype)) || subtype != MFAudioFormat_PCM) return MF_E_INVALIDMEDIATYPE;
  UINT32 channels = 0, rate = 0, bits = 0;
  if (FAILED(type->GetUINT32(MF_MT_AUDIO_NUM_CHANNELS, &channels)) ||
      FAILED(type->GetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, &rate)) ||
      FAILED(type->GetUINT32(MF_MT_AUDIO_BITS_PER_SAMPLE, &bits))) {
    return MF_E_INVALIDMEDIATYPE;
  }
  // These checks come before the arithmetic: channels must fit a WORD, and bits must be whole
  // bytes up to 32.
  if (channels == 0 || channels > 0xFFFF || rate == 0 || bits == 0 || bits > 32 || bits % 8 != 0) {
    return MF_E_INVALIDMEDIATYPE;
  }
  // The block comes from CoTaskMemAlloc, so the matching release is CoTaskMemFree.
  auto* wave = static_cast<WAVEFORMATEX*>(CoTaskMemAlloc(sizeof(WAVEFORMATEX)));
  if (wave == nullptr) return E_OUTOFMEMORY;
  wave->wFormatTag = 1;
  wave->nChannels = static_cast<WORD>(channels);
  wave->nSamplesPerSec = rate;
  wave->wBitsPerSample = static_cast<WORD>(bits);
  // Example: 2 channels of 16 bits give a block align of 4. At 44100 Hz the average byte rate is 4
  // * 44100 = 176400.
  wave->nBlockAlign = static_cast<WORD>(bits / 8 * channels);
  wave->nAvgBytesPerSec = wave->nBlockAlign * rate;
  wave->cbSize = 0;
  *format = wave;
  if (size != nullptr) *size = sizeof(WAVEFORMATEX);
  return S_OK;
}

HRESULT MFCreateMemoryBuffer(DWORD maxLength, IMFMediaBuffer** buffer) {
  if (buffer == nullptr) return E_POINTER;
  *buffer = new MemoryBuffer(std::vector<BYTE>(maxLength), 0);
  return S_OK;
}

HRESULT MFCreateSample(IMFSample** sample) {
  if (sample == nullptr) return E_POINTER;
  *sample = new Sample();
  return S_OK;
}

HRESULT MFCreateAsyncResult(IUnknown* object, IMFAsyncCallback* callback, IUnknown* state, IMFAsyncResult** result) {
  if (result == nullptr) return E_POINTER;
  *result = new AsyncResult(object, callback, state);
  return S_OK;
}

HRESULT MFInvokeCallback(IMFAsyncResult* result) {
  if (result == nullptr) return E_POINTER;
  // Only our own results carry a callback.
  auto* own = dynamic_cast<AsyncResult*>(result);
  if (own == nullptr || own->Callback() == nullptr) return E_INVALIDARG;
  return own->Callback()->Invoke(result);
}

// Only VT_I8 and VT_UI8 convert. A VT_UI8 above INT64_MAX, such as 2^63, is refused rather than
// wrapped to a negative value. Any other type sets *result to 0.
HRESULT PropVariantToInt64(const PROPVARIANT& value, LONGLONG* result) {
  if (result == nullptr) return E_POINTER;
  if (value.vt == VT_I8) {
    *result = value.hVal;
    return S_OK;
  }
  if (value.vt == VT_UI8) {
    if (value.uhVal > static_cast<ULONGLONG>(INT64_MAX)) return E_INVALIDARG;
    *result = static_cast<LONGLONG>(value.uhVal);
    return S_OK;
  }
  *result = 0;
  return E_INVALIDARG;
}

namespace {
// Each entry pairs an exported name with this layer's function.
const PlatformExport kMfplatExports[] = {
    {"MFStartup", PlatformProc(&MFStartup)},
    {"MFShutdown", PlatformProc(&MFShutdown)},
    {"MFCreateMediaType", PlatformProc(&MFCreateMediaType)},
    {"MFCreateWaveFormatExFromMFMediaType", PlatformProc(&MFCreateWaveFormatExFromMFMediaType)},
    {"MFCreateAttributes", PlatformProc(&MFCreateAttributes)},
    {"MFCreateAsyncResult", PlatformProc(&MFCreateAsyncResult)},
    {"MFInvokeCallback", PlatformProc(&MFInvokeCallback)},
    {"MFCreateMemoryBuffer", PlatformProc(&MFCreateMemoryBuffer)},
    {"MFCreateSample", PlatformProc(&MFCreateSample)},
};
const PlatformExport kMfreadwriteExports[] = {
    {"MFCreateSourceReaderFromURL", PlatformProc(&MFCreateSourceReaderFromURL)},
    {"MFCreateSourceReaderFromByteStream", PlatformProc(&MFCreateSourceReaderFromByteStream)},
};
const PlatformExport kPropsysExports[] = {
    {"PropVariantToInt64", PlatformProc(&PropVariantToInt64)},
};
}  // namespace

// Each module record takes its table's length from std::size, so adding an entry to a table needs
// no count changed here.
const PlatformModule g_MfplatModule = {"Mfplat.dll", kMfplatExports, std::size(kMfplatExports)};
const PlatformModule g_MfreadwriteModule = {"Mfreadwrite.dll", kMfreadwriteExports, std::size(kMfreadwriteExports)};
const PlatformModule g_PropsysModule = {"Propsys.dll", kPropsysExports, std::size(kPropsysExports)};
