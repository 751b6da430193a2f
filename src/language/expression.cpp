/*
 * Builds, reads, compares, copies and analyses expression trees whose nodes are shared between
 * handles by reference count. A factory makes a node, stores its value and type, and then lets
 * fill size the child array with childCount, which getSize and the walks consult again later.
 * Copying a handle shares the node, so a change made through setType, operator[] or becomeCopyOf
 * shows in the other handles of that node. Long left-nested lists of commas and logical operators
 * are handled along their spine or with an explicit stack, so that their length costs no call
 * depth. The symbol collections at the end fill sets that the yes-or-no tests on writes, reads and
 * side effects then compare.
 */
#include "language/expression.h"
#include "language/expression_node.h"
#include "language/nesting.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <functional>
#include <new>
#include <vector>

namespace ZOLT {

template class counted_ref<expression_t::expression_node>;
static_assert(sizeof(expression_t) == sizeof(void*), "a handle is one pointer wide");

// The value matters just for the kinds of the first group, where it is the number of children. A
// FUNCTION_CALL with a callee and two arguments has value 3 and three children, while a DOT with
// value 4 has one child, since its value is a member index.
size_t childCount(node_kind_t kind, int32_t value)
{
    switch (kind) {
    case OR_LIST:
    case AND_LIST:
    case SIMULATE:
    case SIMULATE_ACCEPTING:
    case PLUS_LIST:
    case LIST:
    case FUNCTION_CALL:
    case SPAWN:
        // A negative value counts as no children; cast directly, -1 would become the largest
        // size_t.
        return value < 0 ? 0 : static_cast<size_t>(value);
    case PROBABILITY_COMPARE:
        return 8;
    case EXPECTED_VALUE:
        return 5;
    case PROBABILITY_BOX_AT_LEAST:
    case PROBABILITY_DIAMOND_AT_LEAST:
    case PROBABILITY_BOX_ESTIMATE:
    case PROBABILITY_DIAMOND_ESTIMATE:
    case MITL_RELEASE:
    case MITL_UNTIL:
        return 4;
    case CONTROL_T_STAR_2:
    case BOUNDED_CONTROL:
    case INLINE_IF:
    case MITL_EXISTS_DYNAMIC:
    case MITL_FORALL_DYNAMIC:
    case FORALL_DYNAMIC:
    case EXISTS_DYNAMIC:
    case SUM_DYNAMIC:
    case FOREACH_DYNAMIC:
        return 3;
    case RATE:
    case LOGICAL_NOT:
    case COS:
    case SIN:
    case LOG:
    case EXP:
    case SQRT:
    case RANDOM:
    case FABS:
    case LN:
    case CEIL:
    case FLOOR:
    case EXISTS_EVENTUALLY:
    case EXISTS_GLOBALLY:
    case ALWAYS_EVENTUALLY:
    case ALWAYS_GLOBALLY:
    case ROBUST_ALWAYS_GLOBALLY:
    case ROBUST_EXISTS_EVENTUALLY:
    case SMC_UNARY_QUERY:
    case CONTROL:
    case EXISTS_EVENTUALLY_CONTROL:
    case CONTROL_T_STAR_0:
    case IMPLEMENTATION:
    case SPECIFICATION:
    case SCENARIO:
    case POST_INCREMENT:
    case PRE_INCREMENT:
    case POST_DECREMENT:
    case PRE_DECREMENT:
    case UNARY_MINUS:
    case DOT:
    case SYNC:
    case MITL_FORMULA:
    case MITL_NEXT:
    case MITL_ATOM:
    case NUMOF:
        return 1;
    case BOX_MARKER:
    case DIAMOND_MARKER:
    case IDENTIFIER:
    case CONSTANT:
    case DEADLOCK:
    case EXIT:
        return 0;
    // The ranges rest on the order of the enumerators. A new kind placed inside them silently gets
    // two children unless it has a case of its own above.
    default:
        // Every other expression kind has two children; type kinds and values
        // outside the enumeration have none.
        if ((kind >= ADD && kind < UNKNOWN) || (kind > LSC_INSTANCE && kind <= DYNAMIC_MEMBER)) {
            return 2;
        }
        return 0;
    }
}

// Needs a non-empty handle. An index past the array gives one shared empty expression, so a node
// whose children were not filled in yet can be read like any other, and the returned reference
// stays valid.
const expression_t& expression_t::child(size_t i) const
{
    static const expression_t none;
    return i < node->children.size() ? node->children[i] : none;
}

// ---------------------------------------------------------------- node

expression_t::expression_node::~expression_node()
{
    dropExact();
    // The children that this node holds the last reference to are moved out and destroyed
    // one after another, after their own such children were moved out in turn; each node
    // then dies with no child that would die with it.
    std::vector<expression_t> doomed;
    // With no memory left for the list, the children not taken die with their parent, one
    // level deeper: a destructor never throws.
    auto takeLastReferences = [&doomed](std::vector<expression_t>& from) {
        for (expression_t& c : from) {
            // A count of 1 means that this handle is the last one. A child held elsewhere too
            // stays in the array and merely loses one reference when the array goes.
            if (c.node != nullptr && c.node->count == 1) {
                try {
                    // The move leaves a null handle behind, so destroying the array later finds
                    // nothing to release in this place.
                    doomed.push_back(std::move(c));
                } catch (const std::bad_alloc&) {
                    return;
                }
            }
        }
    };
    takeLastReferences(children);
    while (!doomed.empty()) {
        // The handle is moved to a local before the pop, because taking its children appends to
        // the same list. Its node dies at the end of the round, when the children that would have
        // died with it are already in the list; a chain a, b, c is thus deleted without nested
        // destructors.
        expression_t last = std::move(doomed.back());
        doomed.pop_back();
        takeLastReferences(last.node->children);
    }
}

// ---------------------------------------------------------------- handle

expression_t::expression_t(expression_node* n) : node(n) {}

// The handle adopts the count of 1 that the new node starts with, so nothing is retained here.
expression_t::expression_t(node_kind_t kind, span_t position) : node(new expression_node(kind, position)) {}


// ---------------------------------------------------------------- factories

namespace {

// Makes the children array hold the given handles and at least as many entries as
// the kind has children.
void fill(expression_t::expression_node* n, std::vector<expression_t> children)
{
    // The size depends on the kind and, for list kinds, on the low value, so both must be set
    // before this call.
    size_t size = childCount(n->kind, n->low());
    // The array grows but is not cut. A binary kind made with one child gets an empty second one,
    // while surplus handles stay stored beyond what getSize reports.
    if (children.size() < size) {
        children.resize(size);
    }
    n->children = std::move(children);
}

} // namespace

expression_t expression_t::createConstant(int32_t value, span_t position)
{
    expression_t e(CONSTANT, position);
    e.node->setLow(value);
    e.node->type = type_t::createPrimitive(INT);
    return e;
}

expression_t expression_t::createDouble(double value, span_t position)
{
    expression_t e(CONSTANT, position);
    e.node->setDouble(value);
    e.node->type = type_t::createPrimitive(DOUBLE);
    return e;
}

expression_t expression_t::createDouble(double value, const base::Rational& exact, span_t position)
{
    expression_t e = createDouble(value, position);
    if (!exact.isDouble(value)) {
        e.node->setExact(new ExactValue(exact, value));
    }
    return e;
}

expression_t expression_t::createExit(span_t position)
{
    expression_t e(EXIT, position);
    e.node->type = type_t::createPrimitive(VOID_TYPE);
    return e;
}

// An empty symbol is accepted and leaves the type unset, so a caller that may pass one must not
// count on the type.
expression_t expression_t::createIdentifier(const binding_t& symbol, span_t position)
{
    expression_t e(IDENTIFIER, position);
    e.node->symbol = symbol;
    if (!symbol.empty()) {
        e.node->type = symbol.getType();
    }
    return e;
}

expression_t expression_t::createNary(node_kind_t kind, const std::vector<expression_t>& children,
                                      span_t position, const type_t& type)
{
    expression_t e(kind, position);
    // Has to come before fill: for the list kinds childCount reads the number of children from
    // here, and getSize does so for the rest of the node's life.
    e.node->setLow(static_cast<int32_t>(children.size()));
    e.node->type = type;
    fill(e.node, children);
    return e;
}

expression_t expression_t::createUnary(node_kind_t kind, const expression_t& child, span_t position,
                                       const type_t& type)
{
    expression_t e(kind, position);
    e.node->type = type;
    fill(e.node, {child});
    return e;
}

expression_t expression_t::createBinary(node_kind_t kind, const expression_t& left, const expression_t& right,
                                        span_t position, const type_t& type)
{
    expression_t e(kind, position);
    e.node->type = type;
    fill(e.node, {left, right});
    return e;
}

expression_t expression_t::createTernary(node_kind_t kind, const expression_t& first, const expression_t& second,
                                         const expression_t& third, span_t position, const type_t& type)
{
    expression_t e(kind, position);
    e.node->type = type;
    fill(e.node, {first, second, third});
    return e;
}

// The member index shares the low value with the child counts of the list kinds. This is harmless
// for DOT, which has one child whatever the value, and getIndex reads it back.
expression_t expression_t::createDot(const expression_t& expression, int32_t index, span_t position,
                                     const type_t& type)
{
    expression_t e(DOT, position);
    e.node->setLow(index);
    e.node->type = type;
    fill(e.node, {expression});
    return e;
}

// The direction goes into the low value, where getSync finds it. No type is given, so a caller
// that needs one sets it with setType.
expression_t expression_t::createSync(const expression_t& channel, int32_t direction, span_t position)
{
    expression_t e(SYNC, position);
    e.node->setLow(direction);
    fill(e.node, {channel});
    return e;
}

expression_t expression_t::createDeadlock(span_t position)
{
    expression_t e(DEADLOCK, position);
    e.node->type = type_t::createPrimitive(CONSTRAINT);
    return e;
}

// ---------------------------------------------------------------- reading

node_kind_t expression_t::getKind() const
{
    assert(node);
    return node->kind;
}

span_t expression_t::getPosition() const
{
    assert(node);
    return node->position;
}

// The number comes from the kind and value, not from the array, which may still be shorter or may
// hold surplus handles. An empty expression has size 0.
size_t expression_t::getSize() const
{
    return node == nullptr ? 0 : childCount(node->kind, node->low());
}

type_t expression_t::getType() const
{
    assert(node);
    return node->type;
}

// Writes to the shared node, so each handle on it sees the new type; a separate type needs a copy
// first.
void expression_t::setType(const type_t& type)
{
    assert(node);
    node->type = type;
}

// A type other than INT has its value reduced to 0 or 1: a stored 7 reads as 7 with type INT and
// as 1 with a boolean type.
int32_t expression_t::getValue() const
{
    assert(node);
    if (node->type.isKind(INT)) {
        return node->low();
    }
    return node->low() != 0 ? 1 : 0;
}

double expression_t::getDoubleValue() const
{
    assert(node);
    return node->asDouble();
}

bool expression_t::isInexactNumber() const
{
    return node != nullptr && node->holdsExact;
}

std::optional<base::Rational> expression_t::getExactValue() const
{
    if (node == nullptr || node->kind != CONSTANT) {
        return std::nullopt;
    }
    if (node->type.isKind(DOUBLE)) {
        if (node->holdsExact) {
            return node->exact()->value;
        }
        const double value = node->asDouble();
        // Infinity and NaN have no rational value, so they must be turned away before the
        // conversion.
        if (!std::isfinite(value)) {
            return std::nullopt;
        }
        return base::Rational::ofDouble(value);
    }
    // The remaining constants go through getValue, so a boolean one gives 0 or 1.
    return base::Rational(getValue());
}

// Reads the same slot as getSync and the child count of a list kind, without checking the kind;
// the caller must know that the node is one that stores an index.
int32_t expression_t::getIndex() const
{
    assert(node);
    return node->low();
}

int32_t expression_t::getSync() const
{
    assert(node);
    return node->low();
}

expression_t& expression_t::operator[](size_t i)
{
    assert(node);
    // The child may be replaced through the reference: the depth is found again.
    node->depth = 0;
    if (i >= node->children.size()) {
        // A node made childless by expression_t(kind, position) gets its array the
        // first time a child is assigned.
        assert(i < getSize());
        // The array gets all its places at once, so a reference to one child stays valid while its
        // siblings are assigned.
        node->children.resize(std::max(getSize(), i + 1));
    }
    return node->children[i];
}

// Unlike the overload above it changes neither the array nor the stored depth, and it answers a
// child not assigned yet with the empty expression.
const expression_t& expression_t::operator[](size_t i) const
{
    assert(node && (i < node->children.size() || i < getSize()));
    return child(i);
}

expression_t expression_t::getChild(size_t i) const
{
    return (*this)[i];
}

// Follows the operand that designates the object until it reaches an identifier: for an assignment
// to a.f it goes from ASSIGN to DOT to a. Kinds without such an operand, the post-increments among
// them, give an empty symbol.
binding_t expression_t::getSymbol() const
{
    assert(node);
    switch (node->kind) {
    case IDENTIFIER:
        return node->symbol;
    case ASSIGN:
    case ADD_ASSIGN:
    case SUBTRACT_ASSIGN:
    case DIVIDE_ASSIGN:
    case MODULO_ASSIGN:
    case MULTIPLY_ASSIGN:
    case AND_ASSIGN:
    case OR_ASSIGN:
    case XOR_ASSIGN:
    case SHIFT_LEFT_ASSIGN:
    case SHIFT_RIGHT_ASSIGN:
    case SCENARIO:
    case ARRAY:
    case PRE_INCREMENT:
    case PRE_DECREMENT:
    case DOT:
    case SYNC:
    case FUNCTION_CALL:
        return child(0).empty() ? binding_t() : child(0).getSymbol();
    // Child 0 of an INLINE_IF is the condition, so the first branch stands for both here;
    // collectLvalueSymbols takes both. The value of a COMMA is its right operand.
    case INLINE_IF:
    case COMMA:
        return child(1).empty() ? binding_t() : child(1).getSymbol();
    default:
        return binding_t();
    }
}

// The depth is worked out on demand and kept in the node, where 0 means not known. A leaf has
// depth 1 and an empty expression 0.
uint32_t expression_t::getDepth() const
{
    if (node == nullptr) {
        return 0;
    }
    if (node->depth != 0) {
        return node->depth;
    }
    // A level of nesting: the depth of a node made of children whose depths are known
    // (as the builders make them, one node at a time), or none when one is unknown.
    auto level = [](const expression_node* n, bool& known) {
        uint32_t deepest = 0;
        const bool list = isListKind(n->kind);
        for (size_t i = 0; i < n->children.size() && known; ++i) {
            const expression_node* c = n->children[i].node.get();
            if (c == nullptr) {
                continue;
            }
            if (c->depth == 0) {
                known = false;
            } else {
                // A left operand that continues the list gives back the level it added. In a && b
                // && c the leaves have depth 1 and the inner node 2; the outer node counts the
                // inner one as 1 and gets 2 as well, however long the list grows.
                const bool sameList = list && i == 0 && c->kind == n->kind;
                deepest = std::max(deepest, sameList ? c->depth - 1 : c->depth);
            }
        }
        // Stops at the largest value, since wrapping round to 0 would mark the depth as unknown.
        return deepest == UINT32_MAX ? deepest : deepest + 1;
    };
    // When the children's depths are known, one look at them is enough, and no stack is allocated.
    bool known = true;
    const uint32_t direct = level(node.get(), known);
    if (known) {
        node->depth = direct;
        return direct;
    }
    // Bottom-up over the nodes whose depth is not known yet, with a stack of our own:
    // this is what keeps too deep a tree from being walked recursively. The left operand
    // of a list node that continues the list is on the same level as the node.
    std::vector<expression_node*> pending{node.get()};
    // A node stays on the stack until its children are known, and is then computed and popped. A
    // shared node may be pushed twice, in which case the second round finds the same depth. The
    // starting node lies at the bottom, so it is finished last.
    while (!pending.empty()) {
        expression_node* n = pending.back();
        bool childrenKnown = true;
        const uint32_t depth = level(n, childrenKnown);
        if (childrenKnown) {
            n->depth = depth;
            pending.pop_back();
            continue;
        }
        for (const expression_t& c : n->children) {
            if (c.node != nullptr && c.node->depth == 0) {
                pending.push_back(c.node.get());
            }
        }
    }
    return node->depth;
}

bool exceedsNestingDepth(const expression_t& expression)
{
    return expression.getDepth() > maxNestingDepth;
}

bool isListKind(node_kind_t kind)
{
    return kind == COMMA || kind == LOGICAL_AND || kind == LOGICAL_OR;
}

// Answers false for an empty handle, so a loop may ask about whatever it reaches. For (a, b), c
// the outer node continues the list, while the inner one, whose left operand is a, ends it.
bool continuesList(const expression_t& node)
{
    if (node.empty() || !isListKind(node.getKind()) || node.getSize() != 2) {
        return false;
    }
    const expression_t& left = node[0];
    return !left.empty() && left.getKind() == node.getKind() && left.getSize() == 2;
}

// Lists the nodes from the outermost inwards along the left operands: a && b && c && d gives
// three, the whole, a && b && c, and a && b. An expression that is no list gives just itself, so
// the result has at least one entry.
std::vector<expression_t> listSpine(const expression_t& expression)
{
    std::vector<expression_t> spine{expression};
    while (continuesList(spine.back())) {
        spine.push_back(spine.back()[0]);
    }
    return spine;
}

// Needs a list node with two children. The innermost node gives the first operand, and the right
// operands follow from the inside out, so a, b, c comes out in written order. There is one operand
// more than there are spine nodes.
std::vector<expression_t> listOperands(const expression_t& list)
{
    const std::vector<expression_t> spine = listSpine(list);
    std::vector<expression_t> operands;
    operands.reserve(spine.size() + 1);
    operands.push_back(spine.back()[0]);
    for (size_t k = spine.size(); k-- > 0;) {
        operands.push_back(spine[k][1]);
    }
    return operands;
}

// ---------------------------------------------------------------- predicates

namespace {

// Rests on the enumerators from SPAWN to SUM_DYNAMIC standing together, so a kind inserted between
// them counts as dynamic too.
bool isDynamicKind(node_kind_t kind)
{
    return kind >= SPAWN && kind <= SUM_DYNAMIC;
}

// Likewise depends on the assignment kinds standing together in the enumeration.
bool isAssignment(node_kind_t kind)
{
    return kind >= ASSIGN && kind <= SHIFT_RIGHT_ASSIGN;
}

} // namespace

bool expression_t::isDynamic() const
{
    return node != nullptr && isDynamicKind(node->kind);
}

namespace {

// Calls visit with each non-empty expression of the tree, the root first, until it
// answers true; answers whether it did. The walk keeps its own stack, so that long lists
// are no deeper for it than anything else.
template <typename Visit>
bool anyNode(const expression_t& e, const Visit& visit)
{
    // The stack holds pointers to the handles inside the nodes, so visit must not change the tree
    // it is shown.
    std::vector<const expression_t*> work{&e};
    while (!work.empty()) {
        const expression_t& x = *work.back();
        work.pop_back();
        if (x.empty()) {
            continue;
        }
        if (visit(x)) {
            return true;
        }
        // Pushed from last to first, so that the leftmost child is popped and visited next.
        for (size_t i = x.getSize(); i-- > 0;) {
            work.push_back(&x[i]);
        }
    }
    return false;
}

} // namespace

// The root is left out by comparing nodes, so a dynamic expression with no dynamic part below it
// answers false.
bool expression_t::hasDynamicSubexpression() const
{
    return anyNode(*this, [this](const expression_t& e) { return e.node != node && e.isDynamic(); });
}

// A node of a kind from COS to FLOOR counts whatever its own type says.
bool expression_t::usesFloatingPoint() const
{
    return anyNode(*this, [](const expression_t& e) {
        return e.node->type.isKind(DOUBLE) || (e.node->kind >= COS && e.node->kind <= FLOOR);
    });
}

bool expression_t::usesClock() const
{
    return anyNode(*this, [](const expression_t& e) { return e.node->type.isKind(CLOCK); });
}

// The empty expression counts as true, so callers need no separate test for it. Otherwise this
// looks at a literal and evaluates nothing: 1 == 1 is not recognised.
bool expression_t::isTrue() const
{
    if (node == nullptr) {
        return true;
    }
    return node->kind == CONSTANT && node->type.isIntegral() && getValue() == 1;
}

// ---------------------------------------------------------------- comparing

bool expression_t::operator<(const expression_t& other) const
{
    if (node == nullptr || other.node == nullptr) {
        return false;
    }
    // Orders by the identity of the nodes, not by content, so two separate but equal trees are
    // different keys. std::less is used because the built-in comparison promises no order between
    // unrelated pointers.
    return std::less<const expression_node*>()(node, other.node);
}

// Compares structure, symbols and values. Types and positions are left out, so equal expressions
// may still differ in them.
bool expression_t::equal(const expression_t& other) const
{
    // Pairs of nodes still to compare, on a stack of our own.
    std::vector<std::pair<const expression_t*, const expression_t*>> work{{this, &other}};
    while (!work.empty()) {
        const auto [a, b] = work.back();
        work.pop_back();
        // A shared node equals itself without a look at its subtree, and two empty expressions
        // also match here.
        if (a->node == b->node) {
            continue;
        }
        if (a->node == nullptr || b->node == nullptr) {
            return false;
        }
        const size_t n = a->getSize();
        if (n != b->getSize() || a->node->kind != b->node->kind || a->node->holdsExact != b->node->holdsExact ||
            a->node->symbol != b->node->symbol) {
            return false;
        }
        // Numbers of one double written as different decimals differ.
        if (a->node->holdsExact ? a->node->exact()->value != b->node->exact()->value
                                : a->node->value != b->node->value) {
            return false;
        }
        for (size_t i = n; i-- > 0;) {
            work.emplace_back(&a->child(i), &b->child(i));
        }
    }
    return true;
}

// ---------------------------------------------------------------- copies

expression_t expression_t::copyWith(const scope_t* first, const scope_t* second, const binding_t* from,
                                    const binding_t* to) const
{
    // Serves the three clone methods: with null arguments it copies as is, with from and to it
    // swaps one symbol, and with first and second it looks symbols up again by name. The arguments
    // of a pair must be given together, as the second one is dereferenced without a test of its
    // own.
    if (node == nullptr) {
        return expression_t();
    }
    // A copy of each node of a list's spine (of just this node when it heads none) first;
    // the children they share are then replaced by copies, the spine's by the next copy.
    const std::vector<expression_t> spine = listSpine(*this);
    std::vector<expression_t> copies;
    copies.reserve(spine.size());
    for (const expression_t& original : spine) {
        expression_t e = original.shallowCopy();
        const binding_t& symbol = original.node->symbol;
        if (from != nullptr && symbol == *from) {
            e.node->symbol = *to;
        }
        if (first != nullptr && !symbol.empty()) {
            binding_t found;
            const std::string& name = symbol.getName();
            // The first scope hides the second for a name found in both. A name found in neither
            // leaves the copy with an empty symbol, so that it does not go on referring to the old
            // declaration.
            if (!first->empty() && first->resolve(name, found)) {
                e.node->symbol = found;
            } else if (!second->empty() && second->resolve(name, found)) {
                e.node->symbol = found;
            } else {
                e.node->symbol = binding_t();
            }
        }
        copies.push_back(std::move(e));
    }
    // For (a, b), c the first round links the outer copy to the inner one and copies c, and the
    // second fills the inner copy with a and b. The link is a shared handle, so the later filling
    // shows through it. Recursion deepens with real nesting, not with the length of a list.
    for (size_t k = 0; k < spine.size(); ++k) {
        for (size_t i = 0, n = spine[k].getSize(); i < n; ++i) {
            copies[k].node->children[i] = i == 0 && k + 1 < spine.size()
                                              ? copies[k + 1]
                                              : spine[k].child(i).copyWith(first, second, from, to);
        }
    }
    // The front is the copy of this node; the other copies live on as children when the vector
    // goes.
    return copies.front();
}

// The result shares no node with the original, so either tree can be changed freely.
expression_t expression_t::clone() const
{
    return copyWith(nullptr, nullptr, nullptr, nullptr);
}

expression_t expression_t::cloneReplacingSymbol(const binding_t& from, const binding_t& to) const
{
    return copyWith(nullptr, nullptr, &from, &to);
}

// Names are looked up in first and then in second. The copied nodes keep the types they had,
// whatever symbol they are bound to.
expression_t expression_t::cloneRebound(const scope_t& first, const scope_t& second) const
{
    return copyWith(&first, &second, nullptr, nullptr);
}

// Makes a new node with the same children handles, so the subtrees stay shared; copyWith and
// substituteSymbol then replace those handles. The array has exactly getSize entries, with empty
// ones for children not assigned yet.
expression_t expression_t::shallowCopy() const
{
    if (node == nullptr) {
        return expression_t();
    }
    expression_t e(node->kind, node->position);
    e.node->copyValue(*node);
    e.node->type = node->type;
    e.node->symbol = node->symbol;
    size_t n = getSize();
    if (n > 0) {
        e.node->children.resize(n);
        for (size_t i = 0; i < n; ++i) {
            e.node->children[i] = child(i);
        }
    }
    return e;
}

// Overwrites the node in place, so the parents and other handles that refer to it see the new
// content without being relinked.
void expression_t::becomeCopyOf(const expression_t& other)
{
    assert(node && other.node);
    if (other.node == node) {
        return;
    }
    // The other node may be a child of this one: its children are taken before they are replaced.
    std::vector<expression_t> children(other.node->children.begin(), other.node->children.end());
    node->kind = other.node->kind;
    node->position = other.node->position;
    node->copyValue(*other.node);
    node->symbol = other.node->symbol;
    node->type = other.node->type;
    node->depth = 0;
    // Must come last: dropping the old children may delete the other node when it was one of them,
    // as in replacing an expression by its own operand, and its fields have all been read by now.
    node->children = std::move(children);
}

// Nodes with children are copied on the way down, and the original tree is left as it was.
expression_t expression_t::substituteSymbol(const binding_t& symbol, const expression_t& replacement) const
{
    if (node == nullptr) {
        return expression_t();
    }
    if (node->kind == IDENTIFIER && node->symbol == symbol) {
        // Each occurrence gets a handle to the same replacement node, which is not searched for
        // the symbol again, so a replacement that mentions the symbol is fine.
        return replacement;
    }
    if (getSize() == 0) {
        // A leaf that does not match is shared with the original instead of copied, so a caller
        // that means to modify the result should clone it.
        return *this;
    }
    // Each node of a list's spine is copied, and its left operand is the next copy.
    const std::vector<expression_t> spine = listSpine(*this);
    std::vector<expression_t> copies;
    copies.reserve(spine.size());
    for (const expression_t& original : spine) {
        copies.push_back(original.shallowCopy());
    }
    for (size_t k = 0; k < spine.size(); ++k) {
        for (size_t i = 0, n = spine[k].getSize(); i < n; ++i) {
            copies[k].node->children[i] = i == 0 && k + 1 < spine.size()
                                              ? copies[k + 1]
                                              : spine[k].child(i).substituteSymbol(symbol, replacement);
        }
    }
    return copies.front();
}

// ---------------------------------------------------------------- symbol collections

void expression_t::collectLvalueSymbols(std::set<binding_t>& symbols) const
{
    // Steps down by pointer along the designating operand and recurses just for the first branch
    // of an INLINE_IF.
    const expression_t* e = this;
    while (!e->empty()) {
        node_kind_t kind = e->node->kind;
        if (isAssignment(kind)) {
            e = &e->child(0);
            continue;
        }
        switch (kind) {
        case ARRAY:
        case PRE_INCREMENT:
        case PRE_DECREMENT:
        case DOT:
        case SYNC:
            // The index of an ARRAY is not part of what is designated: a[i] gives a and not i.
            e = &e->child(0);
            break;
        case IDENTIFIER:
            symbols.insert(e->node->symbol);
            return;
        case INLINE_IF:
            // Either branch may be the target, so (c ? a : b) gives both a and b, and the
            // condition c is left out.
            e->child(1).collectLvalueSymbols(symbols);
            e = &e->child(2);
            break;
        case COMMA:
            e = &e->child(1);
            break;
        default:
            return;
        }
    }
}

namespace {

// The effect sets of the function a call's callee designates, when it is a
// declared function.
const function_effects_t* calleeEffects(const binding_t& callee)
{
    // The cast below relies on the data of a symbol of FUNCTION type being its effect sets. A
    // function without data is treated as having no known effects.
    if (callee.empty() || !callee.getType().isKind(FUNCTION) || callee.getData() == nullptr) {
        return nullptr;
    }
    return static_cast<const function_effects_t*>(callee.getData());
}

} // namespace

// Both collections visit every node once, in no particular order (they fill sets).

void expression_t::collectWrittenSymbols(std::set<binding_t>& symbols) const
{
    // The visitor answers false throughout, which keeps the walk going to the end. For a[i] = x++
    // the assignment adds a, and the increment met further down adds x.
    anyNode(*this, [&symbols](const expression_t& e) {
        const size_t n = e.getSize();
        const node_kind_t kind = e.node->kind;
        if (isAssignment(kind) || (kind >= POST_INCREMENT && kind <= PRE_DECREMENT)) {
            e.child(0).collectLvalueSymbols(symbols);
        } else if (kind == FUNCTION_CALL && n > 0 && !e.child(0).empty()) {
            binding_t callee = e.child(0).getSymbol();
            if (callee.empty()) {
                // Skips just this call; its arguments are still visited.
                return false;
            }
            if (const function_effects_t* effects = calleeEffects(callee)) {
                symbols.insert(effects->writtenSymbols.begin(), effects->writtenSymbols.end());
            }
            // Arguments passed to non-constant reference parameters may be written.
            type_t signature = callee.getType();
            // Child 0 of the call is the callee, so argument j pairs with child j of the
            // signature. Both bounds are needed, as a call may have fewer arguments than the
            // signature has parameters.
            for (size_t j = 1; j < signature.getSize() && j < n; ++j) {
                type_t parameter = signature.getChild(j);
                if (parameter.isKind(REF) && !parameter.isConstant()) {
                    e.child(j).collectLvalueSymbols(symbols);
                }
            }
        }
        return false;
    });
}

// An identifier counts wherever it stands, so a = b reports both a and b, and the name of a called
// function is reported too.
void expression_t::collectReadSymbols(std::set<binding_t>& symbols, bool markRandom) const
{
    anyNode(*this, [&symbols, markRandom](const expression_t& e) {
        switch (e.node->kind) {
        case IDENTIFIER:
            symbols.insert(e.node->symbol);
            break;
        case FUNCTION_CALL:
            if (e.getSize() > 0 && !e.child(0).empty()) {
                if (const function_effects_t* effects = calleeEffects(e.child(0).getSymbol())) {
                    symbols.insert(effects->readSymbols.begin(), effects->readSymbols.end());
                }
            }
            break;
        case RANDOM:
            if (markRandom) {
                // The empty symbol stands for a dependence on a random draw.
                symbols.insert(binding_t());
            }
            break;
        default:
            break;
        }
        return false;
    });
}

// A call counts when the effect sets of its function name a written symbol or when it passes a
// designated object to a non-constant reference parameter.
bool expression_t::hasSideEffects() const
{
    std::set<binding_t> symbols;
    collectWrittenSymbols(symbols);
    return !symbols.empty();
}

namespace {

// Symbols are compared as set keys, so the empty symbol that marks a random draw matches another
// empty one.
bool sharesSymbol(const std::set<binding_t>& a, const std::set<binding_t>& b)
{
    for (const binding_t& s : a) {
        if (b.count(s) > 0) {
            return true;
        }
    }
    return false;
}

} // namespace

// Asks what the expression refers to as a target, whether or not it is written: a[i] designates a,
// yet writesAny finds no write in it.
bool expression_t::lvalueDesignatesAny(const std::set<binding_t>& symbols) const
{
    std::set<binding_t> mine;
    collectLvalueSymbols(mine);
    return sharesSymbol(mine, symbols);
}

bool expression_t::writesAny(const std::set<binding_t>& symbols) const
{
    std::set<binding_t> mine;
    collectWrittenSymbols(mine);
    return sharesSymbol(mine, symbols);
}

// Because targets count as read, a plain assignment to one of the symbols answers true here as
// well.
bool expression_t::readsAny(const std::set<binding_t>& symbols) const
{
    std::set<binding_t> mine;
    collectReadSymbols(mine);
    return sharesSymbol(mine, symbols);
}

} // namespace ZOLT
