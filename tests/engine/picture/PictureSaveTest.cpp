// The picture save record: its bytes, the round trip of every stored field, older save
// versions, records cut short, the limits of the list count and of the text, and the
// loading of images when a save is read into the running game.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "data/BasicGameData.h"
#include "data/DataFile.h"
#include "engine/picture/DataImageTestSupport.h"
#include "interpreter/InterpreterServices.h"
#include "interpreter/VariableStore.h"
#include "map/GameSystemState.h"
#include "picture/Picture.h"
#include "picture/PictureFilter.h"
#include "picture/PictureList.h"
#include "picture/PictureSave.h"

namespace MD_FILE_LOCAL {

// Setting SaveFormatVersion to this value makes the writer and reader use the full record layout
// that the byte counts below assume.
constexpr std::int32_t CurrentVersion = 140;

// Every field the record stores, doubles as the whole numbers they are stored as.
std::vector<std::pair<std::string, double>> StoredFields(const Picture& p)
{
    const PictureEffectState& e = p.effects;
    std::vector<std::pair<std::string, double>> f = {
        {"id", p.id}, {"erasePending", p.erasePending}, {"removed", p.removed}, {"anchor", p.anchor},
        {"isStringPicture", p.isStringPicture}, {"isFigure", p.isFigure}, {"targetX", p.targetX},
        {"targetY", p.targetY}, {"splitX", p.splitX}, {"splitY", p.splitY}, {"pattern", p.pattern},
        {"opacity", p.opacity}, {"blend", p.blend}, {"framesLeft", p.framesLeft}, {"framesTotal", p.framesTotal},
        {"zoomX", p.zoomX}, {"zoomY", p.zoomY}, {"angle", p.angle}, {"tintR", p.tintR}, {"tintG", p.tintG},
        {"tintB", p.tintB}, {"startTintR", p.startTintR}, {"startTintG", p.startTintG},
        {"startTintB", p.startTintB}, {"colour", e.colour}, {"startColour", e.startColour},
        {"colourLeft", e.colourLeft}, {"colourFrames", e.colourFrames}, {"shiftX", e.shiftX}, {"shiftY", e.shiftY},
        {"startShiftX", e.startShiftX}, {"startShiftY", e.startShiftY}, {"shiftLeft", e.shiftLeft},
        {"shiftFrames", e.shiftFrames}, {"focusX", e.focusX}, {"startFocusX", e.startFocusX}, {"focusY", e.focusY},
        {"startFocusY", e.startFocusY}, {"focusLeft", e.focusLeft}, {"focusFrames", e.focusFrames},
        {"focusZoom", e.focusZoom}, {"startFocusZoom", e.startFocusZoom}, {"mapLinked", p.mapLinked},
        {"tiledFrame", p.tiledFrame}, {"fourCorner", p.fourCorner}, {"blinkColour", e.blinkColour},
        {"blinkPeriod", e.blinkPeriod}, {"blinkCounter", e.blinkCounter}, {"blinkMode", e.blinkMode},
        {"breatheX", e.breatheX}, {"breatheY", e.breatheY}, {"breatheCounter", e.breatheCounter},
        {"breatheFrames", e.breatheFrames}, {"breathePause", e.breathePause}, {"animFirst", e.animFirst},
        {"animLast", e.animLast}, {"animCounter", e.animCounter}, {"animStep", e.animStep},
        {"animMode", e.animMode}, {"animPattern", e.animPattern}, {"shownEvent", p.shownEvent},
        {"shownCommon", p.shownCommon}, {"shownLine", p.shownLine}, {"movedEvent", p.movedEvent},
        {"movedCommon", p.movedCommon}, {"movedLine", p.movedLine}, {"shape", p.shape},
        {"shapeParam", p.shapeParam}, {"shapeFilled", p.shapeFilled}, {"pivotX", e.pivotX},
        {"startPivotX", e.startPivotX}, {"pivotY", e.pivotY}, {"startPivotY", e.startPivotY},
        {"pivotFrames", e.pivotFrames}, {"pivotLeft", e.pivotLeft}, {"scaleX", e.scaleX},
        {"startScaleX", e.startScaleX}, {"scaleY", e.scaleY}, {"startScaleY", e.startScaleY},
        {"scaleFrames", e.scaleFrames}, {"scaleLeft", e.scaleLeft}, {"turn", e.turn}, {"startTurn", e.startTurn},
        {"turnFrames", e.turnFrames}, {"turnLeft", e.turnLeft}, {"drawModeFlag", p.drawModeFlag},
        {"fade", e.fade}, {"startFade", e.startFade}, {"fadeFrames", e.fadeFrames}, {"fadeLeft", e.fadeLeft},
        {"movieSeek", p.movieSeek}, {"moviePlaying", p.moviePlaying}, {"movieLoop", p.movieLoop},
        {"movieVolume", p.movieVolume}, {"movieSpeed", p.movieSpeed}, {"effectFlag", p.effectFlag},
        {"snapshotSource", p.snapshotSource}, {"cut", p.cut}, {"cutX", p.cutX}, {"cutWidth", p.cutWidth},
        {"cutY", p.cutY}, {"cutHeight", p.cutHeight}};
    for (int i = 0; i < 4; ++i) {
        f.emplace_back("cornerX" + std::to_string(i), p.cornerX[static_cast<std::size_t>(i)]);
        f.emplace_back("cornerY" + std::to_string(i), p.cornerY[static_cast<std::size_t>(i)]);
    }
    return f;
}

void ExpectSameStoredFields(const Picture& actual, const Picture& expected)
{
    const auto a = StoredFields(actual);
    const auto b = StoredFields(expected);
    ASSERT_EQ(a.size(), b.size());
    // Both lists come from StoredFields, so equal indexes always name the same field. Source, text
    // and filters are not numbers and are compared separately.
    for (std::size_t i = 0; i < a.size(); ++i)
        EXPECT_EQ(a[i].second, b[i].second) << a[i].first;
    EXPECT_EQ(actual.source, expected.source);
    EXPECT_EQ(actual.textLayout.sourceText, expected.textLayout.sourceText);
    EXPECT_EQ(actual.filters, expected.filters);
}

// A picture whose stored int fields all differ from their defaults and from each other;
// doubles carry fractions (and a negative one) that the record truncates.
Picture Populated()
{
    // Numbers the int fields from 1000 upward, so no two share a value. A field written into
    // another's slot then shows up as a mismatch instead of passing by chance.
    Picture p;
    Picture_Construct(p);
    std::int32_t next = 1000;
    auto set = [&](std::int32_t& field) { field = next++; };
    PictureEffectState& e = p.effects;
    for (std::int32_t* field :
         {&p.id, &p.splitX, &p.splitY, &p.pattern, &p.opacity, &p.blend, &p.framesLeft, &p.framesTotal, &p.angle,
          &p.tintR, &p.tintG, &p.tintB, &p.startTintR, &p.startTintG, &p.startTintB, &e.colour, &e.startColour,
          &e.colourLeft, &e.colourFrames, &e.shiftX, &e.shiftY, &e.startShiftX, &e.startShiftY, &e.shiftLeft,
          &e.shiftFrames, &e.focusX, &e.startFocusX, &e.focusY, &e.startFocusY, &e.focusLeft, &e.focusFrames,
          &e.focusZoom, &e.startFocusZoom, &e.blinkColour, &e.blinkPeriod, &e.blinkCounter, &e.blinkMode,
          &e.breatheX, &e.breatheY, &e.breatheCounter, &e.breatheFrames, &e.breathePause, &e.animFirst,
          &e.animLast, &e.animCounter, &e.animStep, &e.animMode, &e.animPattern, &p.shownEvent, &p.shownCommon,
          &p.shownLine, &p.movedEvent, &p.movedCommon, &p.movedLine, &p.shape, &p.shapeParam, &p.shapeFilled,
          &e.pivotX, &e.startPivotX, &e.pivotY, &e.startPivotY, &e.pivotFrames, &e.pivotLeft, &e.scaleX,
          &e.startScaleX, &e.scaleY, &e.startScaleY, &e.scaleFrames, &e.scaleLeft, &e.turn, &e.startTurn,
          &e.turnFrames, &e.turnLeft, &p.drawModeFlag, &e.fade, &e.startFade, &e.fadeFrames, &e.fadeLeft,
          &p.movieSeek, &p.moviePlaying, &p.movieLoop, &p.movieVolume, &p.movieSpeed, &p.effectFlag, &p.cutX,
          &p.cutWidth, &p.cutY, &p.cutHeight}) {
        set(*field);
    }
    // Overwrites the counter value to cover a negative number. The flags that follow take small
    // values instead of counter values.
    p.tintR = -200;   // negative values too
    p.erasePending = 1;
    p.anchor = 5;
    p.mapLinked = 1;
    p.tiledFrame = 1;
    p.fourCorner = 1;
    p.cut = 1;
    p.snapshotSource = -1;
    p.targetX = 12.75;
    p.targetY = -3.5;
    p.zoomX = 150.9;
    p.zoomY = 99.99;
    p.cornerX = {10.5, 20.25, -30.75, 40.0};
    p.cornerY = {1.9, 2.1, 3.5, -4.5};
    p.source = "pic/a.png";
    return p;
}

// The record as the reader gives it back: the doubles truncated.
Picture Truncated(Picture p)
{
    p.targetX = 12;
    p.targetY = -3;
    p.zoomX = 150;
    p.zoomY = 99;
    p.cornerX = {10, 20, -30, 40};
    p.cornerY = {1, 2, 3, -4};
    return p;
}

std::vector<std::uint8_t> Write(const Picture& picture)
{
    // The measuring pass only advances the offset. That offset sizes the buffer for a second, real
    // pass, which must end exactly at the buffer's end without overrun.
    SaveStreamCursor = SaveStreamCursorRecord();
    SaveStreamCursor.measureOnly = 1;
    EXPECT_TRUE(Picture_SaveWrite(picture));
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(SaveStreamCursor.offset));
    SaveStreamCursor = SaveStreamCursorRecord();
    SaveStreamCursor.buffer = bytes.data();
    SaveStreamCursor.size = static_cast<std::int32_t>(bytes.size());
    EXPECT_TRUE(Picture_SaveWrite(picture));
    EXPECT_EQ(SaveStreamCursor.offset, SaveStreamCursor.size);
    EXPECT_EQ(SaveStreamCursor.overrun, 0);
    // The cursor is reset so it no longer points into the local vector once that vector is
    // returned.
    SaveStreamCursor = SaveStreamCursorRecord();
    return bytes;
}

