#pragma once

namespace fp::engine {

// glibc gives each thread that meets a busy heap a heap of its own, up to eight per core. Each
// reader then keeps the pages it drew in a heap of its own long after they are freed: at 1000
// invoices on 15 cores that was half the program's memory. This caps the heaps at
// kMallocArenas. Call before any thread starts; an arena cap the user set (MALLOC_ARENA_MAX,
// GLIBC_TUNABLES) is left as it is. Nothing elsewhere.
void capMallocArenas();

constexpr int kMallocArenas = 8;

}  // namespace fp::engine
