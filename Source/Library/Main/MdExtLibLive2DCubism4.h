// The few classes of the Live2D framework layer that the library carries: a
// text string with a cached hash and cached converted copies, a growable array,
// the JSON value family with its shared values, the id registry, and the
// release of the Live2D renderer's shared objects.
//
// Nothing in the library parses JSON, registers an id or builds a renderer:
// these exist so that the Live2D module can create and release the framework's
// process-wide objects at its start and end. Every object lives in the
// library heap (class-level new and delete), so that memory dumps see them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

#include "MdThreadWin.h"
#include "Win32Types.h"

namespace MdLib {

// Objects of these classes are made and freed through the library heap. A
// new that finds no memory gives null (no constructor runs).
struct D_LibraryHeapObject {
  static void* operator new(std::size_t size) noexcept;
  static void operator delete(void* block) noexcept;
};

// ---- D_csmString ----------------------------------------------------------
// UTF-8 text, always terminated. Up to 62 bytes it is held inline, longer
// texts in a heap buffer of length + 1 bytes. Copies in the library's
// character code and in its wide code are made on first request and kept
// until the text changes.
class D_csmString : public D_LibraryHeapObject {
 public:
  static constexpr int kInlineLength = 62;    // longest text held inline
  static constexpr int kInlineBytes = 64;
  static constexpr int kWideInlineUnits = 128;

  D_csmString();
  explicit D_csmString(const char* text);
  // A copy of the text (never of the buffers).
  D_csmString(const D_csmString& other);
  virtual ~D_csmString();

  // Copies the other string's text and hash into buffers of this string's own.
  D_csmString& operator=(const D_csmString& other);
  // Clears, stores the text (length in UTF-8 bytes) and computes the hash.
  D_csmString& operator=(const char* text);

  // Frees the heap text and both cached copies and leaves the empty string;
  // does nothing to a string that holds no text.
  void Clear();
  // Puts `length` bytes of `text` into the string (length 0 does nothing) and
  // drops the cached copies; the hash is left as it was. 0, or -1 when the heap
  // buffer cannot be had (the string is then empty).
  int Store(const char* text, int length);
  // True when the UTF-8 text has this string's length and bytes.
  bool Equals(const char* text) const;

  const char* GetRawText() const { return heapText != nullptr ? heapText : inlineText; }
  int GetLength() const { return length; }
  int GetHash() const { return hash; }

  // The text in the library's character code and in its wide code, converted
  // on first request. An empty text when the conversion is impossible.
  const char* GetCharCodeText();
  const WCHAR* GetWideText();

  // h = h * 31 + byte from the last byte to the first, bytes signed, wrapping
  // at 32 bits; -1 is stored as -2.
  static std::int32_t ComputeHash(const char* text, int length);

  // Fields, in the order of the record.
  char* heapText = nullptr;               // null while the text is inline
  std::int32_t length = 0;                // bytes, without the terminator
  std::int32_t hash = 0;
  char inlineText[kInlineBytes] = {};
  struct CharCodeCopy {
    std::uint8_t valid = 0;
    char* heapText = nullptr;
    std::int32_t length = 0;              // bytes, without the terminator
    char inlineText[kInlineBytes] = {};
  } charCodeCopy;
  struct WideCopy {
    std::uint8_t valid = 0;
    WCHAR* heapText = nullptr;
    std::int32_t length = 0;              // characters, without the terminator
    WCHAR inlineText[kWideInlineUnits] = {};
  } wideCopy;

 private:
  void DropCopies();
  // Frees the text and its copies and leaves the string empty.
  void Empty();
  bool HoldsNothing() const { return heapText == nullptr && inlineText[0] == '\0'; }
};

// ---- D_csmVector ----------------------------------------------------------
struct D_CubismRenderState_MdLib {
  // A stored render state of the Live2D renderer; only the renderer knows its
  // layout, so the vector of them frees only its array.
  struct Stored;
};

template <typename T>
class D_csmVector : public D_LibraryHeapObject {
 public:
  D_csmVector() = default;
  D_csmVector(const D_csmVector&) = delete;
  D_csmVector& operator=(const D_csmVector&) = delete;
  virtual ~D_csmVector() { Clear(); }

  // Destroys the elements (strings; stored render states are the renderer's),
  // frees the array and empties the vector.
  void Clear();

  T* data = nullptr;
  std::int32_t size = 0;
  std::int32_t capacity = 0;
};

// ---- the JSON value family ------------------------------------------------
class D_JsonValue;
class D_JsonError;

// The shared values, each null when not created (or when its allocation
// failed). The error value carries "ERROR" and its shared flag; the null value
// the text "D_JsonNullValue".
struct JsonStaticValues {
  class D_JsonBoolean* trueValue;
  class D_JsonBoolean* falseValue;
  D_JsonError* errorValue;
  class D_JsonNullValue* nullValue;
  D_csmVector<D_csmString>* emptyKeyList;
};
extern JsonStaticValues JsonStatics;

// The text slots 12 to 14 hand to the shared values.
inline constexpr char kJsonTypeMismatchText[] = "D_JsonError:type mismatch";

class D_JsonValue : public D_LibraryHeapObject {
 public:
  D_JsonValue() = default;
  explicit D_JsonValue(const char* text) : text_(text) {}
  D_JsonValue(const D_JsonValue&) = delete;
  D_JsonValue& operator=(const D_JsonValue&) = delete;

