#pragma once

#include <cstddef>
#include <functional>

namespace fp::engine {

// Runs job(0) … job(count − 1), each once, on as many threads as the process has usable cores
// (never more than there are jobs), and returns when all are done. Jobs are taken in order.
// The jobs run on threads of their own below the caller's priority and the readers'
// (kSheetBuildNice): a core another thread wants, a reader's, goes to it first, and an idle one
// to the jobs.
void runOnCores(std::size_t count, const std::function<void(std::size_t)>& job);

}  // namespace fp::engine
