/*
 * Draws thumbnail quads in runs: add() queues each quad's four corners as ten floats and flush()
 * sends a run out in one glDrawArrays call. A run ends when the texture, or whether it is an
 * array, changes, and when a quad that is no plain quad is drawn directly. Array runs use a small
 * shader that the batch builds once per GL context in canDrawArrays(). The call order is begin(),
 * then any number of add(), then end(). drawCalls() counts both the flushed runs and the direct
 * draws.
 */
#include <GL/glew.h>

#include "src/thumbnail_batch.h"

#include "src/thumbnail.h"

#include <QGLContext>

#include <algorithm>
#include <cstdio>

namespace {

// Each corner holds position (offset 0), texture coordinates with the layer as the third (offset
// 3) and colour (offset 6); add() writes them in this order and flush() reads them.
const int kFloatsPerCorner = 10;

// What the fixed pipeline does for these quads: the transform, the colour
// and GL_MODULATE of the colour by the texel.
const char *const kVertexShader = R"(#version 130
flat out float layer;
void main()
{
    gl_Position = ftransform();
    gl_FrontColor = gl_Color;
    gl_TexCoord[0] = gl_MultiTexCoord0;
    layer = gl_MultiTexCoord0.p;
}
)";

// The layer arrives flat, the same for all four corners, so it is never blended between layers.
const char *const kFragmentShader = R"(#version 130
uniform sampler2DArray pictures;
flat in float layer;
void main()
{
    gl_FragColor = gl_Color * texture(pictures, vec3(gl_TexCoord[0].st, layer));
}
)";

GLuint compile(GLenum type, const char *source)
{
    const GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    // A failed compile is only logged and the shader is still returned; linking it in
    // buildProgram() then fails, and that returns 0.
    if (ok != GL_TRUE) {
        char log[512] = {};
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        std::fprintf(stderr, "thumbnail shader: %s\n", log);
    }
    return shader;
}

GLuint buildProgram()
{
    const GLuint vertex = compile(GL_VERTEX_SHADER, kVertexShader);
    const GLuint fragment = compile(GL_FRAGMENT_SHADER, kFragmentShader);
    const GLuint program = glCreateProgram();
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    glLinkProgram(program);
    // Attached shaders are only flagged for deletion here; the linked program keeps working.
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (ok != GL_TRUE) {
        glDeleteProgram(program);
        return 0;
    }
    // The sampler is set to unit 0 once; flush() binds the arrays on GL_TEXTURE0 to match.
    glUseProgram(program);
    glUniform1i(glGetUniformLocation(program, "pictures"), 0);
    glUseProgram(0);
    return program;
}

// Corners 0 and 1 share x0, 2 and 3 x1; 1 and 2 share y0, 0 and 3 y1.
void clipCorners(const Thumbnail::Rect &clip, Thumbnail::Corner c[4])
{
    // Texture coordinates are cut in proportion: with x from 0 to 100, s from 0 to 1 and a clip x0
    // of 25, x0 becomes 25 and s0 0.25, so the kept part shows the same texels.
    const Thumbnail::Corner lo = c[1], hi = c[3];
    const auto along = [](float a0, float a1, float v0, float v1, float at) {
        return v0 + (v1 - v0) * ((at - a0) / (a1 - a0));
    };
    const float x0 = std::max(lo.x, clip.x0), x1 = std::min(hi.x, clip.x1);
    const float y0 = std::max(lo.y, clip.y0), y1 = std::min(hi.y, clip.y1);
    const float s0 = along(lo.x, hi.x, lo.s, hi.s, x0), s1 = along(lo.x, hi.x, lo.s, hi.s, x1);
    const float t0 = along(lo.y, hi.y, lo.t, hi.t, y0), t1 = along(lo.y, hi.y, lo.t, hi.t, y1);
    c[0] = Thumbnail::Corner{x0, y1, lo.z, s0, t1};
    c[1] = Thumbnail::Corner{x0, y0, lo.z, s0, t0};
    c[2] = Thumbnail::Corner{x1, y0, lo.z, s1, t0};
    c[3] = Thumbnail::Corner{x1, y1, lo.z, s1, t1};
}

} // namespace

