// Picture image sources: the shared cache of (name, split) entries and the private,
// uncached load a filter copy needs.
//
// One decision shapes the cache: an entry is keyed by the counts the picture asked for,
// even when the image was too small for them and was divided 1 x 1. The picture is then
// given the counts that were used (1 x 1), found again or not, so that its counts always
// describe its parts.

#include "picture/PictureSources.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "MdFile.h"
#include "MdGraphics.h"
#include "MdGraphicsScreen.h"
#include "MdMask.h"
#include "data/Database.h"
#include "data/EngineSettings.h"
#include "data/ErrorLog.h"
#include "graphics/GraphicCache.h"
#include "interpreter/EventPosition.h"
#include "map/GameSystemState.h"
#include "messages/MessageCatalogue.h"

PictureMovieHookTable PictureMovieHooks;

namespace {

// A split of this many parts or more is refused: the show refuses it with its own report
// before loading, so only a hostile save or a stale reload reaches this guard, which keeps
// a huge image from being cut into millions of graphs.
constexpr std::int64_t MaxParts = 10000;

const char16_t* const ReadErrorKey = u"【ピクチャ表示】ファイル読み込みエラー";

void ReportMissing(const std::string& path)
{
    ErrWin_Show(true, MsgCat_Lookup(ReadErrorKey), Db_FormatText(MsgCat_Lookup(u"%s が見つかりません"), {path}),
                Ev_PositionText());
}

void ReportUndecodable(const std::string& path)
{
    ErrWin_Show(true, MsgCat_Lookup(ReadErrorKey),
                Db_FormatText(MsgCat_Lookup(u"%s を読み込みましたが画像データにできませんでした。メモリ不足の疑いがあります。"),
                              {path}),
                Ev_PositionText());
}

void ReportSplitTooLarge(std::int32_t splitX, std::int32_t splitY, int width, int height)
{
    ErrWin_Show(true,
                Db_FormatText(MsgCat_Lookup(u"分割数が画像サイズより大きすぎます！ 横%d分割 縦%d分割  サイズX=%d Y=%d"),
                              {splitX, splitY, width, height}),
                Ev_PositionText(), "");
}

void ReportTooManyParts(const Picture& picture, std::int32_t splitX, std::int32_t splitY)
{
    ErrWin_Show(true,
                Db_FormatText(MsgCat_Lookup(u"【エラー】ﾋﾟｸﾁｬ %d の分割数が10000個以上です！ > 横%d 縦%d"),
                              {picture.id, splitX, splitY}),
                MsgCat_Lookup(u"このピクチャは表示されません。分割数は1万個以内にしてください！"), Ev_PositionText());
}

bool TooManyParts(std::int32_t splitX, std::int32_t splitY)
{
    return static_cast<std::int64_t>(std::max(splitX, 1)) * std::max(splitY, 1) >= MaxParts;
}

bool Contains(const std::string& text, const char* part)
{
    return text.find(part) != std::string::npos;
}

// Opens and decodes the file `name` of the data folder: its graph, or -1 after a report
// (none for an empty name or "<<ERROR>>", the text a failed string lookup gives). Names
// beginning with "<" are never files here, and names leaving the data folder are
// treated as missing.
int LoadFileGraph(const std::string& name, const std::string& path)
{
    if (name.empty() || name == "<<ERROR>>")
        return -1;
    if (name[0] == '<' || !Gfx_IsNameInsideDataFolder(name)) {
        ReportMissing(path);
        return -1;
    }
    const int file = MdLib::OpenFileForRead(path.c_str(), 0);
    if (file == -1 || file == 0) {
        ReportMissing(path);
        return -1;
    }
    int graph = -1;
    Gfx_ForgetDecodeFailure();
    // In test play a still image is read into memory and decoded there, so a file the
    // editor has open for writing does not block the load; movies stream from the file.
    if (EngineSettings.testPlay == 1 && !Gfx_IsMovieFile(path)) {
        std::vector<std::uint8_t> buffer;
        if (Gfx_ReadAndClose(file, path, buffer) && !buffer.empty())
            graph = MdLib::MakeGraphFromMemImage(buffer.data(), static_cast<int>(buffer.size()), nullptr, 0, 1, 0);
    } else {
        MdLib::DeleteAnyHandle(file);
        graph = MdLib::LoadGraphFromFile(path.c_str(), 0);
    }
    if (graph == -1) {
        Gfx_NoteDecodeFailure(path);
        ReportUndecodable(path);
    }
    return graph;
}

// The counts a (name, split) key is divided by for an image of width x height: the
// requested counts, or 1 x 1 when they exceed the image.
void CountsUsed(std::int32_t splitX, std::int32_t splitY, int width, int height, std::int32_t& usedX,
                std::int32_t& usedY)
{
    const bool divided = splitX > width || splitY > height;
    usedX = divided ? 1 : splitX;
    usedY = divided ? 1 : splitY;
}

// The grid of a loaded graph: its size, the parts across and down its split gives, and
// one part's size. A split beyond the image is reported (the image then stays whole).
struct GraphGrid {
    int width = 0;
    int height = 0;
    std::int32_t across = 1;
    std::int32_t down = 1;
    std::int32_t partWidth = 0;
    std::int32_t partHeight = 0;
};

GraphGrid MeasureGrid(int graph, std::int32_t splitX, std::int32_t splitY)
{
    GraphGrid grid;
    MdLib::QueryGraphSize(graph, &grid.width, &grid.height);
    CountsUsed(splitX, splitY, grid.width, grid.height, grid.across, grid.down);
    if (splitX > grid.width || splitY > grid.height)
        ReportSplitTooLarge(splitX, splitY, grid.width, grid.height);
    grid.partWidth = grid.width / std::max(grid.across, 1);
    grid.partHeight = grid.height / std::max(grid.down, 1);
    return grid;
}

// The parts of graph, row by row, each row left to right.
std::vector<std::int32_t> DeriveParts(int graph, std::int32_t across, std::int32_t down, std::int32_t partWidth,
                                      std::int32_t partHeight)
{
    std::vector<std::int32_t> parts;
    if (across < 1 || down < 1)
        return parts;
    parts.reserve(static_cast<std::size_t>(across) * static_cast<std::size_t>(down));
    for (std::int32_t y = 0; y < down; ++y) {
        for (std::int32_t x = 0; x < across; ++x)
            parts.push_back(MdLib::DeriveSubGraph(x * partWidth, y * partHeight, partWidth, partHeight, graph));
    }
    return parts;
}

// Step 9 of the load: the picture takes the entry's image, parts and sizes.
void TakeEntry(Picture& picture, std::size_t at, std::int32_t splitX, std::int32_t splitY)
{
    const PictureImageCacheRecord& cache = PictureImageCache;
    picture.image = cache.sources[at];
    picture.startPartWidth = picture.partWidth;
    picture.startPartHeight = picture.partHeight;
    picture.parts = cache.parts[at];
    picture.imageWidth = cache.imageWidths[at];
    picture.imageHeight = cache.imageHeights[at];
    picture.partWidth = cache.partWidths[at];
    picture.partHeight = cache.partHeights[at];
    picture.isMovie = cache.flags[at] & 1;
    picture.movieLoop = (cache.flags[at] >> 1) & 1;
    picture.shape = -1;
    picture.shapeFilled = 1;
    CountsUsed(splitX, splitY, picture.imageWidth, picture.imageHeight, picture.splitX, picture.splitY);
}

// Starts a movie graph and sets the picture's movie fields; the library calls do nothing
// for a still image, the fields are set all the same.
void StartMovie(Picture& picture, int graph, const std::string& path)
{
    const PictureMovieHookTable& movie = PictureMovieHooks;
    picture.movieLoop = -1;
    if (picture.isMovie != 0) {
        const int played = movie.PlayGraphMovie != nullptr ? movie.PlayGraphMovie(graph, 1, 0) : 0;
        if (played != -1) {
            if (movie.SeekGraphMovie != nullptr)
                movie.SeekGraphMovie(graph, 0);
            if (movie.PlayGraphMovie != nullptr)
                movie.PlayGraphMovie(graph, 1, 0);
            if (movie.SetGraphMovieVolume != nullptr)
                movie.SetGraphMovieVolume(Pic_MovieVolume(SystemState.bgmVolumePercent), graph);
        }
    }
    picture.movieLoop = Contains(path, "_loop.") || Contains(path, "_LOOP.") ? 1 : 0;
    picture.movieSeek = 0;
    picture.moviePlaying = 1;
    picture.movieVolume = 100;
    picture.movieSpeed = 100;
}

}  // namespace

