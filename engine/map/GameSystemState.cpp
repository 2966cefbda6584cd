// The game-system state's construction, reset and save record. The record is a flat run
// of little-endian values whose tail grew with the save versions: the reader walks the
// same sequence and stops reading a group where the save's version predates it, so the
// current values of those fields stay. Counts and lengths are checked against the bytes
// left before anything is sized from them.

#include "map/GameSystemState.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "MdLog.h"
#include "data/BasicGameData.h"
#include "data/DataFile.h"
#include "data/Database.h"
#include "data/EngineSettings.h"
#include "data/TextUtil.h"
#include "interpreter/InterpreterServices.h"
#include "interpreter/TextCode.h"
#include "interpreter/VariableStore.h"
#include "map/ScreenEffects.h"

// Event commands read and write this instance directly; the scroll command, for one, reads its
// camera offsets and sets its scroll lock.
GameSystemState SystemState;

namespace {

// System-database types of the music entries.
constexpr std::int32_t BgmType = 1;
constexpr std::int32_t BgsType = 2;

// Reads one byte of the basic game data's option table. A negative index converts to a huge size_t
// and, like any index past the table's end, gives 0.
std::uint8_t OptionByte(int index)
{
    const auto i = static_cast<std::size_t>(index);
    return i < BasicGameData.options.size() ? BasicGameData.options[i] : 0;
}

// The BGM or BGS entry as saved: the entries from (record count - 10) on are the spare
// records that the sound manager fills at run time, which a later load could not find
// again, so they are saved as -3 (none).
std::int32_t SavedMusicEntry(std::int32_t entry, std::int32_t type)
{
    const std::vector<DbType>& types = SystemDatabase.types;
    // With fewer than two types, or a type number past the list, no record count is known, so the
    // entry is saved as -3.
    if (types.size() < 2 || static_cast<std::size_t>(type) >= types.size())
        return -3;
    const auto count = static_cast<std::int64_t>(types[static_cast<std::size_t>(type)].records.size());
    // Example: with 30 BGM records, entries up to 19 (and -1, none) are saved as they are, while
    // 20 to 29 are saved as -3. With only 5 records the bound is -5, so even -1 is saved as -3.
    return entry < count - 10 ? entry : -3;
}

// Cuts a UTF-8 text to at most maxBytes at the last whole character, logging the field.
std::string FitText(const std::string& text, std::size_t maxBytes, const char* field)
{
    // strlen stops at the first NUL, so the text counts only up to an embedded NUL, and the substr
    // calls drop everything after it.
    const std::size_t length = std::strlen(text.c_str());
    if (length <= maxBytes)
        return text.substr(0, length);
    std::size_t cut = maxBytes;
    // Backs off while the byte at cut is a UTF-8 continuation byte (10xxxxxx), so a character that
    // would be split is dropped whole. Example: "ab" followed by a three-byte character and
    // maxBytes 4: bytes 4 and 3 are continuation bytes, so cut stops at 2 and the text becomes
    // "ab".
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    const std::string line = std::string("Save: the text of ") + field + " is over " + std::to_string(maxBytes) +
                             " bytes and was cut to " + std::to_string(cut) + " bytes.\n";
    MdLib::AddLogText(line.c_str());
    return text.substr(0, cut);
}

void WriteShortText(const std::string& text, const char* field)
{
    const std::string fitted = FitText(text, SysState_MaxShortTextBytes, field);
    // The written length counts the NUL. fitted holds at most 32766 bytes, so the length is at
    // most 32767 and reads back as a non-negative int16.
    SaveStreamCursor.WriteInt16(static_cast<std::int16_t>(fitted.size() + 1));
    SaveStreamCursor.WriteBytes(fitted.c_str(), static_cast<std::int32_t>(fitted.size() + 1));
}

void WriteLongText(const std::string& text)
{
    const std::size_t bytes = std::strlen(text.c_str());
    // A long text has no size limit here; its 32-bit length also counts the NUL, and
    // RecordReader::Text reads it back with longLength true.
    SaveStreamCursor.WriteInt32(static_cast<std::int32_t>(bytes + 1));
    SaveStreamCursor.WriteBytes(text.c_str(), static_cast<std::int32_t>(bytes + 1));
}

void WriteInt16(std::int16_t value)
{
    SaveStreamCursor.WriteInt16(value);
}

// Every read first checks that its bytes are there; a shortage sets the overrun flag and
// every later read of the record fails at once.
class RecordReader {
public:
    bool failed = false;

