#include "driver/statistical_setup.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <new>

#include "driver/model_checker.h"
#include "driver/mpi_world.h"
#include "smc/communicator.h"
#include "smc/compare_checker.h"
#include "smc/expectation_checker.h"
#include "smc/mitl_checker.h"
#include "smc/proba_checker.h"
#include "smc/simulator.h"
#include "support/globals.h"

namespace {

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
    if (mpiStarted()) {
        smc::setWorldCommunicator(&smc::mpiWorldCommunicator());
    }
}

bool failureMetAlike(std::exception_ptr failure)
{
    if (!smc::failureShared()) {
        return false;
    }
    try {
        std::rethrow_exception(failure);
    } catch (const std::bad_alloc&) {
        return false;
    } catch (...) {
    }
    return true;
}

void stopWorldAfterFailure(int status, bool metAlike)
{
    if (!mpiStarted() || processCount <= 1 || metAlike) {
        return;
    }
    std::cout.flush();
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}
