// The delay set of a random condition against the condition itself: at every delay looked at,
// the set holds exactly where evaluating the condition on the state with its clocks advanced by
// that delay says it holds. Conditions mix every connective, strict and non-strict bounds that
// meet or never hold, conditions on data, differences of clocks, fractional bounds, clocks at
// rates 0, 1 and 2, and quantifiers over 0 to 3 live processes, nested to depth 3, whose bodies
// bound the processes' clocks by their parameters. The same conditions compiled with members
// read by the byte-code machine give bit for bit the sets, answers and errors of those read
// directly (whose quantifiers keep each process's constraints between evaluations). Off that
// grid (any clock values up to 2^30, rates and limits that are not whole), the set holds where
// the run's advance and the state's test say it holds, up to the band that rounding leaves
// around each limit; and a goal met where a fine step of a run ends is reported there.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "pipeline/keys.h"
#include "runtime/program_expression.h"
#include "runtime/system.h"
#include "runtime/variable.h"
#include "smc/clock_rates.h"
#include "smc/concrete_delay.h"
#include "smc/run_start.h"
#include "smc/window_decorator.h"
#include "smc_fixture.h"
#include "clock_lines.h"

namespace {

const char* model = "dynamic W(const int d);\n"
                    "clock x, y, z; int i; int a[3] = {1, 0, 1};\n"
                    "process W(const int d) { clock v; state A; init A; }\n"
                    "process P() { state S0, S1, S2, S3; init S0;\n"
                    "  trans S0 -> S1 { assign spawn W(0); }, S1 -> S2 { assign spawn W(1); },\n"
                    "        S2 -> S3 { assign spawn W(2); }; }\n"
                    "system P;";

class Generator
{
public:
    // With faults, a quantifier's body may also bound a clock by a quotient that some processes
    // cannot compute (a division by zero).
    explicit Generator(uint32_t seed, bool faults = false) : random(seed), faults(faults) {}

    int below(int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); }

    // A condition of the given depth; `bound` names the quantified process, if any.
    std::string formula(int depth, bool inQuantifier)
    {
        if (depth == 0 || below(4) == 0) {
            return atom(inQuantifier);
        }
        switch (below(inQuantifier ? 4 : 5)) {
        case 0:
            return "(" + formula(depth - 1, inQuantifier) + " && " + formula(depth - 1, inQuantifier) + ")";
        case 1:
            return "(" + formula(depth - 1, inQuantifier) + " || " + formula(depth - 1, inQuantifier) + ")";
        case 2:
            return "!(" + formula(depth - 1, inQuantifier) + ")";
        case 3:
            return "(" + formula(depth - 1, inQuantifier) + " && " + formula(depth - 1, inQuantifier) + " || " +
                   formula(depth - 1, inQuantifier) + ")";
        default:
            return std::string(below(2) == 0 ? "forall" : "exists") + " (w : W) (" + formula(depth - 1, true) + ")";
        }
    }

private:
    std::string atom(bool inQuantifier)
    {
        static const char* const ops[] = {"<", "<=", ">", ">="};
        static const char* const clocks[] = {"x", "y", "z"};
        const std::string op = ops[below(4)];
        switch (below(inQuantifier ? (faults ? 10 : 9) : 5)) {
        case 0:
        case 1:
            return std::string(clocks[below(3)]) + " " + op + " " + std::to_string(below(9));
        case 2: {
            const int first = below(3);
            const int second = (first + 1 + below(2)) % 3;
            return std::string(clocks[first]) + " - " + clocks[second] + " " + op + " " + std::to_string(below(7) - 3);
        }
        case 3:
            return std::string(clocks[below(3)]) + " " + op + " " + std::to_string(below(8)) + ".5";
        case 4:
            return below(2) == 0 ? "i == " + std::to_string(below(2)) : "a[i] == " + std::to_string(below(2));
        case 5:
            return "w.v " + op + " " + std::to_string(below(9));
        case 6:
            return below(2) == 0 ? "w.d == " + std::to_string(below(3)) : "w.v - x " + op + " " + std::to_string(below(5) - 2);
        case 7: {
            // A bound read from the process: plain, shifted, negated.
            static const char* const bounds[] = {"w.d", "w.d + 1", "w.d - 2", "2 * w.d + 1"};
            return "w.v " + op + " " + bounds[below(4)];
        }
        case 8:
            return below(2) == 0 ? "x - w.v " + op + " w.d - 1"
                                 : "w.v - y " + op + " -w.d + " + std::to_string(below(3));
        default:
            return "w.v " + op + " 6 / (w.d - " + std::to_string(below(3)) + ")";
        }
    }

    std::mt19937 random;
    bool faults;
};

// The state with its clocks advanced by t at their rates (each on its line at its rate).
std::unique_ptr<ConcreteState> advanced(const ConcreteState& state, const std::vector<double>& rates, double t)
{
    auto later = std::make_unique<ConcreteState>(state);
    advanceClocks(later.get(), rates.data(), t);
    return later;
}

// The generated conditions of each seed (1 to seeds), compiled before any state is made: a
// quantifier adds the cell of its variable to the model.
std::vector<std::vector<std::pair<std::string, ExpressionRef>>> generatedConditions(smctest::Model& m, uint32_t seeds,
                                                                                    int perSeed, uint32_t spread,
                                                                                    bool faults = false)
{
    std::vector<std::vector<std::pair<std::string, ExpressionRef>>> formulas(seeds + 1);
    for (uint32_t seed = 1; seed <= seeds; ++seed) {
        Generator generate(seed * spread, faults);
        for (int n = 0; n < perSeed; ++n) {
            const std::string text = generate.formula(3, false);
            formulas[seed].emplace_back(text, m.formula(text));
        }
    }
    return formulas;
}

// A run's start state in which P has spawned the first `live` of its three processes.
std::unique_ptr<ConcreteState> startWithLive(smctest::Model& m, RunStart& start, const ConcreteState& initial, int live)
{
    std::unique_ptr<ConcreteState> state(start.startRun(initial));
    for (int k = 0; k < live; ++k) {
        Edge* tuple[] = {m.process("P")->getEdges()[static_cast<size_t>(k)].get(), nullptr};
        state->setLocation(static_cast<uint32_t>(tuple[0]->getProcess()->getNumber()), tuple[0]->target);
        m.system->applyUpdates(state.get(), tuple);
    }
    return state;
}

// A start state drawn as the generator says: the first 0 to 3 processes live, i at 0 or 1.
std::unique_ptr<ConcreteState> drawnStart(smctest::Model& m, RunStart& start, const ConcreteState& initial,
                                          Generator& draw, int& live)
{
    live = draw.below(4);
    std::unique_ptr<ConcreteState> state = startWithLive(m, start, initial, live);
    m.system->findVariable("i")->setValue(state.get(), draw.below(2));
    return state;
}

