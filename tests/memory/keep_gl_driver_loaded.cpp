// Mesa unloads its GLX library and software driver when the last GL context
// goes away. Under ThreadSanitizer, whose suppressions name them, an unloaded
// library is reported as an error at exit: keep them loaded for the whole run.
#include <dlfcn.h>

#include <initializer_list>

namespace {

struct KeepGlDriverLoaded
{
    KeepGlDriverLoaded()
    {
        for (const char *library : {"/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", "libGLX_mesa.so.0"})
            dlopen(library, RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE);
    }
} keepGlDriverLoaded;

} // namespace
