// The Live2D framework's strings, arrays, JSON values, shared values, id
// registry and renderer statics. The one decision that shapes the string:
// assigning one string to another copies the text into buffers of its own, so
// that no heap buffer ever has two owners whatever the texts' lengths.
#include "MdExtLibLive2DCubism4.h"

#include <cstring>

#include "MdBase.h"
#include "MdChar.h"
#include "MdMemory.h"

namespace MdLib {

// Both shared records start with every pointer null; CreateJsonStaticValues fills the JSON one and
// the release functions null the pointers again, so the lookups below give null before creation or
// after release.
JsonStaticValues JsonStatics{};
Live2DRendererStaticObjects Live2DRendererStatics{};

namespace {
// The code given as the source code to every length and transcoding call, because the string's raw
// text is UTF-8.
constexpr int kUtf8 = 65001;
}  // namespace

// Because this allocator is noexcept, a null from MD_ALLOC makes the new-expression give null
// without running a constructor, which is why CreateLive2DIdRegistry tests its result.
void* D_LibraryHeapObject::operator new(std::size_t size) noexcept { return MD_ALLOC(size); }

void D_LibraryHeapObject::operator delete(void* block) noexcept { MD_FREE(block); }

void FreeLive2DBlock(void* block) { MD_FREE(block); }

// ---- D_csmString ----------------------------------------------------------

D_csmString::D_csmString() = default;

// The hash is set only when Store succeeds; a failed Store empties the string, so the hash stays
// 0.
D_csmString::D_csmString(const char* text) {
  if (text == nullptr || text[0] == '\0') return;
  if (Store(text, GetStringLengthByCode(kUtf8, text)) == 0) hash = ComputeHash(GetRawText(), length);
}

// The members are already default-initialised when the assignment runs, so Clear sees a valid
// empty string and nothing is freed twice.
D_csmString::D_csmString(const D_csmString& other) { *this = other; }

// Assignment never shares a buffer, so each of these three pointers is null or owned by this
// string alone.
D_csmString::~D_csmString() {
  MD_FREE(heapText);
  MD_FREE(charCodeCopy.heapText);
  MD_FREE(wideCopy.heapText);
}

// Without the self-check, Clear would free this string's text before Store reads it. The hash is
// copied rather than recomputed, since the same bytes give the same hash.
D_csmString& D_csmString::operator=(const D_csmString& other) {
  if (this == &other) return *this;
  Clear();
  if (other.length > 0 && Store(other.GetRawText(), other.length) == 0) hash = other.hash;
  return *this;
}

D_csmString& D_csmString::operator=(const char* text) {
  Clear();
  if (text != nullptr && text[0] != '\0' && Store(text, GetStringLengthByCode(kUtf8, text)) == 0) {
    hash = ComputeHash(GetRawText(), length);
  }
  return *this;
}

// Resetting the valid flags makes the next GetCharCodeText or GetWideText convert again from the
// current text.
void D_csmString::DropCopies() {
  MD_FREE(charCodeCopy.heapText);
  charCodeCopy.heapText = nullptr;
  charCodeCopy.valid = 0;
  charCodeCopy.length = 0;
  charCodeCopy.inlineText[0] = '\0';
  MD_FREE(wideCopy.heapText);
  wideCopy.heapText = nullptr;
  wideCopy.valid = 0;
  wideCopy.length = 0;
  wideCopy.inlineText[0] = 0;
}

// A string that holds no text already has nothing to free, so Empty is skipped.
void D_csmString::Clear() {
  if (HoldsNothing()) return;
  Empty();
}

void D_csmString::Empty() {
  MD_FREE(heapText);
  heapText = nullptr;
  DropCopies();
  length = 0;
  hash = 0;
  inlineText[0] = '\0';
}

// For example, a 62-byte text is moved into the 64-byte inline array with its terminator, while a
// 63-byte text gets a 64-byte heap buffer. A length of 0 or less, or a null text, returns 0 and
// leaves the old text in place.
int D_csmString::Store(const char* text, int textLength) {
  if (textLength <= 0 || text == nullptr) return 0;
  // The new text is in place before the old one goes: `text` may point into it.
  char* newHeap = nullptr;
  if (textLength > kInlineLength) {
    newHeap = static_cast<char*>(MD_ALLOC(static_cast<std::size_t>(textLength) + 1));
    if (newHeap == nullptr) {
      // A string that could not take the text holds none (not a cut one).
      Empty();
      return -1;
    }
    std::memcpy(newHeap, text, static_cast<std::size_t>(textLength));
    newHeap[textLength] = '\0';
  } else {
    // memmove rather than memcpy, because the text may overlap the inline array itself.
    std::memmove(inlineText, text, static_cast<std::size_t>(textLength));
    inlineText[textLength] = '\0';
  }
  // The old heap block is freed only after the new text is copied, so a source that lies inside it
  // has already been read.
  MD_FREE(heapText);
  heapText = newHeap;
  length = textLength;
  DropCopies();
  return 0;
}

bool D_csmString::Equals(const char* text) const {
  if (text == nullptr) return false;
  if (GetStringLengthByCode(kUtf8, text) != length) return false;
  const char* own = GetRawText();
  for (int i = length - 1; i >= 0; --i) {
    if (own[i] != text[i]) return false;
  }
  return true;
}

// For "ab": i = 1 gives 98, then i = 0 gives 98 * 31 + 97 = 3135. Bytes above 127 are
// sign-extended, so 0xFF adds -1.
std::int32_t D_csmString::ComputeHash(const char* text, int textLength) {
  std::uint32_t h = 0;
  for (int i = textLength - 1; i >= 0; --i) {
    h = h * 31u + static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(text[i])));
  }
  const std::int32_t result = static_cast<std::int32_t>(h);
  return result == -1 ? -2 : result;
}

