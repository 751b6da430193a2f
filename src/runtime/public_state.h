#pragma once

// The one interface through which compiled guards, invariants, updates and values read and
// change a state. The same compiled model runs on symbolic states (a discrete part and a zone),
// concrete states (a discrete part and clock values as doubles) and on decorators that wrap
// another state to redirect or record what an evaluation does.

#include <cstddef>
#include <cstdint>

#include "dbm/bound.h"

namespace base {
class Rational;
}

class DelayWindow;
class Location;
class System;
class SymbolicState;
class ConcreteState;

class PublicState
{
public:
    PublicState() = default;
    PublicState(const PublicState&) = default;
    PublicState& operator=(const PublicState&) = default;
    virtual ~PublicState() = default;

    // Integer state variables. Writers use the writable form, readers the read-only (const)
    // form; only decorators make the two differ. Call the read-only form on a non-const state
    // with std::as_const(*state).getVariables().
    virtual int32_t* getVariables() = 0;
    virtual const int32_t* getVariables() const = 0;
    // Floating-point variables, the same two forms.
    virtual double* getDoubles() = 0;
    virtual const double* getDoubles() const = 0;
    // Meta variables: travel with the state but take no part in comparing states.
    virtual int32_t* getMetaVariables() = 0;

    // Applies n bounds on clock differences; false when no clock valuation of the state
    // satisfies them.
    virtual bool constrain(const dbm::clock_constraint_t* constraints, size_t n) = 0;
    // Tests x_i - x_j < bound (strict) or <= bound without changing the state.
    virtual bool satisfies(uint32_t i, uint32_t j, bool strict, double bound) = 0;
    // The same with an encoded bound.
    virtual bool satisfies(uint32_t i, uint32_t j, dbm::bound_t bound) = 0;
    // satisfies for a bound whose limit is a number its double only rounds (a decimal as the model
    // writes it), `exact` its value and bound + lo that value to twice the precision of a double:
    // a concrete state tests the limit bound + lo, a zone the double. A reader of the bounds a
    // condition applies keeps the exact value.
    virtual bool satisfiesLimit(uint32_t i, uint32_t j, bool strict, double bound, double lo,
                                const base::Rational* exact)
    {
        (void)lo;
        (void)exact;
        return satisfies(i, j, strict, bound);
    }
    // x_i - x_j < bound (strict) or <= bound with a floating-point bound, as compiled byte code
    // asks it; `exact`, where the double only rounds the limit, its value, and bound + lo that value
    // to twice the precision of a double (see satisfiesLimit): by default satisfies or
    // satisfiesLimit; a delay window answers for now without narrowing.
    virtual bool testClockBound(uint32_t i, uint32_t j, bool strict, double bound, double lo,
                                const base::Rational* exact)
    {
        return exact == nullptr ? satisfies(i, j, strict, bound) : satisfiesLimit(i, j, strict, bound, lo, exact);
    }
    // Tests a bound on a sum of clocks, which no zone represents: the clocks clocks[0..plus)
    // added, the clocks clocks[plus..count) subtracted, < bound (strict) or <= bound. By default
    // read through getClockValue, a non-strict bound with the tolerance of concrete clock values.
    virtual bool satisfiesSum(const uint32_t* clocks, size_t plus, size_t count, bool strict, double bound)
    {
        double sum = 0.0;
        for (size_t k = 0; k < count; ++k) {
            double v;
            getClockValue(clocks[k], v);
            sum += k < plus ? v : -v;
        }
        return strict ? sum < bound : sum <= bound + 1e-14;
    }
    // x_i := value.
    virtual void resetClock(uint32_t i, int32_t value) = 0;
    // x_i := x_j.
    virtual void copyClock(uint32_t i, uint32_t j) = 0;
    // The location of process slot p (null for an empty slot).
    virtual Location* getLocation(uint32_t p) const = 0;
    virtual System* getSystem() const = 0;
    // x_i := value as a double.
    virtual void setClockValue(uint32_t i, double value) = 0;
    // The clock setClockFrom names for a value computed from no clock's value.
    static constexpr uint32_t noClock = UINT32_MAX;
    // x_i := value, a value computed from the value of clock j alone (x_j + 1, say), or from
    // numbers alone where j is noClock; `addend` is the number the computation added to x_j's
    // value, NaN where it is not known (the value is not x_j plus a number, say). `exact` is the
    // exact value of that number (of the value itself where j is noClock) where the model writes
    // it and its double only rounds it (1/10 for x_j + 0.1), null otherwise: the compiled code
    // knows it. By default as setClockValue. A concrete state keeps x_i on x_j's course (see
    // ConcreteState).
    virtual void setClockFrom(uint32_t i, double value, uint32_t j, double addend, const base::Rational* exact)
    {
        static_cast<void>(j);
        static_cast<void>(addend);
        static_cast<void>(exact);
        setClockValue(i, value);
    }
    // out := x_i as a double.
    virtual void getClockValue(uint32_t i, double& out) const = 0;

    // The state as a symbolic or a concrete state (decorators answer with the state they wrap);
    // null when it is not one.
    virtual SymbolicState* getSymbolicState() { return nullptr; }
    virtual ConcreteState* getConcreteState() { return nullptr; }
    // Number of process slots added for spawned processes.
    virtual size_t getDynamicProcessCount() const { return 0; }
    // The window of delays that clock constraints evaluated on the state narrow (see
    // runtime/delay_window.h); null on states that only test constraints or shrink a zone.
    virtual DelayWindow* getDelayWindow() { return nullptr; }
    // Called before and after a value expression is evaluated on the state.
    virtual void beginEvaluation() {}
    virtual void endEvaluation() {}

    // The result cell: an evaluation that produces a floating-point value leaves it here, in the
    // very state object it was evaluated on, and the caller reads it right after the call. It
    // has no defined value before the first such evaluation.
    double result = 0.0;
};