// Reads the first length bytes into picture.
bool Read(Picture& picture, std::vector<std::uint8_t>& bytes, std::size_t length, bool loadFlag = false)
{
    // Setting size to length instead of bytes.size() makes the reader see a record cut short at
    // that byte. A loadFlag of true also loads the picture's image, as in the load tests below.
    SaveStreamCursor = SaveStreamCursorRecord();
    SaveStreamCursor.buffer = bytes.data();
    SaveStreamCursor.size = static_cast<std::int32_t>(length);
    return Picture_SaveRead(picture, loadFlag);
}

std::vector<std::string>& Logged()
{
    // A function-local static, because LogReport must fit a plain function pointer and so cannot
    // capture a list.
    static std::vector<std::string> lines;
    return lines;
}

void LogReport(bool, const std::string& first, const std::string&, const std::string&)
{
    Logged().push_back(first);
}

class PictureSaveTest : public testing::Test {
protected:
    // Saves the format version, the UTF-8 flag, the code page and the error-report hook, and
    // TearDown restores them. The hook is pointed at LogReport, so reports are counted and no
    // window is shown.
    void SetUp() override
    {
        savedVersion_ = SaveFormatVersion;
        savedUtf8_ = SaveTextIsUtf8;
        SaveFormatVersion = CurrentVersion;
        SaveTextIsUtf8 = true;
        savedCodePage_ = DataCodePageIndex;
        savedReport_ = EvServices.ErrWin_Show;
        EvServices.ErrWin_Show = &LogReport;
        Logged().clear();
        PicList_Clear(Pictures, false);
    }

