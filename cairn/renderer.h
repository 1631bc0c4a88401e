#pragma once
// Draws a model's refined cut from GL buffer objects. The traversal refines
// a node only while every patch it needs is resident; those patches stay
// locked in the caches for the span of one frame.
#include "cairn/traversal.h"

#include <cstdint>
#include <vector>

class CnToken;

namespace cn {

// What a model adapter keeps for one model.
struct View
{
    Cairn *model = nullptr;
    float target_error = -1.0f; // -1: the adapted error applies
    Frustum frustum;
};

class Renderer : public MetricTraversal
{
public:
    enum Mode { TRIANGLES = 1, NORMALS = 2, COLORS = 4 };

    bool expand(uint32_t node, float priority) override;
    void draw(View &view, bool updateView, bool prioritize, int mode);
    void renderModel(View &view, int mode);
    uint32_t renderPatch(Cairn *model, uint32_t patch, int mode);
    void resetStatistics();

    bool cull_expansion = true;
    // Faces drawn between flushes of the GL command stream; 0: no flush.
    uint32_t flush_faces = 10000;
    uint32_t faces_drawn = 0;
    uint32_t patches_drawn = 0; // draw calls of this frame
    uint32_t total_faces = 0;
    float last_priority = 0.0f;
    float reached_error = 0.0f;
    uint32_t frontier_links = 0;
    uint32_t highest_expanded = 0;
    uint32_t uploads = 0; // patches uploaded since the last reset
    bool blocked = false;  // this frame's refinement stopped at a patch not yet resident
    double traversal_seconds = 0; // prioritizing and expansion since the last reset
    std::vector<CnToken *> locked;

private:
    bool lockLinks(uint32_t node);
    void drawBoundary(Cairn *model, int mode);
    void flushBatch(uint32_t faces);

    uint32_t m_unflushedFaces = 0;
};

} // namespace cn
