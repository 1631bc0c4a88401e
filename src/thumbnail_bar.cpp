#include <GL/glew.h>

#include "src/thumbnail_bar.h"

#include "math/real_time_clock.h"
#include "src/bezier_curve.h"
#include "src/covered_pixels.h"
#include "src/pile_occlusion.h"
#include "src/thumbnail_batch.h"

#include <QMetaType>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <unordered_map>

namespace {

const int KeyPlus = 43;
const int KeyMinus = 45;
const int DragStartSquared = 26; // more than 5 pixels
const float DraggedDepth = -0.9f;
const double RowSpacing = 1.0 + BarShape::PileGap;
const int MaxPileLevel = 30; // keeps key shifts inside an int

bool isPermutation(const std::vector<int> &order, int n)
{
    if (static_cast<int>(order.size()) != n)
        return false;
    std::vector<bool> seen(n, false);
    for (int v : order) {
        if (v < 0 || v >= n || seen[v])
            return false;
        seen[v] = true;
    }
    return true;
}

} // namespace

ThumbnailBar::ThumbnailBar(QObject *parent)
    : QObject(parent)
    , _clock(std::make_unique<lin::real_time_clock>())
    , _cache(std::make_unique<StripCache>())
    , _batch(std::make_unique<ThumbnailBatch>())
{
    // The visibility vector reaches the photo cache through queued connections.
    static const int registered = qRegisterMetaType<std::vector<float>>("std::vector<float>");
    (void)registered;
}

ThumbnailBar::~ThumbnailBar() = default;

// ---- size and placement ---------------------------------------------------

void ThumbnailBar::setHeightLimit(int maxHeight)
{
    _shape.setMaxHeight(maxHeight);
    layout();
}

void ThumbnailBar::setSize(int width, int height)
{
    _shape.setSize(width, height);
    layout();
}

void ThumbnailBar::setHeight(int height)
{
    setSize(_shape.width(), height);
}

void ThumbnailBar::setCropResize(float r)
{
    Thumbnail::setCrop_0_Resize_1(r);
}

void ThumbnailBar::setTopOrientation()
{
    _orientation = -1;
}

void ThumbnailBar::setViewport(int x0, int y0, int windowHeight)
{
    _x0 = x0;
    _y0 = y0;
    _windowHeight = windowHeight;
}

int ThumbnailBar::originY() const
{
    return _orientation > 0 ? _y0 : _windowHeight - _shape.height();
}

// ---- filling --------------------------------------------------------------

void ThumbnailBar::fill(int n, const std::vector<int> &displayOrder, const std::vector<int> &keys)
{
    n = std::max(0, n);
    for (Thumbnail *t : _thumbnails)
        delete t;
    _thumbnails.clear();

    if (isPermutation(displayOrder, n)) {
        _displayOrder = displayOrder;
    } else {
        _displayOrder.resize(n);
        std::iota(_displayOrder.begin(), _displayOrder.end(), 0);
    }
    const bool useKeys = static_cast<int>(keys.size()) == n;
    _thumbnails.resize(n);
    _keys.resize(n);
    for (int p = 0; p < n; ++p) {
        const int photo = _displayOrder[p];
        _thumbnails[photo] = new Thumbnail(useKeys ? keys[photo] : p, this);
        _keys[p] = _thumbnails[photo]->index();
    }
    _current = n / 2;
    _emphasized = -1;
    _emphasizedPreview = false;
    _dragged = -1;
    _pressed = false;
    computeLevelBase();
    layout();
    for (Thumbnail *t : _thumbnails)
        t->snapToTarget();
}

void ThumbnailBar::addStartOffset(int offset)
{
    _startOffsets.push_back(offset);
}

Thumbnail *ThumbnailBar::thumbnail(int i) const
{
    return i >= 0 && i < thumbnailCount() ? _thumbnails[i] : nullptr;
}

Thumbnail *ThumbnailBar::thumbnailAt(int position) const
{
    return position >= 0 && position < thumbnailCount() ? _thumbnails[_displayOrder[position]]
                                                        : nullptr;
}