    void TearDown() override
    {
        SaveFormatVersion = savedVersion_;
        SaveTextIsUtf8 = savedUtf8_;
        DataCodePageIndex = savedCodePage_;
        EvServices.ErrWin_Show = savedReport_;
        SaveStreamCursor = SaveStreamCursorRecord();
        PicList_Clear(Pictures, false);
        PictureImageCache.releaseCandidates.clear();
        PictureImageCache.releasingNumbers.clear();
    }

    std::int16_t savedVersion_ = SaveFormat_Unset;
    bool savedUtf8_ = true;
    int savedCodePage_ = 0;
    void (*savedReport_)(bool, const std::string&, const std::string&, const std::string&) = nullptr;
};

TEST_F(PictureSaveTest, AStringPictureRecordBeginsWithItsHeadAndText)
{
    Picture p;
    Picture_Construct(p);
    p.id = 7;
    p.anchor = 1;
    p.isStringPicture = 1;
    p.textLayout.sourceText = "abc";
    p.source = "ignored";
    p.targetX = 300;

    const std::vector<std::uint8_t> bytes = Write(p);

    // Bytes 10 and 11 hold the little-endian text length, 4 for "abc" plus its zero. The string
    // picture stores its text, not its source. The last four bytes are targetX: 300 is 0x012C,
    // stored low byte first.
    const std::vector<std::uint8_t> head = {7, 0, 0, 0, 0, 0, 1, 0, 1, 0, 4, 0, 'a', 'b', 'c', 0, 0x2C, 0x01, 0, 0};
    ASSERT_GE(bytes.size(), head.size());
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 20), head);
    // The fixed part: 379 bytes up to the filter count, the count, and the last 7 values.
    EXPECT_EQ(bytes.size(), 16u + 379u + 4u + 28u);
}

