#pragma once

// The delay set of clock constraints on a concrete state whose clocks move on their lines.
//
// The simulator must know not only whether an invariant, a guard or a predicate holds now, but
// at which delays it holds while every clock moves at the rate of its line (see
// runtime/clock_advance.h; the delay step starts each clock whose rate changed on a new line
// before it asks). Evaluated
// through this decorator, a clock constraint answers for the current clock values, as the state
// itself answers, and narrows the window's current set to the delays at which it holds (see
// runtime/delay_window.h, which also says how the connectives combine the sets of their parts).
// Data variables, locations and clock values are read through to the wrapped state, which is
// never changed. Byte-code clock comparisons (the encoded form of satisfies) are accepted
// unseen, so a whole guard evaluated through the decorator tests its data part only.

#include <cstddef>
#include <cstdint>

#include "dbm/bound.h"
#include "runtime/concrete_state.h"
#include "runtime/delay_window.h"
#include "runtime/state_decorators.h"

class CSDecorator : public StateDecorator, public DelayWindow
{
public:
    // The state, which must outlive the decorator.
    explicit CSDecorator(ConcreteState* state) : StateDecorator(state), concrete(state)
    {
        narrowDirectly(this, state);
    }

    DelayWindow* getDelayWindow() override { return this; }
    // Evaluates the formula through the decorator from a fresh start, within [0, horizon];
    // whether it holds now.
    bool holds(Expression& formula, double horizon = DelayStretch::infinity)
    {
        return DelayWindow::evaluate(formula, this, horizon);
    }

    // Every constraint narrows the set; whether they all hold now.
    bool constrain(const dbm::clock_constraint_t* constraints, size_t n) override;
    // x_i - x_j < bound (strict) or <= bound holds now; narrows the set to the delays at which
    // it holds.
    bool satisfies(uint32_t i, uint32_t j, bool strict, double bound) override;
    // The same for the limit bound + lo.
    bool satisfiesLimit(uint32_t i, uint32_t j, bool strict, double bound, double lo,
                        const base::Rational* exact) override;
    // Always true, the set unchanged: the clock constraints of compiled byte code, which the
    // constraint objects of a guard or an invariant follow.
    bool satisfies(uint32_t, uint32_t, dbm::bound_t) override { return true; }
    // The state's answer now, the set unchanged: a bound with a floating-point value in compiled
    // byte code, as the value of a condition reads it.
    bool testClockBound(uint32_t i, uint32_t j, bool strict, double bound, double lo,
                        const base::Rational* exact) override
    {
        return exact == nullptr ? concrete->satisfies(i, j, strict, bound)
                                : concrete->satisfiesLimit(i, j, strict, bound, lo, exact);
    }
    // A bound on a sum of clocks holds now; narrows the set as satisfies does, each side of the
    // sum moving as one clock.
    bool satisfiesSum(const uint32_t* clocks, size_t plus, size_t count, bool strict, double bound) override;

    // A condition evaluated for its value (a term of a sum over processes, say) answers whether
    // it holds now, and narrows a level of its own, which it starts with every delay: the set
    // of the formula around it stays as it was.
    void beginEvaluation() override { push().assignAll(DelayStretch::infinity); }
    // Every evaluation leaves the levels as it found them (one that fails is cut back by the
    // connectives around it).
    void endEvaluation() override { popTo(depth() - 1); }

private:
    // Narrows the set to the stretch at which the test holds (empties it when there is none,
    // marked hopeless where the terms of the test are `settled`: only time changes them while
    // this process waits); whether it holds now.
    bool narrow(const ConstraintTest& test, bool settled);

    ConcreteState* concrete;
};
