/*
 * Evaluates a cubic Bezier curve in Bernstein form, and finds y for a given x by sampling the
 * curve's parameter rather than solving for it.
 */
#include "src/bezier_curve.h"

#include <cassert>
#include <cmath>

BezierCurve::BezierCurve() = default;

BezierCurve::BezierCurve(Point p0, Point p1, Point p2, Point p3)
    : _p{p0, p1, p2, p3}
{
}

void BezierCurve::setControlPoint(int i, double x, double y)
{
    assert(i >= 0 && i < 4);
    _p[i] = Point{x, y};
}

const BezierCurve::Point &BezierCurve::controlPoint(int i) const
{
    assert(i >= 0 && i < 4);
    return _p[i];
}

BezierCurve::Point BezierCurve::pointAt(double t) const
{
    const double u = 1.0 - t;
    // The weights sum to one; t = 0 gives p0 and t = 1 gives p3.
    const double b0 = u * u * u;
    const double b1 = 3.0 * t * u * u;
    const double b2 = 3.0 * t * t * u;
    const double b3 = t * t * t;
    return Point{b0 * _p[0].x + b1 * _p[1].x + b2 * _p[2].x + b3 * _p[3].x,
                 b0 * _p[0].y + b1 * _p[1].y + b2 * _p[2].y + b3 * _p[3].y};
}

double BezierCurve::yAt(double x) const
{
    const int samples = 1000;
    double best = 1e8;
    double bestT = 0.0;
    for (int i = 0; i < samples; ++i) {
        // The samples stop at t = 0.999, so p3 itself is never returned.
        const double t = i * 0.001;
        const double distance = std::fabs(x - pointAt(t).x);
        // The strict comparison keeps the earliest t among equally close samples.
        if (distance < best) {
            best = distance;
            bestT = t;
        }
    }
    return pointAt(bestT).y;
}
