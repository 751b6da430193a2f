// Clock-constraint expressions: evaluation on zones and clock values, negation, conjunction.

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "runtime/clock_expression.h"
#include "runtime/concrete_state.h"
#include "runtime/symbolic_state.h"
#include "support/exceptions.h"
#include "testkit/expressions.h"
#include "testkit/fake_state.h"
#include "testkit/model_builder.h"
#include "testkit/small_stack.h"

using testkit::FakeState;
using testkit::Probe;

namespace {
using dbm::boundLE;
using dbm::boundLT;
using dbm::clock_constraint_t;

// The constraints a clock expression applies, as recorded on a fake state over clocks 0..3.
std::vector<clock_constraint_t> applied(const ExpressionRef& e)
{
    // The state is new on each call, so the result holds the constraints of this one evaluation;
    // the value returned by evaluate is dropped.
    FakeState state(0, 0, 0, 4);
    e->evaluate(&state);
    return state.constraints;
}

// Clock i minus clock j against a fixed bound. Clock 0 is the reference, whose value is 0, so
// difference(1, 0, false, 5) reads x <= 5 and difference(0, 1, false, -8) reads x >= 8.
ExpressionRef difference(int32_t i, int32_t j, bool strict, int32_t bound)
{
    return ExpressionRef(new ClockExpr(testkit::constantConstraint(i, j, strict, bound)));
}

// A symbolic state over the two-process model's clocks with 0 <= x <= 10 and y free.
struct ZoneFixture
{
    // Must be declared before state: members are initialised in this order, and the next
    // initialiser already uses m.system.
    testkit::TwoProcessModel m = testkit::makeTwoProcessModel();
    SymbolicState* state = m.system->acquireState();

    ZoneFixture()
    {
        // Has to come before constrain, which narrows the zone that is already there.
        state->zone.setInit();
        state->zone.constrain(1, 0, boundLE(10));
    }
    // Gives back what acquireState handed out. The body runs before the members are destroyed, so
    // m.system is still alive here.
    ~ZoneFixture() { state->release(); }

    bool contains(double x, double y) const
    {
        // Entry 0 is the reference clock and must be 0; x is clock 1 and y is clock 2.
        const double point[3] = {0.0, x, y};
        return state->zone.containsPoint(point);
    }
};
}  // namespace

TEST(ClockConstraints, NegationIsExactAndInvolutive)
{
    // x - y < 3 negated is y - x <= -3; negated again x - y < 3.
    ExpressionRef e = difference(1, 2, true, 3);
    // Negation swaps the two clocks, changes the sign of the bound and flips the strictness.
    // Flipping the strictness makes it exact: a difference of 3 itself belongs to the negation and
    // not to the original.
    ExpressionRef once = e->negate();
    EXPECT_EQ(applied(once), (std::vector<clock_constraint_t>{{2, 1, boundLE(-3)}}));
    EXPECT_EQ(applied(once->negate()), (std::vector<clock_constraint_t>{{1, 2, boundLT(3)}}));

    // The same rule for the expression that holds a finished constraint. The casts rely on negate
    // returning this same type.
    SimpleConstraintExpr simple({1, 2, boundLT(3)});
    ExpressionRef negated = simple.negate();
    EXPECT_EQ(static_cast<SimpleConstraintExpr*>(negated.get())->getConstraint(),
              (clock_constraint_t{2, 1, boundLE(-3)}));
    EXPECT_EQ(static_cast<SimpleConstraintExpr*>(negated->negate().get())->getConstraint(),
              (clock_constraint_t{1, 2, boundLT(3)}));

    // The negated constraint keeps what its parts can take, mirrored.
    const Constraint c = testkit::constantConstraint(1, 2, false, 4).negated();
    // The clock sets change places and the bound range {4, 4} becomes {-4, -4}. Since x - y <= 4
    // is not strict, its negation y - x < -4 is.
    EXPECT_EQ(c.getFirstClocks(), IndexSet{2});
    EXPECT_EQ(c.getSecondClocks(), IndexSet{1});
    EXPECT_EQ(c.getLowestBound(), -4);
    EXPECT_TRUE(c.isStrict());
}

