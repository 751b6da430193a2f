/*
 * Gives a stretch of byte code the simplest object that evaluates it, and reads some values
 * without starting the interpreter. Program::makeExpression matches the words at a start position
 * against a few fixed shapes and returns a shared constant, the variable itself or a
 * VariableAsDouble; other code becomes a ProgramExpression, whose constructor looks for the
 * member-read shape. On a concrete state evaluate sends that shape to readMember, and everything
 * else to Program::execute. Evaluation errors from both routes leave through relocate, which adds
 * the state number.
 */
#include "runtime/program_expression.h"

#include <algorithm>
#include <bit>
#include <map>
#include <string>
#include <typeinfo>

#include "runtime/exceptions.h"
#include "runtime/process.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "runtime/variable.h"
#include "support/exceptions.h"

namespace {

bool& memberReadsRecognised()
{
    static bool on = true;
    return on;
}

}  // namespace

void ProgramExpression::recogniseMemberReads(bool on)
{
    memberReadsRecognised() = on;
}

ProgramExpression::ProgramExpression(Program* program, int32_t start, const IndexSet& reads,
                                     const IndexSet& writes)
    : program(program), start(start)
{
    this->reads = reads;
    this->writes = writes;
    using namespace bytecode;
    const auto at = static_cast<uint32_t>(start);
    // The size test comes first, so a shape that would run past the end of the code just fails to
    // match.
    auto wordIs = [program](uint32_t index, int32_t opcode) {
        return index < program->size() && *program->codeAt(index) == opcode;
    };
    // push and lid take two words each, opcode and operand, hence the offsets 0, 2, 4, 5 and 6.
    // The test of start precedes the use of at, which a negative start would have turned into a
    // huge index.
    if (memberReadsRecognised() && start >= 0 && wordIs(at, PUSH) && wordIs(at + 2, LID) &&
        wordIs(at + 4, DYNAMIC_EVAL) && wordIs(at + 5, LOAD) && wordIs(at + 6, HALT)) {
        holder = program->variableAt(program->operandAt(at + 2, 0));
        access = program->operandAt(at, 0);
        // The type must match exactly: a holder of a derived class keeps holderCell at -1 and is
        // asked through its own evaluate.
        if (holder && typeid(*holder) == typeid(WorkingVariable)) {
            holderCell = static_cast<int64_t>(static_cast<const WorkingVariable&>(*holder).getPosition());
        }
    }
}

VariableAsDouble::VariableAsDouble(Variable* variable, const IndexSet& reads) : variable(variable)
{
    this->reads = reads;
}

void VariableAsDouble::accept(ExpressionVisitor&) {}

int32_t VariableAsDouble::evaluate(PublicState* state)
{
    const double value = static_cast<double>(variable->evaluate(state));
    if (state != nullptr) {
        state->result = value;
    }
    return 0;
}

void ProgramExpression::accept(ExpressionVisitor&) {}

int32_t ProgramExpression::evaluate(PublicState* state)
{
    if (holder && state != nullptr && state->getConcreteState() != nullptr) {
        // A fresh scope has no holder, so readMember looks the process up anew for this
        // evaluation.
        MemberScope scope;
        return readMember(state, scope);
    }
    try {
        const uint32_t result = program->execute(state, start);
        // execute returns the index of the top stack cell. A run that leaves only 7 has the
        // initial 0 in cell 0 and 7 in cell 1, and returns 1; index 0 means nothing was pushed.
        return result == 0 ? 0 : program->stackCell(result);
    } catch (const CannotEvaluateExpression& error) {
        relocate(error, state);
    }
}

int32_t ProgramExpression::readMember(PublicState* state, MemberScope& scope)
{
    // What `lid v`, `opDynamicEval` and `load` ask, in their order: the process number, the
    // process's entry for the access (a constant: the member's cell), the member's variable.
    try {
        const System& system = *program->getSystem();
        if (scope.holder != holder.get()) {
            const int32_t process = holderCell >= 0 ? state->getVariables()[holderCell] : holder->evaluate(state);
            const auto& spawned = system.getDynamicProcesses();
            // With 3 static processes, process 5 has slot 2. For process 2 the unsigned
            // subtraction wraps, but the next test rejects it before the slot is used, and
            // memberAccess throws on the same conditions.
            const size_t slot = static_cast<size_t>(process) - system.getProcessCount();
            if (process < 0 || static_cast<size_t>(process) < system.getProcessCount() || slot >= spawned.size()) {
                program->memberAccess(process, access);  // raises what the machine raises
            }
            scope = MemberScope{holder.get(), process, slot, &spawned[slot]->dynamicEvaluations};
        }
        if (scope.slot < found.size() && found[scope.slot].member != nullptr) {
            const Found& known = found[scope.slot];
            // A different process in this slot makes the remembered member stale; the read then
            // goes on to the full lookup, which can overwrite it.
            if (known.process == system.getDynamicProcesses()[scope.slot].get()) {
                return known.clock >= 0 ? known.clock : known.member->getValue(state);
            }
        }
        const std::vector<ExpressionRef>& entries = *scope.entries;
        if (access < 0 || static_cast<size_t>(access) >= entries.size()) {
            program->memberAccess(scope.process, access);
        }
        Expression* entry = entries[static_cast<size_t>(access)].get();
        // Only a plain constant names the same cell in every state. Another kind of entry is
        // evaluated on each read and its member is not remembered.
        const bool fixedCell = typeid(*entry) == typeid(Constant);
        const int32_t cell = fixedCell ? static_cast<Constant*>(entry)->getValue() : entry->evaluate(state);
        const auto& main = system.getVariables();
        const auto& extra = system.getExtraVariables();
        // Extra variables are numbered after the main ones: with 10 main variables, cell 12 is
        // extra[2]. A negative cell turns into a very large index and so ends in the error below.
        const auto index = static_cast<size_t>(static_cast<uint32_t>(cell));
        Variable* member = index < main.size()                  ? main[index].get()
                           : index - main.size() < extra.size() ? extra[index - main.size()].get()
                                                                : nullptr;
        if (member == nullptr) {
            throw Bug("Member access " + std::to_string(access) + " gives variable " + std::to_string(cell) +
                      ", which does not exist");
        }
        if (fixedCell) {
            if (scope.slot >= found.size()) {
                // Doubling limits reallocations when slots arrive in rising order: slot 4 with 4
                // places gives 8. The added places have a null member, which means not found yet.
                found.resize(std::max(scope.slot + 1, 2 * found.size()));
            }
            const bool clock = typeid(*member) == typeid(ClockVariable);
            found[scope.slot] = Found{system.getDynamicProcesses()[scope.slot].get(), member,
                                      clock ? static_cast<ClockVariable*>(member)->getClockNumber() : -1};
        }
        return member->getValue(state);  // what its evaluate gives
    } catch (const CannotEvaluateExpression& error) {
        relocate(error, state);
    }
}

