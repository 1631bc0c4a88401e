#pragma once
// One lock for every thread that drives GL: the view's frames on the GUI
// thread and the photo cache's uploads and deletions in its shared context.
// Mesa's software driver is not safe when two contexts that share textures
// work at once (a texture name recycled by the cache while a frame still
// binds it, mipmaps generated while another context draws): the heap gets
// corrupted and the program dies under load. Recursive, because a cache
// flushed on the GUI thread drops textures from inside GL work there.
#include <mutex>

std::recursive_mutex &glDriverLock();
