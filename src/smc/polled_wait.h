#pragma once

// Waiting for a message or a collective operation to complete by testing it, sleeping between the
// tests. The processes of a distributed run wait for one another often for a moment (a batch of
// runs, the end of a query) and sometimes for long (while rank 0 runs a symbolic query alone, or
// prints a long result): a blocking MPI call spins in the library all that time and takes a whole
// core from the process that works. Here the first tests follow one another at once, so a short
// wait costs no more than before; after them the process sleeps between tests, for a pause that
// doubles up to a few milliseconds, so a long wait costs next to no processor time and ends within
// that pause of the operation's completion.

#include <algorithm>
#include <chrono>
#include <thread>

namespace smc {

struct PollingPace
{
    // Tests made at once before the first pause.
    int busyTests = 64;
    std::chrono::microseconds firstPause{10};
    std::chrono::microseconds longestPause{5000};
};

// Tests `done` until it returns true.
template <class Done>
void waitPolling(Done done, const PollingPace& pace = {})
{
    std::chrono::microseconds pause = pace.firstPause;
    for (int tests = 1; !done(); ++tests) {
        if (tests < pace.busyTests) {
            continue;
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, pace.longestPause);
    }
}

// As waitPolling, but gives up once `limit` has passed: true when `done` returned true in time.
template <class Done>
bool waitPollingFor(Done done, std::chrono::steady_clock::duration limit, const PollingPace& pace = {})
{
    const auto end = std::chrono::steady_clock::now() + limit;
    bool met = false;
    waitPolling([&] { return (met = done()) || std::chrono::steady_clock::now() > end; }, pace);
    return met;
}

}  // namespace smc
