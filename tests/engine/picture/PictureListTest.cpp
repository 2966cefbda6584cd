// The picture list: the bucket-bound index and its search (checked against a plain
// lower bound over the ids), insertion at a search position, removal of erased pictures,
// clearing and the scene's clear entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "data/DataFile.h"
#include "data/SceneServices.h"
#include "interpreter/VariableStore.h"
#include "picture/Picture.h"
#include "picture/PictureList.h"
#include "picture/PictureSave.h"

namespace MD_FILE_LOCAL {

// Works on the global list (the search reads only that one) and puts it back.
class PictureListTest : public testing::Test {
protected:
    void SetUp() override
    {
        saved_ = std::move(Pictures);
        Pictures = PictureList{};
    }
    void TearDown() override { Pictures = std::move(saved_); }

    static void Fill(const std::vector<std::int32_t>& ids)
    {
        Pictures.pictures.clear();
        for (const std::int32_t id : ids)
            PicList_InsertNew(Pictures, static_cast<std::int32_t>(Pictures.pictures.size()), id);
        PicList_RebuildIndex(Pictures);
    }

    static std::vector<std::int32_t> Ids(const PictureList& list)
    {
        std::vector<std::int32_t> ids;
        for (const Picture& p : list.pictures)
            ids.push_back(p.id);
        return ids;
    }

    // The position a plain binary search gives.
    static std::int32_t Model(std::int32_t key)
    {
        const std::vector<std::int32_t> ids = Ids(Pictures);
        return static_cast<std::int32_t>(std::lower_bound(ids.begin(), ids.end(), key) - ids.begin());
    }

    PictureList saved_;
};

TEST_F(PictureListTest, AnEmptyListFindsPositionZero)
{
    PicList_RebuildIndex(Pictures);
    EXPECT_EQ(Pictures.indexCount, 0);
    for (const std::int32_t bound : Pictures.bucketBounds)
        EXPECT_EQ(bound, 0);
    for (const std::int32_t key : {-100000, 0, 5})
        EXPECT_EQ(PicList_LowerBound(key), 0) << key;
}

TEST_F(PictureListTest, ThreeIdsFindTheirLowerBounds)
{
    Fill({-5, 3, 7});
    struct Case {
        std::int32_t key, position;
    };
    for (const Case c : {Case{4, 2}, Case{-100000, 0}, Case{100, 3}, Case{3, 1}, Case{-5, 0}, Case{7, 2}}) {
        std::int32_t out = -9;
        EXPECT_EQ(PicList_LowerBound(c.key, &out), c.position) << c.key;
        EXPECT_EQ(out, c.position) << c.key;
    }
}

TEST_F(PictureListTest, AThousandIdsGiveBoundsAtEveryThirtySecond)
{
    std::vector<std::int32_t> ids(1000);
    for (std::int32_t i = 0; i < 1000; ++i)
        ids[static_cast<std::size_t>(i)] = i;
    Pictures.bucketBounds[31] = 1234;  // never computed: carried along
    Fill(ids);
    EXPECT_EQ(Pictures.indexCount, 1000);
    EXPECT_EQ(Pictures.bucketBounds[0], 31);    // 1000 * 1 / 32
    EXPECT_EQ(Pictures.bucketBounds[15], 500);  // 1000 * 16 / 32
    EXPECT_EQ(Pictures.bucketBounds[30], 968);  // 1000 * 31 / 32
    EXPECT_EQ(Pictures.bucketBounds[31], 1234);
    EXPECT_EQ(PicList_LowerBound(500), 500);
    EXPECT_EQ(PicList_LowerBound(999), 999);
    EXPECT_EQ(PicList_LowerBound(1000), 1000);
}

TEST_F(PictureListTest, InsertionsWithoutARebuildKeepTheSearchRight)
{
    // Even ids, indexed; then the odd ids inserted one by one at their search positions
    // with no rebuild in between, as a range show does.
    std::vector<std::int32_t> evens;
    for (std::int32_t id = -200; id < 200; id += 2)
        evens.push_back(id);
    Fill(evens);
    for (std::int32_t id = 199; id >= -199; id -= 6) {
        const std::int32_t at = PicList_LowerBound(id);
        ASSERT_EQ(at, Model(id)) << id;
        Picture& inserted = PicList_InsertNew(Pictures, at, id);
        EXPECT_EQ(inserted.id, id);
        EXPECT_EQ(inserted.unshown, 1);
        for (const std::int32_t key : {id - 1, id, id + 1, -1000, 1000})
            ASSERT_EQ(PicList_LowerBound(key), Model(key)) << "after " << id << " key " << key;
    }
    const std::vector<std::int32_t> ids = Ids(Pictures);
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
}

TEST_F(PictureListTest, RemovalKeepsOrderAndAStaleIndexNeverPointsPastTheEnd)
{
    std::vector<std::int32_t> ids;
    for (std::int32_t i = 0; i < 64; ++i)
        ids.push_back(i * 10);
    Fill(ids);
    for (Picture& p : Pictures.pictures)
        p.removed = p.id >= 100 ? 1 : 0;
    PicList_RemoveFlagged(Pictures, false);
    EXPECT_EQ(Ids(Pictures), (std::vector<std::int32_t>{0, 10, 20, 30, 40, 50, 60, 70, 80, 90}));
    // The index still describes 64 pictures; a search must stay inside the list.
    EXPECT_LE(PicList_LowerBound(630), 10);
    PicList_RebuildIndex(Pictures);
    EXPECT_EQ(PicList_LowerBound(45), 5);
    EXPECT_EQ(PicList_LowerBound(630), 10);
}

TEST_F(PictureListTest, InsertionPositionsAreClampedToTheList)
{
    Fill({1, 2});
    PicList_InsertNew(Pictures, 50, 9);
    PicList_InsertNew(Pictures, -3, 0);
    EXPECT_EQ(Ids(Pictures), (std::vector<std::int32_t>{0, 1, 2, 9}));
}

TEST_F(PictureListTest, AClearZeroesTheIndexButKeepsTheSearchCursor)
{
    Fill({1, 2, 3, 4, 5});
    Pictures.bucketBounds[31] = 7;
    Pictures.searchCursor = 3;
    PicList_Clear(Pictures, false);
    EXPECT_TRUE(Pictures.pictures.empty());
    EXPECT_EQ(Pictures.indexCount, 0);
    for (const std::int32_t bound : Pictures.bucketBounds)
        EXPECT_EQ(bound, 0);
    EXPECT_EQ(Pictures.searchCursor, 3);

    Fill({1, 2});
    PicList_Destroy(Pictures);
    EXPECT_TRUE(Pictures.pictures.empty());
    EXPECT_EQ(Pictures.pictures.capacity(), 0u);
}

TEST_F(PictureListTest, TheRestartPassClearsTheRunningGamesList)
{
    const SceneServiceTable savedServices = SceneServices;
    PicList_InstallServices();
    ASSERT_NE(SceneServices.PicList_Clear, nullptr);
    for (const int flag : {0, 1}) {
        Fill({3, 4});
        SceneServices.PicList_Clear(flag);
        EXPECT_TRUE(Pictures.pictures.empty()) << flag;
        EXPECT_EQ(Pictures.indexCount, 0) << flag;
    }
    SceneServices = savedServices;
}

// The list's save record read back into lists of different lengths.
class PictureListSaveTest : public PictureListTest {
protected:
    void SetUp() override
    {
        PictureListTest::SetUp();
        savedVersion_ = SaveFormatVersion;
        savedUtf8_ = SaveTextIsUtf8;
        SaveFormatVersion = SaveFormat_Unset;
        SaveTextIsUtf8 = true;
    }
    void TearDown() override
    {
        SaveStreamCursor = SaveStreamCursorRecord();
        SaveFormatVersion = savedVersion_;
        SaveTextIsUtf8 = savedUtf8_;
        PictureListTest::TearDown();
    }

