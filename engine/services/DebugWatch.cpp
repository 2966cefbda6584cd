// The watch pages, the text copy and the debug log of test play. The page texts are built
// by plain functions from the game's records, so that what a page says can be checked
// without drawing it; the loops only lay those texts out and wait for keys.

#include "services/DebugWatch.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "MdBaseImage.h"
#include "MdGraphics.h"
#include "MdGraphicsDraw.h"
#include "MdGraphicsScreen.h"
#include "MdWindow.h"
#include "Win32Shell.h"
#include "data/Database.h"
#include "data/EngineSettings.h"
#include "data/ErrorLog.h"
#include "data/FileUtil.h"
#include "data/TextUtil.h"
#include "interpreter/EventDispatcher.h"
#include "interpreter/EventInterpreter.h"
#include "interpreter/EventPosition.h"
#include "interpreter/TextCode.h"
#include "interpreter/VariableStore.h"
#include "map/GameSystemState.h"
#include "map/RuntimeState.h"
#include "messages/MessageCatalogue.h"
#include "picture/Picture.h"
#include "picture/PictureQuery.h"
#include "services/DebugKeys.h"
#include "services/DebugOverlay.h"
#include "services/Input.h"
#include "text/ChoiceWindow.h"

// Filled at static start with the library's own functions; start-up and tests may replace entries,
// and every wrapper below checks its entry, so a null entry just skips that step.
DbgWatchCalls DbgWatchLibrary = DbgWatch_LibraryCalls();
// Holds what outlives one opening of a page: the picture list's remembered page and the watch's
// horizontal scroll.
DbgWatchState DbgWatch;

