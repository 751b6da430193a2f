// Simulated trajectories of models whose clock rates random() draws at every step. The series
// whose values switch within a delay (constraints, sums over processes) are followed through the
// delay at the rates the run drew: observing them draws nothing, so the runs are the ones the
// same query makes without them, and the switches lie where the run's clocks cross.

#include <cmath>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "driver/program_runner.h"

namespace {

class ObservedRatesRun : public ProgramTest
{
protected:
    // The printed series of a quiet run of one simulate query with seed `seed`, each as its name
    // and the text of its trajectories.
    std::vector<std::pair<std::string, std::string>> simulate(const std::string& model, const std::string& query,
                                                              const char* seed = "1")
    {
        const RunResult r = run(modelArguments(model, query + "\n", {"-r", seed}));
        EXPECT_EQ(r.status, 0) << query << "\n" << r.err;
        std::vector<std::pair<std::string, std::string>> series;
        std::istringstream lines(r.out);
        std::string line;
        // After the verdict, each series' name and its trajectories, one a line.
        while (std::getline(lines, line) && !line.starts_with(" -- Formula")) {
        }
        while (std::getline(lines, line)) {
            if (line.starts_with("[")) {
                if (series.empty()) {
                    ADD_FAILURE() << "a trajectory before any series name:\n" << r.out;
                    break;
                }
                series.back().second += line + "\n";
            } else {
                series.emplace_back(line, "");
            }
        }
        return series;
    }
};

// The points (t, v) of the first trajectory in a series' text.
std::vector<std::pair<double, double>> points(const std::string& text)
{
    std::vector<std::pair<double, double>> found;
    const std::string first = text.substr(0, text.find('\n'));
    for (size_t at = first.find('('); at != std::string::npos; at = first.find('(', at + 1)) {
        double t = 0;
        double v = 0;
        std::istringstream point(first.substr(at + 1, first.find(')', at) - at - 1));
        char comma = 0;
        point >> t >> comma >> v;
        found.emplace_back(t, v);
    }
    return found;
}

// The moment a condition's trajectory becomes true: the time of its last false point before its
// first true one (the point placed just before the switch; the one just after may be thinned
// away), or -1.
double switchTime(const std::vector<std::pair<double, double>>& trajectory)
{
    double before = -1;
    for (const auto& [t, v] : trajectory) {
        if (v == 1) {
            return before;
        }
        before = t;
    }
    return -1;
}

TEST_F(ObservedRatesRun, ObservingASwitchingSeriesLeavesTheRunsAsTheyAre)
{
    struct Case
    {
        const char* model;
        const char* series;  // observed alone, then with each extra series beside it
        std::vector<const char*> extra;
    };
    const Case cases[] = {
        {"smc_observed_random_rate.xta", "Q.y", {"Q.y >= 2", "Q.y >= 3", "Q.y > 1 && Q.y < 2"}},
        {"smc_print_random_rate.xta", "yv", {"sum(w : W) (w.y >= 3)", "sum(w : W) w.y"}},
        {"smc_print_random_rate_pool.xta", "done", {"sum(w : W) (w.y >= 2)"}},
    };
    for (const Case& c : cases) {
        for (const char* seed : {"1", "2"}) {
            const auto alone = simulate(c.model, std::string("simulate 3 [<=20] { ") + c.series + " }", seed);
            ASSERT_EQ(alone.size(), 1u) << c.model;
            for (const char* extra : c.extra) {
                SCOPED_TRACE(std::string(c.model) + " -r " + seed + " with " + extra);
                const auto observed =
                    simulate(c.model, std::string("simulate 3 [<=20] { ") + c.series + ", " + extra + " }", seed);
                ASSERT_EQ(observed.size(), 2u);
                EXPECT_EQ(observed[0], alone[0]);
            }
        }
    }
}

TEST_F(ObservedRatesRun, ConditionsSwitchWhereTheRunsClockCrosses)
{
    for (const char* seed : {"1", "2", "3"}) {
        SCOPED_TRACE(std::string("-r ") + seed);
        const auto series =
            simulate("smc_observed_random_rate.xta", "simulate 1 [<=10] { Q.y, Q.y >= 2, Q.y >= 3 }", seed);
        ASSERT_EQ(series.size(), 3u);
        const auto y = points(series[0].second);
        // y rises to 3 exactly, where the edge fires and resets it.
        size_t edge = 0;
        while (edge + 1 < y.size() && !(y[edge].second == 3 && y[edge + 1].second == 0)) {
            ++edge;
        }
        ASSERT_LT(edge + 1, y.size()) << series[0].second;
        EXPECT_EQ(y[edge + 1].first, y[edge].first);
        // From the reset that enters A up to the edge, y only rises.
        size_t reset = edge;
        while (reset > 0 && y[reset].second != 0) {
            --reset;
        }
        for (size_t k = reset + 1; k <= edge; ++k) {
            EXPECT_GE(y[k].second, y[k - 1].second) << "y falls in A at t=" << y[k].first;
        }
        // y >= 3 becomes true where y reaches 3.
        EXPECT_EQ(switchTime(points(series[2].second)), y[edge].first) << series[2].second;
        // y >= 2 becomes true between the samples of y on either side of 2, where the straight
        // line between them crosses 2 (y moves at one rate between two samples).
        size_t above = 1;
        while (above <= edge && y[above].second < 2) {
            ++above;
        }
        ASSERT_LE(above, edge);
        const auto [ta, ya] = y[above - 1];
        const auto [tb, yb] = y[above];
        const double crossing = ta + (2 - ya) * (tb - ta) / (yb - ya);
        const double switched = switchTime(points(series[1].second));
        EXPECT_NEAR(switched, crossing, 1e-4) << series[0].second << series[1].second;
    }
}

}  // namespace
