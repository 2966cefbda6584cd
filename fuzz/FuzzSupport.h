// What the fuzz targets share: one temporary game folder per process (data folder,
// working folder and the folder GetModuleFileName reports all point at it), files
// written into it, quiet data-file reports, and the end of the process that a reader
// may ask for turned into an exception that ends only the current input.
//
// Two readers end the process on purpose: a data file whose check sum fails after
// descrambling, and a database file that cannot be opened. Both tell the player first in
// a message box (the sum test does so while the error window is silent, as it is here:
// the scene index is 0, outside the game); the message-box observer installed here
// recognises those two boxes and throws ProcessEnd, which the target catches around the
// reader's call. Every other box returns normally, and the error window shows nothing,
// so the readers run on exactly as in the player.
#pragma once

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzHeap.h"
#include "MdBase.h"
#include "PlatformPresent.h"
#include "Win32.h"
#include "Win32Platform.h"
#include "data/DataFile.h"
#include "data/EngineSettings.h"
#include "interpreter/InterpreterServices.h"
#include "messages/MessageCatalogue.h"

namespace fuzz {

// Thrown by the box observer in place of the process's end.
struct ProcessEnd {};

// Runs a reader of game data; false when it ended the process (the data file it had
// open is let go, as the process's end would have).
template <typename Read>
bool ReadUntilProcessEnd(Read read)
{
    try {
        read();
    } catch (const ProcessEnd&) {
        DataFileCursor.Detach();
        return false;
    }
    return true;
}

// True when text is format with its first "%s" filled by anything.
inline bool FilledFrom(const std::string& text, const char* format)
{
    const std::string_view f(format);
    const std::size_t at = f.find("%s");
    if (at == std::string_view::npos)
        return text == f;
    const std::string_view head = f.substr(0, at);
    const std::string_view tail = f.substr(at + 2);
    return text.size() >= head.size() + tail.size() && std::string_view(text).substr(0, head.size()) == head &&
           std::string_view(text).substr(text.size() - tail.size()) == tail;
}

// Boxes are dropped (headless, the layer answers them itself); with MD_FUZZ_REPORTS set
// in the environment they are printed (to see what a reader made of an input).
inline void QuietReport(const Platform::ShownMessageBox& box)
{
    static const bool print = getenv("MD_FUZZ_REPORTS") != nullptr;
    const std::string& text = box.text;
    if (print)
        fprintf(stderr, "report [%s] %s\n", box.caption.c_str(), text.c_str());
    if (FilledFrom(text, MsgCat_Lookup(u"ファイル %s が改竄されたか、破損している可能性があります。\nファイル名を変更しました。")) ||
        FilledFrom(text, MsgCat_Lookup(u"データベースファイル読み込みに失敗、強制終了します。\n\r\n\r%s\r\nのファイルがあるか確認してください")))
        throw ProcessEnd{};
}

inline void RemoveFolder(const std::string& folder)
{
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

// The process's game folder (host path, no final '/'), made on first use and removed
// at exit, in the folder MD_FUZZ_TMP names (scripts/fuzz points it into the build folder
// and empties it afterwards: libFuzzer's forked jobs may end without running exit
// handlers) or else the system's temporary folder. Its data folder is "Data/".
inline const std::string& Folder()
{
    static const std::string folder = [] {
        const char* parent = getenv("MD_FUZZ_TMP");
        const std::filesystem::path base =
            parent != nullptr && parent[0] != 0 ? std::filesystem::path(parent) : std::filesystem::temp_directory_path();
        std::filesystem::create_directories(base);
        std::string pattern = (base / "mdfuzz-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            abort();
        std::filesystem::create_directories(pattern + "/Data/BasicData");
        static std::string removeAtExit;
        removeAtExit = pattern;
        atexit([] { RemoveFolder(removeAtExit); });
        return pattern;
    }();
    return folder;
}

// Points the engine and the layer at the game folder: UTF-8 library code, the data
// folder settings, the working folder, the executable's folder, a silent error window
// and the quiet box observer. Call once, from LLVMFuzzerInitialize.
inline void SetUpGameFolder()
{
    MdLib::SetCharCodeFormatPublic(65001);
    EngineSettings.dataFolderName = "Data/";
    EngineSettings.dataFolderPath = Folder() + "/Data/";
    EngineSettings.exeFolder = Folder() + "/";
    const std::u16string windowsFolder = Platform::FromHostPath(Folder());
    SetCurrentDirectoryW(windowsFolder.c_str());
    Platform::SetGameFolder(windowsFolder.c_str());
    EvStandIns.sceneIndex = 0;
    Platform::SetMessageBoxObserver(QuietReport);
}

inline void WriteFile(const std::string& path, const std::uint8_t* data, std::size_t size)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

inline void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    WriteFile(path, bytes.data(), bytes.size());
}

// Reads the fuzz input from the front: a byte or a little-endian word at a time (0 once
// it is used up), and the rest whole.
class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    std::uint16_t Half()
    {
        const std::uint16_t low = Byte();
        return static_cast<std::uint16_t>(low | (Byte() << 8));
    }
    std::uint32_t Word()
    {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
            value |= static_cast<std::uint32_t>(Byte()) << (8 * i);
        return value;
    }
    // The next n bytes (fewer at the end).
    std::vector<std::uint8_t> Take(std::size_t n)
    {
        const std::size_t count = n < size_ - at_ ? n : size_ - at_;
        std::vector<std::uint8_t> out(data_ + at_, data_ + at_ + count);
        at_ += count;
        return out;
    }
    std::vector<std::uint8_t> Rest() { return Take(size_ - at_); }
    const std::uint8_t* Here() const { return data_ + at_; }
    std::size_t Left() const { return size_ - at_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

}  // namespace fuzz
