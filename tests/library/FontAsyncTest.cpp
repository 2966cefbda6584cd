// Font creation as an asynchronous-loading job: with asynchronous loading on,
// a font handle comes back at once, loading; its first use runs the job (on
// the loader's run-now thread, the only worker being held) and the font then
// measures and draws as one made at once. A creation that fails in its job
// leaves no handle.
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <vector>

#include "FontTestSupport.h"
#include "MdASyncLoad.h"
#include "MdHandle.h"
#include "MdSystem.h"
#include "MdThreadWin.h"

namespace MD_FILE_LOCAL {

using namespace MdLib;
using namespace font_test;

std::atomic<int> g_release{0};
std::atomic<int> g_holding{0};
void HoldWorker(AsyncLoadJob*) {
  g_holding = 1;
  while (!g_release) SleepMilliseconds(0);
}

class FontAsyncTest : public FontTest {
 protected:
  void SetUp() override {
    FontTest::SetUp();
    ASSERT_EQ(InitializeAsyncLoad(GetCallingThreadId()), 0);
    ASSERT_EQ(StartAsyncLoadThreads(2), 0);   // one worker, held below
    g_release = 0;
    g_holding = 0;
    AsyncLoadJob* hold = AllocateAsyncLoadJob(0);
    hold->Function = HoldWorker;
    ASSERT_GE(QueueAsyncLoadJob(hold), 0);
    while (!g_holding) SleepMilliseconds(0);
  }
  void TearDown() override {
    LibrarySystem.asyncLoadEnabled = 0;
    g_release = 1;
    while (GetAsyncLoadJobCount() > 0) SleepMilliseconds(1);
    TerminateAsyncLoad();
    FontTest::TearDown();
  }
};

std::vector<std::uint8_t> SmallFile() {
  TestFontFile file;
  file.glyphs.push_back(TestGlyph{u'A', 0, 0, 9, 2, 2, 1, {0xC0, 0xC0}});
  return WriteFontFile(file);
}

TEST_F(FontAsyncTest, AFontMadeAsAJobIsTheFontMadeAtOnce) {
  const int now = CreateFontToHandle(nullptr, 20, 4, MD_FONTTYPE_NORMAL, -1, -1, 0, -1);
  ASSERT_NE(now, -1);
  EXPECT_EQ(IsHandleAsyncLoading(now), 0);

  LibrarySystem.asyncLoadEnabled = 1;
  const int later = CreateFontToHandle(nullptr, 20, 4, MD_FONTTYPE_NORMAL, -1, -1, 0, -1);
  ASSERT_NE(later, -1);
  EXPECT_EQ(IsHandleAsyncLoading(later), 1);
  // The first use completes it.
  EXPECT_EQ(GetFontHandleSize(later), 20);
  EXPECT_EQ(IsHandleAsyncLoading(later), 0);
  EXPECT_EQ(MeasureUtf16TextWidth(u"Fonts: ABC", 0, -1, later, 0),
            MeasureUtf16TextWidth(u"Fonts: ABC", 0, -1, now, 0));
  EXPECT_EQ(GetFontRecord(later)->metrics.height, GetFontRecord(now)->metrics.height);

  // A font data file image, kept alive until the job has run.
  const std::vector<std::uint8_t> file = SmallFile();
  FontCreateSettings settings;
  CaptureFontCreateSettings(&settings);
  const int fromFile = CreateFontFromDataFileImage(&settings, file.data(), static_cast<int>(file.size()), 0, -1, 1);
  ASSERT_NE(fromFile, -1);
  EXPECT_EQ(IsHandleAsyncLoading(fromFile), 1);
  EXPECT_EQ(MeasureUtf16TextWidth(u"AA", 0, -1, fromFile, 0), 18);
  ASSERT_EQ(ChangeBlendMode(0, 255), 0);
  FillMemImgRect(&screen_, nullptr, 0);
  EXPECT_EQ(DrawUtf16TextWithFont(4, 6, u"A", -1, 0x00FFFFFF, fromFile, 0, 0), 0);
  EXPECT_EQ(PixelAt(screen_, 5, 7) & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_EQ(PixelAt(screen_, 6, 7) & 0xFFFFFF, 0u);
}

TEST_F(FontAsyncTest, ACreationThatFailsInItsJobLeavesNoHandle) {
  LibrarySystem.asyncLoadEnabled = 1;
  const int fonts = HandleTypeTable[HANDLETYPE_FONT].LiveCount;
  // A size no cache can hold, and a damaged font data file.
  const int tooLarge = CreateFontToHandle(nullptr, 100000, 4, MD_FONTTYPE_NORMAL, -1, -1, 0, -1);
  ASSERT_NE(tooLarge, -1);
  std::vector<std::uint8_t> damaged = SmallFile();
  damaged[4] = 7;   // a version no reader knows
  FontCreateSettings settings;
  CaptureFontCreateSettings(&settings);
  const int broken = CreateFontFromDataFileImage(&settings, damaged.data(), static_cast<int>(damaged.size()), 0, -1, 1);
  ASSERT_NE(broken, -1);
  EXPECT_EQ(HandleTypeTable[HANDLETYPE_FONT].LiveCount, fonts + 2);
  EXPECT_EQ(IsFontHandleAlive(tooLarge), 0);
  EXPECT_EQ(GetFontHandleSize(broken), -1);
  EXPECT_EQ(HandleTypeTable[HANDLETYPE_FONT].LiveCount, fonts);
  // Deleting a font before its job has run takes the job off the queue.
  const int dropped = CreateFontToHandle(nullptr, 12, 4, MD_FONTTYPE_NORMAL, -1, -1, 0, -1);
  ASSERT_NE(dropped, -1);
  EXPECT_EQ(DestroyHandle(dropped), 0);
  EXPECT_EQ(HandleTypeTable[HANDLETYPE_FONT].LiveCount, fonts);
}

}  // namespace
