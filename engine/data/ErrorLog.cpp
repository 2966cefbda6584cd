/*
 * Writes and deletes the error log file, and prepares a report's text and its panel.
 * File_AppendErrorLog turns the text into text-mode bytes and appends them. ErrWin_ShortenLines
 * takes the executable's folder out of the lines, and ErrWin_PanelLayout places them in the box.
 * ErrWin_Show and ErrWin_IsSilent only forward to ErrorLogHooks, so until that table is filled
 * every report is silent and nothing is shown.
 */
#include "data/ErrorLog.h"

#include <cstdio>

std::string ErrWin_LastReport;
ErrorLogHookTable ErrorLogHooks;

namespace {

// Windows text mode: each line feed reaches the file as carriage return and line feed.
std::string TextModeBytes(const std::string& text)
{
    // The line end is added first, so the loop below turns it into CR CR LF along with every line
    // feed inside the text; e.g. "a\nb" becomes "a\r\nb\r\r\n".
    std::string line = text + "\r\n";
    std::string bytes;
    bytes.reserve(line.size() + 2);
    for (char c : line) {
        if (c == '\n') {
            bytes += '\r';
        }
        bytes += c;
    }
    return bytes;
}

bool WriteAll(std::FILE* file, const std::string& bytes)
{
    // Both steps run whatever the write gave, so the file is always closed; true only when every
    // byte went out and the close succeeded.
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    const bool closed = std::fclose(file) == 0;
    return written && closed;
}

}  // namespace

int File_AppendErrorLog(const std::string& text)
{
    const std::string bytes = TextModeBytes(text);
    // Opened in binary append so the bytes built above reach the file unchanged.
    if (std::FILE* file = std::fopen(ErrWin_LogFileName, "ab")) {
        WriteAll(file, bytes);
        return 1;
    }
    // When appending fails, the file is removed and created empty, then appended to once more;
    // this path answers 0 even when that second attempt writes the text.
    std::remove(ErrWin_LogFileName);
    if (std::FILE* created = std::fopen(ErrWin_LogFileName, "wb")) {
        std::fclose(created);
    }
    if (std::FILE* file = std::fopen(ErrWin_LogFileName, "ab")) {
        WriteAll(file, bytes);
    }
    return 0;
}

void File_DeleteErrorLog()
{
    std::remove(ErrWin_LogFileName);
}

namespace {

bool IsPathSeparator(char c)
{
    return c == '\\' || c == '/';
}

char AsciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether `line` names `folder` at `at`. The folder's paths are joined by whoever made
// the message, with "\\" or "/" (the folder itself has "\\" after its drive and "/"
// after that), so the two separators are alike, and so is the drive letter's case.
bool FolderAt(const std::string& line, std::size_t at, const std::string& folder)
{
    // FindFolder only passes positions below line.size(), so this subtraction cannot wrap.
    if (line.size() - at < folder.size()) {
        return false;
    }
    // Case is ignored only for the first character and only when the folder starts with a drive
    // such as "C:"; every other character must match exactly, apart from the two separators.
    const bool hasDrive = folder.size() >= 2 && folder[1] == ':';
    for (std::size_t i = 0; i < folder.size(); ++i) {
        const char a = line[at + i];
        const char b = folder[i];
        const bool alike = a == b || (IsPathSeparator(a) && IsPathSeparator(b)) ||
                           (hasDrive && i == 0 && AsciiLower(a) == AsciiLower(b));
        if (!alike) {
            return false;
        }
    }
    return true;
}

std::size_t FindFolder(const std::string& line, const std::string& folder, std::size_t from)
{
    // Tries every start position in turn; npos when the folder occurs nowhere from `from` on.
    for (std::size_t at = from; at < line.size(); ++at) {
        if (FolderAt(line, at, folder)) {
            return at;
        }
    }
    return std::string::npos;
}

}  // namespace

void ErrWin_ShortenLines(const std::string& exeFolder, std::string& first, std::string& second,
                         std::string& third, const std::string& replacement)
{
    // An empty folder would match at every position, so the lines are left unchanged.
    if (exeFolder.empty()) {
        return;
    }
    const std::size_t at = FindFolder(first, exeFolder, 0);
    if (at != std::string::npos) {
        // Everything up to the end of the first match goes, including any text in front of the
        // folder.
        first.replace(0, at + exeFolder.size(), replacement);
    }
    for (std::string* line : {&second, &third}) {
        for (std::size_t found = FindFolder(*line, exeFolder, 0); found != std::string::npos;
             found = FindFolder(*line, exeFolder, found + replacement.size())) {
            line->replace(found, exeFolder.size(), replacement);
        }
    }
}

ErrWinPanel ErrWin_PanelLayout(const std::string& first, const std::string& second, const std::string& third,
                               int screenWidth, int pixelScale,
                               const std::function<int(const std::string&)>& measure)
{
    ErrWinPanel panel;
    // A pixelScale of 0 or less counts as 1, which also keeps the modulo below from dividing by
    // zero; e.g. width 641 with scale 2 gives right 640.
    const int scale = pixelScale > 0 ? pixelScale : 1;
    panel.right = screenWidth - screenWidth % scale;
    auto place = [&](const std::string& line, int y) {
        // Without a measure function no line is split.
        if (measure && measure(line) >= screenWidth) {
            // Split at half the bytes; a character cut there is drawn as it falls.
            const std::size_t half = line.size() / 2;
            panel.pieces.push_back({10, y, line.substr(0, half)});
            panel.pieces.push_back({10, y + 10, line.substr(half)});
        } else {
            panel.pieces.push_back({10, y, line});
        }
    };
    place(first, 200);
    place(second, 234);
    // The third line goes in as it is, never measured.
    panel.pieces.push_back({10, 260, third});
    return panel;
}

bool ErrWin_IsSilent()
{
    // No installed hook counts as silent.
    return ErrorLogHooks.ErrWin_IsSilent == nullptr || ErrorLogHooks.ErrWin_IsSilent();
}

void ErrWin_Show(bool flushSaves, const std::string& first, const std::string& second, const std::string& third)
{
    if (ErrorLogHooks.ErrWin_Show != nullptr) {
        ErrorLogHooks.ErrWin_Show(flushSaves, first, second, third);
    }
}
