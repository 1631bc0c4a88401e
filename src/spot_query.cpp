/*
 * Answers which photos of two camera collections see a model point, and ranks them. query keeps
 * the photos whose frustum holds the point and which face the surface's side. It then has
 * renderMissing draw a coarse depth map from each such photo not yet cached, drops the photos
 * whose map shows something nearer than the point, and scores the rest. The maps stay in _maps
 * until setScene replaces the scene, so a photo's map is rendered at most once per scene, while
 * _hits is rebuilt on every query.
 */
#include "src/spot_query.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "mesh/model3d.h"
#include "src/depth_pass.h"

namespace {

// Depth map width in pixels; the height follows the photo's aspect.
constexpr int kMapWidth = 128;
// Marks depth cells where nothing was drawn and seeds the nearest-distance search; a cell with
// this value never hides a point.
constexpr float kEmpty = std::numeric_limits<float>::max();

// The camera's near and far planes around the model's bounding sphere.
void depthRange(const qvx::Shotf &camera, Model3D &model, float *nearPlane, float *farPlane)
{
    // The range spans the bounding sphere as seen from the camera: with the centre 10 away and
    // radius 2, far is 12 and near 8. Inside the sphere d - r is negative, so near falls back to a
    // thousandth of far, which keeps glFrustum's near plane positive.
    const float d = (model.center() - camera.translation).norm();
    const float r = model.radius();
    *farPlane = std::max(d + r, 1e-3f);
    *nearPlane = std::max(d - r, *farPlane * 1e-3f);
}

} // namespace

// The cached maps were rendered from the old model and cameras, so they are dropped together with
// the last answer; a null model makes query skip the occlusion test.
void spot_photos::setScene(Model3D *model, const std::vector<qvx::Shotf> cameras[2])
{
    _model = model;
    for (int c = 0; c < 2; ++c)
        _cameras[c] = cameras[c];
    _maps.clear();
    _hits.clear();
}

bool spot_photos::inFrustum(const qvx::Shotf &camera, const qvx::Point3f &point, float *u, float *v, float *depth)
{
    const qvx::Point3f c = camera.worldToCamera(point);
    // Camera space looks down negative z, so z >= 0 means the point is at or behind the camera's
    // plane; a non-positive focal length gives no frustum.
    if (c.z() >= 0.0f || camera.FocalMm <= 0.0f)
        return false;
    const qvx::Point2f half = camera.imageHalfExtentAt(-c.z());
    // Written negated so that NaN extents are rejected too.
    if (!(half.x() > 0.0f && half.y() > 0.0f))
        return false;
    *u = c.x() / half.x();
    *v = c.y() / half.y();
    *depth = -c.z();
    return std::fabs(*u) <= 1.0f && std::fabs(*v) <= 1.0f;
}

const std::vector<spot_hit> &spot_photos::query(const qvx::Point3f &point, const qvx::Point3f &normal)
{
    _spot = point;
    _hits.clear();
    std::vector<spot_hit> candidates;
    const float normalLength = normal.norm();
    for (int c = 0; c < 2; ++c) {
        for (int i = 0; i < int(_cameras[c].size()); ++i) {
            float u, v, depth;
            if (!inFrustum(_cameras[c][size_t(i)], point, &u, &v, &depth))
                continue;
            const qvx::Point3f toPhoto = _cameras[c][size_t(i)].translation - point;
            spot_hit hit;
            hit.collection = c;
            hit.photo = i;
            hit.distance = toPhoto.norm();
            // A zero normal gives every photo facing 1, so none is dropped as seeing the back
            // side.
            hit.facing = normalLength > 0.0f && hit.distance > 0.0f
                             ? dot(normal, toPhoto) / (normalLength * hit.distance)
                             : 1.0f;
            // A photo behind the surface sees its other side.
            if (hit.facing > 0.0f)
                candidates.push_back(hit);
        }
    }
    // Only the candidates get maps rendered; without a model no map exists and every candidate is
    // kept.
    if (_model)
        renderMissing(candidates);
    float nearest = kEmpty;
    for (const spot_hit &hit : candidates) {
        float u, v, depth;
        // Recomputes u, v and depth, which the candidate does not store; the candidate passed this
        // test in the first loop.
        inFrustum(_cameras[hit.collection][size_t(hit.photo)], point, &u, &v, &depth);
        const auto map = _maps.find({hit.collection, hit.photo});
        // A photo whose map could not be rendered is kept without the occlusion test.
        if (map != _maps.end() && !unoccluded(map->second, u, v, depth))
            continue;
        _hits.push_back(hit);
        nearest = std::min(nearest, hit.distance);
    }
    for (spot_hit &hit : _hits)
        hit.score = hit.facing * (hit.distance > 0.0f ? nearest / hit.distance : 1.0f);
    // stable_sort keeps the bottom collection first and the photo order on equal scores.
    std::stable_sort(_hits.begin(), _hits.end(), [](const spot_hit &a, const spot_hit &b) { return a.score > b.score; });
    return _hits;
}

