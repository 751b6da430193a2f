#pragma once
// Short names of the encoded bounds, for the tests that write matrices out entry by entry.

#include <cstdint>

#include "dbm/bound.h"

namespace dbm_test {

constexpr dbm::bound_t INF = dbm::BOUND_INFINITY;
constexpr dbm::bound_t LE(int32_t v) { return dbm::boundLE(v); }
constexpr dbm::bound_t LT(int32_t v) { return dbm::boundLT(v); }

} // namespace dbm_test
