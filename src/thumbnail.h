#pragma once
// One photo's thumbnail in a thumbnail bar: its texture and aspect (delivered
// by the photo's low-resolution image token), its place in the bar's pile
// layout and its current and target geometry, which the bar blends every
// update frame so the thumbnail glides to its place.
#include <QObject>

class Thumbnail : public QObject
{
    Q_OBJECT
public:
    // Centre, depth and size in the bar's normalised coordinates.
    struct Geometry
    {
        float x = 0.0f;
        float y = 0.0f;
        float z = 0.0f;
        float w = 0.0f;
        float h = 0.0f;
    };

    // Half extents of the drawn quad and the half ranges of texture
    // coordinates around the texture's centre.
    struct Quad
    {
        float halfWidth = 0.0f;
        float halfHeight = 0.0f;
        float s = 0.5f;
        float t = 0.5f;
    };

    // A drawn rectangle in the bar's normalised coordinates.
    struct Rect
    {
        float x0 = 0.0f;
        float y0 = 0.0f;
        float x1 = 0.0f;
        float y1 = 0.0f;
    };

    // One corner of the drawn quad: position and texture coordinates.
    struct Corner
    {
        float x, y, z;
        float s, t;
    };

    explicit Thumbnail(int index, QObject *parent = nullptr);

    // The texture shown until a thumbnail's own image arrives (shared by all).
    static void setPlaceholderTexture(uint tex);
    static uint placeholderTexture();
    // Counts every change of a texture or an aspect, of any thumbnail: a
    // bar's kept picture is stale once it moved.
    static unsigned long long pictureChanges() { return s_pictureChanges; }
    // 0: fill the slot and crop the image; 1: fit the whole image in the slot.
    static void setCrop_0_Resize_1(float r);
    static float crop_0_Resize_1();

    // The quad for an image of aspect `imageAspect` in a slot of size
    // width x height whose pixel aspect is `slotAspect`, with factor r.
    static Quad fitImage(float width, float height, float slotAspect, float imageAspect, float r);

    // The photo's key in the pile grouping.
    int index() const { return _index; }
    void setIndex(int index) { _index = index; }
    // The thumbnail's own texture, or the placeholder while it has none.
    uint texture() const;
    bool hasOwnTexture() const { return _texture != 0; }
    // Unique among all thumbnails, and new at every texture notice, even one
    // giving the same name again: a copy of the picture made under one
    // stamp is stale under any other.
    unsigned long long pictureStamp() const { return _pictureStamp; }
    // Whether the texture has no alpha channel, so the quad hides what lies
    // behind it. Asked of the GL once per texture (binds it): call it while
    // the view's context is current.
    bool isOpaque() const;
    float aspect() const { return _aspect; }
    // The photo's image could not be had (missing, refused, undecodable):
    // the thumbnail is drawn as unavailable instead of waiting for it.
    bool unavailable() const { return _unavailable; }

    // Signed slot of the thumbnail's pile (negative below the current one),
    // the pile's row in that slot's column, and the display position of the
    // pile's top (its own position when it is alone or on top).
    int slot() const { return _slot; }
    int displayRank() const { return _displayRank; }
    int pileTop() const { return _pileTop; }
    void setPlacement(int slot, int displayRank, int pileTop);

    const Geometry &current() const { return _current; }
    const Geometry &target() const { return _target; }
    void setTarget(const Geometry &g) { _target = g; }
    void setCurrent(const Geometry &g) { _current = g; }
    void snapToTarget() { _current = _target; }
    // One blend step towards the target; false once it has arrived.
    bool moveTowardsTarget(float speed);

    // Draws the textured quad at the current geometry. `pixelScale` turns
    // the normalised width/height ratio into the pixel one; `orientation`
    // is 1 for the bottom bar and -1 for the mirrored top bar.
    void draw(float brightness, float pixelScale, int orientation) const;
    // The same quad without the state draw() sets and clears around it: a
    // bar draws many in a row between beginQuads() and endQuads().
    static void beginQuads();
    static void endQuads();
    void drawQuad(float brightness, float pixelScale, int orientation) const;
    // The corners drawQuad() gives its quad, in drawing order; false when it
    // draws no plain quad (no size, or the unavailable tile).
    bool corners(float pixelScale, int orientation, Corner out[4]) const;
    // The rectangle draw() covers (empty when the thumbnail has no size).
    Rect drawnRect(float pixelScale) const;
    // The same rectangle as a bold line loop, amber (the hover highlight)
    // unless a colour is given.
    void drawOutline(float pixelScale, const float *rgba = nullptr) const;

public slots:
    // 0 restores the placeholder.
    void setTex(uint tex);
    void setAspect(float aspect);
    void setAvailable(bool available);

private:
    Quad quad(float pixelScale) const;
    void drawUnavailable(const Quad &q, float brightness) const;

    static uint s_placeholder;
    static unsigned long long s_pictureChanges;
    static unsigned long long s_lastStamp;
    static float s_cropResize;

    int _index;
    uint _texture = 0; // 0: the placeholder
    unsigned long long _pictureStamp;
    mutable uint _opacityKnownFor = 0; // the texture _opaque was asked of
    mutable bool _opaque = false;
    float _aspect = 1.0f;
    bool _unavailable = false;
    int _slot = 0;
    int _displayRank = 0;
    int _pileTop;
    Geometry _current;
    Geometry _target;
};