// The first transcode, with no target, gives the size needed, including the terminator. With
// one-byte units and 10 bytes, the length is 9. From 64 bytes up the copy goes on the heap. The
// early returns leave valid at 0, so the next call tries again.
const char* D_csmString::GetCharCodeText() {
  if (!charCodeCopy.valid) {
    const int code = GetLibraryCharCode();
    const int unit = GetCharCodeUnitSize(code);
    const int bytes = TranscodeString(GetRawText(), -1, kUtf8, nullptr, 0, code);
    if (unit <= 0 || bytes < unit) return charCodeCopy.inlineText;
    char* target = charCodeCopy.inlineText;
    if (bytes >= kInlineBytes) {
      target = static_cast<char*>(MD_ALLOC(static_cast<std::size_t>(bytes)));
      if (target == nullptr) return "";
      charCodeCopy.heapText = target;
    }
    TranscodeString(GetRawText(), -1, kUtf8, target, bytes, code);
    charCodeCopy.length = bytes / unit - 1;
    charCodeCopy.valid = 1;
  }
  return charCodeCopy.heapText != nullptr ? charCodeCopy.heapText : charCodeCopy.inlineText;
}

// For example, 20 bytes with a 2-byte WCHAR gives 10 units and a length of 9. From 128 units up
// the copy goes on the heap. The early returns leave valid at 0.
const WCHAR* D_csmString::GetWideText() {
  if (!wideCopy.valid) {
    const int code = GetWideCharCode();
    const int bytes = TranscodeString(GetRawText(), -1, kUtf8, nullptr, 0, code);
    if (GetCharCodeUnitSize(code) != static_cast<int>(sizeof(WCHAR)) || bytes < static_cast<int>(sizeof(WCHAR))) {
      return wideCopy.inlineText;
    }
    const int units = bytes / static_cast<int>(sizeof(WCHAR));
    WCHAR* target = wideCopy.inlineText;
    if (units >= kWideInlineUnits) {
      target = static_cast<WCHAR*>(MD_ALLOC(static_cast<std::size_t>(units) * sizeof(WCHAR)));
      if (target == nullptr) return u"";
      wideCopy.heapText = target;
    }
    TranscodeString(GetRawText(), -1, kUtf8, target, units * static_cast<int>(sizeof(WCHAR)), code);
    wideCopy.length = units - 1;
    wideCopy.valid = 1;
  }
  return wideCopy.heapText != nullptr ? wideCopy.heapText : wideCopy.inlineText;
}

