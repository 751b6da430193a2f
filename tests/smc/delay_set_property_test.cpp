// The delay set of a random condition against the condition itself: at every delay looked at,
// the set holds exactly where evaluating the condition on the state with its clocks advanced by
// that delay says it holds. Conditions mix every connective, strict and non-strict bounds that
// meet or never hold, conditions on data, differences of clocks, fractional bounds, clocks at
// rates 0, 1 and 2, and quantifiers over 0 to 3 live processes, nested to depth 3, whose bodies
// bound the processes' clocks by their parameters. The same conditions compiled with members
// read by the byte-code machine give bit for bit the sets, answers and errors of those read
// directly (whose quantifiers keep each process's constraints between evaluations).

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/program_expression.h"
#include "runtime/system.h"
#include "runtime/variable.h"
#include "smc/run_start.h"
#include "smc/window_decorator.h"
#include "smc_fixture.h"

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

// The state with its clocks advanced by t at their rates.
std::unique_ptr<ConcreteState> advanced(const ConcreteState& state, const std::vector<double>& rates, double t)
{
    auto later = std::make_unique<ConcreteState>(state);
    for (uint32_t k = 1; k < rates.size(); ++k) {
        later->setClockValue(k, state.getClocks().values[k] + rates[k] * t);
    }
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
            clocks += ", clock " + std::to_string(k) + " at " + std::to_string(state->getClocks().values[k]) + " rate " +
                      std::to_string(rates[k]);
        }
        SCOPED_TRACE(clocks);
        for (const auto& [text, f] : formulas[seed]) {
            SCOPED_TRACE(text);
            CSDecorator window(state.get(), rates.data());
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
        CountingWindow window(state, rates.data());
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
            CountingWindow counted(state.get(), rates.data());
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
        {"x < 2 || x > 4 || y >= 3", "[0,1) [2,inf)", false},                    // the third read from 1 on
        {"!(x >= 2 && x <= 4)", "[0,1) (3,inf)", false},                         // negated conjunction
        {"y < 0 || x < 0", "{}", true},                                          // no part ever holds
        {"(x > 5 && x < 3 && y < 0) || y < 0", "{}", false},                     // empty before y < 0 is read
        {"x >= 1 || z - y > 5", "[0,inf)", false},                               // decided by the first part
        {"x - y < 0 || (y <= 3 && z >= 1) || z - x > -1", "[1,2]", false},       // a conjunction as a part
        {"exists (w : W) (w.v <= 10 / w.d)", raises, false},                     // W(0) reached now
        {"exists (w : W) (w.d > 0 && w.v <= 10 / w.d)", "[0,10]", false},        // W(0) never reached
        {"x <= 2 || exists (w : W) (w.v <= 10 / w.d)", "[0,inf)", false},        // reached from 1 on: open
        {"x > 2 || exists (w : W) (w.v <= 10 / w.d)", raises, false},            // reached now
        {"x <= 2 || x > 2 || exists (w : W) (w.v <= 10 / w.d)", "[0,inf)", false},  // not reached
        {"exists (w : W) (w.v <= 10 / (2 - w.d))", "[0,inf)", false},            // W(2) from 10 on: open
        {"exists (w : W) (w.v >= 10 / (2 - w.d))", raises, false},               // W(2) reached now
        {"!forall (w : W) (w.v < 10 / (2 - w.d))", raises, false},               // the same, negated
        {"x >= 3 && exists (w : W) (w.v <= 10 / (w.d - 2) + 20)", "[2,inf)", false},  // W(2) from 15 on: open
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
            CSDecorator window(state.get(), rates.data());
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

}  // namespace
