// The peephole optimiser: what emitted sequences become, its barriers and scratch regions, the
// compile-time errors of folds, and that folding never changes what the code computes.

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits.h>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "program_fixture.h"

namespace machine_test {
namespace {

// One step of emitting: an instruction, a doublePush of `d`, or a mark.
using Step = Instr;

// Drives the peephole optimiser, which rewrites the last few instructions each time another one is
// emitted. The table tests feed lists of steps through emitAll and compare the code left behind,
// or the error raised, with exact expectations. Others pin the spans of rewritten code and the way
// scratch regions save and restore the optimiser's window. A randomised test then runs folded and
// unfolded code on the machine and compares the results, and the last two tests check the
// environment switch through a child process. MARK is a pseudo step for these lists; -1 is no
// opcode, so it cannot clash with an instruction.
constexpr int32_t MARK = -1;

Step D(double value)
{
    return dpush(value);
}

class Optimiser : public MachineTest
{
protected:
    // Each step gets the span of its place in the list, counted from 1 with marks included. The
    // expected spans of the failed folds depend on this count.
    void emitAll(const std::vector<Step>& steps)
    {
        int32_t position = 0;
        for (const Step& s : steps) {
            ++position;
            // Has to be handled before the general case, which would emit -1 as an opcode.
            if (s.op == MARK) {
                program->mark();
            } else if (s.op == DOUBLE_PUSH) {
                program->emitDouble(at(position), s.d);
            } else {
                emit(s.op, s.a, s.b, s.c, position);
            }
        }
    }
};

TEST_F(Optimiser, EmittedSequencesAndWhatTheyBecome)
{
    // One row: the steps emitted and the instructions that must remain. Rows whose name ends in
    // "stays" or "is not folded" matter as much as the others, since they hold the limits of the
    // rules: a constant index out of bounds, an exponent that is no 32-bit integer, or two copies
    // of unequal size have to reach the machine unchanged.
    struct Case
    {
        const char* name;
        std::vector<Step> steps;
        std::vector<std::string> code;
    };
    // Folds chain: 2 + 3 leaves push 5, which the next multiplication by 4 turns into push 20. For
    // ARRAY 3 4 an index of 2 lies below 3 and adds 2 * 4 = 8, so a base of 10 gives 18, while 3
    // and -1 are left alone. A clock bound is stored doubled, plus one when not strict: 3 becomes
    // 7, and a strict -3 becomes -6. Integers wrap: INT_MIN negated is INT_MIN again, and adding
    // -5 gives 2147483643. Among the doubles, (sqrt 16 + log 1000) * 2.5 = (4 + 3) * 2.5 = 17.5.
    const Case cases[] = {
        {"constants fold as they are emitted", {{PUSH, 2}, {PUSH, 3}, {PLUS}, {PUSH, 4}, {MULT}}, {"push 20"}},
        {"division is not folded", {{PUSH, 7}, {PUSH, 0}, {DIV}}, {"push 7", "push 0", "div"}},
        {"remainder and shifts are not folded",
         {{PUSH, 7}, {PUSH, 2}, {MOD}, {PUSH, 1}, {BLSH}},
         {"push 7", "push 2", "mod", "push 1", "blsh"}},
        {"store of constants", {{PUSH, 4}, {PUSH, 5}, {STORE}}, {"storeI 4 5"}},
        {"store of constants, popped", {{PUSH, 4}, {PUSH, 5}, {STORE}, {POP}}, {"storeIPop 4 5"}},
        {"load of a constant index", {{PUSH, 3}, {LOAD}}, {"lid 3"}},
        {"integer power of a double",
         {{PUSH, 1}, {DOUBLE_LOAD}, D(2.0), {DOUBLE_POW}},
         {"push 1", "doubleLoad", "push 2", "doubleInt"}},
        {"square root", {{PUSH, 1}, {DOUBLE_LOAD}, D(0.5), {DOUBLE_POW}}, {"push 1", "doubleLoad", "doubleSqrt"}},
        {"power one", {{PUSH, 1}, {DOUBLE_LOAD}, D(1.0), {DOUBLE_POW}}, {"push 1", "doubleLoad"}},
        {"fractional power stays", {{PUSH, 1}, {DOUBLE_LOAD}, D(1.5), {DOUBLE_POW}},
         {"push 1", "doubleLoad", "doublePush 1.5", "doublePow"}},
        {"power beyond 32 bits stays", {{PUSH, 1}, {DOUBLE_LOAD}, D(1e10), {DOUBLE_POW}},
         {"push 1", "doubleLoad", "doublePush 1e+10", "doublePow"}},
        {"power of infinity stays", {{PUSH, 1}, {DOUBLE_LOAD}, D(HUGE_VAL), {DOUBLE_POW}},
         {"push 1", "doubleLoad", "doublePush inf", "doublePow"}},
        {"constant array index", {{LID, 9}, {PUSH, 2}, {ARRAY, 3, 4}}, {"lid 9", "push 8", "plus"}},
        {"constant array index on a constant base", {{PUSH, 10}, {PUSH, 2}, {ARRAY, 3, 4}}, {"push 18"}},
        {"index zero adds nothing", {{LID, 9}, {PUSH, 0}, {ARRAY, 3, 4}}, {"lid 9"}},
        {"bad constant index stays", {{LID, 9}, {PUSH, 3}, {ARRAY, 3, 4}}, {"lid 9", "push 3", "array 3 4"}},
        {"negative constant index stays", {{LID, 9}, {PUSH, -1}, {ARRAY, 3, 4}}, {"lid 9", "push -1", "array 3 4"}},
        {"nothing folds across a mark", {{PUSH, 1}, {MARK}, {PUSH, 2}, {PLUS}}, {"push 1", "push 2", "plus"}},
        {"nothing folds across a halt", {{PUSH, 1}, {HALT}, {PUSH, 2}, {PLUS}}, {"push 1", "halt", "push 2", "plus"}},
        {"clock comparison of constants", {{PUSH, 1}, {PUSH, 2}, {PUSH, 3}, {CEXPR, 0}}, {"cexpri 1 2 7"}},
        {"strict clock comparison of constants", {{PUSH, 1}, {PUSH, 2}, {PUSH, -3}, {CEXPR, 1}}, {"cexpri 1 2 -6"}},
        {"swap of loads", {{PUSH, 1}, {LID, 5}, {SWAP}}, {"lid 5", "push 1"}},
        {"swap then fold", {{PUSH, 1}, {PUSH, 2}, {SWAP}, {MINUS}}, {"push 1"}},
        {"double negation of a test", {{LID, 5}, {LID, 6}, {LT}, {NOT}, {NOT}}, {"lid 5", "lid 6", "lt"}},
        {"double negation of a double test",
         {{PUSH, 1}, {DOUBLE_LOAD}, D(1.0), {DOUBLE_LE}, {NOT}, {NOT}},
         {"push 1", "doubleLoad", "doublePush 1", "doubleLE"}},
        {"double negation of a number stays", {{LID, 5}, {LID, 6}, {PLUS}, {NOT}, {NOT}},
         {"lid 5", "lid 6", "plus", "not", "not"}},
        {"rational constant", {{PUSH, 1}, {PUSH, 4}, {RATIONAL2DOUBLE}}, {"doublePush 0.25"}},
        {"double constants", {D(1.5), D(2.5), {DOUBLE_PLUS}, D(2.0), {DOUBLE_POW}}, {"doublePush 16"}},
        {"double minimum and maximum", {D(1.5), D(-2.5), {DOUBLE_MIN}, D(7.0), {DOUBLE_MAX}}, {"doublePush 7"}},
        {"double division of constants", {D(1.0), D(8.0), {DOUBLE_DIV}}, {"doublePush 0.125"}},
        {"multiplication by one", {{PUSH, 1}, {DOUBLE_LOAD}, D(1.0), {DOUBLE_MUL}}, {"push 1", "doubleLoad"}},
        {"addition of zero", {{PUSH, 1}, {DOUBLE_LOAD}, D(0.0), {DOUBLE_PLUS}}, {"push 1", "doubleLoad"}},
        {"multiplication by two stays", {{PUSH, 1}, {DOUBLE_LOAD}, D(2.0), {DOUBLE_MUL}},
         {"push 1", "doubleLoad", "doublePush 2", "doubleMul"}},
        {"negated constant", {{PUSH, INT_MIN}, {UMINUS}, {PUSH, 5}, {UMINUS}, {PLUS}}, {"push 2147483643"}},
        {"negated truth", {{PUSH, 0}, {NOT}, {PUSH, 5}, {NOT}}, {"push 1", "push 0"}},
        {"adding zero", {{LID, 5}, {PUSH, 0}, {PLUS}, {PUSH, 0}, {MINUS}}, {"lid 5"}},
        {"multiplying by one", {{LID, 5}, {PUSH, 1}, {MULT}}, {"lid 5"}},
        {"adding one stays", {{LID, 5}, {PUSH, 1}, {PLUS}}, {"lid 5", "push 1", "plus"}},
        {"copy of a variable", {{PUSH, 3}, {LID, 7}, {LOAD}, {STORE}}, {"push 3", "lid 7", "assignN 1"}},
        {"copy of a double variable", {{PUSH, 3}, {LID, 7}, {DOUBLE_LOAD}, {DOUBLE_STORE}},
         {"push 3", "lid 7", "doubleAssignN 1"}},
        {"copy of a clock", {{PUSH, 3}, {LID, 7}, {CLOCK_LOAD}, {CLOCK_STORE}}, {"push 3", "lid 7", "clockCopy"}},
        {"copy of a record", {{LID, 3}, {LID, 7}, {LOAD_N, 2}, {STORE_N, 2}}, {"lid 3", "lid 7", "assignN 2"}},
        {"copy of a double record", {{LID, 3}, {LID, 7}, {DOUBLE_LOAD_N, 2}, {DOUBLE_STORE_N, 2}},
         {"lid 3", "lid 7", "doubleAssignN 2"}},
        {"copy of clocks", {{LID, 3}, {LID, 7}, {CLOCK_LOAD_N, 2}, {CLOCK_STORE_N, 2}},
         {"lid 3", "lid 7", "clockCopyN 2"}},
        {"unequal sizes stay", {{LID, 3}, {LID, 7}, {LOAD_N, 2}, {STORE_N, 3}},
         {"lid 3", "lid 7", "loadN 2", "storeN 3"}},
        {"one cell is a plain load", {{PUSH, 3}, {LOAD_N, 1}}, {"lid 3"}},
        {"one cell is a plain store", {{PUSH, 4}, {PUSH, 5}, {STORE_N, 1}, {POP}}, {"storeIPop 4 5"}},
        {"one clock", {{LID, 4}, {CLOCK_LOAD_N, 1}, {LID, 5}, {CLOCK_STORE_N, 1}},
         {"lid 4", "clockLoad", "lid 5", "clockStore"}},
        {"one double", {{LID, 3}, {LID, 4}, {DOUBLE_LOAD_N, 1}, {DOUBLE_STORE_N, 1}}, {"lid 3", "lid 4", "doubleAssignN 1"}},
        {"copy of a constant", {{PUSH, 3}, {COPY}}, {"push 3", "push 3"}},
        {"integer to double", {{PUSH, 3}, {INT2DOUBLE}}, {"doublePush 3"}},
        {"functions of constants",
         {D(16.0), {DOUBLE_SQRT}, D(1000.0), {DOUBLE_LOG}, {DOUBLE_PLUS}, D(-2.5), {DOUBLE_FABS}, {DOUBLE_MUL}},
         {"doublePush 17.5"}},
        {"rounding of constants", {D(2.5), {DOUBLE_CEIL}, D(-2.5), {DOUBLE_FLOOR}, {DOUBLE_MINUS}}, {"doublePush 6"}},
        {"negation of a double is not folded", {D(2.5), {DOUBLE_NEG}}, {"doublePush 2.5", "doubleNeg"}},
    };
    for (const Case& c : cases) {
        // All rows share one Program, so the previous row's code is dropped here, and the mark
        // after it keeps anything from before out of the new row's matches.
        program->truncate(0);
        program->mark();
        emitAll(c.steps);
        EXPECT_EQ(instructions(), c.code) << c.name;
    }
}

TEST_F(Optimiser, ReplacementsTakeTheSpanOfTheFirstMatchedInstruction)
{
    // Four different spans, so the one that survives can be recognised. The store first becomes
    // storeI with the span of push 4, and the pop then turns that into storeIPop; all three of its
    // words must carry 10, though the last instruction emitted had 13.
    emit(PUSH, 4, 0, 0, 10);
    emit(PUSH, 5, 0, 0, 11);
    emit(STORE, 0, 0, 0, 12);
    emit(POP, 0, 0, 0, 13);
    EXPECT_EQ(instructions(), std::vector<std::string>{"storeIPop 4 5"});
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(program->positionAt(i), packedAt(10)) << i;
    }

