#pragma once
// Projected screen-space error of a node's bounding sphere for the current
// view, with frustum culling on the four side planes.
#include "cairn/crn_format.h"

#include <cstdint>

namespace cn {

class Metric
{
public:
    virtual ~Metric() = default;
    // Null arguments: read the matrices and viewport of the current GL context.
    virtual void updateView(const float *projection, const float *modelview, const int *viewport) = 0;
    virtual float projectedError(const Sphere &sphere, float error, bool &visible) = 0;
    virtual bool isSimple() const = 0;
};

// The view volume of one frame. Matrices are row-major (m[row * 4 + col]).
struct Frustum
{
    float projection[16];
    float modelview[16];
    float product[16];  // projection x modelview
    float inverse[16];  // inverse of the product
    int32_t viewport[4] = {0, 0, 1, 1};
    float resolution = 1.0f; // model units of one pixel at unit distance
    float planes[6][4];      // d, nx, ny, nz: bottom, right, top, left, near, far
    float viewpoint[3] = {0, 0, 0};

    Frustum();
    // Matrices in GL's column-major order, as glGetFloatv returns them.
    void set(const float *projectionGl, const float *modelviewGl, const int *viewport);
    // How far the sphere lies outside the side planes; 0 when it touches or is inside.
    float distanceOutside(const Sphere &sphere) const;

private:
    void recompute();
};

class FrustumMetric : public Metric
{
public:
    void updateView(const float *projection, const float *modelview, const int *viewport) override;
    float projectedError(const Sphere &sphere, float error, bool &visible) override;
    bool isSimple() const override { return false; }

    Frustum frustum;
    bool culling = true;
};

// 4x4 row-major helpers; invert returns false for a singular matrix.
void multiply44(const float *a, const float *b, float *out);
bool invert44(const float *m, float *out);

} // namespace cn