    // Gives 0 when the cursor's offset lies outside 0..size, so the size checks below never
    // compare against a negative or inflated budget.
    std::int32_t Remaining() const
    {
        const SaveStreamCursorRecord& c = SaveStreamCursor;
        return c.offset >= 0 && c.offset <= c.size ? c.size - c.offset : 0;
    }

    // Marks the failure both on the shared stream and in this reader, and returns false so each
    // call site can end the record with a single test.
    bool Fail()
    {
        SaveStreamCursor.overrun = 1;
        failed = true;
        return false;
    }

    bool Byte(std::uint8_t& value)
    {
        std::uint8_t v = 0;
        if (failed || !SaveStreamCursor.ReadByte(v))
            return Fail();
        value = v;
        return true;
    }

    bool Int16(std::int16_t& value)
    {
        std::uint8_t bytes[2] = {};
        if (failed || !SaveStreamCursor.ReadBytes(bytes, 2))
            return Fail();
        // Assembled low byte first; the cast through uint16 turns bytes 0xFE 0xFF into -2 rather
        // than 65534.
        value = static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8)));
        return true;
    }

    bool Int32(std::int32_t& value)
    {
        std::int32_t v = 0;
        if (failed || !SaveStreamCursor.ReadInt32(v))
            return Fail();
        value = v;
        return true;
    }

    template <std::size_t N>
    bool Int32s(std::array<std::int32_t, N>& values)
    {
        // Stops at the first failed read; the array's later values keep what they held.
        for (std::int32_t& v : values)
            if (!Int32(v))
                return false;
        return true;
    }

    bool Skip(std::int32_t n)
    {
        // A skip past the bytes left fails instead of moving the offset beyond the end.
        if (failed || n > Remaining())
            return Fail();
        SaveStreamCursor.offset += n;
        return true;
    }

    // A length (16 or 32 bits, counting the NUL) and that many bytes; the text is the
    // bytes before the first NUL, converted from the data code page when the save's texts
    // are not UTF-8, and upgraded from the older control sequences when asked.
    bool Text(std::string& text, bool longLength, bool upgrade)
    {
        std::int32_t length = 0;
        if (longLength) {
            if (!Int32(length))
                return false;
        } else {
            std::int16_t shortLength = 0;
            if (!Int16(shortLength))
                return false;
            // A 16-bit length above 32767 arrives negative and is rejected by the check below.
            length = shortLength;
        }
        // A negative length is a damaged record; none can be read past it.
        if (length < 0 || length > Remaining())
            return Fail();
        // A length of 0 gives an empty text without reading; the buffer is sized only after the
        // length has been checked against the bytes left.
        std::string bytes(static_cast<std::size_t>(length), '\0');
        if (length > 0 && !SaveStreamCursor.ReadBytes(bytes.data(), length))
            return Fail();
        // Cuts at the first NUL, so a length of 1 holding only the terminator gives "".
        bytes.resize(std::strlen(bytes.c_str()));
        if (!SaveTextIsUtf8)
            bytes = Str_CodePageToUtf8Parts(bytes, DataFile_TextLocaleName());
        // The sequence upgrade applies only to saves written before version 125, and only to the
        // fields that pass upgrade true.
        if (upgrade && SaveFormatVersion < 125)
            bytes = TextCode_UpgradeSequences(bytes);
        text = std::move(bytes);
        return true;
    }

    // A count of elements taking at least minBytes each; the list grows to it but never
    // shrinks.
    template <typename T>
    bool Count(std::vector<T>& list, std::int32_t& count, std::int32_t minBytes)
    {
        if (!Int32(count))
            return false;
        // The product is taken in 64 bits so a huge count cannot overflow. Example: a count of
        // 1000 with 4 bytes each and 100 bytes left needs 4000 > 100, so the read fails before any
        // resize.
        if (count < 0 || static_cast<std::int64_t>(count) * minBytes > Remaining())
            return Fail();
        // Example: fontFaces starts with 5 entries; a save that counts 3 overwrites entries 0 to 2
        // and leaves 3 and 4 as they were.
        if (static_cast<std::size_t>(count) > list.size())
            list.resize(static_cast<std::size_t>(count));
        return true;
    }
};

}  // namespace

