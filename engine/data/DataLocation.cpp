/*
 * Finds the game's data on disk and sets the archive reader up for it, and also moves downloaded
 * files into the data folder and builds folder chains for relative paths. App_LocateGameData
 * drives start-up: File_FindGameData takes a key and an archive extension from a scrambled list
 * file, App_ProbeDataArchive sorts a path into an archive kind by its header, and the kind decides
 * the error shown or the key handed to MdLib. The key and the list file share one global generator
 * with WipeKey and App_ArchiveKindKey, so each of these calls moves that generator on. Every exit
 * of App_LocateGameData wipes the key it holds.
 */
#include "data/DataLocation.h"

#include "MdArchive_.h"
#include "Win32.h"
#include "data/AppMessageBox.h"
#include "data/DataFile.h"
#include "data/EngineSettings.h"
#include "data/FileUtil.h"
#include "data/TextUtil.h"
#include "messages/MessageCatalogue.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr DWORD ExeFolderPathCapacity = 1024;
// A merge walk deeper than this is a link loop, not a download.
constexpr int DownloadMergeMaxDepth = 64;
constexpr char DownloadFolderName[] = "_NetDownloadData";

std::u16string Wide(const std::string& utf8)
{
    return Str_Utf8ToWide(utf8.c_str());
}

std::string Utf8(const std::u16string& wide)
{
    return Str_WideToUtf8(wide.c_str());
}

// The text without its last character (the data folder name without its "/").
std::string DropLast(const std::string& text)
{
    // An empty text comes back unchanged, so substr never gets a size of -1; "Data/" becomes
    // "Data".
    return text.empty() ? text : text.substr(0, text.size() - 1);
}

DWORD Attributes(const std::u16string& path)
{
    return GetFileAttributesW(path.c_str());
}

bool Exists(const std::u16string& path)
{
    return Attributes(path) != INVALID_FILE_ATTRIBUTES;
}

bool IsFolder(const std::u16string& path)
{
    const DWORD attributes = Attributes(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Reads up to size bytes from the start of a file (not a folder) into out; the number of
// bytes read, or -1 when the file cannot be opened.
long long ReadFileStart(const std::u16string& path, std::uint8_t* out, DWORD size)
{
    // Folders get -1 here as well, which lets App_ProbeDataArchive tell "cannot open" apart from a
    // short file.
    if (IsFolder(path))
        return -1;
    const HANDLE file =
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return -1;
    DWORD total = 0;
    // ReadFile may return fewer bytes than asked, so it loops until size is reached. A failed call
    // or a zero count (end of file) stops it early and the short total is returned, which callers
    // compare against the size they wanted.
    while (total < size) {
        DWORD count = 0;
        if (!ReadFile(file, out + total, size - total, &count, nullptr) || count == 0)
            break;
        total += count;
    }
    CloseHandle(file);
    return total;
}

// A catalogue text with each "%s" replaced, in order, by the next value (the texts are
// formats of ours; a value is never read as one).
std::string FillText(std::string_view format, std::initializer_list<std::string_view> values)
{
    std::string out;
    auto next = values.begin();
    // Only "%s" is special: a "%" followed by anything else is copied as it is. Values beyond the
    // last "%s" are ignored. A "%s" with no value left is dropped, so "a %s b %s" with {"x"} gives
    // "a x b ".
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 's') {
            if (next != values.end())
                out.append(*next++);
            ++i;
        } else {
            out += format[i];
        }
    }
    return out;
}

// The start-up boxes' caption is the same in both languages.
void ShowStartupError(const char16_t* key, std::initializer_list<std::string_view> values)
{
    // The format text is looked up in the catalogue by the Japanese key, so the values are filled
    // into the looked-up text rather than into the key itself.
    App_ShowMessageBox("Error!", FillText(MsgCat_Lookup(key), values));
}

void SetCurrentFolderUtf8(const std::string& path)
{
    SetCurrentDirectoryW(Wide(path).c_str());
}

