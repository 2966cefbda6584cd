// Picture queries, watch lines and the image reload. The queries read the pairs in effect
// straight from the record (the layout is run only where the answer depends on the drawn
// geometry: the mouse test); the reload walks the shared image cache first, so that every
// picture that shares an image sees it restored once, and the pictures afterwards.
#include "picture/PictureQuery.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "MdFile.h"
#include "MdGraphics.h"
#include "MdGraphicsScreen.h"
#include "data/EngineSettings.h"
#include "data/SceneServices.h"
#include "graphics/GraphicCache.h"
#include "graphics/MaskList.h"
#include "interpreter/EventInterpreter.h"
#include "interpreter/EventPosition.h"
#include "map/GameSystemState.h"
#include "map/MapState.h"
#include "map/ScreenEffects.h"
#include "picture/Picture.h"
#include "picture/PictureDraw.h"
#include "picture/PictureFilter.h"
#include "picture/PictureLayout.h"
#include "picture/PictureSources.h"

namespace {

// Angles are in tenths of a degree, so 1800 tenths are pi radians and 900 tenths are pi/2.
constexpr double RadiansPerTenth = 3.1415926535 / 1800.0;
// A point is inside a polygon when the angles its edges subtend add up to a full turn;
// this is a full turn less a margin for rounding.
constexpr double FullTurnLessMargin = 6.233185307;

struct Point {
    double x;
    double y;
};

// The mouse lies inside the polygon (vertices relative to nothing; the mouse given).
bool Inside(const Point* vertices, std::size_t count, double mx, double my)
{
    // The sum uses unsigned angles from acos, which reach a full turn only for a point inside a
    // convex polygon. MouseOver passes it only triangles and rotated rectangles.
    double sum = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const Point a{vertices[i].x - mx, vertices[i].y - my};
        const Point b{vertices[(i + 1) % count].x - mx, vertices[(i + 1) % count].y - my};
        // The lengths are truncated to whole pixels, so a vertex less than one pixel from the
        // mouse has length 0.
        const double la = std::trunc(std::sqrt(a.x * a.x + a.y * a.y));
        const double lb = std::trunc(std::sqrt(b.x * b.x + b.y * b.y));
        // Within a pixel of a vertex the angle is undefined: the mouse is on the edge,
        // and edges count as inside.
        if (la == 0 || lb == 0)
            return true;
        // With truncated lengths the cosine can leave the range -1 to 1, where acos would give
        // NaN; the clamp keeps it in range.
        sum += std::acos(std::clamp((a.x * b.x + a.y * b.y) / (la * lb), -1.0, 1.0));
    }
    // With the mouse at the centre of a square, four right angles sum to 6.283, which is above the
    // threshold, so the mouse is inside. Outside the square the sum falls well short.
    return sum > FullTurnLessMargin;
}

// This is an inclusive range test in either order, so a rectangle whose left lies right of its
// right edge still tests correctly.
bool Between(double v, double a, double b)
{
    return (v >= a && v <= b) || (v >= b && v <= a);
}

