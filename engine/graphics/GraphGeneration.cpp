// The graph generations: one watched graph whose deletion marks the library's deletion of
// every graph.

#include "graphics/GraphGeneration.h"

#include "MdGraphics.h"
#include "MdGraphicsScreen.h"
#include "MdHandle.h"

namespace {

struct GenerationWatch {
    GraphGeneration generation = 1;
    // The watched graph, -1 while none is watched.
    int graph = -1;
    // Set to -1 by the library when it deletes the watched graph.
    int alive = -1;
};

GenerationWatch& Watch()
{
    static GenerationWatch watch;
    return watch;
}

// Moves on to the next generation once the watched graph is gone.
void NoticeEnd()
{
    GenerationWatch& watch = Watch();
    if (watch.graph == -1 || watch.alive != -1)
        return;
    watch.graph = -1;
    ++watch.generation;
    if (watch.generation == 0)
        watch.generation = 1;
}

}  // namespace

GraphGeneration Gfx_GraphGeneration()
{
    NoticeEnd();
    GenerationWatch& watch = Watch();
    if (watch.graph == -1) {
        const int graph = MdLib::MakeBlankGraph(1, 1, 0);
        if (graph != -1) {
            watch.alive = graph;
            if (MdLib::SetHandleDeleteWatch(graph, &watch.alive) == 0)
                watch.graph = graph;
            else
                MdLib::DisposeGraph(graph);
        }
    }
    return watch.generation;
}

bool Gfx_GraphsLive(GraphGeneration generation)
{
    if (generation == 0)
        return true;
    NoticeEnd();
    return generation == Watch().generation;
}

void Gfx_DisposeKeptGraph(int graph, GraphGeneration generation)
{
    if (graph != -1 && Gfx_GraphsLive(generation))
        MdLib::DisposeGraph(graph);
}