int ThumbnailBar::keyAt(int position) const
{
    return _keys[size_t(position)];
}

// Base of the pile levels: about log2 of the key step between neighbours.
void ThumbnailBar::computeLevelBase()
{
    const int n = thumbnailCount();
    if (n < 2) {
        _levelBase = 1;
        return;
    }
    const double x = (double(keyAt(n - 1)) - keyAt(0) + n / 2) / double(n - 1);
    // Keys running backwards leave no meaningful step: no extra grouping.
    _levelBase = x > 0 ? static_cast<int>(std::floor(std::log2(x) + 0.5)) : 0;
}

// ---- layout ---------------------------------------------------------------

void ThumbnailBar::layout()
{
    if (_thumbnails.empty())
        return;
    groupPiles();
    // One visit per thumbnail: with thousands of them, layouts at every
    // change of the current one are bound by reaching them.
    for (int p = 0; p < thumbnailCount(); ++p) {
        const PileRecord &top = _piles[_piles[p].top];
        Thumbnail *t = thumbnailAt(p);
        t->setPlacement(top.slot, top.rank, _piles[p].top);
        t->setTarget(targetOf(p));
    }
    _animating = true;
    _glideStartUs = _lastFrameUs = _clock->elapsed();
}

void ThumbnailBar::setClock(std::unique_ptr<lin::clock> clock)
{
    _clock = std::move(clock);
    _glideStartUs = _lastFrameUs = _clock->elapsed();
}

// Grows the piles with the length of the longer side compared with what the
// visible slots of one side hold.
double ThumbnailBar::levelCorrection() const
{
    const int n = thumbnailCount();
    const int c = _current;
    const int side = c >= n / 2 ? c : n - c;
    const long long S = _shape.sideCapacity();
    const long long divisor = std::max<long long>(1, (2 * S - 1) / 2);
    const double x = double(side) / double(divisor);
    if (x <= 0)
        return 0.0;
    const double v = std::log(x) + 0.5;
    return v >= 0 ? std::ceil(v) : std::floor(v);
}

int ThumbnailBar::levelOf(int slot, double correction) const
{
    const int c = _shape.capacityOf(slot);
    if (c <= 1)
        return 0;
    const int level = static_cast<int>(_levelBase + (c - 1) + correction);
    return std::max(0, std::min(MaxPileLevel, level));
}

void ThumbnailBar::groupPiles()
{
    const int n = thumbnailCount();
    _piles.assign(n, PileRecord());
    _piles[_current] = PileRecord{_current, 0, 0, 0, 0};
    const double correction = levelCorrection();
    walkSide(-1, correction);
    walkSide(+1, correction);
}

// Walks from the current thumbnail outwards; consecutive thumbnails whose
// keys agree at the slot's level share a pile, and a slot takes piles up to
// its capacity.
void ThumbnailBar::walkSide(int direction, double correction)
{
    const int n = thumbnailCount();
    int k = 1;
    int level = levelOf(k, correction);
    int top = -1;
    std::vector<int> tops;
    for (int p = _current + direction; p >= 0 && p < n; p += direction) {
        if (top >= 0 && (keyAt(p) >> level) == (keyAt(top) >> level)) {
            PileRecord &pile = _piles[top];
            ++pile.others;
            _piles[p] = PileRecord{top, pile.others, 0, 0, 0};
            continue;
        }
        if (static_cast<int>(tops.size()) == _shape.capacityOf(k)) {
            closeSlot(k * direction, tops);
            tops.clear();
            ++k;
            level = levelOf(k, correction);
        }
        top = p;
        tops.push_back(p);
        _piles[p] = PileRecord{p, 0, 0, 0, 0};
    }
    if (!tops.empty())
        closeSlot(k * direction, tops);
}