double MouseOver(Picture& p)
{
    if (p.removed != 0)
        return 0;
    // This draw call is where the layout runs, refreshing lastLeft .. lastBottom and drawnCorners
    // before they are read below.
    Pic_Draw(p, false);
    // Without a mouse-position service the answer is 0.
    if (SceneServices.Input_MousePosition == nullptr)
        return 0;
    int mouseX = 0;
    int mouseY = 0;
    SceneServices.Input_MousePosition(mouseX, mouseY);
    const double mx = mouseX;
    const double my = mouseY;

    const PictureEffectState& e = p.effects;
    // The drawn angle is the effect's extra turn plus the interpolated angle, both in tenths. For
    // example, 450 plus 450 is 900 tenths, which is pi/2.
    const std::int32_t extra = Pic_EffectValue(e.turn, e.startTurn, e.turnLeft, e.turnFrames);
    const std::int32_t angle = Pic_InterpolateInt(p.angle, p.startAngle, p.framesLeft, p.framesTotal);
    const double theta = (static_cast<double>(extra) + angle) * RadiansPerTenth;
    const std::array<double, 8>& c = p.drawnCorners;

    // The polygon tests run only from compatibility version 230 and never for figures. Otherwise
    // even a rotated picture is tested by the axis-aligned boxes further down.
    if (Ev_CompatibilityVersion() >= 230 && p.isFigure == 0 && (p.fourCorner != 0 || theta != 0)) {
        if (p.fourCorner != 0) {
            // drawnCorners holds four x,y pairs, one corner after another.
            const Point v[4] = {{c[0], c[1]}, {c[2], c[3]}, {c[4], c[5]}, {c[6], c[7]}};
            // The first two triangles split the shape along the 0–2 diagonal, the last two along
            // the 1–3 diagonal. A hit in any triangle counts, so whichever diagonal lies inside
            // the shape covers it.
            static constexpr int Triangles[4][3] = {{0, 2, 3}, {0, 1, 2}, {1, 2, 3}, {3, 0, 1}};
            for (const auto& t : Triangles) {
                const Point tri[3] = {v[t[0]], v[t[1]], v[t[2]]};
                if (Inside(tri, 3, mx, my))
                    return 1;
            }
            return 0;
        }
        // The centre is truncated to whole pixels, and the rectangle's corners are turned about it
        // by theta.
        const double cx = std::trunc((p.lastLeft + p.lastRight) / 2);
        const double cy = std::trunc((p.lastTop + p.lastBottom) / 2);
        const double cs = std::cos(theta), sn = std::sin(theta);
        const Point rect[4] = {{p.lastLeft, p.lastTop}, {p.lastRight, p.lastTop},
                               {p.lastRight, p.lastBottom}, {p.lastLeft, p.lastBottom}};
        Point turned[4];
        for (std::size_t i = 0; i < 4; ++i) {
            const double x = rect[i].x - cx, y = rect[i].y - cy;
            turned[i] = {cx + cs * x - sn * y, cy + sn * x + cs * y};
        }
        return Inside(turned, 4, mx, my) ? 1 : 0;
    }
    // On the axis-aligned path, a four-corner picture is tested against the bounding box of its
    // drawn corners.
    if (p.fourCorner != 0) {
        const double left = std::min({c[0], c[2], c[4], c[6]}), right = std::max({c[0], c[2], c[4], c[6]});
        const double top = std::min({c[1], c[3], c[5], c[7]}), bottom = std::max({c[1], c[3], c[5], c[7]});
        return mx >= left && mx <= right && my >= top && my <= bottom ? 1 : 0;
    }
    return Between(mx, p.lastLeft, p.lastRight) && Between(my, p.lastTop, p.lastBottom) ? 1 : 0;
}

// ---- reload ----

bool IsSnapshotName(const std::string& name)
{
    // Here any name starting with '<' counts as a snapshot, not only the two snapshot names.
    return !name.empty() && name[0] == '<';
}

// The path is the data folder plus the name. An open result of -1 or 0, or a failed read, gives an
// empty buffer, which callers treat as failure.
std::vector<std::uint8_t> ReadDataFile(const std::string& name)
{
    std::vector<std::uint8_t> buffer;
    const std::string path = EngineSettings.dataFolderPath + name;
    const int file = MdLib::OpenFileForRead(path.c_str(), 0);
    if (file == -1 || file == 0)
        return buffer;
    if (!Gfx_ReadAndClose(file, path, buffer))
        buffer.clear();
    return buffer;
}

// The parts of a graph split across x down, row by row.
std::vector<std::int32_t> DeriveParts(int graph, std::int32_t across, std::int32_t down)
{
    // An invalid graph, or one whose size cannot be read, gives no parts. Splits below 1 count as
    // 1.
    std::vector<std::int32_t> parts;
    int width = 0;
    int height = 0;
    if (graph == -1 || MdLib::QueryGraphSize(graph, &width, &height) == -1)
        return parts;
    across = std::max(1, across);
    down = std::max(1, down);
    // Part sizes use integer division and the remainder is dropped. A 100 by 60 graph split 3 by 2
    // gives 33 by 30 parts at x 0, 33, 66, row by row, and the last pixel column is left out.
    for (std::int32_t j = 0; j < down; ++j)
        for (std::int32_t k = 0; k < across; ++k)
            parts.push_back(MdLib::DeriveSubGraph(k * (width / across), j * (height / down), width / across,
                                                  height / down, graph));
    return parts;
}

// Deletes graphs of the generation given (unless the library has deleted them already)
// and empties the list.
void DisposeAll(std::vector<std::int32_t>& graphs, GraphGeneration generation)
{
    for (std::int32_t graph : graphs)
        Gfx_DisposeKeptGraph(graph, generation);
    graphs.clear();
}

