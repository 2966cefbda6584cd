/*
 * Reads common events into the global CommonEventList, with a map from event names to list indexes
 * beside it. CommonEv_LoadFile replaces the whole list from a file in the data folder. It reads a
 * version byte, a record count, each record through CommonEvent_Read, then a terminator byte and a
 * checksum check. CommonEv_InsertFromFile reads an export file into a temporary vector and moves
 * its events into the list from a given index. Neither load touches CommonEventNameIndex, which
 * stays as it was until CommonEventNameIndex_Rebuild runs.
 */
#include "data/CommonEvent.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "data/AppMessageBox.h"
#include "data/DataFile.h"
#include "data/EngineSettings.h"
#include "messages/MessageCatalogue.h"

std::map<std::string, std::int32_t> CommonEventNameIndex;

// Events with empty names are left out; when two events share a name the higher index wins, as
// later entries overwrite earlier ones.
void CommonEventNameIndex_Rebuild()
{
    CommonEventNameIndex.clear();
    for (std::size_t i = 0; i < CommonEventList.size(); ++i)
        if (!CommonEventList[i].name.empty())
            CommonEventNameIndex[CommonEventList[i].name] = static_cast<std::int32_t>(i);
}

std::vector<CommonEvent> CommonEventList;

namespace {

// The smallest record: start byte, id, trigger, condition, options, an empty name, the
// command count, the extra count and a section byte.
constexpr std::int64_t MinRecordBytes = 1 + 4 + 1 + 4 + 4 + 2 + 4 + 4 + 4 + 1;

// Fail breaks the load, End finishes the record as read, Next means another section follows.
enum class SectionEnd { Fail, End, Next };

// Only warns: every caller goes on reading after it.
void ShowVersionWarning()
{
    const std::string title = MsgCat_Lookup(u"読み込み失敗");
    App_ShowMessageBox(title, MsgCat_Lookup(u"コモンイベントファイルの読み込みに失敗しました。\r\n"
                                            u"データのバージョンが違う可能性があります、最新ツールでロードしてください。"));
}

// The section byte after section k (2 to 5): endByte ends the record, endByte + 1 opens
// the next section (none after section 5), 0 is corrupt (except after section 5), any
// other value warns and ends the record.
SectionEnd ReadSectionByte(int section)
{
    DataFileCursorRecord& in = DataFileCursor;
    const std::uint8_t value = in.ReadByte();
    if (in.overrun)
        return SectionEnd::Fail;
    // For section 2 this gives 0x8F to end and 0x90 for the next section; for section 5 it gives
    // 0x92, and any other value there, 0 included, warns and ends.
    const auto endByte = static_cast<std::uint8_t>(0x8D + section);
    if (value == endByte)
        return SectionEnd::End;
    if (section < 5) {
        if (value == endByte + 1)
            return SectionEnd::Next;
        if (value == 0)
            return SectionEnd::Fail;
    }
    // An unknown byte still counts as a finished record, so the load goes on.
    ShowVersionWarning();
    return SectionEnd::End;
}

// Grows the list but never shrinks it: entries past count keep what they held.
bool ReadTextList(std::vector<std::string>& list, std::int32_t count)
{
    DataFileCursorRecord& in = DataFileCursor;
    // Rejects a count the remaining bytes cannot hold at four bytes each, before any resize.
    if (!in.CanHold(count, 4))
        return false;
    if (list.size() < static_cast<std::size_t>(count))
        list.resize(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i)
        list[static_cast<std::size_t>(i)] = in.ReadText();
    return !in.overrun;
}

bool ReadSection2(CommonEvent& event)
{
    DataFileCursorRecord& in = DataFileCursor;
    if (!ReadTextList(event.argNames, in.ReadInt32()))
        return false;

    const std::int32_t kindCount = in.ReadInt32();
    if (!in.CanHold(kindCount, 1))
        return false;
    // Unlike the other lists, argKinds takes exactly the file's count.
    event.argKinds.assign(static_cast<std::size_t>(kindCount), 0);
    in.ReadBytes(event.argKinds.data(), kindCount);

    // The lists of option names and values are grown when the file holds more than ten.
    const std::int32_t nameListCount = in.ReadInt32();
    if (!in.CanHold(nameListCount, 4))
        return false;
    // Each entry is its own counted text list, read with the same grow-only rule.
    if (event.argOptionNames.size() < static_cast<std::size_t>(nameListCount))
        event.argOptionNames.resize(static_cast<std::size_t>(nameListCount));
    for (std::int32_t i = 0; i < nameListCount; ++i)
        if (!ReadTextList(event.argOptionNames[static_cast<std::size_t>(i)], in.ReadInt32()))
            return false;

    const std::int32_t valueListCount = in.ReadInt32();
    if (!in.CanHold(valueListCount, 4))
        return false;
    if (event.argOptionValues.size() < static_cast<std::size_t>(valueListCount))
        event.argOptionValues.resize(static_cast<std::size_t>(valueListCount));
    // Each value list carries its own count and is checked before it grows.
    for (std::int32_t i = 0; i < valueListCount; ++i) {
        std::vector<std::int32_t>& values = event.argOptionValues[static_cast<std::size_t>(i)];
        const std::int32_t count = in.ReadInt32();
        if (!in.CanHold(count, 4))
            return false;
        if (values.size() < static_cast<std::size_t>(count))
            values.resize(static_cast<std::size_t>(count));
        for (std::int32_t k = 0; k < count; ++k)
            values[static_cast<std::size_t>(k)] = in.ReadInt32();
    }

    const std::int32_t defaultCount = in.ReadInt32();
    if (!in.CanHold(defaultCount, 4))
        return false;
    if (event.argDefaults.size() < static_cast<std::size_t>(defaultCount))
        event.argDefaults.resize(static_cast<std::size_t>(defaultCount));
    for (std::int32_t k = 0; k < defaultCount; ++k)
        event.argDefaults[static_cast<std::size_t>(k)] = in.ReadInt32();
    return !in.overrun;
}

std::string FormatWithText(const char* format, const std::string& value)
{
    std::string text = format;
    const std::size_t at = text.find("%s");
    if (at != std::string::npos)
        text.replace(at, 2, value);
    return text;
}

void ReportBrokenFile(const std::string& path)
{
    DataFile_NoteUnreadable(path);
    App_ShowMessageBox("Error", FormatWithText(MsgCat_Lookup(u"コモンイベントファイル \"%s\"が破損しています。"), path));
}

}  // namespace