namespace {

// Every poll waits this long, so HoldPolls of 12 means a held key repeats a page step after about
// 200 ms, and WatchHoldFrames of 30 after about half a second, plus the time the pump takes.
constexpr int PollMs = 16;
constexpr int HoldPolls = 12;
constexpr int WatchHoldFrames = 30;
// The watch's column step; the page width is rounded down to whole columns of this size.
constexpr int ColumnWidth = 320;
constexpr int EntryStep = 10;
constexpr std::size_t StringPictureCut = 150;
constexpr std::size_t WatchStringCut = 32;
// Database types 14 to 23 give the names and counts of the ten variable arrays of watch section 0.
constexpr int FirstVariableNameType = 14;
constexpr int VariableArrays = 10;
constexpr const char DebugLogName[] = "DebugLog.txt";

// ---- drawing through the overlay's and the keys' calls ----

void Text(int x, int y, const std::string& text, int red, int green, int blue)
{
    // Each drawing helper calls its entry only when it is set, so pages still run, without
    // drawing, when the drawing entries are null.
    if (DbgOverlayLibrary.DrawText != nullptr)
        DbgOverlayLibrary.DrawText(x, y, text.c_str(), red, green, blue);
}

void Box(int x1, int y1, int x2, int y2, int red, int green, int blue, int fill)
{
    if (DbgOverlayLibrary.RenderRectangle != nullptr)
        DbgOverlayLibrary.RenderRectangle(x1, y1, x2, y2, red, green, blue, fill);
}

void Blend(int mode, int param)
{
    if (DbgOverlayLibrary.ChangeBlendMode != nullptr)
        DbgOverlayLibrary.ChangeBlendMode(mode, param);
}

void Line(int x1, int y1, int x2, int y2, int red, int green, int blue)
{
    if (DbgWatchLibrary.RenderLine != nullptr)
        DbgWatchLibrary.RenderLine(x1, y1, x2, y2, red, green, blue);
}

void Present()
{
    if (DbgKeysLibrary.PresentBackBuffer != nullptr)
        DbgKeysLibrary.PresentBackBuffer();
}

// The page font: "Meiryo" (the catalogue's face), size 11, type 2, thickness 5.
void PageFont()
{
    if (DbgOverlayLibrary.SetDefaultFont != nullptr)
        DbgOverlayLibrary.SetDefaultFont(MsgCat_Lookup(u"Meiryo"), 11, 2, 5);
}

// Only the size is put back, to Dbg_DefaultFontSize, after PageFont switched the default font for
// a page.
void RestoreFontSize()
{
    if (DbgKeysLibrary.SetDefaultFontSize != nullptr)
        DbgKeysLibrary.SetDefaultFontSize(Dbg_DefaultFontSize);
}

// The captured screen under a black veil at alpha 190.
void Backdrop(int graph)
{
    // A graph of -1 means no captured screen; the black veil is still drawn over whatever is on
    // screen.
    if (graph != -1 && DbgWatchLibrary.DrawGraph != nullptr)
        DbgWatchLibrary.DrawGraph(graph);
    // The blend mode goes back to normal at 255 after the veil, so later page text is not drawn
    // translucent.
    Blend(1, 190);
    Box(0, 0, EngineSettings.screenWidth, EngineSettings.screenHeight, 0, 0, 0, 1);
    Blend(0, 255);
}

// One poll: the messages, then (unless the window closes) a 16 ms wait and the input.
// False when the window closes: the program ends.
bool Poll()
{
    // A non-zero pump answer means the window closes: the frame's command count is set to its
    // limit and the scene index to -1, and neither the wait nor the input update runs.
    if (DbgKeysLibrary.PumpWindowMessages != nullptr && DbgKeysLibrary.PumpWindowMessages() != 0) {
        Ev_CommandsThisFrame = Ev_CommandsPerFrameLimit;
        Runtime.sceneIndex = -1;
        return false;
    }
    if (DbgKeysLibrary.WaitMilliseconds != nullptr)
        DbgKeysLibrary.WaitMilliseconds(PollMs);
    if (DbgWatchLibrary.UpdateInput != nullptr)
        DbgWatchLibrary.UpdateInput();
    return true;
}

// If low exceeds high, low wins; for example Clamp(9, 0, 6) gives 6 and Clamp(-2, 0, 6) gives 0.
int Clamp(int value, int low, int high)
{
    return std::max(low, std::min(value, high));
}

// -1 marks "none" in a picture's location fields and prints as nothing.
std::string IdText(std::int32_t id)
{
    return id == -1 ? std::string() : std::to_string(id);
}

// ---- the picture list ----

int LineHeight()
{
    // The row height is 9 at tile size 16 and pixel scale 1, otherwise 10; each listed picture
    // takes four rows.
    return EngineSettings.tileSize == 16 && EngineSettings.pixelScale == 1 ? 9 : 10;
}

// Each query at Corner0X + 2k is corner k's x and the next is its y, both scaled into the small
// frame. On a 640-wide screen the x scale is 41/640, so a corner at x 320 lands at 570.
void DrawQuad(Picture& picture, int y)
{
    // The four corners drawn to scale in a 42-pixel frame at x 550.
    const int left = 550;
    const int right = 591;
    const int top = y;
    const int bottom = y + 30;
    Box(left, top, right, bottom, 155, 155, 155, 0);
    // The max with 1 keeps a zero screen size from dividing by zero.
    const double sx = static_cast<double>(right - left) / std::max(1, EngineSettings.screenWidth);
    const double sy = static_cast<double>(bottom - top) / std::max(1, EngineSettings.screenHeight);
    int px[4];
    int py[4];
    for (int k = 0; k < 4; ++k) {
        px[k] = left + static_cast<int>(Pic_Query(picture, PicQuery_Corner0X + 2 * k) * sx);
        py[k] = top + static_cast<int>(Pic_Query(picture, PicQuery_Corner0X + 2 * k + 1) * sy);
    }
    // The triangles (0,1,2) and (1,3,2) share the edge from 1 to 2, and the outline walks 0, 1, 3,
    // 2 so that it traces the border and not that shared edge.
    if (DbgWatchLibrary.RenderTriangle != nullptr) {
        DbgWatchLibrary.RenderTriangle(px[0], py[0], px[1], py[1], px[2], py[2], 105, 55, 55);
        DbgWatchLibrary.RenderTriangle(px[1], py[1], px[3], py[3], px[2], py[2], 105, 55, 55);
    }
    Line(px[0], py[0], px[1], py[1], 255, 105, 105);
    Line(px[1], py[1], px[3], py[3], 255, 105, 105);
    Line(px[3], py[3], px[2], py[2], 255, 105, 105);
    Line(px[2], py[2], px[0], py[0], 255, 105, 105);
}

// The frame is 30 high and keeps the screen's proportions: 800x600 gives left 500 (the width is
// not over 800) and width 800*30/600 = 40. The picture's last drawn rectangle is scaled by
// 30/height on both axes, filled at alpha 120, then outlined solid.
void DrawRectangleToScale(Picture& picture, int y)
{
    const int width = EngineSettings.screenWidth;
    const int height = std::max(1, EngineSettings.screenHeight);
    const int left = width > 800 ? 630 : 500;
    const int frameWidth = width * 30 / height;
    Box(left, y, left + frameWidth, y + 30, 155, 155, 155, 0);
    const double scale = 30.0 / height;
    const int x1 = left + static_cast<int>(picture.lastLeft * scale);
    const int y1 = y + static_cast<int>(picture.lastTop * scale);
    const int x2 = left + static_cast<int>(picture.lastRight * scale);
    const int y2 = y + static_cast<int>(picture.lastBottom * scale);
    Blend(1, 120);
    Box(x1, y1, x2, y2, 205, 105, 105, 1);
    Blend(0, 255);
    Box(x1, y1, x2, y2, 255, 105, 105, 0);
}

// Draws one page: a header, then for each picture from page*rows on, the three texts of
// Dbg_PictureLines, its corner frame and a separator in four rows. Then the "shown / count" line
// and a scroll bar, and finally it presents the result.
void DrawPicturePage(int graph, const std::vector<Picture*>& listed, int page, int rows)
{
    const int L = LineHeight();
    const int width = EngineSettings.screenWidth;
    const int height = EngineSettings.screenHeight;
    const int count = static_cast<int>(listed.size());
    Backdrop(graph);
    Text(0, 0,
         MsgCat_Lookup(u"■ピクチャ詳細一覧 (上下キー・ホイールでページ切り替え / キャンセル･Ctrlで抜ける）"), 255, 255,
         111);
    int y = 2 * L;
    const int first = page * rows;
    // The bottom limit height - 28 matches how Dbg_ShowPictureList computes rows, so a page holds
    // at most rows pictures.
    for (int k = first; k < count && y < height - 28; ++k) {
        Picture& picture = *listed[static_cast<std::size_t>(k)];
        // Dbg_PictureLines returns three lines in every case, so indexes 0 to 2 exist.
        const std::vector<std::string> lines = Dbg_PictureLines(picture);
        Text(0, y, lines[0], 255, 255, 255);
        if (picture.fourCorner != 0)
            DrawQuad(picture, y);
        else
            DrawRectangleToScale(picture, y);
        Text(0, y + L, lines[1], 220, 220, 220);
        Text(0, y + 2 * L, lines[2], 220, 220, 220);
        Line(0, y + 3 * L + 4, std::min(width - 30, 770), y + 3 * L + 4, 127, 127, 255);
        y += 4 * L;
    }
    // This is the count through the end of this page; rows 5, page 1 and 7 pictures give 7.
    const int shown = std::min((page + 1) * rows, count);
    Text(0, y, Ev_FormatText(MsgCat_Lookup(u"■■■■  %d / %d ■■■■"), {shown, count}), 255, 255, 111);

    // The scroll bar: this page's share of the list.
    int barLeft = -1;
    int barLength = 470;
    if (width <= 640) {
        barLeft = 620;
    } else if (width >= 800) {
        barLeft = 780;
        barLength = height - 10;
    }
    if (barLeft != -1) {
        Blend(1, 190);
        Box(barLeft, 5, barLeft + 16, 5 + barLength, 225, 225, 255, 0);
        if (count > 0) {
            // The thumb spans first..shown out of count; with length 470, first 5, shown 7 and
            // count 7 it runs from 340 to 475.
            const int top = 5 + barLength * first / count;
            const int bottom = 5 + barLength * shown / count;
            Box(barLeft, top, barLeft + 16, bottom, 125, 125, 255, 1);
        }
        Blend(0, 255);
    }
    // The page is presented once per draw; the key loop redraws only when the page changes.
    Present();
}

// ---- the variable watch ----

std::string Cut(std::string text, std::size_t bytes)
{
    if (text.size() > bytes)
        text.resize(bytes);
    return text;
}

std::string Name(int type, int data)
{
    return Db_DataName(SystemDatabase, type, data);
}

int DataCount(int type)
{
    // A negative database count reads as 0, so the loops over it run no times.
    return std::max(0, Db_DataCount(SystemDatabase, type));
}

// One heading per watch section, in the section order of Dbg_WatchEntries.
const char16_t* const WatchHeadings[4] = {u"■通常変数-----", u"■文字列変数---", u"■ｼｽﾃﾑ変数-----",
                                         u"■ｼｽﾃﾑ文字列(読み取り専用)---"};

// The leaving hint of the watch, on the header's line right of the header.
constexpr int WatchHintX = 160;

enum class WatchAnswer { NextPage, Leave, WindowClosed };

// The horizontal bar of the watch and its wait: button 1 or a left click newly pressed,
// or either held for more than 30 polls, goes on. Cancel leaves as it leaves the picture
// list (Ctrl newly pressed, button 2 or the right button held), and so does F9, the key
// that opened the watch.
WatchAnswer WatchWait(int shownEntries, int totalEntries)
{
    const int width = EngineSettings.screenWidth;
    const int height = EngineSettings.screenHeight;
    Blend(1, 190);
    // The bar's fill is the share of entries drawn so far: 640 wide with 50 of 200 entries fills
    // from 5 to 5 + 630*50/200 = 162.
    Box(5, height - 10, width - 5, height, 225, 225, 255, 0);
    if (totalEntries > 0)
        Box(5, height - 10, 5 + (width - 10) * shownEntries / totalEntries, height, 125, 125, 255, 1);
    Blend(0, 255);
    Present();
    // Counts consecutive polls with button 1 or the left button held; a release resets it to 0.
    int held = 0;
    for (;;) {
        if (!Poll())
            return WatchAnswer::WindowClosed;
        // Leaving is tested before going on, so pressing both at once leaves.
        if (Input.ctrlPressed != 0 || Input.buttonHeld[1] != 0 || Input.mouseHeld[InputMouse_Right] != 0 ||
            Input.functionPressed[InputFn_F9] != 0)
            return WatchAnswer::Leave;
        if (Input.buttonPressed[0] != 0 || Input.mousePressed[InputMouse_Left] != 0)
            return WatchAnswer::NextPage;
        if (Input.buttonHeld[0] != 0 || Input.mouseHeld[InputMouse_Left] != 0) {
            if (++held > WatchHoldFrames)
                return WatchAnswer::NextPage;
        } else {
            held = 0;
        }
    }
}

}  // namespace