// The negation of a conjunction is the disjunction of the negated constraints, in their order,
// joined as a balanced tree: three of them nest as (a || b) || c, and a conjunction as long as a
// guard of twenty thousand constraints as deep as its logarithm, so that evaluating, negating
// and freeing it stay shallow.
TEST(ClockConstraints, NegatedConjunctionIsABalancedDisjunction)
{
    // The conjunction reads x <= 5, y >= 1 and x minus clock 3 below 2. It is held as a ClockExpr
    // because appendConstraints extends that object in place.
    base::RefPtr<ClockExpr> conjunction(new ClockExpr(testkit::constantConstraint(1, 0, false, 5)));
    conjunction->appendConstraints(ClockExpr(testkit::constantConstraint(0, 2, false, -1)));
    conjunction->appendConstraints(ClockExpr(testkit::constantConstraint(1, 3, true, 2)));
    ExpressionRef negated = conjunction->negate();

    // The shape is checked from the root: the left child must again be a disjunction holding the
    // first two constraints, while the third hangs directly on the right.
    auto* outer = dynamic_cast<OrExpr*>(negated.get());
    ASSERT_NE(outer, nullptr);
    auto* inner = dynamic_cast<OrExpr*>(outer->getLeft().get());
    ASSERT_NE(inner, nullptr);
    auto single = [](const ExpressionRef& e) {
        auto* c = dynamic_cast<ClockExpr*>(e.get());
        return c != nullptr && c->getConstraints().size() == 1;
    };
    EXPECT_TRUE(single(inner->getLeft()));
    EXPECT_TRUE(single(inner->getRight()));
    EXPECT_TRUE(single(outer->getRight()));
    // Tells the third constraint from the others: x - c3 < 2 becomes c3 - x <= -2.
    EXPECT_EQ(applied(outer->getRight()), (std::vector<clock_constraint_t>{{3, 1, boundLE(-2)}}));
    // The points that satisfy one of several constraints need not form a convex set, so the flag
    // must be off.
    EXPECT_FALSE(negated->convex);

    // With little stack, recursion as deep as the number of constraints would overflow. The
    // destructors of guard and negation run inside the lambda too, so freeing them is covered.
    testkit::onSmallStack([] {
        const int32_t n = 20000;
        base::RefPtr<ClockExpr> guard(new ClockExpr(testkit::constantConstraint(1, 0, false, 0)));
        for (int32_t k = 1; k < n; ++k) {
            // Bound k marks the position in the conjunction, which lets the order be checked after
            // the negation.
            guard->appendConstraints(ClockExpr(testkit::constantConstraint(1, 0, false, k)));
        }
        ExpressionRef negation = guard->negate();
        size_t deepest = 0;
        // An explicit work list replaces recursion, so the walk itself uses no stack per level.
        // The root counts as depth 1.
        std::vector<std::pair<Expression*, size_t>> work{{negation.get(), 1}};
        std::vector<int32_t> bounds;
        while (!work.empty()) {
            auto [e, depth] = work.back();
            work.pop_back();
            deepest = std::max(deepest, depth);
            if (auto* o = dynamic_cast<OrExpr*>(e)) {
                // The right child is pushed first so that the left one is popped first, which
                // yields the leaves from left to right.
                work.emplace_back(o->getRight().get(), depth + 1);
                work.emplace_back(o->getLeft().get(), depth + 1);
            } else {
                // Left to right: the negated constraints in the order of the conjunction.
                bounds.push_back(applied(ExpressionRef(e))[0].bound);
            }
        }
        // 20000 lies between 2^14 = 16384 and 2^15 = 32768, so a balanced tree needs 15 levels of
        // disjunctions, and the leaves below them reach depth 16.
        EXPECT_LE(deepest, 16u);
        ASSERT_EQ(bounds.size(), static_cast<size_t>(n));
        for (int32_t k = 0; k < n; ++k) {
            // Constraint k is x - 0 <= k, and its negation is 0 - x < -k.
            ASSERT_EQ(bounds[static_cast<size_t>(k)], boundLT(-k)) << k;
        }
        FakeState state(0, 0, 0, 4);
        EXPECT_EQ(negation->evaluate(&state), 1);
        // Negated again, the disjunction is the conjunction of all the constraints once more.
        const ExpressionRef negatedAgain = negation->negate();
        // The second negation must give one flat ClockExpr, not a tree of conjunctions.
        auto* again = dynamic_cast<ClockExpr*>(negatedAgain.get());
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(again->getConstraints().size(), static_cast<size_t>(n));
    });
}

