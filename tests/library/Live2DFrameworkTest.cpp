// The Live2D framework's string, array, JSON values, shared values, id registry
// and renderer statics. Every test ends with the library heap as it found it:
// a buffer freed twice or never shows there (and under AddressSanitizer).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "MdExtLibLive2DCubism4.h"
#include "MdHeap.h"
#include "MdMemory.h"
#include "MemoryTestSupport.h"

namespace MD_FILE_LOCAL {

using namespace MdLib;

// Each test records the library heap's block count in SetUp and checks in TearDown that the count
// is back and that CheckMemoryBlocks reports 0, so a leak or a double free fails the test that
// caused it.
class Live2DFrameworkTest : public ::testing::Test {
 protected:
  void SetUp() override { baseBlocks_ = GetMemoryBlockCount(); }
  void TearDown() override {
    // Runs before the count check because JsonValueTest creates the shared JSON values in SetUp,
    // and their blocks would otherwise read as a leak; it is harmless when nothing was created.
    ReleaseJsonStaticValues();
    EXPECT_EQ(GetMemoryBlockCount(), baseBlocks_);
    EXPECT_EQ(CheckMemoryBlocks(), 0);
  }
  int baseBlocks_ = 0;
};

// ---- strings ----

TEST_F(Live2DFrameworkTest, HashRunsFromTheLastByteWithSignedBytes) {
  struct Case {
    const char* text;
    std::int32_t hash;
  };
  // The hash starts from the last byte and multiplies by 31 at each step: for "ab", h = 98, then
  // 98 * 31 + 97 = 3135; for "abc", 99 * 961 adds 95139, giving 98274.
  const Case cases[] = {
      {"a", 97},
      {"ab", 97 + 98 * 31},                       // 3135
      {"abc", 97 + 98 * 31 + 99 * 31 * 31},       // 98274
      {"\xFF", -2},                               // -1 as a signed byte: h = -1, stored as -2
      {"\xFE", -2},                               // -2 computed stays -2
      {"\x01\xFF", 1 + (-1) * 31},                // -30
  };
  for (const Case& c : cases) {
    D_csmString text(c.text);
    EXPECT_EQ(text.GetHash(), c.hash) << c.text;
    // The length is the byte count, so "\xFF" has length 1 and "\x01\xFF" has length 2.
    EXPECT_EQ(text.GetLength(), static_cast<int>(std::strlen(c.text)));
  }
  // Assignment from text computes it too; an empty text is the empty string.
  D_csmString text;
  text = "ab";
  EXPECT_EQ(text.GetHash(), 3135);
  text = "";
  // Assigning "" leaves hash, length and text all empty, the same as a default-constructed string.
  EXPECT_EQ(text.GetHash(), 0);
  EXPECT_EQ(text.GetLength(), 0);
  EXPECT_STREQ(text.GetRawText(), "");
}

// 62 bytes plus the terminator fit the inline buffer; 63 bytes need 64, so the heap buffer is
// exactly 64 bytes, as the tag's UserSize shows.
TEST_F(Live2DFrameworkTest, SixtyTwoBytesStayInlineSixtyThreeGoToASixtyFourByteBuffer) {
  const std::string inlineText(62, 'x');
  const std::string heapText(63, 'y');
  D_csmString shortOne(inlineText.c_str());
  EXPECT_EQ(shortOne.heapText, nullptr);
  EXPECT_EQ(shortOne.GetRawText(), shortOne.inlineText);
  EXPECT_EQ(shortOne.GetRawText(), inlineText);

  // Taken after shortOne exists, so the single extra block is longOne's heap text and shows that
  // inline text allocates nothing.
  const int before = GetMemoryBlockCount();
  D_csmString longOne(heapText.c_str());
  ASSERT_NE(longOne.heapText, nullptr);
  EXPECT_EQ(GetMemoryBlockCount(), before + 1);
  EXPECT_EQ(memory_test::TagOf(longOne.heapText)->UserSize, 64u);
  EXPECT_EQ(longOne.GetRawText(), heapText);
  EXPECT_EQ(longOne.GetLength(), 63);
  // While the text lives on the heap, the inline buffer is left holding an empty string.
  EXPECT_EQ(longOne.inlineText[0], '\0');
}

TEST_F(Live2DFrameworkTest, ClearingOrDestroyingAnEmptyStringFreesNothing) {
  const int before = GetMemoryBlockCount();
  {
    D_csmString empty;
    // Cached copies of an empty text are inline; clearing a string that holds
    // no text leaves even them as they are.
    EXPECT_STREQ(empty.GetCharCodeText(), "");
    EXPECT_EQ(empty.GetWideText()[0], 0);
    // Asking for both converted copies of an empty text marks them valid without allocating
    // anything.
    EXPECT_EQ(empty.charCodeCopy.valid, 1);
    EXPECT_EQ(empty.wideCopy.valid, 1);
    empty.Clear();
    EXPECT_EQ(empty.charCodeCopy.valid, 1);
    EXPECT_EQ(empty.wideCopy.valid, 1);
    EXPECT_EQ(GetMemoryBlockCount(), before);
  }
  EXPECT_EQ(GetMemoryBlockCount(), before);

  // A string with text drops its copies when cleared.
  D_csmString text(std::string(70, 'z').c_str());
  text.GetCharCodeText();
  text.GetWideText();
  // The 70-unit wide copy stays inline, since 127 units fit there (see the kana test below), so
  // only the text and the 71-byte char-code copy are blocks.
  EXPECT_EQ(GetMemoryBlockCount(), before + 2);  // the text and its converted copy (71 bytes)
  // Clear frees the heap text and the heap copy, marks both copies invalid and zeroes the length
  // and the hash.
  text.Clear();
  EXPECT_EQ(GetMemoryBlockCount(), before);
  EXPECT_EQ(text.charCodeCopy.valid, 0);
  EXPECT_EQ(text.wideCopy.valid, 0);
  EXPECT_EQ(text.GetLength(), 0);
  EXPECT_EQ(text.GetHash(), 0);
}

TEST_F(Live2DFrameworkTest, AssigningAHeapTextCopiesItSoEachBufferIsFreedOnce) {
  const std::string hundred(100, 'q');
  const int before = GetMemoryBlockCount();
  {
    D_csmString source(hundred.c_str());
    D_csmString target("short");
    target = source;
    ASSERT_NE(source.heapText, nullptr);
    ASSERT_NE(target.heapText, nullptr);
    // Each string has its own buffer, so each destructor frees a different block; a shared pointer
    // would be freed twice and CheckMemoryBlocks would catch it.
    EXPECT_NE(target.heapText, source.heapText);
    EXPECT_EQ(target.GetRawText(), hundred);
    EXPECT_EQ(target.GetLength(), 100);
    EXPECT_EQ(target.GetHash(), source.GetHash());
    // Two blocks, source's and target's; "short" was inline before the assignment.
    EXPECT_EQ(GetMemoryBlockCount(), before + 2);

    D_csmString copied(source);
    EXPECT_NE(copied.heapText, source.heapText);
    EXPECT_EQ(copied.GetRawText(), hundred);

    // A short text assigned over a heap one gives its buffer back.
    target = D_csmString("tiny");
    EXPECT_EQ(target.heapText, nullptr);
    EXPECT_STREQ(target.GetRawText(), "tiny");
    // Still two: target's buffer was freed, and copied's new buffer replaced it in the count.
    EXPECT_EQ(GetMemoryBlockCount(), before + 2);
  }
  EXPECT_EQ(GetMemoryBlockCount(), before);
}

TEST_F(Live2DFrameworkTest, StoreKeepsTheHashAndDropsTheCopies) {
  D_csmString text("abc");
  EXPECT_STREQ(text.GetCharCodeText(), "abc");
  EXPECT_EQ(text.charCodeCopy.valid, 1);
  // Store replaces the bytes and the length, returns 0 and invalidates the cached copies, but
  // leaves the hash alone.
  EXPECT_EQ(text.Store("xy", 2), 0);
  EXPECT_STREQ(text.GetRawText(), "xy");
  EXPECT_EQ(text.GetLength(), 2);
  EXPECT_EQ(text.GetHash(), 98274);  // of "abc", left as it was
  EXPECT_EQ(text.charCodeCopy.valid, 0);
  // A zero length returns 0 and keeps the current text.
  EXPECT_EQ(text.Store("ignored", 0), 0);
  EXPECT_STREQ(text.GetRawText(), "xy");
  // A text taken from the string itself.
  const std::string long80(80, 'm');
  EXPECT_EQ(text.Store(long80.c_str(), 80), 0);
  // The source lies inside the string's own 80-byte heap text; the result must still read 70 'm',
  // so a Store that freed the old buffer before copying would fail here.
  EXPECT_EQ(text.Store(text.GetRawText() + 10, 70), 0);
  EXPECT_EQ(text.GetRawText(), std::string(70, 'm'));
}

// "hell" and "hello!" differ in length and fail before any byte is compared; "hellO" and "Hello"
// reach the byte loop; a null text is unequal.
TEST_F(Live2DFrameworkTest, EqualsComparesLengthThenEveryByte) {
  D_csmString text("hello");
  EXPECT_TRUE(text.Equals("hello"));
  EXPECT_FALSE(text.Equals("hellO"));
  EXPECT_FALSE(text.Equals("Hello"));
  EXPECT_FALSE(text.Equals("hell"));
  EXPECT_FALSE(text.Equals("hello!"));
  EXPECT_FALSE(text.Equals(nullptr));
  EXPECT_TRUE(D_csmString().Equals(""));
}

TEST_F(Live2DFrameworkTest, ConvertedCopiesGoToTheHeapFromTheirLimits) {
  // UTF-8 "あ" is 3 bytes, one UTF-16 unit. 127 of them need 128 units with the
  // terminator: a heap copy of 256 bytes; 126 stay inline.
  std::string kana126, kana127;
  for (int i = 0; i < 126; ++i) kana126 += "\xE3\x81\x82";
  kana127 = kana126 + "\xE3\x81\x82";
  D_csmString inlineWide(kana126.c_str());
  const WCHAR* wide = inlineWide.GetWideText();
  // Pointer equality shows the copy lives in the string's own inline buffer, not in a heap block.
  EXPECT_EQ(wide, inlineWide.wideCopy.inlineText);
  EXPECT_EQ(wide[0], u'\u3042');
  EXPECT_EQ(wide[126], 0);
  // The copy's length counts 126 units and leaves out the terminator.
  EXPECT_EQ(inlineWide.wideCopy.length, 126);

  D_csmString heapWide(kana127.c_str());
  const WCHAR* wide2 = heapWide.GetWideText();
  ASSERT_NE(heapWide.wideCopy.heapText, nullptr);
  EXPECT_EQ(wide2, heapWide.wideCopy.heapText);
  // 128 units of 2 bytes each make the 256-byte heap copy.
  EXPECT_EQ(memory_test::TagOf(heapWide.wideCopy.heapText)->UserSize, 256u);
  EXPECT_EQ(wide2[126], u'\u3042');
  EXPECT_EQ(wide2[127], 0);
  // Asked again, the same copy comes back.
  EXPECT_EQ(heapWide.GetWideText(), wide2);
}

// ---- arrays ----

TEST_F(Live2DFrameworkTest, ClearingAStringVectorDestroysEachElement) {
  const int before = GetMemoryBlockCount();
  // The vector object itself is a library heap block, which is why the count below includes it.
  D_csmVector<D_csmString>* vector = new D_csmVector<D_csmString>();
  ASSERT_NE(vector, nullptr);
  // The array comes from MD_ALLOC and its elements are built in place, so Clear has to destroy
  // each element and free the array on its own.
  vector->data = static_cast<D_csmString*>(MD_ALLOC(3 * sizeof(D_csmString)));
  ASSERT_NE(vector->data, nullptr);
  ::new (&vector->data[0]) D_csmString(std::string(90, 'a').c_str());
  ::new (&vector->data[1]) D_csmString("b");
  ::new (&vector->data[2]) D_csmString(std::string(64, 'c').c_str());
  vector->size = 3;
  vector->capacity = 3;
  EXPECT_EQ(GetMemoryBlockCount(), before + 4);  // the vector, its array, two heap texts
  vector->Clear();
  EXPECT_EQ(vector->data, nullptr);
  EXPECT_EQ(vector->size, 0);
  EXPECT_EQ(vector->capacity, 0);
  // Clear destroyed all three elements, freeing both heap texts, and freed the array; only the
  // vector object is left.
  EXPECT_EQ(GetMemoryBlockCount(), before + 1);
  delete vector;
  EXPECT_EQ(GetMemoryBlockCount(), before);
}

// ---- JSON values ----

class JsonValueTest : public Live2DFrameworkTest {
 protected:
  void SetUp() override {
    Live2DFrameworkTest::SetUp();
    // The shared values exist only between this call and the release in the base TearDown.
    CreateJsonStaticValues();
    ASSERT_NE(JsonStatics.errorValue, nullptr);
    ASSERT_NE(JsonStatics.nullValue, nullptr);
  }
  // Reads the shared error value's text, which the lookup tests use to see whether a call wrote
  // into it.
  std::string ErrorText() const { return JsonStatics.errorValue->Text().GetRawText(); }
};

TEST_F(JsonValueTest, SharedValuesAreMadeWithTheirTexts) {
  EXPECT_EQ(JsonStatics.trueValue->Value(), 1);
  EXPECT_EQ(JsonStatics.falseValue->Value(), 0);
  EXPECT_EQ(ErrorText(), "ERROR");
  EXPECT_EQ(JsonStatics.errorValue->Shared(), 1);
  EXPECT_STREQ(JsonStatics.nullValue->Text().GetRawText(), "D_JsonNullValue");
  ASSERT_NE(JsonStatics.emptyKeyList, nullptr);
  EXPECT_EQ(JsonStatics.emptyKeyList->size, 0);
  // Released twice: the second release finds nothing.
  ReleaseJsonStaticValues();
  EXPECT_EQ(JsonStatics.trueValue, nullptr);
  EXPECT_EQ(JsonStatics.emptyKeyList, nullptr);
  ReleaseJsonStaticValues();
}

TEST_F(JsonValueTest, LookupsByNameRecordTheMismatchOthersLeaveTheErrorAsItIs) {
  D_JsonString text("s");
  D_JsonBoolean boolean(1);
  D_JsonNullValue null;
  D_JsonError privateError("own", 0);
  // The list includes the shared error value itself, so its own lookups are checked too.
  D_JsonValue* values[] = {&text, &boolean, &null, &privateError, JsonStatics.errorValue};
  for (D_JsonValue* value : values) {
    // Reset before each value, so each check sees only what that value's lookups wrote.
    JsonStatics.errorValue->SetErrorText("ERROR");
    EXPECT_EQ(value->ItemAt(3), JsonStatics.errorValue);
    EXPECT_EQ(value->ItemByKey("k"), JsonStatics.errorValue);
    EXPECT_EQ(ErrorText(), "ERROR");
    EXPECT_EQ(value->ItemByName(D_csmString("k")), JsonStatics.errorValue);
    // ItemAt and ItemByKey return the shared error value without touching its text; only
    // ItemByName writes the type-mismatch message into it.
    EXPECT_EQ(ErrorText(), "D_JsonError:type mismatch");
  }
  // A private error value is never the target of that message.
  EXPECT_STREQ(privateError.Text().GetRawText(), "own");
}

TEST_F(JsonValueTest, EachKindAnswersItsOwnQuestions) {
  D_JsonString text("s");
  D_JsonBoolean boolean(1);
  D_JsonNullValue null;
  D_JsonError privateError("own", 0);
  struct Case {
    const char* name;
    D_JsonValue* value;
    // Both error values answer IsString true, so a string check alone does not rule out an error.
    bool isError, isNull, isBoolean, isString, isShared;
  };
  const Case cases[] = {
      {"string", &text, false, false, false, true, false},
      {"boolean", &boolean, false, false, true, false, true},
      {"null", &null, false, true, false, false, true},
      {"private error", &privateError, true, false, false, true, false},
      {"shared error", JsonStatics.errorValue, true, false, false, true, true},
  };
  for (const Case& c : cases) {
    D_JsonValue* v = c.value;
    EXPECT_EQ(v->IsError(), c.isError) << c.name;
    EXPECT_EQ(v->IsNull(), c.isNull) << c.name;
    EXPECT_EQ(v->IsBoolean(), c.isBoolean) << c.name;
    EXPECT_EQ(v->IsString(), c.isString) << c.name;
    EXPECT_EQ(v->IsShared(), c.isShared) << c.name;
    EXPECT_FALSE(v->IsNumber()) << c.name;
    EXPECT_FALSE(v->IsArray()) << c.name;
    EXPECT_FALSE(v->IsMap()) << c.name;
    EXPECT_FALSE(v->EqualsInteger(0)) << c.name;
    EXPECT_FALSE(v->EqualsFloat(0.0f)) << c.name;
    // The conversions hand their argument back (a boolean its value).
    EXPECT_EQ(v->ToInteger(-7), -7) << c.name;
    EXPECT_EQ(v->ToFloat(2.5f), 2.5f) << c.name;
    EXPECT_EQ(v->ToLong(11), 11) << c.name;
    EXPECT_EQ(v->ToUnsigned(0xFFFFFFF0u), 0xFFFFFFF0u) << c.name;
    // Only the boolean answers with its own value, 1; every other kind returns the argument 0.
    EXPECT_EQ(v->ToBoolean(0), v == &boolean ? 1 : 0) << c.name;
    EXPECT_EQ(v->GetSize(), 0) << c.name;
    // Every kind returns the shared empty key list, so the caller gets nothing it has to free.
    EXPECT_EQ(v->GetKeys(), JsonStatics.emptyKeyList) << c.name;
  }
  EXPECT_TRUE(boolean.EqualsBoolean(1));
  EXPECT_FALSE(boolean.EqualsBoolean(0));
  EXPECT_FALSE(text.EqualsBoolean(1));
  EXPECT_STREQ(boolean.GetRawText(), "true");
  EXPECT_STREQ(JsonStatics.falseValue->GetRawText(), "false");
  EXPECT_STREQ(JsonStatics.falseValue->GetCharCodeText(), "false");
  EXPECT_EQ(std::u16string(JsonStatics.falseValue->GetWideText()), u"false");
  EXPECT_STREQ(null.GetRawText(), "D_JsonNullValue");
}

TEST_F(JsonValueTest, SetErrorTextWritesOnlyIntoAnErrorValue) {
  D_JsonError privateError("own", 0);
  EXPECT_EQ(privateError.SetErrorText("changed"), &privateError);
  EXPECT_STREQ(privateError.GetRawText(), "changed");
  // SetErrorText recomputes the hash for the new text, unlike Store.
  EXPECT_EQ(privateError.Text().GetHash(), D_csmString::ComputeHash("changed", 7));
  D_JsonString text("s");
  // On a value that is not an error, it returns the shared error value and changes neither text.
  EXPECT_EQ(text.SetErrorText("ignored"), JsonStatics.errorValue);
  EXPECT_STREQ(text.GetRawText(), "s");
  EXPECT_EQ(ErrorText(), "ERROR");
}

TEST_F(JsonValueTest, AStringValueComparesLengthAndHashBeforeBytes) {
  D_JsonString value("name");
  EXPECT_TRUE(value.EqualsText("name"));
  EXPECT_FALSE(value.EqualsText("nama"));
  EXPECT_TRUE(value.EqualsString(D_csmString("name")));
  EXPECT_FALSE(value.EqualsString(D_csmString("nam")));
  // Same length and bytes, another hash: unequal, so no byte was compared.
  D_csmString sameBytes("name");
  // Bytes and length still match; only the hash differs, and that alone makes the comparison fail.
  sameBytes.hash += 1;
  EXPECT_FALSE(value.EqualsString(sameBytes));
  // Same length and hash, other bytes ("aA" is 97 + 65 x 31 and "BB" 66 + 66 x
  // 31, both 2112): the bytes decide.
  D_JsonString aA("aA");
  EXPECT_EQ(D_csmString("aA").GetHash(), 2112);
  EXPECT_EQ(D_csmString("BB").GetHash(), 2112);
  EXPECT_FALSE(aA.EqualsString(D_csmString("BB")));
  D_JsonError error("name", 0);
  // An error value compares by its text, as a string value does.
  EXPECT_TRUE(error.EqualsString(D_csmString("name")));
  // The null value prints as "D_JsonNullValue" but does not equal that text.
  EXPECT_FALSE(D_JsonNullValue().EqualsText("D_JsonNullValue"));
}

// ---- the registry and the renderer statics ----

TEST_F(Live2DFrameworkTest, TheRegistryFreesEveryIdOfItsUsedSlots) {
  const int before = GetMemoryBlockCount();
  D_Live2DIdRegistry* registry = CreateLive2DIdRegistry();
  ASSERT_NE(registry, nullptr);
  EXPECT_EQ(registry->usedCount, 0);
  // A fresh registry has no ids in any slot.
  for (D_Live2DId* slot : registry->slots) ASSERT_EQ(slot, nullptr);
  // Slots 0 and 2 hold ids (one with a heap name), slot 1 is empty; slot 5
  // lies past the used count and stays the caller's.
  registry->slots[0] = new D_Live2DId;
  registry->slots[0]->name = std::string(80, 'p').c_str();
  registry->slots[2] = new D_Live2DId;
  registry->slots[2]->name = "ParamAngleX";
  // With usedCount 3, destruction visits slots 0 to 2 and skips the empty slot 1; slot 5 is never
  // visited.
  registry->usedCount = 3;
  D_Live2DId* outside = new D_Live2DId;
  registry->slots[5] = outside;
  // Five blocks: the registry, two ids, the 80-byte name of slot 0 and the id outside the used
  // range; "ParamAngleX" is inline.
  EXPECT_EQ(GetMemoryBlockCount(), before + 5);
  DestroyLive2DIdRegistry(registry);
  // The one block left is the id in slot 5, which the test frees itself.
  EXPECT_EQ(GetMemoryBlockCount(), before + 1);
  delete outside;
  // A null registry is accepted and frees nothing.
  DestroyLive2DIdRegistry(nullptr);
}

int g_rendererDestroyed = 0;
class CountingRenderer : public D_CubismSharedRenderer {
 public:
  // Counts destructions so the test can see the renderer deleted through its virtual destructor
  // exactly once.
  ~CountingRenderer() override { ++g_rendererDestroyed; }
};

TEST_F(Live2DFrameworkTest, RendererStaticsAreReleasedOnce) {
  const int before = GetMemoryBlockCount();
  g_rendererDestroyed = 0;
  Live2DRendererStatics.renderStateManager = new D_CubismRenderStateManager;
  ASSERT_NE(Live2DRendererStatics.renderStateManager, nullptr);
  Live2DRendererStatics.renderStateManager->stored.data =
      static_cast<D_CubismRenderState_MdLib::Stored*>(MD_ALLOC(256));
  Live2DRendererStatics.sharedRenderer = new CountingRenderer;
  // Three blocks: the state manager, its 256-byte stored data and the renderer.
  EXPECT_EQ(GetMemoryBlockCount(), before + 3);
  // Deletes the renderer, frees the manager along with its stored data, and sets both pointers to
  // null.
  ReleaseLive2DRendererStatics();
  EXPECT_EQ(g_rendererDestroyed, 1);
  EXPECT_EQ(Live2DRendererStatics.renderStateManager, nullptr);
  EXPECT_EQ(Live2DRendererStatics.sharedRenderer, nullptr);
  EXPECT_EQ(GetMemoryBlockCount(), before);
  // The second release finds both pointers null, so nothing is destroyed again.
  ReleaseLive2DRendererStatics();
  EXPECT_EQ(g_rendererDestroyed, 1);
}

}  // namespace
