/*
 * Places, animates and draws one photo thumbnail as a textured quad in a bar. Each object holds
 * its texture, its aspect and two boxes, _current and _target, which moveTowardsTarget brings
 * together one step per call; drawing reads _current. Statics shared by all thumbnails hold the
 * placeholder texture, the crop-or-resize blend and counters that picture changes bump. fitImage
 * turns a slot and an image aspect into quad half sizes and texture half extents, which quad
 * passes on to corners, drawnRect and the drawing methods.
 */
#include <GL/glew.h>

#include "src/thumbnail.h"

#include <cassert>

uint Thumbnail::s_placeholder = 0;
// Bumped by every change that can alter some thumbnail's picture, so a reader can compare it
// against a value it saved.
unsigned long long Thumbnail::s_pictureChanges = 0;
// Source of _pictureStamp: each construction and each setTex takes the next value, so stamps are
// unique and rising.
unsigned long long Thumbnail::s_lastStamp = 0;
float Thumbnail::s_cropResize = 0.0f;

Thumbnail::Thumbnail(int index, QObject *parent)
    : QObject(parent)
    , _index(index)
    , _pictureStamp(++s_lastStamp)
    , _pileTop(index)
{
}

void Thumbnail::setPlaceholderTexture(uint tex)
{
    s_placeholder = tex;
    ++s_pictureChanges;
}

uint Thumbnail::placeholderTexture()
{
    return s_placeholder;
}

void Thumbnail::setCrop_0_Resize_1(float Crop_0_Resize_1)
{
    // 0 crops and 1 resizes; values in between blend the two.
    assert(Crop_0_Resize_1 >= 0);
    assert(Crop_0_Resize_1 <= 1);
    s_cropResize = Crop_0_Resize_1;
    ++s_pictureChanges;
}

float Thumbnail::crop_0_Resize_1()
{
    return s_cropResize;
}

Thumbnail::Quad Thumbnail::fitImage(float width, float height, float slotAspect, float imageAspect,
                                    float r)
{
    Quad q;
    const float S = slotAspect;
    const float A = imageAspect;
    // q.s and q.t are half extents in texture space around 0.5. With slot aspect 2 and image
    // aspect 1, resizing (r 1) gives half the slot's width and t 0.5, the whole picture; cropping
    // (r 0) keeps the full width and t 0.25, the middle half of the picture's height.
    if (S >= A) {
        // The slot is wider: shrink the quad's width, or crop the image's height.
        q.halfWidth = width / 2 * (A / S * r + (1 - r));
        q.halfHeight = height / 2;
        q.s = 0.5f;
        q.t = 0.5f * r + (1 - r) * 0.5f * A / S;
    } else {
        q.halfWidth = width / 2;
        q.halfHeight = height / 2 * (S / A * r + (1 - r));
        q.s = 0.5f * r + (1 - r) * 0.5f * S / A;
        q.t = 0.5f;
    }
    return q;
}

uint Thumbnail::texture() const
{
    // Falls back to the shared placeholder, which may itself be 0.
    return _texture != 0 ? _texture : s_placeholder;
}

bool Thumbnail::isOpaque() const
{
    const uint tex = texture();
    if (tex == 0)
        return false; // drawn translucent
    // The alpha size is queried once per texture name; the query binds the texture, which changes
    // the caller's GL_TEXTURE_2D binding.
    if (_opacityKnownFor != tex) {
        GLint alphaBits = 0;
        glBindTexture(GL_TEXTURE_2D, tex);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_ALPHA_SIZE, &alphaBits);
        _opaque = alphaBits == 0;
        _opacityKnownFor = tex;
    }
    return _opaque;
}

void Thumbnail::setTex(uint tex)
{
    _texture = tex;
    _pictureStamp = ++s_lastStamp;
    ++s_pictureChanges;
    _opacityKnownFor = 0; // a name can come back for another picture
}

void Thumbnail::setAspect(float aspect)
{
    // A degenerate size from an image header would divide by zero when fitting.
    if (aspect > 0.0f)
        _aspect = aspect;
    // Counted as a change even when the aspect was rejected.
    ++s_pictureChanges;
}

void Thumbnail::setAvailable(bool available)
{
    _unavailable = !available;
}

void Thumbnail::setPlacement(int slot, int displayRank, int pileTop)
{
    _slot = slot;
    _displayRank = displayRank;
    _pileTop = pileTop;
}

bool Thumbnail::moveTowardsTarget(float speed)
{
    const float dx = _current.x - _target.x;
    const float dy = _current.y - _target.y;
    // Snaps once x and y are within 0.001, and z, width and height are snapped with them.
    if (dx * dx + dy * dy < 1e-6f) {
        _current = _target;
        return false;
    }
    // Each step covers the fraction speed of the gap: at 0.25, a gap of 8 shrinks to 6, then to
    // 4.5.
    auto blend = [speed](float &c, float t) { c = c * (1 - speed) + t * speed; };
    blend(_current.x, _target.x);
    blend(_current.y, _target.y);
    blend(_current.z, _target.z);
    blend(_current.w, _target.w);
    blend(_current.h, _target.h);
    return true;
}

Thumbnail::Quad Thumbnail::quad(float pixelScale) const
{
    // pixelScale turns the slot's width over height into the aspect the picture is fitted to; a
    // zero height falls back to 1.
    const float slotAspect = _current.h > 0 ? _current.w / _current.h * pixelScale : 1.0f;
    return fitImage(_current.w, _current.h, slotAspect, _aspect, s_cropResize);
}

