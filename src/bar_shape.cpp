/*
 * Lays out the slots of one half of the bar from its two outlines, its pixel size and its capacity
 * range. Every size change reruns computeSlots, and the hit tests then search the slot list that
 * it left.
 */
#include "src/bar_shape.h"

#include <algorithm>
#include <cmath>

BarShape::BarShape()
    : _upper({0.05, 1.0}, {0.1, 0.0}, {0.5, 0.5}, {0.8, 1.0})
    , _lower({0.0, -1.0}, {1.0, -1.0}, {0.0, -1.0}, {1.0, -1.0})
{
    computeSlots();
}

void BarShape::setSize(int width, int height)
{
    _width = std::max(1, width);
    // Clamps the height before width or height feed heightToWidth, whose result scales every slot
    // width.
    _height = std::max(_minHeight, std::min(_maxHeight, height));
    computeSlots();
}

void BarShape::setMaxHeight(int maxHeight)
{
    _maxHeight = std::max(_minHeight, maxHeight);
    // Only a lowered height needs new slots, so otherwise the layout is kept.
    if (_height > _maxHeight)
        setSize(_width, _maxHeight);
}

double BarShape::heightToWidth() const
{
    // A normalised y unit is height/2 pixels and an x unit is width/2 pixels; at 800 x 100 this
    // gives 100/800 * 4/3 ≈ 0.167.
    return double(_height) / double(_width) * SlotAspect;
}

int BarShape::capacityAt(double x) const
{
    // Grows linearly with |x| and truncates: with the defaults, x = 0.5 gives int(0.5 * 4 + 1) = 3
    // and x = 1 gives 5, the cap.
    const double grown = std::fabs(x) * _capacityScale * (_maxCapacity - _minCapacity) + _minCapacity;
    return std::min(_maxCapacity, static_cast<int>(grown));
}

int BarShape::capacityOf(int k) const
{
    k = std::abs(k);
    if (_slots.empty())
        return _minCapacity;
    // |k| past the end takes the last slot's capacity.
    return _slots[std::min<size_t>(k, _slots.size() - 1)].capacity;
}

void BarShape::computeSlots()
{
    _slots.clear();
    _visibleSlots = 0;
    _sideCapacity = 0;
    const double a = heightToWidth();
    double x = 0.0;
    for (int k = 0;; ++k) {
        Slot slot;
        // The outlines and capacity are sampled at x as the previous slot left it, which is before
        // this slot's leading half gap.
        slot.lower = _lower.yAt(std::fabs(x));
        slot.upper = _upper.yAt(std::fabs(x));
        slot.capacity = capacityAt(x);
        slot.parameter = x;
        const int c = slot.capacity;
        // Splits the span between outlines into c piles and c - 1 gaps: a span of 2 with c = 3
        // gives 2 / 3.1 ≈ 0.645.
        slot.pileHeight = (slot.upper - slot.lower) / (c + (c - 1) * PileGap);
        const double halfGap = 0.5 * a * slot.pileHeight * PileGap;
        if (k > 0)
            x += halfGap;
        const double w = a * slot.pileHeight;
        // Slot 0 is centred on the middle, so only its right half lies on this side.
        slot.centre = k == 0 ? 0.0 : x + w / 2;
        x += (k == 0 ? w / 2 : w) + halfGap;
        _slots.push_back(slot);
        if (x < 1.0) {
            ++_visibleSlots;
            // A slot counts as visible only when its right edge plus the trailing half gap stays
            // inside the bar.
            _sideCapacity += static_cast<long long>(c) << (c - 1);
        }
        // Stops once the layout runs far past the bar's edge, or once 501 slots exist.
        if (x >= 10.0 || static_cast<int>(_slots.size()) > MaxSlots)
            break;
    }
}

int BarShape::slotAtX(double x) const
{
    const double ax = std::fabs(x);
    const double a = heightToWidth();
    for (size_t k = 0; k < _slots.size(); ++k) {
        // Returns the first slot whose right edge reaches |x|; this works because the centres only
        // grow with k.
        if (_slots[k].centre + a * _slots[k].pileHeight / 2 >= ax)
            return static_cast<int>(k);
    }
    return -1;
}

int BarShape::slotAt(double x, double y) const
{
    const int k = slotAtX(x);
    if (k < 0)
        return -1;
    const Slot &slot = _slots[k];
    // y is tested against the outlines as sampled for the slot.
    return slot.lower <= y && y <= slot.upper ? k : -1;
}