TEST(DelaySetProperty, TheSetHoldsExactlyWhereTheConditionHoldsAfterThatDelay)
{
    auto m = smctest::compile(model);
    // The clocks run at the rates drawn below, which the model itself does not set.
    m->system->hasClockRates = true;
    constexpr uint32_t seeds = 500;
    const auto formulas = generatedConditions(*m, seeds, 20, 7919u);
    auto initial = m->initial();
    RunStart start;
    start.prepare(m->system.get());
    Variable* i = m->system->findVariable("i");

    int checked = 0;
    for (uint32_t seed = 1; seed <= seeds; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Generator generate(seed);
        int live = 0;
        std::unique_ptr<ConcreteState> state = drawnStart(*m, start, *initial, generate, live);
        // Clock values on a grid of halves, so that every end falls on a quarter and is exact.
        const size_t clockCount = state->getClocks().count;
        std::vector<double> rates(clockCount, 0.0);
        for (uint32_t k = 1; k < clockCount; ++k) {
            state->setClockValue(k, 0.5 * generate.below(13));
            rates[k] = generate.below(3);
        }
        std::string clocks = "live " + std::to_string(live) + ", i " + std::to_string(i->evaluate(state.get()));
        for (uint32_t k = 1; k < clockCount; ++k) {
            clocks += ", clock " + std::to_string(k) + " at " + std::to_string(state->clockValue(k)) + " rate " +
                      std::to_string(rates[k]);
        }
        SCOPED_TRACE(clocks);
        for (const auto& [text, f] : formulas[seed]) {
            SCOPED_TRACE(text);
            CSDecorator window(atRates(state.get(), rates));
            const bool holdsNow = window.holds(*f);
            const DelaySet& delays = window.delays();
            ASSERT_EQ(holdsNow, f->evaluate(state.get()) != 0) << delays.toString();
            // Every quarter up to past the last end, each end of the set, and a little before and
            // after each of them (a power of two apart, so that advanced clocks stay exact).
            std::vector<double> points;
            for (int q = 0; q <= 60; ++q) {
                points.push_back(0.25 * q);
            }
            for (const DelayStretch& s : delays.stretches()) {
                points.push_back(s.start);
                if (s.end != DelayStretch::infinity) {
                    points.push_back(s.end);
                }
            }
            const size_t anchors = points.size();
            constexpr double little = 1.0 / 1024;
            for (size_t p = 0; p < anchors; ++p) {
                points.push_back(points[p] + little);
                if (points[p] >= little) {
                    points.push_back(points[p] - little);
                }
            }
            for (const double t : points) {
                const auto later = advanced(*state, rates, t);
                const bool holds = f->evaluate(later.get()) != 0;
                bool inSet = false;
                for (const DelayStretch& s : delays.stretches()) {
                    inSet = inSet || s.contains(t);
                }
                ASSERT_EQ(inSet, holds) << "at delay " << t << ", set " << delays.toString();
                ++checked;
            }
        }
    }
    EXPECT_GT(checked, 100000);
}

// A window that counts the constraint lists applied to it.
class CountingWindow : public CSDecorator
{
public:
    using CSDecorator::CSDecorator;
    bool constrain(const dbm::clock_constraint_t* constraints, size_t n) override
    {
        ++applied;
        return CSDecorator::constrain(constraints, n);
    }
    size_t applied = 0;
};

// Passes everything through to the window, which so never sees its own state: each clock
// constraint is applied to it through an evaluation, none taken directly by a union.
class Forwarding : public StateDecorator
{
public:
    using StateDecorator::StateDecorator;
};

// What a window and a plain evaluation leave, as text that shows every bit of each end. With a
// count, the window is read through Forwarding and the constraint lists applied are added to it.
std::string outcome(Expression& f, ConcreteState* state, const std::vector<double>& rates,
                    size_t* forwarded = nullptr)
{
    std::ostringstream out;
    out << std::hexfloat;
    try {
        out << "plain " << f.evaluate(state);
    } catch (const CannotEvaluateExpression& e) {
        out << "plain raises " << e.what();
    }
    try {
        CountingWindow window(atRates(state, rates));
        Forwarding through(&window);
        const bool holds = forwarded != nullptr ? window.evaluate(f, &through) : window.holds(f);
        if (forwarded != nullptr) {
            *forwarded += window.applied;
        }
        out << ", window " << holds << (window.hopeless() ? " hopeless" : "") << ":";
        for (const DelayStretch& s : window.delays().stretches()) {
            out << " " << (s.startOpen ? "(" : "[") << s.start << "," << s.end << (s.endOpen ? ")" : "]");
        }
    } catch (const CannotEvaluateExpression& e) {
        out << ", window raises " << e.what();
    }
    return out.str();
}

TEST(DelaySetProperty, MembersReadDirectlyGiveWhatTheMachineGives)
{
    auto m = smctest::compile(model);
    // The clocks run at the rates drawn below, which the model itself does not set.
    m->system->hasClockRates = true;
    constexpr uint32_t seeds = 300;
    constexpr int perSeed = 10;
    struct Pair
    {
        std::string text;
        ExpressionRef machine;
        ExpressionRef direct;
    };
    std::vector<std::vector<Pair>> formulas(seeds + 1);
    for (uint32_t seed = 1; seed <= seeds; ++seed) {
        Generator generate(seed * 104729u, true);
        for (int n = 0; n < perSeed; ++n) {
            const std::string text = generate.formula(3, false);
            ProgramExpression::recogniseMemberReads(false);
            ExpressionRef machine = m->formula(text);
            ProgramExpression::recogniseMemberReads(true);
            formulas[seed].push_back({text, machine, m->formula(text)});
        }
    }
    auto initial = m->initial();
    RunStart start;
    start.prepare(m->system.get());

    for (uint32_t seed = 1; seed <= seeds; ++seed) {
        Generator draw(seed);
        int live = 0;
        std::unique_ptr<ConcreteState> state = drawnStart(*m, start, *initial, draw, live);
        auto below = [&](int n) { return draw.below(n); };
        SCOPED_TRACE("seed " + std::to_string(seed) + ", live " + std::to_string(live));
        // Two valuations of the same processes: the second reads what the first kept.
        for (int round = 0; round < 2; ++round) {
            // Clock values and rates that are no simple fractions, so that every rounding shows.
            const size_t clockCount = state->getClocks().count;
            std::vector<double> rates(clockCount, 0.0);
            for (uint32_t k = 1; k < clockCount; ++k) {
                state->setClockValue(k, 0.1 * below(70) + 1.0 / 3);
                rates[k] = below(4) == 0 ? 0.0 : 0.7 + 0.1 * below(10);
            }
            for (const Pair& f : formulas[seed]) {
                ASSERT_EQ(outcome(*f.direct, state.get(), rates), outcome(*f.machine, state.get(), rates))
                    << f.text << ", round " << round;
            }
        }
    }
}

