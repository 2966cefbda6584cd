// Event command 260 prepares a download: texts expanded in the running event's context,
// the URL and POST data converted and encoded as the option word says, the target checked
// against the game folder, and the request handed to the download job. An event that
// waits keeps the job's serial number; the frame driver lets it go on once that job has
// ended.

#include "services/EvCmdDownload.h"

#include <string>
#include <vector>

#include "data/BasicGameData.h"
#include "data/DataFile.h"
#include "data/EventCommand.h"
#include "data/FileUtil.h"
#include "data/TextUtil.h"
#include "interpreter/EventDispatcher.h"
#include "interpreter/EventInterpreter.h"
#include "interpreter/EventPosition.h"
#include "interpreter/InterpreterServices.h"
#include "interpreter/TextCode.h"
#include "interpreter/VariableStore.h"
#include "services/HttpDownload.h"

namespace {

std::string Expand(const EventInterpreter& I, const std::string& text)
{
    return Ev_ExpandText(text, I.eventId, I.commonEventId, I.mapId, true, false, nullptr, nullptr, false);
}

std::string StringAt(const EventCommand& command, std::size_t index)
{
    return index < command.strings.size() ? command.strings[index] : std::string();
}

std::string ToDataCodePage(const std::string& text)
{
    return Str_Utf8ToCodePage(text.c_str(), DataFile_TextLocaleName());
}

}  // namespace

bool EvCmd_Download(EventInterpreter& I)
{
    if (I.currentCommand == nullptr)
        return true;
    const EventCommand& command = *I.currentCommand;
    const std::vector<std::int32_t>& args = command.args;
    std::int32_t resultVariable = EvCmd_Arg(args, 2);
    if (resultVariable == EvDownload_Disabled)
        return true;

    const std::int32_t flags = EvCmd_Arg(args, 1);
    const bool hasOptions = args.size() >= 4;
    const std::int32_t options = hasOptions ? args[3] : 0;
    // The options that keep texts as they are count only for data that is UTF-8.
    const bool utf8Data = BasicData_ChipLayoutFlag();

    std::string url = Expand(I, StringAt(command, 0));
    const std::string target = TextCode_SequencesToText(Expand(I, StringAt(command, 1)));
    const bool wait = (flags & EvDownload_Wait) != 0;
    if (resultVariable >= VarId_RelativeCommonSelfBase && resultVariable <= VarId_RelativeCommonSelfBase + 99999)
        resultVariable = static_cast<std::int32_t>(15000000 + static_cast<std::int64_t>(I.commonEventId) * 100 +
                                                   resultVariable % 100);

    if (!(hasOptions && (options & EvDownload_KeepUrlUtf8) != 0 && utf8Data))
        url = ToDataCodePage(url);
    const bool convertAnswer = !(hasOptions && (options & EvDownload_KeepAnswer) != 0 && utf8Data);

    bool post = false;
    std::string postData;
    if (hasOptions) {
        if ((options & EvDownload_EncodeQuery) != 0) {
            const std::size_t question = url.find('?');
            if (question != std::string::npos)
                url = url.substr(0, question + 1) + Str_PercentEncode(url.substr(question + 1));
        }
        if ((options & EvDownload_Post) != 0 && command.strings.size() >= 3) {
            post = true;
            postData = TextCode_SequencesToText(Expand(I, command.strings[2]));
            if (!((options & EvDownload_KeepPostUtf8) != 0 && utf8Data))
                postData = ToDataCodePage(postData);
            if ((options & EvDownload_EncodePost) != 0)
                postData = Str_PercentEncode(postData);
        }
    }

    if (!File_IsSafeRelativePath(target.c_str(), 1)) {
        Ev_ShowError(true, Ev_Message(u"エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)"),
                     target, Ev_PositionText());
        return true;
    }

    if (!Net_StartDownload(url, target, (flags & EvDownload_NoFile) != 0, resultVariable, post, postData,
                           convertAnswer)) {
        Ev_ShowError(true, Ev_Message(u"前のインターネット接続が未終了です、以下のURLに接続できませんでした"),
                     StringAt(command, 0), "");
        return true;
    }
    DownloadJob.eventContext = {I.eventId, I.commonEventId, I.mapId};
    if (wait && Net_DownloadRunning(DownloadJob.serial))
        I.downloadWait = DownloadJob.serial;
    return true;
}

void EvCommands_RegisterDownload()
{
    EvHandlers.EvCmd_Download = &EvCmd_Download;
}
