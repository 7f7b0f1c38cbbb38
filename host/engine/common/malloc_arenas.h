#pragma once

namespace fp::engine {

// glibc gives each thread that meets a busy heap a heap of its own, up to eight per core. Each
// reader then keeps the pages it drew in a heap of its own long after they are freed: at 1000
// invoices on 15 cores that was half the program's memory. This caps the heaps at
// kMallocArenas: the intake alone, 300 real invoices, peaked at 740 MiB with glibc's own
// choice, 510 MiB with 8 heaps and 390 MiB with 4, reading as fast on two cores and within a
// few per cent on fifteen. It also fixes the size from which a block is mapped on its own at
// kMmapThreshold: glibc raises that size to the largest block freed so far (up to 32 MB), so
// that after the first page images every one of them came from the heaps and stayed there
// once freed. At 1000 invoices on 15 cores the program's peak went from about 830–870 to
// 690–700 MiB. Call before any thread starts; what the user set (MALLOC_ARENA_MAX,
// MALLOC_MMAP_THRESHOLD_, GLIBC_TUNABLES) is left as it is. Nothing elsewhere.
void capMallocArenas();

constexpr int kMallocArenas = 4;
constexpr int kMmapThreshold = 1024 * 1024;

}  // namespace fp::engine
