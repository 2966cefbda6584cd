#pragma once

// The game's common events: shared scripts numbered from 0, kept in one process-wide
// list. They are loaded at every restart from "BasicData/CommonEvent.dat"; the call-by-
// name command can add more at run time from a ".common" export file.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "data/EventCommand.h"

struct CommonEvent {
    std::int32_t id = 0;
    std::string name;
    std::u16string nameWide;
    // Low nibble: how the event starts (1 parallel, 2 on its condition, 3 always); high
    // nibble: the comparison of the condition (the codes of the page conditions).
    std::uint8_t trigger = 0x20;
    std::int32_t conditionId = 2000000;
    std::int32_t conditionValue = 0;
    std::uint8_t option1 = 0;
    std::uint8_t option2 = 0;
    std::vector<EventCommand> commands{EventCommand{}};
    std::vector<std::uint8_t> extraBytes{0};
    std::string note;
    std::u16string noteWide;
    std::vector<std::string> argNames = std::vector<std::string>(11);
    std::vector<std::u16string> argNamesWide = std::vector<std::u16string>(11);
    std::vector<std::uint8_t> argKinds = std::vector<std::uint8_t>(10, 0);
    std::vector<std::vector<std::string>> argOptionNames = std::vector<std::vector<std::string>>(10);
    std::vector<std::vector<std::u16string>> argOptionNamesWide = std::vector<std::vector<std::u16string>>(10);
    std::vector<std::vector<std::int32_t>> argOptionValues = std::vector<std::vector<std::int32_t>>(10);
    std::vector<std::int32_t> argDefaults = std::vector<std::int32_t>(5, 0);
    std::vector<std::string> selfNames = std::vector<std::string>(100);
    std::vector<std::u16string> selfNamesWide = std::vector<std::u16string>(100);
    std::int32_t storedNumber = 0;
    std::string memo;
    std::u16string memoWide;
    // The common-self slot whose value the event returns to its caller; -1: none.
    std::int32_t returnSlot = -1;
    std::string returnName;
    std::u16string returnNameWide;
};

// The common-event list; index = common-event number.
extern std::vector<CommonEvent> CommonEventList;

// The common-event name map: name -> number, rebuilt by every restart pass after the
// common events are loaded (a later event of the same name wins). The call-by-name
// command reads it.
extern std::map<std::string, std::int32_t> CommonEventNameIndex;
// Fills the index anew from the list (unnamed events are left out).
void CommonEventNameIndex_Rebuild();

// Grows the list with new default events or shrinks it (n below 0 counts as 0).
void CommonEventList_Resize(std::int32_t n);
void CommonEvent_Destroy(CommonEvent& event);

// One record from the DataFileCursor. True when it was read (possibly after a version
// warning); false when it is corrupt or the data ends inside it.
bool CommonEvent_Read(CommonEvent& event);

// Loads the list from a file named relative to the data folder ("BasicData/CommonEvent.dat").
// 1 on success, 0 on failure; a failed sum test ends the process.
int CommonEv_LoadFile(const std::string& name);

// Reads a ".common" export file into the list from number first on (growing the list,
// never shrinking it). The number of events read, or -1 when the file cannot be opened,
// has no valid magic, gives a count that the file cannot hold or breaks off inside a
// record (the list is then left as it was).
int CommonEv_InsertFromFile(const std::string& path, std::int32_t first);

// The magic numbers of ".common" files.
inline constexpr std::int32_t CommonExportMagicCodePage = 0x030C386C;
inline constexpr std::int32_t CommonExportMagicUtf8 = 0x030C386D;
