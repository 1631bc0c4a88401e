/*
 * Frustum keeps one frame's view: `set` turns GL's column-major matrices into row-major ones, and
 * `recompute` builds from them the combined matrix and its inverse, the eye point, six normalised
 * planes and the size of one pixel at unit distance. The arithmetic runs in double and is stored
 * back as float. FrustumMetric refreshes the frustum from caller matrices or from the current GL
 * context. It then turns a sphere's model-space error into an error in pixels, scaled down a
 * thousandfold when the sphere lies wholly outside a side plane.
 */
#include <GL/glew.h>

#include "cairn/frustum_metric.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <utility>

namespace cn {

namespace {

// A point or direction in double precision, used only for the arithmetic in this file.
struct V3
{
    double x, y, z;
};

V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 scaled(V3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double length(V3 a) { return std::sqrt(dot(a, a)); }

using Matrix = std::array<double, 16>; // row-major

// Applies `m` to (x, y, z, 1) and divides by the resulting w. When w is exactly 0 it skips the
// division, so a zero matrix maps every point to the origin.
V3 transformPoint(const Matrix &m, double x, double y, double z)
{
    const double w = m[12] * x + m[13] * y + m[14] * z + m[15];
    const double inv = w != 0.0 ? 1.0 / w : 1.0;
    return {(m[0] * x + m[1] * y + m[2] * z + m[3]) * inv, (m[4] * x + m[5] * y + m[6] * z + m[7]) * inv,
            (m[8] * x + m[9] * y + m[10] * z + m[11]) * inv};
}

// GL stores element (row r, column c) at gl[c * 4 + r], so transposing gives the row-major layout
// the rest of this file indexes.
void transposeFromGl(const float *gl, float *rowMajor)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            rowMajor[r * 4 + c] = gl[c * 4 + r];
}

// Row-major product a × b, accumulated in double so that a float projection and modelview lose no
// precision before inversion.
Matrix multiplied(const float *a, const float *b)
{
    Matrix r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k)
                r[i * 4 + j] += double(a[i * 4 + k]) * double(b[k * 4 + j]);
    return r;
}

// Gauss-Jordan with partial pivoting; false for a singular matrix.
bool inverted(const Matrix &m, Matrix &out)
{
    // Augmented matrix [m | I]; once the left half is reduced to I, the right half holds the
    // inverse.
    double a[4][8];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            a[r][c] = m[r * 4 + c];
            a[r][c + 4] = r == c ? 1.0 : 0.0;
        }
    for (int col = 0; col < 4; ++col) {
        // Partial pivoting: the largest remaining entry in the column becomes the pivot. Only an
        // exact zero pivot counts as singular.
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
            out[r * 4 + c] = a[r][c + 4];
    return true;
}

// The plane a·x + b·y + c·z + e >= 0 (inside) stored as d, n with n·x >= d.
void setPlane(float *plane, const Matrix &m, int row, double sign)
{
    // A clip-space inside test such as -w <= y, i.e. row3 + row1 >= 0, gives the plane
    // coefficients as row 3 plus or minus another row.
    double p[4];
    for (int c = 0; c < 4; ++c)
        p[c] = m[12 + c] + sign * m[row * 4 + c];
    const double len = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    // Dividing by the normal's length makes plane[0] - n·c a true distance in model units. A
    // degenerate all-zero normal is left unscaled.
    const double s = len > 0.0 ? 1.0 / len : 1.0;
    plane[0] = float(-p[3] * s);
    plane[1] = float(p[0] * s);
    plane[2] = float(p[1] * s);
    plane[3] = float(p[2] * s);
}

double pixelSizeAtUnitDistance(const Matrix &inv, V3 eye, const float *projection, int width)
{
    // The width of the view along its bottom edge over the distance to that
    // edge's middle, per pixel. In a perspective view every depth gives the
    // same ratio, so the near corners serve; an orthographic view has no such
    // ratio and uses the middle between near and far, as the volume's centre.
    const double w = double(std::max(width, 1));
    // Points on the bottom edge (NDC y = -1), unprojected through the inverse of projection ×
    // modelview.
    auto unproject = [&](double ndcX, double ndcZ) { return transformPoint(inv, ndcX, -1.0, ndcZ); };
    V3 left = unproject(-1.0, -1.0), right = unproject(1.0, -1.0);
    // A perspective projection has a non-zero bottom row in x, y or z; an orthographic one has
    // only w there.
    const bool perspective = projection[12] != 0.0f || projection[13] != 0.0f || projection[14] != 0.0f;
    if (!perspective) {
        left = scaled(left + unproject(-1.0, 1.0), 0.5);
        right = scaled(right + unproject(1.0, 1.0), 0.5);
    }
    const double toMiddle = length(scaled(left + right, 0.5) - eye);
    // Example: a 2-unit-wide near edge whose middle is 1.25 from the eye, over an 800-pixel
    // viewport, gives 2 / (1.25 × 800) = 0.002 model units per pixel at distance 1. A zero
    // distance falls back to 1.
    return toMiddle > 0.0 ? length(right - left) / (toMiddle * w) : 1.0;
}

} // namespace

