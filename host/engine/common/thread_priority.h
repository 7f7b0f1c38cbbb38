#pragma once

// Shares of the cores by thread, as nice levels on Linux (elsewhere nothing changes). What the
// user waits for runs at the process's own level: the window, the page, the preview's and the
// printer's drawings. Readers run below it, and sheets built while files are read below the
// readers, nine to one against them (as nice 0 against 10).
namespace fp::engine {

constexpr int kReaderNice = 5;
constexpr int kSheetBuildNice = 15;

// Lowers the calling thread by `steps` nice levels. A thread that lowered its priority may not
// raise it again without privileges: only threads made for the work lower theirs.
void lowerThisThreadsPriority(int steps);

// The calling thread's nice level (0 where there is none).
int thisThreadsNice();

}  // namespace fp::engine