TEST(ClockConstraints, MakeConjunction)
{
    ExpressionRef a = difference(1, 0, false, 5);
    ExpressionRef b = difference(0, 2, true, -1);
    // With one operand null, the other is returned as the same object, not as a copy.
    EXPECT_EQ(makeConjunction(a, nullptr).get(), a.get());
    EXPECT_EQ(makeConjunction(nullptr, b).get(), b.get());

    ExpressionRef both = makeConjunction(a, b);
    ASSERT_NE(dynamic_cast<ClockExpr*>(both.get()), nullptr);
    // A new object is required because a may be shared; appending b to it in place would change
    // its other users.
    EXPECT_NE(both.get(), a.get());
    FakeState state(0, 0, 0, 4);
    EXPECT_EQ(both->evaluate(&state), 1);
    // Merging pays off here: both constraints reach the state in a single constrain call, in
    // operand order.
    EXPECT_EQ(state.constrainCalls, 1);
    EXPECT_EQ(state.constraints, (std::vector<clock_constraint_t>{{1, 0, boundLE(5)}, {0, 2, boundLT(-1)}}));
    // The operands are left as they were.
    EXPECT_EQ(static_cast<ClockExpr*>(a.get())->getConstraints().size(), 1u);

    // A Probe is no clock expression, so there is no constraint list to merge with and a general
    // AndExpr joins the two.
    ExpressionRef mixed = makeConjunction(a, ExpressionRef(new Probe(1)));
    EXPECT_NE(dynamic_cast<AndExpr*>(mixed.get()), nullptr);
}

TEST(ClockConstraints, ConstantPartsAreFoldedOnceAndAppendedOnesExaminedAnew)
{
    base::RefPtr<ClockExpr> e(new ClockExpr(testkit::constantConstraint(1, 0, false, 5)));
    FakeState state(0, 0, 0, 4);
    // This evaluation lets the expression fold its constant parts, so the constraint appended
    // below arrives after the folding.
    e->evaluate(&state);
    // Yields 7 and counts its evaluations, which shows whether the appended bound was mistaken for
    // a constant.
    base::RefPtr<Probe> bound(new Probe(7));
    e->appendConstraints(ClockExpr(Constraint(testkit::constant(2), testkit::constant(0), ExpressionRef(bound.get()),
                                              true, {2}, {}, {7, 7}, {})));
    // The fake state collects constraints across calls; without clearing, the first evaluation's
    // entry would still be in the list.
    state.constraints.clear();
    EXPECT_EQ(e->evaluate(&state), 1);
    EXPECT_EQ(bound->evaluations, 1);
    EXPECT_EQ(state.constraints, (std::vector<clock_constraint_t>{{1, 0, boundLE(5)}, {2, 0, boundLT(7)}}));
    e->evaluate(&state);
    // One more evaluation of the expression means one more of the bound: it is read anew and not
    // kept from the last call.
    EXPECT_EQ(bound->evaluations, 2);
}

