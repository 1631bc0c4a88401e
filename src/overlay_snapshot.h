#pragma once
// A rectangle of the view's pixels kept in a texture: an overlay whose still
// part costs far more to draw than to copy (a map with a dot for each of
// thousands of photos) is drawn once, captured, and then put back pixel for
// pixel while nothing it shows changes.
#include <QRect>

class OverlaySnapshot
{
public:
    OverlaySnapshot() = default;
    OverlaySnapshot(const OverlaySnapshot &) = delete;
    OverlaySnapshot &operator=(const OverlaySnapshot &) = delete;
    // The texture is left to the context, which may already be gone.
    ~OverlaySnapshot() = default;

    // Whether a capture can be drawn in the current context.
    bool isValid() const;
    // Copies `rect` (window pixels, y up) of the buffer being drawn; needs a
    // current GL context.
    void capture(const QRect &rect);
    // Puts the captured pixels back where they were taken, unblended.
    void draw() const;
    // The next draw needs a new capture (the texture is kept for it).
    void invalidate() { _valid = false; }

private:
    unsigned int _texture = 0;
    // The context the texture belongs to: a view made again has a new one.
    const void *_context = nullptr;
    QRect _rect;
    int _textureWidth = 0;
    int _textureHeight = 0;
    bool _valid = false;
};