void ReloadCacheEntry(std::size_t i, bool full)
{
    PictureImageCacheRecord& cache = PictureImageCache;
    const std::string& name = cache.names[i];
    // Bit value 1 of the entry's flags selects loading from the file path instead of from the
    // file's bytes in memory.
    const bool movie = i < cache.flags.size() && (cache.flags[i] & 1) != 0;
    // A partial reload refills the existing source graph in place: handles and parts stay, and
    // entries with the flag are skipped. An unreadable file leaves the graph as it was.
    if (!full) {
        if (movie)
            return;
        const std::vector<std::uint8_t> buffer = ReadDataFile(name);
        if (!buffer.empty())
            MdLib::RefillGraphFromMemImage(buffer.data(), static_cast<int>(buffer.size()), cache.sources[i], nullptr, 0,
                                           1, 0);
        return;
    }
    // The generation is read before Pic_DateCacheEntry, so the old graphs are disposed under the
    // generation they were made in.
    const GraphGeneration made = Pic_CacheEntryGeneration(i);
    DisposeAll(cache.parts[i], made);
    Gfx_DisposeKeptGraph(cache.sources[i], made);
    Pic_DateCacheEntry(i);
    if (movie) {
        cache.sources[i] = MdLib::LoadGraphFromFile((EngineSettings.dataFolderPath + name).c_str(), 0);
    } else {
        const std::vector<std::uint8_t> buffer = ReadDataFile(name);
        // An unreadable file leaves the source at -1, and DeriveParts then gives the entry no
        // parts.
        cache.sources[i] = buffer.empty() ? -1
                                          : MdLib::MakeGraphFromMemImage(buffer.data(), static_cast<int>(buffer.size()),
                                                                         nullptr, 0, 1, 0);
    }
    cache.parts[i] = DeriveParts(cache.sources[i], cache.splitXs[i], cache.splitYs[i]);
}

// The snapshot graph of a snapshot source (1 map, 2 screen); -1 none.
std::int32_t SnapshotGraph(std::int32_t source)
{
    return source == 1 ? SystemState.mapSnapshot : source == 2 ? SystemState.screenSnapshot : -1;
}

std::int32_t SnapshotOfName(const std::string& name)
{
    return name == "<MAP_SCREENSHOT>" ? 1 : name == "<SCREENSHOT>" ? 2 : 0;
}

}  // namespace

