/*
 * Writes a contract-failure report to stderr, each line prefixed with file and line, then aborts
 * when asked.
 */
#include "math/lin/check.h"

#include <cstdio>
#include <cstdlib>

namespace lin {

void check_failed(const char *kind, const char *description, const char *expression,
                  const char *file, int line, const char *function, bool abort)
{
    std::fprintf(stderr, "\n");
    if (function)
        std::fprintf(stderr, "%s:%d: In function `%s':\n", file, line, function);
    // A null expression gives the plain failure form, which prints the description alone.
    if (expression) {
        std::fprintf(stderr, "%s:%d:   %s check failed: \n", file, line, kind);
        std::fprintf(stderr, "%s:%d:       %s: %s\n", file, line, description, expression);
    } else {
        std::fprintf(stderr, "%s:%d:   failure:\n", file, line);
        std::fprintf(stderr, "%s:%d:       %s\n", file, line, description);
    }
    std::fprintf(stderr, "Abort.\n");
    // Flushed first, since abort does not flush streams.
    std::fflush(stderr);
    if (abort)
        std::abort();
}

} // namespace lin