// Spreads the slot's piles over the rows of its column.
void ThumbnailBar::closeSlot(int signedSlot, const std::vector<int> &tops)
{
    const int capacity = _shape.capacityOf(signedSlot);
    const int count = static_cast<int>(tops.size());
    for (int j = 0; j < count; ++j) {
        PileRecord &pile = _piles[tops[j]];
        pile.slot = signedSlot;
        pile.rank = static_cast<int>(double(capacity) / count * j);
    }
}

Thumbnail::Geometry ThumbnailBar::targetOf(int position) const
{
    const PileRecord &mine = _piles[position];
    const PileRecord &top = _piles[mine.top];
    const int s = top.slot;
    Thumbnail::Geometry g;
    if (std::abs(s) >= _shape.slotCount()) {
        g.x = s < 0 ? -1.1f : 1.1f; // parked outside the strip
        return g;
    }
    const BarShape::Slot &slot = _shape.slotList()[std::abs(s)];
    const double a = _shape.heightToWidth();
    double h = slot.pileHeight;
    double x = s < 0 ? -slot.centre : slot.centre;
    double y = slot.lower + top.rank * h * RowSpacing + 0.5 * h;
    double z = std::fabs(x) - 0.6;
    double w = a * h;
    const int c = top.others;
    if (c == 0) {
        z -= 0.39;
    } else {
        // Shrunk and fanned so that the thumbnails beneath peek out.
        const double d = w * 0.3 * std::min(std::sqrt(c / 5.0), 1.0);
        w -= d;
        h = w / a;
        const double t = double(mine.inPile) / c - 0.4;
        x += s < 0 ? -d * t : d * t;
        y += d * t / a;
        z += t;
    }
    g.x = float(x);
    g.y = float(y);
    g.z = float(z);
    g.w = float(w);
    g.h = float(h);
    return g;
}

// ---- slots ----------------------------------------------------------------

void ThumbnailBar::setCurrent(int id)
{
    if (id < 0 || id >= thumbnailCount() || id == _current)
        return;
    _current = id;
    layout();
}

void ThumbnailBar::shiftCurrent(int d)
{
    const int n = thumbnailCount();
    if (n == 0) {
        emit currentChanged(-1);
        return;
    }
    int c = _current + d;
    if (c >= n)
        c = n - 1;
    if (c < 1)
        c = 0;
    if (c != _current) {
        _current = c;
        layout();
    }
    emit currentChanged(c);
}

void ThumbnailBar::setEmphasized(int id)
{
    if (id >= thumbnailCount())
        return;
    _emphasized = std::max(-1, id);
    if (id < 0)
        _emphasizedPreview = false;
}

void ThumbnailBar::setEmphasizedPreview(bool flag)
{
    _emphasizedPreview = flag;
}

void ThumbnailBar::setUpperShape(BezierCurve *curve)
{
    if (curve)
        _shape.setUpper(*curve);
}

void ThumbnailBar::setLowerShape(BezierCurve *curve)
{
    if (curve)
        _shape.setLower(*curve);
}

void ThumbnailBar::updateShape()
{
    _shape.computeSlots();
    layout();
}

// ---- animation ------------------------------------------------------------

float ThumbnailBar::glideStep()
{
    const std::int64_t now = _clock->elapsed();
    const double frames60 = double(std::max<std::int64_t>(0, now - _lastFrameUs)) * 60.0 / 1e6;
    _lastFrameUs = now;
    if (now - _glideStartUs >= GlideDurationUs)
        return 1.0f;
    return float(1.0 - std::pow(1.0 - double(AnimationSpeed), frames60));
}

bool ThumbnailBar::updateFrame()
{
    bool moving = false;
    const float step = glideStep();
    // A still bar's thumbnails stand at their targets (the last step put them
    // there); only a layout or a drag sets them moving again.
    const int stepped = _animating || _dragged >= 0 ? thumbnailCount() : 0;
    for (int p = 0; p < stepped; ++p) {
        Thumbnail *t = thumbnailAt(p);
        moving = t->moveTowardsTarget(step) || moving;
        if (p == _dragged) {
            Thumbnail::Geometry g = t->current();
            g.x = float(_dragPosition.x);
            g.y = float(_dragPosition.y);
            g.z = DraggedDepth;
            t->setCurrent(g);
            moving = true;
        }
    }
    if (_dragged >= 0) {
        // Scrubbing: the pile under the dragged thumbnail becomes current.
        const int under = pileTopAt(_dragPosition, true);
        if (under >= 0 && under != _current) {
            _current = under;
            layout();
            moving = true;
        }
    }
    _animating = moving;
    emit thumbnailsVisibilityChanged(visibilities());
    return moving;
}

