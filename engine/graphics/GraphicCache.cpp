// The graphic cache: loading by name from the data folder, division into parts, reload
// after a device loss or mode change, and release of everything.

#include "graphics/GraphicCache.h"

#include <cctype>
#include <limits>

#include "MdFile.h"
#include "MdGraphics.h"
#include "MdGraphicsScreen.h"
#include "MdHandle.h"
#include "MdMask.h"
#include "MdBaseImageLoad.h"
#include "data/AppMessageBox.h"
#include "data/Database.h"
#include "data/EngineSettings.h"
#include "data/ErrorLog.h"
#include "data/SceneServices.h"
#include "graphics/MaskList.h"
#include "interpreter/EventPosition.h"
#include "messages/MessageCatalogue.h"

// The cache's parallel containers: names maps a name to its index in entries, columnCounts,
// rowCounts and generations, and entries[i] holds the whole graph first and then its parts.
GraphicCacheRecord GraphicCache;

namespace {

// The report of a name that is not there (or may not be opened).
void ReportMissing(const std::string& path)
{
    const std::string first = MsgCat_Lookup(u"■LoadGraphic error:以下のファイルが見つかりません");
    const std::string second = Db_FormatText(MsgCat_Lookup(u"■エラー:「%s」が見つかりません\n"), {path});
    const std::string third =
        MsgCat_Lookup(u"ファイル読み込みエラー　※このままプレイを続行すると強制終了の恐れがあります");
    ErrWin_Show(true, first, second, third);
}

}  // namespace

void Gfx_ForgetDecodeFailure()
{
    // Cleared before each decode so that Gfx_NoteDecodeFailure reports only the reason left by the
    // load that follows.
    MdLib::ClearImageDecodeFailure();
}

void Gfx_NoteDecodeFailure(const std::string& path)
{
    const std::string reason = MdLib::GetImageDecodeFailure();
    // Nothing is noted when the library kept no reason, as when the file's bytes could not be read
    // at all.
    if (!reason.empty())
        App_NoteReportCause("Cause: " + path + " cannot be decoded: " + reason);
}

namespace {

// Opens a data file for reading: its handle, or 0 when it cannot be opened.
int OpenDataFile(const std::string& path)
{
    const int handle = MdLib::OpenFileForRead(path.c_str(), 0);
    // The library's -1 becomes 0, so callers test a single value for a file that cannot be opened.
    return handle == -1 ? 0 : handle;
}

// A graph from the image file in memory (no alpha image, texture flag 1, not mirrored).
int MakeGraph(const std::vector<std::uint8_t>& buffer)
{
    // An empty buffer, from a file of zero bytes, gives -1 without asking the library.
    if (buffer.empty())
        return -1;
    return MdLib::MakeGraphFromMemImage(buffer.data(), static_cast<int>(buffer.size()), nullptr, 0, 1, 0);
}

// Appends the parts of graph to handles: row by row, column by column, each part
// width / columns by height / rows pixels (truncated), so the right and bottom remainders
// are in no part. No parts below one column or row, nor when a part would have no
// pixels.
void AppendParts(int graph, int columns, int rows, std::vector<int>& handles)
{
    if (columns < 1 || rows < 1)
        return;
    int width = 0;
    int height = 0;
    if (MdLib::QueryGraphSize(graph, &width, &height) != 0)
        return;
    // Example: a 100 x 50 graph in 3 columns and 2 rows gives 33 x 25 parts, and the last pixel
    // column lies in no part.
    const int partWidth = width / columns;
    const int partHeight = height / rows;
    if (partWidth < 1 || partHeight < 1)
        return;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c)
            handles.push_back(MdLib::DeriveSubGraph(c * partWidth, r * partHeight, partWidth, partHeight, graph));
    }
}

