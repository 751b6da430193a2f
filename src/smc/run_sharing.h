#pragma once

// A run that another process of a distributed check recorded, handed to rank 0 to print.

#include <memory>

#include "smc/communicator.h"
#include "smc/run_record.h"

class ConcreteState;

namespace smc {

// Collective: every process of the world calls it, `wanted` true on rank 0 alone when it has no
// run of its own to show. Then the process of the lowest rank that kept a run sends it, and rank 0
// takes it into `kept` as a record from `initial` (the same initial state on every process),
// whatever processes the run spawned; it stays empty when no process kept one. Nothing is sent
// when rank 0 does not want a run.
void shareKeptRun(Communicator& world, bool wanted, std::unique_ptr<RunRecord>& kept, ConcreteState* initial);

}  // namespace smc
