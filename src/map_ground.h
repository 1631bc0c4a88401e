#pragma once
// The ground under a point of the minimap: the model's surface where a
// vertical line of the map frame meets it from above. The map frame is the
// dataset's frame transform applied to model coordinates; "vertical" is its
// z axis. Used by Ctrl+click on the map, which asks for the photos of that
// ground point as Ctrl+click on the model does.
#include <array>

class Model3D;

namespace map_ground {

using point = std::array<double, 3>;

// The model point the frame transform (row-major 4 x 4, affine) takes to
// (x, y, z) of the map frame.
point modelPoint(const double frame[16], double x, double y, double z);

// The highest surface of model along the vertical line through map point
// (x, y), in model coordinates, with its upward normal (the vertical itself
// where the surface around is not known). False when the line misses the
// model. Renders a few depth pixels: the GL context must be current.
bool surfaceBelow(Model3D &model, const double frame[16], double x, double y, point &surface, point &normal);

} // namespace map_ground