  // The 29 slots, in order.
  virtual ~D_JsonValue();                                        // 0
  virtual D_csmString& GetText() = 0;                            // 1
  virtual const char* GetRawText();                              // 2
  virtual const char* GetCharCodeText();                         // 3
  virtual const WCHAR* GetWideText();                            // 4
  virtual std::int32_t ToInteger(std::int32_t fallback);         // 5
  virtual float ToFloat(float fallback);                         // 6
  virtual std::uint8_t ToBoolean(std::uint8_t fallback);         // 7
  virtual std::int32_t GetSize();                                // 8
  virtual std::int32_t ToLong(std::int32_t fallback);            // 9
  virtual std::uint32_t ToUnsigned(std::uint32_t fallback);      // 10
  virtual D_csmVector<D_csmString>* GetKeys();                   // 11
  virtual D_JsonValue* ItemAt(std::int32_t index);               // 12
  virtual D_JsonValue* ItemByKey(const char* key);               // 13
  virtual D_JsonValue* ItemByName(const D_csmString& name);      // 14
  virtual bool IsError();                                        // 15
  virtual bool IsNull();                                         // 16
  virtual bool IsBoolean();                                      // 17
  virtual bool IsNumber();                                       // 18
  virtual bool IsString();                                       // 19
  virtual bool IsArray();                                        // 20
  virtual bool IsMap();                                          // 21
  virtual bool EqualsBoolean(std::uint8_t value);                // 22
  virtual bool EqualsInteger(std::int32_t value);                // 23
  virtual bool EqualsFloat(float value);                         // 24
  virtual bool EqualsText(const char* text);                     // 25
  virtual bool EqualsString(const D_csmString& text);            // 26
  virtual bool IsShared();                                       // 27
  virtual D_JsonValue* SetErrorText(const char* text);           // 28

  // The value's text member.
  D_csmString& Text() { return text_; }

 protected:
  D_csmString text_;
};

class D_JsonBoolean : public D_JsonValue {
 public:
  explicit D_JsonBoolean(std::uint8_t value) : value_(value) {}
  D_csmString& GetText() override;
  std::uint8_t ToBoolean(std::uint8_t fallback) override;
  bool IsBoolean() override;
  bool EqualsBoolean(std::uint8_t value) override;
  bool IsShared() override;
  std::uint8_t Value() const { return value_; }

 private:
  std::uint8_t value_;  // 0 false, 1 true
};

class D_JsonString : public D_JsonValue {
 public:
  explicit D_JsonString(const char* text) : D_JsonValue(text) {}
  D_csmString& GetText() override;
  bool IsString() override;
  bool EqualsText(const char* text) override;
  bool EqualsString(const D_csmString& text) override;
};

class D_JsonError : public D_JsonString {
 public:
  D_JsonError(const char* text, std::uint8_t shared) : D_JsonString(text), shared_(shared) {}
  bool IsError() override;
  bool IsShared() override;
  D_JsonValue* SetErrorText(const char* text) override;
  std::uint8_t Shared() const { return shared_; }

 private:
  std::uint8_t shared_;  // 1 for the shared error value
};

class D_JsonNullValue : public D_JsonValue {
 public:
  D_JsonNullValue() : D_JsonValue("D_JsonNullValue") {}
  D_csmString& GetText() override;
  bool IsNull() override;
  bool IsShared() override;
};

// Creates the true, false, error and null values and the empty key list, in
// this order; a failed allocation leaves its pointer null and the others are
// still made. Values that exist already are kept.
void CreateJsonStaticValues();
// Destroys and frees each shared value that exists, in the same order, and
// nulls its pointer; harmless twice.
void ReleaseJsonStaticValues();

// ---- the id registry ------------------------------------------------------
struct D_Live2DId : D_LibraryHeapObject {
  D_csmString name;
};

struct D_Live2DIdRegistry : D_LibraryHeapObject {
  static constexpr int kSlotCount = 65536;
  D_Live2DId* slots[kSlotCount];
  std::int32_t usedCount;   // slots below it may hold ids (empty ones are null)
  CriticalLock lock;        // for the framework's id functions; creation and destruction do not take it
};

// A registry with every slot empty and its lock set up; null when the
// allocation fails.
D_Live2DIdRegistry* CreateLive2DIdRegistry();
// Nothing for null; else deletes the lock, frees every id below the used
// count and the registry itself.
void DestroyLive2DIdRegistry(D_Live2DIdRegistry* registry);

// ---- the renderer's shared objects ----------------------------------------
// Only a Live2D renderer would create them; the library releases them at the
// module's end.
struct D_CubismRenderStateManager : D_LibraryHeapObject {
  D_csmVector<D_CubismRenderState_MdLib::Stored> stored;
};

class D_CubismSharedRenderer : public D_LibraryHeapObject {
 public:
  virtual ~D_CubismSharedRenderer() = default;
};

struct Live2DRendererStaticObjects {
  D_CubismRenderStateManager* renderStateManager;
  D_CubismSharedRenderer* sharedRenderer;
};
extern Live2DRendererStaticObjects Live2DRendererStatics;

// Frees the render-state manager (its array, then itself) and destroys and
// frees the shared renderer, nulling both pointers.
void ReleaseLive2DRendererStatics();

// ---- D_csmVector members --------------------------------------------------
void FreeLive2DBlock(void* block);

template <typename T>
void D_csmVector<T>::Clear() {
  if constexpr (!std::is_same_v<T, D_CubismRenderState_MdLib::Stored>) {
    for (std::int32_t i = 0; i < size; ++i) data[i].~T();
  }
  FreeLive2DBlock(data);
  data = nullptr;
  size = 0;
  capacity = 0;
}

}  // namespace MdLib
