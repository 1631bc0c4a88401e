#pragma once
// Storage for an offscreen depth pass (the map's ground, the photos' depth
// maps): a depth and a colour renderbuffer of one size, attached to the bound
// framebuffer. Only the depths are read, but a pass into a framebuffer
// without a colour buffer made Mesa's software rasteriser draw the view's
// next frame of the model in garbage colours.
void attachDepthPassBuffers(const unsigned buffers[2], int width, int height);
