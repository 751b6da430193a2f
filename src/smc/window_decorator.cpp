#include "smc/window_decorator.h"

bool CSDecorator::constrain(const dbm::clock_constraint_t* constraints, size_t n)
{
    bool holds = true;
    for (size_t k = 0; k < n && (holds || whole); ++k) {
        const dbm::clock_constraint_t& c = constraints[k];
        holds = satisfies(c.i, c.j, dbm::isStrict(c.bound), static_cast<double>(dbm::boundValue(c.bound))) && holds;
    }
    return holds;
}

bool CSDecorator::satisfies(uint32_t i, uint32_t j, bool strict, double bound)
{
    const double* values = concrete->getClocks().values;
    if (j == 0) {
        return upperBound(values[i], rates[i], strict, bound);
    }
    if (i == 0) {
        return lowerBound(values[j], rates[j], strict, bound);
    }
    return difference(values[i], rates[i], values[j], rates[j], strict, bound);
}

bool CSDecorator::satisfiesSum(const uint32_t* clocks, size_t plus, size_t count, bool strict, double bound)
{
    // Each side moves as one clock whose value and rate are the sums of its clocks'.
    const double* values = concrete->getClocks().values;
    double vi = 0.0;
    double ri = 0.0;
    double vj = 0.0;
    double rj = 0.0;
    for (size_t k = 0; k < count; ++k) {
        (k < plus ? vi : vj) += values[clocks[k]];
        (k < plus ? ri : rj) += rates[clocks[k]];
    }
    if (plus == count) {
        return upperBound(vi, ri, strict, bound);
    }
    if (plus == 0) {
        return lowerBound(vj, rj, strict, bound);
    }
    return difference(vi, ri, vj, rj, strict, bound);
}

// A clock of value v and rate r: v <= c (or < c).
bool CSDecorator::upperBound(double v, double r, bool strict, double c)
{
    if (r >= 0) {
        if (strict ? v >= c : v > c + tolerance) {
            never = true;
            return false;
        }
        if (r == 0) {
            never = never || v > c;
            return v <= c;
        }
        if (!strict && v + tolerance >= c) {
            // At the limit now: the clock may not advance at all.
            hit = true;
            return true;
        }
    }
    double d = (c - v) / r;
    if (d < -tolerance) {
        never = never || r > 0;
        return r <= 0;
    }
    if (d < 0) {
        hit = true;
        d = 0;
    }
    if (r > 0) {
        // Holds now, and until d.
        if (d > upper) {
            return true;
        }
        upper = strict ? d - strictMargin : d;
        return upper >= 0;
    }
    // A clock running backwards comes down to the limit after d.
    if (d < lower) {
        return false;
    }
    lower = strict ? d + strictMargin : d;
    return false;
}

// A clock of value v and rate r: v >= -c (or > -c), the constraint 0 - v <= c.
bool CSDecorator::lowerBound(double v, double r, bool strict, double c)
{
    if (r <= 0) {
        if (strict ? v <= -c : v < -c - tolerance) {
            never = true;
            return false;
        }
        if (r == 0) {
            never = never || c + v < 0;
            return c + v >= 0;
        }
        if (!strict && v - tolerance <= -c) {
            hit = true;
            return true;
        }
    }
    const double e = (c + v) / r;
    if (e > tolerance) {
        return true;
    }
    double t;
    if (e > 0) {
        hit = true;
        t = 0;
    } else {
        t = -e;
    }
    if (r > 0) {
        // The bound is reached at t.
        const bool now = t <= tolerance;
        if (t < lower) {
            return now;
        }
        lower = strict ? t + strictMargin : t;
        return now;
    }
    // A clock running backwards leaves the bound at t.
    if (upper < t) {
        return true;
    }
    upper = strict ? t - strictMargin : t;
    return upper >= 0;
}

// Two clocks of values vi, vj and rates ri, rj: vi - vj <= c (or < c), without tolerance.
bool CSDecorator::difference(double vi, double ri, double vj, double rj, bool strict, double c)
{
    const bool holds = strict ? vi - vj < c : vi - vj <= c;
    if (ri == rj) {
        never = never || !holds;
        return holds;
    }
    const double t = (c - vi + vj) / (ri - rj);
    if (holds) {
        if (0 < t && t < upper) {
            upper = t;
        }
        return true;
    }
    if (t > 0 && t > lower) {
        lower = t;
    }
    never = never || t <= 0;
    return false;
}