DbgWatchCalls DbgWatch_LibraryCalls()
{
    DbgWatchCalls calls;
    // Copies the current draw target into a new render-target graph and answers -1 when none could
    // be made. The caller owns the graph and disposes of it through DeleteGraph when its page
    // closes.
    calls.CaptureScreen = [](int width, int height) {
        const int graph = MdLib::MakeRenderTargetGraph(width, height, 0);
        if (graph != -1)
            MdLib::CopyDrawTargetToGraph(0, 0, width, height, graph);
        return graph;
    };
    calls.DrawGraph = [](int graph) { MdLib::RenderGraph(0, 0, graph, 0); };
    calls.DeleteGraph = [](int graph) { MdLib::DisposeGraph(graph); };
    calls.RenderLine = [](int x1, int y1, int x2, int y2, int red, int green, int blue) {
        MdLib::RenderLine(x1, y1, x2, y2, MdLib::MakeScreenColorCode(red, green, blue), 1);
    };
    calls.RenderTriangle = [](int x1, int y1, int x2, int y2, int x3, int y3, int red, int green, int blue) {
        MdLib::RenderTriangle(x1, y1, x2, y2, x3, y3, MdLib::MakeScreenColorCode(red, green, blue), 1);
    };
    calls.UpdateInput = &Input_Update;
    calls.CopyToClipboard = &Str_CopyToClipboard;
    // Opens the named file with the shell's "open" verb, owned by the main window; the name is
    // converted to wide text and the shell's answer is ignored.
    calls.OpenFile = [](const char* name) {
        ShellExecuteW(static_cast<HWND>(EngineSettings.mainWindow), u"open", Str_Utf8ToWide(name), nullptr, nullptr,
                      1);
    };
    return calls;
}

