// A dynamic template's pool under use: a process taken again starts as a new one would, whatever
// its last occupant left in it, and a spawn takes the right process out of a pool of thousands.

#include <gtest/gtest.h>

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
