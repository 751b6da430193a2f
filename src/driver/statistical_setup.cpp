/*
 * Supplies the functions through which the model checker makes its statistical stages; a check
 * whose table entry is null throws PropertyNotSupported, so installation must come before the
 * first such check.
 */
#include "driver/statistical_setup.h"

#include "driver/model_checker.h"
#include "driver/mpi_world.h"
#include "smc/communicator.h"
#include "smc/compare_checker.h"
#include "smc/expectation_checker.h"
#include "smc/mitl_checker.h"
#include "smc/proba_checker.h"
#include "smc/simulator.h"

namespace {

// The caller owns the stage and deletes it after one check, so each call must give a fresh one
// that is also a Filter from ConcreteState to bool.
pipeline::Connectable* makeProbability(FilterConfiguration* registry)
{
    return makeProbaChecker(registry);
}

pipeline::Connectable* makeExpectation(FilterConfiguration* registry)
{
    return makeProbaEChecker(registry);
}

pipeline::Connectable* makeComparison(FilterConfiguration* registry)
{
    return makeProbaCompareChecker(registry);
}

pipeline::Connectable* makeSimulation(FilterConfiguration* registry)
{
    return makeProbaSimulator(registry);
}

pipeline::Connectable* makeMitl(FilterConfiguration* registry)
{
    return makeProbaMitl(registry);
}

}  // namespace

void installStatisticalCheckers()
{
    checkerFactories().probability = &makeProbability;
    checkerFactories().simulation = &makeSimulation;
    checkerFactories().probabilityComparison = &makeComparison;
    checkerFactories().expectation = &makeExpectation;
    checkerFactories().mitl = &makeMitl;
    // Without MPI running, the communicator set earlier stays in place.
    if (mpiStarted()) {
        smc::setWorldCommunicator(&smc::mpiWorldCommunicator());
    }
}
