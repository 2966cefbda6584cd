#pragma once

// The place in the event scripts where something happens, for every error report of the
// engine, and the two writes through which event commands store numbers and strings into
// variables: they make the variable ID relative to the writing interpreter, log the write
// into the debug output when the variable is watched (test play), and write it through
// the variable store.
//
// Main thread only.

#include <cstdint>
#include <initializer_list>
#include <set>
#include <string>

struct EventInterpreter;

// The debug output of test play: its level (1 or more while the debug output window is
// in use), the text it shows (in the data code page) with its changed flag, and the sets
// of watched variable IDs (absolute) and picture numbers.
struct EvDebugOutputState {
    int level = 0;
    std::string text;
    bool changed = false;
    std::set<std::int32_t> valueWatches;
    std::set<std::int32_t> pictureWatches;
};
extern EvDebugOutputState EvDebugOutput;

// Appends a line (UTF-8, written in the data code page) and its line end to the debug
// output's text, and marks it changed.
void Ev_AppendDebugLine(const std::string& utf8Line);

// The running place: "処理地点:【", the map event, the common event and the line of the
// current interpreter (or of the position triple when there is none), and the location
// of its callers. UTF-8.
std::string Ev_PositionText();

// Makes the databases' error reports (and through them the variable store's) name the
// running place; done when the game-system interpreter is (re)started.
void Ev_InstallPositionText();

// The place as the debug output appends it: " -->[MapEv%d/ｺﾓﾝ%d/%d行]" from the
// position triple (parts of absent events left out), UTF-8.
std::string Ev_DebugPlaceSuffix();

// Writes a number through the interpreter-relative ID, logging it when it is watched. A
// self variable of "this" map event written from a run without a map event is reported
// and not written.
void Ev_LogIntWatch(const EventInterpreter& interpreter, std::int32_t id, std::int32_t value);
// The same for a string (the 1,100,000 range is passed on unchanged).
void Ev_LogStringWatch(const EventInterpreter& interpreter, std::int32_t id, const std::string& text);

// Formats a catalogue text: each %d takes the next number, each %s the next text, %%
// gives %. A specifier without an argument left stays as written, so a catalogue row
// can never read past its arguments.
struct EvFormatArg {
    EvFormatArg(std::int32_t value) : isText(false), number(value) {}
    EvFormatArg(std::int64_t value) : isText(false), number(value) {}
    EvFormatArg(const std::string& value) : isText(true), text(&value) {}
    bool isText;
    std::int64_t number = 0;
    const std::string* text = nullptr;
};
std::string Ev_FormatText(const char* format, std::initializer_list<EvFormatArg> args);
// The catalogue text of a key (MsgCat_Lookup), formatted.
std::string Ev_Message(const char16_t* key, std::initializer_list<EvFormatArg> args = {});
