#pragma once
// A strip of photo thumbnails drawn along the bottom or the top of the 3D
// view. The current thumbnail stands in the middle slot; further out,
// thumbnails are gathered into piles that grow with the distance from the
// current one, so the whole collection fits. Thumbnails glide to their
// places, can be clicked, dragged to scrub, hovered (emphasised), and the
// bar's inner edge can be dragged to resize it. Every update frame the bar
// reports how much of each thumbnail is visible (the photo cache's
// priorities).
//
// Indices handed in and out (current, emphasized, drawn positions, the
// visibility vector) are display positions; with the default display order
// they are the photo indices. Mouse positions are view coordinates: x from
// the left, y from the bottom of the view.
#include "src/bar_shape.h"
#include "src/strip_cache.h"
#include "src/thumbnail.h"
#include "src/thumbnail_layers.h"

#include <QObject>

#include <cstdint>
#include <memory>
#include <vector>

namespace lin {
class clock;
}

class BezierCurve;
class ThumbnailBatch;

class ThumbnailBar : public QObject
{
    Q_OBJECT
public:
    explicit ThumbnailBar(QObject *parent = nullptr);
    ~ThumbnailBar() override;

    static constexpr int ResizeZonePixels = 6;
    // Thumbnails glide by this fraction of the remaining way every 1/60 s,
    // whatever the frame rate, and stand at their places one glide
    // duration after the layout changed.
    static constexpr float AnimationSpeed = 0.05f;
    static constexpr std::int64_t GlideDurationUs = 1000000;

    // The clock that times the gliding (a real-time one by default).
    void setClock(std::unique_ptr<lin::clock> clock);

    // The shape's maximum height; lowers the height when it is above.
    void setHeightLimit(int maxHeight);
    // Height clamped to the shape's limits; lays the thumbnails out again.
    void setSize(int width, int height);
    void setHeight(int height);
    int width() const { return _shape.width(); }
    int height() const { return _shape.height(); }
    const BarShape &shape() const { return _shape; }
    // The one-float setting: the process-wide crop-or-resize factor.
    void setCropResize(float r);
    void setTopOrientation();
    int orientation() const { return _orientation; }
    // Lower-left corner in window pixels and the window height. The top bar
    // ignores y0: it always sits at windowHeight - height.
    void setViewport(int x0, int y0, int windowHeight);
    int originX() const { return _x0; }
    int originY() const;

    // Replaces the thumbnails by n new ones. The display order is used when
    // it is a permutation of 0..n-1, the keys (photo index -> pile key) when
    // they have n entries.
    void fill(int n, const std::vector<int> &displayOrder = {}, const std::vector<int> &keys = {});
    // Where one collection's photos start in the thumbnail sequence.
    void addStartOffset(int offset);
    const std::vector<int> &startOffsets() const { return _startOffsets; }

    int thumbnailCount() const { return static_cast<int>(_thumbnails.size()); }
    // Thumbnail of photo i (nullptr when out of range).
    Thumbnail *thumbnail(int i) const;
    // Thumbnail shown at display position p (nullptr when out of range).
    Thumbnail *thumbnailAt(int position) const;
    int current() const { return _current; }
    int emphasized() const { return _emphasized; }
    bool emphasizedPreview() const { return _emphasizedPreview; }
    int dragged() const { return _dragged; }
    bool isResizing() const { return _resizing; }
    int pileLevelBase() const { return _levelBase; }

    // Draws the thumbnails at the given display positions / all of them
    // into the bar's own viewport; the caller's viewport is restored.
    void draw(const std::vector<int> &positions);
    void draw();
    // What the last draw() sent to the GL: thumbnail quads, and the draw
    // calls they took (1 for a bar drawn from its kept picture); the layers
    // of the bar's texture arrays.
    struct DrawCounts
    {
        int quads = 0;
        int drawCalls = 0;
        int arrayLayers = 0;
    };
    DrawCounts lastDrawCounts() const { return _counts; }
    // The memory cap of the texture arrays the bars share.
    void setLayerCap(std::int64_t bytes) { _layers.setCapBytes(bytes); }
    // One animation step; true while something moves.
    bool updateFrame();
    bool isAnimating() const;
    // The scene's bar-highlight flag: whether the emphasized thumbnail gets its outline.
    void setHighlightEnabled(bool enabled) { _highlightEnabled = enabled; }
    // Thumbnails (by photo index) outlined in cyan, e.g. the photos of a spot.
    void setMarked(const std::vector<int> &photos) { _marked = photos; }
    const std::vector<int> &marked() const { return _marked; }

    // Whether the view point lies on the strip (inside one slot's column).
    bool contains(int x, int y) const;
    // Display position of the pile top under the view point, or -1.
    int positionAt(int x, int y) const;
    bool mousePress(int x, int y, Qt::MouseButtons buttons);
    bool mouseMove(int x, int y, Qt::MouseButtons buttons);
    bool mouseRelease(int x, int y, Qt::MouseButton button);
    // "+" and "-" step the current thumbnail; true when consumed.
    bool keyPress(int key);
    void scroll(int step);