// Overwrites a key's bytes with generator draws so that it does not stay in memory.
void WipeKey(std::string& key)
{
    // This consumes shared generator state, so any caller that relies on a seeded sequence must
    // take its draws before calling WipeKey. Writing through a volatile pointer keeps the stores
    // from being dropped as dead writes.
    for (int i = 0; i < ArchiveKeyWipeDiscard; ++i)
        DataFile_DrawGenerator();
    volatile char* bytes = key.data();
    for (std::size_t i = 0; i < key.size(); ++i)
        bytes[i] = static_cast<char>(DataFile_DrawGenerator());
}

bool IsSeparator(char16_t c)
{
    return c == u'\\' || c == u'/';
}

// Moves the entries of source into destination (both ending with a separator); entries
// that begin with "." and names that could reach outside the data folder stay. True when
// everything that was to move moved.
bool MergeFolder(const std::u16string& source, const std::u16string& destination, int depth)
{
    // Depth counts folder levels below the first call, which passes 0, so a chain of 65 nested
    // levels gives up.
    if (depth > DownloadMergeMaxDepth)
        return false;
    // This can fail when the destination already exists. The failure is ignored because an
    // existing folder can be merged into.
    CreateDirectoryW(destination.c_str(), nullptr);
    WIN32_FIND_DATAW entry{};
    const HANDLE find = FindFirstFileW((source + u"*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE)
        return true;   // nothing there
    bool complete = true;
    do {
        const std::u16string name(entry.cFileName);
        // This also skips the "." and ".." entries that FindFirstFileW lists.
        if (name.empty() || name[0] == u'.')
            continue;
        // A downloaded name decides where the file lands: it must stay a plain name inside
        // the data folder.
        const std::string nameUtf8 = Utf8(name);
        if (!File_IsSafeRelativePath(nameUtf8.c_str()) || name.find_first_of(u"\\/") != std::u16string::npos) {
            // A rejected name stays in the source, so the source folder is not removed and the
            // merge reports that it is incomplete.
            complete = false;
            continue;
        }
        const std::u16string from = source + name;
        const std::u16string to = destination + name;
        if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            // A subfolder is removed only when all of its contents moved, which keeps anything
            // that could not move.
            if (MergeFolder(from + u"\\", to + u"\\", depth + 1))
                RemoveDirectoryW(from.c_str());
            else
                complete = false;
        } else if (CopyFileW(from.c_str(), to.c_str(), FALSE)) {
            DeleteFileW(from.c_str());
        } else {
            complete = false;
        }
    } while (FindNextFileW(find, &entry));
    FindClose(find);
    return complete;
}

// The readable kinds and any later ones: every archive of the folder must be of one.
bool ProbeRange(int kind)
{
    return kind >= 10 && kind <= 1999;
}

}  // namespace

std::string App_ArchiveKindKey(int kind)
{
    switch (kind) {
    case ArchiveKindBase:
        // The key for this kind is built from a stored byte table of fixed length.
        return std::string(reinterpret_cast<const char*>(ArchiveKindBaseKeyCodes), ArchiveKindBaseKeyLength);
    case ArchiveKind300:
        return std::string(reinterpret_cast<const char*>(ArchiveKind300KeyCodes), ArchiveKind300KeyLength);
    case ArchiveKind314: {
        // This reseeds and advances the shared generator as a side effect, so any earlier sequence
        // is lost.
        DataFile_SeedGenerator(ArchiveKind314GeneratorSeed);
        for (int i = 0; i < ArchiveKind314GeneratorAdvance; ++i)
            DataFile_DrawGenerator();
        std::string key(ArchiveKind314KeyLength, ' ');
        std::uint32_t x = ArchiveKind314KeySeed;
        for (char& c : key) {
            // A linear congruential step on x only. The generator drawn above plays no part in
            // these bytes.
            x = x * 1103515245u + 12345u;
            const int value = static_cast<int>((x >> 16) & 0x7FFF) % 255;
            // Bits 16 to 30 taken modulo 255 give 0 to 254, and 0 becomes a space. The key
            // therefore never holds a NUL byte and survives being passed on as a C string.
            c = static_cast<char>(value == 0 ? ' ' : value);
        }
        return key;
    }
    default:
        return std::string();
    }
}

