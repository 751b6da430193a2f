// The interpreter: results and stack effects of the instructions, run-time errors with their
// spans, calls and recursion, double mode on symbolic and concrete states, clocks, runs without a
// state.

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "program_fixture.h"
#include "runtime/concrete_state.h"
#include "runtime/exact_clocks.h"
#include "runtime/symbolic_state.h"
#include "support/exceptions.h"
#include "support/rational.h"

namespace machine_test {
namespace {

// Runs short hand-written instruction sequences through the interpreter and checks what they leave
// behind. SetUp declares one fixed set of variables and clocks. Each test then makes a concrete
// state, a symbolic state or none, and the helpers append HALT, place the code in the program and
// execute it. Results are read back from the integer stack, the double stack, the state's
// variables and clocks, or the error thrown. Many tests are tables whose cases share one state, so
// the order of the cases can matter. Error positions count from 100 by default, so the third
// instruction of a sequence reports 102.
class Machine : public MachineTest
{
protected:
    // Variable indexes, filled in by SetUp. For the clocks x and y these are 8 and 9, which differ
    // from their clock numbers 1 and 2; instructions differ in which of the two they expect.
    int32_t a = 0, b = 0, arr = 0, d = 0, e = 0, x = 0, y = 0;

    // The order of declaration fixes the indexes, and the tests depend on neighbours: LOAD_N over
    // arr, DOUBLE_LOAD_N from d to e, CLOCK_STORE_N from x to y, and a STORE_N that runs from a
    // through b into arr[0]. A declaration inserted between them would change what those
    // instructions touch.
    void SetUp() override
    {
        clock("t(0)");                    // 0: the reference clock, clock number 0
        a = intVariable("a");             // 1
        // The bounds 0 and 10 matter: the range tests use 10 as the last accepted value, and 11,
        // 12, -1 and 40 as refused ones.
        b = intVariable("b", 0, 10, 0);   // 2
        arr = intVariable("arr[0]");      // 3 .. 5
        intVariable("arr[1]");
        intVariable("arr[2]");
        d = doubleVariable("d");          // 6
        e = doubleVariable("e");          // 7
        x = clock("x");                   // 8, clock number 1
        y = clock("y");                   // 9, clock number 2
    }

    // Goes from the variable's index to its position among the state's integers, since the two
    // numberings differ. The cast is unchecked, so the index must belong to an integer state
    // variable. The result is a reference, through which tests also set values.
    int32_t& value(ConcreteState& state, int32_t variable)
    {
        return state.getVariables()[static_cast<StateVariable*>(system->getVariable(variable))->getPosition()];
    }
    // The same lookup for d and e, whose positions count in the separate array of doubles; an
    // index of an integer variable must not be passed here.
    double& doubleValue(ConcreteState& state, int32_t variable)
    {
        return state.getDoubles()[static_cast<FPVariable*>(system->getVariable(variable))->getPosition()];
    }

    std::unique_ptr<SymbolicState> symbolicState() { return std::make_unique<SymbolicState>(system.get()); }

    // Runs the instructions followed by halt on the state; the integer result.
    int32_t run(PublicState* state, std::vector<Instr> instrs)
    {
        // The list was taken by value, so adding HALT leaves the caller's table entry unchanged.
        // Without it execution would run on past the end of the sequence.
        instrs.push_back({HALT});
        return result(state, code(instrs));
    }

    // The stack after running the instructions and halt: cells 1 .. result index.
    std::vector<int32_t> stack(PublicState* state, std::vector<Instr> instrs)
    {
        instrs.push_back({HALT});
        // What execute returns is the index of the top cell, not a value. Results start at cell 1,
        // so 0 means an empty stack and the loop below collects nothing.
        const uint32_t top = program->execute(state, static_cast<int32_t>(code(instrs)));
        std::vector<int32_t> cells;
        for (uint32_t i = 1; i <= top; ++i) {
            cells.push_back(program->stackCell(i));
        }
        return cells;
    }

