// The graph generations on a running library: a generation lasts while graphs come and go
// one by one and ends when a change of screen mode deletes every graph; the next one is
// watched in the same way; undated graphs count as live; a kept graph is deleted only
// while its generation lasts.
#include <gtest/gtest.h>

#include "MdGraphics.h"
#include "MdGraphicsScreen.h"
#include "engine/picture/DataImageTestSupport.h"
#include "graphics/GraphGeneration.h"

namespace MD_FILE_LOCAL {

bool IsLive(int handle)
{
    int width = 0;
    int height = 0;
    return MdLib::QueryGraphSize(handle, &width, &height) == 0;
}

using GraphGenerationTest = data_image_test::DataImageTest;

TEST_F(GraphGenerationTest, AGenerationEndsWhenTheLibraryDeletesEveryGraph)
{
    const GraphGeneration first = Gfx_GraphGeneration();
    const int kept = MdLib::MakeBlankGraph(4, 4, 0);
    ASSERT_NE(kept, -1);
    // Graphs made and deleted one by one end nothing.
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(MdLib::DisposeGraph(MdLib::MakeBlankGraph(4, 4, 0)), 0);
    EXPECT_TRUE(Gfx_GraphsLive(first));
    EXPECT_EQ(Gfx_GraphGeneration(), first);
    Gfx_DisposeKeptGraph(kept, first);
    EXPECT_FALSE(IsLive(kept));

    // Each change of screen mode ends the generation of the time; undated graphs stay live.
    const int sizes[][2] = {{800, 600}, {640, 480}};
    GraphGeneration before = first;
    for (const auto& size : sizes) {
        const int graph = MdLib::MakeBlankGraph(4, 4, 0);
        ASSERT_NE(graph, -1);
        ASSERT_EQ(MdLib::ChangeGraphMode(size[0], size[1], 32, 0), 0);
        ASSERT_FALSE(IsLive(graph));
        EXPECT_FALSE(Gfx_GraphsLive(before));
        EXPECT_FALSE(Gfx_GraphsLive(first));
        EXPECT_TRUE(Gfx_GraphsLive(0));
        const GraphGeneration next = Gfx_GraphGeneration();
        EXPECT_NE(next, before);
        EXPECT_TRUE(Gfx_GraphsLive(next));
        before = next;
    }

    // A graph dated with an ended generation is left alone; the current one, or none,
    // lets it be deleted.
    const int fresh = MdLib::MakeBlankGraph(4, 4, 0);
    const int undated = MdLib::MakeBlankGraph(4, 4, 0);
    ASSERT_NE(fresh, -1);
    ASSERT_NE(undated, -1);
    Gfx_DisposeKeptGraph(fresh, first);
    EXPECT_TRUE(IsLive(fresh));
    Gfx_DisposeKeptGraph(fresh, before);
    EXPECT_FALSE(IsLive(fresh));
    Gfx_DisposeKeptGraph(undated, 0);
    EXPECT_FALSE(IsLive(undated));
}

}  // namespace
