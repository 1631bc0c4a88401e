/*
 * Draws one frame of a model: draw() optionally refreshes the view's frustum and runs the shared
 * prioritizer, then renderModel() clears the per-frame state and runs the traversal, whose
 * expand() callbacks lock into `locked` the patches each refined node needs. drawBoundary() then
 * walks each selected node's links to unselected children, uploads locked patches that lack a
 * buffer and draws each patch inside the frustum, flushing the GL stream every flush_faces faces.
 * Locks are released only after drawing, so every patch drawn stays resident for the whole frame.
 * Statistics accumulate across frames until resetStatistics().
 */
#include <GL/glew.h>

#include "cairn/renderer.h"

#include "cairn/cairn.h"
#include "cairn/cairn_controller.h"

#include <QDebug>

#include <cassert>
#include <chrono>

namespace cn {

namespace {

struct Attributes
{
    bool normals, colors, triangles;
};

Attributes attributesFor(const Header &header, int mode)
{
    // An attribute is used only when the model's header has it and the mode asks for it; e.g. mode
    // TRIANGLES | COLORS on a model with faces but no colours gives normals false, colours false,
    // triangles true.
    return {header.vertex[Signature::kNormal].present() && (mode & Renderer::NORMALS) != 0,
            header.vertex[Signature::kColour].present() && (mode & Renderer::COLORS) != 0,
            header.face[Signature::kIndices].present() && (mode & Renderer::TRIANGLES) != 0};
}

} // namespace

// Clears only the counters that add up over frames; patches_drawn, highest_expanded and blocked
// are cleared per frame by renderModel().
void Renderer::resetStatistics()
{
    faces_drawn = 0;
    total_faces = 0;
    reached_error = 0.0f;
    frontier_links = 0;
    uploads = 0;
    traversal_seconds = 0;
}

void Renderer::draw(View &view, bool updateView, bool prioritize, int mode)
{
    FrustumMetric scratch;
    if (updateView) {
        // A scratch metric computes the frustum, which is stored in the view so that later calls
        // without updateView reuse it.
        scratch.updateView(nullptr, nullptr, nullptr);
        view.frustum = scratch.frustum;
    }
    if (prioritize) {
        Prioritizer &prioritizer = CairnController::instance().prioritizer;
        // -1 leaves the prioritizer's own target error in place.
        if (view.target_error != -1.0f)
            prioritizer.target_error = view.target_error;
        prioritizer.frustumMetric().frustum = view.frustum;
        const auto start = std::chrono::steady_clock::now();
        prioritizer.visit(view.model);
        // Prioritizing time adds to the same total as renderModel()'s traversal time.
        traversal_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    if (view.target_error != -1.0f)
        target_error = view.target_error;
    m_metric->frustum = view.frustum;
    renderModel(view, mode);
}

bool Renderer::expand(uint32_t node, float priority)
{
    last_priority = priority;
    // A priority below the target error stops refinement at this node; last_priority keeps the
    // last one seen, which renderModel() folds into reached_error.
    if (target_error > priority)
        return false;
    // Bounds drawBoundary()'s scan of nodes.
    highest_expanded = std::max(highest_expanded, node);
    // A node wholly outside the frustum counts as expanded without locking anything, since its
    // patches are culled when drawing.
    if (cull_expansion && m_metric->frustum.distanceOutside(m_model->nodes()[node].sphere) > 0.0f)
        return true;
    return lockLinks(node);
}

bool Renderer::lockLinks(uint32_t node)
{
    const NodeRecord &record = m_model->nodes()[node];
    const std::vector<LinkRecord> &links = m_model->links();
    const std::vector<PatchRecord> &patches = m_model->patches();
    for (uint32_t l = record.first_link; l < record.end_link; ++l) {
        const uint32_t patch = links[l].patch;
        if (cull_expansion && m_metric->frustum.distanceOutside(patches[patch].sphere) > 0.0f)
            continue;
        CnToken *token = m_model->getToken(patch);
        if (token->count.load() >= CnToken::LOCKED)
            continue; // locked by this frame through another link
        // A negative count before the increment means the patch is not resident, and the increment
        // is undone. Tokens locked earlier in this loop stay in `locked` and are released at the
        // end of the frame.
        if (token->count.fetch_add(1) < 0) {
            token->count.fetch_sub(1);
            if (token->unloadable.load()) {
                // It will never arrive: refine the rest of the model around it.
                keepCoarse();
                return true;
            }
            // The node stays unexpanded and the frame records that refinement waited on a patch.
            blocked = true;
            return false;
        }
        assert(token->mem);
        // Released by renderModel() after drawing.
        locked.push_back(token);
    }
    return true;
}

void Renderer::renderModel(View &view, int mode)
{
    Cairn *model = view.model;
    // Returns before the per-frame counters are cleared, so they keep the values of the last frame
    // drawn.
    if (!model || model->phase() != 3)
        return;
    locked.clear();
    last_priority = 0.0f;
    faces_drawn = 0;
    patches_drawn = 0;
    highest_expanded = 0;
    blocked = false;
    const auto start = std::chrono::steady_clock::now();
    traverse(model);
    traversal_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    drawBoundary(model, mode);
    // Unlocking only after drawBoundary() keeps each patch resident while its buffers are drawn.
    for (CnToken *token : locked)
        token->unlock();
    locked.clear();
    total_faces += faces_drawn;
    // reached_error holds the largest last priority of any frame since the reset.
    reached_error = std::max(reached_error, last_priority);
}

void Renderer::drawBoundary(Cairn *model, int mode)
{
    const Attributes use = attributesFor(model->header(), mode);
    glEnableClientState(GL_VERTEX_ARRAY);
    if (use.normals)
        glEnableClientState(GL_NORMAL_ARRAY);
    if (use.colors)
        glEnableClientState(GL_COLOR_ARRAY);

    m_unflushedFaces = 0;
    const std::vector<NodeRecord> &nodes = model->nodes();
    const std::vector<LinkRecord> &links = model->links();
    const BitSet &chosen = selected();
    // The scan stops at the highest node expand() accepted this frame, and at the size of the
    // selection.
    for (uint32_t n = 0; n <= highest_expanded && n < chosen.size(); ++n) {
        if (!chosen.test(n))
            continue;
        for (uint32_t l = nodes[n].first_link; l < nodes[n].end_link; ++l) {
            const uint32_t child = links[l].node;
            // A link to a selected child is refined further, so only links to unselected children,
            // or to children beyond the selection, draw their patch.
            if (child < chosen.size() && chosen.test(child))
                continue;
            ++frontier_links;
            const uint32_t patch = links[l].patch;
            if (m_metric->frustum.distanceOutside(model->patches()[patch].sphere) > 0.0f)
                continue;
            CnToken *token = model->getToken(patch);
            // Only patches locked by this frame are resident and safe to upload.
            if (token->vbo == 0 && token->mem && token->count.load() >= CnToken::LOCKED) {
                model->uploadPatch(token);
                ++uploads;
            }
            const uint32_t faces = renderPatch(model, patch, mode);
            faces_drawn += faces;
            ++patches_drawn;
            flushBatch(faces);
        }
    }

    // Unbinds both buffers and disables all three arrays whatever the mode enabled, so no array
    // stays enabled for later GL calls.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
}

void Renderer::flushBatch(uint32_t faces)
{
    // A software rasterizer starts on the triangles handed over so far while
    // this thread goes on transforming the next patches; without it, all of
    // the frame is rasterized only at the buffer swap, after all transforms.
    m_unflushedFaces += faces;
    // With flush_faces 10000 and patches of 4000 faces, the third patch brings the count to 12000
    // and triggers a flush; the count restarts at 0, not at the excess.
    if (flush_faces == 0 || m_unflushedFaces < flush_faces)
        return;
    glFlush();
    m_unflushedFaces = 0;
}

uint32_t Renderer::renderPatch(Cairn *model, uint32_t patch, int mode)
{
    CnToken *token = model->getToken(patch);
    if (!token->mem) {
        qDebug().noquote() << "could not render patch: " + QString::number(patch);
        return 0;
    }
    // A resident patch without a buffer, one not locked this frame and so not uploaded by
    // drawBoundary(), draws nothing.
    if (token->vbo == 0)
        return 0;
    const Header &header = model->header();
    const Attributes use = attributesFor(header, mode);
    glBindBuffer(GL_ARRAY_BUFFER, token->vbo);
    glVertexPointer(3, GL_FLOAT, 0, nullptr);
    // The buffer holds positions, then normals when the header has them, then colours; e.g. a
    // position size of 12 with 100 vertices puts normals at byte 1200.
    uintptr_t offset = uintptr_t(header.vertex[Signature::kPosition].size()) * token->nvert;
    if (use.normals)
        glNormalPointer(GL_SHORT, 0, reinterpret_cast<const void *>(offset));
    // Normals take room in the buffer whenever the header has them, so colours start after them
    // even when normals are not drawn.
    if (header.vertex[Signature::kNormal].present())
        offset += uintptr_t(header.vertex[Signature::kNormal].size()) * token->nvert;
    if (use.colors)
        glColorPointer(4, GL_UNSIGNED_BYTE, 0, reinterpret_cast<const void *>(offset));
    // In triangle mode a patch with no faces draws nothing; without triangle mode its vertices are
    // drawn as points.
    if (use.triangles && token->nface) {
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, token->fbo);
        glDrawElements(GL_TRIANGLES, GLsizei(token->nface) * 3, GL_UNSIGNED_SHORT, nullptr);
    } else if (!use.triangles) {
        glDrawArrays(GL_POINTS, 0, token->nvert);
    }
    // Counts faces, or vertices for a patch without faces, into faces_drawn.
    return token->nface ? token->nface : token->nvert;
}

} // namespace cn
