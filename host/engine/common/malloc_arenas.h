#pragma once

namespace fp::engine {

// glibc gives each thread that meets a busy heap a heap of its own, up to eight per core. Each
// reader then keeps the pages it drew in a heap of its own long after they are freed: at 1000
// invoices on 15 cores that was half the program's memory. This caps the heaps at
// kMallocArenas: the intake alone, 300 real invoices, peaked at 740 MiB with glibc's own
// choice, 510 MiB with 8 heaps and 390 MiB with 4, reading as fast on two cores and within a
// few per cent on fifteen. Call before any thread starts; an arena cap the user set
// (MALLOC_ARENA_MAX, GLIBC_TUNABLES) is left as it is. Nothing elsewhere.
void capMallocArenas();

constexpr int kMallocArenas = 4;

// Gives the heaps' free pages back to the system. glibc keeps what is freed inside a heap for
// later use; page images of a few megabytes come from the heaps and, once freed, stayed there.
// Called after a large page image is let go (ImageBudget).
void releaseFreedMemory();

}  // namespace fp::engine
