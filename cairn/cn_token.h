#pragma once
// The cache token of one patch of a multiresolution model.
#include <GL/glew.h>

#include "cache/token.h"

#include <atomic>
#include <cstdint>

namespace cn {
class Cairn;
}

class CnToken : public Token<float>
{
public:
    cn::Cairn *owner = nullptr;
    uint32_t patch = 0;
    char *mem = nullptr; // the patch in RAM (raw layout, starting with nvert), or null
    uint32_t size = 0;   // bytes accounted to the RAM cache
    GLuint vbo = 0;      // vertex buffer, 0 when not on the GPU
    GLuint fbo = 0;      // index buffer
    uint16_t nvert = 0;  // set at upload
    uint16_t nface = 0;
    uint32_t frame = 0;  // frame in which the prioritizer last set new_priority
    // Set by the RAM level when the patch cannot be read or decoded: it is
    // never tried again and the renderer refines around it.
    std::atomic<bool> unloadable{false};
};
