#include <GL/glew.h>

#include "src/photo_sampling.h"

namespace {

// Steps up to this make GL choose magnification (at a step of 1) with room
// for its own measure of the step between neighbouring pixels.
const float kSafelyMagnified = 0.75f;

// One sampler for each context; a context made again gets its own.
GLuint magnifyingSampler()
{
    static GLuint sampler = 0;
    if (sampler == 0 || !glIsSampler(sampler))
        glGenSamplers(1, &sampler);
    return sampler;
}

bool isMipmapFilter(GLint filter)
{
    return filter == GL_NEAREST_MIPMAP_NEAREST || filter == GL_LINEAR_MIPMAP_NEAREST
           || filter == GL_NEAREST_MIPMAP_LINEAR || filter == GL_LINEAR_MIPMAP_LINEAR;
}

// A texel beyond the edge comes from the texture itself, not from a border colour.
bool wrapsWithoutBorder(GLint wrap)
{
    return wrap == GL_CLAMP_TO_EDGE || wrap == GL_REPEAT || wrap == GL_MIRRORED_REPEAT;
}

} // namespace

PhotoSampling::PhotoSampling()
{
    GLint texture = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
    _texture = GLuint(texture);
    if (_texture == 0)
        return;
    GLint alphaBits = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &_width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &_height);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_ALPHA_SIZE, &alphaBits);
    _opaque = alphaBits == 0;
}

PhotoSampling::~PhotoSampling()
{
    if (_samplerBound)
        glBindSampler(_unit, 0);
}

void PhotoSampling::magnifyWhere(float texelStep)
{
    if (_texture == 0 || _samplerBound || !(texelStep <= kSafelyMagnified) || !GLEW_ARB_sampler_objects)
        return;
    GLint minFilter = 0, magFilter = 0, wrapS = 0, wrapT = 0, baseLevel = 0;
    GLfloat lodBias = 0.0f, minLod = 0.0f;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &magFilter);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrapS);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &wrapT);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, &baseLevel);
    glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_LOD_BIAS, &lodBias);
    glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_MIN_LOD, &minLod);
    // Without levels there is nothing to spare; a bias or a raised least
    // level of detail may make GL minify after all.
    if (!isMipmapFilter(minFilter) || !wrapsWithoutBorder(wrapS) || !wrapsWithoutBorder(wrapT) || baseLevel != 0
        || lodBias != 0.0f || minLod > 0.0f)
        return;
    const GLuint sampler = magnifyingSampler();
    glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, magFilter);
    glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, magFilter);
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, wrapS);
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, wrapT);
    GLint unit = GL_TEXTURE0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
    _unit = unsigned(unit - GL_TEXTURE0);
    glBindSampler(_unit, sampler);
    _samplerBound = true;
}