// ---- JSON values: the base behaviour --------------------------------------

D_JsonValue::~D_JsonValue() = default;
const char* D_JsonValue::GetRawText() { return GetText().GetRawText(); }
const char* D_JsonValue::GetCharCodeText() { return GetText().GetCharCodeText(); }
const WCHAR* D_JsonValue::GetWideText() { return GetText().GetWideText(); }
// The base conversions hand back the caller's fallback unchanged, and the derived classes override
// only the ones they can answer.
std::int32_t D_JsonValue::ToInteger(std::int32_t fallback) { return fallback; }
float D_JsonValue::ToFloat(float fallback) { return fallback; }
std::uint8_t D_JsonValue::ToBoolean(std::uint8_t fallback) { return fallback; }
std::int32_t D_JsonValue::GetSize() { return 0; }
std::int32_t D_JsonValue::ToLong(std::int32_t fallback) { return fallback; }
std::uint32_t D_JsonValue::ToUnsigned(std::uint32_t fallback) { return fallback; }
D_csmVector<D_csmString>* D_JsonValue::GetKeys() { return JsonStatics.emptyKeyList; }

namespace {

// A lookup on a value that holds no items gives the shared error, left as it
// is: the null value answers it (or, when there is none, the error itself).
D_JsonValue* TypeMismatchUnrecorded() {
  // The null value does not override SetErrorText, so the base version runs. It returns the shared
  // error with its text untouched, and that pointer is null if the error was never created.
  if (JsonStatics.nullValue == nullptr) return JsonStatics.errorValue;
  return JsonStatics.nullValue->SetErrorText(kJsonTypeMismatchText);
}

}  // namespace

D_JsonValue* D_JsonValue::ItemAt(std::int32_t) { return TypeMismatchUnrecorded(); }
D_JsonValue* D_JsonValue::ItemByKey(const char*) { return TypeMismatchUnrecorded(); }

// A lookup by name records the mismatch in the shared error's text.
D_JsonValue* D_JsonValue::ItemByName(const D_csmString&) {
  // The error value's override stores the text in the shared object and returns that object, so
  // every holder of it sees the latest message.
  if (JsonStatics.errorValue == nullptr) return nullptr;
  return JsonStatics.errorValue->SetErrorText(kJsonTypeMismatchText);
}

bool D_JsonValue::IsError() { return false; }
bool D_JsonValue::IsNull() { return false; }
bool D_JsonValue::IsBoolean() { return false; }
bool D_JsonValue::IsNumber() { return false; }
bool D_JsonValue::IsString() { return false; }
bool D_JsonValue::IsArray() { return false; }
bool D_JsonValue::IsMap() { return false; }
bool D_JsonValue::EqualsBoolean(std::uint8_t) { return false; }
bool D_JsonValue::EqualsInteger(std::int32_t) { return false; }
bool D_JsonValue::EqualsFloat(float) { return false; }
bool D_JsonValue::EqualsText(const char*) { return false; }
bool D_JsonValue::EqualsString(const D_csmString&) { return false; }
bool D_JsonValue::IsShared() { return false; }
D_JsonValue* D_JsonValue::SetErrorText(const char*) { return JsonStatics.errorValue; }

// ---- the derived values ---------------------------------------------------

D_csmString& D_JsonBoolean::GetText() {
  // Each call stores the text again, which recomputes the hash and drops the cached converted
  // copies.
  text_ = value_ != 0 ? "true" : "false";
  return text_;
}
std::uint8_t D_JsonBoolean::ToBoolean(std::uint8_t) { return value_; }
bool D_JsonBoolean::IsBoolean() { return true; }
bool D_JsonBoolean::EqualsBoolean(std::uint8_t value) { return value == value_; }
bool D_JsonBoolean::IsShared() { return true; }

D_csmString& D_JsonString::GetText() { return text_; }
bool D_JsonString::IsString() { return true; }
bool D_JsonString::EqualsText(const char* text) { return text_.Equals(text); }