// Answers only from what readMember has remembered and looks nothing up, so it is false until a
// successful read through a constant entry.
bool ProgramExpression::foundConstant(size_t place) const
{
    if (place >= found.size() || found[place].member == nullptr) {
        return false;
    }
    const Found& known = found[place];
    const auto& spawned = program->getSystem()->getDynamicProcesses();
    // found grows by doubling and may be longer than the list of spawned processes, so place is
    // checked against both.
    if (place >= spawned.size() || known.process != spawned[place].get()) {
        return false;
    }
    const std::type_info& kind = typeid(*known.member);
    return kind == typeid(ClockVariable) || kind == typeid(SpawnConstant) || kind == typeid(ConstantVariable);
}

void ProgramExpression::relocate(const CannotEvaluateExpression& error, PublicState* state)
{
    // The interpreter raises its errors with state number -1; the caught error is const, so a copy
    // receives the number.
    CannotEvaluateExpression located(error);
    SymbolicState* symbolic = state != nullptr ? state->getSymbolicState() : nullptr;
    located.setStateNumber(symbolic != nullptr ? symbolic->traceIndex : -1);
    throw located;
}

namespace {

// Shared constants of every Program of the process, made on first request. Double constants are
// told apart by their bit pattern, so 0.0 and -0.0 stay two constants and a NaN is one key like
// any other.
std::map<int32_t, base::RefPtr<Constant>>& integerConstants()
{
    static std::map<int32_t, base::RefPtr<Constant>> cache;
    return cache;
}

std::map<uint64_t, base::RefPtr<DoubleConstant>>& doubleConstants()
{
    static std::map<uint64_t, base::RefPtr<DoubleConstant>> cache;
    return cache;
}

}  // namespace

void Program::clearConstantCaches()
{
    // This drops only the references held by the maps. A constant still counted elsewhere lives
    // on, but a later request for its value makes a second object.
    integerConstants().clear();
    doubleConstants().clear();
}

// Objects made here with new carry no counted reference held by this method, so the caller has to
// take one.
Expression* Program::makeExpression(uint32_t start, const IndexSet& reads, const IndexSet& writes)
{
    using namespace bytecode;
    auto wordIs = [this](uint32_t index, int32_t opcode) { return index < size() && code[index] == opcode; };

    if (wordIs(start, PUSH) && wordIs(start + 2, HALT)) {
        const int32_t value = operandAt(start, 0);
        auto& slot = integerConstants()[value];
        if (!slot) {
            slot = new Constant(value);
        }
        return slot.get();
    }
    // A double constant, or its negation (the bound of a lower bound on a clock, which the
    // optimiser leaves as written).
    const bool negated = wordIs(start + 3, DOUBLE_NEG) && wordIs(start + 4, DOUBLE_RET);
    if (wordIs(start, DOUBLE_PUSH) && (wordIs(start + 3, DOUBLE_RET) || negated)) {
        // The low half comes first, as the interpreter reads it. Without the step through
        // uint32_t, a low half of -1 would sign-extend and overwrite the high half with ones.
        uint64_t bits = static_cast<uint64_t>(static_cast<uint32_t>(operandAt(start, 0))) |
                        (static_cast<uint64_t>(static_cast<uint32_t>(operandAt(start, 1))) << 32);
        // Negating before the lookup lets a negated 2.5 share the entry of a directly pushed -2.5.
        if (negated) {
            bits = std::bit_cast<uint64_t>(-std::bit_cast<double>(bits));
        }
        auto& slot = doubleConstants()[bits];
        if (!slot) {
            slot = new DoubleConstant(std::bit_cast<double>(bits));
        }
        return slot.get();
    }
    if (wordIs(start, LID) && wordIs(start + 2, HALT)) {
        // When no variable is found, the code falls through to the general expression at the end.
        if (Variable* variable = variableAt(operandAt(start, 0))) {
            return variable;
        }
    }
    if (wordIs(start, LID) && wordIs(start + 2, INT2DOUBLE) && wordIs(start + 3, DOUBLE_RET) &&
        wordIs(start + 4, HALT)) {
        if (Variable* variable = variableAt(operandAt(start, 0))) {
            return new VariableAsDouble(variable, reads);
        }
    }
    return new ProgramExpression(this, static_cast<int32_t>(start), reads, writes);
}