// A union takes the stretches of its clock constraints straight from the window, those it
// computes from members of processes only where it reaches them; the sets, their ends bit for
// bit, the answers, the hopeless marks and the errors are those of evaluating each constraint in
// a level of its own, as through a state that only passes the constraints on. Some bodies cannot
// be computed for some processes: reached now, they fail the evaluation; reached only later, they
// leave the part open.
TEST(DelaySetProperty, ConstraintsTakenByAUnionGiveWhatTheirEvaluationGives)
{
    auto m = smctest::compile(model);
    // The clocks run at the rates drawn below, which the model itself does not set.
    m->system->hasClockRates = true;
    constexpr uint32_t seeds = 300;
    const auto formulas = generatedConditions(*m, seeds, 10, 15485863u, true);
    auto initial = m->initial();
    RunStart start;
    start.prepare(m->system.get());

    size_t forwarded = 0;
    size_t direct = 0;
    size_t raised = 0;
    size_t computed = 0;
    for (uint32_t seed = 1; seed <= seeds; ++seed) {
        Generator draw(seed);
        int live = 0;
        std::unique_ptr<ConcreteState> state = drawnStart(*m, start, *initial, draw, live);
        auto below = [&](int n) { return draw.below(n); };
        // Half the states on a grid of halves, where ends meet and limits are reached exactly,
        // half off it.
        const bool grid = below(2) == 0;
        const size_t clockCount = state->getClocks().count;
        std::vector<double> rates(clockCount, 0.0);
        for (uint32_t k = 1; k < clockCount; ++k) {
            state->setClockValue(k, grid ? 0.5 * below(13) : 0.1 * below(70) + 1.0 / 3);
            rates[k] = grid ? below(3) : (below(4) == 0 ? 0.0 : 0.7 + 0.1 * below(10));
        }
        SCOPED_TRACE("seed " + std::to_string(seed) + ", live " + std::to_string(live));
        for (const auto& [text, f] : formulas[seed]) {
            CountingWindow counted(atRates(state.get(), rates));
            try {
                counted.holds(*f);
            } catch (const CannotEvaluateExpression&) {
            }
            direct += counted.applied;
            const std::string got = outcome(*f, state.get(), rates);
            ASSERT_EQ(got, outcome(*f, state.get(), rates, &forwarded)) << text;
            if (text.find('/') != std::string::npos) {
                ++(got.find("window raises") != std::string::npos ? raised : computed);
            }
        }
    }
    // Some unions took their constraints directly; some bodies that cannot always be computed
    // failed the evaluation, some did not.
    EXPECT_LT(direct, forwarded);
    EXPECT_GT(raised, 10u);
    EXPECT_GT(computed, 10u);
}

// Unions worked out by hand with W(0), W(1) and W(2) live, x = y = 1 and every other clock at 0,
// all at rate 1: the set, whether it is hopeless, or the error raised. Bodies of `exists` whose
// bounds some processes cannot compute are computed only where the union reaches them: reached
// now, the error fails the evaluation; reached only later, the part is left open; not reached, it
// is not read. Each outcome is the same read directly and through a state that passes the
// constraints on.
TEST(DelaySetProperty, UnionsWorkedOut)
{
    struct Case
    {
        const char* formula;
        const char* outcome;
        bool hopeless;
    };
    const char* const raises = "raises Division by zero";
    const Case cases[] = {
        {"x > 2 || x <= 2", "[0,inf)", false},                                   // ends that meet merge
        {"x < 2 || x > 4 || y >= 3",
         "[0,0.9999999999999899] [1.99999999999999,inf)", false},  // the third read from 1 on
        {"!(x >= 2 && x <= 4)", "[0,0.9999999999999899] [3.00000000000001,inf)", false},  // negated conjunction
        {"y < 0 || x < 0", "{}", true},                                          // no part ever holds
        {"(x > 5 && x < 3 && y < 0) || y < 0", "{}", false},                     // empty before y < 0 is read
        {"x >= 1 || z - y > 5", "[0,inf)", false},                               // decided by the first part
        {"x - y < 0 || (y <= 3 && z >= 1) || z - x > -1",
         "[0.99999999999999,2.0000000000000098]", false},       // a conjunction as a part
        {"exists (w : W) (w.v <= 10 / w.d)", raises, false},                     // W(0) reached now
        {"exists (w : W) (w.d > 0 && w.v <= 10 / w.d)", "[0,10.000000000000009]", false},        // W(0) never reached
        {"x <= 2 || exists (w : W) (w.v <= 10 / w.d)", "[0,inf)", false},        // reached from 1 on: open
        {"x > 2 || exists (w : W) (w.v <= 10 / w.d)", raises, false},            // reached now
        {"x <= 2 || x > 2 || exists (w : W) (w.v <= 10 / w.d)", "[0,inf)", false},  // not reached
        {"exists (w : W) (w.v <= 10 / (2 - w.d))", "[0,inf)", false},            // W(2) from 10 on: open
        {"exists (w : W) (w.v >= 10 / (2 - w.d))", raises, false},               // W(2) reached now
        {"!forall (w : W) (w.v < 10 / (2 - w.d))", raises, false},               // the same, negated
        {"x >= 3 && exists (w : W) (w.v <= 10 / (w.d - 2) + 20)",
         "[1.99999999999999,inf)", false},  // W(2) from 15 on: open
    };
    auto m = smctest::compile(model);
    std::vector<ExpressionRef> formulas;
    for (const Case& c : cases) {
        formulas.push_back(m->formula(c.formula));
    }
    auto initial = m->initial();
    RunStart start;
    start.prepare(m->system.get());
    std::unique_ptr<ConcreteState> state = startWithLive(*m, start, *initial, 3);
    const std::vector<double> rates(state->getClocks().count, 1.0);
    state->setClockValue(1, 1.0);
    state->setClockValue(2, 1.0);
    for (size_t k = 0; k < std::size(cases); ++k) {
        const Case& c = cases[k];
        SCOPED_TRACE(c.formula);
        std::string got;
        bool hopeless = false;
        try {
            CSDecorator window(atRates(state.get(), rates));
            window.holds(*formulas[k]);
            got = window.delays().toString();
            hopeless = window.hopeless();
        } catch (const CannotEvaluateExpression& e) {
            got = std::string("raises ") + e.what();
        }
        EXPECT_EQ(got, c.outcome);
        EXPECT_EQ(hopeless, c.hopeless);
        size_t forwarded = 0;
        EXPECT_EQ(outcome(*formulas[k], state.get(), rates), outcome(*formulas[k], state.get(), rates, &forwarded));
    }
}

// ---- Any clock values, rates and limits --------------------------------------------------------

#if defined(__SANITIZE_ADDRESS__)
// The sanitizers' build runs many times slower: it checks fewer states.
constexpr uint32_t wideSeeds = 1000;
#else
constexpr uint32_t wideSeeds = 4000;
#endif

// A double drawn from [0, 1) on 53 bits.
double unit(std::mt19937_64& random)
{
    return static_cast<double>(random() >> 11) * 0x1p-53;
}

// A number the model language reads as exactly the double c: a whole number that fits a clock
// bound as an integer (with `whole`), anything else as a floating-point literal of the double's own
// decimal expansion (every number a model writes stands for its decimal value).
std::string literal(double c, bool whole)
{
    if (whole && c == std::floor(c) && std::fabs(c) <= 1073741822) {
        return std::to_string(static_cast<int64_t>(c));
    }
    // 1074 places hold every double's expansion; the zeros after its last digit are dropped.
    char text[1500];
    std::snprintf(text, sizeof text, "%.1074f", c);
    std::string out = text;
    out.erase(out.find_last_not_of('0') + 1);
    if (out.back() == '.') {
        out += '0';
    }
    return out;
}