TEST_F(PictureSaveTest, StringFigureAndFilteredRecordsRoundTrip)
{
    Picture image = Populated();
    image.filters = {{3, 0, 0, 0, 0}, {2, 10, -4, 7, 30}, {}};
    Picture text = Populated();
    text.isStringPicture = 1;
    text.source.clear();
    text.textLayout.sourceText = "\\c[2]hello, \xE3\x81\x82";
    Picture figure = Populated();
    figure.isFigure = 1;
    figure.source = "<SQUARE>FRAME";
    figure.splitX = 100;
    figure.splitY = 50;
    for (const Picture* original : {&image, &text, &figure}) {
        std::vector<std::uint8_t> bytes = Write(*original);
        Picture back;
        Picture_Construct(back);
        ASSERT_TRUE(Read(back, bytes, bytes.size()));
        // The reader consumes exactly what the writer produced.
        EXPECT_EQ(SaveStreamCursor.offset, static_cast<std::int32_t>(bytes.size()));
        ExpectSameStoredFields(back, Truncated(*original));
        // On reading, startAnchor is set from the stored anchor.
        EXPECT_EQ(back.startAnchor, original->anchor);
        EXPECT_EQ(back.removed, 0);
    }
}

TEST_F(PictureSaveTest, AVersion110RecordKeepsTheLaterFields)
{
    std::vector<std::uint8_t> bytes = Write(Populated());
    // Head 12 + "pic/a.png" and its zero, then the fields up to the map link (offset 144).
    const std::size_t version110Length = 12 + 10 + 145;
    SaveFormatVersion = 110;
    Picture back;
    Picture_Construct(back);
    // Each later field is preset to a marker value. Keeping the markers shows that a version 110
    // read never writes fields beyond the map link.
    back.tiledFrame = 7;
    back.fourCorner = 8;
    back.cornerX = {1, 2, 3, 4};
    back.effects.blinkColour = 77;
    back.effects.fade = 66;
    back.shape = 3;
    back.movieSpeed = 44;
    back.filters = {{9}};
    back.cutWidth = 55;

    ASSERT_TRUE(Read(back, bytes, version110Length));

    EXPECT_EQ(SaveStreamCursor.offset, static_cast<std::int32_t>(version110Length));
    EXPECT_EQ(back.mapLinked, 1);
    EXPECT_EQ(back.effects.focusZoom, Populated().effects.focusZoom);
    EXPECT_EQ(back.tiledFrame, 7);
    EXPECT_EQ(back.fourCorner, 8);
    EXPECT_EQ(back.cornerX[3], 4);
    EXPECT_EQ(back.effects.blinkColour, 77);
    EXPECT_EQ(back.effects.fade, 66);
    EXPECT_EQ(back.shape, 3);
    EXPECT_EQ(back.movieSpeed, 44);
    EXPECT_EQ(back.filters, (std::vector<std::vector<std::int32_t>>{{9}}));
    EXPECT_EQ(back.cutWidth, 55);
}

