// The slots a step of a random run looks at: every static slot, then the dynamic slots that hold a
// live process, in number order, however many processes have ended.

#include <gtest/gtest.h>

#include <vector>

#include "runtime/concrete_state.h"
#include "runtime/system.h"
#include "testkit/model_builder.h"

using testkit::TwoProcessModel;

namespace {

std::vector<uint32_t> walked(const DiscreteState& state, size_t limit = SIZE_MAX)
{
    std::vector<uint32_t> slots;
    for (const uint32_t p : state.occupiedSlots(limit)) {
        slots.push_back(p);
    }
    return slots;
}

} // namespace

TEST(OccupiedSlots, StaticSlotsThenTheLiveDynamicOnesInNumberOrder)
{
    TwoProcessModel m = testkit::makeTwoProcessModel();
    System& s = *m.system;
    std::vector<base::RefPtr<Process>> spawned;
    for (int k = 0; k < 1000; ++k) {
        base::RefPtr<Process> p(new Process(1, "D(" + std::to_string(k) + ")"));
        p->dynamicTemplateIndex = 0;
        s.addProcess(p, true);
        spawned.push_back(p);
    }
    ConcreteState state(&s);
    ASSERT_EQ(walked(state), (std::vector<uint32_t>{0, 1}));

    // Processes start in an order other than their numbers'; setting a location again, or
    // emptying an empty slot, changes nothing.
    for (const uint32_t slot : {900u, 5u, 400u, 2u, 5u}) {
        state.setLocation(slot, m.pA);
    }
    state.setLocation(700, nullptr);
    EXPECT_EQ(walked(state), (std::vector<uint32_t>{0, 1, 2, 5, 400, 900}));
    EXPECT_EQ(walked(state, 401), (std::vector<uint32_t>{0, 1, 2, 5, 400}));
    EXPECT_EQ(walked(state, 1), (std::vector<uint32_t>{0}));

    // A copy walks its own slots.
    ConcreteState copy(state);
    state.setLocation(400, nullptr);
    state.setLocation(2, nullptr);
    EXPECT_EQ(walked(state), (std::vector<uint32_t>{0, 1, 5, 900}));
    EXPECT_EQ(walked(copy), (std::vector<uint32_t>{0, 1, 2, 5, 400, 900}));

    // Ending a spawned process empties its slot.
    SpawnTable* table = new SpawnTable(1);
    state.spawnTable = table;
    state.ownsSpawnTable = true;
    SpawnRecord& record = (*table)[0];
    record.processes = {spawned[3], spawned[898]};
    record.liveNumbers = {5, 900};
    record.liveCount = 2;
    spawned[3]->poolSlot = 0;
    spawned[898]->poolSlot = 1;
    state.removeSpawnedProcess(900);
    EXPECT_EQ(walked(state), (std::vector<uint32_t>{0, 1, 5}));
    EXPECT_FALSE(state.hasCommittedLocation());
}