    static Picture Named(std::int32_t id, const std::string& source)
    {
        Picture p;
        Picture_Construct(p);
        p.id = id;
        p.source = source;
        p.opacity = 100 + id;
        return p;
    }

    // The list as the save writer stores it.
    static std::vector<std::uint8_t> Saved(const PictureList& list)
    {
        SaveStreamCursor = SaveStreamCursorRecord();
        SaveStreamCursor.measureOnly = 1;
        PicList_SaveWrite(list);
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(SaveStreamCursor.offset));
        SaveStreamCursor = SaveStreamCursorRecord();
        SaveStreamCursor.buffer = bytes.data();
        SaveStreamCursor.size = static_cast<std::int32_t>(bytes.size());
        PicList_SaveWrite(list);
        SaveStreamCursor = SaveStreamCursorRecord();
        return bytes;
    }

    static bool ReadInto(PictureList& list, std::vector<std::uint8_t>& bytes, std::size_t length)
    {
        SaveStreamCursor = SaveStreamCursorRecord();
        SaveStreamCursor.buffer = bytes.data();
        SaveStreamCursor.size = static_cast<std::int32_t>(length);
        return PicList_SaveRead(list, false);
    }

    std::int16_t savedVersion_ = SaveFormat_Unset;
    bool savedUtf8_ = true;
};

