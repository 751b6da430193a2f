// A dynamic template's pool under use: a process taken again starts as a new one would, whatever
// its last occupant left in it, and a spawn takes the right process out of a pool of thousands.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "compile_helpers.h"
#include "runtime/process.h"
#include "spawner.h"

using namespace compiler_test;

namespace {

// What an occupant of the process does to every member it can write: other values in the state
// and in the meta variables, which live in the variables themselves.
void scribble(Spawner& s, const Process& process)
{
    const std::string prefix = process.getName() + ".";
    for (const base::RefPtr<Variable>& variable : s.c.system->getExtraVariables()) {
        if (!variable->getName().starts_with(prefix)) {
            continue;
        }
        Variable* v = variable.get();
        if (dynamic_cast<SystemMetaFPVariable*>(v) != nullptr || dynamic_cast<FPVariable*>(v) != nullptr) {
            v->assignDouble(s.state.get(), 7.5);
        } else if (dynamic_cast<SystemMetaVariable*>(v) != nullptr || typeid(*v) == typeid(StateVariable)) {
            v->assign(s.state.get(), 1);
        }
    }
}

// The current values of the named members of the process.
std::string values(Spawner& s, const Process& process, const std::vector<std::string>& members)
{
    std::ostringstream out;
    for (const std::string& member : members) {
        Variable* v = s.c.variable(process.getName() + "." + member);
        out << member << "=" << v->getDoubleValue(s.state.get()) << " ";
    }
    return out.str();
}

} // namespace

// W(first) is spawned, its occupant changes every member, and it ends; W(second) takes it again.
// Every member, meta ones included, holds what a fresh compilation for W(second) starts with.
TEST(SpawnPool, AReusedProcessStartsAtItsDeclaredValues)
{
    struct Case
    {
        const char* name;
        std::string body;
        std::vector<std::string> members;
        std::vector<int32_t> first;
        std::vector<int32_t> second;
        std::string globals = "";
    };
    const Case cases[] = {
        {"meta members read nothing of the arguments",
         "meta double md = 1.5; meta int mi = 2; meta bool mb[2] = {true, false}; state A; init A;",
         {"md", "mi", "mb[0]", "mb[1]"}, {1}, {2}},
        {"meta members of which one reads the arguments",
         "meta double md = 1.5; meta double mf = n * 0.5; meta int mi = n; state A; init A;",
         {"md", "mf", "mi"}, {1}, {2}},
        {"cells of an array whose range reads the arguments",
         "int[0, n] a[5]; int[n, n + 2] b[3]; int[0, n] c[2] = {n, 0}; state A; init A;",
         {"a[0]", "a[4]", "b[0]", "b[2]", "c[0]", "c[1]"}, {3}, {2}},
        {"records in an array", "Rec r[3] = {{n, n > 1}, {1, false}, {0, true}}; state A; init A;",
         {"r[0].k", "r[2].k", "r[0].b", "r[1].b"}, {1}, {4}, "typedef struct { int[0, 10] k; bool b; } Rec;\n"},
        {"doubles and clocks", "double d = 0.25; clock y = n * 0.5; state A; init A;", {"d", "y"}, {1}, {3}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const std::string model = spawnModel("const int n", k.body, k.globals);
        Spawner reused(model);
        Process& first = reused.spawn(k.first);
        scribble(reused, first);
        reused.end(first);
        Process& again = reused.spawn(k.second);
        ASSERT_EQ(reused.compiled(), 1u) << "the ended process is not taken again";
        Spawner fresh(model);
        Process& made = fresh.spawn(k.second);
        EXPECT_EQ(values(reused, again, k.members), values(fresh, made, k.members));
        EXPECT_EQ(describe(reused), describe(fresh));
    }
}

// Thousands of processes end, in the order of their numbers or the other way round; a spawn then
// takes the ended process of the lowest number among those of its layout, with the values of its
// arguments, and compiles a new one only for a layout that no ended process has.
TEST(SpawnPool, ASpawnTakesTheLowestNumberedProcessOfItsLayoutFromThousands)
{
    constexpr size_t count = 2000;
    struct Case
    {
        const char* name;
        std::string body;
        // The layout of a process compiled for that id.
        int32_t (*layout)(int32_t id);
        // An id of the layout of id j, spawned once the processes have ended.
        int32_t (*again)(int32_t j);
    };
    const Case cases[] = {
        {"three layouts", "int mine = id; int a[1 + id % 3]; state A; init A;", [](int32_t id) { return id % 3; },
         [](int32_t j) { return static_cast<int32_t>(3 * count) + j; }},
        {"a layout per id", "int mine = id; state A; init A; trans A -> A { select i : int[id, id]; assign h = i; };",
         [](int32_t id) { return id; }, [](int32_t j) { return j; }},
    };
    for (const Case& k : cases) {
        for (const bool ascending : {true, false}) {
            SCOPED_TRACE(std::string(k.name) + (ascending ? ", ended in number order" : ", ended last number first"));
            Spawner s(spawnModel("const int id", k.body));
            std::vector<Process*> live;
            for (size_t id = 0; id < count; ++id) {
                live.push_back(&s.spawn({static_cast<int32_t>(id)}));
            }
            ASSERT_EQ(s.compiled(), count);
            if (!ascending) {
                std::reverse(live.begin(), live.end());
            }
            for (Process* process : live) {
                s.end(*process);
            }
            // Process j was compiled for id j. The ids spawned now give the layouts of the ids
            // count - 1 down to 0: each takes the lowest-numbered process left of its layout.
            const auto& made = s.c.system->getDynamicProcesses();
            std::map<int32_t, std::vector<size_t>> left;
            for (size_t j = count; j-- > 0;) {
                left[k.layout(static_cast<int32_t>(j))].push_back(j);
            }
            for (size_t j = count; j-- > 0;) {
                const int32_t id = k.again(static_cast<int32_t>(j));
                std::vector<size_t>& lowestLast = left[k.layout(id)];
                ASSERT_FALSE(lowestLast.empty());
                Process& taken = s.spawn({id});
                EXPECT_EQ(taken.getNumber(), made[lowestLast.back()]->getNumber()) << "id " << id;
                lowestLast.pop_back();
                EXPECT_EQ(taken.getName(), "W(" + std::to_string(id) + ")");
                EXPECT_EQ(s.c.variable(taken.getName() + ".mine")->getInitialValue(), id);
            }
            EXPECT_EQ(s.compiled(), count);
            // With every process live again, a spawn compiles a new one.
            s.spawn({static_cast<int32_t>(10 * count)});
            EXPECT_EQ(s.compiled(), count + 1);
        }
    }
}
