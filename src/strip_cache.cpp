/*
 * Captures and replays a bar picture. beginCapture clears the stencil inside the region and makes
 * every fragment that passes the depth test write 1, and the caller then draws the bar. endCapture
 * pops that state, reads colour and stencil back, turns the stencil into alpha and uploads the
 * result. draw lays the texture over the region with blending, so unmarked pixels leave the scene
 * as it is. The texture name belongs to the context that made it: any other current context makes
 * holds report false and the name be forgotten.
 */
#include <GL/glew.h>

#include "src/strip_cache.h"

#include <QGLContext>

StripCache::~StripCache()
{
    // The bars are deleted with the view's context current; elsewhere the
    // name may mean another texture, and is left alone.
    if (_context && QGLContext::currentContext() == _context)
        release();
}

void StripCache::release()
{
    if (_texture)
        glDeleteTextures(1, &_texture);
    _texture = 0;
    _valid = false;
}

bool StripCache::holds(std::uint64_t key, const Region &region) const
{
    // A change of key, region or current context each count as a miss.
    return _valid && _key == key && _region == region && _context == QGLContext::currentContext();
}

bool StripCache::beginCapture(const Region &region)
{
    GLint stencilBits = 0;
    glGetIntegerv(GL_STENCIL_BITS, &stencilBits);
    // Without stencil bits the marks cannot be kept, so the caller has to draw the bar normally.
    if (stencilBits <= 0 || !QGLContext::currentContext() || region.width <= 0 || region.height <= 0)
        return false;
    if (_context != QGLContext::currentContext()) {
        _texture = 0; // another context's name
        _context = QGLContext::currentContext();
    }
    _valid = false;
    _region = region;
    // endCapture pops this state, so each successful beginCapture needs exactly one endCapture.
    glPushAttrib(GL_ENABLE_BIT | GL_STENCIL_BUFFER_BIT | GL_SCISSOR_BIT);
    glEnable(GL_SCISSOR_TEST);
    // The scissor limits the stencil clear to the region; it is disabled again so the bar's
    // drawing is not clipped.
    glScissor(region.x, region.y, region.width, region.height);
    glStencilMask(0xFF);
    glClearStencil(0);
    glClear(GL_STENCIL_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    // Every fragment that reaches the colour buffer marks its pixel.
    glEnable(GL_STENCIL_TEST);
    glStencilFunc(GL_ALWAYS, 1, 0xFF);
    // Only fragments that pass the depth test mark their pixel; pixels without a mark keep 0 and
    // become transparent in the picture.
    glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    return true;
}

void StripCache::endCapture(std::uint64_t key)
{
    glPopAttrib();
    const Region &r = _region;
    const size_t pixels = size_t(r.width) * size_t(r.height);
    _colour.resize(pixels * 4);
    _stencil.resize(pixels);
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    // The 1-byte stencil rows come back unpadded only with alignment 1; a width of 37 would
    // otherwise be padded to 40.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glReadPixels(r.x, r.y, r.width, r.height, GL_RGBA, GL_UNSIGNED_BYTE, _colour.data());
    glReadPixels(r.x, r.y, r.width, r.height, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, _stencil.data());
    for (size_t i = 0; i < pixels; ++i)
        _colour[i * 4 + 3] = _stencil[i] != 0 ? 255 : 0;
    glPushAttrib(GL_TEXTURE_BIT);
    if (!_texture)
        glGenTextures(1, &_texture);
    glBindTexture(GL_TEXTURE_2D, _texture);
    // Nearest filtering shows each texel as exactly one pixel when drawn at the region's size.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, r.width, r.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, _colour.data());
    glPopAttrib();
    glPopClientAttrib();
    _key = key;
    // Any pending GL error leaves the cache invalid, so holds misses and the bar is drawn again.
    _valid = glGetError() == GL_NO_ERROR;
}

void StripCache::draw() const
{
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_CURRENT_BIT | GL_TEXTURE_BIT | GL_TRANSFORM_BIT);
    // With identity matrices, the -1..1 quad fills the viewport, which is set to the region.
    glViewport(_region.x, _region.y, _region.width, _region.height);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, _texture);
    // Replace mode takes the texel's colour and alpha as they are, ignoring the current colour.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, 0.0f);
    glVertex2f(-1.0f, -1.0f);
    glTexCoord2f(1.0f, 0.0f);
    glVertex2f(1.0f, -1.0f);
    glTexCoord2f(1.0f, 1.0f);
    glVertex2f(1.0f, 1.0f);
    glTexCoord2f(0.0f, 1.0f);
    glVertex2f(-1.0f, 1.0f);
    glEnd();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopAttrib();
    // Restored by hand, since the pushed attribute bits do not include the viewport.
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
}
