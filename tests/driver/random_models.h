/*
 * Builds the text of a small timed-automata model and matching queries from a seed. A Generator
 * draws every choice from one engine, inherited from Dice, and make() writes the text in a single
 * pass: variables, clocks, channels, processes, then the system line, with the queries last. The
 * sizes and ranges drawn early are kept in local vectors, so that later guards, updates and
 * queries name only what was declared. Since each draw advances the engine, adding, dropping or
 * moving one changes everything generated after it for the same seed.
 */
#pragma once

// Small random models for tests that compare two ways of answering the same queries: a few
// processes of a few locations over one or two clocks and bounded integers, with invariants,
// clock and integer guards, clock resets (to zero and to other values), updates that stay in
// range, and on request committed locations, a broadcast channel whose receivers have clock
// guards, and priorities. Each seed gives the same model and queries on every platform.

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace randommodels {

// The random choices of the generators: uniform enough for tests, and the same everywhere (the
// standard distributions are not).
class Dice
{
public:
    explicit Dice(uint32_t seed) : engine(seed) {}

    // The remainder gives 0 to n - 1, so n must be at least 1. It is taken unsigned, which keeps
    // the result from being negative.
    int below(int n) { return static_cast<int>(engine() % static_cast<uint32_t>(n)); }
    // Both ends are included: between(1, 3) is 1 + below(3), so 1, 2 or 3.
    int between(int low, int high) { return low + below(high - low + 1); }
    bool chance(int percent) { return below(100) < percent; }

private:
    // The standard fixes the sequence of this engine for a given seed.
    std::mt19937 engine;
};

// The separator goes only between parts, and no parts give an empty string.
inline std::string join(const std::vector<std::string>& parts, const std::string& separator)
{
    std::string text;
    for (size_t i = 0; i < parts.size(); ++i) {
        text += (i > 0 ? separator : "") + parts[i];
    }
    return text;
}

struct Features
{
    bool committed = false;
    bool broadcast = false;
    bool priorities = false;
};

struct Model
{
    std::string text;
    std::vector<std::string> queries;
    // Every location, as "P0.l1".
    std::vector<std::string> locations;
};

// The engine carries on from one call of make() to the next, so a second call on the same
// generator continues the sequence instead of repeating the first model.
class Generator : private Dice
{
public:
    explicit Generator(uint32_t seed) : Dice(seed) {}

    Model make(const Features& features, int queryCount)
    {
        Model m;
        const int clocks = between(1, 2);
        const int variables = between(1, 2);
        std::vector<int> ranges;
        for (int v = 0; v < variables; ++v) {
            // The upper bound of the variable; the lower one is 0. The initial value is drawn up
            // to this bound, so it is in range.
            ranges.push_back(between(1, 3));
            m.text += "int[0," + std::to_string(ranges[v]) + "] v" + std::to_string(v) + " = " +
                      std::to_string(between(0, ranges[v])) + ";\n";
        }
        for (int c = 0; c < clocks; ++c) {
            m.text += "clock x" + std::to_string(c) + ";\n";
        }
        m.text += "chan h;\n";
        if (features.broadcast) {
            m.text += "broadcast chan b;\n";
        }
        // The flags are tested before the dice, so a feature that is off uses up no draw here. The
        // line names b, which is declared only with broadcast.
        if (features.priorities && features.broadcast && chance(50)) {
            m.text += "chan priority h < b;\n";
        }
        const int processes = between(2, 3);
        // The number of locations of each process, kept so that queries name existing ones.
        std::vector<int> sizes;
        for (int p = 0; p < processes; ++p) {
            const int locations = between(2, 4);
            sizes.push_back(locations);
            for (int l = 0; l < locations; ++l) {
                m.locations.push_back("P" + std::to_string(p) + ".l" + std::to_string(l));
            }
            std::vector<std::string> declared;
            std::vector<std::string> committed;
            for (int l = 0; l < locations; ++l) {
                std::string location = "l" + std::to_string(l);
                if (chance(30)) {
                    location += " { " + clock(clocks) + " <= " + std::to_string(between(0, 4)) + " }";
                }
                declared.push_back(location);
                // The initial location l0 is never committed.
                if (features.committed && l > 0 && chance(35)) {
                    committed.push_back("l" + std::to_string(l));
                }
            }
            std::vector<std::string> edges;
            // There are at least as many edges as locations, hence at least two, so the trans list
            // is never empty. Source and target are drawn independently: loops and unreachable
            // locations can occur.
            const int edgeCount = between(locations, locations + 3);
            for (int e = 0; e < edgeCount; ++e) {
                const int source = below(locations);
                const int target = below(locations);
                // Drawn also for the first edge, where broadcast replaces it below.
                std::string label = edge(clocks, ranges, features);
                if (features.broadcast && e == 0) {
                    // Every model broadcasts: the first process sends, into a committed location
                    // when there are such, and the others receive where a clock allows, each
                    // leaving a mark in a variable.
                    if (p == 0) {
                        label = " sync b!;";
                        // The target may already have been drawn as committed; the search keeps it
                        // from being listed twice.
                        if (features.committed && target > 0 &&
                            std::find(committed.begin(), committed.end(), "l" + std::to_string(target)) ==
                                committed.end()) {
                            committed.push_back("l" + std::to_string(target));
                        }
                    } else {
                        // The remainder wraps the mark inside the range: with an upper bound of 2
                        // the update is (v + 1) % 3, which takes 2 back to 0.
                        const int v = below(static_cast<int>(ranges.size()));
                        const std::string name = "v" + std::to_string(v);
                        label = " guard " + clock(clocks) + " >= " + std::to_string(between(1, 3)) + "; sync b?; assign " +
                                name + " = (" + name + " + 1) % " + std::to_string(ranges[v] + 1) + ";";
                    }
                }
                edges.push_back("    l" + std::to_string(source) + " -> l" + std::to_string(target) + " {" + label +
                                " }");
            }
            m.text += "process P" + std::to_string(p) + "() {\n  state " + join(declared, ", ") + ";\n";
            // With no committed location the whole clause is left out, as it would have nothing to
            // list.
            if (!committed.empty()) {
                m.text += "  commit " + join(committed, ", ") + ";\n";
            }
            m.text += "  init l0;\n  trans\n" + join(edges, ",\n") + ";\n}\n";
        }
        std::vector<std::string> names;
        for (int p = 0; p < processes; ++p) {
            names.push_back("P" + std::to_string(p));
        }
        // With " < " the system line orders the processes by priority, as in "P0 < P1"; with ", "
        // it only lists them.
        m.text += "system " + join(names, features.priorities && chance(50) ? " < " : ", ") + ";\n";

        for (int q = 0; q < queryCount; ++q) {
            std::vector<std::string> atoms;
            // Two atoms may name different locations of the same process, as in "P0.l0 && P0.l1",
            // a goal that no state meets.
            for (int a = between(1, 2); a > 0; --a) {
                const int p = below(processes);
                atoms.push_back("P" + std::to_string(p) + ".l" + std::to_string(below(sizes[p])));
            }
            if (chance(50)) {
                const int v = below(variables);
                atoms.push_back("v" + std::to_string(v) + " == " + std::to_string(between(0, ranges[v])));
            }
            if (chance(30)) {
                atoms.push_back(clock(clocks) + (chance(50) ? " < " : " > ") + std::to_string(between(1, 4)));
            }
            const std::string goal = join(atoms, " && ");
            // Both forms turn on whether the goal can be reached: "E<>" holds if it can, "A[]
            // !(...)" if it cannot.
            m.queries.push_back(chance(50) ? "E<> " + goal : "A[] !(" + goal + ")");
        }
        return m;
    }

private:
    // Each call draws anew, so two calls for one edge may name different clocks.
    std::string clock(int clocks) { return "x" + std::to_string(below(clocks)); }

    // Returns what goes between the braces of an edge, each clause with a leading space; it is
    // empty when nothing was drawn.
    std::string edge(int clocks, const std::vector<int>& ranges, const Features& features)
    {
        static const char* const clockRelations[] = {"<=", ">=", "<", ">", "=="};
        static const char* const relations[] = {"<", ">", "==", "!="};
        std::vector<std::string> guards;
        if (chance(50)) {
            guards.push_back(clock(clocks) + " " + clockRelations[below(5)] + " " + std::to_string(between(0, 4)));
        }
        if (chance(40)) {
            const int v = below(static_cast<int>(ranges.size()));
            guards.push_back("v" + std::to_string(v) + " " + relations[below(4)] + " " +
                             std::to_string(between(0, ranges[v])));
        }
        std::string sync;
        // One draw settles the channel. With broadcast, 0 to 29 gives b and 30 to 39 gives h;
        // without it, 0 to 39 all gives h. From 40 on the edge has no channel.
        const int kind = below(100);
        if (features.broadcast && kind < 30) {
            sync = chance(40) ? " sync b!;" : " sync b?;";
            // A clock guard, if drawn, is the first one and starts with 'x', while a variable
            // guard starts with 'v'. The test for an empty list must come first, as guards[0]
            // needs an element.
            if (sync == " sync b?;" && (guards.empty() || guards[0][0] != 'x')) {
                // Receivers guarded by clocks: they take part in a part of the zone only.
                guards.insert(guards.begin(), clock(clocks) + " >= " + std::to_string(between(1, 3)));
            }
        } else if (kind < 40) {
            sync = chance(50) ? " sync h!;" : " sync h?;";
        }
        std::vector<std::string> updates;
        if (chance(50)) {
            const int v = below(static_cast<int>(ranges.size()));
            const std::string name = "v" + std::to_string(v);
            // With an upper bound of 3 and a step of 2, the value 3 becomes (3 + 2) % 4 = 1. With
            // a bound of 1, a step of 2 leaves the value as it was.
            updates.push_back(name + " = (" + name + " + " + std::to_string(between(1, 2)) + ") % " +
                              std::to_string(ranges[v] + 1));
        }
        if (chance(40)) {
            // Zero is listed three times, so three in five of these updates are plain resets.
            static const int values[] = {0, 0, 0, 1, 2};
            updates.push_back(clock(clocks) + " = " + std::to_string(values[below(5)]));
        }
        std::string text;
        if (!guards.empty()) {
            text += " guard " + join(guards, " && ") + ";";
        }
        text += sync;
        if (!updates.empty()) {
            text += " assign " + join(updates, ", ") + ";";
        }
        return text;
    }
};

}  // namespace randommodels