bool ThumbnailBar::isAnimating() const
{
    return _animating || _dragged >= 0;
}

std::vector<float> ThumbnailBar::visibilities() const
{
    const int n = thumbnailCount();
    std::vector<float> result(n, 0.0f);
    for (int p = 0; p < n; ++p) {
        const Thumbnail::Geometry &g = thumbnailAt(p)->current();
        const double area = double(g.w) * g.h;
        // A thumbnail with no area (parked outside the strip) shows nothing.
        if (area <= 0)
            continue;
        const int top = _piles[p].top;
        if (top == p) {
            result[p] = 1.0f;
            continue;
        }
        const Thumbnail::Geometry &cover = thumbnailAt(top)->current();
        const double ow = std::max(0.0, double(g.w) - std::fabs(g.x - cover.x));
        const double oh = std::max(0.0, double(g.h) - std::fabs(g.y - cover.y));
        result[p] = float((area - ow * oh) / area);
    }
    return result;
}

// ---- pointer --------------------------------------------------------------

ThumbnailBar::NormalisedPoint ThumbnailBar::normalise(int x, int y) const
{
    const double nx = 2.0 * (x - _x0) / _shape.width() - 1.0;
    const double ny = 2.0 * (y - originY()) / _shape.height() - 1.0;
    return NormalisedPoint{nx, ny * _orientation};
}

bool ThumbnailBar::insideRect(int x, int y) const
{
    const int y0 = originY();
    return x >= _x0 && x < _x0 + _shape.width() && y >= y0 && y < y0 + _shape.height();
}

bool ThumbnailBar::inResizeZone(int y) const
{
    const int y0 = originY();
    if (_orientation > 0)
        return y >= y0 + _shape.height() - ResizeZonePixels;
    return y < y0 + ResizeZonePixels;
}

bool ThumbnailBar::contains(int x, int y) const
{
    // An empty bar draws nothing, so the view behind it keeps the pointer.
    if (_thumbnails.empty() || !insideRect(x, y))
        return false;
    const NormalisedPoint p = normalise(x, y);
    return _shape.slotAt(p.x, p.y) >= 0;
}

int ThumbnailBar::positionAt(int x, int y) const
{
    if (!contains(x, y))
        return -1;
    return pileTopAt(normalise(x, y), false);
}

// The top of the pile in the slot under p whose row lies nearest to p's y.
int ThumbnailBar::pileTopAt(NormalisedPoint p, bool ignoreY) const
{
    if (_thumbnails.empty())
        return -1;
    const int k = ignoreY ? _shape.slotAtX(p.x) : _shape.slotAt(p.x, p.y);
    if (k < 0)
        return -1;
    if (k == 0)
        return _current;
    const int s = p.x < 0 ? -k : k;
    const BarShape::Slot &slot = _shape.slotList()[k];
    int best = -1;
    double bestDistance = 0.0;
    for (int q = 0; q < thumbnailCount(); ++q) {
        const PileRecord &pile = _piles[q];
        if (pile.top != q || pile.slot != s)
            continue;
        const double rowY = slot.lower + pile.rank * slot.pileHeight * RowSpacing + 0.5 * slot.pileHeight;
        const double distance = std::fabs(rowY - p.y);
        if (best < 0 || distance < bestDistance) {
            best = q;
            bestDistance = distance;
        }
    }
    return best;
}

