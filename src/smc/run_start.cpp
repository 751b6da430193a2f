/*
 * Keeps one table of spawned processes for successive runs and makes the state each run begins
 * with. prepare must come first, since it sets the system, the table and the process count that
 * the other methods read. Each startRun empties that same table, so the state of an earlier run
 * should be finished with by then.
 */
#include "smc/run_start.h"

#include <memory>

#include "runtime/process.h"
#include "runtime/system.h"

void RunStart::prepare(System* owner)
{
    system = owner;
    // Fresh records replace those of an earlier prepare, so no process is listed twice.
    table.assign(system->dynamicTemplates.size(), SpawnRecord{});
    for (const base::RefPtr<Process>& process : system->getDynamicProcesses()) {
        const int32_t t = process->dynamicTemplateIndex;
        if (t >= 0 && static_cast<size_t>(t) < table.size()) {
            SpawnRecord& record = table[static_cast<size_t>(t)];
            process->poolSlot = static_cast<int32_t>(record.processes.size());
            record.processes.push_back(process);
        }
    }
    instances = system->getDynamicProcesses().size();
}

ConcreteState* RunStart::startRun(const ConcreteState& initial)
{
    auto state = std::make_unique<ConcreteState>(initial);
    state->spawnTable = &table;
    state->ownsSpawnTable = false;
    // Comes before the loop below, which is bounded by the state's slot count.
    state->coverLayout();
    const std::vector<base::RefPtr<Process>>& spawnable = system->getDynamicProcesses();
    for (SpawnRecord& record : table) {
        record.endAll();
    }
    for (const base::RefPtr<Process>& process : spawnable) {
        if (static_cast<size_t>(process->getNumber()) < state->getSlotCount()) {
            state->setLocation(static_cast<uint32_t>(process->getNumber()), nullptr);
        }
    }
    return state.release();
}

bool RunStart::processesChanged()
{
    const size_t now = system->getDynamicProcesses().size();
    if (now == instances) {
        return false;
    }
    instances = now;
    return true;
}
