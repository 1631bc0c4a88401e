/*
 * Defines the driver limits, zero and false until a context is asked.
 */
#include "memory/texture_limits.h"

std::atomic<int> TextureLimits::s_maxTextureSize{0};
std::atomic<bool> TextureLimits::s_mipmapGeneration{false};
