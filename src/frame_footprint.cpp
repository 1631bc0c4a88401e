/*
 * Projects a frame quad's corners through a stored world-to-clip matrix and viewport, giving the
 * window box that mayReach and boxReaches test. It also bounds the texture's minification over the
 * quad. fromCurrentGL snapshots the current GL state, and operator== tells whether that snapshot
 * still holds.
 */
#include <GL/glew.h>

#include "src/frame_footprint.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

qvx::Matrix44f currentMatrix(GLenum which)
{
    GLfloat columnMajor[16];
    glGetFloatv(which, columnMajor);
    // GL hands back matrices column-major, and the transpose gives the row-major form the rest of
    // the code uses.
    return qvx::Matrix44f(columnMajor).transposed();
}

} // namespace

FrameFootprint FrameFootprint::fromCurrentGL()
{
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    const int v[4] = {viewport[0], viewport[1], viewport[2], viewport[3]};
    return FrameFootprint(currentMatrix(GL_PROJECTION_MATRIX), currentMatrix(GL_MODELVIEW_MATRIX), v);
}

FrameFootprint::FrameFootprint(const qvx::Matrix44f &projection, const qvx::Matrix44f &modelview,
                               const int viewport[4])
    : _worldToClip(projection * modelview)
    , _viewport{float(viewport[0]), float(viewport[1]), float(viewport[2]), float(viewport[3])}
{
}

bool FrameFootprint::operator==(const FrameFootprint &o) const
{
    // Compares the floats exactly, so any change to camera, projection or viewport breaks
    // equality.
    return _worldToClip == o._worldToClip && std::equal(_viewport, _viewport + 4, o._viewport);
}

bool FrameFootprint::mayReach(const qvx::Matrix44f &frame, const WindowRegion &region, float margin) const
{
    WindowRegion box;
    // A box that cannot be computed counts as reaching the region.
    return !windowBox(frame, box) || boxReaches(box, region, margin);
}

bool FrameFootprint::windowBox(const qvx::Matrix44f &frame, WindowRegion &box) const
{
    const qvx::Matrix44f toClip = _worldToClip * frame;
    for (int corner = 0; corner < 4; ++corner) {
        // Bit 0 of corner picks x and bit 1 picks y: corner 0 is (-1, -1) and corner 3 is (1, 1).
        const qvx::Point4f clip = toClip * qvx::Point4f(corner & 1 ? 1.0f : -1.0f, corner & 2 ? 1.0f : -1.0f, -1.0f, 1.0f);
        // Clipping only shrinks what lies in front of the eye; across its
        // plane the projection is unbounded.
        if (!(clip[3] > 1e-6f))
            return false;
        // Maps normalised x from [-1, 1] onto the viewport: in a viewport of 0, 0, 800, 600, x = 0
        // lands at 400.
        const float x = _viewport[0] + (clip[0] / clip[3] + 1.0f) * 0.5f * _viewport[2];
        const float y = _viewport[1] + (clip[1] / clip[3] + 1.0f) * 0.5f * _viewport[3];
        // Corner 0 seeds all four edges, and the later corners only widen them.
        box.left = corner == 0 ? x : std::min(box.left, x);
        box.right = corner == 0 ? x : std::max(box.right, x);
        box.bottom = corner == 0 ? y : std::min(box.bottom, y);
        box.top = corner == 0 ? y : std::max(box.top, y);
    }
    return true;
}

bool FrameFootprint::boxReaches(const WindowRegion &box, const WindowRegion &region, float margin)
{
    // Region edges name pixels, and pixel p spans [p, p + 1], so the box's far edges are compared
    // against the region's edges plus one.
    return box.right + margin >= region.left && box.left - margin <= region.right + 1.0f
           && box.top + margin >= region.bottom && box.bottom - margin <= region.top + 1.0f;
}

// Across the quad 1/w is affine in window coordinates, so each derivative of
// a texture coordinate is an affine function over (1/w)^2: the affine part
// peaks at a corner, and so does w.
float FrameFootprint::largestTexelStep(const qvx::Matrix44f &frame, int width, int height) const
{
    const float unbounded = std::numeric_limits<float>::infinity();
    const qvx::Matrix44f toClip = _worldToClip * frame;
    // Texture coordinates (s, t) run from the corner (-1, 1) to (1, -1).
    qvx::Point4f alongS, alongT;
    for (int row = 0; row < 4; ++row) {
        // The quad's x is 2s - 1 and its y is 1 - 2t, so the clip coordinates change by twice the
        // first column per unit s and by minus twice the second column per unit t.
        alongS[row] = 2.0f * toClip(row, 0);
        alongT[row] = -2.0f * toClip(row, 1);
    }
    const float halfWidth = 0.5f * _viewport[2];
    const float halfHeight = 0.5f * _viewport[3];
    float affinePeak[4] = {0.0f, 0.0f, 0.0f, 0.0f}; // ds/dx, ds/dy, dt/dx, dt/dy
    float largestW = 0.0f;
    for (int corner = 0; corner < 4; ++corner) {
        const float s = float(corner & 1);
        const float t = float(corner >> 1);
        const qvx::Point4f clip = toClip * qvx::Point4f(2.0f * s - 1.0f, 1.0f - 2.0f * t, -1.0f, 1.0f);
        const float w = clip[3];
        if (!(w > 1e-6f))
            return unbounded;
        const float w2 = w * w;
        // Quotient rule for the window coordinate halfWidth * clip.x / w, differentiated along s.
        const float dxds = halfWidth * (alongS[0] * w - clip[0] * alongS[3]) / w2;
        const float dxdt = halfWidth * (alongT[0] * w - clip[0] * alongT[3]) / w2;
        const float dyds = halfHeight * (alongS[1] * w - clip[1] * alongS[3]) / w2;
        const float dydt = halfHeight * (alongT[1] * w - clip[1] * alongT[3]) / w2;
        // A zero determinant means the quad is seen edge-on, and its texture coordinates cannot be
        // recovered from window ones.
        const float det = dxds * dydt - dxdt * dyds;
        if (!(std::abs(det) > 0.0f))
            return unbounded;
        // Inverts the 2 x 2 Jacobian of window against texture coordinates, which gives ds/dx,
        // ds/dy, dt/dx and dt/dy.
        const float derivatives[4] = {dydt / det, -dxdt / det, -dyds / det, dxds / det};
        for (int k = 0; k < 4; ++k)
            affinePeak[k] = std::max(affinePeak[k], std::abs(derivatives[k]) / w2);
        largestW = std::max(largestW, w);
    }
    const float w2 = largestW * largestW;
    // The sum of both texel steps bounds every measure GL may take of them.
    const float stepX = (float(width) * affinePeak[0] + float(height) * affinePeak[2]) * w2;
    const float stepY = (float(width) * affinePeak[1] + float(height) * affinePeak[3]) * w2;
    return std::isfinite(stepX) && std::isfinite(stepY) ? std::max(stepX, stepY) : unbounded;
}
