// The information page of test play. Everything it lists is read from the running game
// at the moment it is drawn; it keeps no state of its own.

#include "services/DebugInfoPage.h"

#include <string>

#include "data/Database.h"
#include "data/EngineSettings.h"
#include "graphics/GraphicCache.h"
#include "interpreter/CommonEventAutoStart.h"
#include "interpreter/EventInterpreter.h"
#include "interpreter/EventPosition.h"
#include "map/GameSystemState.h"
#include "map/MapState.h"
#include "messages/MessageCatalogue.h"
#include "picture/Picture.h"
#include "services/DebugOverlay.h"
#include "services/SoundManager.h"

namespace {

// Layout in pixels: rows 12 apart; id and parallel-event columns 60 apart; 10 picture ids per row;
// 4 chain levels per line.
constexpr int LineStep = 12;
constexpr int IdColumnStep = 60;
constexpr int IdsPerRow = 10;
constexpr int ChainLevelsPerLine = 4;

// Every drawing helper here does nothing when its overlay hook is null, so the page draws nothing
// without the overlay library.
void Text(int x, int y, const std::string& text, int red, int green, int blue)
{
    if (DbgOverlayLibrary.DrawText != nullptr)
        DbgOverlayLibrary.DrawText(x, y, text.c_str(), red, green, blue);
}

void White(int x, int y, const std::string& text)
{
    Text(x, y, text, 255, 255, 255);
}

void Box(int x1, int y1, int x2, int y2)
{
    if (DbgOverlayLibrary.RenderRectangle != nullptr)
        DbgOverlayLibrary.RenderRectangle(x1, y1, x2, y2, 0, 0, 0, 1);
}

void Blend(int mode, int param)
{
    if (DbgOverlayLibrary.ChangeBlendMode != nullptr)
        DbgOverlayLibrary.ChangeBlendMode(mode, param);
}

// Entries whose handle is 0 are not counted, across every sound kind.
int LoadedSoundCount()
{
    int count = 0;
    for (const auto& kind : Sound.entryHandle)
        for (const auto& [entry, handle] : kind)
            if (handle != 0)
                ++count;
    return count;
}

}  // namespace

std::vector<std::string> Dbg_InfoChainLevels(const EventInterpreter& top)
{
    std::vector<std::string> levels;
    const std::string commonMark = MsgCat_Lookup(u" ｺﾓﾝ");
    for (const EventInterpreter* level = &top; level != nullptr;
         level = level->children.empty() ? nullptr : &level->children.front()) {
        const bool mapEvent = level->eventId != -1;
        const bool common = level->commonEventId != -1;
        const std::int32_t line = level->children.empty() ? level->line : level->line - 1;
        levels.push_back(Ev_FormatText(
            "<%s%s%s%s %d行>", {std::string(mapEvent ? "Ev" : ""),
                               mapEvent ? std::to_string(level->eventId) : std::string(),
                               common ? commonMark : std::string(),
                               common ? std::to_string(level->commonEventId) : std::string(), line}));
    }
    return levels;
}