std::string Dbg_PictureSourceText(const Picture& picture)
{
    // For a string picture, control bytes are stripped and the sequences turned back into text. It
    // is cut to 150 bytes and each newline is shown as a backslash and n, so the entry stays on
    // one line.
    if (picture.isStringPicture != 0) {
        std::string text = TextCode_SequencesToText(Str_StripCtlBytes(picture.textLayout.sourceText));
        text = Cut(text, StringPictureCut);
        return MsgCat_Lookup(u"文字列:") + Str_ReplaceAll(text, "\n", "\\n");
    }
    const char16_t* label = picture.tiledFrame != 0 ? u"ウィンドウ:" : u"ファイル:";
    return MsgCat_Lookup(label) + picture.source;
}

std::string Dbg_PictureLocationText(const Picture& picture, bool moved)
{
    const std::int32_t map = moved ? picture.movedMap : picture.shownMap;
    const std::int32_t event = moved ? picture.movedEvent : picture.shownEvent;
    const std::int32_t common = moved ? picture.movedCommon : picture.shownCommon;
    const std::int32_t line = moved ? picture.movedLine : picture.shownLine;
    // The map belongs to a map event only.
    const bool mapEvent = event != -1;
    return Ev_FormatText("%s%s%s%s%s%s%s%s%s",
                         {std::string(mapEvent && map != -1 ? " Map" : ""), mapEvent ? IdText(map) : std::string(),
                          std::string(mapEvent ? (moved ? " MapEv" : " Ev") : ""), IdText(event),
                          common != -1 ? MsgCat_Lookup(u" コモン") : std::string(), IdText(common),
                          std::string(line != -1 ? " / " : ""), IdText(line),
                          line != -1 ? MsgCat_Lookup(u"行 ") : std::string()});
}