std::u16string File_ExeFolderWide()
{
    std::array<WCHAR, ExeFolderPathCapacity> buffer{};
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), ExeFolderPathCapacity);
    if (length == 0)
        return std::u16string();
    // When the path fills the buffer, GetModuleFileNameW returns the full capacity. Only capacity
    // - 1 characters are then kept, which leaves out the slot that may hold the terminator.
    const std::u16string full(buffer.data(), length < ExeFolderPathCapacity ? length : ExeFolderPathCapacity - 1);
    const std::size_t separator = full.find_last_of(u"\\/");
    // The folder keeps its trailing separator, so "C:\\Games\\run.exe" gives "C:\\Games\\", ready
    // for file names to be appended.
    if (separator != std::u16string::npos)
        return full.substr(0, separator + 1);
    // A bare "Z:name": the drive alone.
    if (full.size() >= 2 && full[1] == u':')
        return full.substr(0, 2);
    return std::u16string();
}

std::string File_ExeFolder()
{
    return Utf8(File_ExeFolderWide());
}

std::string File_FindGameData(const std::string& name, int reserved1, int reserved2, std::string& archiveExtension,
                              const std::string& folder, int mode)
{
    (void)name;
    (void)reserved1;
    (void)reserved2;
    (void)folder;
    // Mode -1 searches beside the executable and mode 0 searches inside the data folder under it.
    // Any other mode finds nothing.
    if (mode != -1 && mode != 0)
        return std::string();

    std::u16string base = File_ExeFolderWide();
    if (mode == 0)
        base += Wide(DropLast(EngineSettings.dataFolderName)) + u"\\";
    std::u16string found;
    // Base names are the outer loop, so the first base name that exists with any extension wins
    // over every later base name.
    for (const char* baseName : ListFileBaseNames) {
        for (const char* extension : ListFileExtensions) {
            const std::u16string candidate = base + Wide(baseName) + Wide(extension);
            if (Exists(candidate)) {
                found = candidate;
                break;
            }
        }
        if (!found.empty())
            break;
    }
    if (found.empty())
        return std::string();

    std::vector<std::uint8_t> bytes(ListFileSize);
    // A file shorter than ListFileSize is rejected just like a missing one.
    if (ReadFileStart(found, bytes.data(), ListFileSize) != ListFileSize)
        return std::string();

    DataFile_SeedGenerator(bytes[ListFileSeedOffset]);
    // The seed byte is read before descrambling. Only the bytes from ScrambleStart up to, but not
    // including, the marker are XORed, each with the low byte of a draw shifted right by 12. Both
    // loops leave the shared generator moved on.
    for (int offset = ListFileScrambleStart; offset < ListFileMarkerOffset; ++offset)
        bytes[offset] ^= static_cast<std::uint8_t>(DataFile_DrawGenerator() >> 12);

    // Both values are single bytes, so they can never be negative. Only their upper bounds need
    // checking.
    const int keyLength = bytes[ListFileKeyLengthOffset];
    const int extensionIndex = bytes[ListFileExtensionIndexOffset];
    // An extension index outside the table names nothing this program knows: the list
    // file is as invalid as one with a wrong marker.
    if (bytes[ListFileMarkerOffset] != ListFileMarker || keyLength > ListFileMaxKeyLength ||
        extensionIndex >= ListFileExtensionCount)
        return std::string();

    std::string key;
    if (keyLength > 0) {
        // Key bytes lie spread out across the list file. With a length of 3, the step is a third
        // of the spread rounded down, and bytes KeyOffset, KeyOffset + step and KeyOffset + 2·step
        // are taken. A length of 0 gives an empty key.
        const int step = ListFileKeySpread / keyLength;
        for (int k = 0; k < keyLength; ++k)
            key += static_cast<char>(bytes[ListFileKeyOffset + k * step]);
    }
    // The extension is written only after every check has passed, so an invalid list file leaves
    // the caller's extension untouched.
    archiveExtension = ListFileExtensions[extensionIndex];
    // The descrambled bytes are cleared before the buffer is freed.
    std::fill(bytes.begin(), bytes.end(), std::uint8_t{0});
    return key;
}

