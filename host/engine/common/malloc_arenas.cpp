#include "engine/common/malloc_arenas.h"

#include <cstdlib>
#include <cstring>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace fp::engine {

void capMallocArenas() {
#if defined(__GLIBC__)
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    if (!std::getenv("MALLOC_MMAP_THRESHOLD_") &&
        !(tunables && std::strstr(tunables, "mmap_threshold"))) {
        mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
    }
    if (std::getenv("MALLOC_ARENA_MAX")) return;
    if (tunables && std::strstr(tunables, "arena_max")) return;
    mallopt(M_ARENA_MAX, kMallocArenas);
#endif
}

}  // namespace fp::engine