double Pic_Query(Picture& p, int query)
{
    // Clamping framesLeft to at least 0 makes -1 read as the targets, and clamping framesTotal to
    // at least 1 keeps the division defined.
    const std::int32_t L = std::max(0, p.framesLeft);
    const std::int32_t T = std::max(1, p.framesTotal);
    const MapState& map = Map_Current();
    // For a map-linked picture the map scroll, divided by 4 in integers, is subtracted from the
    // positions.
    const double scrollX = p.mapLinked != 0 ? static_cast<double>(map.scrollX / 4) : 0.0;
    const double scrollY = p.mapLinked != 0 ? static_cast<double>(map.scrollY / 4) : 0.0;
    auto position = [&](bool horizontal) {
        const std::array<double, 4>& target = horizontal ? p.cornerX : p.cornerY;
        const std::array<double, 4>& start = horizontal ? p.startCornerX : p.startCornerY;
        double v = 0;
        if (p.fourCorner != 0) {
            // The running sum is truncated after each corner is added. Corners 10.5, 20.5, 10.5,
            // 20.5 give sums 10, 30, 40, 60, for a result of 15.
            double sum = 0;
            for (std::size_t i = 0; i < 4; ++i)
                sum = std::trunc(sum + Pic_InterpolateDouble(target[i], start[i], L, T));
            v = sum / 4;
        } else {
            v = horizontal ? Pic_InterpolateDouble(p.targetX, p.startX, L, T)
                           : Pic_InterpolateDouble(p.targetY, p.startY, L, T);
        }
        // The loop shift is added only to the X and Y queries, not to the corner queries below.
        return v - (horizontal ? scrollX : scrollY) + (horizontal ? p.loopShiftX : p.loopShiftY);
    };
    switch (query) {
    case PicQuery_X: return position(true);
    case PicQuery_Y: return position(false);
    // A figure reports its split scaled by the target zoom, not the interpolated one. Other
    // pictures report the unscaled part size.
    case PicQuery_Width: return p.isFigure != 0 ? p.splitX * p.zoomX / 100.0 : p.partWidth;
    case PicQuery_Height: return p.isFigure != 0 ? p.splitY * p.zoomY / 100.0 : p.partHeight;
    case PicQuery_Pattern: return p.pattern;
    case PicQuery_Opacity: return Pic_InterpolateInt(p.opacity, p.startOpacity, L, T);
    case PicQuery_Angle: return Pic_InterpolateInt(p.angle, p.startAngle, L, T);
    case PicQuery_Zoom: {
        const double x = Pic_InterpolateDouble(p.zoomX, p.startZoomX, L, T);
        // The X zoom is answered unless it is exactly 100, in which case the Y zoom is used. Zooms
        // of 100 and 150 give 150.
        return x == 100.0 ? Pic_InterpolateDouble(p.zoomY, p.startZoomY, L, T) : x;
    }
    case PicQuery_MouseOver: return MouseOver(p);
    // A picture does not exist once it is removed, or once an erase is pending and its frames have
    // run out.
    case PicQuery_Exists: return p.removed != 0 || (p.erasePending != 0 && p.framesLeft < 1) ? 0 : 1;
    case PicQuery_TextShown: {
        if (p.isStringPicture == 0)
            return -1;
        const TextLayout& t = p.textLayout;
        // The reach is the truncated shown count plus the hidden bytes, less one frame step's
        // advance at the text speed, plus 1. The text counts as fully shown when the reach covers
        // workText.
        const double reach = std::trunc(t.shown) + t.hiddenBytes - EngineSettings_FrameStep() * t.speed / 30.0 + 1;
        return reach >= static_cast<double>(t.workText.size()) ? 1 : 0;
    }
    case PicQuery_ZoomX: return Pic_InterpolateDouble(p.zoomX, p.startZoomX, L, T);
    case PicQuery_ZoomY: return Pic_InterpolateDouble(p.zoomY, p.startZoomY, L, T);
    case PicQuery_MovieTime: {
        // Without the hook the play time reads 0.
        const std::int32_t time =
            PictureMovieHooks.QueryGraphMoviePlayTime != nullptr ? PictureMovieHooks.QueryGraphMoviePlayTime(p.image) : 0;
        // When the play state is not 1 and the time is within 25 of the length, the length is
        // reported instead.
        if (MdLib::GetGraphMoviePlayState(p.image) != 1) {
            const double length = Pic_Query(p, PicQuery_MovieLength);
            if (length - time < 25)
                return length;
        }
        return time;
    }
    case PicQuery_MovieLength: {
        // The length is frameTime times frameCount divided by 1000, in 64-bit integers, with a
        // frame time of 0 counted as 1. A frame time of 33 over 90 frames gives 2.
        std::int64_t frameTime = MdLib::QueryGraphMovieFrameTime(p.image);
        if (frameTime == 0)
            frameTime = 1;
        return static_cast<double>(frameTime * MdLib::QueryGraphMovieFrameCount(p.image) / 1000);
    }
    default:
        break;
    }
    // Queries 13 to 20 read corners: an even offset from 13 is an X coordinate, an odd one a Y,
    // and the corner is the offset halved. Query 16 reads corner 1's Y. Pictures not on corners
    // answer -1.
    if (query >= 13 && query <= 20) {
        if (p.fourCorner == 0)
            return -1;
        const std::size_t corner = static_cast<std::size_t>((query - 13) / 2);
        if ((query - 13) % 2 == 0)
            return Pic_InterpolateDouble(p.cornerX[corner], p.startCornerX[corner], L, T) - scrollX;
        return Pic_InterpolateDouble(p.cornerY[corner], p.startCornerY[corner], L, T) - scrollY;
    }
    return -1;
}

std::string Pic_WatchText(const Picture& picture, int kind)
{
    // The line is empty unless debug output is at level 1 or more and this picture's id is
    // watched.
    if (EvDebugOutput.level < 1 || EvDebugOutput.pictureWatches.count(picture.id) == 0)
        return {};
    std::string tag;
    switch (kind) {
    case 0: tag = Ev_Message(u"New"); break;
    case 1: tag = Ev_Message(u"Move"); break;
    case 2: tag = Ev_Message(u"Delete"); break;
    default: break;
    }
    tag += "/";
    tag += Ev_Message(u"D");
    std::string line = Ev_Message(u"# PictureWatch=> %d <%s>", {picture.id, tag});
    line += "\r\n    ";
    line += Ev_DebugPlaceSuffix();
    return line;
}

