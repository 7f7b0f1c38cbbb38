#pragma once

#include "core/cli/command_line.h"
#include "core/common/result.h"

namespace fp {

// Checks made before anything is read, so a bad line fails at once: every input exists and is
// readable; every output names a file (not a folder) in an existing folder the user may write.
// Fails with the Chinese text naming the first bad path.
Status checkBatchPaths(const BatchJob& job);

}  // namespace fp