std::vector<std::string> Dbg_PictureLines(Picture& picture)
{
    static const char16_t* const anchors[7] = {u"左上", u"中心", u"左下", u"右上", u"右下", u"中央上", u"中央下"};
    std::vector<std::string> lines;
    // A four-corner picture lists its eight corner values, as corner 0's x and y through corner
    // 3's. A non-string source is shown bare, without the file or window label.
    if (picture.fourCorner != 0) {
        const std::string source = picture.isStringPicture != 0 ? Dbg_PictureSourceText(picture) : picture.source;
        int c[8];
        for (int k = 0; k < 8; ++k)
            c[k] = static_cast<int>(Pic_Query(picture, PicQuery_Corner0X + k));
        lines.push_back(Ev_FormatText(
            MsgCat_Lookup(u"■ID: %d / 左上[%d,%d] 右上[%d,%d] 左下[%d,%d] 右下[%d,%d] / %s%s"),
            {picture.id, c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], std::string(MsgCat_Lookup(u"自由変形:")), source}));
    } else {
        const int x = static_cast<int>(Pic_Query(picture, PicQuery_X));
        const int y = static_cast<int>(Pic_Query(picture, PicQuery_Y));
        // An anchor outside 0 to 6 is clamped so the name table is never read out of range.
        const std::string anchor = MsgCat_Lookup(anchors[Clamp(picture.anchor, 0, 6)]);
        int width = picture.imageWidth;
        int height = picture.imageHeight;
        // A tiled frame shows its part size times the zoom percentage; part width 100 at zoom 150
        // shows 150.
        if (picture.tiledFrame != 0) {
            width = static_cast<int>(picture.partWidth * Pic_Query(picture, PicQuery_ZoomX) / 100.0);
            height = static_cast<int>(picture.partHeight * Pic_Query(picture, PicQuery_ZoomY) / 100.0);
        }
        const std::string source = Dbg_PictureSourceText(picture);
        lines.push_back(Ev_FormatText(MsgCat_Lookup(u"■ID: %d / X:%d Y:%d [%s] サイズ=X:%d Y:%d / %s%s"),
                                      {picture.id, x, y, anchor, width, height, source, std::string()}));
    }
    // The delay is the first value of the first delayed command, taken only when there are at
    // least two delayed commands; otherwise it is 0.
    const int delay = picture.delayedCommands.size() >= 2 && !picture.delayedCommands[0].empty()
                          ? picture.delayedCommands[0][0]
                          : 0;
    lines.push_back(Ev_FormatText(
        MsgCat_Lookup(u"　不透明度:%d / 角度:%d / 拡大率 横%d％ 縦%d％ /動作フレーム:残%d(ディレイ:%d)"),
        {static_cast<std::int32_t>(Pic_Query(picture, PicQuery_Opacity)),
         static_cast<std::int32_t>(Pic_Query(picture, PicQuery_Angle)),
         static_cast<std::int32_t>(Pic_Query(picture, PicQuery_ZoomX)),
         static_cast<std::int32_t>(Pic_Query(picture, PicQuery_ZoomY)), picture.framesLeft, delay}));
    lines.push_back(Ev_FormatText(MsgCat_Lookup(u"　最後に[表示]したEv 【%s】 /  最後に[移動]したEv 【%s】"),
                                  {Dbg_PictureLocationText(picture, false), Dbg_PictureLocationText(picture, true)}));
    return lines;
}

