#pragma once

#include "core/cli/command_line.h"

namespace fp {

// The batch command: the program's own page, with its window on the offscreen platform, takes
// the job's files as from a drop and saves what the job asks for; the report goes to standard
// output. Returns the exit status: 0 every file read, 1 some unrecognised or failed, 2 bad usage
// or an output that cannot be written, 128 + the signal's number when stopped.
int runBatch(int& argc, char** argv, const BatchJob& job);

}  // namespace fp