TEST_F(PictureListSaveTest, ASavedListComesBackSortedIndexedAndWithoutRemovedPictures)
{
    PictureList saved;
    saved.pictures = {Named(2, "a.png"), Named(5, "b.png"), Named(9, "c.png")};
    saved.pictures[1].removed = 1;
    std::vector<std::uint8_t> bytes = Saved(saved);
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes[0], 3);   // 16-bit count, little-endian
    EXPECT_EQ(bytes[1], 0);

    PictureList back;
    back.bucketBounds.fill(-9);
    ASSERT_TRUE(ReadInto(back, bytes, bytes.size()));
    EXPECT_EQ(SaveStreamCursor.overrun, 0);
    EXPECT_EQ(Ids(back), (std::vector<std::int32_t>{2, 9}));
    EXPECT_EQ(back.pictures[0].source, "a.png");
    EXPECT_EQ(back.pictures[1].opacity, 109);
    EXPECT_EQ(back.indexCount, 2);
    EXPECT_EQ(back.bucketBounds[0], 2);    // position 2 * 1 / 32 = 0
    EXPECT_EQ(back.bucketBounds[30], 9);   // position 2 * 31 / 32 = 1
}

TEST_F(PictureListSaveTest, RecordsAreReadIntoTheListsOwnPicturesInPlace)
{
    PictureList saved;
    saved.pictures = {Named(1, "a.png"), Named(4, "b.png")};
    std::vector<std::uint8_t> bytes = Saved(saved);

    // One picture already there: it is read over (a field the record lacks stays), the
    // second is a fresh one.
    PictureList back;
    back.pictures = {Named(30, "old.png")};
    back.pictures[0].shownMap = 12;
    ASSERT_TRUE(ReadInto(back, bytes, bytes.size()));
    ASSERT_EQ(back.pictures.size(), 2u);
    EXPECT_EQ(back.pictures[0].id, 1);
    EXPECT_EQ(back.pictures[0].shownMap, 12);
    EXPECT_EQ(back.pictures[1].id, 4);
    EXPECT_EQ(back.pictures[1].shownMap, -1);

    // More pictures than the save holds: the surplus goes.
    back.pictures.push_back(Named(50, "x.png"));
    back.pictures.push_back(Named(60, "y.png"));
    ASSERT_TRUE(ReadInto(back, bytes, bytes.size()));
    EXPECT_EQ(Ids(back), (std::vector<std::int32_t>{1, 4}));

    // A count of 0 empties the list.
    std::vector<std::uint8_t> none{0, 0};
    ASSERT_TRUE(ReadInto(back, none, none.size()));
    EXPECT_TRUE(back.pictures.empty());
    EXPECT_EQ(back.indexCount, 0);
}

// A count of 3 followed by `bytes` zero bytes.
std::vector<std::uint8_t> ThreeCountedIn(std::size_t bytes)
{
    std::vector<std::uint8_t> out(2 + bytes, 0);
    out[0] = 3;
    return out;
}

TEST_F(PictureListSaveTest, AShortStreamOrANegativeCountLeavesTheListAlone)
{
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::uint8_t overrun;
    };
    const Case cases[] = {
        {"no byte", {}, 1},
        {"one byte", {1}, 1},
        {"bit 15", {0x01, 0x80}, 0},
        {"-1", {0xFF, 0xFF}, 0},
        // Each record takes at least its 12-byte head: 32,767 records in no bytes, and
        // three in 35, cannot be there.
        {"32767 records, no bytes", {0xFF, 0x7F}, 1},
        {"3 records, 35 bytes", ThreeCountedIn(35), 1},
    };
    for (const Case& c : cases) {
        PictureList list;
        list.pictures = {Named(7, "k.png")};
        list.indexCount = 1;
        list.bucketBounds.fill(7);
        std::vector<std::uint8_t> bytes = c.bytes;
        bytes.reserve(2);
        EXPECT_FALSE(ReadInto(list, bytes, c.bytes.size())) << c.what;
        EXPECT_EQ(SaveStreamCursor.overrun, c.overrun) << c.what;
        EXPECT_EQ(Ids(list), (std::vector<std::int32_t>{7})) << c.what;
        EXPECT_EQ(list.pictures[0].source, "k.png") << c.what;
        EXPECT_EQ(list.bucketBounds[30], 7) << c.what;
    }
}

TEST_F(PictureListSaveTest, ARecordCutShortIsLeftToTheOverrunFlag)
{
    PictureList saved;
    saved.pictures = {Named(1, "a.png"), Named(2, "b.png")};
    std::vector<std::uint8_t> bytes = Saved(saved);
    PictureList back;
    // Cut inside the second record: the list is still fitted and indexed, and the
    // loader sees the overrun.
    ASSERT_TRUE(ReadInto(back, bytes, bytes.size() - 5));
    EXPECT_EQ(SaveStreamCursor.overrun, 1);
    EXPECT_EQ(back.pictures.size(), 2u);
    EXPECT_EQ(back.indexCount, 2);

    // Three heads' worth of bytes is enough for the count: the list is fitted to three
    // pictures, and the first record running out is left to the overrun flag.
    std::vector<std::uint8_t> heads = ThreeCountedIn(36);
    PictureList fresh;
    ASSERT_TRUE(ReadInto(fresh, heads, heads.size()));
    EXPECT_EQ(SaveStreamCursor.overrun, 1);
    EXPECT_EQ(fresh.pictures.size(), 3u);
}

}  // namespace
