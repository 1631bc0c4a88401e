/*
 * Allocates the two renderbuffers at one size, depth and then colour, and attaches each to
 * whichever framebuffer is bound.
 */
#include <GL/glew.h>

#include "src/depth_pass.h"

void attachDepthPassBuffers(const unsigned buffers[2], int width, int height)
{
    const GLenum formats[2] = {GL_DEPTH_COMPONENT24, GL_RGBA8};
    const GLenum attachments[2] = {GL_DEPTH_ATTACHMENT, GL_COLOR_ATTACHMENT0};
    for (int i = 0; i < 2; ++i) {
        // Leaves the colour renderbuffer bound to GL_RENDERBUFFER.
        glBindRenderbuffer(GL_RENDERBUFFER, buffers[i]);
        glRenderbufferStorage(GL_RENDERBUFFER, formats[i], width, height);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, attachments[i], GL_RENDERBUFFER, buffers[i]);
    }
}
