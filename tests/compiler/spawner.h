#pragma once

// A dynamic template's processes spawned and ended by a test, straight through the compiler, and
// a description of everything they hold, to compare a reused process with a fresh compilation.

#include <memory>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

#include "compile_helpers.h"
#include "dbm/bound.h"
#include "runtime/clock_expression.h"
#include "runtime/edge.h"
#include "runtime/location.h"
#include "runtime/process.h"
#include "runtime/visitors.h"

namespace compiler_test {

// A model whose W is spawned by the tests: the declarations of W and what else the model needs.
inline std::string spawnModel(const std::string& parameters, const std::string& body, const std::string& globals = "")
{
    return "dynamic W(" + parameters + ");\n" + globals + "int h;\nprocess W(" + parameters + ") {\n" + body +
           "\n}\nprocess P() { state A; init A; }\nsystem P;\n";
}

// A compiled model and a run's state over it, whose spawns go through the compiler.
struct Spawner
{
    Compiled c;
    SpawnTable table;
    std::unique_ptr<ConcreteState> initial;
    std::unique_ptr<ConcreteState> state;

    explicit Spawner(const std::string& model)
        : c(compile(model)), table(c.system->dynamicTemplates.size()), initial(c.concreteState()),
          state(std::make_unique<ConcreteState>(*initial))
    {
        state->spawnTable = &table;
    }

    Process& spawn(const std::vector<int32_t>& arguments)
    {
        c.compiler->spawnProcess(0, arguments, state.get());
        const int32_t number = table[0].liveNumbers.back();
        return *c.system->getProcess(static_cast<size_t>(number));
    }
    void end(const Process& process) { state->removeSpawnedProcess(process.getNumber()); }
    size_t compiled() const { return c.system->getDynamicProcesses().size(); }
};

// Everything the spawned processes hold, variable by variable: kind, layout line, initial value,
// range, start value of clocks and doubles, and the value on the state.
inline std::string describe(Spawner& s)
{
    std::ostringstream out;
    for (const base::RefPtr<Variable>& variable : s.c.system->getExtraVariables()) {
        out << typeid(*variable).name() << " ";
        variable->print(out);
        out << " initial " << variable->getInitialValue() << " [" << variable->getLowerBound() << ","
            << variable->getUpperBound() << "]";
        if (auto* clock = dynamic_cast<ClockVariable*>(variable.get())) {
            out << " starts " << clock->getInitialDouble();
        }
        if (auto* value = dynamic_cast<FPVariable*>(variable.get())) {
            out << " starts " << value->getInitialDouble();
        }
        // The cells of a function's frame hold what its latest call left.
        if (dynamic_cast<SystemMetaVariable*>(variable.get()) == nullptr) {
            out << " = " << variable->getValue(s.state.get()) << " / " << variable->getDoubleValue(s.state.get());
        }
        out << "\n";
    }
    for (const base::RefPtr<Process>& process : s.c.system->getDynamicProcesses()) {
        out << process->getName() << "\n";
    }
    return out.str();
}

// The limits that the invariants and the guards of a process hold as the spawner's state reads
// them: each clock constraint's limit (marked where its conjunction is fixed constraints) and each
// floating-point limit, in the order of locations and edges.
inline std::string limits(Spawner& s, const Process& process)
{
    class Limits : public ::ExpressionVisitor
    {
    public:
        Limits(PublicState* state, std::ostringstream& out) : state(state), out(out) {}
        void visitClockExpr(ClockExpr* e) override
        {
            size_t n = 0;
            if (const dbm::clock_constraint_t* fixed = e->fixedConstraints(n)) {
                for (size_t k = 0; k < n; ++k) {
                    out << " fixed " << clock(fixed[k].i) << "-" << clock(fixed[k].j)
                        << (dbm::isStrict(fixed[k].bound) ? "<" : "<=") << dbm::boundValue(fixed[k].bound);
                }
                return;
            }
            for (const Constraint& c : e->getConstraints()) {
                out << " read " << c.getBound()->evaluate(state);
            }
        }
        void visitDoubleClock(DoubleClockExpr* e) override
        {
            e->getBound()->evaluate(state);
            out << " number " << (e->isNegated() ? -state->result : state->result);
        }

    private:
        // A clock by its name: a process compiled later has other clock numbers.
        std::string clock(uint32_t number) const
        {
            const ClockVariable* variable = state->getSystem()->getClockVariable(number);
            return number == 0 || variable == nullptr ? std::to_string(number) : variable->getName();
        }

        PublicState* state;
        std::ostringstream& out;
    };
    std::ostringstream out;
    Limits visitor(s.state.get(), out);
    for (const Location* location : process.getLocations()) {
        out << "\n" << location->getName() << ":";
        location->getInvariant()->accept(visitor);
    }
    for (const base::RefPtr<Edge>& edge : process.getEdges()) {
        out << "\nedge:";
        if (edge->getGuard()) {
            edge->getGuard()->accept(visitor);
        }
        if (edge->getClockGuard() && edge->getClockGuard() != edge->getGuard()) {
            edge->getClockGuard()->accept(visitor);
        }
    }
    return out.str();
}

} // namespace compiler_test
