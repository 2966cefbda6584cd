#pragma once

// The library deletes every graph at once when it starts its graphics again (a change of
// screen mode does), and from then on hands the freed handle values out anew: a value
// kept from before can come to name a graph that someone else has just made. So whoever
// keeps graphs notes the generation before making them, and later deletes them only
// while that generation is still live; otherwise the library has deleted them already and
// their values are merely forgotten.
//
// A generation ends when one 1 x 1 graph of its own, made for nothing else, is gone: the
// library writes -1 into its delete watch as it deletes it together with every other
// graph. Generation 0 is never handed out and stands for graphs that were not dated; they
// are taken as live.
//
// Main thread only.

#include <cstdint>

using GraphGeneration = std::uint32_t;

// The current generation, to be noted before making the graphs it dates. While the
// library cannot make a graph (its graphics not started) the end of this generation goes
// unnoticed, and its graphs are taken as live.
GraphGeneration Gfx_GraphGeneration();

// False once the library has deleted every graph made in `generation`.
bool Gfx_GraphsLive(GraphGeneration generation);

// Deletes graph (nothing for -1) when its generation is live.
void Gfx_DisposeKeptGraph(int graph, GraphGeneration generation);