TEST_F(PictureSaveTest, ARecordCutAtAnyByteFailsWithTheOverrunFlag)
{
    Picture p = Populated();
    p.filters = {{3, 0, 0, 0, 0}, {2, 10, -4, 7, 30}};
    std::vector<std::uint8_t> bytes = Write(p);
    // Tries every prefix shorter than the full record, from empty up to one byte short. Each must
    // fail, raise the overrun flag, and leave the offset no further than the prefix.
    for (std::size_t length = 0; length < bytes.size(); ++length) {
        Picture back;
        Picture_Construct(back);
        EXPECT_FALSE(Read(back, bytes, length)) << length;
        EXPECT_EQ(SaveStreamCursor.overrun, 1) << length;
        EXPECT_LE(SaveStreamCursor.offset, static_cast<std::int32_t>(length));
    }
}

TEST_F(PictureSaveTest, HostileCountsFailWithoutSizingAnything)
{
    struct Case {
        const char* what;
        std::size_t at;       // offset of the int32 to replace
        std::int32_t value;
    };
    Picture p = Populated();
    p.filters = {{3, 0, 0, 0, 0}};
    const std::vector<std::uint8_t> original = Write(p);
    // 12 head bytes, then "pic/a.png" and its zero (10 bytes), then the 379 fixed bytes reach the
    // filter count. The first filter's value count follows 4 bytes later.
    const std::size_t filterCount = 12 + 10 + 379;
    const Case cases[] = {{"filter count", filterCount, 0x7FFFFFFF},
                          {"negative filter count", filterCount, -1},
                          {"value count", filterCount + 4, 0x40000000},
                          {"negative value count", filterCount + 4, -5}};
    for (const Case& c : cases) {
        std::vector<std::uint8_t> bytes = original;
        // Each row patches one count in a copy of the good record. Huge and negative counts must
        // both be refused with an overrun.
        DataFile_PutInt32(bytes.data() + c.at, c.value);
        Picture back;
        Picture_Construct(back);
        EXPECT_FALSE(Read(back, bytes, bytes.size())) << c.what;
        EXPECT_EQ(SaveStreamCursor.overrun, 1) << c.what;
    }
    // A negative text length.
    std::vector<std::uint8_t> bytes = original;
    // Sets the 16-bit text length to all ones, which is read as negative.
    bytes[10] = 0xFF;
    bytes[11] = 0xFF;
    Picture back;
    Picture_Construct(back);
    EXPECT_FALSE(Read(back, bytes, bytes.size()));
    EXPECT_EQ(SaveStreamCursor.overrun, 1);
}

TEST_F(PictureSaveTest, ATextOfASaveNotFlaggedUtf8IsConvertedFromTheDataCodePage)
{
    Picture p = Populated();
    p.source = "\x82\xA0.png";   // "あ.png" in code page 932
    std::vector<std::uint8_t> bytes = Write(p);
    // The record was written with the UTF-8 flag on, so the bytes went out unchanged. Clearing the
    // flag before reading makes the reader convert them using the data code page chosen by index
    // 1.
    SaveTextIsUtf8 = false;
    DataCodePageIndex = 1;
    Picture back;
    Picture_Construct(back);

    ASSERT_TRUE(Read(back, bytes, bytes.size()));

    EXPECT_EQ(back.source, "\xE3\x81\x82.png");
}