int App_ProbeDataArchive(const char* path)
{
    const std::string utf8 = path != nullptr ? path : "";
    std::array<std::uint8_t, ArchiveProbeHeaderSize> header{};
    const long long read = ReadFileStart(Wide(utf8), header.data(), ArchiveProbeHeaderSize);
    if (read < 0) {
        const std::size_t dot = utf8.rfind('.');
        // An unreadable path is tried as a folder with its extension cut off at the last dot, so
        // "Data.ext" checks whether a "Data" folder exists.
        const std::string folder = dot == std::string::npos ? utf8 : utf8.substr(0, dot);
        return IsFolder(Wide(folder)) ? ArchiveKindFolder : ArchiveKindMissing;
    }
    if (read < ArchiveProbeHeaderSize)
        return ArchiveKindNotArchive;
    // The header fields are little-endian 16-bit values. le16 reads header[at] and header[at + 1],
    // so every offset it is given must stay below the header size.
    const auto le16 = [&](int at) { return static_cast<std::uint16_t>(header[at] | (header[at + 1] << 8)); };
    if (le16(0) != ArchiveProbeSignature)
        return ArchiveKindNotArchive;
    if (le16(2) != ArchiveProbeVersion)
        return ArchiveKindOldFormat;
    switch (le16(ArchiveProbeFlagsOffset + 2)) {
    case ArchiveKindBaseBits:
        return ArchiveKindBase;
    case ArchiveKind300Bits:
        return ArchiveKind300;
    case ArchiveKind314Bits:
        return ArchiveKind314;
    default:
        return ArchiveKindUnknown;
    }
}

void File_RemoveDownloadFolder()
{
    const std::u16string data = Wide(EngineSettings.dataFolderPath);
    if (data.empty())
        return;
    const std::u16string downloads = data + Wide(DownloadFolderName);
    if (!IsFolder(downloads + u"\\"))
        return;
    std::u16string destination = data;
    // MergeFolder appends names directly, so the destination needs a trailing separator.
    if (!IsSeparator(destination.back()))
        destination += u'\\';
    // The download folder is removed only when every entry moved. Otherwise it stays for a later
    // attempt.
    if (MergeFolder(downloads + u"\\", destination, 0))
        RemoveDirectoryW(downloads.c_str());
}

std::string File_CreateFolderChain(const std::string& relativePath, const std::string& baseFolder)
{
    // Backslashes become "/" and every ".." is cut out, so "a\\..\\b/c.txt" becomes "a/b/c.txt".
    // Only "/" separates components after this.
    const std::string path = Str_ReplaceAll(Str_ReplaceAll(relativePath, "\\", "/"), "..", "");
    const std::string base = Str_ReplaceAll(baseFolder, "//", "/");

    SetCurrentFolderUtf8(base);
    std::string folder = base;
    if (!folder.empty() && folder.back() != '/' && folder.back() != '\\')
        folder += '/';
    std::size_t start = 0;
    // Each component creates a folder below the one before it and becomes the current folder.
    // Empty components, as from "a//b", are skipped. The text after the last "/" is returned as
    // the file name. For "a/b/c.txt" under "D:/x", the folders D:/x/a/ and D:/x/a/b/ are made and
    // "c.txt" is returned.
    for (std::size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', start)) {
        const std::string component = path.substr(start, slash - start);
        start = slash + 1;
        if (component.empty())
            continue;
        folder += component + "/";
        CreateDirectoryW(Wide(folder).c_str(), nullptr);
        SetCurrentFolderUtf8(folder);
    }
    // The current folder goes back to the base, whatever components were made.
    SetCurrentFolderUtf8(base);
    return path.substr(start);
}

