// The message icons: a table of up to 10,000 numbered graphs that the text layout draws
// inline. The game names its icons in a list file, or the folder's icon files name
// themselves; either way each file is loaded outside the graphic cache, silently, and a
// later file with the same number replaces an earlier one. The table always keeps 10,000
// width and height entries so that the text layout reads a size without a bounds test;
// only the handle list is as long as the highest number loaded.
#include "text/MessageIcons.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <limits>

#include "MdFile.h"
#include "MdGraphics.h"
#include "MdGraphicsScreen.h"
#include "MdHandle.h"
#include "MdMask.h"
#include "data/EngineSettings.h"
#include "data/FileUtil.h"
#include "graphics/GraphicCache.h"
#include "text/TextFont.h"

MessageIconTable MessageIcons;

namespace {

const char IconFolder[] = "BasicData\\";
const char IconListName[] = "EncodedIconList.xxxxx";
// The folder search takes four-digit names only from this number on, so that the
// three-digit names keep the numbers below it.
constexpr int FourDigitSearchStart = 1000;

// The C-style integer at the start of text: blanks, a sign, then the leading digits; 0
// when there are none. The callers pass at most four characters, so no overflow.
int LeadingInteger(const std::string& text)
{
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])) != 0)
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    int value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        value = value * 10 + (text[i] - '0');
        ++i;
    }
    return negative ? -value : value;
}

// False when the list file does not open. An opened file that cannot be read in full
// gives an empty list (no icons), not the folder search.
bool ReadListFile(const std::string& path, std::string& text)
{
    const int handle = MdLib::OpenFileForRead(path.c_str(), 0);
    if (handle == -1 || handle == 0)
        return false;
    Gfx_ReadAndClose(handle, path, text);
    return true;
}

bool EqualsNoCase(const std::string& a, std::size_t offset, const char* b)
{
    for (std::size_t i = 0; b[i] != '\0'; ++i) {
        if (offset + i >= a.size() ||
            std::tolower(static_cast<unsigned char>(a[offset + i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// "icon" + digitCount characters + ".png", letters in any case (as the file system
// matches them).
bool IsIconFileName(const std::string& name, std::size_t digitCount)
{
    return name.size() == 4 + digitCount + 4 && EqualsNoCase(name, 0, "icon") &&
           EqualsNoCase(name, 4 + digitCount, ".png");
}

// The icon files of the folder: three-character names first (numbers from characters 4
// to 6), then four-character names numbered from FourDigitSearchStart.
std::vector<MessageIconEntry> SearchFolder(const std::string& folder)
{
    std::vector<std::string> names;
    MdLib::FindFileData data{};
    const MdLib::FileSearchHandle search = MdLib::FindFirstFileEntry((folder + "icon*.png").c_str(), &data);
    if (search != -1) {
        do {
            if (data.DirectoryFlag == 0)
                names.emplace_back(data.Name);
        } while (MdLib::FindNextFileEntry(search, &data) == 0);
        MdLib::CloseFileSearch(search);
    }
    std::vector<MessageIconEntry> entries;
    for (const std::string& name : names) {
        if (IsIconFileName(name, 3))
            entries.push_back({IconFolder + name, LeadingInteger(name.substr(4, 3))});
    }
    for (const std::string& name : names) {
        if (!IsIconFileName(name, 4))
            continue;
        const int number = LeadingInteger(name.substr(4, 4));
        if (number >= FourDigitSearchStart)
            entries.push_back({IconFolder + name, number});
    }
    return entries;
}

void LoadEntry(const MessageIconEntry& entry)
{
    if (entry.number < 0 || entry.number >= MessageIconSlotCount || !Gfx_IsNameInsideDataFolder(entry.name))
        return;
    const int graph = Gfx_LoadDividedGraph(1, 1, nullptr, true, entry.name);
    if (graph == -1)
        return;
    const std::size_t slot = static_cast<std::size_t>(entry.number);
    std::vector<std::int32_t>& handles = MessageIcons.handles;
    if (handles.size() <= slot)
        handles.resize(slot + 1, 0);
    // A later entry with the same number takes the slot; the graph it replaces is no
    // longer reachable and is deleted.
    if (handles[slot] > 0)
        MdLib::DisposeGraph(handles[slot]);
    handles[slot] = graph;
    int width = 0;
    int height = 0;
    MdLib::QueryGraphSize(graph, &width, &height);
    MessageIcons.widths[slot] = width;
    MessageIcons.heights[slot] = height;
}

}  // namespace

std::vector<MessageIconEntry> Txt_ParseIconList(const std::string& text)
{
    std::string rest = Str_ReplaceAll(text, "\r", "");
    std::vector<MessageIconEntry> entries;
    std::size_t start = 0;
    while (start < rest.size()) {
        std::size_t end = rest.find('\n', start);
        if (end == std::string::npos)
            end = rest.size();
        const std::string line = rest.substr(start, end - start);
        start = end + 1;
        if (line.size() < 4)
            continue;
        entries.push_back({IconFolder + line, LeadingInteger(line.substr(4, 4))});
    }
    return entries;
}

bool Txt_FindIcon(int number, int& handle, int& width, int& height)
{
    if (number < 0 || number >= MessageIconSlotCount ||
        static_cast<std::size_t>(number) >= MessageIcons.handles.size())
        return false;
    const std::size_t slot = static_cast<std::size_t>(number);
    if (MessageIcons.handles[slot] <= 0)
        return false;
    handle = MessageIcons.handles[slot];
    width = MessageIcons.widths[slot];
    height = MessageIcons.heights[slot];
    return true;
}

void Txt_ReleaseIcons()
{
    if (Gfx_GraphsLive(MessageIcons.generation)) {
        for (const std::int32_t handle : MessageIcons.handles) {
            if (handle > 0)
                MdLib::DisposeGraph(handle);
        }
    }
    MessageIcons.handles.clear();
    MessageIcons.widths.assign(MessageIconSlotCount, 0);
    MessageIcons.heights.assign(MessageIconSlotCount, 0);
}

void Txt_LoadIcons()
{
    FontCache_Clear();
    Txt_ReleaseIcons();
    MessageIcons.generation = Gfx_GraphGeneration();
    const std::string folder = EngineSettings.dataFolderPath + IconFolder;
    std::string list;
    // The folder search reads the real folder by a full pattern, so the working folder
    // stays the game folder throughout.
    const std::vector<MessageIconEntry> entries =
        ReadListFile(folder + IconListName, list) ? Txt_ParseIconList(list) : SearchFolder(folder);
    for (const MessageIconEntry& entry : entries)
        LoadEntry(entry);
}
