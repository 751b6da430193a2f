#pragma once
// Short ways to make the types and constants that the language tests build their cases from.

#include <cstdint>

#include "language/expression.h"
#include "language/type.h"

namespace language_test {

inline ZOLT::type_t prim(ZOLT::node_kind_t kind) { return ZOLT::type_t::createPrimitive(kind); }
inline ZOLT::type_t intType() { return prim(ZOLT::INT); }
inline ZOLT::expression_t num(int32_t v) { return ZOLT::expression_t::createConstant(v); }

} // namespace language_test