std::int32_t SysState_ChipSize()
{
    const std::int32_t chip = OptionByte(BasicGameData_OptionTileSize);
    // Any other option value, including the 0 given for a missing option byte, falls back to 32.
    return chip == 16 || chip == 32 || chip == 40 || chip == 48 ? chip : 32;
}

std::int32_t SysState_PixelScale()
{
    // At least 1, so the divisions by the scale in SysState_Reset never divide by zero.
    return std::max<std::int32_t>(1, EngineSettings.pixelScale);
}

void SysState_Construct(GameSystemState& state)
{
    // The fresh default state replaces the old one's contents before the interpreter restarts and
    // the reset runs.
    state = GameSystemState{};
    Ev_RestartWithAutoEvents(state.commonInterpreter, true);
    SysState_Reset(state);
}

void SysState_Reset(GameSystemState& state)
{
    std::int32_t width = 640;
    std::int32_t height = 480;
    Ev_ScreenSize(width, height);
    const std::int32_t logicalWidth = width / SysState_PixelScale();
    const std::int32_t chip = SysState_ChipSize();

    // Example: a 640-wide screen at scale 1 gives 22 and a ruby size of 10; at scale 2 the logical
    // width of 320 gives 12 and 5.
    state.systemTextSize = logicalWidth >= 800 ? 28 : logicalWidth >= 640 ? 22 : 12;
    state.rubySize = logicalWidth < 640 ? 5 : 10;
    state.frameCounter = 0;
    state.bgmVolumePercent = state.bgsVolumePercent = state.seVolumePercent = 100;
    state.characterYOffset = 0;

    state.speedFactor = 1.0f;
    // Example: with 32-pixel chips, the offsets are 320 and 137 (1376 / 10), and the overlay sizes
    // below are 150 and 400.
    state.messageCursorOffsets = {static_cast<std::int16_t>(chip * 10), static_cast<std::int16_t>(chip * 43 / 10)};
    state.overlaySizes = {static_cast<std::int16_t>(chip * 47 / 10), static_cast<std::int16_t>(chip * 125 / 10)};

    // The saved level is the engine setting as it stood before the clamp; the clamped value
    // indexes SpeedByLevel, so it stays within the table's three entries.
    state.frameSkipLevel = EngineSettings.frameSkip;
    EngineSettings.frameSkip = std::clamp(EngineSettings.frameSkip, 0, 2);
    static constexpr float SpeedByLevel[3] = {1.0f, 0.5f, 0.25f};
    SystemState.speedFactor = SpeedByLevel[EngineSettings.frameSkip];

    state.pictureValue = 0;
    state.textThickness = 5;
    state.smoothDrawing = 0;
    state.moveSpeedPercentX = state.moveSpeedPercentY = 100;
    state.filterActive = 0;
    state.mapHsbMode = state.screenHsbMode = 0;
    state.mapHue = state.mapSaturation = state.mapBrightness = state.mapBlur = 0;
    state.mapHsbLeft = state.mapBlurLeft = 0;
    state.screenHue = state.screenSaturation = state.screenBrightness = state.screenBlur = 0;
    state.screenHsbLeft = state.screenBlurLeft = 0;
    state.mapHueStart = state.mapSaturationStart = state.mapBrightnessStart = state.mapBlurStart = 0;
    state.mapHsbFrames = state.mapBlurFrames = 0;
    state.screenHueStart = state.screenSaturationStart = state.screenBrightnessStart = state.screenBlurStart = 0;
    state.screenHsbFrames = state.screenBlurFrames = 0;

    // Example: at compatibility 230 or later, the offset is 14 at scale 1 and 7 at scale 2;
    // earlier, both offsets are -999.
    const std::int32_t offset = Ev_CompatibilityVersion() >= 230 ? 14 / SysState_PixelScale() : -999;
    state.choiceOffsets = {offset, offset};

    state.savedLanguage = -1;
    state.unnamedString.clear();
    // Five empty font faces, the same count the default state holds.
    state.fontFaces.assign(5, std::string());
    state.slotFlags = {};
}