TEST(ClockConstraints, DisjunctionOnAZoneIsTheUnionOfBothParts)
{
    ZoneFixture f;
    // Within 0 <= x <= 10 the parts are x <= 2 and x >= 8, which leaves a gap between them and
    // therefore two zones. The point with x = 5 lies in the gap.
    ExpressionRef either(new OrExpr(difference(1, 0, false, 2), difference(0, 1, false, -8)));
    EXPECT_FALSE(either->convex);
    EXPECT_EQ(either->evaluate(f.state), 1);
    EXPECT_EQ(f.state->zone.size(), 2u);
    EXPECT_TRUE(f.contains(1.0, 4.0));
    EXPECT_FALSE(f.contains(5.0, 4.0));
    EXPECT_TRUE(f.contains(9.0, 0.0));

    ZoneFixture g;
    // x >= 20 and x >= 30 both contradict x <= 10, so the union is empty and the result is 0.
    ExpressionRef neither(new OrExpr(difference(0, 1, false, -20), difference(0, 1, false, -30)));
    EXPECT_EQ(neither->evaluate(g.state), 0);
    EXPECT_TRUE(g.state->zone.isEmpty());

    ZoneFixture h;
    // The right part, x >= 30, is empty here. Its failure must not wipe out what the left part
    // kept, so x = 2 stays and x = 3 is gone.
    ExpressionRef onlyLeft(new OrExpr(difference(1, 0, false, 2), difference(0, 1, false, -30)));
    EXPECT_EQ(onlyLeft->evaluate(h.state), 1);
    EXPECT_TRUE(h.contains(2.0, 0.0));
    EXPECT_FALSE(h.contains(3.0, 0.0));
}

TEST(ClockConstraints, TrivialSidesAreTestedFirst)
{
    FakeState state(0, 0, 0, 4);
    base::RefPtr<Probe> yes(new Probe(1));
    base::RefPtr<Probe> no(new Probe(0));
    ExpressionRef zone = difference(1, 0, false, 2);
    // The probe on the right answers 1, which settles the disjunction. The zone must not be
    // narrowed by the left side, hence no constrain call.
    EXPECT_EQ(OrExpr(zone, ExpressionRef(yes.get())).evaluate(&state), 1);
    EXPECT_EQ(state.constrainCalls, 0);
    // A 0 settles a conjunction in the same way. The state is shared by the three checks, so the
    // counter still stands at 0.
    EXPECT_EQ(AndExpr(ExpressionRef(no.get()), zone).evaluate(&state), 0);
    EXPECT_EQ(state.constrainCalls, 0);
    // With a 1 the result depends on the clock side, which now has to be applied.
    EXPECT_EQ(AndExpr(ExpressionRef(yes.get()), zone).evaluate(&state), 1);
    EXPECT_EQ(state.constrainCalls, 1);
}