    // Rewritten in place: the instruction keeps its span.
    program->mark();
    emit(PUSH, 3, 0, 0, 20);
    emit(LOAD, 0, 0, 0, 21);
    // The storeIPop fills words 0 to 2, so this instruction starts at 3. Push and lid both take
    // two words, which makes the size 3 + 2 = 5.
    EXPECT_EQ(program->opcodeAt(3), LID);
    EXPECT_EQ(program->positionAt(3), packedAt(20));
    EXPECT_EQ(program->size(), 5u);
}

TEST_F(Optimiser, ConstantVariablesAreReadAtCompileTime)
{
    // Fills indexes 0 to 2, so the constant 9 gets index 3. Index and value differ, and a fold
    // that mixed them up would give push 3 instead of push 9.
    constant(0);
    constant(1);
    constant(2);
    const int32_t nine = constant(9);
    ASSERT_EQ(nine, 3);
    const int32_t x = clock("x");
    const int32_t v = intVariable("v");
    // Added with true where the fixture's constant() passes false. Its load has to stay a load, as
    // that of the variable v does.
    const int32_t extra = index(system->addConstant(11, true));

    emit(PUSH, nine);
    emit(LOAD);
    EXPECT_EQ(instructions(), std::vector<std::string>{"push 9"});

    program->truncate(0);
    program->mark();
    emit(LID, x);
    emit(LID, v);
    emit(LID, extra);
    // The indexes of v and extra are put in from the system's own answers, so the check does not
    // depend on how it numbers them.
    EXPECT_EQ(instructions(), (std::vector<std::string>{"push 0", "lid " + std::to_string(v),
                                                        "lid " + std::to_string(extra)}));

    // The folded constant takes part in further folds.
    program->truncate(0);
    program->mark();
    emit(PUSH, 1);
    // The load becomes push 9 at once, so the plus finds two constants and leaves push 10.
    emit(LID, nine);
    emit(PLUS);
    EXPECT_EQ(instructions(), std::vector<std::string>{"push 10"});
}

TEST_F(Optimiser, FailedFoldsAreCompileTimeErrorsAndKeepTheCode)
{
    struct Case
    {
        const char* name;
        std::vector<Step> steps;
        const char* message;
        // The rational row expects the span of step 1, the push of the numerator, although the
        // fold fails at step 3; the floating-point rows expect the span of the operation.
        packed_span_t span;
        std::vector<std::string> code;
    };
    const Case cases[] = {
        {"rational over zero", {{PUSH, 1}, {PUSH, 0}, {RATIONAL2DOUBLE}}, "Division by zero", packedAt(1),
         {"push 1", "push 0", "rational2Double"}},
        // A failed fold of a floating-point operation is reported at the operation.
        {"double division by zero", {D(1.0), D(0.0), {DOUBLE_DIV}}, "Division by zero", packedAt(3),
         {"doublePush 1", "doublePush 0", "doubleDiv"}},
        {"fractional power of a negative number", {D(-8.0), D(0.5), {DOUBLE_POW}}, "Bad value for pow",
         packedAt(3), {"doublePush -8", "doublePush 0.5", "doublePow"}},
        {"logarithm of zero", {D(0.0), {DOUBLE_LN}}, "ln of non-positive", packedAt(2), {"doublePush 0", "doubleLn"}},
        {"decimal logarithm of a negative number", {D(-1.0), {DOUBLE_LOG}}, "log of non-positive", packedAt(2),
         {"doublePush -1", "doubleLog"}},
        {"square root of a negative number", {D(-1.0), {DOUBLE_SQRT}}, "sqrt of negative", packedAt(2),
         {"doublePush -1", "doubleSqrt"}},
    };
    for (const Case& c : cases) {
        program->truncate(0);
        program->mark();
        // The error comes out of emit itself, before anything is run. The failing step is the last
        // of its row, so no step is lost when the exception leaves emitAll.
        const CannotEvaluateExpression error = evaluationError([&] { emitAll(c.steps); });
        EXPECT_STREQ(error.what(), c.message) << c.name;
        EXPECT_EQ(error.getPosition(), c.span) << c.name;
        // No state exists at compile time, hence -1 and an empty context.
        EXPECT_EQ(error.getStateNumber(), -1) << c.name;
        EXPECT_EQ(error.getContext(), "") << c.name;
        // The failing instruction is appended and nothing before it is changed.
        EXPECT_EQ(instructions(), c.code) << c.name;
    }
}

TEST_F(Optimiser, ScratchCodeIsRemovedAndTheWindowRestored)
{
    emit(LID, 5);
    // Position 7 marks this push so that its span can be checked once the scratch code is gone.
    emit(PUSH, 2, 0, 0, 7);
    const uint32_t size = program->size();
    const uint32_t start = program->beginScratch();
    EXPECT_EQ(start, size);
    emit(PUSH, 9);
    emit(PUSH, 1);
    emit(PLUS);
    emit(HALT);
    // The region can be run while it is open. Its code reads no variables, so null serves as the
    // state, and 9 + 1 gives 10.
    EXPECT_EQ(result(nullptr, start), 10);
    // Cuts the code back to start and brings back the window as it was at beginScratch. Without
    // the second part the additions below could not reach push 2.
    program->endScratch(start);
    EXPECT_EQ(program->size(), size);
    EXPECT_EQ(instructions(), (std::vector<std::string>{"lid 5", "push 2"}));
    EXPECT_EQ(program->positionAt(2), packedAt(7));

    // The code around the scratch region folds as if it had not been there.
    emit(PUSH, 3);
    // Combines push 2, emitted before the region, with push 3 from after it into push 5; adding
    // zero then leaves that unchanged.
    emit(PLUS);
    emit(PUSH, 0);
    emit(PLUS);
    EXPECT_EQ(instructions(), (std::vector<std::string>{"lid 5", "push 5"}));

    // Regions nest.
    const uint32_t outer = program->beginScratch();
    emit(PUSH, 1);
    // The inner region opens after push 1. Once it is closed, its push 2 is gone and push 1 is in
    // the window again, so 1 + 4 folds to 5.
    const uint32_t inner = program->beginScratch();
    emit(PUSH, 2);
    program->endScratch(inner);
    emit(PUSH, 4);
    emit(PLUS);
    EXPECT_EQ(instructions(outer), std::vector<std::string>{"push 5"});
    program->endScratch(outer);
    // Only lid 5 and push 5 remain, two words each.
    EXPECT_EQ(program->size(), 4u);
}

// Every fold gives what running the unfolded code gives: the same code once emitted in one go
// and once with a mark before each instruction, which keeps the optimiser from seeing pairs.
TEST_F(Optimiser, FoldingNeverChangesTheResult)
{
    // The default seed is fixed, so runs repeat. The environment variable allows other seeds, and
    // the trace below prints the one in use with a failure.
    const unsigned seed = std::getenv("MIRVEK_TEST_SEED") ? std::strtoul(std::getenv("MIRVEK_TEST_SEED"), nullptr, 10)
                                                          : 20240611u;
    std::mt19937 random(seed);
    SCOPED_TRACE("seed " + std::to_string(seed));
    // Evenly drawn 32-bit numbers would hardly ever be 0, 1 or an extreme, where wrapping, truth
    // values and the rules for neutral operands show; so about one draw in three comes from this
    // list.
    const int32_t specials[] = {INT_MIN, INT_MIN + 1, -65536, -33, -1, 0, 1, 2, 31, 32, 65536, INT_MAX};
    auto pick = [&]() -> int32_t {
        if (random() % 3 == 0) {
            return specials[random() % std::size(specials)];
        }
        return static_cast<int32_t>(random());
    };

    // Emits the steps from an empty Program, runs them and returns the value left. Each call
    // starts by truncating, so the order in which the two calls of a comparison are evaluated does
    // not matter. Integer results come back as double, which holds every int32_t exactly.
    auto run = [&](const std::vector<Step>& steps, bool separated, bool doubles) {
        program->truncate(0);
        program->mark();
        const uint32_t start = program->mark();
        for (const Step& s : steps) {
            if (separated) {
                // With a mark before each step the optimiser never sees an operation together with
                // its operands, so the machine itself has to compute the value.
                program->mark();
            }
            if (s.op == DOUBLE_PUSH) {
                program->emitDouble(at(1), s.d);
            } else {
                emit(s.op, s.a, s.b, s.c);
            }
        }
        emit(HALT);
        const uint32_t cell = program->execute(nullptr, static_cast<int32_t>(start));
        if (doubles) {
            // The stack must hold exactly one double, so the result is the bottom element.
            EXPECT_EQ(program->doubleStackTop(), 1u);
            return program->doubleStackBottom()[0];
        }
        return static_cast<double>(program->stackCell(cell));
    };

    // Division, remainder and left shift are left out because the optimiser does not fold them;
    // both runs would execute the same code.
    const int32_t integerOps[] = {PLUS, MINUS, MULT, BAND, BOR, BXOR, AND, XOR, LT, LE, EQ, MIN, MAX};
    for (int round = 0; round < 200; ++round) {
        const int32_t a = pick();
        const int32_t b = pick();
        for (int32_t op : integerOps) {
            const std::vector<Step> steps = {{PUSH, a}, {PUSH, b}, {op}};
            EXPECT_EQ(run(steps, false, false), run(steps, true, false)) << mnemonic(op) << ' ' << a << ' ' << b;
        }
        for (int32_t op : {UMINUS, NOT}) {
            const std::vector<Step> steps = {{PUSH, a}, {op}};
            EXPECT_EQ(run(steps, false, false), run(steps, true, false)) << mnemonic(op) << ' ' << a;
        }
        // A zero denominator raises an error in place of a value, so there would be nothing to
        // compare.
        if (b != 0) {
            const std::vector<Step> steps = {{PUSH, a}, {PUSH, b}, {RATIONAL2DOUBLE}};
            EXPECT_EQ(run(steps, false, true), run(steps, true, true)) << a << '/' << b;
        }
        const std::vector<Step> conversion = {{PUSH, a}, {INT2DOUBLE}};
        EXPECT_EQ(run(conversion, false, true), run(conversion, true, true)) << a;
    }

    std::uniform_real_distribution<double> value(-50.0, 50.0);
    const int32_t binary[] = {DOUBLE_PLUS, DOUBLE_MINUS, DOUBLE_MUL, DOUBLE_DIV, DOUBLE_MIN, DOUBLE_MAX, DOUBLE_POW};
    const int32_t unary[] = {DOUBLE_COS,  DOUBLE_SIN,  DOUBLE_EXP,  DOUBLE_LN,   DOUBLE_LOG,
                             DOUBLE_SQRT, DOUBLE_FABS, DOUBLE_CEIL, DOUBLE_FLOOR};
    for (int round = 0; round < 200; ++round) {
        // Lies between 0.01 and about 10.01, so it is never zero and suits logarithms and roots.
        const double x = std::fabs(value(random)) / 5.0 + 0.01;
        // Every fourth round takes a whole number, since a fractional draw would practically never
        // reach the cases for integer exponents.
        const double y = round % 4 == 0 ? std::trunc(value(random) / 10.0) : value(random) / 10.0;
        // Negative in even rounds. These include every round with a whole y, so powers of a
        // negative base do get tested.
        const double signedX = round % 2 == 0 ? -x : x;
        for (int32_t op : binary) {
            // Truncation can make y zero, and dividing by it would raise an error.
            if (op == DOUBLE_DIV && y == 0.0) {
                continue;
            }
            // A negative base is only valid with a whole exponent; for a fractional one the
            // positive x is used. With y = 2.5 in an even round the base is x, with y = 3 it is
            // -x.
            const double left = op == DOUBLE_POW && std::trunc(y) != y ? x : signedX;
            const std::vector<Step> steps = {D(left), D(y), {op}};
            // Compared exactly, without a tolerance: a fold may not differ from the machine even
            // in the last digit.
            EXPECT_EQ(run(steps, false, true), run(steps, true, true)) << mnemonic(op) << ' ' << left << ' ' << y;
        }
        for (int32_t op : unary) {
            // These three functions raise an error for negative arguments, so they always get the
            // positive x.
            const double argument = op == DOUBLE_LN || op == DOUBLE_LOG || op == DOUBLE_SQRT ? x : signedX;
            const std::vector<Step> steps = {D(argument), {op}};
            const double folded = run(steps, false, true);
            const double unfolded = run(steps, true, true);
            // The tolerance is relative above 1 and absolute below: a result of 0.5 may differ by
            // 4e-16.
            if (op == DOUBLE_LOG) {
                // The fold takes the decimal logarithm, the machine ln x / ln 10.
                EXPECT_NEAR(folded, unfolded, 4e-16 * std::fmax(1.0, std::fabs(unfolded))) << argument;
            } else {
                EXPECT_EQ(folded, unfolded) << mnemonic(op) << ' ' << argument;
            }
        }
    }
}

// MIRVEK_DISABLE_OPTIMISER is read once at start-up, so the check runs in a process of its own
// started with the variable defined (empty: its value does not matter).
TEST(OptimiserSwitch, OffWhenDefined)
{
    // An ordinary run of the suite skips this test; the one below starts it in a child that has
    // the variable set.
    if (std::getenv("MIRVEK_DISABLE_OPTIMISER") == nullptr) {
        GTEST_SKIP() << "runs in the child process of OptimiserSwitch.DefinedInTheEnvironment";
    }
    base::RefPtr<System> system(new System());
    base::RefPtr<Program> program(new Program(system.get()));
    program->emit(at(0), PUSH, 2);
    program->emit(at(1), PUSH, 3);
    program->emit(at(2), PLUS);
    program->emit(at(3), PUSH, 4);
    program->emit(at(4), STORE_N, 1);
    // The five instructions take 2 + 2 + 1 + 2 + 2 = 9 words when nothing is rewritten. That puts
    // plus at 4 and storeN at 7, whereas folding would leave far shorter code.
    EXPECT_EQ(program->size(), 9u);
    EXPECT_EQ(program->opcodeAt(4), PLUS);
    EXPECT_EQ(program->opcodeAt(7), STORE_N);
}

TEST(OptimiserSwitch, DefinedInTheEnvironment)
{
    // With the variable already set for the whole run, the test above has done its check directly
    // and no child is needed.
    if (std::getenv("MIRVEK_DISABLE_OPTIMISER") != nullptr) {
        GTEST_SKIP() << "the parent of this check";
    }
    // readlink writes no terminating zero, so the buffer is cleared and one byte of it is kept
    // back.
    char self[PATH_MAX] = {};
    // The path has to be resolved here, in the test process: inside the shell command the same
    // link would name another program. A failed call returns -1 and ends the test.
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof(self) - 1), 0);
    // The child passes the check (and really runs it rather than skipping it).
    const std::string listed = std::string("MIRVEK_DISABLE_OPTIMISER= '") + self +
                               "' --gtest_filter=OptimiserSwitch.OffWhenDefined 2>&1 | grep -q 'OK \\] OptimiserSwitch.OffWhenDefined'";
    // The status of the pipeline is that of grep, so 0 means the line reporting the check as
    // passed was found; a skipped or failed child does not print it.
    EXPECT_EQ(std::system(listed.c_str()), 0);
}

}  // namespace
}  // namespace machine_test