TEST_F(PictureSaveTest, ATooLongTextIsCutAtAWholeCharacterWithALogLine)
{
    Picture p = Populated();
    std::string text = "a";
    // 1 + 10922 * 3 = 32767 bytes. With its zero the text would need 32768, one more than the
    // length field takes.
    for (int i = 0; i < 10922; ++i)
        text += "\xE3\x81\x82";   // 32767 bytes in all: the last character does not fit
    p.source = text;
    std::vector<std::uint8_t> bytes = Write(p);
    ASSERT_EQ(Logged().size(), 2u);   // the measuring pass and the writing pass

    // 1 + 10921 * 3 bytes and the zero.
    EXPECT_EQ(bytes[10] | (bytes[11] << 8), 32765);
    Picture back;
    Picture_Construct(back);
    ASSERT_TRUE(Read(back, bytes, bytes.size()));
    EXPECT_EQ(back.source, text.substr(0, 32764));
    // A field after the text still matches, so the shortened text does not shift the rest of the
    // record.
    EXPECT_EQ(back.effects.fade, p.effects.fade);
}

TEST_F(PictureSaveTest, TheListWriterStoresAtMost32767Pictures)
{
    struct Case {
        std::size_t pictures;
        std::int32_t stored;
        std::size_t reports;
    };
    // The third row has one picture too many. It is dropped from the end, and one report is logged
    // per pass.
    const Case cases[] = {{3, 3, 0}, {32767, 32767, 0}, {32768, 32767, 1}};
    for (const Case& c : cases) {
        PictureList list;
        list.pictures.resize(c.pictures);
        for (std::size_t i = 0; i < c.pictures; ++i) {
            Picture_Construct(list.pictures[i]);
            list.pictures[i].id = static_cast<std::int32_t>(i);
        }
        Logged().clear();
        SaveStreamCursor = SaveStreamCursorRecord();
        SaveStreamCursor.measureOnly = 1;
        ASSERT_TRUE(PicList_SaveWrite(list));
        // An empty source: 12 + 1 + 411 bytes per record.
        EXPECT_EQ(SaveStreamCursor.offset, 2 + c.stored * 424) << c.pictures;
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(SaveStreamCursor.offset));
        SaveStreamCursor = SaveStreamCursorRecord();
        SaveStreamCursor.buffer = bytes.data();
        SaveStreamCursor.size = static_cast<std::int32_t>(bytes.size());
        ASSERT_TRUE(PicList_SaveWrite(list));
        EXPECT_EQ(SaveStreamCursor.overrun, 0);
        EXPECT_EQ(bytes[0] | (bytes[1] << 8), c.stored);
        // A record's id is its first int32. Ids equal indexes, so the last stored record has id
        // stored - 1, which confirms the cut removed the final picture.
        EXPECT_EQ(DataFile_GetInt32(bytes.data() + 2 + static_cast<std::size_t>(c.stored - 1) * 424), c.stored - 1);
        EXPECT_EQ(Logged().size(), 2 * c.reports) << c.pictures;
    }
}

TEST_F(PictureSaveTest, AWrittenListReadsBackWithoutItsRemovedPictures)
{
    PictureList list;
    for (const std::int32_t id : {-4, 1, 9}) {
        Picture p = Populated();
        p.id = id;
        // Only the picture with id 1 is removed. It is missing after reading, and the other two
        // come back in their original order.
        p.removed = id == 1 ? 1 : 0;
        list.pictures.push_back(p);
    }
    SaveStreamCursor = SaveStreamCursorRecord();
    SaveStreamCursor.measureOnly = 1;
    PicList_SaveWrite(list);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(SaveStreamCursor.offset));
    SaveStreamCursor = SaveStreamCursorRecord();
    SaveStreamCursor.buffer = bytes.data();
    SaveStreamCursor.size = static_cast<std::int32_t>(bytes.size());
    PicList_SaveWrite(list);
    SaveStreamCursor = SaveStreamCursorRecord();
    SaveStreamCursor.buffer = bytes.data();
    SaveStreamCursor.size = static_cast<std::int32_t>(bytes.size());
    PictureList back;

    ASSERT_TRUE(PicList_SaveRead(back, false));

    EXPECT_EQ(SaveStreamCursor.offset, SaveStreamCursor.size);
    ASSERT_EQ(back.pictures.size(), 2u);
    ExpectSameStoredFields(back.pictures[0], Truncated(list.pictures[0]));
    ExpectSameStoredFields(back.pictures[1], Truncated(list.pictures[2]));
    // The list read here is not Pictures, so it is destroyed by hand.
    PicList_Destroy(back);
}

