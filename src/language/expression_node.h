#pragma once

// The expression node, shared by the implementation files of expression_t only.

#include "language/expression.h"

#include <cstdint>
#include <cstring>
#include "support/object.h"
#include "support/rational.h"

namespace ZOLT {

// The exact value of a number that is no double, and the double nearest to it, held by the nodes
// that refer to it.
struct ExactValue : base::Object
{
    ExactValue(const base::Rational& v, double rounded) : value(v), rounded(rounded) {}
    const base::Rational value;
    const double rounded;
};

struct expression_t::expression_node
{
    int32_t count = 1;
    span_t position;
    node_kind_t kind;
    // Levels from this node down to its deepest leaf; 0 until first asked for (and
    // again after a child was replaced through the writable subscript).
    uint32_t depth = 0;
    // Whether `value` holds a reference to the exact value of a floating-point number that is no
    // double (the decimal it was written as, a fold of such numbers), with its rounding: it goes
    // with the nodes that refer to it, and so with the model they were read from; copies of a
    // node share it. Kept in the room the fields before leave, so that a node is no larger for it.
    bool holdsExact = false;
    // An integer in the low 32 bits, or the bits of a double, or the ExactValue (holdsExact).
    uint64_t value = 0;
    binding_t symbol;
    type_t type;
    // At least as many entries as the kind's number of children, so that walks
    // bounded by getSize never leave the array.
    std::vector<expression_t> children;

    expression_node(node_kind_t k, span_t p) : position(p), kind(k) {}
    // Takes apart, in a loop, the nodes below that go with this one: destroying a long
    // list one nested destructor per operand would exhaust the stack.
    ~expression_node();
    expression_node(const expression_node&) = delete;
    expression_node& operator=(const expression_node&) = delete;

    int32_t low() const { return static_cast<int32_t>(static_cast<uint32_t>(value)); }
    void setLow(int32_t v)
    {
        dropExact();
        value = static_cast<uint32_t>(v);
    }
    double asDouble() const
    {
        if (holdsExact) {
            return exact()->rounded;
        }
        double d;
        std::memcpy(&d, &value, sizeof d);
        return d;
    }
    void setDouble(double d)
    {
        dropExact();
        std::memcpy(&value, &d, sizeof d);
    }
    // The exact value held, or null.
    const ExactValue* exact() const { return holdsExact ? reinterpret_cast<const ExactValue*>(value) : nullptr; }
    // Holds `v` (a new ExactValue) in place of the value.
    void setExact(ExactValue* v)
    {
        v->incRef();
        dropExact();
        value = reinterpret_cast<uint64_t>(v);
        holdsExact = true;
    }
    // The value of `other`, sharing its exact value.
    void copyValue(const expression_node& other)
    {
        if (other.holdsExact) {
            setExact(const_cast<ExactValue*>(other.exact()));
            return;
        }
        dropExact();
        value = other.value;
    }
    void dropExact()
    {
        if (holdsExact) {
            holdsExact = false;
            reinterpret_cast<ExactValue*>(value)->decRef();
        }
    }
};

// Number of children of a node of the kind with the given value.
size_t childCount(node_kind_t kind, int32_t value);

} // namespace ZOLT
