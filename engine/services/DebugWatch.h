#pragma once

// The test-play watch pages, the text copy and the debug log. F7 lists the pictures, F9
// the variables, each as full-screen pages over a frozen copy of the screen; F2 copies
// the selected choice or the string picture under the mouse; the debug window's save
// button writes its text to "DebugLog.txt" and opens that file.
//
// The decision that shapes it: a page runs its own loop inside the frame that opened it,
// polling the input every 16 ms; every pass of that loop pumps the window messages and a
// closing window ends it (scene index -1, the interpreters stopped for the frame), so no
// page can outlive the window or spin without pumping.
//
// Main thread only.

#include <string>
#include <vector>

struct Picture;

// The library calls of the pages; filled with the library's own, tests replace them. The
// text, box, blend and font calls are DbgOverlayLibrary's, the pump, present and wait
// DbgKeysLibrary's.
struct DbgWatchCalls {
    // A graph of the screen's size holding the draw target; -1 when none can be made.
    int (*CaptureScreen)(int width, int height) = nullptr;
    void (*DrawGraph)(int graph) = nullptr;
    void (*DeleteGraph)(int graph) = nullptr;
    void (*RenderLine)(int x1, int y1, int x2, int y2, int red, int green, int blue) = nullptr;
    void (*RenderTriangle)(int x1, int y1, int x2, int y2, int x3, int y3, int red, int green, int blue) = nullptr;
    // One poll of the input (Input_Update).
    void (*UpdateInput)() = nullptr;
    int (*CopyToClipboard)(const char* text) = nullptr;
    // Opens a file of the current folder with the desktop's program for it.
    void (*OpenFile)(const char* name) = nullptr;
};
extern DbgWatchCalls DbgWatchLibrary;
DbgWatchCalls DbgWatch_LibraryCalls();

// The picture list's remembered page; the variable watch's horizontal scroll.
struct DbgWatchState {
    int rememberedPage = 0;
    int scroll = 0;
};
extern DbgWatchState DbgWatch;

// F7 in test play: the picture list. Nothing outside test play.
void Dbg_ShowPictureList();
// F9 in test play: the variable watch (resetScroll: from the left edge), page after page
// on confirm; Cancel or F9 leaves it at once, and its header line says so. Nothing outside
// test play.
void Dbg_ShowVariableWatch(bool resetScroll);
// F2: the selected choice, else the text of the topmost string picture under the mouse
// drawn with some opacity, goes to the clipboard without its control bytes; only while
// "SelectedText_to_ClipBoard_F2" and "ClipBoard_Use" are both 1 or more.
void Dbg_CopySelectedText();
// The debug window's save button: its text, with CR LF made LF and the stored backslash
// sequences made backslashes again, is written to "DebugLog.txt" (text mode), the file is
// opened and a notice is shown.
void Dbg_SaveDebugLog();

// ---- the page texts ----

// The source part of a picture's first line: the label and the text of a string picture
// (control bytes removed, control sequences written out, cut to 150 bytes, each line
// break shown as the two characters backslash and n), or the label and the file name.
std::string Dbg_PictureSourceText(const Picture& picture);
// The three lines of a picture's entry.
std::vector<std::string> Dbg_PictureLines(Picture& picture);
// The last place that showed (moved false) or moved (true) a picture.
std::string Dbg_PictureLocationText(const Picture& picture, bool moved);
// The watch's entries of one section in order: 0 normal variables, 1 string variables,
// 2 system values, 3 system strings.
std::vector<std::string> Dbg_WatchEntries(int section);
// The pictures the list shows: all in list order, or those under the mouse.
std::vector<Picture*> Dbg_ListedPictures(bool underMouseOnly);