void Dbg_DrawInfoPage()
{
    const int width = EngineSettings.screenWidth;
    const int height = EngineSettings.screenHeight;
    if (DbgOverlayLibrary.ChangeDrawBright != nullptr)
        DbgOverlayLibrary.ChangeDrawBright(255, 255, 255);
    // The whole screen is covered by a box drawn in blend mode 1 at 180; mode 0 at 255 is then
    // restored for the text.
    Blend(1, 180);
    Box(0, 0, width, height);
    Blend(0, 255);
    if (DbgOverlayLibrary.SetDefaultFont != nullptr)
        DbgOverlayLibrary.SetDefaultFont(MsgCat_Lookup(u"Meiryo"), 11, 2, 5);

    MapState& map = Map_Current();
    const int graphs = DbgOverlayLibrary.CountGraphHandles != nullptr ? DbgOverlayLibrary.CountGraphHandles() : 0;
    White(0, 0,
          Ev_FormatText(
              MsgCat_Lookup(u"[デバッグデータ]　　[ピクチャ %d(画像数%d)] ｽﾌﾟﾗｲﾄ数 %d / [音声数 %d]/ 現在マップ %d"),
              {static_cast<std::int32_t>(Pictures.pictures.size()),
               static_cast<std::int32_t>(PictureImageCache.names.size()), graphs, LoadedSoundCount(),
               map.mapNumber}));

    // Running parallel common events: id and line.
    int y = 22;
    Text(0, y, MsgCat_Lookup(u"[実行中並列コモン]"), 255, 120, 120);
    // Entries start after the label at x 120, each 60 apart. An entry wraps to x 0 on a new row
    // once x passes width - 50. Only slots with an interpreter are shown, with the first
    // interpreter's line.
    int x = 120;
    for (const CommonEventSlot& slot : map.autoStart) {
        if (slot.interpreters.empty())
            continue;
        Text(x, y, Ev_FormatText("%d(%d),", {slot.commonEventIndex, slot.interpreters.front().line}), 255, 120,
             120);
        x += IdColumnStep;
        if (x > width - 50) {
            x = 0;
            y += LineStep;
        }
    }

    // The running event's chain, four levels a line.
    y += 15;
    White(0, y, MsgCat_Lookup(u"[実行中イベント]"));
    // With six levels, the first line holds levels 0–3 from x 120 and the second holds levels 4–5
    // from x 10. y only advances between lines.
    if (!Ev_IsIdle(SystemState.commonInterpreter)) {
        const std::vector<std::string> levels = Dbg_InfoChainLevels(SystemState.commonInterpreter);
        std::string line;
        int lineX = 120;
        for (std::size_t k = 0; k < levels.size(); ++k) {
            if (k % ChainLevelsPerLine != 0)
                line += " -> ";
            line += levels[k];
            if (k % ChainLevelsPerLine == ChainLevelsPerLine - 1 || k + 1 == levels.size()) {
                White(lineX, y, line);
                line.clear();
                lineX = 10;
                if (k + 1 != levels.size())
                    y += LineStep;
            }
        }
    }

    // The cache names, the sound names, then the music and SE file names follow one per row down
    // the left column. Nothing limits the rows to the screen height.
    y += 22;
    White(0, y, MsgCat_Lookup(u"[読込ピクチャ]"));
    for (const std::string& name : PictureImageCache.names) {
        y += LineStep;
        White(0, y, name);
    }

    y += LineStep;
    White(0, y, MsgCat_Lookup(u"[読込サウンド]"));
    for (std::size_t kind = 0; kind < Sound.entryHandle.size(); ++kind) {
        for (const auto& [entry, handle] : Sound.entryHandle[kind]) {
            if (handle == 0)
                continue;
            y += LineStep;
            // The sound's name is read from the system database with type kind + 1 and the entry
            // number.
            White(0, y, Db_GetString(SystemDatabase, static_cast<std::int32_t>(kind) + 1, entry, 0));
        }
    }
    for (const auto* files : {&MusicFileHandles, &SeFileHandles}) {
        for (const auto& [name, handle] : *files) {
            y += LineStep;
            White(0, y, name);
        }
    }

    // Sprite names fill a second column at x 320 from y 76, independent of the left column's y.
    White(320, 62, MsgCat_Lookup(u"[読込スプライト]"));
    int spriteY = 76;
    for (const auto& [name, index] : GraphicCache.names) {
        White(320, spriteY, name);
        spriteY += LineStep;
    }

    // The lower band, from y 300 down, is darkened again at 120. Picture ids then fill rows of 10
    // from y 322, in list order.
    Blend(1, 120);
    Box(0, 300, width, height);
    Blend(0, 255);
    int idX = 0;
    int idY = 322;
    for (std::size_t k = 0; k < Pictures.pictures.size(); ++k) {
        if (k != 0 && k % IdsPerRow == 0) {
            idX = 0;
            idY += LineStep;
        }
        White(idX, idY, Ev_FormatText("%d,", {Pictures.pictures[k].id}));
        idX += IdColumnStep;
    }
}
