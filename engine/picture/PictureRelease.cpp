// The release of cached picture images that no picture shows any more, the refresh of a
// shared image after a new snapshot, and the source name of a picture by number.
//
// A cache entry is deleted one at a time only here; the snapshot names hold the game-
// system state's snapshot graph without owning it, so their entries lose only the parts
// derived from it (the capture replaces the snapshot graph itself).

#include "picture/PictureRelease.h"

#include <cstddef>
#include <vector>

#include "MdGraphicsScreen.h"
#include "data/SceneServices.h"
#include "data/TextUtil.h"
#include "interpreter/InterpreterServices.h"
#include "picture/Picture.h"
#include "picture/PictureFilter.h"
#include "picture/PictureList.h"
#include "picture/PictureSources.h"

namespace {

bool IsSnapshotName(const std::string& name)
{
    return name == "<SCREENSHOT>" || name == "<MAP_SCREENSHOT>";
}

template <typename T>
void EraseAt(std::vector<T>& list, std::size_t index)
{
    if (index < list.size())
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
}

// Deletes the graphs of cache entry index (its parts, then its source unless that is a
// snapshot graph) and removes the entry from every list of the cache.
void DeleteEntry(std::size_t index)
{
    PictureImageCacheRecord& cache = PictureImageCache;
    const bool live = Gfx_GraphsLive(Pic_CacheEntryGeneration(index));
    if (live && index < cache.parts.size()) {
        for (const std::int32_t part : cache.parts[index])
            MdLib::DisposeGraph(part);
    }
    if (live && index < cache.sources.size() && index < cache.names.size() && !IsSnapshotName(cache.names[index]))
        MdLib::DisposeGraph(cache.sources[index]);
    EraseAt(cache.names, index);
    EraseAt(cache.sources, index);
    EraseAt(cache.splitXs, index);
    EraseAt(cache.splitYs, index);
    EraseAt(cache.parts, index);
    EraseAt(cache.flags, index);
    EraseAt(cache.partWidths, index);
    EraseAt(cache.partHeights, index);
    EraseAt(cache.imageWidths, index);
    EraseAt(cache.imageHeights, index);
    EraseAt(cache.generations, index);
}

// True when a picture other than the one giving the name up (releasing, on its way out)
// still shows name.
bool StillShown(const std::string& name, const std::int32_t* releasing)
{
    for (const Picture& picture : Pictures.pictures) {
        if (releasing != nullptr && picture.id == *releasing && picture.removed == 1)
            continue;
        if (picture.source == name)
            return true;
    }
    return false;
}

}  // namespace

void Pic_ReleaseUnusedImages()
{
    PictureImageCacheRecord& cache = PictureImageCache;
    for (const auto& candidate : cache.releaseCandidates) {
        const std::string& name = candidate.first;
        const auto number = cache.releasingNumbers.find(name);
        const std::int32_t* releasing = number != cache.releasingNumbers.end() ? &number->second : nullptr;
        if (StillShown(name, releasing))
            continue;
        // Every entry of the name goes, whatever its split counts.
        std::size_t index = 0;
        while (index < cache.names.size()) {
            if (cache.names[index] == name)
                DeleteEntry(index);
            else
                ++index;
        }
    }
    cache.releaseCandidates.clear();
    cache.releasingNumbers.clear();
}

void Pic_RefreshSharedImage(const std::string& name)
{
    const std::string upper = Str_AsciiUpper(name);
    PictureImageCacheRecord& cache = PictureImageCache;
    std::size_t index = 0;
    while (index < cache.names.size()) {
        if (Str_AsciiUpper(cache.names[index]) == upper)
            DeleteEntry(index);
        else
            ++index;
    }

    for (Picture& picture : Pictures.pictures) {
        if (Str_AsciiUpper(picture.source) != upper)
            continue;
        // A shape has no image to load; only a window-frame figure is loaded.
        if (picture.isFigure != 0 && !picture.source.empty() && picture.source[0] == '<')
            continue;
        const bool filtered = picture.privateScreen != -1;
        if (filtered) {
            Pic_DisposePrivateGraphs(picture);
            picture.parts.clear();
            picture.privateScreen = -1;
        }
        bool loaded = false;
        if (picture.isFigure == 0) {
            loaded = Pic_LoadImage(picture, picture.splitX, picture.splitY, picture.source);
        } else {
            // A figure's split fields hold its size; its image is cut 3 x 3.
            const std::int32_t width = picture.splitX;
            const std::int32_t height = picture.splitY;
            loaded = Pic_LoadImage(picture, 3, 3, picture.source);
            picture.splitX = width;
            picture.splitY = height;
        }
        if (!loaded) {
            // The entry it showed is gone: leave no deleted handle to draw, and let the
            // next update drop the picture, as after a failed show.
            picture.image = 0;
            picture.parts.clear();
            picture.removed = 1;
            continue;
        }
        if (filtered) {
            // The first filter makes a new private copy of the fresh image.
            const std::vector<std::vector<std::int32_t>> records = picture.filters;
            for (const std::vector<std::int32_t>& record : records)
                Pic_ApplyFilter(picture, record);
        }
    }
}

std::string Pic_GetSourceName(std::int32_t id)
{
    const std::int32_t position = PicList_LowerBound(id);
    if (position >= 0 && static_cast<std::size_t>(position) < Pictures.pictures.size()) {
        const Picture& picture = Pictures.pictures[static_cast<std::size_t>(position)];
        if (picture.id == id)
            return picture.isStringPicture != 0 ? picture.textLayout.sourceText : picture.source;
    }
    return PicRelease_NotFound;
}

void PicRelease_InstallServices()
{
    EvServices.Pic_GetSourceName = &Pic_GetSourceName;
    SceneServices.Pic_RefreshSharedImage = &Pic_RefreshSharedImage;
}