// Keeps the order of Pictures.pictures and skips removed pictures; with underMouseOnly set, only
// pictures whose MouseOver query is at least 1 are kept.
std::vector<Picture*> Dbg_ListedPictures(bool underMouseOnly)
{
    std::vector<Picture*> listed;
    for (Picture& picture : Pictures.pictures) {
        if (picture.removed != 0)
            continue;
        if (underMouseOnly && Pic_Query(picture, PicQuery_MouseOver) < 1.0)
            continue;
        listed.push_back(&picture);
    }
    return listed;
}

// Builds one text per variable of a section. In section 0, array a slot s reads variable 2000000 +
// 100000*a + s, so a 2, s 7 reads 2200007. Sections 1 to 3 read 3000000 + s, 9000000 + s and
// 9900000 + s, with their counts and names from database types 4, 6 and 5. Any other section
// answers an empty list.
std::vector<std::string> Dbg_WatchEntries(int section)
{
    std::vector<std::string> entries;
    switch (section) {
    case 0:
        for (int a = 0; a < VariableArrays; ++a) {
            const int type = FirstVariableNameType + a;
            const int count = DataCount(type);
            for (int s = 0; s < count; ++s) {
                const int value = static_cast<int>(Var_GetInt(2000000 + 100000 * a + s));
                entries.push_back(
                    Dbg_Format(MsgCat_Lookup(u"■V%d-%.2i:%5d(%s)"), a, s, value, Name(type, s).c_str()));
            }
        }
        break;
    case 1:
        for (int s = 0, count = DataCount(4); s < count; ++s)
            entries.push_back(Dbg_Format(MsgCat_Lookup(u"●S%.2i:%s(%s)"), s,
                                         Cut(Var_GetString(3000000 + s), WatchStringCut).c_str(), Name(4, s).c_str()));
        break;
    case 2:
        for (int s = 0, count = DataCount(6); s < count; ++s)
            entries.push_back(Dbg_Format(MsgCat_Lookup(u"★Sys%.2i:%5d(%s)"), s,
                                         static_cast<int>(Var_GetInt(9000000 + s)), Name(6, s).c_str()));
        break;
    case 3:
        for (int s = 0, count = DataCount(5); s < count; ++s)
            entries.push_back(Dbg_Format(MsgCat_Lookup(u"※SysS%.2i:%s(%s)"), s,
                                         Cut(Var_GetString(9900000 + s), WatchStringCut).c_str(), Name(5, s).c_str()));
        break;
    default:
        break;
    }
    return entries;
}

