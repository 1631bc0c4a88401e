#include <GL/glew.h>

#include "src/frame_footprint.h"

#include <algorithm>

namespace {

qvx::Matrix44f currentMatrix(GLenum which)
{
    GLfloat columnMajor[16];
    glGetFloatv(which, columnMajor);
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

bool FrameFootprint::mayReach(const qvx::Matrix44f &frame, const WindowRegion &region, float margin) const
{
    const qvx::Matrix44f toClip = _worldToClip * frame;
    float left = 0.0f, right = 0.0f, bottom = 0.0f, top = 0.0f;
    for (int corner = 0; corner < 4; ++corner) {
        const qvx::Point4f clip = toClip * qvx::Point4f(corner & 1 ? 1.0f : -1.0f, corner & 2 ? 1.0f : -1.0f, -1.0f, 1.0f);
        // Clipping only shrinks what lies in front of the eye; across its
        // plane the projection is unbounded.
        if (!(clip[3] > 1e-6f))
            return true;
        const float x = _viewport[0] + (clip[0] / clip[3] + 1.0f) * 0.5f * _viewport[2];
        const float y = _viewport[1] + (clip[1] / clip[3] + 1.0f) * 0.5f * _viewport[3];
        left = corner == 0 ? x : std::min(left, x);
        right = corner == 0 ? x : std::max(right, x);
        bottom = corner == 0 ? y : std::min(bottom, y);
        top = corner == 0 ? y : std::max(top, y);
    }
    return right + margin >= region.left && left - margin <= region.right + 1.0f && top + margin >= region.bottom
           && bottom - margin <= region.top + 1.0f;
}
