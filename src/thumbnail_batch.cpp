#include <GL/glew.h>

#include "src/thumbnail_batch.h"

#include "src/thumbnail.h"

namespace {

const int kFloatsPerCorner = 9;

} // namespace

void ThumbnailBatch::begin()
{
    _vertices.clear();
    _drawCalls = 0;
}

void ThumbnailBatch::add(const Thumbnail &thumbnail, float brightness, float pixelScale, int orientation)
{
    Thumbnail::Corner corners[4];
    if (!thumbnail.corners(pixelScale, orientation, corners)) {
        flush();
        thumbnail.drawQuad(brightness, pixelScale, orientation);
        ++_drawCalls;
        return;
    }
    const unsigned texture = thumbnail.texture();
    if (texture != _texture)
        flush();
    _texture = texture;
    // As drawQuad() colours it: an untextured quad is translucent.
    const float alpha = texture != 0 ? 1.0f : 0.2f;
    for (const Thumbnail::Corner &c : corners) {
        const float corner[kFloatsPerCorner] = {c.x, c.y, c.z, c.s, c.t, brightness, brightness, brightness, alpha};
        _vertices.insert(_vertices.end(), corner, corner + kFloatsPerCorner);
    }
}

void ThumbnailBatch::flush()
{
    if (_vertices.empty())
        return;
    if (_texture != 0) {
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, _texture);
    } else {
        glDisable(GL_TEXTURE_2D);
    }
    const GLsizei stride = kFloatsPerCorner * sizeof(float);
    glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    glClientActiveTexture(GL_TEXTURE0);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glVertexPointer(3, GL_FLOAT, stride, _vertices.data());
    glTexCoordPointer(2, GL_FLOAT, stride, _vertices.data() + 3);
    glColorPointer(4, GL_FLOAT, stride, _vertices.data() + 5);
    glDrawArrays(GL_QUADS, 0, GLsizei(_vertices.size() / kFloatsPerCorner));
    glPopClientAttrib();
    ++_drawCalls;
    _vertices.clear();
}

void ThumbnailBatch::end()
{
    flush();
}