void Dbg_ShowPictureList()
{
    // Runs only in test play (testPlay 1).
    if (EngineSettings.testPlay != 1)
        return;
    const int width = EngineSettings.screenWidth;
    const int height = EngineSettings.screenHeight;
    const int graph = DbgWatchLibrary.CaptureScreen != nullptr ? DbgWatchLibrary.CaptureScreen(width, height) : -1;
    if (DbgOverlayLibrary.ChangeDrawBright != nullptr)
        DbgOverlayLibrary.ChangeDrawBright(255, 255, 255);
    PageFont();
    // Shift or the middle button held when the page opens limits the list to the pictures under
    // the cursor.
    const bool underMouse = Input.shiftHeld != 0 || Input.mouseHeld[InputMouse_Middle] != 0;
    const std::vector<Picture*> listed = Dbg_ListedPictures(underMouse);
    const int count = static_cast<int>(listed.size());
    // With height 480 and row height 10, (480 - 28) / 40 gives 11 pictures a page; the max keeps
    // it at least 1.
    const int rows = std::max(1, (height - 28) / (4 * LineHeight()));
    // The last page index: 23 pictures at 11 a page give 2. The remembered page is clamped to it
    // because the list may have shrunk since the last opening.
    const int last = count > 0 ? (count - 1) / rows : 0;
    int page = Clamp(DbgWatch.rememberedPage, 0, last);
    int nextHeld = 0;
    int upHeld = 0;
    DrawPicturePage(graph, listed, page, rows);
    for (;;) {
        if (!Poll())
            break;
        const bool confirm = Input.buttonPressed[0] != 0 || Input.mousePressed[InputMouse_Left] != 0;
        const bool confirmHeld = Input.buttonHeld[0] != 0 || Input.mouseHeld[InputMouse_Left] != 0;
        const bool downHeld = Input.dir4 == 2;
        // Cancel keeps the current page for the next opening.
        if (Input.ctrlPressed != 0 || Input.buttonHeld[1] != 0 || Input.mouseHeld[InputMouse_Right] != 0) {
            DbgWatch.rememberedPage = page;
            break;
        }
        nextHeld = confirmHeld || downHeld ? nextHeld + 1 : 0;
        upHeld = Input.dir4 == 8 ? upHeld + 1 : 0;
        const int before = page;
        bool close = false;
        // Confirm, a down press or the wheel turned down each step one page forward, but on the
        // last page only confirm closes. Held keys step once more than 12 polls have passed, and a
        // held confirm on the last page closes only while down is not also held.
        if (confirm || Input.dir4Trigger == 2 || Input.wheel <= -1) {
            if (page < last)
                ++page;
            else if (confirm)
                close = true;
        } else if (Input.dir4Trigger == 8 || Input.wheel >= 1) {
            page = std::max(0, page - 1);
        } else if (nextHeld > HoldPolls) {
            if (page < last)
                ++page;
            else if (confirmHeld && !downHeld)
                close = true;
        } else if (upHeld > HoldPolls) {
            page = std::max(0, page - 1);
        }
        // Closing past the last page forgets the page, so the next opening starts at the first.
        if (close) {
            DbgWatch.rememberedPage = 0;
            break;
        }
        // Both hold counters restart after each step, so the next repeated step again needs more
        // than 12 polls.
        if (page != before) {
            nextHeld = 0;
            upHeld = 0;
            DbgWatch.rememberedPage = page;
            DrawPicturePage(graph, listed, page, rows);
        }
    }
    // A window close breaks out of the loop too and still reaches this cleanup.
    if (graph != -1 && DbgWatchLibrary.DeleteGraph != nullptr)
        DbgWatchLibrary.DeleteGraph(graph);
    RestoreFontSize();
}