void SysState_Destroy(GameSystemState& state)
{
    // A soft image is deleted only when the effects service provides a deleter, but the handle is
    // set to -1 either way.
    for (std::int32_t* image : {&state.mapSnapshotImage, &state.screenSnapshotImage}) {
        if (*image != -1 && EffectsServices.DeleteSoftImage != nullptr)
            EffectsServices.DeleteSoftImage(*image);
        *image = -1;
    }
    // Pairs each graph handle with the generation it was made in, so the check below can tell
    // whether the graph still exists.
    const std::pair<std::int32_t*, GraphGeneration> graphs[] = {{&state.mapSnapshot, state.mapSnapshotGeneration},
                                                                {&state.screenSnapshot, state.screenSnapshotGeneration},
                                                                {&state.filterScreen, state.filterScreenGeneration}};
    for (const auto& [graph, generation] : graphs) {
        // One the library has deleted already is only forgotten.
        if (*graph != -1 && Gfx_GraphsLive(generation))
            EffectsGraphics.DisposeGraph(*graph);
        *graph = -1;
    }
    state.partyGraphics.clear();
    state.fontFaces.clear();
    for (auto& list : state.tileLists)
        list.clear();
    for (auto& list : state.tileRowLists)
        list.clear();
    Ev_DestroyInterpreter(state.commonInterpreter);
}

