// The pool of a dynamic template's processes: a process that has ended stands for a later spawn
// whose arguments give it the same layout, and is then in every respect the process a new
// compilation for these arguments makes; only processes of different layouts are kept apart.

#include <gtest/gtest.h>

#include "compile_helpers.h"
#include "runtime/exceptions.h"
#include "runtime/location.h"
#include "runtime/process.h"
#include "runtime/state_decorators.h"
#include "spawner.h"

using namespace compiler_test;

// W(first) is spawned and ends; W(second) then takes its place. The process and the state are
// what a spawn of W(second) on a fresh model gives: every initial value, range, constant, start
// value of a clock or a double, range of a function's frame, and the names.
TEST(SpawnReuse, AReusedProcessIsWhatAFreshCompilationMakes)
{
    struct Case
    {
        const char* name;
        std::string model;
        std::vector<int32_t> first;
        std::vector<int32_t> second;
    };
    const Case cases[] = {
        {"initial values", spawnModel("const int n", "int k = n * 10; bool b = n > 1; double d = n * 0.5;\n"
                                                     "clock y = n * 1.0; meta int m = n; state A; init A;"),
         {1}, {2}},
        {"ranges", spawnModel("const int n", "int[0,n] k; int[n, n + 5] j = n + 1; state A; init A;"), {1}, {3}},
        {"narrower range", spawnModel("const int n", "int[0,n] k = 1; state A; init A;"), {3}, {1}},
        {"constants", spawnModel("const int n", "const int c = n * 2; const int d = c + 1; const double e = n * 0.25;\n"
                                                "int[0, d] r = c; state A; init A;"),
         {1}, {4}},
        {"constants from functions", spawnModel("const int n", "int f(int x) { return x + n; } const int c = f(2);\n"
                                                               "int[0, c] r = c; state A; init A;"),
         {1}, {5}},
        {"records and arrays", spawnModel("const int n", "Rec r = {n, true}; int v[3] = {n, n + 1, n + 2};\n"
                                                         "bool bits[2] = {n > 1, true}; state A; init A;",
                                          "typedef struct { int[0,10] a; bool b; } Rec;\n"),
         {1}, {2}},
        {"ranges of a function's frame", spawnModel("const int n", "int[0,n] g() { int[0, n + 1] t = n; return t - 1; }\n"
                                                                    "state A; init A; trans A -> A { assign h = g(); };"),
         {2}, {6}},
        {"global constants", spawnModel("const int n", "int[0, N * n] k = N * n; state A; init A;", "const int N = 70000;\n"),
         {1}, {3}},
        {"two parameters", spawnModel("const int n, const int id", "int mine = id; int a[n]; int[0,n] k = n; state A; init A;"),
         {2, 7}, {2, 8}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Spawner reused(k.model);
        reused.end(reused.spawn(k.first));
        reused.spawn(k.second);
        EXPECT_EQ(reused.compiled(), 1u) << "the ended process is not taken again";
        Spawner fresh(k.model);
        fresh.spawn(k.second);
        EXPECT_EQ(describe(reused), describe(fresh));
    }
}

// Start values that are not whole numbers: a spawned clock or double starts at its own value,
// whether the process is new or taken from the pool.
TEST(SpawnReuse, ClocksAndDoublesStartAtTheirFractionalValues)
{
    Spawner s(spawnModel("const int n", "clock y = n * 0.5; double d = n * 0.25; state A; init A;"));
    const auto startOf = [&](Process& process, const char* member) {
        for (const base::RefPtr<Variable>& variable : s.c.system->getExtraVariables()) {
            if (variable->getName() == process.getName() + "." + member) {
                return variable->getDoubleValue(s.state.get());
            }
        }
        ADD_FAILURE() << "no " << member << " in " << process.getName();
        return -1.0;
    };
    Process& first = s.spawn({1});
    EXPECT_EQ(startOf(first, "y"), 0.5);
    EXPECT_EQ(startOf(first, "d"), 0.25);
    s.end(first);
    Process& reused = s.spawn({3});
    ASSERT_EQ(s.compiled(), 1u);
    EXPECT_EQ(startOf(reused, "y"), 1.5);
    EXPECT_EQ(startOf(reused, "d"), 0.75);
}

// What a new compilation refuses (an initial value outside a range that the arguments give), a
// reused process refuses alike, at the same position; the process stays in the pool, and a later
// spawn with arguments it can take gets it with its own values.
TEST(SpawnReuse, ErrorsAreThoseOfAFreshCompilation)
{
    const std::string model =
        spawnModel("const int n", "const int c = 10 / (n - 2); int[0, n] k = 2; state A; init A;");
    // The message and its line and column.
    auto error = [](Spawner& s, const std::vector<int32_t>& arguments) -> std::string {
        auto at = [&](const char* message, packed_span_t span) {
            const auto start = static_cast<uint32_t>(span & 0xffffffffu);
            const ZOLT::position_t& line = s.c.model->findPosition(start);
            return std::string(message) + " at " + std::to_string(line.line) + ":" +
                   std::to_string(start - line.position);
        };
        try {
            s.spawn(arguments);
        } catch (const CompileError& e) {
            return at(e.what(), e.getPosition());
        } catch (const CannotEvaluateExpression& e) {
            return at(e.what(), e.getPosition());
        }
        return "none";
    };
    for (const int32_t refused : {1, 2}) {
        SCOPED_TRACE(refused);
        Spawner reused(model);
        reused.end(reused.spawn({3}));
        Spawner fresh(model);
        const std::string expected = error(fresh, {refused});
        EXPECT_NE(expected, "none");
        EXPECT_EQ(error(reused, {refused}), expected);
        EXPECT_EQ(reused.table[0].liveCount, 0);
        EXPECT_EQ(reused.compiled(), 1u);

        Process& again = reused.spawn({4});
        EXPECT_EQ(reused.compiled(), 1u);
        EXPECT_EQ(again.getName(), "W(4)");
        EXPECT_EQ(reused.c.variable("W(4).k")->getUpperBound(), 4);
    }
}

// A spawn with ever new ids compiles only as many processes as are live at once; where the ids
// also size an array, one more process per size, and a spawn takes the ended process of its
// layout with the lowest number.
TEST(SpawnReuse, ThePoolHoldsOneProcessPerLayoutAndLiveProcess)
{
    {
        SCOPED_TRACE("initial value from the id");
        Spawner s(spawnModel("const int id", "int mine = id; clock y; state A; init A;"));
        std::vector<Process*> live;
        for (int32_t id = 0; id < 1000; ++id) {
            live.push_back(&s.spawn({id}));
            if (live.size() == 3) {
                s.end(*live.front());
                live.erase(live.begin());
            }
        }
        EXPECT_EQ(s.compiled(), 3u);
        EXPECT_EQ(s.c.variable("W(999).mine")->getInitialValue(), 999);
    }
    {
        SCOPED_TRACE("array sized by the id");
        Spawner s(spawnModel("const int id", "int mine = id; int a[1 + id % 4]; state A; init A;"));
        for (int32_t id = 0; id < 1000; ++id) {
            s.end(s.spawn({id}));
        }
        EXPECT_EQ(s.compiled(), 4u);
        for (int32_t id = 0; id < 8; ++id) {
            Process& p = s.spawn({id});
            // The processes were compiled for ids 0 to 3, in that order.
            EXPECT_EQ(p.getNumber(), s.c.system->getDynamicProcesses()[static_cast<size_t>(id % 4)]->getNumber());
            s.end(p);
        }
        EXPECT_EQ(s.compiled(), 4u);
    }
    {
        SCOPED_TRACE("lowest number first");
        Spawner s(spawnModel("const int id", "int mine = id; state A; init A;"));
        Process& first = s.spawn({1});
        Process& second = s.spawn({2});
        s.end(second);
        s.end(first);
        EXPECT_EQ(s.spawn({3}).getNumber(), first.getNumber());
        EXPECT_EQ(s.spawn({4}).getNumber(), second.getNumber());
        EXPECT_EQ(s.compiled(), 2u);
    }
    {
        SCOPED_TRACE("lowest number of the layout, also where a later process holds the arguments");
        Spawner s(spawnModel("const int id", "int mine = id; int a[1 + id % 2]; state A; init A;"));
        Process& zero = s.spawn({0});
        Process& one = s.spawn({1});
        Process& two = s.spawn({2});
        EXPECT_EQ(s.compiled(), 3u);
        s.end(two);
        s.end(one);
        s.end(zero);
        Process& again = s.spawn({2});
        EXPECT_EQ(again.getNumber(), zero.getNumber());
        EXPECT_EQ(again.getName(), "W(2)");
        EXPECT_EQ(s.c.variable("W(2).mine")->getInitialValue(), 2);
        EXPECT_EQ(s.spawn({5}).getNumber(), one.getNumber());
        EXPECT_EQ(s.spawn({4}).getNumber(), two.getNumber());
        EXPECT_EQ(s.compiled(), 3u);
    }
}

// A rate a spawned process folds from its arguments (a template's constant computed from its
// parameter) is the process's own: a spawn with another value takes an ended process whose rate
// was a number of the same kind (whole or not) and runs at its own rate; only a number of the
// other kind needs another process.
TEST(SpawnReuse, FoldedRatesFollowTheArgumentsOfTheSpawn)
{
    Spawner s(spawnModel("const int id", "const double R = id * 0.5; clock y; state A { y' == R }; init A;"));
    const auto rateOf = [](const Process& process) {
        const std::vector<Location::ClockRate>& rates = process.getLocation(0)->getClockRates();
        EXPECT_EQ(rates.size(), 1u);
        const auto* rate = dynamic_cast<const DoubleConstant*>(rates.front().rate.get());
        EXPECT_NE(rate, nullptr);
        return std::pair{rate == nullptr ? -1.0 : rate->getValue(),
                         rates.front().fixedClock >= 0 ? rates.front().fixedRate : -1.0};
    };
    for (int32_t id = 1; id <= 200; ++id) {
        SCOPED_TRACE("id " + std::to_string(id));
        Process& p = s.spawn({id});
        const auto [rate, fixed] = rateOf(p);
        EXPECT_EQ(rate, id * 0.5);
        if (fixed >= 0.0) {
            EXPECT_EQ(fixed, id * 0.5);
        }
        s.end(p);
    }
    EXPECT_EQ(s.compiled(), 2u);
}

// A limit a spawned process reads from its own parameter or constant is its own: a spawn with
// another value takes an ended process where the reading writes a limit of the same kind (a whole
// number, or nothing where it is not whole), and the process then holds what a fresh compilation
// for its arguments holds.
TEST(SpawnReuse, FoldedLimitsFollowTheArgumentsOfTheSpawn)
{
    const std::string model =
        spawnModel("const int id", "const double H = id * 0.5; clock y; state A { y <= H && y <= id * 2.0 }, B;\n"
                                   "init A; trans A -> B { guard y >= id * 1.0 && h >= 0; }, A -> B { guard y == H; },\n"
                                   "  A -> B { guard 1.0 * id > y; };");
    Spawner reused(model);
    for (const int32_t id : {2, 4, 10, 6, 4}) {
        SCOPED_TRACE("id " + std::to_string(id));
        Spawner fresh(model);
        fresh.spawn({id});
        Process& p = reused.spawn({id});
        EXPECT_EQ(describe(reused), describe(fresh));
        reused.end(p);
    }
    EXPECT_EQ(reused.compiled(), 1u);
    for (int32_t id = 1; id <= 100; ++id) {
        reused.end(reused.spawn({id}));
    }
    EXPECT_EQ(reused.compiled(), 2u);
}

// A spawn that takes an ended process holds the limits a fresh compilation for its arguments holds,
// whichever limits the process held before: the same whole limit, another one, one of the other
// kind (whole or not, each kind a process of its own) and back. A whole limit that a name or a fold
// gives is a fixed clock constraint in an invariant, as its literal twin is; one that no argument
// reaches is the same for every process, and the reuses compile nothing more.
TEST(SpawnReuse, TakenProcessesHoldTheLimitsOfTheirArguments)
{
    struct Case
    {
        const char* name;
        std::string model;
        std::vector<int32_t> ids;
        size_t compiled;
    };
    const Case cases[] = {
        {"a named constant no argument reaches", fixture("pool_named_limit.xta"), {1, 2, 3}, 1},
        {"whole and not whole in turn", fixture("pool_limit_alternating.xta"), {1, 2, 3, 4, 5, 7, 6}, 2},
        {"a remainder of the parameter", fixture("spawn_param_remainder_limit.xta"), {1, 2, 3, 4, 1, 3}, 1},
        {"limits in invariants and guards, named, folded and through a call",
         spawnModel("const int id",
                    "const double H = id * 0.5; clock y; state A { y <= H && y <= id * 2.0 }, B;\n"
                    "init A; trans A -> B { guard y >= id * 1.0 && h >= 0; }, A -> B { guard y == H; },\n"
                    "  A -> B { guard 1.0 * id > y; }, A -> B { guard y >= fabs(id * 1.0); };"),
         {2, 4, 3, 10, 5, 6, 2, 7, 4}, 2},
        {"integer limits named, from the parameter, and beside a constant no argument reaches",
         spawnModel("const int id", "const int M = id * 2; const int K = 3; clock y;\n"
                                    "state A { y <= M && y <= id + K }, B; init A;\n"
                                    "trans A -> B { guard y >= M - 1 && y > id % 3; }, A -> B { guard y >= K; };"),
         {2, 4, 3, 10, 5, 2}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Spawner reused(c.model);
        for (const int32_t id : c.ids) {
            SCOPED_TRACE("id " + std::to_string(id));
            Spawner fresh(c.model);
            const std::string expected = limits(fresh, fresh.spawn({id}));
            Process& p = reused.spawn({id});
            EXPECT_EQ(limits(reused, p), expected);
            reused.end(p);
        }
        EXPECT_EQ(reused.compiled(), c.compiled);
    }
    // The invariant and the guard of a named or folded whole limit, written with doubles or with
    // integers, are fixed constraints, as their literal twins are.
    for (const char* name : {"pool_named_limit.xta", "spawn_param_remainder_limit.xta", "pool_named_int_limit.xta",
                             "spawn_param_remainder_limit_twin.xta"}) {
        SCOPED_TRACE(name);
        Spawner s(fixture(name));
        s.end(s.spawn({2}));
        Process& p = s.spawn({3});
        size_t n = 0;
        EXPECT_NE(p.getLocation(0)->getInvariant()->fixedConstraints(n), nullptr);
        EXPECT_NE(p.getEdges().front()->getClockGuard()->fixedConstraints(n), nullptr);
    }
}

// An integer limit that the arguments of some spawns give none for (one beyond the clock limits)
// makes a process of its own, whose constraint raises that where it is read; the others read theirs
// as a fixed constraint, also once taken from the pool again.
TEST(SpawnReuse, ArgumentsThatGiveNoIntegerLimitMakeAProcessOfTheirOwn)
{
    Spawner s(spawnModel("const int id", "const int M = id * 600000000; clock y, z; state A, B; init A;\n"
                                         "trans A -> B { guard y - z <= M; };"));
    for (const int32_t id : {1, 2, 1, 3, 1}) {
        SCOPED_TRACE(id);
        Process& p = s.spawn({id});
        Expression& guard = *p.getEdges().front()->getClockGuard();
        size_t n = 0;
        const dbm::clock_constraint_t* fixed = guard.fixedConstraints(n);
        if (id == 1) {
            ASSERT_NE(fixed, nullptr);
            EXPECT_EQ(dbm::boundValue(fixed[0].bound), 600000000);
        } else {
            EXPECT_EQ(fixed, nullptr);
            EXPECT_THROW(guard.evaluate(s.state.get()), CannotEvaluateExpression);
        }
        s.end(p);
    }
    EXPECT_EQ(s.compiled(), 2u);
}

namespace {

// Records the clock constraints an evaluation applies, passing them on.
class AppliedConstraints final : public StateDecorator
{
public:
    explicit AppliedConstraints(PublicState* state) : StateDecorator(state) {}
    bool constrain(const dbm::clock_constraint_t* constraints, size_t n) override
    {
        applied.insert(applied.end(), constraints, constraints + n);
        return StateDecorator::constrain(constraints, n);
    }
    std::vector<dbm::clock_constraint_t> applied;
};

std::vector<dbm::clock_constraint_t> given(Expression& condition, PublicState* state)
{
    size_t n = 0;
    const dbm::clock_constraint_t* constraints = condition.constraintsOn(state, n);
    return constraints != nullptr ? std::vector<dbm::clock_constraint_t>(constraints, constraints + n)
                                  : std::vector<dbm::clock_constraint_t>{};
}

}  // namespace

// The guards and invariants of a spawned process read its own clocks, and limits its arguments
// give: a random run reads them as the constraints they give on the state, which are exactly the
// ones their evaluation applies there, also for a process taken from the pool with other
// arguments, and however many it holds where a variable gives a limit.
TEST(SpawnReuse, TheConstraintsOfASpawnedProcessAreThoseItsEvaluationApplies)
{
    Spawner s(spawnModel("const int n", "int m = n; clock y, z, u, v, w; state A { y <= n && z <= 7 }, B; init A;\n"
                                         "trans A -> B { guard y >= n - 1 && y - z <= 2; }, B -> A { guard z > n; },\n"
                                         "A -> A { guard y >= m && z >= 1 && u <= m + 1 && v - w <= n && w < 9; };"));
    for (const int32_t n : {3, 5}) {
        SCOPED_TRACE(n);
        Process& process = s.spawn({n});
        size_t conditions = 0;
        auto check = [&](Expression& condition) {
            AppliedConstraints recorder(s.state.get());
            condition.evaluate(&recorder);
            const std::vector<dbm::clock_constraint_t> constraints = given(condition, s.state.get());
            ASSERT_FALSE(constraints.empty());
            ASSERT_EQ(constraints.size(), recorder.applied.size());
            for (size_t k = 0; k < constraints.size(); ++k) {
                EXPECT_EQ(constraints[k].i, recorder.applied[k].i);
                EXPECT_EQ(constraints[k].j, recorder.applied[k].j);
                EXPECT_EQ(constraints[k].bound, recorder.applied[k].bound);
            }
            ++conditions;
        };
        for (const base::RefPtr<Edge>& edge : process.getEdges()) {
            check(*edge->getClockGuard());
        }
        check(*process.getLocations()[0]->getInvariant());
        EXPECT_EQ(conditions, 4u);
        s.end(process);
    }
}