void Dbg_ShowVariableWatch(bool resetScroll)
{
    if (EngineSettings.testPlay != 1)
        return;
    // The scroll is the horizontal offset subtracted from the header and each entry's x.
    if (resetScroll)
        DbgWatch.scroll = 0;
    const int width = EngineSettings.screenWidth;
    const int height = EngineSettings.screenHeight;
    const int k = std::max(1, EngineSettings.pixelScale);
    // The width is floored to a multiple of the pixel scale, 20 is added, then it is floored to
    // whole columns, with at least one column. 640 at scale 1 gives 640 (two columns); 800 at
    // scale 2 gives 820, which floors to 640.
    const int pageWidth = std::max(ColumnWidth, (width / k * k + 20) / ColumnWidth * ColumnWidth);
    const int graph = DbgWatchLibrary.CaptureScreen != nullptr ? DbgWatchLibrary.CaptureScreen(width, height) : -1;
    PageFont();

    std::vector<std::string> sections[4];
    int total = 0;
    // All sections are built before drawing so the total for the progress bar is known from the
    // first page.
    for (int s = 0; s < 4; ++s) {
        sections[s] = Dbg_WatchEntries(s);
        total += static_cast<int>(sections[s].size());
    }
    const EventInterpreter& running = SystemState.commonInterpreter;
    auto header = [&] {
        Backdrop(graph);
        // The header shows the common interpreter's event id, common event id and line; only this
        // text moves with the scroll, the hint does not.
        Text(-DbgWatch.scroll, 0,
             Ev_FormatText(MsgCat_Lookup(u"Ev%d CommonEv%d %d行"), {running.eventId, running.commonEventId, running.line}),
             255, 255, 255);
        Text(WatchHintX, 0, MsgCat_Lookup(u"（決定･クリックで次のページ / キャンセル･F9で抜ける）"), 255, 255, 111);
    };
    header();
    int x = 0;
    int y = EntryStep;
    int shown = 0;
    bool open = true;
    // A column is full at the bottom margin; the next column past the page width starts a
    // new page, so the watch ends after as many pages as its columns need.
    auto nextColumn = [&]() {
        x += ColumnWidth;
        y = EntryStep;
        if (x >= pageWidth) {
            open = WatchWait(shown, total) == WatchAnswer::NextPage;
            x = 0;
            if (open)
                header();
        }
    };
    for (int s = 0; s < 4 && open; ++s) {
        // A heading still fits down to height - 8, while an entry needs to start above height -
        // 28.
        if (y >= height - 8)
            nextColumn();
        if (!open)
            break;
        Text(x - DbgWatch.scroll, y, MsgCat_Lookup(WatchHeadings[s]), 255, 255, 111);
        y += EntryStep;
        for (const std::string& entry : sections[s]) {
            if (y >= height - 28) {
                nextColumn();
                if (!open)
                    break;
            }
            Text(x - DbgWatch.scroll, y, entry, 255, 255, 255);
            y += EntryStep;
            ++shown;
        }
    }
    // The last page waits once more; its answer does not matter because the watch ends either way.
    if (open)
        WatchWait(shown, total);
    if (graph != -1 && DbgWatchLibrary.DeleteGraph != nullptr)
        DbgWatchLibrary.DeleteGraph(graph);
    RestoreFontSize();
}

void Dbg_CopySelectedText()
{
    // Both settings must be at least 1 and a clipboard entry must be set.
    if (EngineSettings.selectedTextToClipboardF2 < 1 || EngineSettings.clipboardUse < 1)
        return;
    if (DbgWatchLibrary.CopyToClipboard == nullptr)
        return;
    const EvMessageChoiceState& S = EvMessageState;
    const int selected = ChoiceWin.cursor;
    // A shown choice comes first: the label under the cursor is copied when the cursor is inside
    // both the label capacity and the choice count.
    if (!S.choiceText.empty() && selected >= 0 && selected < Ev_ChoiceLabelCount && selected < S.choiceCount) {
        DbgWatchLibrary.CopyToClipboard(Str_StripCtlBytes(S.choiceLabels[static_cast<std::size_t>(selected)]).c_str());
        return;
    }
    // Otherwise the list is searched from its end. The first string picture that is not removed,
    // drawn with opacity of at least 1 and under the cursor is copied.
    for (auto it = Pictures.pictures.rbegin(); it != Pictures.pictures.rend(); ++it) {
        Picture& picture = *it;
        if (picture.isStringPicture == 0 || picture.removed != 0 || picture.drawnOpacity < 1)
            continue;
        if (Pic_Query(picture, PicQuery_MouseOver) < 1.0)
            continue;
        DbgWatchLibrary.CopyToClipboard(Str_StripCtlBytes(picture.textLayout.sourceText).c_str());
        return;
    }
}

void Dbg_SaveDebugLog()
{
    // CR LF pairs become LF before the backslashes are escaped for the file.
    std::string text = Str_ReplaceAll(EvDebugOutput.text, "\r\n", "\n");
    text = TextCode_EscapeBackslashes(text);
    // A failed write is reported by the writer; the file is opened and the notice shown
    // all the same.
    File_WriteText(text.c_str(), DebugLogName);
    if (DbgWatchLibrary.OpenFile != nullptr)
        DbgWatchLibrary.OpenFile(DebugLogName);
    ErrWin_Show(false, MsgCat_Lookup(u"デバッグウィンドウの内容をDebugLog.txtにセーブしました"), "", "");
}