TEST_F(PictureSaveTest, SnapshotPicturesAndNamelessImagePicturesAreErasedOnReading)
{
    struct Case {
        const char* what;
        std::int32_t snapshotSource;
        const char* source;
        std::uint8_t isString;
        std::uint8_t removed;
    };
    // Screen and map snapshots, and image pictures with an empty source, come back marked removed.
    // A string picture with an empty source is kept, because it draws its text ("t").
    const Case cases[] = {{"screen snapshot", 2, "<SCREENSHOT>", 0, 1},
                          {"map snapshot", 1, "<MAP_SCREENSHOT>", 0, 1},
                          {"image without a name", 0, "", 0, 1},
                          {"string picture", 0, "", 1, 0},
                          {"plain image", 0, "a.png", 0, 0}};
    for (const Case& c : cases) {
        Picture p = Populated();
        p.snapshotSource = c.snapshotSource;
        p.source = c.source;
        p.isStringPicture = c.isString;
        p.textLayout.sourceText = "t";
        p.removed = 0;
        std::vector<std::uint8_t> bytes = Write(p);
        Picture back;
        Picture_Construct(back);
        ASSERT_TRUE(Read(back, bytes, bytes.size())) << c.what;
        EXPECT_EQ(back.removed, c.removed) << c.what;
    }
}

// Reading into the running game loads the images again.
class PictureSaveLoadTest : public data_image_test::DataImageTest {
protected:
    void SetUp() override
    {
        DataImageTest::SetUp();
        savedVersion_ = SaveFormatVersion;
        savedUtf8_ = SaveTextIsUtf8;
        SaveFormatVersion = CurrentVersion;
        SaveTextIsUtf8 = true;
        PicList_Clear(Pictures, true);
    }

    void TearDown() override
    {
        SaveFormatVersion = savedVersion_;
        SaveTextIsUtf8 = savedUtf8_;
        SaveStreamCursor = SaveStreamCursorRecord();
        PicList_Clear(Pictures, true);
        PictureImageCache = PictureImageCacheRecord{};
        DataImageTest::TearDown();
    }

    // splitX and splitY hold split counts for an image picture. For a figure, the same fields hold
    // the figure's size.
    static Picture Plain(const std::string& source, std::int32_t across, std::int32_t down)
    {
        Picture p;
        Picture_Construct(p);
        p.id = 1;
        p.source = source;
        p.splitX = across;
        p.splitY = down;
        return p;
    }

    std::int16_t savedVersion_ = SaveFormat_Unset;
    bool savedUtf8_ = true;
};

TEST_F(PictureSaveLoadTest, AnImagePictureIsLoadedWithItsSplitAndCut)
{
    WriteImage("a.png", 40, 20);
    Picture p = Plain("a.png", 2, 1);
    std::vector<std::uint8_t> bytes = Write(p);
    Picture back;
    Picture_Construct(back);
    ASSERT_TRUE(Read(back, bytes, bytes.size(), true));
    EXPECT_NE(back.image, 0);
    EXPECT_EQ(back.unshown, 0);
    EXPECT_EQ(back.parts.size(), 2u);
    // A 40 x 20 image split 2 x 1 gives parts of 20 x 20.
    EXPECT_EQ(back.startPartWidth, 20);
    EXPECT_EQ(back.startPartHeight, 20);

    p.cut = 1;
    p.cutWidth = 10;
    p.cutHeight = 30;
    bytes = Write(p);
    Picture cut;
    Picture_Construct(cut);
    ASSERT_TRUE(Read(cut, bytes, bytes.size(), true));
    EXPECT_EQ(cut.partWidth, 10);
    EXPECT_EQ(cut.startPartWidth, 10);
    // The cut asks for 30 high but gets 20, the height of the part. The 10 wide it asks for is
    // kept.
    EXPECT_EQ(cut.partHeight, 20);
    EXPECT_EQ(cut.startPartHeight, 20);
}