void PicList_ReloadImages(bool full)
{
    PictureImageCacheRecord& cache = PictureImageCache;
    // 1. The shared images; the snapshot names are not files and come back with the
    // snapshots below.
    for (std::size_t i = 0; i < cache.names.size() && i < cache.sources.size() && i < cache.parts.size(); ++i) {
        // The loop stops at the shortest of the three cache lists.
        if (!IsSnapshotName(cache.names[i]))
            ReloadCacheEntry(i, full);
    }

    // 2. Movies are sought again at the next update.
    for (Picture& picture : Pictures.pictures) {
        // Only pictures with a movie seek of 0 or more are marked to seek again.
        if (picture.movieSeek >= 0)
            picture.movieSeekPending = 1;
    }

    // 3. The snapshots from their soft images, and the cache entries that show them.
    if (EffectsServices.MakeGraphFromSoftImage != nullptr) {
        // A snapshot is rebuilt only when its soft image is not -1. The old graph is disposed
        // under its old generation, and the generation is renewed before the new graph is made.
        const std::array<std::int32_t*, 2> graphs = {&SystemState.mapSnapshot, &SystemState.screenSnapshot};
        const std::array<std::int32_t, 2> images = {SystemState.mapSnapshotImage, SystemState.screenSnapshotImage};
        const std::array<GraphGeneration*, 2> generations = {&SystemState.mapSnapshotGeneration,
                                                              &SystemState.screenSnapshotGeneration};
        for (std::size_t k = 0; k < 2; ++k) {
            if (images[k] == -1)
                continue;
            Gfx_DisposeKeptGraph(*graphs[k], *generations[k]);
            *generations[k] = Gfx_GraphGeneration();
            *graphs[k] = EffectsServices.MakeGraphFromSoftImage(images[k]);
        }
        // Cache entries named for a snapshot are pointed at the new graph and their parts are
        // derived again. Their old source is not disposed here, because it was the snapshot graph
        // disposed above.
        for (std::size_t i = 0; i < cache.names.size() && i < cache.sources.size() && i < cache.parts.size(); ++i) {
            const std::int32_t snapshot = SnapshotOfName(cache.names[i]);
            if (snapshot == 0 || images[static_cast<std::size_t>(snapshot - 1)] == -1)
                continue;
            DisposeAll(cache.parts[i], Pic_CacheEntryGeneration(i));
            Pic_DateCacheEntry(i);
            cache.sources[i] = SnapshotGraph(snapshot);
            cache.parts[i] = DeriveParts(cache.sources[i], cache.splitXs[i], cache.splitYs[i]);
        }
    }

    // 4. Every picture takes its new handles.
    for (Picture& picture : Pictures.pictures) {
        // A source counts as a file when it is non-empty and does not start with '<'.
        const bool fromFile = !picture.source.empty() && picture.source[0] != '<';
        if (full && picture.privateScreen != -1) {
            // The private copy belongs to the old graphs: back to the shared image, whose
            // handles are replaced below; the filter records stay to be applied again.
            Pic_DisposePrivateGraphs(picture);
            picture.parts.clear();
            picture.image = picture.savedImage;
            picture.parts = picture.savedParts;
            picture.privateScreen = -1;
            picture.savedImage = -1;
        }
        if (full && fromFile) {
            // splitX and splitY are saved before the load. A figure is loaded with a 3 by 3 split
            // and then gets its own values back.
            const std::int32_t width = picture.splitX;
            const std::int32_t height = picture.splitY;
            if (picture.isFigure != 0) {
                Pic_LoadImage(picture, 3, 3, picture.source);
                picture.splitX = width;
                picture.splitY = height;
            } else {
                Pic_LoadImage(picture, width, height, picture.source);
            }
        }
        if (picture.snapshotSource == 1 || picture.snapshotSource == 2) {
            // Snapshot pictures take the current snapshot graph even on a partial reload.
            picture.image = SnapshotGraph(picture.snapshotSource);
            // The cache entry of the snapshot holds its parts; a picture without one gets
            // parts derived by its grid.
            bool found = false;
            for (std::size_t i = 0; i < cache.names.size() && i < cache.parts.size(); ++i) {
                // A cache entry is reused only when its name, graph and split all match the
                // picture's.
                if (cache.names[i] == picture.heldSource && cache.sources[i] == picture.image &&
                    cache.splitXs[i] == picture.splitX && cache.splitYs[i] == picture.splitY) {
                    picture.parts = cache.parts[i];
                    found = true;
                    break;
                }
            }
            if (!found)
                picture.parts = DeriveParts(picture.image, picture.splitX, picture.splitY);
        }
        if (full && !picture.filters.empty()) {
            // The private copy went with the old graphs; the filters are made again on the
            // new image.
            picture.privateScreen = -1;
            // The filter records are copied before the loop, since each Pic_ApplyFilter call is
            // given the picture that owns the original list.
            const std::vector<std::vector<std::int32_t>> filters = picture.filters;
            for (const std::vector<std::int32_t>& record : filters)
                Pic_ApplyFilter(picture, record);
        }
    }

    // 5. The mask screen, when the game has one.
    if (MaskList.MaskScreenOpen != 0 || !MaskList.entries.empty())
        Mask_Recreate();
}
