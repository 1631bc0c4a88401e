#pragma once
// The photos that see a spot of the model. A photo sees a point when the
// point lies inside its frustum and nothing of the model stands between the
// photo's centre and the point. The occlusion test reads a small depth map of
// the model rendered once from each photo and cached for the dataset, so a
// query re-renders nothing it asked before. Photos are ranked by how
// squarely they face the surface and by their distance to it.
#include <map>
#include <utility>
#include <vector>

#include "math/point3f.h"
#include "math/shot.h"

class Model3D;

struct spot_hit
{
    int collection = 0; // 0 bottom strip, 1 top strip
    int photo = -1;
    float distance = 0.0f;
    float facing = 0.0f; // cosine between the surface normal and the way to the photo
    float score = 0.0f;
};

class spot_photos
{
public:
    // The model and the cameras of both collections (an empty list for a
    // missing one); drops the cached depth maps and the last answer.
    void setScene(Model3D *model, const std::vector<qvx::Shotf> cameras[2]);

    // Ranks the photos that see point (normal: the surface's outward normal,
    // any length; zero when unknown). Needs the view's GL context current.
    const std::vector<spot_hit> &query(const qvx::Point3f &point, const qvx::Point3f &normal);
    const std::vector<spot_hit> &hits() const { return _hits; }
    const qvx::Point3f &spot() const { return _spot; }
    void clear() { _hits.clear(); }
    int cachedMaps() const { return int(_maps.size()); }

    // Where point falls in the camera's picture, as -1..1 across each side;
    // false when it lies behind the camera or outside the picture.
    static bool inFrustum(const qvx::Shotf &camera, const qvx::Point3f &point, float *u, float *v, float *depth);

private:
    struct depth_map
    {
        int width = 0;
        int height = 0;
        std::vector<float> depth; // distance along the viewing axis; huge where empty
    };

    // Renders the maps not cached yet of the photos listed.
    void renderMissing(const std::vector<spot_hit> &photos);
    depth_map render(const qvx::Shotf &camera);
    static bool unoccluded(const depth_map &map, float u, float v, float depth);

    Model3D *_model = nullptr;
    std::vector<qvx::Shotf> _cameras[2];
    std::map<std::pair<int, int>, depth_map> _maps;
    std::vector<spot_hit> _hits;
    qvx::Point3f _spot;
};