bool ThumbnailBar::mousePress(int x, int y, Qt::MouseButtons buttons)
{
    if (!contains(x, y)) {
        _pressed = false;
        return false;
    }
    _pressed = true;
    _pressX = x;
    _pressY = y;
    _pressedPosition = _resizing ? -1 : positionAt(x, y);
    return true;
}

bool ThumbnailBar::mouseMove(int x, int y, Qt::MouseButtons buttons)
{
    if (buttons & Qt::LeftButton)
        return leftButtonMove(x, y);
    return hover(x, y, buttons & Qt::RightButton);
}

bool ThumbnailBar::hover(int x, int y, bool rightButton)
{
    if (!contains(x, y)) {
        _emphasized = -1;
        _emphasizedPreview = false;
        emit emphasizedChanged(-1);
        _resizing = false;
        emit focusOutside();
        return false;
    }
    if (inResizeZone(y)) {
        _resizing = true;
        emit mouseOverResize();
        return true;
    }
    _resizing = false;
    _emphasized = positionAt(x, y);
    emit emphasizedChanged(_emphasized);
    emit mouseOverThumbnail();
    _emphasizedPreview = rightButton;
    return true;
}

bool ThumbnailBar::leftButtonMove(int x, int y)
{
    if (_resizing) {
        setHeight(std::max(0, height() + (y - _pressY) * _orientation));
        _pressX = x;
        _pressY = y;
        return true;
    }
    if (!_pressed)
        return false;
    if (_dragged < 0) {
        const int dx = x - _pressX;
        const int dy = y - _pressY;
        if (dx * dx + dy * dy < DragStartSquared || _pressedPosition < 0)
            return true;
        _dragged = _pressedPosition;
        emit dragging();
    }
    _dragPosition = normalise(x, y);
    return true;
}

bool ThumbnailBar::mouseRelease(int x, int y, Qt::MouseButton button)
{
    if (button == Qt::RightButton) {
        _emphasizedPreview = false;
        return true;
    }
    if (button != Qt::LeftButton)
        return false;
    const bool pressed = _pressed;
    _pressed = false;
    if (_dragged >= 0) {
        _dragged = -1;
        emit draggingStopped();
        return true;
    }
    if (pressed && !_resizing)
        clickAt(x, y);
    return pressed;
}

void ThumbnailBar::clickAt(int x, int y)
{
    const int clicked = positionAt(x, y);
    if (clicked < 0)
        return;
    if (clicked != _current) {
        _current = clicked;
        layout();
    }
    emit currentChanged(clicked);
}

bool ThumbnailBar::keyPress(int key)
{
    if (key == KeyPlus) {
        shiftCurrent(+1);
        return true;
    }
    if (key == KeyMinus) {
        shiftCurrent(-1);
        return true;
    }
    return false;
}

void ThumbnailBar::scroll(int step)
{
    shiftCurrent(step);
}

// ---- drawing --------------------------------------------------------------

void ThumbnailBar::draw()
{
    std::vector<int> all(thumbnailCount());
    std::iota(all.begin(), all.end(), 0);
    draw(all);
}

void ThumbnailBar::draw(const std::vector<int> &positions)
{
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    // Before the first setViewport the top bar goes by the view's own height.
    const int y0 = _orientation < 0 && _windowHeight <= 0 ? viewport[1] + viewport[3] - _shape.height() : originY();
    const StripCache::Region region{_x0, y0, _shape.width(), _shape.height()};
    // A bar standing still is drawn from its kept picture; the picture is
    // taken when the same state is drawn a second frame in a row, so frames
    // of arriving thumbnails do not pay for taking it. A gliding bar is never
    // kept: its state is not worth hashing.
    const bool moving = isAnimating();
    const std::uint64_t key = moving ? 0 : pictureKey(positions, region);
    const bool still = !moving && _lastKeyKnown && key == _lastKey && allOpaque(drawingOrder(positions));
    _lastKey = key;
    _lastKeyKnown = !moving;
    _counts = DrawCounts();
    if (still && _cache->holds(key, region)) {
        _cache->draw();
        _counts.drawCalls = 1;
    } else if (still && _cache->beginCapture(region)) {
        paint(positions, region);
        _cache->endCapture(key);
    } else {
        paint(positions, region);
    }
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
}

