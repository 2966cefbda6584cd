// Settings and services of our layer that are not Windows functions: the game
// folder that GetModuleFileName reports, and the mapping between the layer's
// Windows paths (drive Z:) and host paths. Used by tests and tools, and by
// other parts of the layer that hand names to host libraries.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "Win32Types.h"

namespace Platform {

// The folder GetModuleFileName(NULL) places "Game.exe" in, as a Windows path
// without a final '\'. By default it is the executable's own folder when that
// holds game data (a "Data" folder or a "Data.*" archive, any case), else the
// working folder at launch. SetGameFolder(path) fixes it (relative paths are
// taken from the current folder); SetGameFolder(nullptr) returns to the default.
void SetGameFolder(LPCWSTR windowsPath);
std::u16string GetGameFolder();

// The host path a Windows path stands for, each component matched
// case-insensitively against the real folders. When only the last component
// is missing, it is kept as given. Empty when the path cannot be resolved
// (another drive, a missing folder on the way, an invalid name).
std::string ToHostPath(const WCHAR* windowsPath);
// A host path as a Windows path on Z: ("/home/a" -> "Z:\home\a"); a relative
// host path is taken from the process's working folder.
std::u16string FromHostPath(const std::string& hostPath);

// A text for the user with each path on drive Z: in it ("Z:\home\a\Data/x")
// written as the host path it stands for ("/home/a/Data/x"), so that messages
// name the files the user knows. A path runs from "Z:\" (or "Z:/") to the end
// of its line: its longest folder that the host has takes its real names, and
// the rest stays as written, with "/" for "\".
std::u16string HostPathsInText(std::u16string_view text);
// The same, and each file named relative to one of the user-text folders
// (SetUserTextFolders) as its host path too: a word (up to white space, a
// quote or a bracket), or its beginning up to a file extension, that names a
// file in the first folder that holds one; a name with a folder in it that no
// folder holds as a file is taken in the first folder that holds its first
// folder (the longest of its folders found there takes its real names, the
// rest stays as written). Words that name nothing stay as they are. For the copies of reports on
// stderr, which may say more than the program's own text.
std::u16string HostPathsAndNamesInText(std::u16string_view text);
// The folders (Windows paths) that relative file names in texts for the user
// are taken from, in the order tried: a game's data folder and its game
// folder. Process-wide; empty at start.
void SetUserTextFolders(std::vector<std::u16string> folders);

// A line to follow the next report's copy on stderr: what the report itself
// cannot say (a decoder's reason, the process that holds a lock). The next
// WriteReportCopy (every message box makes one) writes the lines noted since
// the last one, once; ForgetReportCauses drops them for a report that is not
// made. Paths in them are written as HostPathsAndNamesInText writes them.
void NoteReportCause(const std::string& line);
void ForgetReportCauses();
// The copy on stderr of a report to the user (a message box, or a report the
// program shows itself): "caption: text", or the text alone without a
// caption, with "\r\n" as "\n" and its paths and file names as host paths
// (HostPathsAndNamesInText), then the noted causes, a line each.
void WriteReportCopy(std::u16string_view caption, std::u16string_view text);

// Why the file a Windows path names cannot be opened for reading, in the
// system's words ("No such file or directory", "Permission denied", "Is a
// directory"); empty when it can be. A relative path is taken from the
// current folder. For the reports that name a file the program cannot read.
std::string HostFileOpenProblem(std::u16string_view windowsPath);

// The lock file and the process id of the window class that FindWindowW last
// found registered by another process playing this game folder: why a second
// start stops. False when it found none; the id is 0 when the holder did not
// record it.
bool LastForeignClassHolder(std::string* lockPath, long* processId);

// True when SDL video, left to choose its own driver, found no display to
// open (neither DISPLAY nor WAYLAND_DISPLAY names one it can reach) and fell
// back to a driver without a screen (its offscreen or dummy driver), or could
// not start at all. A driver named in SDL_VIDEODRIVER is the caller's choice
// and never counts as a fallback. Starts SDL video; main thread only.
bool NoDisplayFound();

// UTF-16 <-> UTF-8 (host names and texts). Lone surrogates and invalid byte
// sequences become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);
std::u16string Utf8ToUtf16(std::string_view text);

// The paths the system loader's cache ("/etc/ld.so.cache", glibc's format) lists
// for a library file name, in the cache's order; only absolute paths. Empty for an
// image of another format or one that does not read whole.
std::vector<std::string> LoaderCachePaths(std::string_view cacheImage, const char* fileName);

}  // namespace Platform
