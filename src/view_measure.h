#pragma once
// Measuring on the model: Shift+click picks points on its surface. One point
// shows its geographic position, a second one the straight distance and the
// height difference to the first, both in metres. Model units reach metres
// through the dataset's frame transform, and geographic positions through
// the metric offset, as the minimap places photos.
#include <QStringList>

#include <array>
#include <vector>

struct geo_position
{
    double latitude = 0.0;
    double longitude = 0.0;
    double altitude = 0.0;
};

class view_measure
{
public:
    using point = std::array<double, 3>;

    // The open dataset's frame transform (row-major 4 x 4) and metric offset.
    void setFrame(const double transform[16], const double metricOffset[3]);

    // A picked model point: the first or second of a measurement; a third
    // starts a new one.
    void addPoint(const point &model);
    void clear() { _points.clear(); }
    bool isEmpty() const { return _points.empty(); }
    const std::vector<point> &points() const { return _points; }

    // Metres in the dataset's frame.
    point toMetric(const point &model) const;
    geo_position geographic(const point &model) const;
    double distance() const;
    double heightDifference() const;

    // What the view shows for the points picked so far.
    QStringList lines() const;
    // Markers at the picked points and the line between them, in the
    // caller's model view.
    void drawMarkers() const;

private:
    double _transform[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    double _offset[3] = {0, 0, 0};
    std::vector<point> _points;
};