    // Visible fraction of each thumbnail, in display order.
    std::vector<float> visibilities() const;

signals:
    void currentChanged(int);
    void emphasizedChanged(int);
    void thumbnailsVisibilityChanged(std::vector<float>);
    void dragging();
    void draggingStopped();
    void focusOutside();
    void mouseOverResize();
    void mouseOverThumbnail();

public slots:
    void setCurrent(int id);
    void shiftCurrent(int d);
    void setEmphasized(int id);
    void setEmphasizedPreview(bool flag);
    void setUpperShape(BezierCurve *curve);
    void setLowerShape(BezierCurve *curve);
    void updateShape();

private:
    // Per display position: the pile it belongs to. Slot and rank are
    // meaningful on the pile's top.
    struct PileRecord
    {
        int top = 0;       // display position of the pile's top
        int inPile = 0;    // place in the pile, 0 for the top
        int others = 0;    // on the top: thumbnails beneath it
        int slot = 0;      // signed slot, negative below the current one
        int rank = 0;      // row of the pile in its slot's column
    };

    struct NormalisedPoint
    {
        double x;
        double y;
    };

    NormalisedPoint normalise(int x, int y) const;
    bool insideRect(int x, int y) const;
    bool inResizeZone(int y) const;
    int pileTopAt(NormalisedPoint p, bool ignoreY) const;
    int keyAt(int position) const;
    double levelCorrection() const;
    int levelOf(int slot, double correction) const;
    void computeLevelBase();

    void layout();
    void groupPiles();
    void walkSide(int direction, double correction);
    void closeSlot(int signedSlot, const std::vector<int> &tops);
    Thumbnail::Geometry targetOf(int position) const;

    // The blend factor of this frame's glide step.
    float glideStep();
    bool hover(int x, int y, bool rightButton);
    bool leftButtonMove(int x, int y);
    void clickAt(int x, int y);
    void drawThumbnails(const std::vector<int> &positions);
    std::uint64_t pictureKey(const std::vector<int> &positions, const StripCache::Region &region) const;
    // Draws the thumbnails into `region` (window pixels) of whatever framebuffer is bound.
    void paint(const std::vector<int> &positions, const StripCache::Region &region);
    // The drawn positions, those beneath pile tops first.
    std::vector<int> drawingOrder(const std::vector<int> &positions) const;
    bool allOpaque(const std::vector<int> &order) const;
    // Draws opaque quads nearest first, leaving out what shows nothing.
    void drawNearestFirst(std::vector<int> order, float pixelScale);
    // The opaque quads, nearest first, in an order giving the same picture
    // with the quads of one texture together.
    std::vector<int> groupedByTexture(const std::vector<int> &nearestFirst) const;
    // Copies the pictures of the quads to draw into array layers, all before
    // the first quad is drawn: writing an array a queued draw reads would
    // make the software rasteriser finish the frame's work so far.
    void assignLayers(const std::vector<int> &order);
    // The texture a position's quad is drawn from: its layer's array or its own.
    uint drawnTexture(int position) const;
    // Draws the quads in the given order, runs sharing a texture in one call.
    void drawQuads(const std::vector<int> &order, float pixelScale);
    // Per display position: whether it shows nothing, being left out of the
    // drawn ones, outside the bar, or wholly covered by an opaque thumbnail
    // of its pile.
    std::vector<char> hiddenInPiles(const std::vector<int> &order) const;
    // The opaque quads, nearest first, less those nearer ones paint over
    // wholly; those painted over in part get their clips.
    std::vector<int> withoutCovered(const std::vector<int> &nearestFirst);
    void drawResizeLines();

    BarShape _shape;
    std::vector<Thumbnail *> _thumbnails;
    std::vector<int> _displayOrder;
    // Pile keys by display position, as fill() gave them: the pile grouping
    // reads them in a row.
    std::vector<int> _keys;
    std::vector<PileRecord> _piles;
    std::vector<int> _startOffsets;
    int _x0 = 0;
    int _y0 = 0;
    int _windowHeight = 0;
    int _current = 0;
    int _emphasized = -1;
    bool _emphasizedPreview = false;
    int _dragged = -1;
    NormalisedPoint _dragPosition{0.0, 0.0};
    int _pressX = 0;
    int _pressY = 0;
    bool _pressed = false;
    int _pressedPosition = -1;
    int _orientation = 1;
    bool _resizing = false;
    bool _animating = false;
    bool _highlightEnabled = true;
    int _levelBase = 1;
    std::unique_ptr<lin::clock> _clock;
    std::int64_t _lastFrameUs = 0;
    std::int64_t _glideStartUs = 0;
    std::vector<int> _marked;
    std::unique_ptr<StripCache> _cache;
    std::unique_ptr<ThumbnailBatch> _batch;
    ThumbnailLayers _layers;
    std::vector<ThumbnailLayers::Layer> _layerOf; // per display position, this frame
    struct Clip
    {
        bool on = false;
        Thumbnail::Rect area; // what is left to draw of the quad
    };
    std::vector<Clip> _clipOf; // per display position, this frame
    DrawCounts _counts;
    std::uint64_t _lastKey = 0;
    bool _lastKeyKnown = false; // false after a gliding frame
};
