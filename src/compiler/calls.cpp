// Calls of user functions, quantifiers and sums over constant ranges, and the constructs
// over dynamically spawned processes.

#include <limits>

#include "compiler/compiler.h"
#include "compiler/depth_guard.h"
#include "compiler/rewriting.h"
#include "runtime/exceptions.h"
#include "runtime/system.h"

using namespace ZOLT;
namespace op = bytecode;

namespace {

// DOUBLE and DIFF count as floating by type alone. A CLOCK type counts only for a compound
// expression of two or more operands; a plain clock, an array element or a field is summed with
// the integer instructions.
bool isFloatingBody(const expression_t& e)
{
    const type_t type = e.getType();
    if (type.isKind(DOUBLE) || type.isKind(DIFF)) {
        return true;
    }
    return type.isKind(CLOCK) && e.getSize() >= 2 && e.getKind() != ARRAY && e.getKind() != DOT;
}

// Whether some array of the type has bounds given by a parameter of the template: its processes
// then lay the type out differently.
bool sizedByParameters(const type_t& type, const scope_t& parameters)
{
    // The whole bound is searched, so N + 1 counts as well as N when N is a parameter.
    auto mentionsParameter = [&](const expression_t& bound) {
        return anySubexpression(bound, [&](const expression_t& x) {
            return x.getKind() == IDENTIFIER && parameters.indexOf(x.getSymbol()) >= 0;
        });
    };
    // An array qualifies through either of its bounds or through its element type, so a fixed
    // array whose elements are arrays of N cells is found as well.
    if (type.isKind(ARRAY)) {
        const auto [lower, upper] = type.getIndexType().getRangeBounds();
        return mentionsParameter(lower) || mentionsParameter(upper) ||
               sizedByParameters(type.getQualifiedChild(), parameters);
    }
    if (type.isKind(RECORD)) {
        for (size_t i = 0; i < type.getFieldCount(); ++i) {
            if (sizedByParameters(type.getQualifiedChild(i), parameters)) {
                return true;
            }
        }
    }
    return false;
}

} // namespace

// ---------------------------------------------------------------- user functions

