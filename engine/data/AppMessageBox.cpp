#include "data/AppMessageBox.h"

#include "Win32User.h"
#include "data/TextUtil.h"

namespace {
int ShownBoxes = 0;
}

void App_ShowMessageBox(const std::string& caption, const std::string& text, AppBoxButtons buttons)
{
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
