// A pooled process taken again and again: the code that computes its values from the arguments is
// compiled at its first reuse and run at every later one, and each reuse must still give what a
// fresh compilation for its arguments gives, errors included.

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

#include "compile_helpers.h"
#include "runtime/process.h"
#include "spawner.h"

using namespace compiler_test;

namespace {

// The message of the error a spawn raised, or nothing.
template <typename Spawn>
std::optional<std::string> spawnError(Spawn&& spawn)
{
    try {
        spawn();
    } catch (const std::exception& error) {
        // Positions count from where the model's text lies among all texts read: only the message
        // can be compared between two compilations.
        return std::string(typeid(error).name()) + ": " + error.what();
    }
    return std::nullopt;
}

// The variables of the process, as the spawner's description gives them, by name.
std::string own(Spawner& s, const Process& process)
{
    const std::string prefix = process.getName() + ".";
    std::string lines;
    for (const base::RefPtr<Variable>& variable : s.c.system->getExtraVariables()) {
        if (!variable->getName().starts_with(prefix)) {
            continue;
        }
        std::ostringstream out;
        out << variable->getName() << " " << typeid(*variable).name() << " initial " << variable->getInitialValue()
            << " [" << variable->getLowerBound() << "," << variable->getUpperBound() << "]";
        if (auto* clock = dynamic_cast<ClockVariable*>(variable.get())) {
            out << " starts " << clock->getInitialDouble();
        }
        if (auto* value = dynamic_cast<FPVariable*>(variable.get())) {
            out << " starts " << value->getInitialDouble();
        }
        if (auto* meta = dynamic_cast<SystemMetaFPVariable*>(variable.get())) {
            out << " starts " << meta->getInitialDouble();
        }
        if (dynamic_cast<SystemMetaVariable*>(variable.get()) == nullptr) {
            out << " = " << variable->getValue(s.state.get()) << " / " << variable->getDoubleValue(s.state.get());
        }
        lines += out.str() + "\n";
    }
    return lines;
}

} // namespace

// W is spawned for each id of the sequence in turn and ended again, so that every spawn after the
// first takes an ended process. After each spawn everything the spawned processes hold equals
// what a fresh compilation of W for that id holds, and the spawn raises what it raises there.
TEST(SpawnRecompute, EveryReuseComputesWhatAFreshCompilationComputes)
{
    struct Case
    {
        const char* name;
        std::string body;
        std::vector<int32_t> ids;
        // Processes compiled once every id was spawned.
        size_t compiled;
    };
    const Case cases[] = {
        {"initial values, ranges and constants",
         "const int k = id + 3; int mine = id * 2; int[0, id] a[3]; int[id, id + 2] b = id + 1; int c[2] = {k, id % 3};"
         " state A; init A;",
         {1, 2, 5, 3, 9, 1}, 1},
        {"doubles and clocks", "double d = id * 0.25; clock y = id * 0.5; meta double m = id / 4.0; state A; init A;",
         {1, 4, 2, 7}, 1},
        {"the range of a frame variable",
         "int g(int v) { int[0, id + 1] t = v; return t; } int mine = 0; state A; init A;"
         " trans A -> A { assign mine = g(id); };",
         {1, 3, 2, 6}, 1},
        {"two layouts taken in turn", "int mine = id * 3; int[0, id] a[1 + id % 2]; state A; init A;",
         {0, 1, 2, 3, 4, 5, 6}, 2},
        {"an initial value out of its range at the last reuse", "int[0, 10] v = id; state A; init A;",
         {1, 2, 3, 20}, 1},
        {"a division by zero at a reuse", "int q = 12 / (id - 4); state A; init A;", {1, 2, 3, 4, 5}, 1},
        // The cells of an array are checked against its range and set in one pass: a default
        // value moves with the range (0, or the lower end where 0 is outside).
        {"ranged arrays at their default values", "int[0, 1 + id % 4] a[64]; int[id - 2, id] b[5]; state A; init A;",
         {0, 1, 2, 3, 5, 1, 4}, 1},
        {"a ranged array's listed values against its new range", "int[id, 5] a[4] = {1, 3, 5, 4}; state A; init A;",
         {0, 1, 2, 1, 0, 6}, 1},
        {"an array whose range empties at a reuse", "int[id, 3] a[3]; state A; init A;", {1, 2, 3, 4, 0}, 1},
        {"bool, constant and meta arrays",
         "bool f[3] = {id > 1, true, id % 2 == 0}; const int c[3] = {id, id + 1, 7};"
         " const bool t[2] = {id > 2, false}; meta int[0, id] m[2]; state A; init A;",
         {1, 2, 3, 4, 1}, 1},
        {"arrays of arrays and of records",
         "int[0, id] g[2][3]; struct { int[id, id + 4] x; bool b; } r[2] = {{id + 1, true}, {id + 4, false}};"
         " state A; init A;",
         {0, 3, 1, 2}, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const std::string model = spawnModel("const int id", k.body);
        Spawner reused(model);
        for (const int32_t id : k.ids) {
            SCOPED_TRACE("id " + std::to_string(id));
            Spawner fresh(model);
            Process* made = nullptr;
            const auto freshError = spawnError([&] { made = &fresh.spawn({id}); });
            Process* again = nullptr;
            const auto reusedError = spawnError([&] { again = &reused.spawn({id}); });
            ASSERT_EQ(reusedError, freshError);
            if (again == nullptr) {
                continue;
            }
            EXPECT_EQ(own(reused, *again), own(fresh, *made));
            EXPECT_EQ(again->getName(), made->getName());
            reused.end(*again);
        }
        EXPECT_EQ(reused.compiled(), k.compiled);
    }
}