int Pic_MovieVolume(int bgmVolumePercent)
{
    const int quiet = 100 - std::clamp(bgmVolumePercent, 0, 100);
    return 10000 - quiet * quiet * quiet / 100;
}

bool Pic_LoadImage(Picture& picture, std::int32_t splitX, std::int32_t splitY, const std::string& name)
{
    PictureImageCacheRecord& cache = PictureImageCache;
    const std::string path = EngineSettings.dataFolderPath + name;

    for (std::size_t i = 0; i < cache.names.size(); ++i) {
        if (cache.names[i] == name && cache.splitXs[i] == splitX && cache.splitYs[i] == splitY) {
            TakeEntry(picture, i, splitX, splitY);
            return true;
        }
    }
    if (TooManyParts(splitX, splitY)) {
        ReportTooManyParts(picture, splitX, splitY);
        return false;
    }

    const GraphGeneration generation = Gfx_GraphGeneration();
    int source = -1;
    if (name == "<SCREENSHOT>" || name == "<MAP_SCREENSHOT>") {
        // The snapshot graphs belong to the game-system state; before the first capture
        // there is nothing to show.
        source = name == "<SCREENSHOT>" ? SystemState.screenSnapshot : SystemState.mapSnapshot;
        if (source == -1 || MdLib::IsValidGraphHandle(source) == 0)
            return false;
    } else {
        source = LoadFileGraph(name, path);
        if (source == -1)
            return false;
    }

    picture.isMovie = Gfx_IsMovieFile(path) ? 1 : 0;
    StartMovie(picture, source, path);

    const GraphGrid grid = MeasureGrid(source, splitX, splitY);

    cache.names.push_back(name);
    cache.sources.push_back(source);
    cache.splitXs.push_back(splitX);
    cache.splitYs.push_back(splitY);
    cache.flags.push_back((picture.isMovie != 0 ? 1 : 0) | (picture.movieLoop == 1 ? 2 : 0));
    cache.imageWidths.push_back(grid.width);
    cache.imageHeights.push_back(grid.height);
    cache.partWidths.push_back(grid.partWidth);
    cache.partHeights.push_back(grid.partHeight);
    cache.parts.push_back(DeriveParts(source, grid.across, grid.down, grid.partWidth, grid.partHeight));
    cache.generations.resize(cache.names.size() - 1, 0);
    cache.generations.push_back(generation);

    TakeEntry(picture, cache.names.size() - 1, splitX, splitY);
    return true;
}