TEST(ClockConstraints, SupremumAndInfimum)
{
    testkit::TwoProcessModel m = testkit::makeTwoProcessModel();
    ConcreteState concrete(m.system.get());
    // A value between two integers shows the rounding: the supremum goes up to 3 and the infimum
    // down to 2.
    concrete.setClockValue(1, 2.5);
    ClockSupExpr sup(testkit::constant(1), {1});
    ClockInfExpr inf(testkit::constant(1), {1});
    EXPECT_EQ(sup.evaluate(&concrete), boundLE(3));
    // The raw encoding of a weak bound n is 2n + 1, so <= 3 is 7 and, for the infimum below, 2
    // gives 5.
    EXPECT_EQ(sup.evaluate(&concrete), 7);
    EXPECT_EQ(inf.evaluate(&concrete), 5);

    ZoneFixture f;
    // Adds x > 2, so the zone is 2 < x <= 10. The supremum is the weak bound 10 and the infimum
    // the strict bound 2: strictness is carried over.
    f.state->zone.constrain(0, 1, boundLT(-2));
    EXPECT_EQ(sup.evaluate(f.state), boundLE(10));
    EXPECT_EQ(inf.evaluate(f.state), boundLT(2));

    // On an empty zone both answer the smallest integer (no point, nothing to negate).
    f.state->zone.setEmpty();
    EXPECT_EQ(sup.evaluate(f.state), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(inf.evaluate(f.state), std::numeric_limits<int32_t>::min());

    // This state offers neither a zone nor concrete clock values, so there is nothing to take a
    // bound from.
    FakeState neither(0, 0, 0, 2);
    EXPECT_THROW(sup.evaluate(&neither), Bug);
    // A supremum is a value and not a condition, so it has no negation.
    EXPECT_THROW(sup.negate(), Bug);
    EXPECT_THROW(inf.negate(), Bug);
}

TEST(ClockConstraints, DoubleBoundsAreTestedOnClockValues)
{
    FakeState state(0, 0, 0, 3);
    // The difference x - y = 3 - 1 lies exactly on the bound 2.0, the one value where strict and
    // weak comparison disagree.
    state.clockValues = {0.0, 3.0, 1.0};
    ExpressionRef bound(new DoubleConstant(2.0));
    // x - y < 2 with x - y = 2: false; negated (y - x <= -2): true.
    const packed_span_t position = ZOLT::span_t(7, 12).packed();
    DoubleClockExpr strict(testkit::constant(1), testkit::constant(2), bound, true, false, position, false);
    EXPECT_EQ(strict.evaluate(&state), 0);
    ExpressionRef negated = strict.negate();
    EXPECT_EQ(negated->evaluate(&state), 1);
    // Besides the flipped strictness, the object records that it is a negated form.
    auto* n = static_cast<DoubleClockExpr*>(negated.get());
    EXPECT_FALSE(n->isStrict());
    EXPECT_TRUE(n->isNegated());

    // A zone cannot decide it: both forms fail at the comparison, naming their first clock, and
    // leave the zone as it was.
    ZoneFixture f;
    const size_t before = f.state->zone.size();
    // Negation swaps the clocks, so the first clock, and with it the name in the message, changes
    // from x to y.
    const std::pair<Expression*, const char*> forms[] = {{&strict, "x"}, {negated.get(), "y"}};
    for (const auto& [e, clock] : forms) {
        try {
            e->evaluate(f.state);
            // Reached when evaluate returns normally, which would otherwise pass unnoticed.
            ADD_FAILURE() << "a double bound evaluated on a zone";
        } catch (const CannotEvaluateExpression& error) {
            // The negated form must report the source position of the original as well.
            EXPECT_EQ(error.getPosition(), position);
            EXPECT_EQ(std::string(error.what()), std::string("The value of clock '") + clock +
                                                     "' is read as a number, which symbolic checks do not support");
        }
    }
    EXPECT_EQ(f.state->zone.size(), before);
}

TEST(ClockConstraints, SumsWrapAndCombineFlags)
{
    FakeState state;
    SumExpr sum;
    sum.addTerm(testkit::constant(std::numeric_limits<int32_t>::max()));
    sum.addTerm(testkit::constant(2));
    // The largest integer plus 2 wraps around to the smallest plus 1.
    EXPECT_EQ(sum.evaluate(&state), std::numeric_limits<int32_t>::min() + 1);
    EXPECT_TRUE(sum.trivial);
    EXPECT_TRUE(sum.convex);
    // The term added last is at the front of the list.
    EXPECT_EQ(sum.getTerms().front()->evaluate(&state), 2);
    EXPECT_THROW(sum.negate(), Bug);

    sum.addTerm(difference(1, 0, false, 3));
    // One clock term is enough to make the whole sum non-trivial, yet added to a trivial sum it
    // leaves the sum convex.
    EXPECT_FALSE(sum.trivial);
    EXPECT_TRUE(sum.convex);
    sum.addTerm(testkit::constant(0));
    // Adding to a sum that is already non-trivial clears the convex flag, even though this term is
    // a mere constant.
    EXPECT_FALSE(sum.convex);
}
