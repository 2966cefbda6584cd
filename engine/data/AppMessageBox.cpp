/*
 * Passes the engine's reports to the platform layer. Captions, texts and folder paths are
 * converted from UTF-8 to UTF-16 for MessageBoxW and the Platform report functions. A count of the
 * boxes shown lets start-up tell whether a load already explained its failure.
 */
#include "data/AppMessageBox.h"

#include "Win32Platform.h"
#include "Win32User.h"
#include "data/TextUtil.h"

namespace {
int ShownBoxes = 0;
}

void App_ShowMessageBox(const std::string& caption, const std::string& text, AppBoxButtons buttons)
{
    // Counted before MessageBoxW opens the box, so the count already includes a box the player has
    // not yet closed.
    ++ShownBoxes;
    // Copies: the conversions share one ring of results.
    const std::u16string wideText = Str_Utf8ToWide(text.c_str());
    const std::u16string wideCaption = Str_Utf8ToWide(caption.c_str());
    MessageBoxW(nullptr, wideText.c_str(), wideCaption.c_str(),
                buttons == AppBoxButtons::OkCancel ? MB_OKCANCEL : MB_OK);
}

int App_MessageBoxCount()
{
    return ShownBoxes;
}

void App_SetReportFolders(const std::string& dataFolderPath, const std::string& exeFolder)
{
    // Data folder first, then game folder: the order in which the copies try them.
    Platform::SetUserTextFolders(
        {std::u16string(Str_Utf8ToWide(dataFolderPath.c_str())), std::u16string(Str_Utf8ToWide(exeFolder.c_str()))});
}

void App_NoteReportCause(const std::string& line)
{
    Platform::NoteReportCause(line);
}

void App_ForgetReportCauses()
{
    Platform::ForgetReportCauses();
}

void App_WriteReportCopy(const std::string& text)
{
    Platform::WriteReportCopy(u"", std::u16string(Str_Utf8ToWide(text.c_str())));
}