// The clocks, rates and data of one state, drawn before its conditions are written, so that some
// limits of the conditions lie where the clocks will reach them.
struct Valuation
{
    int live = 0;
    int i = 0;
    // Per clock number: x, y and z, then the clock v of W(0), W(1) and W(2).
    static constexpr int clocks = 7;
    double values[clocks] = {};
    double rates[clocks] = {};

    std::string toString() const
    {
        std::ostringstream out;
        out << "live " << live << ", i " << i;
        out.precision(17);
        for (int k = 1; k < clocks; ++k) {
            out << ", clock " << k << " at " << values[k] << " (" << std::hexfloat << values[k] << std::defaultfloat
                << ") rate " << rates[k];
        }
        return out.str();
    }
};

// Clock values either all small (up to 10), all large (up to 2^30) or mixed: uniform doubles, whole
// and half numbers, a clock equal to the one before it (a difference that is exactly 0), and
// values a little more than a rounding away from a whole number (just outside the snap to it).
// Rates from 0 to 10, whole and not, some not exact in binary.
Valuation drawValuation(std::mt19937_64& random)
{
    auto below = [&](int n) { return static_cast<int>(random() % static_cast<uint64_t>(n)); };
    static const double rates[] = {0.0, 0.5, 1.0, 2.0, 2.25, 7.0, 1.0 / 3, 10.0, 3.0, 1.5, 0.1, 1.0};
    static const double offWhole[] = {1.5e-10, -1.5e-10, 2e-10, -2e-10, 1e-9, -1e-9};
    Valuation v;
    v.live = below(4);
    v.i = below(2);
    const int regime = below(3);
    for (int k = 1; k < Valuation::clocks; ++k) {
        const bool large = regime == 1 || (regime == 2 && below(2) == 0);
        const double top = large ? 0x1p30 : 10.0;
        double value;
        switch (below(6)) {
        case 0:
        case 1:
            value = unit(random) * top;
            break;
        case 2:
            value = large ? std::floor(unit(random) * top) + 0.5 * below(2) : 0.5 * below(21);
            break;
        case 3:
            value = k > 1 ? v.values[k - 1] : unit(random) * top;
            break;
        case 4:
            value = std::max(0.0, std::floor(unit(random) * top) + offWhole[below(6)]);
            break;
        default:
            value = unit(random) * unit(random) * top;
            break;
        }
        v.values[k] = value;
        v.rates[k] = rates[below(12)];
    }
    return v;
}

// Random conditions over the clocks of a drawn valuation: every connective (imply and negation
// too), bounds strict and not, equalities and inequalities, single clocks, differences, sums over
// the live W processes, conditions on data, quantifiers. Limits are small and large, whole and
// not, and often where a clock or a difference reaches them after some delay.
class WideGenerator
{
public:
    WideGenerator(uint64_t seed, const Valuation& at) : random(seed), at(at) {}

    int below(int n) { return static_cast<int>(random() % static_cast<uint64_t>(n)); }

    std::string formula(int depth, bool inQuantifier)
    {
        if (depth == 0 || below(4) == 0) {
            return atom(inQuantifier);
        }
        auto sub = [&]() { return formula(depth - 1, inQuantifier); };
        switch (below(inQuantifier ? 5 : 6)) {
        case 0:
            return "(" + sub() + " && " + sub() + ")";
        case 1:
            return "(" + sub() + " || " + sub() + ")";
        case 2:
            return (below(2) == 0 ? "!(" : "not (") + sub() + ")";
        case 3:
            return "(" + sub() + " imply " + sub() + ")";
        case 4:
            return "(" + sub() + " && " + sub() + " || " + sub() + ")";
        default:
            return std::string(below(2) == 0 ? "forall" : "exists") + " (w : W) (" + formula(depth - 1, true) + ")";
        }
    }

    // The last formula reads a difference or a sum of clocks, whose computed value may step back
    // by a rounding while the delay grows.
    bool readsSums = false;
    // Where the moving values of the last formula's clock constraints meet their limits (for each
    // live process in a quantifier): the delay, as estimated from the drawn values, and the slope.
    struct Limit
    {
        double delay;
        double slope;
    };
    std::vector<Limit> limits;

    // Starts a new formula.
    std::string next()
    {
        readsSums = false;
        limits.clear();
        return formula(3, false);
    }

private:
    std::string op()
    {
        static const char* const ops[] = {"<", "<=", ">", ">=", "<", "<=", ">", ">=", "==", "!="};
        return ops[below(10)];
    }

    // A limit, and whether it is written as an integer.
    struct Bound
    {
        double c;
        bool whole;
    };

    // Notes where a value that moves at `slope` from `value` meets the limit c.
    void note(double value, double slope, double c)
    {
        if (slope != 0) {
            limits.push_back({(c - value) / slope, slope});
        }
    }

    std::string constraint(const std::string& left, Bound b) { return left + " " + op() + " " + literal(b.c, b.whole); }

    // A limit for a difference of clocks `first` and `second` (clock numbers).
    Bound differenceLimit(int first, int second)
    {
        const double value = at.values[first] - at.values[second];
        const double slope = at.rates[first] - at.rates[second];
        if (slope == 0 && at.rates[first] != 0) {
            // Both clocks move alike, each advanced value rounded on its own: the difference
            // wanders by a rounding (more than the tolerance once the clocks pass a few hundred)
            // and stays within the band of a limit put on it. The limit is put well away.
            return {value + (below(2) == 0 ? 1 : -1) * (1 + unit(random) * 10), false};
        }
        return limit(value, slope);
    }

    // A limit for a value that moves at `slope` from `value`.
    Bound limit(double value, double slope)
    {
        static const double fractions[] = {0.5, 0.25, 0.75, 0.1, 1.0 / 3};
        static const double large[] = {150000.5, 536870911.75, 1073741821.5, 3.75, 0x1p30 + 0.25};
        static const double delays[] = {0.0, 0.25, 1.0, 2.5, 1.0 / 3, 1e-3, 7.75};
        switch (below(10)) {
        case 0:
            return {static_cast<double>(below(13)), true};
        case 1:
            return {below(12) + fractions[below(5)], false};
        case 2:
            return {static_cast<double>(1073741822 - below(3)), true};
        case 3:
            return {large[below(5)], false};
        default: {
            // Where the value is after a delay.
            double t;
            switch (below(4)) {
            case 0:
                t = delays[below(7)];
                break;
            case 1:
                t = unit(random) * 20;
                break;
            case 2:
                t = unit(random) * 1e4;
                break;
            default:
                t = unit(random) * 1e8;
                break;
            }
            const double c = value + slope * t;
            switch (below(4)) {
            case 0:
                return {c, false};
            case 1:
                return {std::floor(c), true};
            case 2:
                return {std::floor(c) + 0.5, false};
            default:
                return {std::floor(c), false};
            }
        }
        }
    }