// A negative count gives an empty list.
void CommonEventList_Resize(std::int32_t n)
{
    CommonEventList.resize(static_cast<std::size_t>(std::max<std::int32_t>(n, 0)));
}

void CommonEvent_Destroy(CommonEvent& event)
{
    event = CommonEvent();
    event.commands.clear();
    event.extraBytes.clear();
    event.argNames.clear();
    event.argNamesWide.clear();
    event.argKinds.clear();
    event.argOptionNames.clear();
    event.argOptionNamesWide.clear();
    event.argOptionValues.clear();
    event.argDefaults.clear();
    event.selfNames.clear();
    event.selfNamesWide.clear();
}

// Reads one record at the shared cursor. True when the record ends on its section byte or on an
// unknown one. False on overrun, a zero start byte, a failed command list or a zero section byte
// before section 5. Fields of sections the record lacks keep what the event already held.
bool CommonEvent_Read(CommonEvent& event)
{
    DataFileCursorRecord& in = DataFileCursor;
    // Default sizes before reading: 11 argument names, 10 kinds, 10 option-name and option-value
    // lists, 5 defaults; the file can only grow them, argKinds aside.
    event.argNames.assign(11, std::string());
    event.argKinds.assign(10, 0);
    event.argOptionNames.assign(10, std::vector<std::string>());
    event.argOptionValues.assign(10, std::vector<std::int32_t>());
    event.argDefaults.assign(5, 0);

    const std::uint8_t start = in.ReadByte();
    if (in.overrun || start == 0)
        return false;
    event.id = in.ReadInt32();
    event.trigger = in.ReadByte();
    event.conditionId = in.ReadInt32();
    event.conditionValue = in.ReadInt32();
    event.option1 = in.ReadByte();
    event.option2 = in.ReadByte();
    event.name = in.ReadText();

    std::int32_t commandCount = 0;
    if (!MapData_ReadCommandList(event.commands, commandCount))
        return false;

    const std::int32_t extraCount = in.ReadInt32();
    if (!in.ReadByteBlock(extraCount, event.extraBytes))
        return false;
    // A note text follows only when the extra block holds at least one byte.
    if (extraCount >= 1)
        event.note = in.ReadText();

    // After section 1: 0x8E ends the record, 0x8F and 0x90 open section 2; any other
    // value but 0 warns and opens section 2 all the same.
    const std::uint8_t afterFirst = in.ReadByte();
    if (in.overrun || afterFirst == 0)
        return false;
    if (afterFirst == 0x8E)
        return true;
    if (afterFirst != 0x8F && afterFirst != 0x90)
        ShowVersionWarning();

    if (!ReadSection2(event))
        return false;
    // Each section byte decides whether the next section is read; End or Fail ends the record
    // here.
    SectionEnd next = ReadSectionByte(2);
    if (next != SectionEnd::Next)
        return next == SectionEnd::End;

    event.storedNumber = in.ReadInt32();
    // The file gives no count: one text is read for each entry selfNames already holds.
    for (std::string& selfName : event.selfNames)
        selfName = in.ReadText();
    if (in.overrun)
        return false;
    next = ReadSectionByte(3);
    if (next != SectionEnd::Next)
        return next == SectionEnd::End;

    event.memo = in.ReadText();
    if (in.overrun)
        return false;
    next = ReadSectionByte(4);
    if (next != SectionEnd::Next)
        return next == SectionEnd::End;

    event.returnName = in.ReadText();
    event.returnSlot = in.ReadInt32();
    if (in.overrun)
        return false;
    return ReadSectionByte(5) == SectionEnd::End;
}