Symbol* Compiler::compileCall(const expression_t& e)
{
    const span_t position = e.getPosition();
    // The function's address stays at the bottom of the stack until CALL takes it. Its first child
    // describes the result, and the parameters follow as siblings.
    Symbol* function = compileReference(e[0]);
    Symbol* result = function->firstChild.get();
    if (result == nullptr) {
        throw Bug("Expression does not evaluate to a reference");
    }
    const bool returnsValue = !result->type.isKind(VOID_TYPE);
    // Taken before the result is laid out, so it is the index the first result cell is about to
    // get. Any variable added in between would make it wrong.
    const int32_t slot = static_cast<int32_t>(nextVariableIndex(dynamicInstantiation));
    if (returnsValue) {
        layoutFunctionVariable("return ", result, dynamicInstantiation);
        // Cell 1 of the function receives the index of the result slot. COPY keeps the function's
        // address for CALL, and POP drops the address that STORE leaves behind.
        emit(position, op::COPY);
        emit(position, op::PUSH, 1);
        emit(position, op::PLUS);
        emit(position, op::PUSH, slot);
        emit(position, op::STORE);
        emit(position, op::POP);
    }

    // Every argument is evaluated, left to right, before any parameter cell is written.
    std::vector<Symbol*> parameters;
    // A null entry means the argument lies on the stack as a value; otherwise the stack holds an
    // address and the entry describes the cells found there.
    std::vector<Symbol*> arguments;
    Symbol* parameter = result->next.get();
    for (size_t i = 1; i < e.getSize(); ++i) {
        if (parameter == nullptr) {
            throw Bug("More arguments than parameters in " + e.toString());
        }
        // The parameter's address goes below its argument. For f(a, b) the stack ends up as
        // function, address of a, a, address of b, b.
        compileReference(e[0]);
        emit(position, op::PUSH, static_cast<int32_t>(parameter->offset));
        emit(position, op::PLUS);
        // An integer given for a floating-point parameter, by value or by constant reference,
        // is passed as the double it stands for.
        Symbol* argument = nullptr;
        // The argument stays null here, so the later steps treat the converted number as a value
        // and not as an address.
        if (parameter->type.isKind(DOUBLE) && e[i].getType().isIntegral()) {
            compileDouble(e[i], true);
        } else {
            argument = compileExpression(e[i]);
        }
        if (returnsValue) {
            // A call of the same function inside the argument has moved the result slot.
            compileReference(e[0]);
            emit(position, op::PUSH, 1);
            emit(position, op::PLUS);
            emit(position, op::PUSH, slot);
            emit(position, op::STORE);
            emit(position, op::POP);
        }
        // Two negations turn a number into 0 or 1: 5 becomes 0, then 1. They apply only to values,
        // since negating an address would destroy it. The slot update above leaves the stack as it
        // was, so the argument is still on top.
        if (argument == nullptr && parameter->type.isKind(BOOL) && !e[i].getType().isKind(BOOL)) {
            emit(position, op::NOT);
            emit(position, op::NOT);
        }
        parameters.push_back(parameter);
        arguments.push_back(argument);
        parameter = parameter->next.get();
    }

    // The parameter cells are written from the last argument to the first.
    for (size_t i = parameters.size(); i-- > 0;) {
        // The last pair lies on top of the stack, which forces this backward order.
        Symbol* p = parameters[i];
        const bool isDouble = p->type.isKind(DOUBLE);
        if (p->isReference && arguments[i] == nullptr) {
            // A value passed by reference lives in a temporary of its own.
            const int32_t temporary = static_cast<int32_t>(nextVariableIndex(false));
            if (isDouble) {
                system->addSystemMetaFPVariable("", false, 0.0);
                emit(position, op::PUSH, temporary);
                emit(position, op::DOUBLE_STORE);
                emit(position, op::STORE);
            } else {
                // The temporary takes the next variable index, so that index must be read before
                // this line adds the variable.
                system->addSystemMetaVariable("", minInt, maxInt, 0, false);
                emit(position, op::PUSH, temporary);
                // SWAP puts the temporary's address below the value. The first STORE fills the
                // temporary and leaves its address, which the second STORE writes into the
                // parameter cell.
                emit(position, op::SWAP);
                emit(position, op::STORE);
                emit(position, op::STORE);
            }
        } else if (p->isReference) {
            // The address itself goes into the parameter cell, so the parameter refers to the
            // caller's own variable and nothing is copied.
            emit(position, op::STORE);
        } else if (arguments[i] != nullptr) {
            // The stack holds the argument's address, so its cells are copied one for one over the
            // size of the parameter.
            emit(position, isDouble ? op::DOUBLE_ASSIGN_N : op::ASSIGN_N, static_cast<int32_t>(p->size));
        } else {
            emit(position, isDouble ? op::DOUBLE_STORE : op::STORE);
        }
        emit(position, op::POP);
    }
    emit(position, op::CALL);
    if (!returnsValue) {
        // A call without a result still leaves one value, so callers find the same stack height
        // after either sort of call.
        emit(position, op::PUSH, 0);
        return nullptr;
    }
    // The slot's address is left together with the result's layout, so the caller handles the
    // result like any variable reference.
    emit(position, op::PUSH, slot);
    return result;
}

// ---------------------------------------------------------------- quantifiers over ranges

void Compiler::compileQuantifier(const expression_t& e)
{
    const span_t position = e.getPosition();
    const binding_t bound = e[0].getSymbol();
    const expression_t& body = e[1];
    // The bounds are known at compile time, and the body is compiled once for each value with the
    // bound name replaced. Program size therefore grows with the range.
    auto [lower, upper] = evaluateRange(bound.getType());
    const node_kind_t kind = e.getKind();

    if (kind == SUM) {
        if (body.getType().isIntegral()) {
            emit(position, op::PUSH, 0);
        } else {
            emit(position, op::DOUBLE_PUSH, 0, 0);
        }
        // The 64-bit counter lets the loop end even when upper is the largest 32-bit integer. An
        // empty range leaves just the zero pushed above.
        for (int64_t m = lower; m <= upper; ++m) {
            const expression_t instance = substituteConstant(body, bound, static_cast<int32_t>(m));
            if (instance.getType().isIntegral()) {
                compileValue(instance);
                emit(position, op::PLUS);
            } else {
                compileDouble(instance, false);
                emit(position, op::DOUBLE_PLUS);
            }
        }
        return;
    }

    const bool forAll = kind == FOR_ALL;
    // Over an empty range FOR_ALL is true and the existential form is false.
    if (upper < lower) {
        emit(position, op::PUSH, forAll ? 1 : 0);
        return;
    }
    std::vector<uint32_t> early;
    // For a range 0 to 2, instances 0 and 1 each get an early exit, and instance 2 is compiled
    // after the loop.
    for (int64_t m = lower; m < upper; ++m) {
        compileValue(substituteConstant(body, bound, static_cast<int32_t>(m)));
        if (!forAll) {
            // JMPZ leaves on zero, so negating the instance makes the existential form leave at
            // the first true one.
            emit(position, op::NOT);
        }
        early.push_back(emitJump(position, op::JMPZ));
    }
    // The last instance decides alone; its value becomes 0 or 1 like the others' verdicts.
    compileValue(substituteConstant(body, bound, upper));
    emit(position, op::NOT);
    emit(position, op::NOT);
    const uint32_t end = emitJump(position, op::JMP);
    for (uint32_t jump : early) {
        patchJump(jump);
    }
    // Reached only through the early jumps, with the opposite of the verdict for an empty range.
    emit(position, op::PUSH, forAll ? 0 : 1);
    patchJump(end);
}

