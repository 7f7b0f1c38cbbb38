#include "engine/common/thread_priority.h"

#ifdef __linux__
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace fp::engine {

int thisThreadsNice() {
#ifdef __linux__
    return getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
#else
    return 0;
#endif
}

void lowerThisThreadsPriority(int steps) {
#ifdef __linux__
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), thisThreadsNice() + steps);
#else
    (void)steps;
#endif
}

}  // namespace fp::engine