void multiply44(const float *a, const float *b, float *out)
{
    const Matrix r = multiplied(a, b);
    for (int i = 0; i < 16; ++i)
        out[i] = float(r[i]);
}

bool invert44(const float *m, float *out)
{
    Matrix in, inv;
    for (int i = 0; i < 16; ++i)
        in[i] = m[i];
    if (!inverted(in, inv))
        return false;
    for (int i = 0; i < 16; ++i)
        out[i] = float(inv[i]);
    return true;
}

Frustum::Frustum()
{
    // Identity matrices and a 1×1 viewport keep every field defined before the first `set`.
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
    // Every derived field depends on all three inputs, so each `set` recomputes them together.
    recompute();
}

void Frustum::recompute()
{
    // Everything in double and without the far plane's corners: with a far/near
    // ratio near the float's precision the far corners unproject to infinity.
    const Matrix full = multiplied(projection, modelview);
    Matrix inv;
    // A singular product leaves a zero inverse. The pixel size computed from it then unprojects
    // every corner to the origin.
    if (!inverted(full, inv))
        inv.fill(0.0);
    for (int i = 0; i < 16; ++i) {
        product[i] = float(full[i]);
        inverse[i] = float(inv[i]);
    }

    Matrix view, inverseView;
    for (int i = 0; i < 16; ++i)
        view[i] = modelview[i];
    // The eye is the modelview's inverse applied to the origin. A singular modelview puts the eye
    // at the origin.
    if (!inverted(view, inverseView))
        inverseView.fill(0.0);
    const V3 eye = transformPoint(inverseView, 0, 0, 0);
    viewpoint[0] = float(eye.x);
    viewpoint[1] = float(eye.y);
    viewpoint[2] = float(eye.z);

    // Side, near and far planes from the rows of projection x modelview.
    setPlane(planes[0], full, 1, 1.0);  // bottom
    setPlane(planes[1], full, 0, -1.0); // right
    setPlane(planes[2], full, 1, -1.0); // top
    setPlane(planes[3], full, 0, 1.0);  // left
    setPlane(planes[4], full, 2, 1.0);  // near
    setPlane(planes[5], full, 2, -1.0); // far

    // Width comes from viewport[2]; pixelSizeAtUnitDistance clamps it to at least 1 pixel.
    resolution = float(pixelSizeAtUnitDistance(inv, eye, projection, viewport[2]));
}

float Frustum::distanceOutside(const Sphere &s) const
{
    const V3 c{s.center[0], s.center[1], s.center[2]};
    double outside = 0.0;
    for (int i = 0; i < 4; ++i) {
        const V3 n{planes[i][1], planes[i][2], planes[i][3]};
        // The largest margin over the four side planes wins. The near and far planes (4, 5) are
        // not tested, so spheres behind the eye or beyond far are not culled here.
        outside = std::max(outside, planes[i][0] - dot(n, c) - s.radius);
    }
    return float(outside);
}

void FrustumMetric::updateView(const float *projection, const float *modelview, const int *viewport)
{
    // All three arguments must be given; if any is null, all three are read from the current GL
    // context's fixed-function state.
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
    // Distance from the eye to the sphere's surface. It is clamped to 0.1 so that an eye inside or
    // touching the sphere gives a large finite error instead of dividing by zero or a negative
    // number.
    float dist = float(length(c - eye)) - sphere.radius;
    if (dist < 0.1f)
        dist = 0.1f;
    // Example: error 0.5 with resolution 0.002 at distance 50 gives 0.5 / 0.1 = 5 pixels.
    float e = error / (frustum.resolution * dist);
    if (culling && frustum.distanceOutside(sphere) > 0.0f) {
        visible = false;
        // A culled sphere keeps a small non-zero error (5 pixels becomes 0.005) rather than zero.
        e /= 1000.0f;
    }
    return e;
}

} // namespace cn
