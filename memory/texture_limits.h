#pragma once
// Process-wide facts about the GL driver that the image formats need on the
// cache threads: the largest texture edge and whether mipmaps can be generated.
// Written once by the GPU level while it creates its context, before the cache
// threads start; atomics keep later readers on other threads well defined.
#include <atomic>

class TextureLimits
{
public:
    // 0 until a GL context has been asked.
    static int maxTextureSize() { return s_maxTextureSize.load(std::memory_order_acquire); }
    static bool mipmapGeneration() { return s_mipmapGeneration.load(std::memory_order_acquire); }

    static void setMaxTextureSize(int size) { s_maxTextureSize.store(size, std::memory_order_release); }
    static void setMipmapGeneration(bool available) { s_mipmapGeneration.store(available, std::memory_order_release); }

private:
    static std::atomic<int> s_maxTextureSize;
    static std::atomic<bool> s_mipmapGeneration;
};