    // Leaves out the integer stack and copies the double stack, bottom first. Here the top is a
    // count of doubles, so bottom plus top is the end of the range, and an empty stack gives an
    // empty vector.
    std::vector<double> doubles(PublicState* state, std::vector<Instr> instrs)
    {
        instrs.push_back({HALT});
        program->execute(state, static_cast<int32_t>(code(instrs)));
        return {program->doubleStackBottom(), program->doubleStackBottom() + program->doubleStackTop()};
    }
};

TEST_F(Machine, ResultCells)
{
    auto state = concreteState();
    const uint32_t start = code({{PUSH, 7}, {HALT}});
    EXPECT_EQ(program->execute(state.get(), static_cast<int32_t>(start)), 1u);
    EXPECT_EQ(program->stackCell(1), 7);
    // HALT alone leaves no result, which shows that the 7 of the previous run does not carry over.
    EXPECT_EQ(program->execute(state.get(), static_cast<int32_t>(code({{HALT}}))), 0u);

    // store leaves the variable index on the stack.
    const uint32_t store = code({{PUSH, b}, {PUSH, 2}, {STORE}, {HALT}});
    // Three instructions push two cells and the store takes the value away, so one cell is left:
    // the index of b, not the 2 that was stored.
    EXPECT_EQ(program->execute(state.get(), static_cast<int32_t>(store)), 1u);
    EXPECT_EQ(program->stackCell(1), b);
    EXPECT_EQ(value(*state, b), 2);

    // The entry index equals the program size, one past the last instruction. That is a mistake of
    // the caller and not of the evaluated expression, so the exception is Bug and not
    // CannotEvaluateExpression.
    EXPECT_THROW(program->execute(state.get(), static_cast<int32_t>(program->size())), Bug);
}

TEST_F(Machine, IntegerArithmetic)
{
    // One binary operation: a is pushed first and is the left operand, b is pushed second and is
    // the right one.
    struct Case
    {
        int32_t op;
        int32_t a, b, result;
    };
    // Overflow wraps to 32 bits: 65536 * 65536 is 2 to the 32nd, which leaves 0, and INT_MIN / -1
    // comes back to INT_MIN. Division truncates toward zero, so -7 / 2 is -3 with remainder -1.
    // Shift counts are taken modulo 32: 33 shifts by 1, and 64 shifted right by 34 moves by 2 to
    // give 16. Right shifts keep the sign. AND and XOR work on truth values, so 2 XOR 3 is 0, true
    // against true.
    const Case cases[] = {
        {PLUS, INT_MAX, 1, INT_MIN},  {MINUS, INT_MIN, 1, INT_MAX}, {MULT, 65536, 65536, 0},
        {MULT, -3, 7, -21},           {DIV, 7, 2, 3},               {DIV, -7, 2, -3},
        {DIV, INT_MIN, -1, INT_MIN},  {MOD, -7, 2, -1},             {MOD, 7, -2, 1},
        {MOD, INT_MIN, -1, 0},        {BAND, 12, 10, 8},            {BOR, 12, 10, 14},
        {BXOR, 12, 10, 6},            {BLSH, 1, 33, 2},             {BLSH, 1, 31, INT_MIN},
        {BRSH, -8, 1, -4},            {BRSH, INT_MIN, 31, -1},      {BRSH, 64, 34, 16},
        {AND, 2, 3, 1},               {AND, 2, 0, 0},               {XOR, 2, 3, 0},
        {XOR, 0, -1, 1},              {LT, 1, 2, 1},                {LT, 2, 2, 0},
        {LE, 2, 2, 1},                {EQ, -1, -1, 1},              {EQ, -1, 1, 0},
        {MIN, 3, 3, 3},               {MIN, 3, -4, -4},             {MAX, 3, -4, 3},
    };
    for (const Case& c : cases) {
        // None of these instructions needs a state, so a null one will do.
        EXPECT_EQ(run(nullptr, {{PUSH, c.a}, {PUSH, c.b}, {c.op}}), c.result)
            << mnemonic(c.op) << ' ' << c.a << ' ' << c.b;
    }
    // The positive counterpart of INT_MIN does not fit into 32 bits, so negation wraps back to the
    // same value.
    EXPECT_EQ(run(nullptr, {{PUSH, INT_MIN}, {UMINUS}}), INT_MIN);
    EXPECT_EQ(run(nullptr, {{PUSH, 4}, {UMINUS}}), -4);
    EXPECT_EQ(run(nullptr, {{PUSH, 0}, {NOT}}), 1);
    EXPECT_EQ(run(nullptr, {{PUSH, -9}, {NOT}}), 0);
}

TEST_F(Machine, ErrorsCarryTheSpanOfTheFailingInstruction)
{
    struct Case
    {
        std::vector<Instr> code;
        const char* message;
    };
    // The failing instruction is the third in each case, which is why one expected position serves
    // the whole table. For ARRAY the valid indexes are 0 to 4 with length 5, so 5 and -1 are the
    // nearest values outside on either side.
    const Case cases[] = {
        {{{PUSH, 5}, {PUSH, 0}, {DIV}}, "Division by zero"},
        {{{PUSH, 5}, {PUSH, 0}, {MOD}}, "Division by zero"},
        {{{PUSH, 5}, {PUSH, -1}, {BLSH}}, "Left shift count is negative"},
        {{{PUSH, 5}, {PUSH, -1}, {BRSH}}, "Right shift count is negative"},
        {{{PUSH, 1}, {PUSH, 0}, {ASSERT}}, "Assertion failure"},
        {{{PUSH, 10}, {PUSH, 5}, {ARRAY, 5, 2}}, "Index value 5 is out of range. Array length = 5, Element size = 2"},
        {{{PUSH, 10}, {PUSH, -1}, {ARRAY, 5, 2}}, "Index value -1 is out of range. Array length = 5, Element size = 2"},
    };
    for (const Case& c : cases) {
        const CannotEvaluateExpression error = evaluationError([&] { run(nullptr, c.code); });
        EXPECT_STREQ(error.what(), c.message);
        // Positions start at 100 and grow by one with each instruction, not with each code cell:
        // the operands of the two pushes do not count.
        EXPECT_EQ(error.getPosition(), packedAt(102)) << c.message;
        // The error leaves the interpreter with no state number and no context, so -1 and the
        // empty text are what a caller of execute finds.
        EXPECT_EQ(error.getStateNumber(), -1);
        EXPECT_EQ(error.getContext(), "");
    }
}

TEST_F(Machine, StoresTestTheRangeAndKeepEarlierAssignments)
{
    auto state = concreteState();
    // One store sequence, with the contents of arr and b expected afterwards, whether or not the
    // sequence fails.
    struct Case
    {
        const char* name;
        std::vector<Instr> code;
        const char* message;  // null: no error
        std::vector<int32_t> arrAfter;
        int32_t bAfter;
    };
    // In the increment case the second INCREMENT has just one new operand, so it works only
    // because the first left the index of b on the stack: 0 + 4 + 6 reaches 10, the upper bound.
    // The STORE_N starting at b would go on into arr[0] and arr[1]; the refused 11 stops it before
    // the 5 and the 6 are written.
    const Case cases[] = {
        {"store", {{PUSH, b}, {PUSH, 10}, {STORE}}, nullptr, {0, 0, 0}, 10},
        {"store out of range", {{PUSH, b}, {PUSH, 11}, {STORE}}, "Assignment of value '11' to variable 'b' is out of range",
         {0, 0, 0}, 0},
        {"storeI out of range", {{STORE_I, b, -1}}, "Assignment of value '-1' to variable 'b' is out of range", {0, 0, 0}, 0},
        {"storeIPop", {{STORE_I_POP, b, 3}}, nullptr, {0, 0, 0}, 3},
        {"storeN in order", {{PUSH, arr}, {PUSH, 7}, {PUSH, 8}, {PUSH, 9}, {STORE_N, 3}}, nullptr, {7, 8, 9}, 0},
        {"storeN fails on its first variable", {{PUSH, b}, {PUSH, 11}, {PUSH, 5}, {PUSH, 6}, {STORE_N, 3}},
         "Assignment of value '11' to variable 'b' is out of range", {0, 0, 0}, 0},
        {"increment", {{PUSH, b}, {PUSH, 4}, {INCREMENT}, {PUSH, 6}, {INCREMENT}}, nullptr, {0, 0, 0}, 10},
        {"increment out of range", {{PUSH, b}, {PUSH, 11}, {INCREMENT}}, "Increment variable 'b' is out of range",
         {0, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        // The cases share the state, so arr and b go back to 0 before each one; otherwise a value
        // left by an earlier case could hide a missing or unwanted write.
        for (int32_t i = 0; i < 3; ++i) {
            value(*state, arr + i) = 0;
        }
        value(*state, b) = 0;
        if (c.message == nullptr) {
            run(state.get(), c.code);
        } else {
            const CannotEvaluateExpression error = evaluationError([&] { run(state.get(), c.code); });
            EXPECT_STREQ(error.what(), c.message) << c.name;
        }
        // Checked after failing cases as well, because a refused value must leave its variable as
        // it was.
        EXPECT_EQ((std::vector<int32_t>{value(*state, arr), value(*state, arr + 1), value(*state, arr + 2)}), c.arrAfter)
            << c.name;
        EXPECT_EQ(value(*state, b), c.bAfter) << c.name;
    }

    // storeN 3 over a, b and arr[0]: a takes its value before b refuses its own, arr[0] keeps
    // its old one.
    value(*state, a) = 0;
    value(*state, arr) = 0;
    const CannotEvaluateExpression error =
        evaluationError([&] { run(state.get(), {{PUSH, a}, {PUSH, 5}, {PUSH, 12}, {PUSH, 6}, {STORE_N, 3}}); });
    // The pushed values map to consecutive variables in push order: 5 to a, 12 to b, 6 to arr[0].
    // The message therefore names b, the second target.
    EXPECT_STREQ(error.what(), "Assignment of value '12' to variable 'b' is out of range");
    EXPECT_EQ(value(*state, a), 5);
    EXPECT_EQ(value(*state, arr), 0);

    // assignN names the source value.
    value(*state, a) = 40;
    // The upper index is the source and the lower one the target. The copy tests the range of the
    // target: 40 fits a but not b, whose limit is 10.
    const CannotEvaluateExpression copy = evaluationError([&] { run(state.get(), {{PUSH, b}, {PUSH, a}, {ASSIGN_N, 1}}); });
    EXPECT_STREQ(copy.what(), "Assignment of value '40' to variable 'b' is out of range");
}

TEST_F(Machine, StackEffects)
{
    // The values are chosen so that arr[0] equals a, while neighbouring elements of arr differ;
    // the comparison cases need both.
    auto state = concreteState();
    value(*state, arr) = 4;
    value(*state, arr + 1) = 5;
    value(*state, arr + 2) = 6;
    value(*state, a) = 4;
    struct Case
    {
        const char* name;
        std::vector<Instr> code;
        std::vector<int32_t> stack;
    };
    // The order matters, because all cases run on one state. The comparison of arr[0] with a
    // expects both to be 4, so it must come before STORE_I sets a to 3, and the last case
    // overwrites arr[1], which the load cases expect to be 5. ARRAY computes base plus index times
    // element size: 10 + 3 * 2 = 16.
    const Case cases[] = {
        {"load", {{PUSH, 9}, {PUSH, arr + 1}, {LOAD}}, {9, 5}},
        {"lid", {{LID, arr}}, {4}},
        {"loadN", {{PUSH, 9}, {PUSH, arr}, {LOAD_N, 3}}, {9, 4, 5, 6}},
        {"loadN 0 drops the index", {{PUSH, 9}, {PUSH, arr}, {LOAD_N, 0}}, {9}},
        {"compareN equal", {{PUSH, arr}, {PUSH, a}, {COMPARE_N, 1}}, {1}},
        {"compareN different", {{PUSH, arr}, {PUSH, arr + 1}, {COMPARE_N, 2}}, {0}},
        {"compareN of nothing", {{PUSH, arr}, {PUSH, arr + 1}, {COMPARE_N, 0}}, {1}},
        {"array", {{PUSH, 10}, {PUSH, 3}, {ARRAY, 5, 2}}, {16}},
        {"copy", {{PUSH, 3}, {COPY}}, {3, 3}},
        {"pop", {{PUSH, 3}, {PUSH, 4}, {POP}}, {3}},
        {"swap", {{PUSH, 3}, {PUSH, 4}, {SWAP}}, {4, 3}},
        {"storeI pushes its variable", {{STORE_I, a, 3}}, {a}},
        {"assert drops its operand", {{PUSH, 3}, {PUSH, 1}, {ASSERT}}, {3}},
        {"nop", {{PUSH, 3}, {NOP}}, {3}},
        {"assignN leaves the target", {{PUSH, arr + 1}, {PUSH, arr}, {ASSIGN_N, 1}, {LOAD}}, {4}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(stack(state.get(), c.code), c.stack) << c.name;
    }
}

TEST_F(Machine, JumpsAndTheConditionThatIsAlwaysDropped)
{
    // Both outcomes are tried. In each the 9 stays at the bottom and the condition is gone,
    // whether the jump is taken or not.
    for (int32_t condition : {0, 1}) {
        // 0: push 9; 2: push c; 4: jmpz 8; 6: push 1; 8: push 2; 10: halt
        const uint32_t start = code({{PUSH, 9}, {PUSH, condition}, {JMPZ, 0}, {PUSH, 1}, {PUSH, 2}, {HALT}});
        // Jump targets are absolute program indexes, unknown until the code has been placed. JMPZ
        // sits at offset 4, so its operand is the cell at offset 5. The helper stack() places and
        // runs the code in one go and leaves no moment for this patch, hence the direct call of
        // execute.
        program->setOperand(start + 5, static_cast<int32_t>(start + 8));
        const uint32_t top = program->execute(nullptr, static_cast<int32_t>(start));
        std::vector<int32_t> cells;
        for (uint32_t i = 1; i <= top; ++i) {
            cells.push_back(program->stackCell(i));
        }
        const std::vector<int32_t> expected = condition == 0 ? std::vector<int32_t>{9, 2} : std::vector<int32_t>{9, 1, 2};
        EXPECT_EQ(cells, expected);
    }
    const uint32_t start = code({{JMP, 0}, {PUSH, 1}, {PUSH, 2}, {HALT}});
    // A jump with its operand takes two cells and so does a push, so offset 4 is the second push.
    // Had the jump fallen through, the top value would also be 2, so this checks the landing point
    // and not that the 1 was skipped.
    program->setOperand(start + 1, static_cast<int32_t>(start + 4));
    EXPECT_EQ(result(nullptr, start), 2);
}

// A function: its entry index is the value of a descriptor variable; the caller's stack is
// exactly as before it pushed the descriptor, whatever the function left.
TEST_F(Machine, CallsRestoreTheCallersStack)
{
    auto state = concreteState();
    // Leaves four cells behind on purpose: 1, 2, 3 and the index of a that STORE_I pushes. RETURN
    // has to discard all of them.
    const uint32_t inner = code({{PUSH, 1}, {PUSH, 2}, {PUSH, 3}, {STORE_I, a, 3}, {RETURN}});
    // The entry index is known once the function has been placed, so the descriptor is created
    // after the code; outer needs it in turn for its own pushes.
    const int32_t innerDescriptor = constant(static_cast<int32_t>(inner));
    const uint32_t outer = code({{PUSH, 4}, {PUSH, innerDescriptor}, {CALL}, {PUSH, 5}, {PUSH, innerDescriptor}, {CALL},
                                 {STORE_I, b, 7}, {RETURN}});
    const int32_t outerDescriptor = constant(static_cast<int32_t>(outer));

    // 11 and 22 were pushed before the descriptor and survive two levels of calls. The assignments
    // made by inner and outer outlast the discarded cells, as the next two checks show.
    EXPECT_EQ(stack(state.get(), {{PUSH, 11}, {PUSH, 22}, {PUSH, outerDescriptor}, {CALL}}),
              (std::vector<int32_t>{11, 22}));
    EXPECT_EQ(value(*state, a), 3);
    EXPECT_EQ(value(*state, b), 7);
    // With nothing below the descriptor the stack is empty after the call, so the 6 lands in the
    // first cell.
    EXPECT_EQ(stack(state.get(), {{PUSH, outerDescriptor}, {CALL}, {PUSH, 6}}), std::vector<int32_t>{6});
}

TEST_F(Machine, RecursionGrowsTheStacksUpToALimit)
{
    const int32_t n = intVariable("n", 0, 100000, 0);
    // The function must name its own descriptor, but its entry index does not exist before its
    // code is placed. A variable breaks the circle: its value is filled in later, and is later
    // changed to point at another function.
    const int32_t descriptor = index(system->addSystemMetaVariable("f", 0, INT_MAX, 0, false));
    auto state = concreteState();

    // f: if (n != 0) { n = n - 1; f(); } -- counts down through nested calls.
    const uint32_t f = code({{LID, n},                 // 0
                             {JMPZ, 0},                // 2
                             {PUSH, n},                // 4
                             {LID, n},                 // 6
                             {PUSH, 1},                // 8
                             {MINUS},                  // 10
                             {STORE},                  // 11
                             {POP},                    // 12
                             {PUSH, 0},                // 13: the descriptor, patched below
                             {CALL},                   // 15
                             {RETURN}});               // 16
    // Offset 3 is the operand of the JMPZ at offset 2; its target is the RETURN at offset 16,
    // where the recursion ends once n is 0.
    program->setOperand(f + 3, static_cast<int32_t>(f + 16));
    program->setOperand(f + 14, descriptor);
    // The descriptor's value is set without a state, so runs on any state find the same entry
    // index.
    system->getVariable(descriptor)->setValue(nullptr, static_cast<int32_t>(f));

    // Noted before the deep run so that growth can be proved afterwards; without growth the test
    // would not have reached the case it is for.
    const uint32_t capacity = program->intStackCapacity();
    value(*state, n) = 20000;
    // 20000 nested calls count n down to 0. The 33 at the bottom was pushed before the stack grew,
    // so finding it shows that growth keeps the existing cells.
    EXPECT_EQ(stack(state.get(), {{PUSH, 33}, {PUSH, descriptor}, {CALL}}), std::vector<int32_t>{33});
    EXPECT_EQ(value(*state, n), 0);
    EXPECT_GT(program->intStackCapacity(), capacity);

    // Unbounded recursion is reported at the call instead of running over the stacks.
    const uint32_t forever = code({{PUSH, 0}, {CALL}, {RETURN}}, 300);
    program->setOperand(forever + 1, descriptor);
    // From here the same descriptor leads to a function that calls itself without a condition. Its
    // positions start at 300, which sets them apart from those of the sequence making the first
    // call.
    system->getVariable(descriptor)->setValue(nullptr, static_cast<int32_t>(forever));
    const CannotEvaluateExpression error =
        evaluationError([&] { run(state.get(), {{PUSH, descriptor}, {CALL}}); });
    EXPECT_STREQ(error.what(), "Stack overflow: recursion too deep");
    // 301 is the CALL inside the recursive function, so the error comes from a nested call and not
    // from the outermost one, which would report 101.
    EXPECT_EQ(error.getPosition(), packedAt(301));

    // The machine is usable afterwards.
    EXPECT_EQ(run(state.get(), {{PUSH, 3}}), 3);
}

TEST_F(Machine, ReturnOutsideAFunctionIsAnInternalError)
{
    // There is no caller to go back to. Well-formed code cannot reach this, so it is reported as
    // Bug.
    EXPECT_THROW(run(nullptr, {{PUSH, 1}, {RETURN}}), Bug);
}

TEST_F(Machine, DoublesOnAConcreteState)
{
    auto state = concreteState();
    doubleValue(*state, d) = 2.5;
    doubleValue(*state, e) = -1.0;
    value(*state, a) = 7;
    struct Case
    {
        const char* name;
        std::vector<Instr> code;
        std::vector<double> doubles;
    };
    // Results are compared without tolerance. The last three cases build on one another: the store
    // sets e to 4.5, STORE_N sets d and e to 5.5 and 6.5, and the copy gives e the 5.5 of d. The
    // loads of the first values must therefore come earlier. The arithmetic case runs 1.5 + 2 -
    // 0.5 = 3, times 4 over 8 is 1.5, negated -1.5. The exponent INT_MIN has no positive
    // counterpart in 32 bits and is even, so -1 gives 1.
    const Case cases[] = {
        {"push", {dpush(1.5)}, {1.5}},
        {"load", {{PUSH, d}, {DOUBLE_LOAD}}, {2.5}},
        {"loadN", {{PUSH, d}, {DOUBLE_LOAD_N, 2}}, {2.5, -1.0}},
        {"int2Double", {{PUSH, -3}, {INT2DOUBLE}}, {-3.0}},
        {"load of an integer variable", {{PUSH, a}, {DOUBLE_LOAD}}, {7.0}},
        {"rational", {{PUSH, 1}, {PUSH, 4}, {RATIONAL2DOUBLE}}, {0.25}},
        {"arithmetic", {dpush(1.5), dpush(2.0), {DOUBLE_PLUS}, dpush(0.5), {DOUBLE_MINUS}, dpush(4.0), {DOUBLE_MUL},
                        dpush(8.0), {DOUBLE_DIV}, {DOUBLE_NEG}}, {-1.5}},
        {"power", {dpush(-2.0), dpush(3.0), {DOUBLE_POW}}, {-8.0}},
        {"integer power", {dpush(2.0), {PUSH, -2}, {DOUBLE_INT}}, {0.25}},
        {"integer power 0", {dpush(2.0), {PUSH, 0}, {DOUBLE_INT}}, {1.0}},
        {"integer power 10", {dpush(2.0), {PUSH, 10}, {DOUBLE_INT}}, {1024.0}},
        {"integer power of the smallest integer", {dpush(2.0), {PUSH, INT_MIN}, {DOUBLE_INT}}, {0.0}},
        {"integer power of one", {dpush(1.0), {PUSH, INT_MIN}, {DOUBLE_INT}}, {1.0}},
        {"minus one to the smallest integer", {dpush(-1.0), {PUSH, INT_MIN}, {DOUBLE_INT}}, {1.0}},
        {"functions", {dpush(0.0), {DOUBLE_COS}, dpush(0.0), {DOUBLE_SIN}, dpush(0.0), {DOUBLE_EXP}, dpush(1.0),
                       {DOUBLE_LN}, dpush(100.0), {DOUBLE_LOG}, dpush(9.0), {DOUBLE_SQRT}},
         {1.0, 0.0, 1.0, 0.0, std::log(100.0) / 2.302585092994046, 3.0}},
        {"rounding", {dpush(-2.5), {DOUBLE_FABS}, dpush(-2.5), {DOUBLE_CEIL}, dpush(-2.5), {DOUBLE_FLOOR}},
         {2.5, -2.0, -3.0}},
        {"minimum and maximum", {dpush(1.0), dpush(2.0), {DOUBLE_MIN}, dpush(1.0), dpush(2.0), {DOUBLE_MAX}}, {1.0, 2.0}},
        {"store", {{PUSH, e}, dpush(4.5), {DOUBLE_STORE}, {POP}, {PUSH, e}, {DOUBLE_LOAD}}, {4.5}},
        {"storeN", {{PUSH, d}, dpush(5.5), dpush(6.5), {DOUBLE_STORE_N, 2}, {DOUBLE_LOAD_N, 2}}, {5.5, 6.5}},
        {"assignN", {{PUSH, e}, {PUSH, d}, {DOUBLE_ASSIGN_N, 1}, {DOUBLE_LOAD}}, {5.5}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(doubles(state.get(), c.code), c.doubles) << c.name;
    }

    // Comparisons take two doubles and push 0 or 1 on the integer stack, which is why run can read
    // the outcome. The double pushed first is the left operand.
    EXPECT_EQ(run(state.get(), {dpush(1.0), dpush(1.0), {DOUBLE_EQ}}), 1);
    EXPECT_EQ(run(state.get(), {dpush(1.0), dpush(2.0), {DOUBLE_LT}}), 1);
    EXPECT_EQ(run(state.get(), {dpush(2.0), dpush(1.0), {DOUBLE_LE}}), 0);

    // doubleRet leaves its value in the state's result cell.
    state->result = 0.0;
    EXPECT_EQ(run(state.get(), {{PUSH, 5}, dpush(0.75), {DOUBLE_RET}}), 5);
    // The 5 on the integer stack was returned untouched, so a caller has to read the double from
    // the state.
    EXPECT_EQ(state->result, 0.75);

    // u drawn from [0, 1): x u lies in [0, x).
    for (int i = 0; i < 20; ++i) {
        // The draws are random, so the bounds are checked and not the values; the upper bound is
        // excluded.
        const std::vector<double> drawn = doubles(state.get(), {dpush(3.0), {DOUBLE_RANDOM}});
        ASSERT_EQ(drawn.size(), 1u);
        EXPECT_GE(drawn[0], 0.0);
        EXPECT_LT(drawn[0], 3.0);
    }
}

TEST_F(Machine, UnorderedAndSignedZeroDoubles)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Equal operands give the first one.
    const std::vector<double> minZero = doubles(nullptr, {dpush(0.0), dpush(-0.0), {DOUBLE_MIN}});
    ASSERT_EQ(minZero.size(), 1u);
    // 0.0 and -0.0 compare equal, so the sign bit is what tells which operand was returned.
    EXPECT_FALSE(std::signbit(minZero[0]));
    const std::vector<double> maxZero = doubles(nullptr, {dpush(-0.0), dpush(0.0), {DOUBLE_MAX}});
    EXPECT_TRUE(std::signbit(maxZero[0]));

    // A comparison with NaN is false, and the first operand is then kept. So NaN comes out when it
    // was pushed first, and 1.0 when NaN was second; the order of the operands matters.
    EXPECT_TRUE(std::isnan(doubles(nullptr, {dpush(nan), dpush(1.0), {DOUBLE_MIN}})[0]));
    EXPECT_EQ(doubles(nullptr, {dpush(1.0), dpush(nan), {DOUBLE_MIN}})[0], 1.0);
    EXPECT_EQ(doubles(nullptr, {dpush(1.0), dpush(nan), {DOUBLE_MAX}})[0], 1.0);
    for (int32_t op : {DOUBLE_EQ, DOUBLE_LT, DOUBLE_LE}) {
        // NaN equals nothing, not even itself, so equality and less-or-equal also give 0 for two
        // NaN operands.
        EXPECT_EQ(run(nullptr, {dpush(nan), dpush(nan), {op}}), 0) << mnemonic(op);
    }
}

TEST_F(Machine, DoubleErrors)
{
    auto state = concreteState();
    struct Case
    {
        std::vector<Instr> code;
        const char* message;
    };
    // The divisor need not be exactly zero: 1e-16 and -2.220446049250313e-16 count as zero, while
    // 4.5e-16 below still divides. The leading 1.0 in the one-operand cases keeps the failing
    // instruction third, so that one position fits the whole table.
    const Case cases[] = {
        {{dpush(1.0), dpush(1e-16), {DOUBLE_DIV}}, "Division by zero"},
        {{dpush(1.0), dpush(-2.220446049250313e-16), {DOUBLE_DIV}}, "Division by zero"},
        {{{PUSH, 1}, {PUSH, 0}, {RATIONAL2DOUBLE}}, "Division by zero"},
        {{dpush(1.0), dpush(0.0), {DOUBLE_LN}}, "Log of non-positive number"},
        {{dpush(1.0), dpush(-1.0), {DOUBLE_LOG}}, "Log of non-positive number"},
        {{dpush(1.0), dpush(-1.0), {DOUBLE_SQRT}}, "Sqrt of negative number"},
        {{dpush(-8.0), dpush(0.5), {DOUBLE_POW}}, "Bad values for pow"},
    };
    for (const Case& c : cases) {
        const CannotEvaluateExpression error = evaluationError([&] { run(state.get(), c.code); });
        EXPECT_STREQ(error.what(), c.message);
        EXPECT_EQ(error.getPosition(), packedAt(102)) << c.message;
    }
    // Just outside the smallest divisor.
    EXPECT_EQ(doubles(state.get(), {dpush(1.0), dpush(4.5e-16), {DOUBLE_DIV}}).size(), 1u);
}

// Outside double mode (a state that is not concrete) the double instructions leave the double
// stack alone; int2Double, clockStore, clockLoadN and doubleRet switch double mode on.
TEST_F(Machine, DoubleModeOnASymbolicState)
{
    auto state = symbolicState();
    // Both stacks are checked, the integer one cell by cell and the double one by its height
    // alone.
    struct Case
    {
        const char* name;
        std::vector<Instr> code;
        std::vector<int32_t> stack;
        size_t doubles;
    };
    // Integer operands are consumed even while the doubles are ignored, so the integer stack has
    // the same height as in double mode; comparisons push 0 for the same reason. Skipped
    // operations test no operands either: 1 over 0 passes, and DOUBLE_PLUS runs on an empty stack.
    // After INT2DOUBLE the values count: 3 + 2.5 equals 5.5, which gives 1.
    const Case cases[] = {
        {"doublePush", {{PUSH, 9}, dpush(1.0)}, {9}, 0},
        {"doubleLoad drops the index", {{PUSH, 9}, {PUSH, d}, {DOUBLE_LOAD}}, {9}, 0},
        {"doubleLoadN drops the index", {{PUSH, 9}, {PUSH, d}, {DOUBLE_LOAD_N, 2}}, {9}, 0},
        {"doubleInt drops the exponent", {{PUSH, 9}, {PUSH, 2}, {DOUBLE_INT}}, {9}, 0},
        {"rational2Double drops both, even over 0", {{PUSH, 9}, {PUSH, 1}, {PUSH, 0}, {RATIONAL2DOUBLE}}, {9}, 0},
        {"doubleAssignN drops the source", {{PUSH, 9}, {PUSH, e}, {PUSH, d}, {DOUBLE_ASSIGN_N, 1}}, {9, e}, 0},
        {"doubleStoreN keeps the index", {{PUSH, 9}, {PUSH, d}, {DOUBLE_STORE_N, 2}}, {9, d}, 0},
        {"doubleEQ pushes 0", {{PUSH, 9}, {DOUBLE_EQ}}, {9, 0}, 0},
        {"arithmetic does nothing", {{PUSH, 9}, {DOUBLE_PLUS}, {DOUBLE_DIV}, {DOUBLE_SQRT}, {DOUBLE_LN}}, {9}, 0},
        {"after int2Double the double instructions act",
         {{PUSH, 9}, {PUSH, 3}, {INT2DOUBLE}, dpush(2.5), {DOUBLE_PLUS}, dpush(5.5), {DOUBLE_EQ}}, {9, 1}, 0},
        {"after int2Double loads act", {{PUSH, 3}, {INT2DOUBLE}, {PUSH, d}, {DOUBLE_LOAD}}, {}, 2},
    };
    for (const Case& c : cases) {
        std::vector<Instr> instrs = c.code;
        instrs.push_back({HALT});
        const uint32_t top = program->execute(state.get(), static_cast<int32_t>(code(instrs)));
        std::vector<int32_t> cells;
        for (uint32_t i = 1; i <= top; ++i) {
            cells.push_back(program->stackCell(i));
        }
        EXPECT_EQ(cells, c.stack) << c.name;
        EXPECT_EQ(program->doubleStackTop(), c.doubles) << c.name;
    }

    // The same code on a concrete state acts at once.
    auto concrete = concreteState();
    EXPECT_EQ(run(concrete.get(), {dpush(1.0), dpush(1.0), {DOUBLE_EQ}}), 1);
    // Earlier runs, some of them on this very state, had double mode on. The 0 shows that the mode
    // is decided anew for each execution.
    EXPECT_EQ(run(state.get(), {dpush(1.0), dpush(1.0), {DOUBLE_EQ}}), 0);
}

// A double result computed outside double mode: nothing was pushed, and doubleRet (or an
// operation switched on half-way) finds too few doubles. That is reported, never read from
// outside the stack.
TEST_F(Machine, DoublesMissingOutsideDoubleModeAreReported)
{
    auto state = symbolicState();
    // A marker value: if a failing DOUBLE_RET wrote anything, the check after the loop would see
    // it.
    state->result = 42.0;
    // In the last two sequences the load came before double mode and pushed nothing, then
    // INT2DOUBLE pushes 2.0. The operation needs two doubles and finds one.
    const std::vector<std::vector<Instr>> codes = {
        {{PUSH, d}, {DOUBLE_LOAD}, {DOUBLE_RET}},
        {dpush(1.0), {DOUBLE_RET}},
        {{PUSH, d}, {DOUBLE_LOAD}, {PUSH, 2}, {INT2DOUBLE}, {DOUBLE_PLUS}},
        {{PUSH, d}, {DOUBLE_LOAD}, {PUSH, 2}, {INT2DOUBLE}, {DOUBLE_LT}},
    };
    for (const auto& c : codes) {
        const CannotEvaluateExpression error = evaluationError([&] { run(state.get(), c); });
        EXPECT_STREQ(error.what(), "Floating-point values are supported only in SMC");
    }
    EXPECT_EQ(state->result, 42.0);

    // Once a double is on the stack, doubleRet returns it in any mode.
    EXPECT_EQ(run(state.get(), {{PUSH, 4}, {INT2DOUBLE}, {DOUBLE_RET}}), 0);
    // The integer 4 was converted by INT2DOUBLE, which also switched the mode on, so the return
    // finds its operand even though the state is symbolic.
    EXPECT_EQ(state->result, 4.0);
}

TEST_F(Machine, ClocksOfAConcreteState)
{
    auto state = concreteState();
    state->setClockValue(1, 3.0);
    state->setClockValue(2, 1.5);

    // The operand of a clock load is the clock number 1, not the variable index 8 of x. The stores
    // below take the variable index.
    EXPECT_EQ(doubles(state.get(), {{PUSH, 1}, {CLOCK_LOAD}}), std::vector<double>{3.0});
    EXPECT_EQ(doubles(state.get(), {{PUSH, 1}, {CLOCK_LOAD_N, 2}}), (std::vector<double>{3.0, 1.5}));

    // clockStore: the clock of the clock variable takes the double.
    EXPECT_EQ(stack(state.get(), {{PUSH, y}, dpush(4.25), {CLOCK_STORE}}), std::vector<int32_t>{y});
    double value = 0.0;
    state->getClockValue(2, value);
    EXPECT_EQ(value, 4.25);

    // The values go to consecutive clocks in push order: 7 to x, 8 to y.
    run(state.get(), {{PUSH, x}, dpush(7.0), dpush(8.0), {CLOCK_STORE_N, 2}});
    state->getClockValue(1, value);
    EXPECT_EQ(value, 7.0);
    state->getClockValue(2, value);
    EXPECT_EQ(value, 8.0);

    // The target is a variable index but the source is the clock number 2, which is y.
    // CLOCK_COPY_N further down takes variable indexes for both.
    run(state.get(), {{PUSH, x}, {PUSH, 2}, {CLOCK_COPY}});
    state->getClockValue(1, value);
    EXPECT_EQ(value, 8.0);

    state->setClockValue(2, 2.0);
    run(state.get(), {{PUSH, x}, {PUSH, y}, {CLOCK_COPY_N, 1}});
    state->getClockValue(1, value);
    EXPECT_EQ(value, 2.0);

    // x = 2: x - 0 <= 2 holds, x - 0 < 2 does not; the same with the raw bound.
    EXPECT_EQ(run(state.get(), {{PUSH, 1}, {PUSH, 0}, {PUSH, 2}, {CEXPR, 0}}), 1);
    EXPECT_EQ(run(state.get(), {{PUSH, 1}, {PUSH, 0}, {PUSH, 2}, {CEXPR, 1}}), 0);
    // The raw bound holds twice the limit, plus one when equality is allowed: 5 stands for <= 2
    // and 4 for < 2. By the same rule -3 is <= -2, and with x at 2 the difference 0 - x is -2, so
    // it holds.
    EXPECT_EQ(run(state.get(), {{CEXPRI, 1, 0, 5}}), 1);
    EXPECT_EQ(run(state.get(), {{CEXPRI, 1, 0, 4}}), 0);
    EXPECT_EQ(run(state.get(), {{CEXPRI, 0, 1, -3}}), 1);
}

// clockStoreExact stores as clockStore does, with the exact value of the number the value adds to the
// clock it read (of the value where it read none): the clock's exact line starts there.
TEST_F(Machine, ClockStoresCarryTheExactNumberTheyAdd)
{
    auto state = concreteState();
    const base::Rational tenth = base::Rational::fraction(1, 10);
    // Equal numbers share one entry: 2/20 reduces to 1/10 and gets the same index back.
    const int32_t k = program->addExactNumber(tenth);
    EXPECT_EQ(program->addExactNumber(base::Rational::fraction(2, 20)), k);
    // Refers to the state's own clocks, so later stores are visible through it without fetching it
    // again.
    const ClockValuation& clocks = state->getClocks();
    double value = 0.0;

    // y = 0.1: y starts at 1/10, its double 0.1.
    run(state.get(), {{PUSH, y}, dpush(0.1), {CLOCK_STORE_EXACT, k, 0}});
    // Must hold before the exact line is read in the next check, so it ends the test when it
    // fails.
    ASSERT_TRUE(hasExactLine(clocks, 2));
    EXPECT_EQ(exactLineOf(clocks, 2).start, tenth);
    state->getClockValue(2, value);
    EXPECT_EQ(value, 0.1);

    // y = x + 0.1 + 0.2, x at 3: y lies 3/10 past x, whatever the doubles' sum.
    const int32_t sum = program->addExactNumber(base::Rational::fraction(3, 10));
    state->setClockValue(1, 3.0);
    // The second operand, 1, is the number of the clock that was read; 0 in the other stores means
    // that the number is the whole value.
    run(state.get(), {{PUSH, y}, {PUSH, 1}, {CLOCK_LOAD}, dpush(0.1), {DOUBLE_PLUS}, dpush(0.2), {DOUBLE_PLUS},
                      {CLOCK_STORE_EXACT, sum, 1}});
    ASSERT_TRUE(hasExactLine(clocks, 2));
    EXPECT_EQ(exactLineOf(clocks, 2).start, base::Rational(3) + base::Rational::fraction(3, 10));
    state->getClockValue(2, value);
    // Adding in doubles, 3 + 0.1 + 0.2 ends one step above 3.3. The value read is 3.3 itself,
    // because it comes from the exact start 33/10 and not from the double that was stored.
    EXPECT_EQ(value, 3.3);

    // A number alone is the value, whatever clock the code read before it.
    run(state.get(), {{PUSH, 1}, {CLOCK_LOAD}, {PUSH, y}, dpush(0.1), {CLOCK_STORE_EXACT, k, 0}});
    ASSERT_TRUE(hasExactLine(clocks, 2));
    EXPECT_EQ(exactLineOf(clocks, 2).start, tenth);
    state->getClockValue(2, value);
    EXPECT_EQ(value, 0.1);

    // A plain store of a number that is its double leaves no exact line.
    run(state.get(), {{PUSH, y}, {PUSH, 1}, {CLOCK_LOAD}, dpush(0.5), {DOUBLE_PLUS}, {CLOCK_STORE}});
    // The store before had left an exact line on y, so the plain store must remove it. 3 + 0.5 is
    // exact as a double and needs none.
    EXPECT_FALSE(hasExactLine(clocks, 2));
    state->getClockValue(2, value);
    EXPECT_EQ(value, 3.5);
}

// A symbolic state keeps its clocks in the zone: reading one as a number or giving it a double is
// an error at the instruction, which names the clock, in or out of double mode.
TEST_F(Machine, ClockValuesOfASymbolicStateAreErrorsAtTheirInstruction)
{
    auto state = symbolicState();
    const int32_t tenth = program->addExactNumber(base::Rational::fraction(1, 10));
    const std::string read = "The value of clock 'x' is read as a number, which symbolic checks do not support";
    const std::string given = "Clock 'y' is given a floating-point value, which symbolic checks do not support";
    struct Case
    {
        std::vector<Instr> code;
        std::string message;
        int32_t position;
    };
    // The fourth case switches double mode on first and still gets the same message. The store
    // over two clocks fails at its first target, y, so that is the name it reports.
    const Case cases[] = {
        {{{PUSH, 1}, {CLOCK_LOAD}}, read, 101},
        {{{PUSH, 1}, {CLOCK_LOAD_N, 2}}, read, 101},
        {{{PUSH, y}, dpush(2.5), {CLOCK_STORE}}, given, 102},
        {{{PUSH, y}, {PUSH, 2}, {INT2DOUBLE}, {CLOCK_STORE}}, given, 103},
        {{{PUSH, y}, dpush(0.1), {CLOCK_STORE_EXACT, tenth, 0}}, given, 102},
        {{{PUSH, y}, dpush(1.0), dpush(2.0), {CLOCK_STORE_N, 2}}, given, 103},
    };
    for (const Case& c : cases) {
        const CannotEvaluateExpression error = evaluationError([&] { run(state.get(), c.code); });
        // The expected message is a std::string here, so EXPECT_EQ compares the text and not two
        // pointers.
        EXPECT_EQ(error.what(), c.message);
        EXPECT_EQ(error.getPosition(), packedAt(c.position)) << c.message;
    }
    // Integer resets and copies stay zone operations.
    EXPECT_EQ(stack(state.get(), {{PUSH, y}, {PUSH, 3}, {STORE}}), std::vector<int32_t>{y});
    EXPECT_EQ(stack(state.get(), {{PUSH, x}, {PUSH, 2}, {CLOCK_COPY}}), std::vector<int32_t>{x});
}

// A value that is no finite number puts a clock on no line a run can read: giving it to a clock is
// an error at the instruction that names the value and the clock, which keeps its value. A clock
// whose reading has left the doubles (a rate so large that it overflows) is an error where it is
// read as a number; a run that waits for ever reads every moving clock as an infinity.
TEST_F(Machine, ClockValuesThatAreNoNumberAreErrorsAtTheirInstruction)
{
    auto state = concreteState();
    state->setClockValue(2, 1.5);
    struct Case
    {
        std::vector<Instr> code;
        std::string message;
        int32_t position;
    };
    const double infinity = std::numeric_limits<double>::infinity();
    // In the last case x is given 1.0, a proper number, and the message names y: each clock of a
    // store over several is tested on its own.
    const Case given[] = {
        {{{PUSH, y}, dpush(infinity), {CLOCK_STORE}}, "Assignment of value 'inf' to clock 'y' is out of range", 102},
        {{{PUSH, y}, dpush(-infinity), {CLOCK_STORE}}, "Assignment of value '-inf' to clock 'y' is out of range", 102},
        {{{PUSH, y}, dpush(std::nan("")), {CLOCK_STORE}}, "Assignment of value 'nan' to clock 'y' is out of range",
         102},
        {{{PUSH, x}, dpush(1.0), dpush(infinity), {CLOCK_STORE_N, 2}},
         "Assignment of value 'inf' to clock 'y' is out of range", 103},
    };
    for (const Case& c : given) {
        const CannotEvaluateExpression error = evaluationError([&] { run(state.get(), c.code); });
        EXPECT_EQ(error.what(), c.message);
        EXPECT_EQ(error.getPosition(), packedAt(c.position)) << c.message;
        EXPECT_EQ(state->clockValue(2), 1.5) << c.message;
    }

    // y at the rate 1e308 from 0: 1e308 at 1, beyond the doubles at 2.
    state->getClocks().lines[2] = ClockLine{{}, 0.0, 1e308};
    // The reading is rate times elapsed time, so 1e308 at time 1 is still a finite double. At time
    // 2 it would be 2e308, above the largest double, and the load fails.
    state->moveTo(1.0);
    EXPECT_EQ(doubles(state.get(), {{PUSH, 2}, {CLOCK_LOAD}}), std::vector<double>{1e308});
    state->moveTo(2.0);
    const std::string read = "Value of clock 'y' is out of range";
    // The second sequence begins at x, whose reading is finite, and fails at y; both sequences
    // therefore name the same clock and the same position.
    for (const std::vector<Instr>& code :
         {std::vector<Instr>{{PUSH, 2}, {CLOCK_LOAD}}, std::vector<Instr>{{PUSH, 1}, {CLOCK_LOAD_N, 2}}}) {
        const CannotEvaluateExpression error = evaluationError([&] { run(state.get(), code); });
        EXPECT_EQ(error.what(), read);
        EXPECT_EQ(error.getPosition(), packedAt(101));
    }
    // Unlike the overflow at time 2, an infinite reading is a proper result here, for y with its
    // large rate as well as for x.
    state->moveTo(infinity);
    EXPECT_EQ(doubles(state.get(), {{PUSH, 1}, {CLOCK_LOAD_N, 2}}), (std::vector<double>{infinity, infinity}));
}

TEST_F(Machine, ARunWithoutAStateMeetsOnlyConstants)
{
    const int32_t seven = constant(7);
    // LID works without a state because the value of a constant belongs to the variable and not to
    // a state.
    EXPECT_EQ(run(nullptr, {{LID, seven}, {PUSH, 1}, {PLUS}}), 8);
    // Without a state, double mode is on: constant doubles are computed.
    EXPECT_EQ(doubles(nullptr, {{PUSH, 1}, {PUSH, 8}, {RATIONAL2DOUBLE}}), std::vector<double>{0.125});

    // The variable a does keep its value in a state, so loading it fails, and the position is that
    // of the LID and not of the PLUS that would use the result.
    const CannotEvaluateExpression error = evaluationError([&] { run(nullptr, {{PUSH, 1}, {LID, a}, {PLUS}}); });
    EXPECT_STREQ(error.what(), "Cannot be evaluated without a state");
    EXPECT_EQ(error.getPosition(), packedAt(101));
    const CannotEvaluateExpression clockError =
        evaluationError([&] { run(nullptr, {{CEXPRI, 1, 0, 1}}); });
    EXPECT_EQ(clockError.getPosition(), packedAt(100));
    // With no state at all this gives the same kind of error as on a symbolic state, not a crash
    // on the null pointer.
    EXPECT_THROW(run(nullptr, {{PUSH, 0}, {NUM_OF}}), CannotEvaluateExpression);
}

TEST_F(Machine, DynamicInstructionsNeedAConcreteState)
{
    auto state = symbolicState();
    struct Case
    {
        std::vector<Instr> code;
        const char* message;
    };
    // The refusals are ordinary evaluation errors, each with a message for its kind of
    // instruction; the last two instructions share one.
    const Case cases[] = {
        {{{PUSH, 0}, {SPAWN}}, "Spawn is supported only in SMC"},
        {{{PUSH, 0}, {EXIT}}, "Exit is supported only in SMC"},
        {{{PUSH, 0}, {NUM_OF}}, "NumOf is supported only in SMC"},
        {{{PUSH, 0}, {PUSH, 0}, {DYNAMIC_EVAL}}, "Dynamic processes are supported only in SMC"},
        {{{PUSH, 0}, {PUSH, 0}, {DYN_PROCESS_INDEX}}, "Dynamic processes are supported only in SMC"},
    };
    for (const Case& c : cases) {
        const CannotEvaluateExpression error = evaluationError([&] { run(state.get(), c.code); });
        EXPECT_STREQ(error.what(), c.message);
    }
}

}  // namespace
}  // namespace machine_test