// Deletes the handles of entry `at`, unless the library has deleted them already, and
// empties it.
void DisposeEntry(std::size_t at)
{
    std::vector<int>& handles = GraphicCache.entries[at];
    // An entry with no recorded generation counts as generation 0, which is taken as live.
    const GraphGeneration generation = at < GraphicCache.generations.size() ? GraphicCache.generations[at] : 0;
    // Once the generation has ended, the values may name graphs made since, so they are only
    // forgotten, not disposed.
    if (Gfx_GraphsLive(generation)) {
        for (const int handle : handles)
            MdLib::DisposeGraph(handle);
    }
    handles.clear();
}

// Notes the generation entry `at` is made in, before its graphs are made.
void DateEntry(std::size_t at)
{
    // Skipped entries are padded with 0, which counts as live.
    if (GraphicCache.generations.size() <= at)
        GraphicCache.generations.resize(at + 1, 0);
    GraphicCache.generations[at] = Gfx_GraphGeneration();
}

}  // namespace

bool Gfx_IsNameInsideDataFolder(const std::string& name)
{
    // An empty name counts as inside the folder.
    if (name.empty())
        return true;
    if (name[0] == '/' || name[0] == '\\')
        return false;
    if (name.size() >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) != 0 && name[1] == ':')
        return false;
    std::size_t start = 0;
    // Checks each segment between "/" or "\" separators; only a segment that is exactly ".."
    // refuses, so "img/../x" fails and "img/..x" passes. The `<=` also visits the empty segment
    // after a trailing separator.
    while (start <= name.size()) {
        std::size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = name.size();
        if (name.compare(start, end - start, "..") == 0)
            return false;
        start = end + 1;
    }
    return true;
}

bool Gfx_IsMovieFile(const std::string& name)
{
    // The '.' must be fourth from the end, so "op.OGV" is lowercased to "ogv" and matches, and so
    // does ".mp4" on its own.
    if (name.size() <= 3 || name[name.size() - 4] != '.')
        return false;
    std::string tail = name.substr(name.size() - 3);
    for (char& ch : tail) {
        if (ch >= 'A' && ch <= 'Z')
            ch = static_cast<char>(ch - 'A' + 'a');
    }
    return tail == "avi" || tail == "mp4" || tail == "mpg" || tail == "ogv";
}

bool LoadGraphic(int columns, int rows, int cellSizeFlag, const std::string& name)
{
    // A cached name succeeds at once, keeping its first division; the arguments given this time
    // are ignored.
    if (GraphicCache.names.count(name) != 0)
        return true;
    if (name.empty())
        return true;
    // A cell of no pixels would divide by zero; callers pass the chip size.
    if (cellSizeFlag == 1 && (columns <= 0 || rows <= 0))
        return false;

    const std::string path = EngineSettings.dataFolderPath + name;
    // A name that leaves the data folder is reported as missing and never opened.
    const int file = Gfx_IsNameInsideDataFolder(name) ? OpenDataFile(path) : 0;
    if (file == 0) {
        ReportMissing(path);
        return false;
    }
    std::vector<std::uint8_t> buffer;
    // Noted before the graph is made, so a graphics restart in between dates this graph as already
    // deleted.
    const GraphGeneration generation = Gfx_GraphGeneration();
    Gfx_ForgetDecodeFailure();
    // Gfx_ReadAndClose deletes the file handle whether or not the read succeeds.
    const int graph = Gfx_ReadAndClose(file, path, buffer) ? MakeGraph(buffer) : -1;
    if (graph == -1) {
        if (Gfx_IsMovieFile(name)) {
            ErrWin_Show(true, MsgCat_Lookup(u"■LoadGraphic error:動画ファイルは読み込めません"), name, "");
        } else {
            Gfx_NoteDecodeFailure(path);
            const std::string first = MsgCat_Lookup(u"【アクセスエラー】ファイルにアクセスできませんでした。 ");
            const std::string second =
                MsgCat_Lookup(u"WindowsVistaの場合「管理者として実行」でゲームを起動することで問題が解消されます。");
            ErrWin_Show(true, first, second, name);
        }
        return false;
    }

    int width = 0;
    int height = 0;
    MdLib::QueryGraphSize(graph, &width, &height);
    // With flag 1, columns and rows arrive as the cell's width and height and become counts: a 256
    // x 128 image with 32 x 32 cells gives 8 columns and 4 rows. The derived counts are what is
    // stored for reloads.
    if (cellSizeFlag == 1) {
        columns = width / columns;
        rows = height / rows;
    }
    const auto index = static_cast<std::int32_t>(GraphicCache.entries.size());
    GraphicCache.names.emplace(name, index);
    GraphicCache.columnCounts.push_back(columns);
    GraphicCache.rowCounts.push_back(rows);
    // Pads generations up to index in case it lags behind entries, then appends, so
    // generations[index] belongs to this entry.
    GraphicCache.generations.resize(static_cast<std::size_t>(index), 0);
    GraphicCache.generations.push_back(generation);
    std::vector<int>& entry = GraphicCache.entries.emplace_back();
    entry.push_back(graph);
    AppendParts(graph, columns, rows, entry);
    return true;
}