// Length and hash decide before any byte is compared.
bool D_JsonString::EqualsString(const D_csmString& text) {
  // Equal bytes always give equal hashes, so a differing length or hash proves the texts differ
  // without comparing any byte.
  if (text.length != text_.length || text.hash != text_.hash) return false;
  const char* own = text_.GetRawText();
  const char* other = text.GetRawText();
  for (int i = text_.length - 1; i >= 0; --i) {
    if (own[i] != other[i]) return false;
  }
  return true;
}

bool D_JsonError::IsError() { return true; }
bool D_JsonError::IsShared() { return shared_ != 0; }
// The text is overwritten in place, and this object is returned so the caller can use it as the
// lookup's result.
D_JsonValue* D_JsonError::SetErrorText(const char* text) {
  text_ = text;
  return this;
}

D_csmString& D_JsonNullValue::GetText() { return text_; }
bool D_JsonNullValue::IsNull() { return true; }
bool D_JsonNullValue::IsShared() { return true; }

// ---- shared values --------------------------------------------------------

void CreateJsonStaticValues() {
  JsonStaticValues& s = JsonStatics;
  // Each pointer is tested on its own, so a second call fills only the values that are still null,
  // such as one whose allocation failed.
  if (s.trueValue == nullptr) s.trueValue = new D_JsonBoolean(1);
  if (s.falseValue == nullptr) s.falseValue = new D_JsonBoolean(0);
  if (s.errorValue == nullptr) s.errorValue = new D_JsonError("ERROR", 1);
  if (s.nullValue == nullptr) s.nullValue = new D_JsonNullValue();
  if (s.emptyKeyList == nullptr) s.emptyKeyList = new D_csmVector<D_csmString>();
}

void ReleaseJsonStaticValues() {
  JsonStaticValues& s = JsonStatics;
  delete s.trueValue;
  s.trueValue = nullptr;
  delete s.falseValue;
  s.falseValue = nullptr;
  delete s.errorValue;
  s.errorValue = nullptr;
  delete s.nullValue;
  s.nullValue = nullptr;
  delete s.emptyKeyList;
  s.emptyKeyList = nullptr;
}

// ---- the id registry ------------------------------------------------------

D_Live2DIdRegistry* CreateLive2DIdRegistry() {
  // The registry holds 65536 slot pointers, and the class-level new gives null when the heap
  // cannot supply them.
  D_Live2DIdRegistry* registry = new D_Live2DIdRegistry;
  if (registry == nullptr) return nullptr;
  InitializeCriticalLock(&registry->lock);
  // A new-expression without an initialiser leaves the slot array indeterminate, so every slot is
  // set to null here.
  for (D_Live2DId*& slot : registry->slots) slot = nullptr;
  registry->usedCount = 0;
  return registry;
}

void DestroyLive2DIdRegistry(D_Live2DIdRegistry* registry) {
  if (registry == nullptr) return;
  DeleteCriticalLock(&registry->lock);
  // Clamping the used count to the range 0 to 65536 keeps the loop inside the slot array even if
  // the count is out of range.
  const std::int32_t used = registry->usedCount < 0                              ? 0
                            : registry->usedCount > D_Live2DIdRegistry::kSlotCount ? D_Live2DIdRegistry::kSlotCount
                                                                                    : registry->usedCount;
  for (std::int32_t i = 0; i < used; ++i) {
    // An empty slot below the used count is null, and deleting null does nothing.
    delete registry->slots[i];
    registry->slots[i] = nullptr;
  }
  registry->usedCount = 0;
  delete registry;
}

// ---- the renderer's shared objects ----------------------------------------

void ReleaseLive2DRendererStatics() {
  Live2DRendererStaticObjects& s = Live2DRendererStatics;
  // The manager's vector destructor runs Clear, which for stored render states frees only the
  // array and calls no element destructors.
  delete s.renderStateManager;
  s.renderStateManager = nullptr;
  // The renderer's destructor is virtual, so deleting through this pointer also runs the
  // destructor of any derived renderer.
  delete s.sharedRenderer;
  s.sharedRenderer = nullptr;
}

}  // namespace MdLib
