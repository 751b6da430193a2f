// Run-time exceptions, visitors and the simple run-time expressions.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "language/system.h"
#include "runtime/concrete_state.h"
#include "runtime/exceptions.h"
#include "runtime/expression.h"
#include "runtime/symbolic_state.h"
#include "runtime/variable.h"
#include "testkit/expressions.h"
#include "testkit/fake_state.h"
#include "testkit/model_builder.h"

using testkit::FakeState;
using testkit::Probe;

TEST(RuntimeExceptions, CopyKeepsEveryFieldAndIsIndependent)
{
    // A packed position keeps the end in the upper 32 bits and the start in the lower ones, here 4
    // to 9.
    const CannotEvaluateExpression first("Division by zero", (uint64_t{9} << 32) | 4, "f(x)", 7);
    CannotEvaluateExpression copy(first);
    // Changing the copy must not reach the original, which still answers 7 below.
    copy.setStateNumber(12);
    EXPECT_STREQ(copy.what(), "Division by zero");
    EXPECT_EQ(copy.getPosition(), (uint64_t{9} << 32) | 4);
    EXPECT_EQ(copy.getContext(), "f(x)");
    EXPECT_EQ(copy.getStateNumber(), 12);
    EXPECT_EQ(first.getStateNumber(), 7);

    // Without a position, the upper half is 0x7fffffff and the lower half 0, the same value a
    // default span packs to. A state number that was not given reads -1.
    const CannotEvaluateExpression absent("m", NO_POSITION);
    EXPECT_EQ(absent.getPosition(), 0x7fffffff00000000ull);
    EXPECT_EQ(absent.getStateNumber(), -1);
    EXPECT_EQ(CannotEvaluateExpression("m", ZOLT::span_t()).getPosition(), NO_POSITION);
    EXPECT_EQ(CompileError("$Key", ZOLT::span_t(3, 8)).getPosition(), (uint64_t{8} << 32) | 3);

    EXPECT_STREQ(InitialStateUndefinedException().what(), "The initial state is undefined");
}

TEST(RuntimeExpressions, ConstantsAndTheResultCell)
{
    FakeState state;
    EXPECT_EQ(Constant(5).evaluate(&state), 5);
    // A value the constant does not produce, so that the write to the result cell can be seen.
    state.result = -1.0;
    // Numbers of type double travel through the result cell of the state; the integer returned is
    // 0 and carries no value.
    EXPECT_EQ(DoubleConstant(2.5).evaluate(&state), 0);
    EXPECT_EQ(state.result, 2.5);
    EXPECT_TRUE(Constant(5).isConstant());
    EXPECT_TRUE(Constant(5).trivial);
    EXPECT_TRUE(Constant(5).convex);
    EXPECT_FALSE(Constant(5).clockDependent);
    EXPECT_FALSE(Constant(5).timeDependent);
}

TEST(RuntimeExpressions, NegatingTwiceGivesTheSameObject)
{
    FakeState state;
    ExpressionRef five(new Constant(5));
    // The negation is a new object that keeps its operand: 5 counts as true and gives 0. Negating
    // it hands that operand back instead of wrapping it once more.
    ExpressionRef negated = five->negate();
    EXPECT_NE(negated.get(), five.get());
    EXPECT_EQ(negated->evaluate(&state), 0);
    EXPECT_EQ(negated->negate().get(), five.get());
    EXPECT_EQ(ExpressionRef(new Constant(0))->negate()->evaluate(&state), 1);
}

TEST(RuntimeExpressions, CommaEvaluatesInOrderAndReadsTheUnion)
{
    FakeState state(2);
    base::RefPtr<System> system(new System());
    StateVariable* a = system->addStateVariable("a", 0, 10, 0, false);
    StateVariable* b = system->addStateVariable("b", 0, 10, 0, false);
    // b := 3, then a := b: the second sees the first's write.
    ExpressionRef comma(new CommaExpression(testkit::assign(b, 3), testkit::copy(a, b)));
    EXPECT_EQ(comma->evaluate(&state), 3);
    EXPECT_EQ(state.integers[0], 3);
    // The read of b is listed although the first part has just written it: the sets are plain
    // unions and ignore the order.
    EXPECT_EQ(comma->reads, (IndexSet{static_cast<uint32_t>(b->getIndex())}));
    EXPECT_EQ(comma->writes, (IndexSet{0, 1}));
}

