#pragma once

namespace fp::engine {

// The CPUs this process may run on (its affinity mask where the system has one, as `taskset`
// or a container's CPU set leave it), at least 1. Pools are sized by this, not by the cores
// the machine has: a program held to two of fifteen cores that starts fifteen workers only
// makes them wait for each other while each holds its pages.
int usableCores();

}  // namespace fp::engine