const std::vector<int>* Gfx_CachedEntry(const std::string& name)
{
    const auto found = GraphicCache.names.find(name);
    if (found == GraphicCache.names.end())
        return nullptr;
    // Points into entries, so the pointer goes stale when a later load grows that vector or
    // everything is released.
    return &GraphicCache.entries[static_cast<std::size_t>(found->second)];
}

int Gfx_LoadDividedGraph(int columns, int rows, std::vector<int>* parts, bool silent, const std::string& name)
{
    // Nothing is cached here; the caller keeps the graph and any parts it receives.
    if (name.empty())
        return -1;
    const std::string path = EngineSettings.dataFolderPath + name;
    const int file = Gfx_IsNameInsideDataFolder(name) ? OpenDataFile(path) : 0;
    if (file == 0) {
        if (!silent) {
            const std::string first =
                Db_FormatText(MsgCat_Lookup(u"■ファイル %s (分割 %d,%d)が見つかりません\n"), {path, columns, rows});
            ErrWin_Show(true, first, MsgCat_Lookup(u"ファイル読み込みエラー"), "");
        }
        return -1;
    }
    int graph = -1;
    Gfx_ForgetDecodeFailure();
    // In test play the file takes the same in-memory path as LoadGraphic; otherwise the handle,
    // opened only to test that the file exists, is deleted and the library loads by path.
    if (EngineSettings.testPlay == 1) {
        std::vector<std::uint8_t> buffer;
        graph = Gfx_ReadAndClose(file, path, buffer) ? MakeGraph(buffer) : -1;
    } else {
        MdLib::DeleteAnyHandle(file);
        graph = MdLib::LoadGraphFromFile(path.c_str(), 0);
    }
    if (graph == -1) {
        Gfx_NoteDecodeFailure(path);
        const std::string first =
            Db_FormatText(MsgCat_Lookup(u"【ERROR】 ファイル[ %s ]が正常に読み込めませんでした。"), {name});
        ErrWin_Show(true, first, "", Ev_PositionText());
        return -1;
    }
    // parts is filled only when a division is asked for, with the whole graph at index 0; a 1 x 1
    // request leaves it untouched.
    if (parts != nullptr && (columns > 1 || rows > 1)) {
        parts->clear();
        parts->push_back(graph);
        AppendParts(graph, columns, rows, *parts);
    }
    return graph;
}