TEST(RuntimeExpressions, ProductWrapsAtThirtyTwoBits)
{
    FakeState state;
    ExpressionRef big(new Constant(65536));
    // 65536 * 65536 is 2^32, whose lower 32 bits are 0.
    EXPECT_EQ(Product(big, big).evaluate(&state), 0);
    EXPECT_EQ(Product(ExpressionRef(new Constant(-3)), ExpressionRef(new Constant(7))).evaluate(&state), -21);
    // The exact product 2^31 does not fit, and its lower 32 bits are the smallest integer again.
    // In plain signed arithmetic this overflow would be undefined.
    EXPECT_EQ(Product(ExpressionRef(new Constant(INT32_MIN)), ExpressionRef(new Constant(-1))).evaluate(&state),
              INT32_MIN);
}

TEST(RuntimeExpressions, CombinatorsRefuseNonTrivialOperands)
{
    // A clock constraint narrows a zone rather than yielding a plain value, so it is not trivial.
    ExpressionRef clock = testkit::clockUpper(nullptr, false, 3);
    ExpressionRef one(new Constant(1));
    // The constructors themselves refuse it, on the left side as well as on the right, so such an
    // expression cannot come to exist. The extra parentheses below keep the macro from splitting
    // at the commas.
    EXPECT_THROW(NotExpression{clock}, Bug);
    EXPECT_THROW((CommaExpression{one, clock}), Bug);
    EXPECT_THROW((Product{clock, one}), Bug);
}

TEST(RuntimeExpressions, OperationsOfQuantifiersOnlyOnQuantifiers)
{
    Constant c(1);
    // The base class declares these operations, but they fail on anything that is no quantifier.
    // isForeach can be asked first without a throw.
    EXPECT_THROW(c.setVal(1), Bug);
    EXPECT_THROW(c.getVariable(), Bug);
    EXPECT_THROW(c.getTemplateIndex(), Bug);
    EXPECT_THROW(c.getName(), Bug);
    EXPECT_FALSE(c.isForeach());
}

namespace {
// Records the order of the visits.
struct OrderVisitor : ExpressionVisitor
{
    std::vector<std::string> visits;
    void visitConstant(Constant*) override { visits.push_back("constant"); }
    void visitNot(NotExpression*) override { visits.push_back("not"); }
    void visitComma(CommaExpression*) override { visits.push_back("comma"); }
    void visitProduct(Product*) override { visits.push_back("product"); }
};
}  // namespace

TEST(RuntimeExpressions, VisitsArePostOrderAndSkipExpressionsWithoutAVisit)
{
    OrderVisitor visitor;
    // The operand is visited before the negation around it. The temporary negation holds the
    // constant, so both live until the end of this statement.
    ExpressionRef(new Constant(1))->negate()->accept(visitor);
    EXPECT_EQ(visitor.visits, (std::vector<std::string>{"constant", "not"}));

    visitor.visits.clear();
    ExpressionRef probe(new Probe(1));
    // Neither part leaves an entry in the list, yet the comma is still visited after them.
    CommaExpression(probe, ExpressionRef(new DoubleConstant(1.0))).accept(visitor);
    EXPECT_EQ(visitor.visits, (std::vector<std::string>{"comma"}));
}

TEST(RuntimeExpressions, ForeachBindsTheValueOnceAndRefusesASecondEvaluation)
{
    FakeState state(1);
    base::RefPtr<System> system(new System());
    StateVariable* bound = system->addStateVariable("i", -1, 100, -1, false);
    base::RefPtr<Probe> body(new Probe(0));
    // Binds the variable i to a value set from outside and then evaluates the body.
    base::RefPtr<ForeachExpr> each(new ForeachExpr("i", bound, 2, ExpressionRef(body.get())));

    EXPECT_TRUE(each->isForeach());
    EXPECT_EQ(each->getName(), "i");
    EXPECT_EQ(each->getTemplateIndex(), 2);
    EXPECT_EQ(each->getVariable(), bound);
    // Negation gives the same object, with nothing wrapped around it.
    EXPECT_EQ(each->negate().get(), each.get());
    EXPECT_THROW(each->getReads(), Bug);

    // The value has to be set before the evaluation, which writes it to the bound variable.
    each->setVal(7);
    // The answer is 1 although the body yields 0, so the body's value does not decide it.
    EXPECT_EQ(each->evaluate(&state), 1);
    EXPECT_EQ(state.integers[0], 7);
    EXPECT_EQ(body->evaluations, 1);
    // A second evaluation is refused before the body runs, as its count staying at 1 shows.
    EXPECT_THROW(each->evaluate(&state), Bug);
    EXPECT_EQ(body->evaluations, 1);
}

