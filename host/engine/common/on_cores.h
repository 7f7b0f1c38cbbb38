#pragma once

#include <cstddef>
#include <functional>

namespace fp::engine {

// Runs job(0) … job(count − 1), each once, and returns when all are done. The first
// `onCaller` jobs run on the calling thread at its own priority: they are what someone is
// waiting for now (the first sheet of a preview). The others are taken in order by as many
// threads as the process has usable cores (never more than there are such jobs), below the
// caller's priority and the readers' (kSheetBuildNice): a core another thread wants, a
// reader's, goes to it first, and an idle one to the jobs.
void runOnCores(std::size_t count, const std::function<void(std::size_t)>& job,
                std::size_t onCaller = 0);

}  // namespace fp::engine
