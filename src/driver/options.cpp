/*
 * Defines the process-wide run settings and restores their start-up values on request;
 * initialisers and reset repeat the same values, so a new setting needs both.
 */
#include "driver/options.h"

#include <cstdlib>
#include <ctime>

#include "support/globals.h"

VerifierOptions verifierOptions;
TraceOutputSettings traceOutputSettings;
int64_t seed = static_cast<int64_t>(std::time(nullptr));
std::string modelFileName;
std::string queryFileName;
bool queryFileGiven = false;
// Only presence counts: a variable set to empty text still gives true.
bool oldSyntax = std::getenv("MIRVEK_OLD_SYNTAX") != nullptr;
std::string xmlTracePrefix;
bool xmlTraceWanted = false;
bool showSummary = false;
bool showProgress = true;
bool queriesFromFile = true;

// These numbers equal the struct's member initialisers, so a changed default must change in both
// places.
void VerifierOptions::setStatisticalDefaults()
{
    deltaMinus = 0.01;
    deltaPlus = 0.01;
    discretisationStep = 0.01;
    alpha = 0.05;
    beta = 0.05;
    epsilon = 0.05;
    u0 = 0.9;
    u1 = 1.1;
    histogramBars = 100;
    histogramBarWidth = 0.0;
    resolution = 4000;
    samplingTime = 0.0;
}

void resetDriverSettings()
{
    // A fresh record brings back the member initialisers, statistical parameters included.
    verifierOptions = VerifierOptions{};
    traceOutputSettings = TraceOutputSettings{};
    seed = static_cast<int64_t>(std::time(nullptr));
    modelFileName.clear();
    queryFileName.clear();
    queryFileGiven = false;
    oldSyntax = std::getenv("MIRVEK_OLD_SYNTAX") != nullptr;
    xmlTracePrefix.clear();
    xmlTraceWanted = false;
    // Defined outside this file, yet reset with the rest.
    requestedOutputFailed = false;
    showSummary = false;
    showProgress = true;
    queriesFromFile = true;
}