namespace {
// A term that leaves 1.5 in the result cell.
struct HalfAndOne : TrivialExpression
{
    void accept(ExpressionVisitor&) override {}
    int32_t evaluate(PublicState* state) override
    {
        // The returned integer differs from the cell on purpose, so a sum built from the wrong one
        // of the two is noticed.
        state->result = 1.5;
        return 1;
    }
};
}  // namespace

TEST(RuntimeExpressions, DynamicSumAddsTheTermOverLiveInstances)
{
    testkit::TwoProcessModel m = testkit::makeTwoProcessModel();
    StateVariable* bound = m.system->addStateVariable("k", -1, 2147483647, -1, false);
    ZOLT::template_t dynamicTemplate;
    // Selects entry 0 of the spawn table, the one filled below.
    dynamicTemplate.dynamicIndex = 0;
    DynamicSumExpression sum(&dynamicTemplate, ExpressionRef(new HalfAndOne()), bound);

    ConcreteState state(m.system.get());
    SpawnTable table(1);
    // The state keeps a plain pointer, so the table must live as long as it is evaluated.
    state.spawnTable = &table;
    // With no live instance the term is not added at all and both results are 0.
    EXPECT_EQ(sum.evaluate(&state), 0);
    EXPECT_EQ(state.result, 0.0);

    table[0].liveCount = 2;
    // The count and the list of numbers describe the same instances and are changed together.
    table[0].liveNumbers = {3, 5};
    // Two instances give 1.5 + 1.5 = 3.0, and the integer answer is taken from that. Adding the
    // returned integers would give 1 + 1 = 2.
    EXPECT_EQ(sum.evaluate(&state), 3);
    EXPECT_EQ(state.result, 3.0);
    // The bound variable takes the number of each instance in turn and keeps the last one, 5.
    EXPECT_EQ(bound->getValue(&state), 5);

    // Used as a condition, the sum holds where it is not 0; its negation where it is.
    ExpressionRef held(new DynamicSumExpression(&dynamicTemplate, ExpressionRef(new HalfAndOne()), bound));
    ExpressionRef negated = held->negate();
    EXPECT_TRUE(negated->trivial);
    // The sum is 3.0, not 0, so its negation fails; once the instances are removed the sum is 0
    // and the negation holds.
    EXPECT_EQ(negated->evaluate(&state), 0);
    table[0].liveCount = 0;
    table[0].liveNumbers.clear();
    EXPECT_EQ(negated->evaluate(&state), 1);
    EXPECT_EQ(negated->negate().get(), held.get());
}

TEST(RuntimeExpressions, DynamicSumOnAStateWithoutConcreteStateIsAnEvaluationError)
{
    testkit::TwoProcessModel m = testkit::makeTwoProcessModel();
    StateVariable* bound = m.system->addStateVariable("k", -1, 2147483647, -1, false);
    ZOLT::template_t dynamicTemplate;
    DynamicSumExpression sum(&dynamicTemplate, ExpressionRef(new HalfAndOne()), bound);
    SymbolicState* symbolic = m.system->acquireState();
    // Live instances are looked up through the concrete state. Lacking one is reported as an
    // evaluation error and not as a Bug.
    EXPECT_THROW(sum.evaluate(symbolic), CannotEvaluateExpression);
    // EXPECT_THROW swallows the exception, so this line is reached and the state goes back before
    // m is destroyed.
    symbolic->release();
    FakeState fake;
    EXPECT_THROW(sum.evaluate(&fake), CannotEvaluateExpression);
}

TEST(PublicStateDefaults, PlainStatesAnswerTheDefaults)
{
    FakeState state;
    // Callers can test for null to learn which kind of state they hold.
    EXPECT_EQ(state.getSymbolicState(), nullptr);
    EXPECT_EQ(state.getConcreteState(), nullptr);
    EXPECT_EQ(state.getDynamicProcessCount(), 0u);
}