// ---------------------------------------------------------------- dynamic processes

template_t* Compiler::findDynamicTemplate(const expression_t& name, const char* missing)
{
    template_t* templ = model->findDynamicTemplate(name.getSymbol().getName());
    if (templ == nullptr) {
        throw Bug(missing);
    }
    return templ;
}

Symbol* Compiler::compileDynamicMember(const expression_t& e)
{
    // The member of the process bound to a process variable: that process's entry for the access
    // gives the index of the member's first cell in the process, which then stands like any
    // variable reference, so values, doubles, elements, fields and assignments reach the member.
    const span_t position = e.getPosition();
    const std::string name = e[1].getSymbol().getName();
    auto templ = processVariableTemplates.find(name);
    auto variable = processVariables.find(name);
    if (templ == processVariableTemplates.end() || variable == processVariables.end()) {
        throw Bug("No process variable " + e[1].toString());
    }
    std::vector<expression_t>& evaluations = templ->second->dynamicEvaluations;
    evaluations.push_back(e[0]);
    // The program refers to the access by its position in this list, so existing entries must keep
    // their places.
    emit(position, op::PUSH, static_cast<int32_t>(evaluations.size() - 1));
    emit(position, op::PUSH, static_cast<int32_t>(variable->second->getIndex()));
    emit(position, op::LOAD);
    emit(position, op::DYNAMIC_EVAL);
    return dynamicMemberLayout(*templ->second, e);
}

Symbol* Compiler::dynamicMemberLayout(const template_t& dynamicTemplate, const expression_t& member)
{
    // Every process of a template lays a member out alike: one layout per template and member
    // serves all of them.
    const std::string memberName = member[0].getSymbol().getName();
    auto known = dynamicMemberLayouts.find({&dynamicTemplate, memberName});
    if (known != dynamicMemberLayouts.end()) {
        return known->second;
    }
    const type_t type = stripReference(member.getType());
    // With a member sized by parameter N, a process with N = 2 and one with N = 5 would need
    // different layouts, so no shared one could fit both.
    if (!dynamicTemplate.parameters.empty() && sizedByParameters(type, dynamicTemplate.parameters)) {
        throw CompileError("$Array_sizes_of_members_read_from_other_processes_must_not_depend_on_parameters",
                           member.getPosition());
    }
    // These layouts hang from a root of their own, apart from the model's symbol tree. They give
    // only size and shape; the address is worked out at run time.
    if (!memberLayoutRoot) {
        memberLayoutRoot = new Symbol();
    }
    Symbol* layout = memberLayoutRoot->declare(memberName, type, nullptr);
    if (layout == nullptr) {
        throw Bug("No layout for " + member.toString());
    }
    // The size is computed before the layout is cached, because later lookups return the entry as
    // it is.
    computeSize(layout);
    dynamicMemberLayouts.emplace(std::make_pair(&dynamicTemplate, memberName), layout);
    return layout;
}

