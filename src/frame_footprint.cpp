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

bool FrameFootprint::operator==(const FrameFootprint &o) const
{
    return _worldToClip == o._worldToClip && std::equal(_viewport, _viewport + 4, o._viewport);
}

bool FrameFootprint::mayReach(const qvx::Matrix44f &frame, const WindowRegion &region, float margin) const
{
    WindowRegion box;
    return !windowBox(frame, box) || boxReaches(box, region, margin);
}

bool FrameFootprint::windowBox(const qvx::Matrix44f &frame, WindowRegion &box) const
{
    const qvx::Matrix44f toClip = _worldToClip * frame;
    for (int corner = 0; corner < 4; ++corner) {
        const qvx::Point4f clip = toClip * qvx::Point4f(corner & 1 ? 1.0f : -1.0f, corner & 2 ? 1.0f : -1.0f, -1.0f, 1.0f);
        // Clipping only shrinks what lies in front of the eye; across its
        // plane the projection is unbounded.
        if (!(clip[3] > 1e-6f))
            return false;
        const float x = _viewport[0] + (clip[0] / clip[3] + 1.0f) * 0.5f * _viewport[2];
        const float y = _viewport[1] + (clip[1] / clip[3] + 1.0f) * 0.5f * _viewport[3];
        box.left = corner == 0 ? x : std::min(box.left, x);
        box.right = corner == 0 ? x : std::max(box.right, x);
        box.bottom = corner == 0 ? y : std::min(box.bottom, y);
        box.top = corner == 0 ? y : std::max(box.top, y);
    }
    return true;
}

bool FrameFootprint::boxReaches(const WindowRegion &box, const WindowRegion &region, float margin)
{
    return box.right + margin >= region.left && box.left - margin <= region.right + 1.0f
           && box.top + margin >= region.bottom && box.bottom - margin <= region.top + 1.0f;
}