// Everything a frame of the bar depends on.
std::uint64_t ThumbnailBar::pictureKey(const std::vector<int> &positions, const StripCache::Region &region) const
{
    std::uint64_t hash = 1469598103934665603ull; // FNV-1a, a 32-bit word at a time
    auto add = [&hash](const void *data, size_t size) {
        const unsigned char *bytes = static_cast<const unsigned char *>(data);
        for (size_t i = 0; i + 4 <= size; i += 4) {
            std::uint32_t word;
            std::memcpy(&word, bytes + i, 4);
            hash = (hash ^ word) * 1099511628211ull;
        }
    };
    const unsigned long long changes = Thumbnail::pictureChanges();
    const int state[] = {region.x, region.y, region.width, region.height, _orientation, _emphasized,
                         int(_highlightEnabled), int(_resizing), int(_dragged)};
    add(&changes, sizeof changes);
    add(state, sizeof state);
    add(_marked.data(), _marked.size() * sizeof(int));
    const int n = thumbnailCount();
    for (int p : positions) {
        add(&p, sizeof p);
        if (p >= 0 && p < n)
            add(&thumbnailAt(p)->current(), sizeof(Thumbnail::Geometry));
    }
    return hash;
}

void ThumbnailBar::paint(const std::vector<int> &positions, const StripCache::Region &region)
{
    glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_CURRENT_BIT | GL_STENCIL_BUFFER_BIT
                 | GL_LINE_BIT | GL_POLYGON_BIT | GL_TEXTURE_BIT | GL_SCISSOR_BIT | GL_TRANSFORM_BIT);
    glViewport(region.x, region.y, region.width, region.height);
    // The bar lies over the 3D scene: the scene's depths must not hide it.
    // Only the strip cache's marks use the stencil, and they start from 0
    // here; clearing it too lets the software GL write whole pixels.
    glEnable(GL_SCISSOR_TEST);
    glScissor(region.x, region.y, region.width, region.height);
    glDepthMask(GL_TRUE);
    glClearDepth(1.0);
    glStencilMask(0xFF);
    glClearStencil(0);
    glClear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);

    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glScalef(1.0f, float(_orientation), 1.0f);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();

    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_LIGHTING);
    glDisable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);

    drawThumbnails(positions);
    if (_resizing)
        drawResizeLines();

    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopAttrib();
}

// Thumbnails beneath pile tops first, the tops last, then the emphasized
// one's outline. When every quad is opaque the picture depends only on the
// depths: the quads go nearest first, so the depth test spares the texturing
// of what lies behind, and what nearer ones paint over wholly, or what
// reaches no pixel centre of the bar, is left out.
void ThumbnailBar::drawThumbnails(const std::vector<int> &positions)
{
    const float pixelScale = float(_shape.width()) / float(_shape.height());
    std::vector<int> order = drawingOrder(positions);
    const bool emphasizedDrawn = std::find(order.begin(), order.end(), _emphasized) != order.end();
    _layerOf.assign(size_t(thumbnailCount()), ThumbnailLayers::Layer());
    _clipOf.assign(size_t(thumbnailCount()), Clip());
    Thumbnail::beginQuads();
    if (allOpaque(order)) {
        // Opaque texels at full alpha replace what lies under them: blending
        // would give the same bytes at the cost of reading every pixel.
        glDisable(GL_BLEND);
        drawNearestFirst(order, pixelScale);
        glEnable(GL_BLEND);
    } else {
        assignLayers(order);
        drawQuads(order, pixelScale);
    }
    Thumbnail::endQuads();
    _counts.arrayLayers = _layers.layerCount();
    if (emphasizedDrawn && _highlightEnabled)
        thumbnailAt(_emphasized)->drawOutline(pixelScale);
    static const float kMarkColour[4] = {0.0f, 0.85f, 1.0f, 1.0f}; // cyan: apart from the amber hover
    for (int photo : _marked)
        if (Thumbnail *t = thumbnail(photo))
            t->drawOutline(pixelScale, kMarkColour);
}