bool SysState_SaveWrite(const GameSystemState& s)
{
    // The write order mirrors ReadRecord field for field; a new field belongs at the end, with a
    // matching version gate in the reader.
    SaveStreamCursorRecord& out = SaveStreamCursor;
    out.WriteByte(s.flagBytes[0]);
    out.WriteByte(s.flagBytes[1]);
    out.WriteInt32(s.playTimeSeconds);
    out.WriteInt32(s.valueAfterPlayTime);
    out.WriteInt32(SavedMusicEntry(s.currentBgm, BgmType));
    out.WriteInt32(SavedMusicEntry(s.currentBgs, BgsType));
    std::uint32_t speedBits = 0;
    // The float's raw bits go out as an int32. The reader skips these 4 bytes together with the
    // frame-skip level's 4.
    std::memcpy(&speedBits, &s.speedFactor, sizeof speedBits);
    out.WriteInt32(static_cast<std::int32_t>(speedBits));
    out.WriteInt32(s.frameSkipLevel);
    for (std::int32_t v : {s.windowValue0, s.messageWindowX, s.messageWindowY, s.choiceWindowX, s.choiceWindowY,
                           s.choiceDecideSound, s.choiceCursorSound, s.choiceCancelSound, s.nextChoiceCursor})
        out.WriteInt32(v);
    for (const auto* group : {&s.tone, &s.toneTarget, &s.toneStart})
        for (std::int16_t v : *group)
            WriteInt16(v);
    WriteInt16(s.toneFadeLeft);
    WriteInt16(s.toneFadeFrames);
    for (std::int16_t v : s.flash)
        WriteInt16(v);
    WriteInt16(s.flashLeft);
    WriteInt16(s.flashFrames);
    out.WriteInt32(s.systemTextSize);
    for (std::int32_t v : s.panorama)
        out.WriteInt32(v);
    for (std::int32_t v : s.fog)
        out.WriteInt32(v);
    out.WriteInt32(s.fogBlendMode);
    out.WriteInt32(s.fogOpacity);
    out.WriteByte(s.moveDuringEvents);
    WriteInt16(s.partyDisplay);
    out.WriteInt32(s.keyRepeatDelay);
    out.WriteInt32(s.keyRepeatInterval);
    for (std::int16_t v : s.messageCursorOffsets)
        WriteInt16(v);
    for (std::int16_t v : s.overlaySizes)
        WriteInt16(v);
    out.WriteInt32(s.messageSpeed);
    out.WriteInt32(s.textWait);
    out.WriteInt32(s.messageWindowValue);
    out.WriteByte(s.choiceSkin);
    out.WriteInt32(s.scrollLock);
    out.WriteInt32(s.shadowSetting);
    out.WriteInt32(s.windowMouse);
    out.WriteInt32(s.transitionImage);
    out.WriteInt32(s.transitionFrames);
    out.WriteByte(s.transitionFlag);

    // A count followed by that many long texts. Each entry takes at least the 4 bytes of its
    // length, which is the minimum the reader's Count assumes.
    out.WriteInt32(static_cast<std::int32_t>(s.partyGraphics.size()));
    for (const std::string& text : s.partyGraphics)
        WriteLongText(text);
    out.WriteInt32(static_cast<std::int32_t>(s.followerDisplay.size()));
    for (std::int32_t v : s.followerDisplay)
        out.WriteInt32(v);
    for (std::int32_t v : s.fiveValues)
        out.WriteInt32(v);
    for (std::size_t k = 0; k < 3; ++k) {
        out.WriteInt32(s.buttonKeys[k]);
        out.WriteInt32(s.buttonPads[k]);
    }
    WriteInt16(s.followerSpacing);
    WriteShortText(s.messagePrefix, "the message prefix");
    WriteShortText(s.messageSuffix, "the message suffix");
    out.WriteInt32(s.frameCounter);
    out.WriteInt32(s.bgmVolumePercent);
    out.WriteInt32(s.bgsVolumePercent);
    out.WriteInt32(s.seVolumePercent);
    WriteShortText(s.bgmFile, "the BGM file");
    for (std::int32_t v : s.bgmPlayValues)
        out.WriteInt32(v);
    WriteShortText(s.bgsFile, "the BGS file");
    for (std::int32_t v : s.bgsPlayValues)
        out.WriteInt32(v);
    WriteShortText(s.panoramaFile, "the panorama file");
    WriteShortText(s.fogFile, "the fog file");
    out.WriteByte(s.mouseCursorShown);
    out.WriteByte(s.partyWalking);
    // The kept strings go out in the order 0, 2, 1, and the reader takes them back in the same
    // order.
    WriteShortText(s.keptStrings[0], "the first kept string");
    WriteShortText(s.keptStrings[2], "the third kept string");
    WriteShortText(s.keptStrings[1], "the second kept string");
    for (std::int32_t v : {s.characterYOffset, s.overlayMode, s.routeImmediate, s.rubySize, s.tileMode,
                           s.pictureValue, s.textThickness, s.smoothDrawing, s.tileLayersOutOfSaves,
                           s.moveSpeedPercentX, s.moveSpeedPercentY, s.cameraOffsetX, s.cameraOffsetY})
        out.WriteInt32(v);
    out.WriteByte(s.inputFlags[0]);
    out.WriteByte(s.inputFlags[1]);
    for (std::int32_t v : {s.rowDrawing, s.filterActive, s.mapHsbMode, s.screenHsbMode, s.mapHue, s.mapSaturation,
                           s.mapBrightness, s.mapBlur, s.mapHsbLeft, s.mapBlurLeft, s.screenHue, s.screenSaturation,
                           s.screenBrightness, s.screenBlur, s.screenHsbLeft, s.screenBlurLeft, s.mapHueStart,
                           s.mapSaturationStart, s.mapBrightnessStart, s.mapBlurStart, s.mapHsbFrames,
                           s.mapBlurFrames, s.screenHueStart, s.screenSaturationStart, s.screenBrightnessStart,
                           s.screenBlurStart, s.screenHsbFrames, s.screenBlurFrames, s.tileMaskSetting,
                           s.choiceOffsets[0], s.choiceOffsets[1], s.savedLanguage})
        out.WriteInt32(v);
    WriteLongText(s.unnamedString);
    // The font faces are saved as a counted list, so a save can hold more or fewer than the
    // default 5.
    out.WriteInt32(static_cast<std::int32_t>(s.fontFaces.size()));
    for (const std::string& text : s.fontFaces)
        WriteLongText(text);
    return true;
}

