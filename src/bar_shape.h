#pragma once
// The outline of a thumbnail bar and the slots laid out inside it.
//
// Coordinates are the bar's normalised ones: x and y in [-1, 1] across the
// bar's pixel rectangle, y = -1 on the outer (window) edge and y = 1 on the
// inner edge. Slots are computed for one side of the middle (x >= 0) and
// mirrored for the other: slot 0 sits in the middle, and each slot is a
// column of up to `capacity` piles of 4:3 thumbnails between the two
// outlines. Slots grow their capacity towards the bar's ends, so the whole
// collection fits in the strip.
#include "src/bezier_curve.h"

#include <vector>

class BarShape
{
public:
    struct Slot
    {
        double centre = 0.0;  // centre x of the slot's column
        double pileHeight = 0.0;
        double lower = 0.0;   // lower outline at the slot
        double upper = 0.0;   // upper outline at the slot
        double parameter = 0.0;
        int capacity = 1;     // piles stacked in the column
    };

    static constexpr double SlotAspect = 1.3333334;
    static constexpr double PileGap = 0.05;   // gap between piles, in pile heights
    static constexpr int MaxSlots = 500;

    BarShape();

    // Size in pixels; the height is clamped to [minimum, maximum], the width
    // to at least one pixel. Recomputes the slots.
    void setSize(int width, int height);
    void setHeight(int height) { setSize(_width, height); }
    // Lowers the current height when it is above the new maximum.
    void setMaxHeight(int maxHeight);
    int width() const { return _width; }
    int height() const { return _height; }
    int minHeight() const { return _minHeight; }
    int maxHeight() const { return _maxHeight; }

    void setUpper(const BezierCurve &curve) { _upper = curve; }
    void setLower(const BezierCurve &curve) { _lower = curve; }
    const BezierCurve &upper() const { return _upper; }
    const BezierCurve &lower() const { return _lower; }

    // Lays the slots out again from the outlines and the size.
    void computeSlots();

    // Normalised x width of a 4:3 thumbnail one normalised y unit high.
    double heightToWidth() const;
    const std::vector<Slot> &slotList() const { return _slots; }
    int slotCount() const { return static_cast<int>(_slots.size()); }
    int visibleSlotCount() const { return _visibleSlots; }
    // Piles' worth of thumbnails that the visible slots of one side hold.
    long long sideCapacity() const { return _sideCapacity; }
    // Capacity of slot |k|; slots beyond the last take the last one's.
    int capacityOf(int k) const;
    // Capacity of a slot at normalised abscissa x.
    int capacityAt(double x) const;

    // The slot (0, 1, ...) whose column holds the point, or -1; the side is the
    // sign of x.
    int slotAt(double x, double y) const;
    // The slot whose column spans |x|, ignoring y; -1 beyond the last.
    int slotAtX(double x) const;

private:
    BezierCurve _upper;
    BezierCurve _lower;
    int _width = 800;
    int _height = 100;
    int _minHeight = 10;
    int _maxHeight = 200;
    int _minCapacity = 1;
    int _maxCapacity = 5;
    double _capacityScale = 1.0;

    std::vector<Slot> _slots;
    int _visibleSlots = 0;
    long long _sideCapacity = 0;
};
