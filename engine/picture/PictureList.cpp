// The picture list: clearing, the bucket-bound id index and its search, insertion at a
// search position, removal of erased pictures and the list's save record reader.
//
// The index is a fixed table of 31 ids rather than a tree: the records stay in one
// contiguous sequence in draw order, insertions leave the table usable, and one rebuild
// of 31 reads per batch keeps every search to 31 comparisons and one bucket's scan.

#include "picture/PictureList.h"

#include <algorithm>
#include <cstddef>

#include "MdGraphicsScreen.h"
#include "data/DataFile.h"
#include "data/SceneServices.h"
#include "map/MapSaveIo.h"
#include "picture/PictureFilter.h"
#include "picture/PictureSave.h"
#include "picture/PictureSources.h"

namespace {

constexpr int IndexBounds = 31;

// The position bound i stands for in a list of `count` pictures.
std::int32_t BoundPosition(std::int32_t count, int i)
{
    return static_cast<std::int32_t>(static_cast<std::int64_t>(count) * (i + 1) / 32);
}

// Deletes the private filter copy a record of the running game's list owns (the shared
// handles stay with the cache).
void DisposePrivateCopy(Picture& picture)
{
    Pic_ReleasePrivateScreen(picture);
}

bool IsSnapshotName(const std::string& name)
{
    return name == "<SCREENSHOT>" || name == "<MAP_SCREENSHOT>";
}

}  // namespace

void PicList_ReleaseImageCache()
{
    PictureImageCacheRecord& cache = PictureImageCache;
    for (std::size_t i = 0; i < cache.sources.size(); ++i) {
        // Graphs the library has deleted already are only forgotten.
        if (!Gfx_GraphsLive(Pic_CacheEntryGeneration(i)))
            continue;
        if (i < cache.parts.size()) {
            for (const std::int32_t part : cache.parts[i])
                MdLib::DisposeGraph(part);
        }
        // A snapshot graph belongs to the game-system state, which renews and deletes it.
        const bool snapshot = i < cache.names.size() && IsSnapshotName(cache.names[i]);
        if (!snapshot)
            MdLib::DisposeGraph(cache.sources[i]);
    }
    cache.names.clear();
    cache.sources.clear();
    cache.splitXs.clear();
    cache.splitYs.clear();
    cache.parts.clear();
    cache.flags.clear();
    cache.partWidths.clear();
    cache.partHeights.clear();
    cache.imageWidths.clear();
    cache.imageHeights.clear();
    cache.generations.clear();
}

void PicList_Clear(PictureList& list, bool releaseImages)
{
    if (releaseImages) {
        for (Picture& picture : list.pictures)
            DisposePrivateCopy(picture);
    }
    list.pictures.clear();
    list.indexCount = 0;
    list.bucketBounds.fill(0);
    if (releaseImages)
        PicList_ReleaseImageCache();
}

std::int32_t PicList_LowerBound(std::int32_t key, std::int32_t* position)
{
    const PictureList& list = Pictures;
    const auto count = static_cast<std::int32_t>(list.pictures.size());
    std::int32_t at = 0;
    for (int j = 0; j < IndexBounds; ++j) {
        if (list.bucketBounds[static_cast<std::size_t>(j)] >= key)
            break;
        at = BoundPosition(list.indexCount, j);
    }
    // A stale index (pictures removed without a rebuild) may point past the end.
    at = std::min(at, count);
    while (at < count && list.pictures[static_cast<std::size_t>(at)].id < key)
        ++at;
    if (position != nullptr)
        *position = at;
    return at;
}

void PicList_RebuildIndex(PictureList& list)
{
    list.indexCount = static_cast<std::int32_t>(list.pictures.size());
    if (list.indexCount <= 0)
        return;
    for (int i = 0; i < IndexBounds; ++i) {
        const auto at = static_cast<std::size_t>(BoundPosition(list.indexCount, i));
        list.bucketBounds[static_cast<std::size_t>(i)] = list.pictures[at].id;
    }
}

Picture& PicList_InsertNew(PictureList& list, std::int32_t position, std::int32_t id)
{
    const auto at = static_cast<std::size_t>(std::clamp<std::int64_t>(position, 0, static_cast<std::int64_t>(list.pictures.size())));
    Picture fresh;
    Picture_Construct(fresh);
    fresh.id = id;
    return *list.pictures.insert(list.pictures.begin() + static_cast<std::ptrdiff_t>(at), std::move(fresh));
}

void PicList_RemoveFlagged(PictureList& list, bool ownsImages)
{
    if (ownsImages) {
        for (Picture& picture : list.pictures) {
            if (picture.removed != 0)
                DisposePrivateCopy(picture);
        }
    }
    std::erase_if(list.pictures, [](const Picture& picture) { return picture.removed != 0; });
}

bool PicList_SaveRead(PictureList& list, bool loadFlag)
{
    SaveStreamCursorRecord& stream = SaveStreamCursor;
    std::uint8_t bytes[2] = {};
    if (!stream.ReadBytes(bytes, 2))
        return false;
    const auto count = static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8)));
    if (count < 0)
        return false;
    // Every record has at least its head: a count that cannot be there is refused before
    // the list is sized from it (two bytes could otherwise ask for 32,767 new pictures).
    if (!MapSave::Fits(count, PictureSave_MinRecordBytes))
        return false;

    const auto n = static_cast<std::size_t>(count);
    if (list.pictures.size() > n) {
        if (loadFlag) {
            for (std::size_t i = n; i < list.pictures.size(); ++i)
                DisposePrivateCopy(list.pictures[i]);
        }
        list.pictures.resize(n);
    }
    while (list.pictures.size() < n) {
        Picture fresh;
        Picture_Construct(fresh);
        list.pictures.push_back(std::move(fresh));
    }
    // A record that runs out of bytes leaves the stream's overrun flag for the loader;
    // the rest of the list is still read (each reader refuses at once) and indexed.
    for (Picture& picture : list.pictures)
        Picture_SaveRead(picture, loadFlag);

    PicList_RemoveFlagged(list, loadFlag);
    PicList_RebuildIndex(list);
    return true;
}

void PicList_Destroy(PictureList& list)
{
    list.pictures.clear();
    list.pictures.shrink_to_fit();
}

void PicList_InstallServices()
{
    SceneServices.PicList_Clear = [](int flag) { PicList_Clear(Pictures, flag != 0); };
}
