/*
 * Builds the window title from message-catalogue templates: the lookup gives the text in the
 * message language, then each placeholder is replaced by a game text, a row of gauge cells or the
 * software-mode mark. App_UpdateWindowTitle hands that text to the window.
 */
#include "app/WindowTitle.h"

#include "MdSystem.h"
#include "MdWindow.h"
#include "data/BasicGameData.h"
#include "data/EngineSettings.h"
#include "data/FileUtil.h"
#include "messages/MessageCatalogue.h"

namespace {

// "Game.dat" text shown after the game title.
constexpr int TitleAdditionText = 1;

std::string GameText(int index)
{
    // A negative index turns into a very large size here, so it falls outside the texts and gives
    // an empty string, like any index past the end.
    const std::size_t at = static_cast<std::size_t>(index);
    return at < BasicGameData.texts.size() ? BasicGameData.texts[at] : std::string();
}

}  // namespace

std::string App_WindowTitleText(int step)
{
    if (step == -1) {
        std::string title = MsgCat_Lookup(u"<TITLE><TITLE_PLUS>　 <SOFT>　 F4:画面変更 / F8:情報変更");
        title = Str_ReplaceAll(title, "<TITLE>", GameText(BasicGameData_TextTitle));
        title = Str_ReplaceAll(title, "<TITLE_PLUS>", GameText(TitleAdditionText));
        return Str_ReplaceAll(title, "<SOFT>", "");
    }
    // For example, step 7 fills all four cells, step -3 fills none, and step 2 gives "■ ■ □ □ ".
    const int filled = step < 0 ? 0 : (step > 4 ? 4 : step);
    std::string text = MsgCat_Lookup(u"起動中です、初期化処理を行っています");
    text += " <GUAGE>";
    text += "  <SOFT>";
    std::string gauge;
    for (int cell = 0; cell < 4; ++cell) {
        gauge += MsgCat_Lookup(cell < filled ? u"■ " : u"□ ");
    }
    text = Str_ReplaceAll(text, "<GUAGE>", gauge);
    return Str_ReplaceAll(text, "<SOFT>", EngineSettings.softMode >= 1 ? MsgCat_Lookup(u"【ソフトウェアモード】") : "");
}

void App_UpdateWindowTitle(int step)
{
    const std::string text = App_WindowTitleText(step);
    MdLib::SetWindowTitleText(text.c_str());
    // Only the start-up steps pump messages; the game-title form is set without processing the
    // window's queue.
    if (step != -1) {
        MdLib::PumpWindowMessages();
    }
}