GraphGeneration Pic_CacheEntryGeneration(std::size_t index)
{
    const std::vector<GraphGeneration>& generations = PictureImageCache.generations;
    return index < generations.size() ? generations[index] : 0;
}

void Pic_DateCacheEntry(std::size_t index)
{
    std::vector<GraphGeneration>& generations = PictureImageCache.generations;
    if (generations.size() <= index)
        generations.resize(index + 1, 0);
    generations[index] = Gfx_GraphGeneration();
}

bool Pic_LoadPrivateImage(Picture& picture, std::int32_t splitX, std::int32_t splitY, const std::string& name)
{
    if (TooManyParts(splitX, splitY)) {
        ReportTooManyParts(picture, splitX, splitY);
        return false;
    }
    const std::string path = EngineSettings.dataFolderPath + name;
    const int graph = LoadFileGraph(name, path);
    if (graph == -1)
        return false;

    const GraphGrid grid = MeasureGrid(graph, splitX, splitY);
    picture.image = graph;
    picture.parts = DeriveParts(graph, grid.across, grid.down, grid.partWidth, grid.partHeight);
    picture.startPartWidth = picture.partWidth;
    picture.startPartHeight = picture.partHeight;
    picture.imageWidth = grid.width;
    picture.imageHeight = grid.height;
    picture.partWidth = grid.partWidth;
    picture.partHeight = grid.partHeight;
    picture.isMovie = Gfx_IsMovieFile(path) ? 1 : 0;
    picture.shape = -1;
    picture.shapeFilled = 1;
    picture.splitX = grid.across;
    picture.splitY = grid.down;
    return true;
}
