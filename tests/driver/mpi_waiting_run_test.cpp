// Processes that wait under mpirun: while rank 0 runs a symbolic query alone, the other processes
// wait for it in the next exchange. A wait that spins takes a whole core from the process that
// works (on one core, three processes made a query three times slower); a waiting process must
// sleep. Each process runs under a shell that writes down the processor time it used; beyond what
// its start costs, a waiting process must have used a small part of what rank 0 used.

#include <cstdio>
#include <string>
#include <vector>

#include "program_runner.h"

namespace {

// The user and system time of the shell's children, from what the shell's `times` wrote (its
// second line), in seconds; -1 when the file holds no such line.
double childrenSeconds(const std::string& times)
{
    const size_t lineBreak = times.find('\n');
    if (lineBreak == std::string::npos) {
        return -1;
    }
    int userMinutes = 0;
    int systemMinutes = 0;
    double user = 0;
    double system = 0;
    if (std::sscanf(times.c_str() + lineBreak + 1, "%dm%lfs %dm%lfs", &userMinutes, &user, &systemMinutes, &system) !=
        4) {
        return -1;
    }
    return userMinutes * 60 + user + systemMinutes * 60 + system;
}

class MpiWaitingRun : public ProgramTest
{
protected:
    // Runs the query on three processes and returns the processor time each of them used, by rank.
    std::vector<double> secondsByRank(const std::string& query)
    {
        file("m.q", query + "\n");
        launcher = {"mpirun", "--allow-run-as-root", "--oversubscribe", "--bind-to", "none", "-np", "3"};
        program = "/bin/sh";
        const RunResult r = run({"-c", "\"$0\" \"$@\"; s=$?; times > cpu-$OMPI_COMM_WORLD_RANK; exit $s",
                                 MIRVEK_PROGRAM, "-q", "-s", "m.xta", "m.q"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "\nVerifying formula 1 at line 1\n -- Formula is satisfied.\n");
        std::vector<double> seconds;
        for (int rank = 0; rank < 3; ++rank) {
            const std::string times = slurp(dir / ("cpu-" + std::to_string(rank)));
            seconds.push_back(childrenSeconds(times));
            EXPECT_GE(seconds.back(), 0) << "rank " << rank << ": " << times;
        }
        return seconds;
    }
};

TEST_F(MpiWaitingRun, ProcessesWaitingForRankZeroTakeNextToNoProcessorTime)
{
    if (std::system("command -v mpirun >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "no mpirun";
    }
    fixture("mpi_idle_fischer.xta", "m.xta");
    // What starting MPI and reading the model cost each process, with a query that takes no time.
    const std::vector<double> start = secondsByRank("E<> true");
    const std::vector<double> run =
        secondsByRank("A[] forall (i : pid_t) forall (j : pid_t) P(i).cs && P(j).cs imply i == j");
    const double working = run[0] - start[0];
    // The query must keep rank 0 busy long enough for a spinning wait to show.
    ASSERT_GT(working, 0.5) << "rank 0 used " << run[0] << " s, " << start[0] << " s to start";
    for (int rank = 1; rank < 3; ++rank) {
        // A spinning wait costs about what rank 0's query costs; a sleeping one next to nothing.
        const double waiting = run[rank] - start[rank];
        EXPECT_LT(waiting, 0.1 + 0.3 * working)
            << "rank " << rank << " used " << waiting << " s waiting while rank 0 worked " << working << " s";
    }
}

}  // namespace