bool spot_photos::unoccluded(const depth_map &map, float u, float v, float depth)
{
    // Maps u from -1..1 to a column: with width 128, u 0 gives 64, and u 1 would give 128, which
    // is clamped to 127.
    const int col = std::min(map.width - 1, int((u + 1.0f) * 0.5f * float(map.width)));
    const int row = std::min(map.height - 1, int((v + 1.0f) * 0.5f * float(map.height)));
    // The farthest surface around the cell: a spot on an edge the coarse map
    // blurs is not taken for hidden.
    float farthest = 0.0f;
    for (int r = std::max(0, row - 1); r <= std::min(map.height - 1, row + 1); ++r)
        for (int c = std::max(0, col - 1); c <= std::min(map.width - 1, col + 1); ++c)
            farthest = std::max(farthest, map.depth[size_t(r * map.width + c)]);
    // Allows 1% plus a small constant, so the point's own surface, read back at map resolution,
    // does not hide it.
    return depth <= farthest * 1.01f + 1e-4f;
}

void spot_photos::renderMissing(const std::vector<spot_hit> &photos)
{
    std::vector<const spot_hit *> missing;
    for (const spot_hit &hit : photos)
        if (_maps.find({hit.collection, hit.photo}) == _maps.end())
            missing.push_back(&hit);
    // With nothing missing, or without framebuffer objects, no map is rendered and the photos stay
    // untested.
    if (missing.empty() || !glGenFramebuffers)
        return;
    GLint previousFramebuffer = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previousFramebuffer);
    GLuint framebuffer = 0;
    GLuint buffers[2] = {0, 0}; // depth, colour
    // Saves the viewport, depth and other state the loop changes; the framebuffer binding is
    // restored separately, as the attribute stack does not hold it.
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glGenFramebuffers(1, &framebuffer);
    glGenRenderbuffers(2, buffers);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    int allocated = 0;
    for (const spot_hit *hit : missing) {
        const qvx::Shotf &camera = _cameras[hit->collection][size_t(hit->photo)];
        const qvx::Point2f half = camera.imageHalfExtentAt(1.0f);
        // Height follows the picture's aspect, clamped to 8..512: a 4:3 picture gives 128 * 3/4 =
        // 96 rows.
        const int height = std::max(8, std::min(4 * kMapWidth, int(std::lround(kMapWidth * half.y() / half.x()))));
        // Buffers are reattached only when the height differs from the previous photo's.
        if (height != allocated) {
            attachDepthPassBuffers(buffers, kMapWidth, height);
            allocated = height;
        }
        // An incomplete framebuffer stops the loop; the photos left get no map now and are tried
        // again on a later query.
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
            break;
        depth_map map;
        map.width = kMapWidth;
        map.height = height;
        float nearPlane, farPlane;
        depthRange(camera, *_model, &nearPlane, &farPlane);
        glViewport(0, 0, kMapWidth, height);
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glLoadIdentity();
        // The half extents at distance 1, scaled by near, give the same field that inFrustum uses,
        // so its u and v index this map.
        glFrustum(-half.x() * nearPlane, half.x() * nearPlane, -half.y() * nearPlane, half.y() * nearPlane, nearPlane,
                  farPlane);
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glLoadMatrixf(camera.viewMatrix().transposed().data());
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glDepthMask(GL_TRUE);
        glClear(GL_DEPTH_BUFFER_BIT);
        _model->render();
        map.depth.resize(size_t(kMapWidth * height));
        glReadPixels(0, 0, kMapWidth, height, GL_DEPTH_COMPONENT, GL_FLOAT, map.depth.data());
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        glPopMatrix();
        // Window depth back to the distance along the viewing axis.
        for (float &d : map.depth) {
            // Window depth 1 is the cleared value, meaning nothing was drawn there.
            if (d >= 1.0f) {
                d = kEmpty;
                continue;
            }
            const float ndc = 2.0f * d - 1.0f;
            // Inverts the perspective depth, so that window 0 maps back to near: with near 8 and
            // far 12, window 0.5 gives ndc 0 and a distance of 2*12*8/20 = 9.6.
            d = 2.0f * farPlane * nearPlane / (farPlane + nearPlane - ndc * (farPlane - nearPlane));
        }
        _maps.emplace(std::make_pair(hit->collection, hit->photo), std::move(map));
    }
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previousFramebuffer));
    glPopAttrib();
    glDeleteRenderbuffers(2, buffers);
    glDeleteFramebuffers(1, &framebuffer);
}
