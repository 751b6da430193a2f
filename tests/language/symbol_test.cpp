/*
 * Checks scopes, symbols and intervals on small hand-built cases. A scope keeps symbols by
 * position and by name, where the newest of a name wins, and resolve goes on to the parent when a
 * name is not found. Symbols are handles to shared data, compared by identity, so two of the same
 * name differ and a change through one copy shows in another. The interval test includes the ends
 * of the 32-bit range.
 */
#include "language/symbol.h"

#include "builders.h"

#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <sstream>

using namespace ZOLT;

namespace {

using language_test::intType;

} // namespace

TEST(ScopeTest, NewestSymbolOfANameWinsAndRemovalUncoversTheOlder)
{
    scope_t scope = scope_t::create();
    // Only the addresses matter: as data pointers they tell which x a lookup has found.
    int first = 0, second = 0;
    binding_t x0 = scope.addSymbol("x", intType(), &first);
    binding_t x1 = scope.addSymbol("x", intType(), &second);
    binding_t y = scope.addSymbol("y", intType(), nullptr);

    EXPECT_EQ(scope.getSize(), 3u);
    EXPECT_EQ(scope.indexOfName("x"), 1);
    binding_t found;
    ASSERT_TRUE(scope.resolve("x", found));
    EXPECT_EQ(found, x1);
    EXPECT_EQ(found.getData(), &second);
    // The hidden symbol is still there by position.
    EXPECT_EQ(scope[0], x0);
    EXPECT_EQ(scope.indexOf(x0), 0);

    // The name has to fall back to the older x, so removal cannot simply drop the name from the
    // lookup.
    scope.remove(x1);
    EXPECT_EQ(scope.getSize(), 2u);
    EXPECT_EQ(scope.indexOfName("x"), 0);
    EXPECT_EQ(scope.indexOfName("y"), 1); // later positions shrink
    EXPECT_EQ(scope.indexOf(x1), -1);
    ASSERT_TRUE(scope.resolve("x", found));
    EXPECT_EQ(found, x0);
    EXPECT_EQ(scope[1], y);
}

TEST(ScopeTest, RemoveTakesEveryOccurrenceAndAdoptsForeignSymbols)
{
    scope_t home = scope_t::create();
    scope_t other = scope_t::create();
    binding_t a = home.addSymbol("a", intType(), nullptr);
    binding_t foreign = other.addSymbol("f", intType(), nullptr);
    home.add(foreign);
    EXPECT_EQ(foreign.getScope(), other); // add keeps the owner
    // Now a is held twice, at positions 0 and 2, with the foreign symbol between them.
    home.add(a);
    ASSERT_EQ(home.getSize(), 3u);

    // Both occurrences go in one call, and the foreign symbol moves from 1 to 0. Removal also
    // makes home the owner of what remains, which is why getScope changes below.
    home.remove(a);
    ASSERT_EQ(home.getSize(), 1u);
    EXPECT_EQ(home[0], foreign);
    EXPECT_EQ(home.indexOfName("a"), -1);
    EXPECT_EQ(foreign.getScope(), home);

    // Removing a symbol the scope does not hold changes nothing visible.
    home.remove(binding_t());
    EXPECT_EQ(home.getSize(), 1u);
}

TEST(ScopeTest, EmptyNamesCountButAreNeverFound)
{
    scope_t scope = scope_t::create();
    scope.addSymbol("", intType(), nullptr);
    EXPECT_EQ(scope.getSize(), 1u);
    // An unnamed symbol takes up a position but can't be reached by name: one lookup gives -1, the
    // other false.
    EXPECT_EQ(scope.indexOfName(""), -1);
    binding_t out;
    EXPECT_FALSE(scope.resolve("", out));
}

TEST(ScopeTest, LookupGoesThroughParentsAndLeavesOutArgumentWhenNotFound)
{
    scope_t root = scope_t::create();
    binding_t rootX = root.addSymbol("x", intType(), nullptr);
    binding_t rootY = root.addSymbol("y", intType(), nullptr);
    scope_t middle = scope_t::createSubScope(root);
    // The scope in the middle holds no symbols, so the search for y has to pass through it to the
    // root.
    scope_t inner = scope_t::createSubScope(middle);
    binding_t innerX = inner.addSymbol("x", intType(), nullptr);

    binding_t out;
    ASSERT_TRUE(inner.resolve("x", out));
    EXPECT_EQ(out, innerX);
    ASSERT_TRUE(inner.resolve("y", out));
    EXPECT_EQ(out, rootY);
    ASSERT_TRUE(middle.resolve("x", out));
    EXPECT_EQ(out, rootX);
    EXPECT_EQ(inner.indexOfName("y"), -1); // indexOfName looks at the scope only

    binding_t marker = root.addSymbol("m", intType(), nullptr);
    // Sets a recognisable value first: a failed lookup must leave it alone, so only the returned
    // bool tells success.
    out = marker;
    EXPECT_FALSE(inner.resolve("absent", out));
    EXPECT_EQ(out, marker);

    EXPECT_TRUE(inner.hasParent());
    EXPECT_EQ(inner.getParent(), middle);
    EXPECT_EQ(inner.getParent().getParent(), root);
    // The root has no parent to give, so getParent throws; ask hasParent first.
    EXPECT_THROW(root.getParent(), NoParentException);
}

