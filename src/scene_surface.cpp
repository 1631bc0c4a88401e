// Where the pointer meets the model: the scene controller's depth read-back,
// kept apart from its drawing and input handling.
#include <GL/glew.h>
#include <GL/glu.h>

#include <cmath>

#include "mesh/model3d.h"
#include "src/scene_renderer.h"
#include "src/touch_camera_controller.h"

namespace {

// Half side of the block of depths read around the pointer; the normal comes
// from the surface points at its edges.
constexpr int kReach = 3;
constexpr int kBlock = 2 * kReach + 1;

// Keeps the matrices and viewport that were in force while the model's depth was drawn, so points
// can still be unprojected after they are restored.
struct Unprojector
{
    GLdouble modelview[16];
    GLdouble projection[16];
    GLint viewport[4];

    bool at(double x, double y, float depth, std::array<double, 3> &p) const
    {
        // A depth of 1.0 is the cleared value, which means background. The 0.5 moves the point to
        // the pixel's centre.
        return depth < 1.0f &&
               gluUnProject(x + 0.5, y + 0.5, depth, modelview, projection, viewport, &p[0], &p[1], &p[2]) == GL_TRUE;
    }
};

std::array<double, 3> difference(const std::array<double, 3> &a, const std::array<double, 3> &b)
{
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}

} // namespace

// Returns without calling draw when there is no context to make current or no camera controller.
void scene_renderer::in_view(const std::function<void()> &draw)
{
    if (!make_current() || !_camera_controller)
        return;
    set_up_matrices();
    draw();
    restore_matrices();
}

bool scene_renderer::surface_point(int x, int y, std::array<double, 3> &point, std::array<double, 3> *normal)
{
    // Works only while the model is ready and the camera is in free navigation or a flight; either
    // photo zoom action returns false.
    if (!_flags[ModelReady] || !_model || !_camera_controller || _camera_action > FlyAction)
        return false;
    const auto gl = gl_work();
    if (!gl)
        return false;
    if (x < 0 || y < 0 || x >= _width || y >= _height)
        return false;
    // Qt counts y from the top and GL rows from the bottom: with a height of 600, y = 0 becomes
    // row 599.
    const int row = _height - 1 - y;
    // Near the edge the 7×7 block would leave the viewport, so only the centre depth is read and
    // no normal is made.
    if (x < kReach || row < kReach || x + kReach >= _width || row + kReach >= _height)
        normal = nullptr;
    // The model alone, into the depth buffer only; the next paint redraws
    // the colours anyway.
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glViewport(0, 0, _width, _height);
    set_up_matrices();
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_TRUE);
    glClear(GL_DEPTH_BUFFER_BIT);
    _model->render();
    float block[kBlock * kBlock];
    // Filled with 1.0 first, so any entry the single-pixel read leaves alone counts as background.
    for (float &d : block)
        d = 1.0f;
    if (normal)
        glReadPixels(x - kReach, row - kReach, kBlock, kBlock, GL_DEPTH_COMPONENT, GL_FLOAT, block);
    else
        glReadPixels(x, row, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &block[kReach * kBlock + kReach]);
    Unprojector un;
    glGetDoublev(GL_MODELVIEW_MATRIX, un.modelview);
    glGetDoublev(GL_PROJECTION_MATRIX, un.projection);
    glGetIntegerv(GL_VIEWPORT, un.viewport);
    restore_matrices();
    glPopAttrib();
    // The centre of the block is index 3·7+3 = 24.
    if (!un.at(x, row, block[kReach * kBlock + kReach], point))
        return false;
    if (!normal)
        return true;
    std::array<double, 3> left, right, down, up;
    // The edge samples are left 21 and right 27 in the middle row, and down 3 and up 45 in the
    // middle column.
    const bool across = un.at(x - kReach, row, block[kReach * kBlock], left) &&
                        un.at(x + kReach, row, block[kReach * kBlock + kBlock - 1], right);
    const bool along = un.at(x, row - kReach, block[kReach], down) &&
                       un.at(x, row + kReach, block[(kBlock - 1) * kBlock + kReach], up);
    *normal = {0.0, 0.0, 0.0};
    // When any edge sample misses the surface, the point is still returned but the normal stays
    // zero.
    if (!across || !along)
        return true;
    const std::array<double, 3> a = difference(right, left);
    const std::array<double, 3> b = difference(up, down);
    // The cross product of the horizontal and vertical spans across the block.
    std::array<double, 3> n = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    const qvx::Point3f eye = _camera_controller->camera().translation;
    const std::array<double, 3> toEye = {eye.x() - point[0], eye.y() - point[1], eye.z() - point[2]};
    // Flips the normal when it faces away from the camera's position.
    if (n[0] * toEye[0] + n[1] * toEye[1] + n[2] * toEye[2] < 0.0)
        n = {-n[0], -n[1], -n[2]};
    const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // A degenerate span gives length 0, and the normal is left at zero.
    if (length > 0.0)
        *normal = {n[0] / length, n[1] / length, n[2] / length};
    return true;
}
