#pragma once

#include <cstddef>
#include <vector>

#include "language/expression.h"

namespace ZOLT {

// What a rewrite of a comparison's numbers changed: the node, the place among its children, what
// was written there. Put `written` back at `parent[index]` to undo it.
struct WrittenTerm
{
    expression_t parent;
    size_t index;
    expression_t written;
};

// Writes the numbers among the terms of a comparison of clocks (the terms of the linear expression
// left - right: along its sums, differences and negations) that are written with floating-point
// literals so that the bound is the one exact arithmetic gives, as an integer wherever that is
// whole:
// - each whole number that fits the integers becomes that integer (x < 25.0, x <= 5.0 * 2,
//   x < 2.5 + 2.5);
// - numbers that are not whole, or lie beyond the integers, are added up exactly: where their sum
//   is whole and fits the integers, the first of them becomes it (with its sign) and the others 0
//   (x - 2.5 < 22.5 is x - 25 < 0, x + 3e9 >= 3e9 + 25 is x + 0 >= 0 + 25); otherwise they are
//   added up with the other literal terms, integers included, and the first of them becomes the
//   sum: an integer where it fits, one beyond every clock limit where it is whole beyond the
//   integers and nothing else is added (so the constraint is refused as out of range, as the
//   integer would be), a floating-point number otherwise (a term past the integers is never cut
//   to fit).
// Numbers that are not whole and lie within the integers are otherwise left as written. Appends
// what it changed; true where it wrote such a floating-point sum, which keeps the comparison's
// type and must stay, for the comparison as written would round its terms.
bool takeWholeTerms(const expression_t& comparison, std::vector<WrittenTerm>& changes);

} // namespace ZOLT