// Replaces CommonEventList from EngineSettings.dataFolderName followed by name; returns 1 on
// success and 0 otherwise, with a box for a file that cannot be opened or is broken.
int CommonEv_LoadFile(const std::string& name)
{
    const std::string path = EngineSettings.dataFolderName + name;
    std::vector<std::uint8_t> storage;
    const DataFileLoadResult loaded = DataFile_ReadWhole(path, storage);
    if (loaded == DataFileLoadResult::OpenFailed) {
        const std::string title = MsgCat_Lookup(u"読み込みエラー");
        DataFile_NoteUnreadable(path);
        App_ShowMessageBox(title, MsgCat_Lookup(u"コモンイベントデータの読み込みに失敗しました"));
        return 0;
    }

    DataFileCursorRecord& in = DataFileCursor;
    DataFileCursorRelease release;

    // A read error and a body DataFile_OpenBody rejects both get the broken-file box.
    if (loaded != DataFileLoadResult::Ok || !DataFile_OpenBody(CommonEventPlainFlag, path.c_str())) {
        ReportBrokenFile(path);
        return 0;
    }
    const std::uint8_t version = in.ReadByte();
    if (in.overrun || (version != 0x8F && version != 0x90 && version != 0xC9))
        return 0;

    const std::int32_t count = in.ReadInt32();
    // Each record takes at least MinRecordBytes (34), so a count the file cannot hold empties the
    // list before anything is allocated.
    if (in.overrun || !in.CanHold(count, MinRecordBytes)) {
        CommonEventList_Resize(0);
        ReportBrokenFile(path);
        return 0;
    }
    CommonEventList_Resize(count);
    for (std::int32_t i = 0; i < count; ++i) {
        CommonEvent& event = CommonEventList[static_cast<std::size_t>(i)];
        const bool read = CommonEvent_Read(event);
        // The list index always becomes the id, whatever the record said, even for a record that
        // failed.
        event.id = i;
        // On failure the list keeps the size count: events before i are read and the rest keep
        // what they held.
        if (!read) {
            ReportBrokenFile(path);
            return 0;
        }
    }

    const std::uint8_t terminator = in.ReadByte();
    if (in.overrun || (terminator != 0x8F && terminator != 0x90))
        return 0;
    // Checked only after the terminator; its result does not change the return value.
    DataFile_CheckBodySum(path.c_str());
    return 1;
}

// Returns the number of events inserted, or -1 for a file that cannot be read, an unknown first
// integer, a negative first, a count the file or int32 cannot hold, or any broken record; on -1
// the list is untouched.
int CommonEv_InsertFromFile(const std::string& path, std::int32_t first)
{
    std::vector<std::uint8_t> storage;
    if (DataFile_ReadWhole(path, storage) != DataFileLoadResult::Ok)
        return -1;
    DataFileCursorRecord& in = DataFileCursor;
    DataFileCursorRelease release;

    const std::int32_t magic = in.ReadInt32();
    if (in.overrun)
        return -1;
    // The first integer chooses how the cursor treats the texts: code page for one value, UTF-8
    // for the other.
    if (magic == CommonExportMagicCodePage)
        in.textIsUtf8 = 0;
    else if (magic == CommonExportMagicUtf8)
        in.textIsUtf8 = 1;
    else
        return -1;

    const std::int32_t count = in.ReadInt32();
    // Summed in 64 bits so the check cannot overflow: first 2147483000 with count 1000 is
    // rejected.
    if (in.overrun || first < 0 || !in.CanHold(count, MinRecordBytes) ||
        static_cast<std::int64_t>(first) + count > INT32_MAX)
        return -1;
    // Every record is read before the list changes: a file that breaks off inside a
    // record adds nothing, rather than events cut short or left empty.
    std::vector<CommonEvent> read(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i) {
        CommonEvent& event = read[static_cast<std::size_t>(i)];
        if (!CommonEvent_Read(event))
            return -1;
        event.id = first + i;
    }
    const std::int32_t end = first + count;
    // Grows, never shrinks: with 10 events, first 12 and count 3 the list becomes 15 long, events
    // 10 and 11 default, 12 to 14 replaced.
    if (CommonEventList.size() < static_cast<std::size_t>(end))
        CommonEventList_Resize(end);
    for (std::int32_t i = 0; i < count; ++i)
        CommonEventList[static_cast<std::size_t>(first + i)] = std::move(read[static_cast<std::size_t>(i)]);
    return count;
}
