// How the engine tests see what the engine reports: the message boxes through the window
// layer's message-box observer, and the error window's reports through the debug
// window's refresh that ends each report the window shows (its three lines are then the
// last report). Both are the real paths; nothing of the engine is replaced. Watching
// installs the real error window for the reports of the floors below the program (as
// start-up does), leaving the interpreter's own report entry as the test set it.
//
// The error window also writes "Game_ErrorLog.txt" into the current folder, so a test
// that lets it show a report runs in a scratch folder of its own (ScratchFolder).
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "PlatformPresent.h"
#include "Win32.h"
#include "Win32Platform.h"
#include "app/ErrorWindow.h"
#include "data/ErrorLog.h"
#include "data/SceneServices.h"
#include "interpreter/InterpreterServices.h"

namespace ErrorReportTest {

// Where the reports go while watched: a message box's caption and text, or for the error
// window an empty caption and its three lines joined by "\n".
using ReportSink = void (*)(const std::string& caption, const std::string& text);

inline ReportSink& Sink()
{
    static ReportSink sink = nullptr;
    return sink;
}

inline void SeeErrorWindowReport()
{
    if (Sink() != nullptr)
        Sink()("", ErrWin_LastReport);
}

// Sends every message box and every report of the error window to sink, in the order
// they are shown.
inline void WatchReports(ReportSink sink)
{
    Sink() = sink;
    const auto interpreterReport = EvServices.ErrWin_Show;
    ErrWin_Install();
    EvServices.ErrWin_Show = interpreterReport;
    SceneServices.DebugWin_Refresh = &SeeErrorWindowReport;
    Platform::SetMessageBoxObserver([](const Platform::ShownMessageBox& box) {
        if (Sink() != nullptr)
            Sink()(box.caption, box.text);
    });
}

inline void StopWatchingReports()
{
    Platform::SetMessageBoxObserver({});
    SceneServices.DebugWin_Refresh = nullptr;
    ErrorLogHooks = {};
    Sink() = nullptr;
}

// A fresh temporary folder made the current one (of the layer and of the process), and
// the old one put back with the folder removed.
class ScratchFolder {
public:
    void Enter(const char* stem = "mdreport")
    {
        std::string pattern = (std::filesystem::temp_directory_path() / (std::string(stem) + "-XXXXXX")).string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        path_ = pattern;
        WCHAR current[4096];
        ASSERT_GT(GetCurrentDirectoryW(4096, current), 0u);
        saved_ = current;
        ASSERT_TRUE(SetCurrentDirectoryW(Platform::FromHostPath(path_).c_str()));
    }

    void Leave()
    {
        if (path_.empty())
            return;
        SetCurrentDirectoryW(saved_.c_str());
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
        path_.clear();
    }

    const std::string& Path() const { return path_; }

    // The folder as the engine names a game folder: the layer's name (an ASCII temporary
    // path) with forward slashes and a final one.
    std::string GameFolder() const
    {
        const std::u16string wide = Platform::FromHostPath(path_);
        std::string folder(wide.begin(), wide.end());
        for (char& c : folder)
            if (c == '\\')
                c = '/';
        return folder + "/";
    }

private:
    std::string path_;
    std::u16string saved_;
};

}  // namespace ErrorReportTest