TEST_F(PictureSaveLoadTest, FiguresKeepTheirSizeAndShapesShowWithoutAnImage)
{
    WriteImage("frame.png", 30, 30);
    Picture frame = Plain("frame.png", 120, 90);
    frame.isFigure = 1;
    std::vector<std::uint8_t> bytes = Write(frame);
    Picture back;
    Picture_Construct(back);
    ASSERT_TRUE(Read(back, bytes, bytes.size(), true));
    EXPECT_NE(back.image, 0);
    // A figure image is always cut into 3 x 3 parts, while the stored 120 x 90 stays as its size.
    EXPECT_EQ(back.parts.size(), 9u);
    EXPECT_EQ(back.splitX, 120);
    EXPECT_EQ(back.splitY, 90);
    EXPECT_EQ(back.unshown, 0);

    // A shape figure shows without loading any file, and it raises no report.
    Picture square = Plain("<SQUARE>", 60, 40);
    square.isFigure = 1;
    bytes = Write(square);
    Picture shape;
    Picture_Construct(shape);
    ASSERT_TRUE(Read(shape, bytes, bytes.size(), true));
    EXPECT_EQ(shape.image, 0);
    EXPECT_EQ(shape.unshown, 0);
    EXPECT_EQ(shape.splitX, 60);
    EXPECT_TRUE(data_image_test::Reports().empty());
}

TEST_F(PictureSaveLoadTest, AFilteredPictureGetsItsPrivateCopyBack)
{
    WriteImage("a.png", 16, 16);
    Picture p = Plain("a.png", 1, 1);
    p.filters = {{3, 0, 0, 0, 0}};
    std::vector<std::uint8_t> bytes = Write(p);
    // The read goes into a listed picture. Reapplying the stored filter gives it a private screen,
    // which the test releases itself.
    Picture& back = PicList_InsertNew(Pictures, 0, 1);
    ASSERT_TRUE(Read(back, bytes, bytes.size(), true));
    EXPECT_NE(back.privateScreen, -1);
    EXPECT_EQ(back.image, back.privateScreen);
    EXPECT_EQ(back.filters, p.filters);
    Pic_ReleasePrivateScreen(back);
}

TEST_F(PictureSaveLoadTest, AMissingFileLeavesThePictureUnshown)
{
    Picture p = Plain("missing.png", 1, 1);
    std::vector<std::uint8_t> bytes = Write(p);
    Picture back;
    Picture_Construct(back);
    // The read still succeeds. The missing file leaves the picture with no image and unshown, with
    // one report.
    ASSERT_TRUE(Read(back, bytes, bytes.size(), true));
    EXPECT_EQ(back.image, 0);
    EXPECT_EQ(back.unshown, 1);
    EXPECT_EQ(data_image_test::Reports().size(), 1u);
}

TEST_F(PictureSaveLoadTest, AStringPictureTakesTheTextSpeedAndShows)
{
    Picture p = Plain("", 1, 1);
    p.isStringPicture = 1;
    p.textLayout.sourceText = "abc";
    std::vector<std::uint8_t> bytes = Write(p);
    Picture back;
    Picture_Construct(back);
    ASSERT_TRUE(Read(back, bytes, bytes.size(), true));
    EXPECT_EQ(back.unshown, 0);
    // The text speed comes from the system state's text wait, not from the record.
    EXPECT_EQ(back.textLayout.speed, static_cast<double>(SystemState.textWait));
    EXPECT_EQ(back.partWidth, back.startPartWidth);
    EXPECT_EQ(back.removed, 0);
}

}  // namespace