ThumbnailBatch::~ThumbnailBatch()
{
    // Deleted with the view's context current, as the bars are; elsewhere
    // the name is left alone.
    if (_program != 0 && QGLContext::currentContext() == _context)
        glDeleteProgram(_program);
}

bool ThumbnailBatch::canDrawArrays()
{
    if (_context != QGLContext::currentContext()) {
        _context = QGLContext::currentContext();
        _program = 0; // another context's name
        _programFailed = false;
    }
    // A build runs at most once per context: a failure sets _programFailed, and later calls return
    // false without compiling again.
    if (_program == 0 && !_programFailed && _context && GLEW_VERSION_3_0) {
        _program = buildProgram();
        _programFailed = _program == 0;
    }
    return _program != 0;
}

void ThumbnailBatch::begin()
{
    _vertices.clear();
    _drawCalls = 0;
}

void ThumbnailBatch::add(const Thumbnail &thumbnail, float brightness, float pixelScale, int orientation,
                         ThumbnailLayers::Layer layer, const Thumbnail::Rect *clip)
{
    Thumbnail::Corner corners[4];
    // The queue is flushed first so that this quad lands above the quads queued before it.
    if (!thumbnail.corners(pixelScale, orientation, corners)) {
        flush();
        thumbnail.drawQuad(brightness, pixelScale, orientation);
        ++_drawCalls;
        return;
    }
    if (clip)
        clipCorners(*clip, corners);
    // The array is used only when canDrawArrays() built the program; otherwise the thumbnail's own
    // texture is drawn, whatever layer holds.
    const bool array = layer.array != 0 && _program != 0;
    const unsigned texture = array ? layer.array : thumbnail.texture();
    if (texture != _texture || array != _array)
        flush();
    _texture = texture;
    _array = array;
    // As drawQuad() colours it: an untextured quad is translucent.
    const float alpha = texture != 0 ? 1.0f : 0.2f;
    // The layer index travels as the third texture coordinate, which the vertex shader hands on.
    const float depth = float(layer.layer);
    for (const Thumbnail::Corner &c : corners) {
        const float corner[kFloatsPerCorner] = {c.x,        c.y,        c.z,        c.s,        c.t,
                                                depth,      brightness, brightness, brightness, alpha};
        _vertices.insert(_vertices.end(), corner, corner + kFloatsPerCorner);
    }
}

void ThumbnailBatch::flush()
{
    if (_vertices.empty())
        return;
    if (_array) {
        glUseProgram(_program);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D_ARRAY, _texture);
    } else if (_texture != 0) {
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, _texture);
    } else {
        glDisable(GL_TEXTURE_2D);
    }
    const GLsizei stride = kFloatsPerCorner * sizeof(float);
    // Pushing the client state keeps the caller's vertex array settings; the pop restores them.
    glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    glClientActiveTexture(GL_TEXTURE0);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glVertexPointer(3, GL_FLOAT, stride, _vertices.data());
    // Three coordinates (s, t, layer) for the shader and two for the fixed pipeline, both at the
    // same stride.
    glTexCoordPointer(_array ? 3 : 2, GL_FLOAT, stride, _vertices.data() + 3);
    glColorPointer(4, GL_FLOAT, stride, _vertices.data() + 6);
    glDrawArrays(GL_QUADS, 0, GLsizei(_vertices.size() / kFloatsPerCorner));
    glPopClientAttrib();
    // Unbinding returns to the fixed pipeline for what comes next, including direct drawQuad()
    // calls.
    if (_array) {
        glBindTexture(GL_TEXTURE_2D_ARRAY, 0);
        glUseProgram(0);
    }
    ++_drawCalls;
    _vertices.clear();
}

void ThumbnailBatch::end()
{
    // Queued quads go out only here or when a run ends, so every begin() needs its end().
    flush();
}
