#include "math/shot_pose.h"

#include "math/lin_conversions.h"

#include <cmath>

namespace qvx {

namespace {

// Largest deviation accepted from an orthonormal, right-handed rotation block;
// well inside what the quaternion conversion tolerates.
const float kRotationTolerance = 1e-4f;

bool isFinite(const Point3f &p)
{
    return std::isfinite(p.x()) && std::isfinite(p.y()) && std::isfinite(p.z());
}

bool isProperRotation(const Point3f rows[3])
{
    for (int i = 0; i < 3; ++i) {
        if (!isFinite(rows[i]))
            return false;
        for (int j = 0; j < 3; ++j) {
            const float expected = i == j ? 1.0f : 0.0f;
            if (std::fabs(dot(rows[i], rows[j]) - expected) > kRotationTolerance)
                return false;
        }
    }
    return dot(cross(rows[0], rows[1]), rows[2]) > 0.0f;
}

bool normalizeInPlace(Point3f &v)
{
    const float n2 = v.squaredNorm();
    if (!(n2 > 0.0f) || !std::isfinite(n2))
        return false;
    v = v / std::sqrt(n2);
    return isFinite(v);
}

// A unit vector perpendicular to the unit vector x.
Point3f perpendicularTo(const Point3f &x)
{
    // The axis least aligned with x keeps the cross product well away from zero.
    int least = 0;
    for (int a = 1; a < 3; ++a)
        if (std::fabs(x[a]) < std::fabs(x[least]))
            least = a;
    Point3f axis(0.0f, 0.0f, 0.0f);
    axis[least] = 1.0f;
    Point3f y = cross(x, axis);
    normalizeInPlace(y);
    return y;
}

// Rows of the nearest right-handed orthonormal frame (Gram-Schmidt on the
// first two rows), or the identity when the rows are degenerate. A second row
// (nearly) parallel to the first leaves only rounding noise after the
// projection; it is replaced by any perpendicular.
void repairRows(Point3f rows[3])
{
    Point3f x = rows[0];
    Point3f y = rows[1];
    if (!normalizeInPlace(x)) {
        x = Point3f(1.0f, 0.0f, 0.0f);
        y = Point3f(0.0f, 1.0f, 0.0f);
    } else {
        const float length = std::isfinite(y.squaredNorm()) ? std::sqrt(y.squaredNorm()) : 0.0f;
        y = y - x * dot(x, y);
        if (!(std::sqrt(y.squaredNorm()) > 1e-3f * length) || !normalizeInPlace(y))
            y = perpendicularTo(x);
    }
    rows[0] = x;
    rows[1] = y;
    rows[2] = cross(x, y);
    if (!isProperRotation(rows)) {
        rows[0] = Point3f(1.0f, 0.0f, 0.0f);
        rows[1] = Point3f(0.0f, 1.0f, 0.0f);
        rows[2] = Point3f(0.0f, 0.0f, 1.0f);
    }
}

} // namespace

lin::rigid_body_map<3, float> poseMap(const Shotf &camera)
{
    const lin::fixed_size_square_matrix<4, float> literal = toLin(camera.poseMatrix());
    Point3f rows[3] = {camera.axis(0), camera.axis(1), camera.axis(2)};
    if (literal.is_affine() && isProperRotation(rows))
        return lin::rigid_body_map<3, float>(literal);

    repairRows(rows);
    lin::fixed_size_square_matrix<4, float> m = lin::fixed_size_square_matrix<4, float>::identity();
    for (int i = 0; i < 3; ++i) {
        // The pose holds the transposed rotation: the camera axes are its columns.
        for (int j = 0; j < 3; ++j)
            m(i, j) = rows[j][i];
        m(i, 3) = camera.translation[i];
    }
    return lin::rigid_body_map<3, float>(m);
}

bool repairRotation(Shotf &camera)
{
    Point3f rows[3] = {camera.axis(0), camera.axis(1), camera.axis(2)};
    if (isProperRotation(rows))
        return false;
    repairRows(rows);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            camera.rotation(i, j) = rows[i][j];
    return true;
}

Shotf cameraFromPose(const lin::rigid_body_map<3, float> &pose)
{
    Shotf camera;
    camera.applyRigidMotion(toMatrix44f(pose.matrix()));
    return camera;
}

} // namespace qvx