namespace {

bool ReadRecord(GameSystemState& s, RecordReader& in)
{
    // v is compared with the version in which each group was added; a gate that returns true
    // leaves every later field at the value it had before the load.
    const std::int32_t v = SaveFormatVersion;
    if (!in.Byte(s.flagBytes[0]) || !in.Byte(s.flagBytes[1]) || !in.Int32(s.playTimeSeconds) ||
        !in.Int32(s.valueAfterPlayTime) || !in.Int32(s.currentBgm) || !in.Int32(s.currentBgs))
        return false;
    // The speed factor and frame-skip level stay those of the running game.
    if (!in.Skip(8))
        return false;
    for (std::int32_t* field : {&s.windowValue0, &s.messageWindowX, &s.messageWindowY, &s.choiceWindowX,
                                &s.choiceWindowY, &s.choiceDecideSound, &s.choiceCursorSound,
                                &s.choiceCancelSound, &s.nextChoiceCursor})
        if (!in.Int32(*field))
            return false;
    for (auto* group : {&s.tone, &s.toneTarget, &s.toneStart})
        for (std::int16_t& field : *group)
            if (!in.Int16(field))
                return false;
    if (!in.Int16(s.toneFadeLeft) || !in.Int16(s.toneFadeFrames))
        return false;
    for (std::int16_t& field : s.flash)
        if (!in.Int16(field))
            return false;
    if (!in.Int16(s.flashLeft) || !in.Int16(s.flashFrames) || !in.Int32(s.systemTextSize) ||
        !in.Int32s(s.panorama) || !in.Int32s(s.fog) || !in.Int32(s.fogBlendMode) || !in.Int32(s.fogOpacity) ||
        !in.Byte(s.moveDuringEvents) || !in.Int16(s.partyDisplay) || !in.Int32(s.keyRepeatDelay) ||
        !in.Int32(s.keyRepeatInterval) || !in.Int16(s.messageCursorOffsets[0]) ||
        !in.Int16(s.messageCursorOffsets[1]) || !in.Int16(s.overlaySizes[0]) || !in.Int16(s.overlaySizes[1]) ||
        !in.Int32(s.messageSpeed) || !in.Int32(s.textWait) || !in.Int32(s.messageWindowValue) ||
        !in.Byte(s.choiceSkin))
        return false;
    // Saves of version 96 or earlier carry 4 more bytes here, which are passed over unread.
    if (v <= 96 && !in.Skip(4))
        return false;
    if (!in.Int32(s.scrollLock))
        return false;
    if (v >= 98 && (!in.Int32(s.shadowSetting) || !in.Int32(s.windowMouse)))
        return false;
    // Example: a version 99 save ends after the shadow setting and window mouse; the transition
    // values onward keep their current values.
    if (v < 100)
        return true;
    if (!in.Int32(s.transitionImage) || !in.Int32(s.transitionFrames) || !in.Byte(s.transitionFlag))
        return false;
    std::int32_t count = 0;
    // count is reused for each counted list; each Count call overwrites it before its loop.
    if (!in.Count(s.partyGraphics, count, 4))
        return false;
    for (std::int32_t k = 0; k < count; ++k)
        if (!in.Text(s.partyGraphics[static_cast<std::size_t>(k)], true, false))
            return false;
    if (!in.Count(s.followerDisplay, count, 4))
        return false;
    for (std::int32_t k = 0; k < count; ++k)
        if (!in.Int32(s.followerDisplay[static_cast<std::size_t>(k)]))
            return false;
    if (!in.Int32s(s.fiveValues))
        return false;
    if (v < 101)
        return true;
    for (std::size_t k = 0; k < 3; ++k)
        if (!in.Int32(s.buttonKeys[k]) || !in.Int32(s.buttonPads[k]))
            return false;
    if (v < 102)
        return true;
    if (!in.Int16(s.followerSpacing))
        return false;
    if (v < 103)
        return true;
    if (!in.Text(s.messagePrefix, false, false) || !in.Text(s.messageSuffix, false, false))
        return false;
    if (v < 104)
        return true;
    if (!in.Int32(s.frameCounter))
        return false;
    if (v < 106)
        return true;
    if (!in.Int32(s.bgmVolumePercent) || !in.Int32(s.bgsVolumePercent) || !in.Int32(s.seVolumePercent))
        return false;
    if (v < 108)
        return true;
    if (!in.Text(s.bgmFile, false, false) || !in.Int32s(s.bgmPlayValues) || !in.Text(s.bgsFile, false, false) ||
        !in.Int32s(s.bgsPlayValues))
        return false;
    if (v < 109)
        return true;
    if (!in.Text(s.panoramaFile, false, true) || !in.Text(s.fogFile, false, true) || !in.Byte(s.mouseCursorShown))
        return false;
    // The loaded cursor visibility takes effect at once, when the effects graphics provide the
    // call.
    if (EffectsGraphics.ShowMouseCursor != nullptr)
        EffectsGraphics.ShowMouseCursor(s.mouseCursorShown != 0 ? 1 : 0);
    if (v < 110)
        return true;
    if (!in.Byte(s.partyWalking))
        return false;
    if (v < 119)
        return true;
    if (!in.Text(s.keptStrings[0], false, true) || !in.Text(s.keptStrings[2], false, true) ||
        !in.Text(s.keptStrings[1], false, true))
        return false;
    // From here on each version added one group.
    const struct {
        std::int32_t since;
        std::int32_t* field;
    } singles[] = {{121, &s.characterYOffset}, {122, &s.overlayMode},       {124, &s.routeImmediate},
                   {126, &s.rubySize},         {128, &s.tileMode},          {129, &s.pictureValue},
                   {129, &s.textThickness},    {130, &s.smoothDrawing},     {131, &s.tileLayersOutOfSaves},
                   {132, &s.moveSpeedPercentX}, {132, &s.moveSpeedPercentY}, {132, &s.cameraOffsetX},
                   {132, &s.cameraOffsetY}};
    // Relies on the list rising by version. Example: a version 129 save reads both version 129
    // entries, up to textThickness, then returns at smoothDrawing.
    for (const auto& single : singles) {
        if (v < single.since)
            return true;
        if (!in.Int32(*single.field))
            return false;
    }
    if (v < 134)
        return true;
    if (!in.Byte(s.inputFlags[0]))
        return false;
    if (v < 136)
        return true;
    if (!in.Byte(s.inputFlags[1]))
        return false;
    if (v < 137)
        return true;
    for (std::int32_t* field :
         {&s.rowDrawing, &s.filterActive, &s.mapHsbMode, &s.screenHsbMode, &s.mapHue, &s.mapSaturation,
          &s.mapBrightness, &s.mapBlur, &s.mapHsbLeft, &s.mapBlurLeft, &s.screenHue, &s.screenSaturation,
          &s.screenBrightness, &s.screenBlur, &s.screenHsbLeft, &s.screenBlurLeft, &s.mapHueStart,
          &s.mapSaturationStart, &s.mapBrightnessStart, &s.mapBlurStart, &s.mapHsbFrames, &s.mapBlurFrames,
          &s.screenHueStart, &s.screenSaturationStart, &s.screenBrightnessStart, &s.screenBlurStart,
          &s.screenHsbFrames, &s.screenBlurFrames})
        if (!in.Int32(*field))
            return false;
    // A loaded active filter needs the off-screen graph, so it is made as soon as none exists.
    if (s.filterActive != 0 && s.filterScreen == -1)
        SysState_EnsureFilterScreen(s);
    if (v < 138)
        return true;
    if (!in.Int32(s.tileMaskSetting) || !in.Int32(s.choiceOffsets[0]) || !in.Int32(s.choiceOffsets[1]) ||
        !in.Int32(s.savedLanguage))
        return false;
    // -1 leaves the engine's language alone; 0 and every other negative value give 0, and any
    // positive value gives 1.
    if (s.savedLanguage != -1)
        EngineSettings.language = s.savedLanguage > 0 ? 1 : 0;
    // The font faces follow the same count-then-texts pattern as the party graphics.
    if (!in.Text(s.unnamedString, true, false) || !in.Count(s.fontFaces, count, 4))
        return false;
    for (std::int32_t k = 0; k < count; ++k)
        if (!in.Text(s.fontFaces[static_cast<std::size_t>(k)], true, false))
            return false;
    return true;
}

}  // namespace

bool SysState_SaveRead(GameSystemState& state)
{
    // A new reader for each load, so a failed flag from an earlier load never carries over; only
    // the shared stream cursor's position and overrun flag persist.
    RecordReader in;
    return ReadRecord(state, in);
}
