/*
 * Sorts processes, clocks and variables under the elements of the scalar sets they are declared
 * for. A range is opened, each value is pushed before its declarations and popped after them, and
 * closing the range moves what was collected into the set's record. Nested ranges collect side by
 * side. Open ranges point into the record list, so records must keep their addresses, also when a
 * mark is restored.
 */
#include "compiler/scalarset_info.h"

#include <algorithm>

using namespace ZOLT;

namespace {

// The type without const, reference and meta prefixes.
type_t stripNaming(type_t type)
{
    for (;;) {
        const node_kind_t kind = type.getKind();
        if ((kind == CONSTANT || kind == REF || kind == META) && type.getSize() > 0) {
            type = type.getChild(0);
        } else {
            return type;
        }
    }
}

// Two types denote the same scalar set when both are named by equal labels.
bool sameScalarsetName(const type_t& a, const type_t& b)
{
    type_t x = stripNaming(a);
    type_t y = stripNaming(b);
    // A type without a label matches nothing, not even itself.
    return x.getKind() == LABEL && y.getKind() == LABEL && x.getSize() > 0 && y.getSize() > 0 &&
           x.getLabel(0) == y.getLabel(0);
}

} // namespace

template <typename F>
void ScalarsetInfo::forEachPending(F&& f)
{
    // What is collected under a range that is no scalar set is dropped at its end, so it is not
    // collected at all.
    const size_t open = std::min({indexStack.size(), pendingStack.size(), rangeStack.size()});
    for (size_t i = 0; i < open; ++i) {
        if (rangeStack[i] != nullptr) {
            // The entry for the current value is made on first use. With two ranges open and one
            // value pushed, only the outer range collects.
            f(pendingStack[i][indexStack[i]]);
        }
    }
}

ScalarsetRecord* ScalarsetInfo::recordFor(const type_t& type)
{
    for (ScalarsetRecord& record : records) {
        if (sameScalarsetName(record.type, type)) {
            return &record;
        }
    }
    auto [lowerBound, upperBound] = type.getRangeBounds();
    // Both bounds are evaluated before the record is added, so an evaluation that throws leaves
    // none behind.
    const int64_t lower = evaluator->evaluateConstant(lowerBound);
    const int64_t upper = evaluator->evaluateConstant(upperBound);
    ScalarsetRecord& record = records.emplace_back();
    // The bounds are inclusive, so 0 to 3 gives 4 elements, and an upper bound below the lower
    // gives none. The 64-bit difference cannot overflow.
    record.size = upper >= lower ? static_cast<uint64_t>(upper - lower + 1) : 0;
    record.type = type;
    record.elements.resize(record.size);
    for (uint64_t i = 0; i < record.size; ++i) {
        record.elements[i].index = static_cast<int32_t>(i);
    }
    return &record;
}

void ScalarsetInfo::beginRange(const type_t& type)
{
    // A range that is no scalar set still takes a null entry, which keeps the stacks level with
    // each other.
    rangeStack.push_back(type.isKind(SCALAR) ? recordFor(type) : nullptr);
    pendingStack.emplace_back();
}

void ScalarsetInfo::pushIndex(uint64_t value)
{
    indexStack.push_back(value);
}

void ScalarsetInfo::popIndex()
{
    if (!indexStack.empty()) {
        indexStack.pop_back();
    }
}

void ScalarsetInfo::addProcess(int32_t process)
{
    forEachPending([&](ScalarsetElement& e) { e.processes.push_back(process); });
}

void ScalarsetInfo::addClock(int32_t clock)
{
    forEachPending([&](ScalarsetElement& e) { e.clocks.push_back(clock); });
}

void ScalarsetInfo::addVariable(const type_t& type, Variable* variable)
{
    // A variable that holds an element is listed with the set itself, whether or not a range is
    // open.
    if (type.isKind(SCALAR)) {
        recordFor(type)->data.push_back(variable);
    }
    forEachPending([&](ScalarsetElement& e) { e.variables.push_back(variable); });
}

void ScalarsetInfo::endRange()
{
    if (rangeStack.empty() || pendingStack.empty()) {
        return;
    }
    ScalarsetRecord* record = rangeStack.back();
    if (record != nullptr) {
        for (auto& [value, pending] : pendingStack.back()) {
            // Values count from zero, as the elements do; one past the last element is dropped.
            if (value >= record->elements.size()) {
                continue;
            }
            ScalarsetElement& element = record->elements[value];
            element.processes.insert(element.processes.end(), pending.processes.begin(), pending.processes.end());
            element.clocks.insert(element.clocks.end(), pending.clocks.begin(), pending.clocks.end());
            element.variables.insert(element.variables.end(), pending.variables.begin(), pending.variables.end());
        }
    }
    rangeStack.pop_back();
    pendingStack.pop_back();
}

ScalarsetInfo::Mark ScalarsetInfo::mark() const
{
    return Mark{records, indexStack, rangeStack, pendingStack};
}

void ScalarsetInfo::restore(const Mark& mark)
{
    // Records are only appended here, so the first ones are those of the mark. Assigning into
    // them, rather than replacing the list, keeps the pointers in the saved range stack valid.
    auto kept = records.begin();
    for (const ScalarsetRecord& record : mark.records) {
        if (kept == records.end()) {
            break;
        }
        *kept++ = record;
    }
    records.erase(kept, records.end());
    indexStack = mark.indexStack;
    rangeStack = mark.rangeStack;
    pendingStack = mark.pendingStack;
}
