/*
 * Finds where a vertical line of the map frame meets the model by rendering rather than by
 * intersecting triangles. modelPoint inverts the frame transform to carry the map line into model
 * coordinates. surfaceBelow then puts an orthographic camera just above the model's bounding
 * sphere, looking down that line. renderDepths draws the model into a 3 x 3 offscreen framebuffer
 * and reads the depths back. The middle pixel gives the surface point, and its four edge
 * neighbours give the normal by a cross product.
 */
#include "src/map_ground.h"

#include <GL/glew.h>
#include <GL/glu.h>

#include <cmath>

#include "mesh/model3d.h"
#include "src/depth_pass.h"

namespace map_ground {

namespace {

// A square of kSide x kSide depth pixels around the line: the middle one is
// the surface, its neighbours give the normal.
constexpr int kSide = 3;

point minus(const point &a, const point &b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
point plus(const point &a, const point &b, double scale) { return {a[0] + b[0] * scale, a[1] + b[1] * scale, a[2] + b[2] * scale}; }
double dot(const point &a, const point &b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
point cross(const point &a, const point &b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
point unit(const point &a)
{
    const double n = std::sqrt(dot(a, a));
    // A zero vector comes back unchanged rather than as NaNs, so callers test for it, as
    // surfaceBelow does with dot(up, up).
    return n > 0.0 ? point{a[0] / n, a[1] / n, a[2] / n} : a;
}

// Depths (distance from `top` along `down`) of the pixels around the line.
bool renderDepths(Model3D &model, const point &top, const point &down, const point &side, double pixel, double reach,
                  float depths[kSide * kSide])
{
    // Without framebuffer support the entry point is null: nothing is drawn, and the line counts
    // as missing the model.
    if (!glGenFramebuffers)
        return false;
    GLint previousFramebuffer = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previousFramebuffer);
    // The previous binding and all attribute groups are saved, so the viewport and depth settings
    // changed below are put back whether or not the framebuffer turns out complete.
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    GLuint framebuffer = 0;
    GLuint buffers[2] = {0, 0}; // depth, colour
    glGenFramebuffers(1, &framebuffer);
    glGenRenderbuffers(2, buffers);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    attachDepthPassBuffers(buffers, kSide, kSide);
    const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (complete) {
        // The view is kSide pixels of size pixel: with pixel 0.2, the box spans -0.3 to 0.3 around
        // the line.
        const double half = pixel * kSide / 2.0;
        glViewport(0, 0, kSide, kSide);
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glLoadIdentity();
        // Near is at top and far at reach, and orthographic depth is linear, so a read-back depth
        // d lies d * reach from top; surfaceBelow relies on this.
        glOrtho(-half, half, -half, half, 0.0, reach);
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glLoadIdentity();
        gluLookAt(top[0], top[1], top[2], top[0] + down[0], top[1] + down[1], top[2] + down[2], side[0], side[1], side[2]);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glDepthMask(GL_TRUE);
        // Pixels the model does not cover keep the clear depth; surfaceBelow treats 1.0 as a miss.
        glClear(GL_DEPTH_BUFFER_BIT);
        model.render();
        glReadPixels(0, 0, kSide, kSide, GL_DEPTH_COMPONENT, GL_FLOAT, depths);
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        glPopMatrix();
    }
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previousFramebuffer));
    glPopAttrib();
    glDeleteRenderbuffers(2, buffers);
    glDeleteFramebuffers(1, &framebuffer);
    return complete;
}

} // namespace

point modelPoint(const double frame[16], double x, double y, double z)
{
    // p = A m + t, so m = A⁻¹ (p - t) by the adjugate.
    const double *f = frame;
    const point b{x - f[3], y - f[7], z - f[11]};
    const point r0{f[0], f[1], f[2]};
    const point r1{f[4], f[5], f[6]};
    const point r2{f[8], f[9], f[10]};
    const point c0 = cross(r1, r2);
    const double det = dot(r0, c0);
    // A singular frame cannot be inverted, so the point is only shifted back by the translation,
    // as if the linear part were the identity.
    if (std::fabs(det) < 1e-300)
        return b;
    const point c1 = cross(r2, r0);
    const point c2 = cross(r0, r1);
    // Component i of the result is the dot of b with component i of c0, c1 and c2, over det; these
    // cross products form the adjugate.
    return {(c0[0] * b[0] + c1[0] * b[1] + c2[0] * b[2]) / det, (c0[1] * b[0] + c1[1] * b[1] + c2[1] * b[2]) / det,
            (c0[2] * b[0] + c1[2] * b[1] + c2[2] * b[2]) / det};
}

bool surfaceBelow(Model3D &model, const double frame[16], double x, double y, point &surface, point &normal)
{
    const point base = modelPoint(frame, x, y, 0.0);
    const point up = unit(minus(modelPoint(frame, x, y, 1.0), base));
    const float radius = model.radius();
    // A model without a positive radius gives no sphere to start from, and a zero up gives no
    // direction to look.
    if (!(radius > 0.0f) || dot(up, up) == 0.0)
        return false;
    // From above the model's bounding sphere, straight down through it.
    const qvx::Point3f c = model.center();
    const point centre{c.x(), c.y(), c.z()};
    const double along = dot(minus(centre, base), up);
    // along projects the centre onto the line, so top sits 1.05 radius past the sphere on the
    // line, and reach covers it all. With radius 10, top is 10.5 above the centre's level and the
    // view ends 10.5 below it.
    const point top = plus(base, up, along + 1.05 * radius);
    const double reach = 2.1 * double(radius);
    const point down{-up[0], -up[1], -up[2]};
    // Any direction not parallel to up serves as the camera's up vector. x is used unless up lies
    // nearly along x, where the cross product would nearly vanish.
    const point side = unit(cross(up, std::fabs(up[0]) < 0.9 ? point{1, 0, 0} : point{0, 1, 0}));
    // Each pixel is 0.2% of the radius wide, so the normal comes from a small patch around the
    // hit.
    const double pixel = 2e-3 * double(radius);
    float depths[kSide * kSide];
    // The middle pixel, index 4, at 1.0 means nothing lies under the line.
    if (!renderDepths(model, top, down, side, pixel, reach, depths) || depths[kSide * kSide / 2] >= 1.0f)
        return false;
    // The image's x axis is side x up seen from above; its y axis is side.
    const point across = cross(down, side);
    // Turns pixel (col, row) back into a model point: its depth along down, then whole-pixel
    // offsets from the centre column and row.
    const auto at = [&](int col, int row) {
        const point p = plus(top, down, double(depths[row * kSide + col]) * reach);
        return plus(plus(p, across, (col - 1) * pixel), side, (row - 1) * pixel);
    };
    surface = at(1, 1);
    normal = up;
    // Indices 3, 5, 1 and 7 are the left, right, lower and upper neighbours; all four must be
    // hits.
    if (depths[3] < 1.0f && depths[5] < 1.0f && depths[1] < 1.0f && depths[7] < 1.0f) {
        const point n = unit(cross(minus(at(2, 1), at(0, 1)), minus(at(1, 2), at(1, 0))));
        // Flipped where needed so the normal faces up whatever the sign of the cross product.
        normal = dot(n, up) < 0.0 ? point{-n[0], -n[1], -n[2]} : n;
    }
    return true;
}

} // namespace map_ground