    std::string atom(bool inQuantifier)
    {
        static const char* const names[] = {"x", "y", "z"};
        switch (below(inQuantifier ? 9 : 5)) {
        case 0:
        case 1: {
            const int k = 1 + below(3);
            const Bound b = limit(at.values[k], at.rates[k]);
            note(at.values[k], at.rates[k], b.c);
            return constraint(names[k - 1], b);
        }
        case 2: {
            const int first = 1 + below(3);
            const int second = 1 + (first + below(2)) % 3;
            readsSums = true;
            const Bound b = differenceLimit(first, second);
            note(at.values[first] - at.values[second], at.rates[first] - at.rates[second], b.c);
            return constraint(std::string(names[first - 1]) + " - " + names[second - 1], b);
        }
        case 3: {
            double value = 0.0;
            double slope = 0.0;
            for (int k = 0; k < at.live; ++k) {
                value += at.values[4 + k];
                slope += at.rates[4 + k];
            }
            readsSums = readsSums || at.live > 1;
            const Bound b = limit(value, slope);
            note(value, slope, b.c);
            return constraint("(sum (u : W) u.v)", b);
        }
        case 4:
            return below(2) == 0 ? "i == " + std::to_string(below(2)) : "a[i] == " + std::to_string(below(2));
        case 5:
        case 6: {
            // A limit drawn for one process, met by each live one.
            const int k = 4 + below(3);
            const Bound b = limit(at.values[k], at.rates[k]);
            for (int p = 4; p < 4 + at.live; ++p) {
                note(at.values[p], at.rates[p], b.c);
            }
            return constraint("w.v", b);
        }
        case 7: {
            const int k = 4 + below(3);
            readsSums = true;
            const Bound b = differenceLimit(k, 1);
            for (int p = 4; p < 4 + at.live; ++p) {
                note(at.values[p] - at.values[1], at.rates[p] - at.rates[1], b.c);
            }
            return constraint("w.v - x", b);
        }
        default:
            return "w.d == " + std::to_string(below(3));
        }
    }

    std::mt19937_64 random;
    const Valuation& at;
};

// A set with every end and figure to the last digit.
std::string exactText(const DelaySet& set)
{
    std::ostringstream out;
    out.precision(17);
    for (const DelayStretch& s : set.stretches()) {
        out << (s.startOpen ? " (" : " [") << s.start << ", " << s.end << (s.endOpen ? ")" : "]") << " first "
            << s.first << " last " << s.last;
    }
    return set.empty() ? "{}" : out.str();
}

