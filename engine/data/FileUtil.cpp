/*
 * Holds string and file helpers built on the Windows API. The encoders cover Base64, percent
 * encoding, decimal text in rotating buffers and replace-all. A clipboard copy reaches User32
 * through the MdLib function table, a text-file writer turns line feeds into CR LF, and a
 * recursive folder move copies each file and then deletes it. A last helper tests names of
 * loadable code. The anonymous namespace supplies the pointer cast, path folding and the localized
 * write-failure box that the public functions share. Only Str_IntToText keeps state, in its static
 * result buffers.
 */
#include "data/FileUtil.h"

#include "MdWinAPI.h"
#include "Win32.h"
#include "data/AppMessageBox.h"
#include "data/DataFile.h"
#include "data/TextUtil.h"
#include "messages/MessageCatalogue.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The clipboard functions of User32, reached through the library's table of Windows
// functions; a missing entry means the system has no clipboard for us.
using OpenClipboardProc = BOOL (*)(HWND owner);
using EmptyClipboardProc = BOOL (*)();
using SetClipboardDataProc = HANDLE (*)(UINT format, HANDLE data);
using CloseClipboardProc = BOOL (*)();

template <typename Proc, typename Entry>
Proc AsProc(Entry function)
{
    // Converting through void(*)() keeps each cast one between function pointer types, so the
    // table entry can be called with the signature given as Proc.
    return reinterpret_cast<Proc>(reinterpret_cast<void (*)()>(function));
}

// The message text with its first "%s" replaced by value (the catalogue's texts are
// formats of ours; a path must never be read as one).
std::string FormatFirst(std::string text, std::string_view value)
{
    const std::size_t at = text.find("%s");
    if (at != std::string::npos) {
        text.replace(at, 2, value);
    }
    return text;
}

// A null path is shown as an empty name, so the box still appears for a missing argument.
void ReportWriteFailure(const char* path)
{
    App_ShowMessageBox(MsgCat_Lookup(u"書き込みエラー"),
                       FormatFirst(MsgCat_Lookup(u"%sに書き込めませんでした。\r\nアクセス権限などをご確認下さい。"),
                                   path != nullptr ? path : ""));
}

bool IsSeparator(char c)
{
    // Both kinds count, so a path ending in either already has its trailing separator and gets no
    // second one.
    return c == '\\' || c == '/';
}

// Folds a folder path for comparison: ASCII letters to lower case, both separators alike.
std::string FoldPath(std::string_view path)
{
    std::string folded(path);
    for (char& c : folded) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        } else if (c == '/') {
            c = '\\';
        }
    }
    return folded;
}