int App_LocateGameData()
{
    EngineSettingsRecord& settings = EngineSettings;

    // 1. The list file beside the executable: the key, and perhaps another extension.
    std::string key = File_FindGameData("", 0, 0, settings.archiveExtension, "", -1);

    // 2. The single archive beside the executable that stands for the data folder.
    const std::string probed = settings.exeFolder + DropLast(settings.dataFolderName) + settings.archiveExtension;
    int kind = App_ProbeDataArchive(probed.c_str());
    std::string shownName = probed;

    // A missing archive with no folder of the same name stops start-up.
    if (kind == ArchiveKindMissing) {
        ShowStartupError(u"以下のゲームデータのフォルダが見つかりませんでした、起動を中止します。\r\n\r\n %s",
                         {Utf8(File_ExeFolderWide()) + settings.dataFolderName});
        WipeKey(key);
        return -1;
    }
    if (kind == ArchiveKindUnknown) {
        ShowStartupError(u"以下のゲームデータの読み込みに失敗しました。起動を中止します。\r\n\r\n %s", {probed});
        WipeKey(key);
        return -1;
    }

    if (kind == ArchiveKindFolder) {
        // The data folder is there: its own list file may name the extension, and every
        // archive in it must be of one readable kind. The last file probed decides.
        File_FindGameData("", 0, 0, settings.archiveExtension, "", 0);
        // Each name found is probed with the full data folder path, so the current folder is set
        // only for the duration of the search and is set back to the executable's folder
        // afterwards.
        SetCurrentFolderUtf8(settings.dataFolderPath);
        int lastKind = ArchiveKindFolder;
        std::string lastName;
        int keptKind = 0;
        std::string keptName;
        bool failed = false;
        WIN32_FIND_DATAW entry{};
        const HANDLE find = FindFirstFileW(Wide(settings.dataFolderPath + "*" + settings.archiveExtension).c_str(), &entry);
        if (find != INVALID_HANDLE_VALUE) {
            do {
                const std::string name = Utf8(entry.cFileName);
                const int fileKind = App_ProbeDataArchive((settings.dataFolderPath + name).c_str());
                if (ProbeRange(fileKind)) {
                    // All archives in the range must share one kind. The first mismatch names both
                    // files and stops the search.
                    if (keptKind != 0 && keptKind != fileKind) {
                        ShowStartupError(u"以下の2つの暗号化データの種類が異なります。\r\n"
                                         u"暗号化のバージョンが統一されていなければデータを読み込むことはできません。\r\n"
                                         u"起動を中断します。\r\n\r\n"
                                         u" %s\r\n\r\n"
                                         u" %s",
                                         {keptName, name});
                        failed = true;
                        break;
                    }
                    keptKind = fileKind;
                    keptName = name;
                } else if (fileKind == ArchiveKindUnknown) {
                    ShowStartupError(u"以下の暗号化データは、現在の Game.exe では\r\n"
                                     u"動作させられない未知のバージョンのため読み込めません。\r\n"
                                     u"起動を中断します。\r\n\r\n"
                                     u" %s",
                                     {name});
                    failed = true;
                    break;
                } else if (fileKind == ArchiveKindOldFormat) {
                    ShowStartupError(u"以下の暗号化データは、古すぎるフォーマットのため\r\n"
                                     u"読み込むことができませんでした。\r\n"
                                     u"起動を中断します。\r\n\r\n"
                                     u" %s",
                                     {name});
                    failed = true;
                    break;
                }
                // Files outside the range that are not rejected still become the last kind, so an
                // unrecognised last file leads to the not-archive error below. An empty folder
                // leaves the kind as Folder, and the key from the list file is kept.
                lastKind = fileKind;
                lastName = name;
            } while (FindNextFileW(find, &entry));
            FindClose(find);
        }
        SetCurrentFolderUtf8(settings.exeFolder);
        if (failed) {
            WipeKey(key);
            return -1;
        }
        kind = lastKind;
        shownName = settings.dataFolderName + lastName;
    }

    if (kind == ArchiveKindOldFormat || kind == ArchiveKindNotArchive) {
        ShowStartupError(u"以下のゲームデータが古すぎるバージョンで読み込めないか、\r\n"
                         u"ゲームデータと認識できませんでした。起動を中止します。\r\n\r\n"
                         u" %s",
                         {shownName});
        WipeKey(key);
        return -1;
    }

    // Known kinds replace the list file key with their own. The old key is wiped first, before
    // App_ArchiveKindKey reseeds the generator.
    if (kind == ArchiveKindBase || kind == ArchiveKind300 || kind == ArchiveKind314) {
        WipeKey(key);
        key = App_ArchiveKindKey(kind);
    }

    // A leading dot is dropped, so ".dat" is passed on as "dat".
    const std::string extension =
        !settings.archiveExtension.empty() && settings.archiveExtension[0] == '.' ? settings.archiveExtension.substr(1)
                                                                                  : settings.archiveExtension;
    MdLib::ConfigureArchiveExtension(extension.c_str());
    MdLib::ConfigureArchiveKey(key.c_str());
    MdLib::ConfigureArchivePriority(0);
    // The local copy is wiped once MdLib has been given its C string.
    WipeKey(key);
    return 0;
}