std::vector<int> ThumbnailBar::drawingOrder(const std::vector<int> &positions) const
{
    const int n = thumbnailCount();
    std::vector<int> order;
    order.reserve(positions.size());
    for (int pass = 0; pass < 2; ++pass) {
        const bool tops = pass == 1;
        for (int p : positions)
            if (p >= 0 && p < n && (_piles[size_t(p)].top == p) == tops)
                order.push_back(p);
    }
    return order;
}

bool ThumbnailBar::allOpaque(const std::vector<int> &order) const
{
    return std::all_of(order.begin(), order.end(), [this](int p) { return thumbnailAt(p)->isOpaque(); });
}

// Equal depths keep their order: the later one wins them, as before.
void ThumbnailBar::drawNearestFirst(std::vector<int> order, float pixelScale)
{
    const std::vector<char> hidden = hiddenInPiles(order);
    order.erase(std::remove_if(order.begin(), order.end(), [&hidden](int p) { return hidden[size_t(p)] != 0; }),
                order.end());
    std::stable_sort(order.begin(), order.end(),
                     [this](int a, int b) { return thumbnailAt(a)->current().z < thumbnailAt(b)->current().z; });
    order = withoutCovered(order);
    assignLayers(order);
    drawQuads(groupedByTexture(order), pixelScale);
}

// Opaque quads further apart in depth than the depth buffer can confuse give
// the same picture in any order; only near ties must keep theirs. Runs of
// near ties with one texture join that texture's group, so that they share
// a draw call; runs mixing textures follow the groups as they are.
std::vector<int> ThumbnailBar::groupedByTexture(const std::vector<int> &nearestFirst) const
{
    std::vector<std::vector<int>> groups;
    std::unordered_map<uint, size_t> groupOf; // texture -> its group
    std::vector<int> mixed;
    const auto z = [this](int p) { return thumbnailAt(p)->current().z; };
    for (size_t begin = 0, end = 0; begin < nearestFirst.size(); begin = end) {
        const uint texture = drawnTexture(nearestFirst[begin]);
        bool oneTexture = true;
        for (end = begin + 1;
             end < nearestFirst.size() && z(nearestFirst[end]) - z(nearestFirst[end - 1]) < PileOcclusion::DepthMargin;
             ++end)
            oneTexture = oneTexture && drawnTexture(nearestFirst[end]) == texture;
        std::vector<int> *to = &mixed;
        if (oneTexture) {
            const auto group = groupOf.emplace(texture, groups.size());
            if (group.second)
                groups.emplace_back();
            to = &groups[group.first->second];
        }
        to->insert(to->end(), nearestFirst.begin() + long(begin), nearestFirst.begin() + long(end));
    }
    std::vector<int> grouped;
    grouped.reserve(nearestFirst.size());
    for (const std::vector<int> &group : groups)
        grouped.insert(grouped.end(), group.begin(), group.end());
    grouped.insert(grouped.end(), mixed.begin(), mixed.end());
    return grouped;
}

void ThumbnailBar::assignLayers(const std::vector<int> &order)
{
    if (!_batch->canDrawArrays())
        return;
    std::vector<const Thumbnail *> drawn;
    drawn.reserve(order.size());
    for (int p : order)
        drawn.push_back(thumbnailAt(p));
    std::vector<ThumbnailLayers::Layer> layers;
    _layers.assign(drawn, layers);
    for (size_t i = 0; i < order.size(); ++i)
        _layerOf[size_t(order[i])] = layers[i];
}

uint ThumbnailBar::drawnTexture(int position) const
{
    const ThumbnailLayers::Layer &layer = _layerOf[size_t(position)];
    return layer.array != 0 ? layer.array : thumbnailAt(position)->texture();
}