bool IsExistingFolder(const std::string& path)
{
    // False for a missing path as well as for an existing file, since INVALID_FILE_ATTRIBUTES is
    // tested before the directory bit.
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

std::string Str_Base64Encode(const void* bytes, std::size_t byteCount)
{
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    if (bytes == nullptr || byteCount == 0) {
        return out;
    }
    const auto* p = static_cast<const unsigned char*>(bytes);
    // Four characters for each started group of three bytes: 5 bytes reserve (5 + 2) / 3 * 4 = 8.
    out.reserve((byteCount + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= byteCount; i += 3) {
        const std::uint32_t group = (std::uint32_t{p[i]} << 16) | (std::uint32_t{p[i + 1]} << 8) | p[i + 2];
        out += kAlphabet[(group >> 18) & 0x3F];
        out += kAlphabet[(group >> 12) & 0x3F];
        out += kAlphabet[(group >> 6) & 0x3F];
        out += kAlphabet[group & 0x3F];
    }
    // One or two leftover bytes are padded with zero bits. For example, "Ma" gives group 0x4D6100,
    // which becomes "TWE" followed by one "=". A single "M" gives "TQ==".
    const std::size_t rest = byteCount - i;
    if (rest > 0) {
        std::uint32_t group = std::uint32_t{p[i]} << 16;
        if (rest == 2) {
            group |= std::uint32_t{p[i + 1]} << 8;
        }
        out += kAlphabet[(group >> 18) & 0x3F];
        out += kAlphabet[(group >> 12) & 0x3F];
        out += rest == 2 ? kAlphabet[(group >> 6) & 0x3F] : '=';
        out += '=';
    }
    return out;
}

std::string Str_PercentEncode(std::string_view text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    // Three per byte covers the case where every byte becomes "%XX".
    out.reserve(text.size() * 3);
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                                (byte >= '0' && byte <= '9') || byte == '*' || byte == '.' || byte == '-' ||
                                byte == '_' || byte == '&' || byte == '=';
        // For example, "a b/" becomes "a+b%2F". A byte of 0x80 or above is always escaped, because
        // the tests compare its unsigned value.
        if (unreserved) {
            out += c;
        } else if (byte == ' ') {
            out += '+';
        } else {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        }
    }
    return out;
}

const char* Str_IntToText(std::int32_t value)
{
    static std::array<std::array<char, 256>, 10> buffers{};
    static int index = 0;
    // The index moves before the write, so a returned buffer is untouched until ten more calls
    // have gone round the ring; the first call ever uses buffer 1.
    index = (index + 1) % 10;
    std::snprintf(buffers[index].data(), buffers[index].size(), "%d", static_cast<int>(value));
    return buffers[index].data();
}

std::string Str_ReplaceAll(std::string text, std::string_view from, std::string_view to)
{
    if (from.empty()) {
        return text;
    }
    std::size_t at = text.find(from);
    while (at != std::string::npos) {
        text.replace(at, from.size(), to);
        // The search resumes after the inserted text, not at its start, so replacing "a" with "aa"
        // in "aa" gives "aaaa" and stops.
        at = text.find(from, at + to.size());
    }
    return text;
}

int Str_CopyToClipboard(const char* text)
{
    if (text == nullptr || text[0] == '\0') {
        return 0;
    }
    MdLib::MakeWinApiTablePresent();
    const MdLib::WinApiTable& api = MdLib::WinAPIData;
    // All four entries are checked before the clipboard is opened, so the close at the end can
    // always be called once the open succeeds.
    if (api.OpenClipboardFunc == nullptr || api.EmptyClipboardFunc == nullptr ||
        api.SetClipboardDataFunc == nullptr || api.CloseClipboardFunc == nullptr) {
        return 0;
    }
    // A null owner ties the open clipboard to the current task. A failed open returns before any
    // memory is allocated.
    if (!AsProc<OpenClipboardProc>(api.OpenClipboardFunc)(nullptr)) {
        return 0;
    }
    // A UTF-16 text never has more units than its UTF-8 form has bytes, so 4 bytes per
    // byte and a terminator is always enough.
    const std::size_t byteLength = std::strlen(text);
    const std::size_t capacity = 4 * byteLength + 4;
    HGLOBAL memory = GlobalAlloc(GMEM_FIXED, capacity);
    int result = 0;
    if (memory != nullptr) {
        const char16_t* wide = Str_Utf8ToWide(text);
        // The length in char16_t units plus one, so the terminator that CF_UNICODETEXT text needs
        // is copied too.
        const std::size_t bytes = (std::char_traits<char16_t>::length(wide) + 1) * sizeof(char16_t);
        std::memcpy(memory, wide, bytes <= capacity ? bytes : capacity);
        // The clipboard is emptied only once the data is ready, so a failed allocation leaves its
        // old contents in place.
        AsProc<EmptyClipboardProc>(api.EmptyClipboardFunc)();
        if (AsProc<SetClipboardDataProc>(api.SetClipboardDataFunc)(CF_UNICODETEXT, memory) != nullptr) {
            result = 1;   // the clipboard owns the memory now
        } else {
            // A refused handle still belongs to this code, so it is freed here.
            GlobalFree(memory);
        }
    }
    // Reached after every successful open, whether or not the data was set.
    AsProc<CloseClipboardProc>(api.CloseClipboardFunc)();
    return result;
}

bool File_WriteText(const char* text, const char* path)
{
    HANDLE file = INVALID_HANDLE_VALUE;
    if (path != nullptr && path[0] != '\0') {
        // CREATE_ALWAYS truncates an existing file, and FILE_SHARE_READ lets others read it while
        // it is written.
        file = CreateFileW(Str_Utf8ToWide(path), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    if (file == INVALID_HANDLE_VALUE) {
        ReportWriteFailure(path);
        return false;
    }
    // Windows text mode: every line feed goes out as carriage return and line feed.
    std::string bytes;
    if (text != nullptr) {
        const std::size_t length = std::strlen(text);
        bytes.reserve(length + length / 16);
        for (std::size_t i = 0; i < length; ++i) {
            if (text[i] == '\n') {
                bytes += '\r';
            }
            bytes += text[i];
        }
    }
    bool written = true;
    std::size_t done = 0;
    while (done < bytes.size()) {
        // Chunks of at most 2^30 bytes keep each length within DWORD. A count of 0 counts as
        // failure, since the loop would otherwise never advance.
        const std::size_t chunk = std::min<std::size_t>(bytes.size() - done, 1u << 30);
        DWORD count = 0;
        if (!WriteFile(file, bytes.data() + done, static_cast<DWORD>(chunk), &count, nullptr) || count == 0) {
            written = false;
            break;
        }
        done += count;
    }
    // The handle is closed before any message box, so the file is not held open while the box
    // waits.
    CloseHandle(file);
    if (!written) {
        ReportWriteFailure(path);
    }
    return written;
}

int File_MoveFolder(const char* source, const char* destination)
{
    if (source == nullptr || destination == nullptr || source[0] == '\0' || destination[0] == '\0') {
        return 0;
    }
    std::string from(source);
    std::string to(destination);
    // The trailing separator lets from + "*" list the folder's contents. It also makes the prefix
    // test below compare whole names: "c:\a\" is no prefix of "c:\ab\".
    if (!IsSeparator(from.back())) {
        from += '\\';
    }
    if (!IsSeparator(to.back())) {
        to += '\\';
    }
    // Tested after the separator is added, so a 258-byte name plus its separator passes and one
    // more byte fails.
    if (from.size() > File_MoveFolderMaxPath || to.size() > File_MoveFolderMaxPath) {
        return 0;
    }
    if (!IsExistingFolder(from)) {
        return 0;
    }
    // The same folder, or a destination inside the source: the walk would move the
    // destination into itself without end.
    const std::string foldedFrom = FoldPath(from);
    const std::string foldedTo = FoldPath(to);
    if (foldedTo.compare(0, foldedFrom.size(), foldedFrom) == 0) {
        return 0;
    }
    // The result is not checked, so a destination that already exists is used as it is.
    CreateDirectoryA(to.c_str(), nullptr);

    WIN32_FIND_DATAA entry{};
    const HANDLE find = FindFirstFileA((from + "*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) {
        // A listing that cannot be started answers 0 even though the folder exists.
        return 0;
    }
    int result = 1;
    do {
        // This test also skips "." and "..", which would otherwise recurse into the folder itself
        // or its parent.
        if (entry.cFileName[0] == '.' || entry.cFileName[0] == '\0') {
            continue;
        }
        const std::string sourcePath = from + entry.cFileName;
        const std::string destinationPath = to + entry.cFileName;
        if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            // The nested call adds its own separators and repeats every check, including the
            // length limit, one level deeper.
            if (File_MoveFolder(sourcePath.c_str(), destinationPath.c_str()) == 0) {
                result = 0;
                break;
            }
            // RemoveDirectoryA removes only empty folders, so a sub-folder that kept dot-named
            // entries stays. Its result is not checked.
            RemoveDirectoryA(sourcePath.c_str());
        } else {
            // FALSE lets the copy overwrite a file of the same name; the source file is deleted
            // only after its copy succeeded.
            if (!CopyFileA(sourcePath.c_str(), destinationPath.c_str(), FALSE)) {
                result = 0;
                break;
            }
            DeleteFileA(sourcePath.c_str());
        }
    } while (FindNextFileA(find, &entry));
    // Both the normal end and a break reach here, so the search handle is closed in either case.
    FindClose(find);
    return result;
}

bool File_IsLoadableCodeName(std::string_view name)
{
    std::string lower(name);
    // Only ASCII letters are folded; for example, "LIBX.SO.1" becomes "libx.so.1" and matches
    // through ".so.".
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    auto endsWith = [&lower](std::string_view tail) {
        return lower.size() >= tail.size() && lower.compare(lower.size() - tail.size(), tail.size(), tail) == 0;
    };
    return endsWith(".dll") || endsWith(".exe") || endsWith(".so") || lower.find(".so.") != std::string::npos;
}
