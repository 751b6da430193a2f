#pragma once

#include <cstdint>
#include <vector>

#include "runtime/expression.h"
#include "runtime/program.h"
#include "support/object.h"

// A compiled guard, invariant, update or value that runs its byte code on the Program when it is
// evaluated. Program::makeExpression makes them (or a shared constant or the variable itself
// for the shapes that need no machine).
//
// One shape is read without the machine: a member of the spawned process that a quantifier's
// variable holds (`push k; lid v; opDynamicEval; load; halt`, as `w.y` or `w.d` compile), which
// the bodies of quantifiers over spawned processes read for every process at every step. The
// direct read asks the variable, the process's entry and the member's variable what the machine
// would ask, in the same order, and meets the same faults; a state that is no concrete state
// (nor wraps one) goes to the machine, which reports what cannot be done there.
// The process that the member reads of one evaluation find through the same variable, so that
// the parts of a clock constraint find it once. Valid while the state is unchanged.
struct MemberScope
{
    const Variable* holder = nullptr;
    int32_t process = -1;
    // The process's place among the spawned processes, and its entries.
    size_t slot = 0;
    const std::vector<ExpressionRef>* entries = nullptr;
};

// The value of a variable as a double, which the code `lid v; int2Double; doubleRet; halt` leaves
// in the state's result cell (an integer value a query asks for as a double: E[...](max: n)),
// read without the machine.
class VariableAsDouble : public TrivialExpression
{
public:
    VariableAsDouble(Variable* variable, const IndexSet& reads);

    void accept(::ExpressionVisitor& visitor) override;
    // Leaves the value in the result cell; 0, as the code does.
    int32_t evaluate(PublicState* state) override;

private:
    base::RefPtr<Expression> variable;
};

class ProgramExpression : public TrivialExpression
{
public:
    // Takes a counted reference to the program and copies both sets.
    ProgramExpression(Program* program, int32_t start, const IndexSet& reads, const IndexSet& writes);

    Program* getProgram() const { return program.get(); }
    int32_t getStart() const { return start; }

    // A walk does not descend into byte code.
    void accept(::ExpressionVisitor& visitor) override;
    // Runs the code from the start on the state; the integer result (0 when the code leaves
    // nothing). A failure is raised again with the state number of the symbolic state it
    // happened in (-1 on other states).
    int32_t evaluate(PublicState* state) override;

    // Whether evaluate reads a member directly on a concrete state.
    bool readsMember() const { return holder != nullptr; }

    // The member read, for a caller that knows the state is or wraps a concrete state: what
    // evaluate gives there.
    int32_t readMember(PublicState* state, MemberScope& scope);
    // For the member-read shape: the variable that holds the process.
    const Variable* getHolder() const { return holder.get(); }
    // Whether a read of the member in the process at `place` among the dynamic processes has
    // found a member whose value a spawn sets once (a clock's number, a constant): it then keeps
    // that value while the process serves its spawn (see System::spawnStamp).
    bool foundConstant(size_t place) const;

    // Whether expressions made from here on recognise the member read (on unless a test turns
    // it off to compare the direct read with the machine).
    static void recogniseMemberReads(bool on);

private:
    // Raised again with the state number of the symbolic state it happened in.
    [[noreturn]] static void relocate(const CannotEvaluateExpression& error, PublicState* state);

    base::RefPtr<Program> program;
    int32_t start;
    // For the member-read shape: the variable that holds the process number (taken when the
    // expression is made, as Program::makeExpression takes the variable of `lid v; halt`), its
    // cell when it is a working variable read straight from the state (-1 otherwise), and the
    // member access. Null for any other code.
    base::RefPtr<Variable> holder;
    int64_t holderCell = -1;
    int32_t access = -1;

    // The member's variable in each spawned process (by its place among them) once it has been
    // found through a constant entry: a process keeps its entries and its variables whichever
    // spawn it serves. A clock's number is kept with it.
    struct Found
    {
        // The process it was found in, should another take its place (a process made anew
        // after a failed compilation gave its number back).
        const Process* process = nullptr;
        Variable* member = nullptr;
        int32_t clock = -1;
    };
    std::vector<Found> found;
};