bool ReLoadGraphic(int mode)
{
    // The first missing file stops the walk with false; entries already redone stay redone and the
    // later ones stay as they were.
    for (const auto& [name, index] : GraphicCache.names) {
        if (name.empty())
            continue;
        const std::string path = EngineSettings.dataFolderPath + name;
        // Names came in through LoadGraphic, which already checked them against the data folder.
        const int file = OpenDataFile(path);
        if (file == 0) {
            const std::string first =
                Db_FormatText(MsgCat_Lookup(u"■ReLoadGraphic error:ファイル %s が見つかりません\n%s"), {path, name});
            ErrWin_Show(true, first, MsgCat_Lookup(u"ファイル読み込みエラー"), "");
            return false;
        }
        const auto at = static_cast<std::size_t>(index);
        std::vector<int>& entry = GraphicCache.entries[at];
        // Mode 1 disposes the old handles (when their generation is live) and re-dates the entry
        // before remaking it. Mode 0 refills the existing whole graph in place. Any other mode
        // only reads and closes the file.
        if (mode == 1) {
            DisposeEntry(at);
            DateEntry(at);
        }
        std::vector<std::uint8_t> buffer;
        const bool read = Gfx_ReadAndClose(file, path, buffer);
        if (mode == 0) {
            if (read && !entry.empty())
                MdLib::RefillGraphFromMemImage(buffer.data(), static_cast<int>(buffer.size()), entry[0], nullptr, 0, 1,
                                               0);
        } else if (mode == 1) {
            const int graph = read ? MakeGraph(buffer) : -1;
            // In mode 1 a failed remake leaves -1 as the entry's only handle, with no parts.
            entry.push_back(graph);
            if (graph != -1)
                AppendParts(graph, GraphicCache.columnCounts[at], GraphicCache.rowCounts[at], entry);
        }
    }
    return true;
}

bool Gfx_ReleaseAllGraphics()
{
    // Every entry is disposed while its generation is still known, then all containers are cleared
    // together so names and indices stay in step.
    for (std::size_t at = 0; at < GraphicCache.entries.size(); ++at)
        DisposeEntry(at);
    GraphicCache.entries.clear();
    GraphicCache.names.clear();
    GraphicCache.columnCounts.clear();
    GraphicCache.rowCounts.clear();
    GraphicCache.generations.clear();
    return true;
}

void Gfx_InstallServices()
{
    // The lambda drops the bool result so the service has no return value.
    SceneServices.Gfx_ReleaseAllGraphics = [] { Gfx_ReleaseAllGraphics(); };
    SceneServices.Mask_ClearAll = &Mask_ClearAll;
    SceneServices.RtState_MaskFlag = [] { return static_cast<int>(MaskList.MaskScreenOpen); };
}

namespace {

template <typename Buffer>
bool ReadWholeAndClose(int handle, const std::string& path, Buffer& buffer)
{
    buffer.clear();
    bool ok = false;
    // The size is taken by path, not by handle; a negative size or one too large for an int fails
    // the read.
    const std::int64_t size = MdLib::GetFileSizeByName(path.c_str());
    if (size >= 0 && size <= std::numeric_limits<int>::max()) {
        buffer.assign(static_cast<std::size_t>(size), 0);
        std::int64_t read = size > 0 ? MdLib::ReadFileHandle(buffer.data(), size, handle) : 0;
        // A read of 0 bytes on an asynchronous handle waits for the load and takes its result as
        // the number of bytes read.
        if (read == 0 && size > 0 && MdLib::IsHandleAsyncLoading(handle)) {
            MdLib::WaitHandleAsyncLoad(handle);
            const MdLib::HandleHeader* record = MdLib::GetHandleRecord(handle);
            read = record != nullptr ? record->AsyncResult : -1;
        }
        // Success only when exactly size bytes arrived; a zero-byte file succeeds with an empty
        // buffer, which MakeGraph then turns into -1.
        ok = read == size;
    }
    // The handle is deleted on every path, and the buffer is emptied on failure.
    MdLib::DeleteAnyHandle(handle);
    if (!ok)
        buffer.clear();
    return ok;
}

}  // namespace

bool Gfx_ReadAndClose(int handle, const std::string& path, std::vector<std::uint8_t>& buffer)
{
    return ReadWholeAndClose(handle, path, buffer);
}

// Same read as the byte-vector overload, for callers that want the file's bytes in a string.
bool Gfx_ReadAndClose(int handle, const std::string& path, std::string& buffer)
{
    return ReadWholeAndClose(handle, path, buffer);
}