TEST(ScopeTest, MoveAllToTransfersSymbolsAndOwnership)
{
    scope_t params = scope_t::create();
    scope_t body = scope_t::create();
    // Already there before the move, so the moved symbols must be appended at 1 and 2.
    binding_t existing = body.addSymbol("z", intType(), nullptr);
    binding_t a = params.addSymbol("a", intType(), nullptr);
    binding_t b = params.addSymbol("b", intType(), nullptr);

    // Moving changes the owner too, unlike add and addAll, which leave getScope as it was.
    params.moveAllTo(body);
    EXPECT_EQ(params.getSize(), 0u);
    EXPECT_EQ(params.indexOfName("a"), -1);
    EXPECT_EQ(params.indexOfName("b"), -1);
    ASSERT_EQ(body.getSize(), 3u);
    EXPECT_EQ(body[0], existing);
    EXPECT_EQ(body.indexOfName("a"), 1);
    EXPECT_EQ(body.indexOfName("b"), 2);
    EXPECT_EQ(a.getScope(), body);
    EXPECT_EQ(b.getScope(), body);

    // Moving a scope into itself keeps its symbols.
    body.moveAllTo(body);
    // Source and target are the same scope here, so emptying the source after the transfer would
    // lose all three symbols.
    EXPECT_EQ(body.getSize(), 3u);
    EXPECT_EQ(body.indexOfName("b"), 2);
}

TEST(ScopeTest, AddAllAppendsInOrderAndToleratesItself)
{
    scope_t a = scope_t::create();
    scope_t b = scope_t::create();
    binding_t x = a.addSymbol("x", intType(), nullptr);
    binding_t y = a.addSymbol("y", intType(), nullptr);
    b.addAll(a);
    ASSERT_EQ(b.getSize(), 2u);
    EXPECT_EQ(b[0], x);
    EXPECT_EQ(b[1], y);
    EXPECT_EQ(x.getScope(), a);

    // The scope grows while it is read, so the number to copy must be fixed beforehand: x, y
    // becomes x, y, x, y. The name x then leads to position 2.
    a.addAll(a);
    EXPECT_EQ(a.getSize(), 4u);
    EXPECT_EQ(a.indexOfName("x"), 2);
}

TEST(SymbolTest, IdentityOrderAndLifetime)
{
    // Declared outside the block so that it is still there when the scope has gone.
    binding_t survivor;
    {
        scope_t scope = scope_t::create();
        survivor = scope.addSymbol("s", intType(), nullptr);
        binding_t twin = scope.addSymbol("s", intType(), nullptr);
        EXPECT_NE(survivor, twin); // same name, different symbols
        std::set<binding_t> set{survivor, twin, binding_t()};
        EXPECT_EQ(set.size(), 3u);
        EXPECT_TRUE(set.begin()->empty()); // the empty symbol orders first
    }
    // A symbol may outlive its scope; its own fields stay usable.
    EXPECT_EQ(survivor.getName(), "s");
    survivor.setName("renamed");
    survivor.setType(type_t::createPrimitive(BOOL));
    EXPECT_EQ(survivor.getName(), "renamed");
    EXPECT_TRUE(survivor.getType().isKind(BOOL));

    // The copy refers to the same symbol, so the rename through it below shows in survivor.
    binding_t copy = survivor;
    copy = copy; // self-assignment keeps the node
    EXPECT_EQ(copy, survivor);
    copy.setName("shared");
    EXPECT_EQ(survivor.getName(), "shared");
}

TEST(SymbolTest, StreamOutput)
{
    scope_t scope = scope_t::create();
    scope.addSymbol("x", intType(), nullptr);
    scope.addSymbol("c", type_t::createPrimitive(CLOCK), nullptr);
    std::ostringstream os;
    // Symbols print in the order they were added, with the type in parentheses before the name.
    os << scope;
    EXPECT_EQ(os.str(), "{(int) x, (clock) c}");
}

TEST(IntervalTest, Operations)
{
    // The default interval has its bounds at the opposite extremes. Joining by minimum and maximum
    // then gives back the other operand: for [1, 2] the lower bound is min(INT32_MAX, 1) = 1 and
    // the upper is max(INT32_MIN, 2) = 2.
    interval_t empty;
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_EQ(empty.size(), 0u);
    EXPECT_EQ(empty.lower, INT32_MAX);
    EXPECT_EQ(empty.upper, INT32_MIN);
    EXPECT_EQ(empty.join(interval_t(1, 2)), interval_t(1, 2));
    EXPECT_EQ(interval_t(1, 5).intersect(interval_t(3, 8)), interval_t(3, 5));
    // The larger lower bound is 4 and the smaller upper bound is 2; a lower bound above the upper
    // one means empty.
    EXPECT_TRUE(interval_t(1, 2).intersect(interval_t(4, 5)).isEmpty());
    // A join also covers the gap: 1 to 6 lie in neither operand but belong to the result.
    EXPECT_EQ(interval_t(-3, 0).join(interval_t(7)), interval_t(-3, 7));
    EXPECT_TRUE(interval_t(5).contains(5));
    EXPECT_FALSE(interval_t(5).contains(6));
    EXPECT_FALSE(empty.contains(0));
    EXPECT_NE(interval_t(1, 2), interval_t(1, 3));

    struct Case
    {
        interval_t interval;
        uint32_t size;
    };
    // For bounds in order the size is upper - lower + 1 in unsigned 32-bit arithmetic, so 0..9
    // gives 10. The full range has 2^32 values and gives 0, so a size of 0 does not tell it from
    // an empty interval.
    const Case sizes[] = {
        {interval_t(0, 9), 10u},
        {interval_t(5, 5), 1u},
        {interval_t(3, 2), 0u},
        {interval_t(INT32_MIN, -1), 0x80000000u},
        {interval_t(-1, INT32_MAX), 0x80000001u},
        {interval_t(INT32_MIN, INT32_MAX), 0u}, // the whole range wraps to 0
    };
    for (const Case& c : sizes) {
        EXPECT_EQ(c.interval.size(), c.size) << c.interval.lower << ".." << c.interval.upper;
    }
}
