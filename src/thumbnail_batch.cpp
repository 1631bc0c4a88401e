#include <GL/glew.h>

#include "src/thumbnail_batch.h"

#include "src/thumbnail.h"

#include <QGLContext>

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

// More units make fewer draws but a longer shader build for each kind.
const int kMaxUnits = 16;
const int kFloatsPerCorner = 10;

// No vertex shader: the fixed pipeline places the vertices, to the bit as
// it does for quads drawn on their own. The unit travels in the third
// texture coordinate, the same at every corner of a quad.
std::string fragmentShader(int units)
{
    return "#version 400 compatibility\n"
           "uniform sampler2D textures["
           + std::to_string(units)
           + "];\n"
             "void main()\n"
             "{\n"
             "    int unit = int(gl_TexCoord[0].p + 0.5);\n"
             "    gl_FragColor = texture(textures[unit], gl_TexCoord[0].st) * gl_Color;\n"
             "}\n";
}

GLuint compileFragmentShader(const std::string &source)
{
    const GLuint shader = glCreateShader(GL_FRAGMENT_SHADER);
    const char *text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
        char log[1024] = {};
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        std::fprintf(stderr, "thumbnail shader: %s\n", log);
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

} // namespace

ThumbnailBatch::~ThumbnailBatch()
{
    // Elsewhere the name may mean another program, and is left alone.
    if (_program && QGLContext::currentContext() == _context)
        glDeleteProgram(_program);
}

bool ThumbnailBatch::begin()
{
    const QGLContext *context = QGLContext::currentContext();
    if (context != _context) {
        _context = context;
        _program = 0; // another context's name
        _failed = false;
    }
    if (!_program && (_failed || !build())) {
        _failed = true;
        return false;
    }
    glUseProgram(_program);
    _units.clear();
    _vertices.clear();
    _bound.assign(size_t(_unitCount), 0);
    _drawCalls = 0;
    return true;
}

bool ThumbnailBatch::build()
{
    if (!_context || !GLEW_VERSION_4_0)
        return false;
    GLint available = 0;
    glGetIntegerv(GL_MAX_TEXTURE_IMAGE_UNITS, &available);
    _unitCount = std::min(kMaxUnits, int(available));
    if (_unitCount < 2)
        return false;
    const GLuint fragment = compileFragmentShader(fragmentShader(_unitCount));
    if (!fragment)
        return false;
    const GLuint program = glCreateProgram();
    glAttachShader(program, fragment);
    glLinkProgram(program);
    glDeleteShader(fragment);
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE) {
        glDeleteProgram(program);
        return false;
    }
    GLint current = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    glUseProgram(program);
    std::vector<GLint> samplers(static_cast<size_t>(_unitCount));
    for (int i = 0; i < _unitCount; ++i)
        samplers[size_t(i)] = i;
    glUniform1iv(glGetUniformLocation(program, "textures"), _unitCount, samplers.data());
    glUseProgram(GLuint(current));
    _program = program;
    return glGetError() == GL_NO_ERROR;
}

void ThumbnailBatch::add(const Thumbnail &thumbnail, float brightness, float pixelScale, int orientation)
{
    Thumbnail::Corner corners[4];
    const std::uint64_t kind = thumbnail.samplingKind();
    if (kind == 0 || !thumbnail.corners(pixelScale, orientation, corners)) {
        flush();
        glUseProgram(0);
        thumbnail.drawQuad(brightness, pixelScale, orientation);
        glUseProgram(_program);
        return;
    }
    if (kind != _kind)
        flush();
    _kind = kind;
    const unsigned texture = thumbnail.texture();
    auto held = std::find(_units.begin(), _units.end(), texture);
    if (held == _units.end()) {
        if (int(_units.size()) == _unitCount)
            flush();
        _units.push_back(texture);
        held = _units.end() - 1;
    }
    const float unit = float(held - _units.begin());
    for (const Thumbnail::Corner &c : corners) {
        const float corner[kFloatsPerCorner] = {c.x, c.y, c.z, c.s, c.t, unit, brightness, brightness, brightness,
                                                1.0f};
        _vertices.insert(_vertices.end(), corner, corner + kFloatsPerCorner);
    }
}

void ThumbnailBatch::flush()
{
    if (!_vertices.empty()) {
        bindUnits();
        const GLsizei stride = kFloatsPerCorner * sizeof(float);
        glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
        glClientActiveTexture(GL_TEXTURE0);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glEnableClientState(GL_COLOR_ARRAY);
        glVertexPointer(3, GL_FLOAT, stride, _vertices.data());
        glTexCoordPointer(3, GL_FLOAT, stride, _vertices.data() + 3);
        glColorPointer(4, GL_FLOAT, stride, _vertices.data() + 6);
        glDrawArrays(GL_QUADS, 0, GLsizei(_vertices.size() / kFloatsPerCorner));
        glPopClientAttrib();
        ++_drawCalls;
    }
    _units.clear();
    _vertices.clear();
}

// The queued textures, and in the units left over the first of them, so
// every unit samples the one kind. Unit 0 is bound every time: quads drawn
// on their own and the asking of a texture's kind bind there.
void ThumbnailBatch::bindUnits()
{
    for (size_t i = 0; i < size_t(_unitCount); ++i) {
        const unsigned texture = i < _units.size() ? _units[i] : _units[0];
        if (i > 0 && texture == _bound[i])
            continue;
        glActiveTexture(GLenum(GL_TEXTURE0 + i));
        glBindTexture(GL_TEXTURE_2D, texture);
        _bound[i] = texture;
    }
    glActiveTexture(GL_TEXTURE0);
}

void ThumbnailBatch::end()
{
    flush();
    glUseProgram(0);
    // The units keep no texture: the cache thread may delete one and give
    // its name to another picture before the next frame.
    for (size_t i = 1; i < _bound.size(); ++i) {
        if (_bound[i] == 0)
            continue;
        glActiveTexture(GLenum(GL_TEXTURE0 + i));
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    glActiveTexture(GL_TEXTURE0);
}