void ThumbnailBar::drawQuads(const std::vector<int> &order, float pixelScale)
{
    _counts.quads += int(order.size());
    _batch->begin();
    for (int p : order)
        _batch->add(*thumbnailAt(p), 1.0f, pixelScale, _orientation, _layerOf[size_t(p)],
                    _clipOf[size_t(p)].on ? &_clipOf[size_t(p)].area : nullptr);
    _batch->end();
    _counts.drawCalls += _batch->drawCalls();
}

// Walks each pile from its top outwards (the way its thumbnails recede),
// judging each drawn one against the last one kept. What can reach no pixel
// of the bar (outside it, or between pixel centres) is left out as well.
std::vector<char> ThumbnailBar::hiddenInPiles(const std::vector<int> &order) const
{
    const int n = thumbnailCount();
    std::vector<char> hidden(size_t(n), 1);
    for (int p : order)
        hidden[size_t(p)] = 0;
    const PileOcclusion occlusion(_shape.width(), _shape.height(), _orientation);
    const auto drawsNothing = [&](int p) { return occlusion.reach(*thumbnailAt(p)).empty(); };
    for (int top = 0; top < n; ++top) {
        if (_piles[size_t(top)].top != top)
            continue;
        if (!hidden[size_t(top)] && drawsNothing(top))
            hidden[size_t(top)] = 1;
        for (int direction : {-1, 1}) {
            int kept = hidden[size_t(top)] ? -1 : top;
            for (int p = top + direction; p >= 0 && p < n && _piles[size_t(p)].top == top; p += direction) {
                if (hidden[size_t(p)])
                    continue;
                if (drawsNothing(p) || (kept >= 0 && occlusion.hides(*thumbnailAt(kept), *thumbnailAt(p))))
                    hidden[size_t(p)] = 1;
                else
                    kept = p;
            }
        }
    }
    return hidden;
}

// A quad is left out when nearer quads, opaque and nearer by more than the
// depth buffer resolves, paint every pixel it could reach: it would change
// neither colour nor depth. Those nearer ones join the covered pixels only
// once the walk is past their depth by that margin.
std::vector<int> ThumbnailBar::withoutCovered(const std::vector<int> &nearestFirst)
{
    const PileOcclusion occlusion(_shape.width(), _shape.height(), _orientation);
    CoveredPixels covered(_shape.width(), _shape.height());
    std::vector<int> kept;
    kept.reserve(nearestFirst.size());
    size_t painted = 0; // the kept quads already in `covered`
    for (int p : nearestFirst) {
        const Thumbnail &quad = *thumbnailAt(p);
        for (; painted < kept.size() && occlusion.overpaints(*thumbnailAt(kept[painted]), quad); ++painted)
            covered.add(occlusion.core(*thumbnailAt(kept[painted])));
        const PileOcclusion::PixelRect reach = occlusion.reach(quad);
        const PileOcclusion::PixelRect open = covered.uncoveredBounds(reach);
        if (open.empty())
            continue;
        kept.push_back(p);
        // Beyond the bounds of its open pixels the quad would fail the depth
        // test everywhere: it is cut down to them, on pixel edges, so it
        // covers the same pixel centres there.
        if (!open.contains(reach))
            _clipOf[size_t(p)] = Clip{true, occlusion.area(open)};
    }
    return kept;
}

// Two grey lines along the inner edge: a wide one on it, a thin one 8 pixels in.
void ThumbnailBar::drawResizeLines()
{
    const float pixel = 2.0f / float(_shape.height());
    glDisable(GL_TEXTURE_2D);
    glColor3f(0.8f, 0.8f, 0.8f);
    const float edge = 1.0f - 1.5f * pixel;
    const float inner = 1.0f - 8.0f * pixel;
    glLineWidth(3.0f);
    glBegin(GL_LINES);
    glVertex3f(-1.0f, edge, -1.0f);
    glVertex3f(1.0f, edge, -1.0f);
    glEnd();
    glLineWidth(1.0f);
    glBegin(GL_LINES);
    glVertex3f(-1.0f, inner, -1.0f);
    glVertex3f(1.0f, inner, -1.0f);
    glEnd();
}
