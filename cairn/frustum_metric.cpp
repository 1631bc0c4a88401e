#include <GL/glew.h>

#include "cairn/frustum_metric.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace cn {

namespace {

struct V3
{
    float x, y, z;
};

V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 scaled(V3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float length(V3 a) { return std::sqrt(dot(a, a)); }
V3 cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

V3 transformPoint(const float *m, float x, float y, float z)
{
    const float w = m[12] * x + m[13] * y + m[14] * z + m[15];
    const float inv = w != 0.0f ? 1.0f / w : 1.0f;
    return {(m[0] * x + m[1] * y + m[2] * z + m[3]) * inv, (m[4] * x + m[5] * y + m[6] * z + m[7]) * inv,
            (m[8] * x + m[9] * y + m[10] * z + m[11]) * inv};
}

void transposeFromGl(const float *gl, float *rowMajor)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            rowMajor[r * 4 + c] = gl[c * 4 + r];
}

void setPlane(float *plane, V3 a, V3 b, V3 c)
{
    V3 n = cross(c - a, b - a);
    const float len = length(n);
    if (len > 0.0f)
        n = scaled(n, 1.0f / len);
    plane[0] = dot(n, a);
    plane[1] = n.x;
    plane[2] = n.y;
    plane[3] = n.z;
}

} // namespace

void multiply44(const float *a, const float *b, float *out)
{
    float r[16];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float s = 0;
            for (int k = 0; k < 4; ++k)
                s += a[i * 4 + k] * b[k * 4 + j];
            r[i * 4 + j] = s;
        }
    std::memcpy(out, r, sizeof r);
}

bool invert44(const float *m, float *out)
{
    // Gauss-Jordan with partial pivoting, in double for precision.
    double a[4][8];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            a[r][c] = m[r * 4 + c];
            a[r][c + 4] = r == c ? 1.0 : 0.0;
        }
    for (int col = 0; col < 4; ++col) {
        int pivot = col;
        for (int r = col + 1; r < 4; ++r)
            if (std::fabs(a[r][col]) > std::fabs(a[pivot][col]))
                pivot = r;
        if (a[pivot][col] == 0.0)
            return false;
        std::swap(a[pivot], a[col]);
        const double inv = 1.0 / a[col][col];
        for (double &v : a[col])
            v *= inv;
        for (int r = 0; r < 4; ++r) {
            if (r == col)
                continue;
            const double f = a[r][col];
            for (int c = 0; c < 8; ++c)
                a[r][c] -= f * a[col][c];
        }
    }
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out[r * 4 + c] = float(a[r][c + 4]);
    return true;
}

Frustum::Frustum()
{
    static const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const int view[4] = {0, 0, 1, 1};
    set(identity, identity, view);
}

void Frustum::set(const float *projectionGl, const float *modelviewGl, const int *view)
{
    transposeFromGl(projectionGl, projection);
    transposeFromGl(modelviewGl, modelview);
    for (int i = 0; i < 4; ++i)
        viewport[i] = view[i];
    recompute();
}

void Frustum::recompute()
{
    multiply44(projection, modelview, product);
    if (!invert44(product, inverse))
        std::fill(inverse, inverse + 16, 0.0f);
    const float x = float(viewport[0]), y = float(viewport[1]);
    const float w = float(std::max(viewport[2], 1)), h = float(std::max(viewport[3], 1));
    auto unproject = [&](float wx, float wy, float wz) {
        return transformPoint(inverse, (wx - x) / (w / 2) - 1, (wy - y) / (h / 2) - 1, 2 * wz - 1);
    };
    const float L = x, R = x + w, B = y, T = y + h;
    const V3 LBn = unproject(L, B, 0), LTn = unproject(L, T, 0), RBn = unproject(R, B, 0), RTn = unproject(R, T, 0);
    const V3 LBf = unproject(L, B, 1), LTf = unproject(L, T, 1), RBf = unproject(R, B, 1), RTf = unproject(R, T, 1);

    float inverseModelview[16];
    if (!invert44(modelview, inverseModelview))
        std::fill(inverseModelview, inverseModelview + 16, 0.0f);
    const V3 eye = transformPoint(inverseModelview, 0, 0, 0);
    viewpoint[0] = eye.x;
    viewpoint[1] = eye.y;
    viewpoint[2] = eye.z;

    setPlane(planes[0], LBn, LBf, RBf);
    setPlane(planes[1], RBn, RBf, RTf);
    setPlane(planes[2], RTn, RTf, LTf);
    setPlane(planes[3], LTn, LTf, LBf);
    setPlane(planes[4], RTn, LTn, LBn);
    setPlane(planes[5], LTf, RTf, RBf);

    const V3 m1 = scaled(LBn + LBf, 0.5f), m2 = scaled(RBn + RBf, 0.5f);
    const V3 centre = scaled(LBn + LBf + RBn + RBf, 0.25f);
    const float toCentre = length(centre - eye);
    resolution = toCentre > 0.0f ? length(m2 - m1) / (toCentre * w) : 1.0f;
}

float Frustum::distanceOutside(const Sphere &s) const
{
    const V3 c{s.center[0], s.center[1], s.center[2]};
    float outside = 0.0f;
    for (int i = 0; i < 4; ++i) {
        const V3 n{planes[i][1], planes[i][2], planes[i][3]};
        outside = std::max(outside, planes[i][0] - dot(n, c) - s.radius);
    }
    return outside;
}

void FrustumMetric::updateView(const float *projection, const float *modelview, const int *viewport)
{
    if (projection && modelview && viewport) {
        frustum.set(projection, modelview, viewport);
        return;
    }
    float p[16], m[16];
    int v[4];
    glGetFloatv(GL_PROJECTION_MATRIX, p);
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    glGetIntegerv(GL_VIEWPORT, v);
    frustum.set(p, m, v);
}

float FrustumMetric::projectedError(const Sphere &sphere, float error, bool &visible)
{
    visible = true;
    const V3 c{sphere.center[0], sphere.center[1], sphere.center[2]};
    const V3 eye{frustum.viewpoint[0], frustum.viewpoint[1], frustum.viewpoint[2]};
    float dist = length(c - eye) - sphere.radius;
    if (dist < 0.1f)
        dist = 0.1f;
    float e = error / (frustum.resolution * dist);
    if (culling && frustum.distanceOutside(sphere) > 0.0f) {
        visible = false;
        e /= 1000.0f;
    }
    return e;
}

} // namespace cn
