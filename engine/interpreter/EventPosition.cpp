// The running place in the event scripts, and the watched writes of numbers and strings.

#include "interpreter/EventPosition.h"

#include <cstdio>

#include "data/DataFile.h"
#include "data/Database.h"
#include "data/TextUtil.h"
#include "interpreter/EventInterpreter.h"
#include "interpreter/InterpreterServices.h"
#include "interpreter/VariableStore.h"
#include "messages/MessageCatalogue.h"

// The debug output of test play. Ev_AppendDebugLine fills its text and sets changed, and
// LogWatchedWrite reads its level and valueWatches.
EvDebugOutputState EvDebugOutput;

namespace {


// Erases every occurrence by searching again from the same offset after each erase, so text that
// closes up after a removal is still caught: removing "\r\n" from "a\r\nb\r\n" gives "ab".
std::string RemoveAll(std::string text, const std::string& what)
{
    std::size_t at = 0;
    while ((at = text.find(what, at)) != std::string::npos) {
        text.erase(at, what.size());
    }
    return text;
}

// Logs only at debug level 1 or more and only for a watched absolute ID. The message, a line end
// with an indent, and the place suffix form one appended entry that shows as two lines.
void LogWatchedWrite(std::int32_t id, const std::string& shown)
{
    if (EvDebugOutput.level < 1 || EvDebugOutput.valueWatches.empty() ||
        EvDebugOutput.valueWatches.count(id) == 0) {
        return;
    }
    std::string line = Ev_Message(u"# ValWatch=>  %d = %s", {id, shown});
    line += "\r\n    ";
    line += Ev_DebugPlaceSuffix();
    Ev_AppendDebugLine(line);
}

}  // namespace

// A failed conversion (null) still appends the line end and marks the output changed, so an empty
// line appears in its place.
void Ev_AppendDebugLine(const std::string& utf8Line)
{
    const char* converted = Str_Utf8ToCodePage(utf8Line.c_str(), DataFile_TextLocaleName());
    EvDebugOutput.text += converted != nullptr ? converted : "";
    EvDebugOutput.text += "\r\n";
    EvDebugOutput.changed = true;
}

void Ev_InstallPositionText()
{
    // After this, a database error report calls Ev_PositionText and names the place that is
    // running at the time of the report.
    Db_PositionText = &Ev_PositionText;
}

// Each %d or %s takes the next argument whatever its kind: a text argument gives its string and a
// number gives its decimal form, so "%d%%" with {5} gives "5%". Once the arguments run out, the
// '%' is kept and the letter after it is copied on the next pass, so the specifier stays as
// written.
std::string Ev_FormatText(const char* format, std::initializer_list<EvFormatArg> args)
{
    std::string out;
    if (format == nullptr) {
        return out;
    }
    auto next = args.begin();
    for (const char* p = format; *p != '\0'; ++p) {
        if (*p != '%') {
            out += *p;
            continue;
        }
        const char kind = p[1];
        if (kind == '%') {
            out += '%';
            ++p;
        } else if ((kind == 'd' || kind == 's') && next != args.end()) {
            if (next->isText) {
                out += next->text != nullptr ? *next->text : std::string();
            } else {
                out += std::to_string(next->number);
            }
            ++next;
            ++p;
        } else {
            out += '%';
        }
    }
    return out;
}

std::string Ev_Message(const char16_t* key, std::initializer_list<EvFormatArg> args)
{
    return Ev_FormatText(MsgCat_Lookup(key), args);
}

// The running interpreter's triple wins over Ev_Position, and an ID of -1 leaves that part out.
// The caller part needs both a parent and the location hook, and its line ends are stripped so the
// report stays on one line.
std::string Ev_PositionText()
{
    std::string text = MsgCat_Lookup(u"処理地点:【");
    const EventInterpreter* interpreter = RunningInterpreter;
    const std::int32_t eventId = interpreter != nullptr ? interpreter->eventId : Ev_Position.eventId;
    const std::int32_t commonEventId = interpreter != nullptr ? interpreter->commonEventId : Ev_Position.commonEventId;
    const std::int32_t line = interpreter != nullptr ? interpreter->line : Ev_Position.line;
    if (eventId != -1) {
        text += Ev_Message(u"マップEv %d ", {eventId});
    }
    if (commonEventId != -1) {
        text += Ev_Message(u"コモンEv %d ", {commonEventId});
    }
    text += Ev_Message(u"行 %d 】", {line});
    if (interpreter != nullptr && interpreter->parent != nullptr && EvServices.Dbg_FormatEventLocation != nullptr) {
        text += "       <=[ ";
        text += RemoveAll(EvServices.Dbg_FormatEventLocation(*interpreter->parent, 1), "\r\n");
        text += " ]";
    }
    return text;
}

// Always reads Ev_Position, even while an interpreter runs. The map part uses a fixed format
// rather than a catalogue row.
std::string Ev_DebugPlaceSuffix()
{
    std::string text = " -->[";
    if (Ev_Position.eventId != -1) {
        text += Ev_FormatText("MapEv%d/", {Ev_Position.eventId});
    }
    if (Ev_Position.commonEventId != -1) {
        text += Ev_Message(u"ｺﾓﾝ%d/", {Ev_Position.commonEventId});
    }
    text += Ev_Message(u"%d行]", {Ev_Position.line});
    return text;
}

// IDs 1,100,000 to 1,199,999 are refused only when the writer has no map event (eventId -1).
// Otherwise the watch check uses the absolute ID, because the watch sets hold absolute IDs. The
// map override is set before the write.
void Ev_LogIntWatch(const EventInterpreter& interpreter, std::int32_t id, std::int32_t value)
{
    if (id >= 1100000 && id <= 1199999 && interpreter.eventId == -1) {
        Ev_ShowError(true,
                     Ev_Message(u"マップEvのセルフ変数に格納しようとしましたが、呼出元マップEvがありませんでした => %d",
                                {id}),
                     Ev_PositionText(), "");
        return;
    }
    const std::int32_t absolute = Ev_MakeAbsoluteId(interpreter, id, true);
    LogWatchedWrite(absolute, std::to_string(value));
    Ev_SetMapOverride(interpreter);
    Var_SetInt(absolute, value);
}

// Has no refusal of the map-event self range; every string is logged if watched and then written.
void Ev_LogStringWatch(const EventInterpreter& interpreter, std::int32_t id, const std::string& text)
{
    const std::int32_t absolute = Ev_MakeAbsoluteId(interpreter, id, false);
    LogWatchedWrite(absolute, text);
    Ev_SetMapOverride(interpreter);
    Var_SetString(absolute, text);
}