// The set holds where the condition holds after the delay, the run advancing the clocks as it does
// (advanceClocks: a moving clock that ends within 1e-10 of a whole number becomes it) and the state
// testing the condition as it does (a non-strict bound holds up to 1e-14 beyond its limit). That
// snap, that tolerance and the rounding of large values make the state's answer near a limit
// differ from the exact one by up to a band of max(1e-9, 1e-12 * the clocks' magnitude) in the
// values, which is the band divided by the slope of the constraint in delays. The generator knows
// where each constraint meets its limit; the test asks:
// - now: the set holds at delay 0 exactly when the condition does;
// - at each end of the set that lies in the band of one limit only: a closed end (or start) holds
//   there, an open one fails (where two limits meet within their bands, either may decide);
// - for conditions on single clocks, one delay (one ulp) next to such an end on the side the band
//   cannot reach: inside a closed end or start it holds, outside an open one it fails. A clock's
//   advanced value never decreases as the delay grows, so neither does what a constraint on one
//   clock reads. One delay outside a closed end may still hold within the tolerance, and one
//   delay inside an open end may still read the clock values of the end (a large clock moves by
//   less than its own ulp): neither is looked at. A difference or a sum of moving clocks, each
//   rounded on its own, may step back by a rounding as the delay grows: only its ends are;
// - the answers a run draws hold: holdsUntil() where the set holds now, firstHolds() where it
//   does not and some delay makes it hold (except where two limits meet within their bands);
// - delays outside the bands of every end and every limit hold exactly where the set holds.
// Clock values within 1e-10 of a whole number, which only an assignment gives a clock, and limits
// within 1e-10 of one are left to FiguresAtLimitsWithinARoundingHold.
TEST(DelaySetProperty, AnyClockValuesRatesAndLimitsGiveTheSetOfTheConditionAfterEachDelay)
{
    constexpr int perSeed = 16;
    // Each batch of seeds compiles its conditions into a model of its own, so that the cells the
    // quantifiers add keep the states small.
    constexpr uint32_t batch = 50;
    struct Condition
    {
        std::string text;
        ExpressionRef f;
        bool single;
        std::vector<WideGenerator::Limit> limits;
    };
    size_t points = 0;
    size_t ends = 0;
    size_t neighbours = 0;
    size_t figures = 0;
    for (uint32_t first = 1; first <= wideSeeds; first += batch) {
        const uint32_t last = std::min(first + batch - 1, wideSeeds);
        auto m = smctest::compile(model);
        // The clocks run at the rates drawn below, which the model itself does not set.
        m->system->hasClockRates = true;
        // Conditions are compiled before any state is made (a quantifier adds the cell of its
        // variable to the model), so every valuation is drawn first.
        std::vector<Valuation> valuations(batch);
        std::vector<std::vector<Condition>> conditions(batch);
        for (uint32_t seed = first; seed <= last; ++seed) {
            std::mt19937_64 draw(seed * 2654435761u);
            valuations[seed - first] = drawValuation(draw);
            WideGenerator generate(seed * 40503u + 1, valuations[seed - first]);
            for (int n = 0; n < perSeed; ++n) {
                const std::string text = generate.next();
                conditions[seed - first].push_back({text, m->formula(text), !generate.readsSums, generate.limits});
            }
        }
        auto initial = m->initial();
        RunStart start;
        start.prepare(m->system.get());
        Variable* i = m->system->findVariable("i");

        for (uint32_t seed = first; seed <= last; ++seed) {
            const Valuation& val = valuations[seed - first];
            SCOPED_TRACE("seed " + std::to_string(seed) + ": " + val.toString());
            std::unique_ptr<ConcreteState> state = startWithLive(*m, start, *initial, val.live);
            i->setValue(state.get(), val.i);
            const size_t clockCount = state->getClocks().count;
            ASSERT_LE(clockCount, static_cast<size_t>(Valuation::clocks));
            std::vector<double> rates(clockCount, 0.0);
            for (uint32_t k = 1; k < clockCount; ++k) {
                state->setClockValue(k, val.values[k]);
                rates[k] = val.rates[k];
            }
            std::vector<uint32_t> live;
            liveClocks(state.get(), live);
            // The band of a limit met at delay t by a value moving at `slope`, in delays.
            auto band = [&](double t, double slope) {
                double magnitude = 0.0;
                for (const uint32_t k : live) {
                    magnitude = std::max(magnitude, std::fabs(val.values[k] + rates[k] * std::max(t, 0.0)));
                }
                return std::max(1e-9, 1e-12 * magnitude) / std::fabs(slope);
            };
            // The slowest slope a constraint can have: 0.1 (a clock at rate 0.1, or a difference).
            constexpr double slowest = 0.1;
            for (const Condition& c : conditions[seed - first]) {
                SCOPED_TRACE(c.text);
                Expression& f = *c.f;
                auto holdsAfter = [&](double t) {
                    ConcreteState later(*state);
                    advanceClocks(&later, rates.data(), t);
                    return f.evaluate(&later) != 0;
                };
                CSDecorator window(atRates(state.get(), rates));
                const bool holdsNow = window.holds(f);
                const DelaySet& delays = window.delays();
                const std::string set = exactText(delays);
                ASSERT_EQ(holdsNow, f.evaluate(state.get()) != 0) << set;
                auto inSet = [&](double t) {
                    return std::any_of(delays.stretches().begin(), delays.stretches().end(),
                                       [t](const DelayStretch& s) { return s.contains(t); });
                };
                // The number of limits within whose band delay t lies.
                auto limitsNear = [&](double t) {
                    return std::count_if(c.limits.begin(), c.limits.end(), [&](const WideGenerator::Limit& l) {
                        return std::fabs(t - l.delay) <= band(l.delay, l.slope);
                    });
                };

                // Each end, where it is the limit of one constraint only, and one delay next to it
                // where its kind decides the test.
                std::vector<double> endPoints;
                for (const DelayStretch& s : delays.stretches()) {
                    for (const bool isStart : {true, false}) {
                        const double e = isStart ? s.start : s.end;
                        const bool open = isStart ? s.startOpen : s.endOpen;
                        if (!(e < DelayStretch::infinity) || (e == 0 && !open)) {
                            continue;
                        }
                        endPoints.push_back(e);
                        const auto near = limitsNear(e);
                        ASSERT_GT(near, 0) << "no limit is met near the " << (isStart ? "start " : "end ") << e
                                           << ", set " << set;
                        if (near > 1) {
                            continue;  // another limit within the band decides it
                        }
                        ASSERT_EQ(holdsAfter(e), !open)
                            << "at the " << (open ? "open " : "closed ") << (isStart ? "start " : "end ") << e
                            << ", set " << set;
                        ++ends;
                        if (!c.single) {
                            continue;
                        }
                        // Inside a closed end, outside an open one.
                        const double next =
                            isStart != open ? std::nextafter(e, DelayStretch::infinity) : std::nextafter(e, 0.0);
                        if (next < 0 || inSet(next) == open) {
                            continue;  // another stretch begins there
                        }
                        ASSERT_EQ(holdsAfter(next), !open)
                            << "at " << next << ", next to the " << (open ? "open " : "closed ")
                            << (isStart ? "start " : "end ") << e << ", set " << set;
                        ++neighbours;
                    }
                }

                // The answers a run draws (where two limits meet within their bands, a figure
                // may land where one of them is not yet, or no longer, met: see
                // FiguresAtLimitsWithinARoundingHold).
                const double until = window.holdsUntil();
                if (holdsNow && until < DelayStretch::infinity && limitsNear(until) <= 1) {
                    ASSERT_TRUE(holdsAfter(until)) << "holdsUntil " << until << ", set " << set;
                    ++figures;
                }
                const double from = window.firstHolds();
                if (!holdsNow && from >= 0 && limitsNear(from) <= 1) {
                    ASSERT_TRUE(holdsAfter(from)) << "firstHolds " << from << ", set " << set;
                    ++figures;
                }

                // Delays away from every end and every limit: around them, between them, past
                // them, a few at random.
                std::vector<double> probes;
                std::vector<double> anchors = endPoints;
                for (const WideGenerator::Limit& l : c.limits) {
                    if (l.delay >= 0 && l.delay < 1e12) {
                        anchors.push_back(l.delay);
                    }
                }
                double far = 10.0;
                for (const double e : anchors) {
                    const double b = band(e, slowest);
                    for (const double k : {2.0, 64.0, 4096.0}) {
                        probes.push_back(e - k * b);
                        probes.push_back(e + k * b);
                    }
                    far = std::max(far, 2 * e + 10);
                }
                anchors.push_back(0.0);
                std::sort(anchors.begin(), anchors.end());
                for (size_t k = 0; k + 1 < anchors.size(); ++k) {
                    probes.push_back(anchors[k] + (anchors[k + 1] - anchors[k]) / 2);
                }
                probes.push_back(far);
                std::mt19937_64 pick(seed);
                for (int k = 0; k < 4; ++k) {
                    probes.push_back(unit(pick) * far);
                    probes.push_back(unit(pick) * 4);
                }
                for (const double t : probes) {
                    if (!(t >= 0) || limitsNear(t) > 0 ||
                        std::any_of(endPoints.begin(), endPoints.end(),
                                    [&](double e) { return std::fabs(t - e) <= band(e, slowest); })) {
                        continue;
                    }
                    ASSERT_EQ(inSet(t), holdsAfter(t)) << "at delay " << t << ", set " << set;
                    ++points;
                }
            }
        }
    }
    EXPECT_GT(points, 100 * wideSeeds);
    EXPECT_GT(ends, 5 * wideSeeds);
    EXPECT_GT(neighbours, wideSeeds);
    EXPECT_GT(figures, 4 * wideSeeds);
}

// ---- Fine steps ---------------------------------------------------------------------------------

// The invariant's bound is not whole, so every delay step of a run is a fine one: no longer than
// the discretisation step, each clock then snapped to the multiples of the step. The rates of y,
// z and each W's clock v come from the data (an index into R each).
const char* fineModel =
    "dynamic W(const int d);\n"
    "clock x, y, z;\n"
    "const double R[12] = {0.0, 0.5, 1.0, 2.0, 2.25, 7.0, 0.33333333333333331, 10.0, 3.0, 1.5, 0.1, 1.0};\n"
    "int ry, rz, rw0, rw1, rw2;\n"
    "process W(const int d) { clock v; state A { v' == (d == 0 ? R[rw0] : d == 1 ? R[rw1] : R[rw2]) }; init A; }\n"
    "process P() { state S0, S1, S2, S3 { x <= 100000.5 && y' == R[ry] && z' == R[rz] }; init S0;\n"
    "  trans S0 -> S1 { assign spawn W(0); }, S1 -> S2 { assign spawn W(1); },\n"
    "        S2 -> S3 { assign spawn W(2); }; }\n"
    "system P;";

#if defined(__SANITIZE_ADDRESS__)
constexpr int fineCases = 2000;
#else
constexpr int fineCases = 4000;
#endif

// One run of fine steps: the step, its clock values and rates, and a goal that becomes true by
// waiting exactly when a whole number of steps has passed.
struct FineCase
{
    double grid = 0.01;
    int live = 0;
    // Indices into R: y, z, then W(0), W(1) and W(2).
    int rate[5] = {};
    // Per clock number: x, y and z, then v of W(0), W(1) and W(2).
    double values[Valuation::clocks] = {};
    // The step after which the goal first holds on the grid, as drawn.
    int target = 1;
    std::string goal;

    std::string toString() const
    {
        std::ostringstream out;
        out.precision(17);
        out << "step " << grid << ", live " << live << ", rates y " << rate[0] << " z " << rate[1] << " W " << rate[2]
            << " " << rate[3] << " " << rate[4];
        for (int k = 1; k < Valuation::clocks; ++k) {
            out << ", clock " << k << " at " << values[k];
        }
        return out.str() + ", goal " + goal;
    }
};

