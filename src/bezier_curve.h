#pragma once
// One outline of a thumbnail bar: a cubic Bezier curve through four control
// points in the bar's normalised coordinates.
#include <array>

class BezierCurve
{
public:
    struct Point
    {
        double x = 0.0;
        double y = 0.0;
    };

    BezierCurve();
    BezierCurve(Point p0, Point p1, Point p2, Point p3);

    void setControlPoint(int i, double x, double y);
    const Point &controlPoint(int i) const;

    // The curve at parameter t in [0, 1].
    Point pointAt(double t) const;
    // y of the sampled curve point whose x lies closest to the given abscissa
    // (1000 samples, t = 0, 0.001, ...; the first of equally close ones wins).
    double yAt(double x) const;

private:
    std::array<Point, 4> _p;
};