void Thumbnail::draw(float brightness, float pixelScale, int orientation) const
{
    beginQuads();
    drawQuad(brightness, pixelScale, orientation);
    endQuads();
}

void Thumbnail::beginQuads()
{
    // The offset pushes the filled quads slightly back in depth, so outlines drawn at the same z
    // stay in front.
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(1.0f, 10.0f);
}

void Thumbnail::endQuads()
{
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_POLYGON_OFFSET_FILL);
}

Thumbnail::Rect Thumbnail::drawnRect(float pixelScale) const
{
    // A slot with no size gives a point-sized rect at its centre.
    if (_current.w <= 0 || _current.h <= 0)
        return Rect{_current.x, _current.y, _current.x, _current.y};
    const Quad q = quad(pixelScale);
    return Rect{_current.x - q.halfWidth, _current.y - q.halfHeight, _current.x + q.halfWidth,
                _current.y + q.halfHeight};
}

bool Thumbnail::corners(float pixelScale, int orientation, Corner out[4]) const
{
    // An unavailable photo that still has its own texture is drawn normally.
    if (_current.w <= 0 || _current.h <= 0 || (_unavailable && _texture == 0))
        return false;
    const Quad q = quad(pixelScale);
    // Photos are uploaded top row first (t = 0 is the picture's top), and the
    // top bar mirrors y: the visual top of the quad must take t = 0.5 - t.
    const float o = -float(orientation);
    const float x0 = _current.x - q.halfWidth, x1 = _current.x + q.halfWidth;
    const float y0 = _current.y - q.halfHeight, y1 = _current.y + q.halfHeight;
    const float z = _current.z;
    out[0] = Corner{x0, y1, z, 0.5f - q.s, 0.5f + q.t * o};
    out[1] = Corner{x0, y0, z, 0.5f - q.s, 0.5f - q.t * o};
    out[2] = Corner{x1, y0, z, 0.5f + q.s, 0.5f - q.t * o};
    out[3] = Corner{x1, y1, z, 0.5f + q.s, 0.5f + q.t * o};
    return true;
}

void Thumbnail::drawQuad(float brightness, float pixelScale, int orientation) const
{
    if (_current.w <= 0 || _current.h <= 0)
        return;
    Corner c[4];
    if (!corners(pixelScale, orientation, c)) {
        // The size was checked above, so here corners refuses only for an unavailable photo with
        // no texture.
        drawUnavailable(quad(pixelScale), brightness);
        return;
    }
    const uint tex = texture();
    if (tex != 0) {
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, tex);
    } else {
        glDisable(GL_TEXTURE_2D);
    }
    // Without any texture, the quad is drawn as a faint untextured tile at alpha 0.2.
    glColor4f(brightness, brightness, brightness, tex != 0 ? 1.0f : 0.2f);
    glBegin(GL_QUADS);
    for (const Corner &corner : c) {
        glTexCoord2f(corner.s, corner.t);
        glVertex3f(corner.x, corner.y, corner.z);
    }
    glEnd();
}

// A dark grey tile crossed from corner to corner: no image will come.
void Thumbnail::drawUnavailable(const Quad &q, float brightness) const
{
    const float x0 = _current.x - q.halfWidth, x1 = _current.x + q.halfWidth;
    const float y0 = _current.y - q.halfHeight, y1 = _current.y + q.halfHeight;
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(1.0f, 10.0f);
    const float z = _current.z;
    const auto corners = [&](GLenum mode) {
        glBegin(mode);
        glVertex3f(x0, y1, z);
        glVertex3f(x0, y0, z);
        glVertex3f(x1, y0, z);
        glVertex3f(x1, y1, z);
        glEnd();
    };
    const float grey = 0.25f * brightness;
    glColor4f(grey, grey, grey, 1.0f);
    corners(GL_QUADS);
    // The offset is turned off before the lines, so the cross and the frame win the depth test
    // against the tile.
    glDisable(GL_POLYGON_OFFSET_FILL);
    const float line = 0.6f * brightness;
    glColor4f(line, line, line, 1.0f);
    glBegin(GL_LINES);
    glVertex3f(x0, y0, z);
    glVertex3f(x1, y1, z);
    glVertex3f(x0, y1, z);
    glVertex3f(x1, y0, z);
    glEnd();
    corners(GL_LINE_LOOP);
}

void Thumbnail::drawOutline(float pixelScale, const float *rgba) const
{
    if (_current.w <= 0 || _current.h <= 0)
        return;
    const Quad q = quad(pixelScale);
    glDisable(GL_TEXTURE_2D);
    // A bold, opaque frame (amber for the hover highlight): it must stand
    // out from its neighbours on any picture.
    static const float amber[4] = {1.0f, 0.8f, 0.2f, 1.0f};
    // The width is set back to 1 afterwards, not to whatever it was before.
    glLineWidth(3.0f);
    glColor4fv(rgba ? rgba : amber);
    glBegin(GL_LINE_LOOP);
    glVertex3f(_current.x - q.halfWidth, _current.y + q.halfHeight, _current.z);
    glVertex3f(_current.x - q.halfWidth, _current.y - q.halfHeight, _current.z);
    glVertex3f(_current.x + q.halfWidth, _current.y - q.halfHeight, _current.z);
    glVertex3f(_current.x + q.halfWidth, _current.y + q.halfHeight, _current.z);
    glEnd();
    glLineWidth(1.0f);
}
