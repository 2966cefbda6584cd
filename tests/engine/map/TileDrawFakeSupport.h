// A stand-in graphic cache for the tile-map drawer's tests: files of a given size hand out
// numbered handles, 1000 × (file number + 1) for the whole image plus the part's element
// number, and every draw is recorded.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace tile_fake {

struct FakeFile {
    int width = 0;
    int height = 0;
    int number = 0;
    std::vector<int> handles;
};

struct Draw {
    int x;
    int y;
    int graph;
    bool operator==(const Draw&) const = default;
};

// The files a test offers, the ones loaded so far, and the 1:1 draws.
inline std::map<std::string, FakeFile> Files;
inline std::map<std::string, FakeFile> Cache;
inline std::vector<Draw> Draws;

inline void Clear()
{
    Files.clear();
    Cache.clear();
    Draws.clear();
}

// Caches an offered file cut into `parts` parts: the whole image's handle, then one per part.
inline void Store(const std::string& name, FakeFile file, int parts)
{
    const int base = 1000 * (file.number + 1);
    file.handles.push_back(base);
    for (int e = 1; e <= parts; ++e)
        file.handles.push_back(base + e);
    Cache[name] = file;
}

inline const std::vector<int>* FakeHandles(const std::string& name)
{
    auto found = Cache.find(name);
    return found == Cache.end() ? nullptr : &found->second.handles;
}

inline int FakeQuerySize(int graph, int* w, int* h)
{
    for (const auto& [name, file] : Cache)
        if (file.handles.front() == graph) {
            *w = file.width;
            *h = file.height;
            return 0;
        }
    return -1;
}

}  // namespace tile_fake