// The start state of a case: P in S3 with the first `live` processes spawned, the rates and the
// clock values set.
std::unique_ptr<ConcreteState> fineStart(smctest::Model& m, RunStart& start, const ConcreteState& initial,
                                         const FineCase& c)
{
    std::unique_ptr<ConcreteState> state = startWithLive(m, start, initial, c.live);
    const Process* p = m.process("P");
    state->setLocation(static_cast<uint32_t>(p->getNumber()), m.location("P", "S3"));
    const char* const names[] = {"ry", "rz", "rw0", "rw1", "rw2"};
    for (int k = 0; k < 5; ++k) {
        m.system->findVariable(names[k])->setValue(state.get(), c.rate[k]);
    }
    for (uint32_t k = 1; k < state->getClocks().count && k < Valuation::clocks; ++k) {
        state->setClockValue(k, c.values[k]);
    }
    return state;
}

// Runs delay steps from the state until one stops on the goal, which first holds after `first`
// whole steps; what went wrong, or nothing.
std::string runOnGrid(smctest::Model& m, Expression& goal, ConcreteState& state, const FineCase& c, int first)
{
    ConcreteDelay delay{false};
    smctest::SuccessorRecorder sink;
    smctest::StateRecorder query;
    std::string feedback;
    double lastDelay = -1;
    double grid = c.grid;
    bool aborted = false;
    bool deadlocked = false;
    bool stopMet = false;
    delay.setProperty(PROPERTY_SYSTEM, m.system.get());
    delay.setProperty(PROPERTY_FEEDBACK, &feedback);
    delay.setProperty(PROPERTY_SMCDELAYVARIABLE, &lastDelay);
    delay.setProperty(PROPERTY_DELTATIME, &grid);
    delay.setProperty(PROPERTY_EXPRESSION, &goal);
    delay.aborted = &aborted;
    delay.deadlocked = &deadlocked;
    delay.stopConditionMet = &stopMet;
    delay.querySink = &query;
    delay.connect(&sink);
    delay.resetRun();

    for (int steps = 1; steps <= first; ++steps) {
        // What the step starts from, told when it goes wrong: the clock values and the goal's set.
        std::vector<double> rates;
        computeClockRates(&state, rates);
        std::ostringstream before;
        before.precision(17);
        for (uint32_t k = 1; k < state.getClocks().count; ++k) {
            before << "clock " << k << " at " << state.clockValue(k) << " rate " << rates[k] << ", ";
        }
        CSDecorator window(atRates(&state, rates));
        window.holds(goal);
        before << "the goal's set" << exactText(window.delays());

        delay.put(&state);
        std::ostringstream out;
        out.precision(17);
        out << "step " << steps << " of " << first << ", delay " << lastDelay << ": ";
        if (aborted) {
            return out.str() + "aborted: " + feedback;
        }
        if (!query.clocks.empty()) {
            // Stopped on the goal: it holds there.
            const bool holds = goal.evaluate(&state) != 0;
            return holds ? "" : out.str() + "stopped where the goal fails; before: " + before.str();
        }
        if (lastDelay != c.grid) {
            return out.str() + "not a whole step; before: " + before.str();
        }
        if (goal.evaluate(&state) != 0) {
            return out.str() + "the goal holds where the step ends, and the run goes on; before: " + before.str();
        }
    }
    return "the goal first holds after " + std::to_string(first) + " steps; the run took them all";
}

// A goal that becomes true by waiting, met after a whole number of fine steps, is reported by the
// run where it first holds: every delay step of the run is one step long, or ends earlier where
// the goal starts to hold, and the run reports the goal as soon as a delay ends on a state where
// it holds (a goal that holds where a step ends and is not reported there is lost: the state
// goes on to the transition step). The goals compare a clock, a difference of clocks or the sum
// over the live processes with the value it has after the drawn number of steps (or the double
// just before or after it for a strict bound), so that it first holds there or a little earlier;
// steps and rates whole and not, clocks on the grid of the step and off it. Equalities on
// differences and sums, and differences and sums of large clocks, are left to
// FiguresAtLimitsWithinARoundingHold.
TEST(DelaySetProperty, AGoalMetWhereAFineStepEndsIsReportedThere)
{
    auto m = smctest::compile(fineModel);
    static const double grids[] = {0.01, 0.1, 0.25, 0.05, 1.0 / 64, 0.3};
    static const char* const values[] = {"y", "y - z", "z - y", "(sum (u : W) u.v)"};
    std::vector<FineCase> cases(fineCases);
    {
        // The goals' limits: the values after the drawn number of steps, read on states made
        // before the goals are compiled (a sum over the processes adds a cell to the model).
        auto initial = m->initial();
        RunStart start;
        start.prepare(m->system.get());
        std::mt19937_64 random(20240611);
        auto below = [&](int n) { return static_cast<int>(random() % static_cast<uint64_t>(n)); };
        for (FineCase& c : cases) {
            for (;;) {
                c.grid = grids[below(6)];
                c.live = below(4);
                for (int& r : c.rate) {
                    r = below(12);
                }
                const int kind = below(4);
                const bool large = kind == 0 && below(2) == 0;
                for (int k = 2; k < Valuation::clocks; ++k) {
                    switch (below(3)) {
                    case 0:
                        c.values[k] = unit(random) * (large ? 0x1p30 : 10.0);
                        break;
                    case 1:
                        c.values[k] = c.grid * below(large ? 1 << 30 : 1000);
                        break;
                    default:
                        c.values[k] = std::floor(unit(random) * (large ? 0x1p30 : 10.0));
                        break;
                    }
                }
                c.target = 1 + below(40);
                std::unique_ptr<ConcreteState> state = fineStart(*m, start, *initial, c);
                std::vector<double> rates;
                computeClockRates(state.get(), rates);
                // The value the goal reads, as the state reads it, and its slope.
                auto value = [&](const ConcreteState& s) {
                    const uint32_t summed[] = {4, 5, 6};
                    const ExactSum read[] = {s.difference(2, 0).value, s.difference(2, 3).value,
                                             s.difference(3, 2).value,
                                             clockSumAt(s.getClocks(), summed, static_cast<size_t>(c.live),
                                                        static_cast<size_t>(c.live), s.now())
                                                 .value};
                    return read[kind];
                };
                double slope = 0.0;
                for (int k = 0; k < c.live; ++k) {
                    slope += rates[static_cast<size_t>(4 + k)];
                }
                const double slopes[] = {rates[2], rates[2] - rates[3], rates[3] - rates[2], slope};
                if (slopes[kind] == 0) {
                    continue;  // waiting does not change it: draw again
                }
                for (int k = 0; k < c.target; ++k) {
                    advanceOnGrid(state.get(), rates.data(), c.grid);
                }
                // The goal's limit is a double: the reading there, or the double next to it on the
                // side the reading has passed.
                const ExactSum reached = value(*state);
                const bool up = slopes[kind] > 0;
                const double away = up ? -DelayStretch::infinity : DelayStretch::infinity;
                std::string op = up ? " >= " : " <= ";
                double limit = (up ? reached.lo < 0 : reached.lo > 0) ? std::nextafter(reached.hi, away) : reached.hi;
                // A strict bound holds beyond the tolerance of its non-strict twin.
                const double tolerance = boundTolerance(slopes[kind], state->now());
                switch (below(kind == 0 ? 3 : 2)) {
                case 0:
                    break;
                case 1:
                    op = up ? " > " : " < ";
                    limit = up ? limit - tolerance : limit + tolerance;
                    for (int k = 0; k < 2; ++k) {
                        limit = std::nextafter(limit, away);
                    }
                    break;
                default:
                    if (std::fabs(reached.lo) > tolerance) {
                        continue;  // no double lies within the tolerance of the reading: draw again
                    }
                    op = " == ";
                    limit = reached.hi;
                    break;
                }
                c.goal = values[kind] + op + literal(limit, false);
                break;
            }
        }
    }
    std::vector<ExpressionRef> goals;
    for (const FineCase& c : cases) {
        goals.push_back(m->formula(c.goal));
    }
    auto initial = m->initial();
    RunStart start;
    start.prepare(m->system.get());

    for (size_t n = 0; n < cases.size(); ++n) {
        const FineCase& c = cases[n];
        SCOPED_TRACE("case " + std::to_string(n) + ": " + c.toString());
        Expression& goal = *goals[n];
        std::unique_ptr<ConcreteState> state = fineStart(*m, start, *initial, c);
        ASSERT_EQ(goal.evaluate(state.get()), 0) << "the goal holds before the run starts";
        // The first whole number of steps after which the goal holds.
        int first = 0;
        {
            std::vector<double> rates;
            computeClockRates(state.get(), rates);
            ConcreteState reference(*state);
            while (first < c.target && goal.evaluate(&reference) == 0) {
                advanceOnGrid(&reference, rates.data(), c.grid);
                ++first;
            }
            ASSERT_NE(goal.evaluate(&reference), 0) << "the goal does not hold after " << c.target << " steps";
        }
        ASSERT_EQ(runOnGrid(*m, goal, *state, c, first), "");
    }
}

