/*
 * Holds back the successors put into it until the observer call after arrives, then reorders them
 * and sends them downstream in one go. One variant shuffles, the other sorts by a cost taken when
 * the successor was put. Both draw from the shared generator, whose position is noted in begin, so
 * begin must run before rewind.
 */
#include "pipeline/sorting_filter.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "pipeline/filter_configuration.h"

namespace {

uint32_t draw()
{
    return static_cast<uint32_t>(lrand48());
}

}  // namespace

void SortingFilter::begin()
{
    // seed48 gives the generator a new state and answers the one it had: that one is noted and
    // given back at once.
    unsigned short probe[3] = {0, 0, 0};
    const unsigned short* current = seed48(probe);
    // seed48 answers a pointer to its own static buffer, so the old state is copied before the
    // next call overwrites it.
    std::copy(current, current + 3, generatorAtBegin);
    seed48(generatorAtBegin);
}

void SortingFilter::rewind()
{
    seed48(generatorAtBegin);
}

void SortingFilter::emit(Successor& successor)
{
    if (next != nullptr) {
        next->put(&successor);
    } else {
        pipeline::dropItem(&successor);
    }
}

RandomSortingFilter::~RandomSortingFilter()
{
    for (Successor& successor : kept) {
        pipeline::dropItem(&successor);
    }
}

bool RandomSortingFilter::put(Successor* item)
{
    if (item != nullptr) {
        kept.push_back(*item);
    }
    return true;
}

bool RandomSortingFilter::after(bool result)
{
    // A Fisher-Yates shuffle: position i swaps with one of 0 to i, itself included, so n
    // successors use n - 1 draws.
    for (std::size_t i = 1; i < kept.size(); ++i) {
        std::size_t j = draw() % (i + 1);
        if (j != i) {
            std::swap(kept[i], kept[j]);
        }
    }
    emitAll(kept, false, [](Successor& successor) -> Successor& { return successor; });
    return result;
}

CostSortingFilter::~CostSortingFilter()
{
    for (Ranked& ranked : kept) {
        pipeline::dropItem(&ranked.successor);
    }
}

void CostSortingFilter::setProperty(const char* key, void* value)
{
    if (key == PROPERTY_PRUNING) {
        cost = pipeline::toStateFunction(value);
    } else if (key == PROPERTY_PRIORITYFUNCTION) {
        priority = pipeline::toStateFunction(value);
    }
}

bool CostSortingFilter::put(Successor* item)
{
    if (item == nullptr) {
        return true;
    }
    // Drawn even when no ranking function is set, so the number of draws depends only on the
    // number of successors.
    uint32_t key = draw();
    const pipeline::StateFunction ranking = priority != nullptr ? priority : cost;
    int32_t value = ranking != nullptr ? ranking(item->state) : 0;
    kept.push_back(Ranked{value, key, *item});
    return true;
}

bool CostSortingFilter::after(bool result)
{
    // Sorted ascending but emitted from the back: costs 3, 7, 5 become 3, 5, 7 and leave as 7, 5,
    // 3.
    std::sort(kept.begin(), kept.end(), [](const Ranked& a, const Ranked& b) {
        return a.cost != b.cost ? a.cost < b.cost : a.key < b.key;
    });
    emitAll(kept, true, [](Ranked& ranked) -> Successor& { return ranked.successor; });
    return result;
}

pipeline::Connectable* makeRandomSortingFilter(FilterConfiguration*)
{
    return new RandomSortingFilter;
}

pipeline::Connectable* makeCostSortingFilter(FilterConfiguration*)
{
    return new CostSortingFilter;
}
