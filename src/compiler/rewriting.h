#pragma once

#include <vector>

#include <cstdint>

#include "language/expression.h"
#include "language/symbol.h"
#include "typecheck/clock_bounds.h"

using ZOLT::boundsClockSum;
using ZOLT::ClockTerms;
using ZOLT::collectClockTerms;

// The expression with every identifier of the symbol replaced by the integer constant.
// The given tree is left unchanged.
ZOLT::expression_t substituteConstant(const ZOLT::expression_t& expression, const ZOLT::binding_t& symbol,
                                      int32_t value);

// The clock constraints among the conjuncts of a guard, joined by conjunctions; empty when
// the guard has none.
ZOLT::expression_t extractClockGuard(const ZOLT::expression_t& guard);

// Whether every conjunct of a guard (its conjunctions taken apart to any depth) is one comparison
// of clocks, so that the guard asks nothing of the data: byte code that accepts its clock
// comparisons unseen finds it true on every state.
bool isClockComparisonsOnly(const ZOLT::expression_t& guard);

// Whether a condition decides clock constraints inside a quantifier over dynamic processes: a
// for all or exists whose body is a clock constraint (or holds such a quantifier), alone or
// under negations, conjunctions and disjunctions. The type of such a condition is integral, as
// every quantifier over dynamic processes is, yet its value depends on clock values.
bool holdsDynamicClockQuantifier(const ZOLT::expression_t& condition);

// The negation of a condition with the negation taken inside: conjunctions become disjunctions,
// for all becomes exists, clock comparisons become the opposite comparison, and only conditions
// on data are put under a logical not. The result decides the same as the negation on every
// state.
ZOLT::expression_t negateCondition(const ZOLT::expression_t& condition);

// Whether a condition bounds a sum of clocks (boundsClockSum, with `overSpawned` as there), alone
// or under negations, conjunctions, disjunctions and quantifiers: its value changes while time
// passes, as a clock constraint's does, whatever its type says.
bool holdsClockSumBound(const ZOLT::expression_t& condition, bool overSpawned = false);

// The guard with each conjunct that bounds a sum of clocks (holdsClockSumBound) replaced by the
// constant true; the guard itself when it has none.
ZOLT::expression_t withoutClockSums(const ZOLT::expression_t& guard, bool overSpawned = false);
