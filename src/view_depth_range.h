#pragma once
// The 3D view's near and far planes for a scene of a given extent. The near
// plane follows the far one: a fixed tiny near plane leaves a 24-bit depth
// buffer metres of step at aerial distances, and hidden walls show through.
#include <algorithm>

struct ViewDepthRange
{
    float nearPlane;
    float farPlane;
};

inline ViewDepthRange viewDepthRange(float sceneExtent)
{
    const float farPlane = 4.0f * sceneExtent;
    return {std::max(0.00001f, farPlane / 20000.0f), farPlane};
}