// Where rounding meets a limit: what the window or the run answers holds on the state's own test.
// - A non-strict limit within 1e-10 of a whole number (and not within the tolerance of it): the
//   clock advanced to the limit would snap to the whole number and miss it, so the window asks the
//   state there.
// - A clock set within 1e-10 of a whole number: it stays where it was set until it moves.
// - A large clock moves by less than its own ulp over a short delay: its reading moves all the
//   same, so a strict bound fails until the open start (holds until the open end) the window
//   computed, also where another constraint of a conjunction puts the stretch's figure.
// - Fine steps: a goal that holds where a step ends, which the window's estimate puts a rounding
//   later: a sum of large clocks. The run asks the state where each fine step ends.
TEST(DelaySetProperty, FiguresAtLimitsWithinARoundingHold)
{
    struct Case
    {
        const char* name;
        // Clock values and rates of x, y and z.
        double values[3];
        double rates[3];
        const char* condition;
    };
    const Case cases[] = {
        {"non-strict start within the snap", {0, 0, 0}, {1, 1, 1}, "x >= 1.000000000005"},
        {"non-strict end within the snap", {0, 0, 0}, {1, 1, 1}, "x <= 0.99999999999"},
        {"a clock set just below a whole number", {0, 0x1.ffffffffffp+0, 0}, {1, 0.5, 1}, "y < 2"},
        {"an open start a large clock has not passed", {268435456.25, 0, 0}, {1, 1, 1},
         "x > 268435456.5 && y >= 0.25000001"},
        {"an open end a large clock has passed", {268435456.25, 0, 0}, {1, 1, 1},
         "x < 268435456.5 && y <= 0.24999999"},
    };
    auto m = smctest::compile(model);
    // The clocks run at the rates drawn below, which the model itself does not set.
    m->system->hasClockRates = true;
    std::vector<ExpressionRef> formulas;
    for (const Case& c : cases) {
        formulas.push_back(m->formula(c.condition));
    }
    auto initial = m->initial();
    RunStart start;
    start.prepare(m->system.get());
    for (size_t n = 0; n < std::size(cases); ++n) {
        const Case& c = cases[n];
        SCOPED_TRACE(std::string(c.name) + ": " + c.condition);
        std::unique_ptr<ConcreteState> state = startWithLive(*m, start, *initial, 0);
        std::vector<double> rates(state->getClocks().count, 1.0);
        for (uint32_t k = 1; k <= 3; ++k) {
            state->setClockValue(k, c.values[k - 1]);
            rates[k] = c.rates[k - 1];
        }
        CSDecorator window(atRates(state.get(), rates));
        const bool holdsNow = window.holds(*formulas[n]);
        const double figure = holdsNow ? window.holdsUntil() : window.firstHolds();
        ASSERT_GE(figure, 0.0) << exactText(window.delays());
        auto later = std::make_unique<ConcreteState>(*state);
        advanceClocks(later.get(), rates.data(), figure);
        EXPECT_NE(formulas[n]->evaluate(later.get()), 0)
            << (holdsNow ? "holdsUntil " : "firstHolds ") << figure << ", set " << exactText(window.delays());
    }

    // Fine steps: the goal holds after one step from the state given.
    struct FineGoal
    {
        const char* name;
        FineCase start;
    };
    FineGoal goals[1];
    goals[0].name = "a sum of large clocks";
    goals[0].start.grid = 0.05;
    goals[0].start.live = 3;
    goals[0].start.rate[2] = 0;
    goals[0].start.rate[3] = 0;
    goals[0].start.rate[4] = 10;  // 0.1
    goals[0].start.values[4] = 40;
    goals[0].start.values[5] = 901545513.56328475;
    goals[0].start.values[6] = 1039095662.5960867;
    goals[0].start.goal = "(sum (u : W) u.v) >= 1940641216.1643715";
    auto fine = smctest::compile(fineModel);
    std::vector<ExpressionRef> compiled;
    for (const FineGoal& g : goals) {
        compiled.push_back(fine->formula(g.start.goal));
    }
    auto fineInitial = fine->initial();
    RunStart fineRuns;
    fineRuns.prepare(fine->system.get());
    for (size_t n = 0; n < std::size(goals); ++n) {
        const FineGoal& g = goals[n];
        SCOPED_TRACE(std::string(g.name) + ": " + g.start.toString());
        std::unique_ptr<ConcreteState> state = fineStart(*fine, fineRuns, *fineInitial, g.start);
        std::vector<double> rates;
        computeClockRates(state.get(), rates);
        ConcreteState reference(*state);
        advanceOnGrid(&reference, rates.data(), g.start.grid);
        ASSERT_EQ(compiled[n]->evaluate(state.get()), 0);
        ASSERT_NE(compiled[n]->evaluate(&reference), 0);
        EXPECT_EQ(runOnGrid(*fine, *compiled[n], *state, g.start, 1), "");
    }
}

}  // namespace