void Compiler::compileDynamic(const expression_t& e)
{
    const span_t position = e.getPosition();
    const node_kind_t kind = e.getKind();
    switch (kind) {
    case IDENTIFIER: {
        auto it = processVariables.find(e.getSymbol().getName());
        if (it == processVariables.end()) {
            throw Bug("No process variable " + e.toString());
        }
        // The variable holds the number of the process that the enclosing quantifier or sum has
        // currently reached.
        emit(position, op::PUSH, static_cast<int32_t>(it->second->getIndex()));
        emit(position, op::LOAD);
        return;
    }
    case SPAWN: {
        template_t* templ = findDynamicTemplate(e[0], "t should not be NULL at this time");
        // Operand 0 names the template, so operand i belongs to parameter i - 1. A reference
        // parameter gets an address, any other a value.
        for (size_t i = 1; i < e.getSize(); ++i) {
            const bool byReference = i - 1 < templ->parameters.getSize() &&
                                     templ->parameters[i - 1].getType().isKind(REF);
            if (byReference) {
                compileReference(e[i]);
            } else {
                compileValue(e[i]);
            }
        }
        emit(position, op::PUSH, templ->dynamicIndex);
        emit(position, op::SPAWN);
        return;
    }
    case EXIT:
        if (currentDynamicProcess == nullptr) {
            throw Bug("Attempt to exit statically instantiated component");
        }
        // The number goes into the program as a constant, so this code serves only the process it
        // was compiled for.
        emit(position, op::PUSH, currentDynamicProcess->getNumber());
        emit(position, op::EXIT);
        return;
    case NUMOF: {
        template_t* templ = findDynamicTemplate(e[0], "t should not be NULL at this time");
        emit(position, op::PUSH, templ->dynamicIndex);
        emit(position, op::NUM_OF);
        return;
    }
    default:
        break;
    }

    // Quantifiers and sums over the live processes of a dynamic template.
    const char* names[3][2] = {{"FORALL", "FORALLCOUNTER"}, {"EXISTS", "EXISTSCOUNTER"}, {"SUM", "SUMCOUNTER"}};
    // Any kind that is not one of the two quantifiers is taken as a sum, so a new kind needs its
    // own case before this point.
    const int which = kind == FORALL_DYNAMIC ? 0 : kind == EXISTS_DYNAMIC ? 1 : 2;
    auto [process, templ] = bindProcessVariable(e, names[which][0], kind == SUM_DYNAMIC ? 1 : -1);
    Variable* counter = system->addWorkingVariable(names[which][1], -1, maxInt, -1);
    const int32_t processIndex = static_cast<int32_t>(process->getIndex());
    const int32_t counterIndex = static_cast<int32_t>(counter->getIndex());
    const int32_t templateIndex = templ->dynamicIndex;

    // The counter is reset each time the expression runs; starting at -1, the first step brings it
    // to 0.
    emit(position, op::PUSH, counterIndex);
    emit(position, op::PUSH, -1);
    emit(position, op::STORE);
    emit(position, op::POP);

    // The next live process: K := K + 1, V := the K-th live process (-1 when none), and the
    // test whether there was one.
    auto nextProcess = [&] {
        emit(position, op::PUSH, counterIndex);
        emit(position, op::PUSH, 1);
        emit(position, op::INCREMENT);
        emit(position, op::LOAD);
        emit(position, op::PUSH, templateIndex);
        emit(position, op::DYN_PROCESS_INDEX);
        emit(position, op::PUSH, processIndex);
        emit(position, op::SWAP);
        emit(position, op::STORE);
        emit(position, op::LOAD);
        // If the process found is 4, EQ gives 0 and NOT gives 1, so the loop goes on. With -1 the
        // outcome is 0, and the JMPZ that follows leaves the loop.
        emit(position, op::PUSH, -1);
        emit(position, op::EQ);
        emit(position, op::NOT);
    };

    if (kind == SUM_DYNAMIC) {
        const bool floating = isFloatingBody(e[2]);
        if (floating) {
            emit(position, op::DOUBLE_PUSH, 0, 0);
        } else {
            emit(position, op::PUSH, 0);
        }
        // The loop starts after the initial zero is pushed, so jumping back keeps the running
        // total on the stack.
        const int32_t loop = static_cast<int32_t>(program->mark());
        nextProcess();
        const uint32_t end = emitJump(position, op::JMPZ);
        if (floating) {
            compileDouble(e[2], true);
            emit(position, op::DOUBLE_PLUS);
        } else {
            compileValue(e[2]);
            emit(position, op::PLUS);
        }
        emit(position, op::JMP, loop);
        patchJump(end);
        return;
    }

    const bool forAll = kind == FORALL_DYNAMIC;
    // Both verdict blocks stand before the loop so that its jumps can use addresses already known.
    // This jump skips them on entry.
    const uint32_t toLoop = emitJump(position, op::JMP);
    const int32_t whenTrue = static_cast<int32_t>(program->mark());
    emit(position, op::PUSH, 1);
    const uint32_t trueToEnd = emitJump(position, op::JMP);
    const int32_t whenFalse = static_cast<int32_t>(program->mark());
    emit(position, op::PUSH, 0);
    const uint32_t falseToEnd = emitJump(position, op::JMP);
    patchJump(toLoop);
    const int32_t loop = static_cast<int32_t>(program->mark());
    nextProcess();
    // Running out of processes decides the result: true for FORALL, false for EXISTS. The same
    // holds when no process is live at all.
    emit(position, op::JMPZ, forAll ? whenTrue : whenFalse);
    if (compileExpression(e[2]) != nullptr) {
        emit(position, op::LOAD);
    }
    if (forAll) {
        emit(position, op::JMPZ, whenFalse);
    } else {
        // JMPZ fires on zero, so the negation makes a true body leave for the true verdict.
        emit(position, op::NOT);
        emit(position, op::JMPZ, whenTrue);
    }
    emit(position, op::JMP, loop);
    patchJump(trueToEnd);
    // Both jumps to the end have the same target.
    program->setOperand(falseToEnd + 1, static_cast<int32_t>(program->mark()));
}
