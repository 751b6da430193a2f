// Random models whose random runs are worked out beforehand with exact rational arithmetic, and
// compared with what the program prints about them. Every double of a model and of a run is a
// rational number; each clock is a line (its reading where it was last set or changed rate, that
// moment, its rate), read exactly at any moment, and a delay d from the moment T leads to the
// moment fl(T + d), but for fine steps (delays of exactly the discretisation step): one after
// another from the moment o, the k-th ends at the double nearest o + k * step, or on the multiple
// of the step it comes within 1e-10 of. From that:
//  - a process forced by `d <= c` and `d >= c` acts at the double nearest the exact moment its
//    clock d reaches c, and every printed clock reads the double nearest its exact value;
//  - a bound on a sum S of clocks with slope s holds at the moment m where S(m) - c is within
//    |s| * max(1e-14, ulp(m) / 2) of the bound (1e-14 for a sum that stands still), a strict one where the
//    opposite non-strict bound does not; a goal made of such bounds is met at the first moment
//    the run can reach at which it holds, and the run's time bound follows the same rule;
//  - an urgent send fires at the first moment the run can reach at which its guard holds by the
//    same rule (a guard that compares a clock with a number that is not whole: at the first end
//    of a fine step at which it holds);
//  - a strict bound before its opposite non-strict one leaves no moment: a time-lock;
//  - processes due at one double moment act first in equal shares;
//  - a clock set from another clock plus a number stays exactly that number away from it;
//  - a transition taken where a non-strict bound of its guard or of the invariant it leaves meets
//    its limit is taken at the exact moment of that meeting, in every system (whether or not its
//    transitions change rates): every line it starts (a clock set, a rate changed, a process
//    spawned) starts there, and the state it leads to reads every clock there.
// MIRVEK_TEST_PROGRAM names another build of the program to run; MIRVEK_TEST_SEED changes the
// first seed of the generated models.

#include <boost/multiprecision/cpp_int.hpp>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "driver/program_runner.h"

namespace {

using Rational = boost::multiprecision::cpp_rational;
using boost::multiprecision::cpp_int;

// The sanitizer build runs several times slower: it checks fewer models.
#if defined(__SANITIZE_ADDRESS__)
constexpr int thinning = 5;
constexpr int raceRuns = 1000;
#else
constexpr int thinning = 1;
constexpr int raceRuns = 2000;
#endif

int models(int count)
{
    return std::max(2, count / thinning);
}

uint32_t firstSeed()
{
    const char* env = std::getenv("MIRVEK_TEST_SEED");
    return env != nullptr ? static_cast<uint32_t>(std::strtoul(env, nullptr, 10)) : 20260301u;
}

// ---------------------------------------------------------------------------------------------
// Exact values of doubles.

Rational power2(int e)
{
    return e >= 0 ? Rational(cpp_int(1) << e) : Rational(1) / Rational(cpp_int(1) << -e);
}

Rational exact(double d)
{
    if (d == 0) {
        return 0;
    }
    int e = 0;
    const double fraction = std::frexp(d, &e);  // d = fraction * 2^e, 1/2 <= |fraction| < 1
    const auto mantissa = static_cast<int64_t>(std::ldexp(fraction, 53));
    return Rational(mantissa) * power2(e - 53);
}

// The value a number written in a model stands for: the decimal as written (0.1 is 1/10).
Rational valueOf(const std::string& literal)
{
    std::string digits;
    int64_t places = 0;
    bool point = false;
    size_t k = 0;
    const bool negative = !literal.empty() && literal[0] == '-';
    for (k = negative ? 1 : 0; k < literal.size() && literal[k] != 'e' && literal[k] != 'E'; ++k) {
        if (literal[k] == '.') {
            point = true;
        } else {
            digits.push_back(literal[k]);
            places += point ? 1 : 0;
        }
    }
    if (k < literal.size()) {
        places -= std::stoll(literal.substr(k + 1));
    }
    // Leading zeros would make the digits octal.
    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
    Rational v{cpp_int(digits.empty() ? std::string("0") : digits)};
    v = places >= 0 ? v / Rational(boost::multiprecision::pow(cpp_int(10), static_cast<unsigned>(places)))
                    : v * Rational(boost::multiprecision::pow(cpp_int(10), static_cast<unsigned>(-places)));
    return negative ? Rational(-v) : v;
}

double ulpOf(double m)
{
    m = std::fabs(m);
    return std::nextafter(m, INFINITY) - m;
}

// How far past a bound a sum of slope s may be at moment m and still meet it.
Rational tolerance(const Rational& slope, double moment)
{
    return slope == 0 ? exact(1e-14) : abs(slope) * std::max(exact(1e-14), exact(ulpOf(moment)) / 2);
}

// The doubles nearest a rational: one, or the two around it when it lies halfway between them.
// The program keeps clock lines in about 104 bits, so a value within 2^-90 of halfway may go
// either way and counts as halfway.
struct Nearest
{
    double low = 0, high = 0;
    bool has(double d) const { return d == low || d == high; }
    bool single() const { return low == high; }
};

Nearest nearest(const Rational& q)
{
    double d = q.convert_to<double>();
    const auto distance = [&](double v) -> Rational { return abs(exact(v) - q); };
    for (bool moved = true; moved;) {
        moved = false;
        for (const double next : {std::nextafter(d, INFINITY), std::nextafter(d, -INFINITY)}) {
            if (distance(next) < distance(d)) {
                d = next;
                moved = true;
            }
        }
    }
    const Rational limit = distance(d) + abs(q) * power2(-90);
    Nearest n{d, d};
    if (distance(std::nextafter(d, -INFINITY)) <= limit) {
        n.low = std::nextafter(d, -INFINITY);
    }
    if (distance(std::nextafter(d, INFINITY)) <= limit) {
        n.high = std::nextafter(d, INFINITY);
    }
    return n;
}

std::string show(double v)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.17g", v);
    return buffer;
}

// The doubles at which a clock meeting its limit at the exact moment `crossing` satisfies both
// `d <= c` and `d >= c`: those within half their own ulp of it. That is the nearest double, and
// also the power of two just above a crossing that lies within half the spacing below it (the
// spacing doubles there), or both doubles around a crossing halfway between them.
Nearest forcedMoments(const Rational& crossing)
{
    const Nearest n = nearest(crossing);
    Nearest window{n.low, n.high};
    const Rational slack = abs(crossing) * power2(-90);
    for (const double d : {std::nextafter(n.low, -INFINITY), std::nextafter(n.high, INFINITY)}) {
        if (abs(exact(d) - crossing) <= exact(ulpOf(d)) / 2 + slack) {
            window.low = std::min(window.low, d);
            window.high = std::max(window.high, d);
        }
    }
    return window;
}

// Whether a run in fine steps may act at the moment d for a clock that meets its limit at
// `crossing`: a step ends on its grid, and where that end lies within the time tolerance of the
// crossing (1e-14, or half a step of the moment where that is more), the clock is at its limit
// there and the process acts.
bool withinTimeTolerance(double d, const Rational& crossing)
{
    const Rational tolerance = std::max(exact(1e-14), exact(ulpOf(d)) / 2);
    return abs(exact(d) - crossing) <= tolerance + abs(crossing) * power2(-90);
}

// A number as a model may write it, read back as the same double.
std::string literal(double v)
{
    if (v == std::floor(v) && std::fabs(v) < 1e15) {
        return std::to_string(static_cast<int64_t>(v));
    }
    char buffer[512];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed);
    EXPECT_EQ(written.ec, std::errc()) << show(v);
    return std::string(buffer, written.ptr);
}

std::string show(const Rational& q)
{
    return show(q.convert_to<double>()) + " (" + q.str() + ")";
}

// Decimal text of j / 10^places: "1.3", "0.25".
std::string decimal(int64_t j, int places)
{
    const int64_t unit = places == 1 ? 10 : 100;
    std::string fraction = std::to_string(j % unit);
    while (static_cast<int>(fraction.size()) < places) {
        fraction = "0" + fraction;
    }
    return std::to_string(j / unit) + "." + fraction;
}

// The least decimal with the given places whose double is at least q, as a count of its units.
int64_t decimalAtLeast(const Rational& q, int places)
{
    const int64_t unit = places == 1 ? 10 : 100;
    int64_t j = static_cast<int64_t>(std::floor((q * unit).convert_to<double>())) - 1;
    while (valueOf(decimal(std::max<int64_t>(j, 0), places)) < q) {
        ++j;
    }
    return std::max<int64_t>(j, 0);
}

constexpr double largestBound = 1073741822;  // the largest whole bound a model may write

class Random
{
public:
    explicit Random(uint32_t seed) : engine(seed) {}
    int range(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(engine); }
    // A whole number from 1 to 10^decades, its logarithm drawn evenly in tenths of a decade.
    int64_t decades(int decades) { return std::llround(std::pow(10.0, range(0, 10 * decades) / 10.0)); }
    bool chance(int percent) { return range(1, 100) <= percent; }
    template <typename T>
    T pick(const std::vector<T>& v)
    {
        return v[static_cast<size_t>(range(0, static_cast<int>(v.size()) - 1))];
    }
    // A whole moment from 1 up to near the largest bound: small, around powers of two from 2^20,
    // near the top, or spread evenly over the magnitudes.
    int64_t magnitude(int64_t headroom)
    {
        const int64_t top = static_cast<int64_t>(largestBound) - headroom;
        switch (range(0, 4)) {
        case 0:
            return range(1, 100);
        case 1:
            return std::min<int64_t>(top, (int64_t{1} << range(20, 29)) + range(-2, 2) * range(0, 1));
        case 2:
            return top - range(0, 1000);
        default:
            const double exponent = std::uniform_real_distribution<double>(0, std::log(double(top)))(engine);
            return std::clamp<int64_t>(static_cast<int64_t>(std::exp(exponent)), 1, top);
        }
    }

private:
    std::mt19937 engine;
};

// ---------------------------------------------------------------------------------------------
// What the program prints.

// The parts of the output, one per query, in order.
std::vector<std::string> sections(const std::string& out)
{
    std::vector<std::string> parts;
    const std::string header = "Verifying formula ";
    for (size_t at = out.find(header); at != std::string::npos;) {
        const size_t next = out.find(header, at + header.size());
        parts.push_back(out.substr(at, next == std::string::npos ? std::string::npos : next - at));
        at = next;
    }
    return parts;
}

// An estimate's answer when every run agrees: 1 (all met), 0 (none), -1 otherwise.
int answer(const std::string& section)
{
    static const std::regex pattern(R"(Pr\([^)]*\) in \[([^,\]]+),([^\]]+)\])");
    std::smatch m;
    if (!std::regex_search(section, m, pattern)) {
        return -1;
    }
    const double lo = std::stod(m[1]);
    const double hi = std::stod(m[2]);
    if (hi == 1 && lo > 0.5) {
        return 1;
    }
    if (lo == 0 && hi < 0.5) {
        return 0;
    }
    return -1;
}

std::optional<double> expectedValue(const std::string& section)
{
    static const std::regex pattern(R"(E\(max\) = ([^\n]+))");
    std::smatch m;
    if (!std::regex_search(section, m, pattern)) {
        return std::nullopt;
    }
    return std::stod(m[1]);
}

struct TraceState
{
    std::vector<std::string> locations;
    std::vector<std::pair<std::string, std::string>> variables;
    std::vector<std::pair<std::string, std::string>> clocks;
    double time = -1;

    std::string variable(const std::string& name) const
    {
        for (const auto& [n, v] : variables) {
            if (n == name) {
                return v;
            }
        }
        return "";
    }
};

struct TraceStep
{
    enum Kind { State, Delay, Transition } kind;
    TraceState state;
    std::string text;
};

// The run a query printed (-t0): its states, delays and transitions.
std::vector<TraceStep> trace(const std::string& section)
{
    std::vector<TraceStep> steps;
    std::istringstream in(section);
    std::string line;
    const auto pairs = [](const std::string& text, auto& into, double* time) {
        std::istringstream words(text);
        std::string w;
        while (words >> w) {
            const size_t eq = w.find('=');
            if (eq == std::string::npos) {
                continue;
            }
            if (time != nullptr && w.substr(0, eq) == "#time") {
                *time = std::strtod(w.c_str() + eq + 1, nullptr);
            } else {
                into.emplace_back(w.substr(0, eq), w.substr(eq + 1));
            }
        }
    };
    while (std::getline(in, line)) {
        if (line == "state") {
            TraceStep step{TraceStep::State, {}, ""};
            std::getline(in, line);
            const size_t open = line.find('(');
            const size_t close = line.find(')');
            if (open != std::string::npos && close != std::string::npos) {
                std::istringstream names(line.substr(open + 1, close - open - 1));
                std::string w;
                while (names >> w) {
                    step.state.locations.push_back(w);
                }
                pairs(line.substr(close + 1), step.state.variables, nullptr);
            }
            std::getline(in, line);
            pairs(line, step.state.clocks, &step.state.time);
            steps.push_back(step);
        } else if (line.rfind("delay ", 0) == 0) {
            steps.push_back({TraceStep::Delay, {}, line});
        } else if (line == "transition") {
            std::getline(in, line);
            steps.push_back({TraceStep::Transition, {}, line});
        }
    }
    return steps;
}

// ---------------------------------------------------------------------------------------------
// A process that goes through a chain of locations, each left when one clock reaches its limit.

const char* const clockNames[] = {"t", "x", "y", "z"};
constexpr int clockCount = 4;  // t is the run's time: never set, never given a rate

struct Line
{
    Rational start, since, rate;
    Rational at(const Rational& m) const { return start + rate * (m - since); }
};

struct Assignment
{
    int target;
    int source;          // -1: set to 0
    std::string number;  // added to the source's value
    std::string text;
};

struct ChainLocation
{
    std::map<int, std::string> rates;  // clocks not listed move at rate 1
    int driver = -1;                   // the clock whose limit ends the stay; -1 in the last location
    std::string limit;
    bool strictInvariant = false;  // `d < c` rather than `d <= c`
    bool strictGuard = false;      // `d > c` rather than `d >= c`
};

struct ChainEdge
{
    std::vector<Assignment> clocks;
    bool spawn = false;       // starts a W, whose own clock moves at wRate
    bool markCopy = false;    // sets `copied`
    bool recordTime = false;  // tc = t
};

struct ChainModel
{
    std::vector<ChainLocation> locations;  // L0, L1, ..., and last F
    std::vector<ChainEdge> edges;          // edges[k] leaves locations[k]
    std::string wRate;                // empty: nothing is spawned
    std::string watcher;              // a process G that P tells on the broadcast channel `entered`
                                      // as it enters F, with its declarations; empty: none

    std::string name(size_t k) const { return k + 1 == locations.size() ? "F" : "L" + std::to_string(k); }

    std::string text() const
    {
        std::string s;
        if (!wRate.empty()) {
            s += "dynamic W();\n";
        }
        s += "clock t, x, y, z; double tc = -1.0; bool copied = false;\n";
        if (!watcher.empty()) {
            s += "broadcast chan entered;\n";
        }
        if (!wRate.empty()) {
            s += "process W() { clock v; state S { v' == " + wRate + " }; init S; }\n";
        }
        s += "process P() { state ";
        for (size_t k = 0; k < locations.size(); ++k) {
            const ChainLocation& l = locations[k];
            std::vector<std::string> parts;
            for (const auto& [c, r] : l.rates) {
                parts.push_back(std::string(clockNames[c]) + "' == " + r);
            }
            if (l.driver >= 0) {
                parts.push_back(std::string(clockNames[l.driver]) + (l.strictInvariant ? " < " : " <= ") + l.limit);
            }
            s += (k == 0 ? "" : ", ") + name(k);
            for (size_t p = 0; p < parts.size(); ++p) {
                s += (p == 0 ? " { " : " && ") + parts[p];
            }
            s += parts.empty() ? "" : " }";
        }
        s += "; init L0;\n  trans ";
        for (size_t k = 0; k < edges.size(); ++k) {
            const ChainLocation& l = locations[k];
            const ChainEdge& e = edges[k];
            std::vector<std::string> updates;
            for (const Assignment& a : e.clocks) {
                updates.push_back(a.text);
            }
            if (e.markCopy) {
                updates.push_back("copied = true");
            }
            if (e.recordTime) {
                updates.push_back("tc = t");
            }
            if (e.spawn) {
                updates.push_back("spawn W()");
            }
            s += (k == 0 ? "" : ",\n    ") + name(k) + " -> " + name(k + 1) + " { guard " + clockNames[l.driver] +
                 (l.strictGuard ? " > " : " >= ") + l.limit + ";";
            if (!watcher.empty() && k + 2 == locations.size()) {
                s += " sync entered!;";
            }
            for (size_t u = 0; u < updates.size(); ++u) {
                s += (u == 0 ? " assign " : ", ") + updates[u];
            }
            s += (updates.empty() ? " }" : "; }");
        }
        s += "; }\n";
        return s + (watcher.empty() ? "system P;\n" : watcher + "system P, G;\n");
    }
};

// The exact clocks of a run of a chain model: the four clocks, then the clock of each spawned W.
class ChainRun
{
public:
    explicit ChainRun(const ChainModel& model)
        : wRate(model.wRate.empty() ? Rational(0) : valueOf(model.wRate)), lines(clockCount, Line{0, 0, 1})
    {
    }

    static Rational rateIn(const ChainLocation& l, int c)
    {
        const auto it = l.rates.find(c);
        return it == l.rates.end() ? Rational(1) : valueOf(it->second);
    }

    // Entering a location at the exact moment `instant` (see instantOf) restarts the line of every
    // clock whose rate changes there, at its new rate, from its exact reading then.
    void enter(const ChainLocation& l, const Rational& instant)
    {
        for (int c = 0; c < clockCount; ++c) {
            const Line& line = lines[c];
            const Rational rate = rateIn(l, c);
            if (rate != line.rate) {
                lines[c] = {line.at(instant), instant, rate};
            }
        }
    }

    // The exact moment of the transition out of l, taken at the double moment m: where it reads
    // its clock's bound at its limit (its guard or its invariant is not strict), where the clock
    // meets the limit; otherwise the moment of the transition before it at m (`before`), or m
    // itself.
    Rational instantOf(const ChainLocation& l, const Rational& m, const std::optional<Rational>& before) const
    {
        if (l.driver >= 0 && (!l.strictGuard || !l.strictInvariant)) {
            return crossing(l);
        }
        return before ? *before : m;
    }

    Rational reading(size_t line, const Rational& m) const { return lines[line].at(m); }

    // The exact moment the location's driver reaches its limit.
    Rational crossing(const ChainLocation& l) const
    {
        const Line& d = lines[static_cast<size_t>(l.driver)];
        return d.since + (valueOf(l.limit) - d.start) / d.rate;
    }

    // A clock set to 0 starts a line at the transition's exact moment m; one set from a clock plus
    // a number lies on that clock's line shifted by the number.
    void fire(const ChainEdge& e, const Rational& m)
    {
        for (const Assignment& a : e.clocks) {
            if (a.source < 0) {
                lines[a.target] = {0, m, lines[a.target].rate};
            } else {
                const Line& source = lines[a.source];
                lines[a.target] = {source.start + valueOf(a.number), source.since, source.rate};
            }
        }
        if (e.spawn) {
            lines.push_back({0, m, wRate});
        }
    }

    size_t size() const { return lines.size(); }
    const Line& line(size_t k) const { return lines[k]; }

private:
    Rational wRate;
    std::vector<Line> lines;
};

struct ChainShape
{
    bool fine = false;  // limits and rates that are not whole: short runs, all in fine steps
    int phases = 3;     // locations before F
    bool spawns = false;
    int spawnPercent = 40;  // the chance that an edge spawns a W, where the chain spawns
    bool copy = false;      // one edge sets a clock from another plus a number; both then move at one rate
    bool timeLock = false;  // the last location before F bounds its clock strictly on one side
    bool finalRates = true;  // F gives clocks rates of its own (else those of the location before it)
    bool plainEdgeIntoF = false;  // the edge into F only sets clocks to 0: it copies and spawns nothing
};

struct Chain
{
    ChainModel model;
    bool ambiguous = false;  // some event may take either of two doubles
    Rational entry;          // the moment F is entered (the time-locked location, with timeLock)
    Rational lockCrossing;   // with timeLock: where the last location's clock meets its limit
    int64_t bound = 0;       // the run's time bound
    std::vector<Rational> highest;  // per clock, its highest reading before F is entered
    int copyTarget = -1, copySource = -1;
    std::string copyNumber;
    std::vector<Rational> finalRates;  // per clock, its rate in F
};

struct CopyForm
{
    const char* pattern;  // %s: the source clock
    const char* number;
};

const std::vector<CopyForm> copyForms = {{"%s + 1", "1"},     {"%s + 0.0", "0.0"}, {"%s * 1", "0"},
                                         {"fabs(%s)", "0"},   {"%s", "0"},         {"%s + 0.1", "0.1"},
                                         {"%s + 2.5", "2.5"}, {"%s + 1000", "1000"}, {"%s + 0.3", "0.3"}};

// A form of copy for a source clock: the copy goes on its source's line shifted by exactly the
// number, whether or not the source's reading and the sum are doubles.
CopyForm copyForm(Random& random)
{
    return random.pick(copyForms);
}

Assignment copyAssignment(int target, int source, const CopyForm& form)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, form.pattern, clockNames[source]);
    return {target, source, form.number, std::string(clockNames[target]) + " = " + buffer};
}

Chain makeChain(Random& random, const ChainShape& shape)
{
    Chain chain;
    ChainModel& m = chain.model;
    if (shape.spawns) {
        m.wRate = shape.fine ? random.pick<std::string>({"1", "2.5"}) : random.pick<std::string>({"1", "3"});
    }
    ChainRun run(m);
    using Texts = std::vector<std::string>;
    const Texts rates = shape.fine ? Texts{"0", "2", "3", "7", "2.5", "0.1"} : Texts{"0", "2", "3", "7"};
    const Texts driverRates = shape.fine ? Texts{"1", "3", "7", "2.5", "0.1"} : Texts{"1", "3", "7"};
    const int copyEdge = shape.copy ? random.range(0, shape.phases - 1) : -1;
    chain.highest.assign(clockCount, Rational(0));
    const auto noteReadings = [&](const Rational& at) {
        for (int c = 0; c < clockCount; ++c) {
            chain.highest[c] = std::max(chain.highest[c], run.reading(c, at));
        }
    };
    // After a copy, the copy and its source move at one rate in every location.
    const auto keepCopyRate = [&](ChainLocation& l) {
        if (chain.copyTarget < 0) {
            return;
        }
        const auto source = l.rates.find(chain.copySource);
        if (source == l.rates.end()) {
            l.rates.erase(chain.copyTarget);
        } else {
            l.rates[chain.copyTarget] = source->second;
        }
    };
    const auto randomRates = [&](ChainLocation& l) {
        for (int c = 1; c < clockCount; ++c) {
            if (random.chance(35)) {
                l.rates[c] = random.pick(rates);
            }
        }
        keepCopyRate(l);
    };

    Rational now = 0;
    // The exact moment of the last transition.
    Rational instant = 0;
    for (int k = 0; k < shape.phases; ++k) {
        ChainLocation l;
        randomRates(l);
        if (k == 0) {
            l.driver = 0;
            l.limit = shape.fine ? decimal(random.range(1, 20), 1)
                                 : std::to_string(random.magnitude(64 * (shape.phases + 2)));
        } else {
            // Any clock that moves and can still meet a limit a model may write; mostly not t.
            std::vector<int> candidates;
            for (int c = 1; c < clockCount; ++c) {
                const Rational r = run.reading(c, now);
                if (r >= 0 && r < (shape.fine ? Rational(40) : Rational(largestBound - 64))) {
                    candidates.push_back(c);
                }
            }
            l.driver = candidates.empty() || random.chance(15) ? 0 : random.pick(candidates);
            if (l.driver != 0) {
                l.rates[l.driver] = random.pick(driverRates);
                if (l.driver == chain.copySource) {
                    keepCopyRate(l);
                } else if (l.driver == chain.copyTarget) {
                    if (chain.copySource == 0) {
                        l.rates.erase(l.driver);
                    } else {
                        l.rates[chain.copySource] = l.rates[l.driver];
                    }
                }
            }
            if (l.rates.count(l.driver) != 0 && l.rates[l.driver] == "1") {
                l.rates.erase(l.driver);
            }
        }
        run.enter(l, instant);
        const bool locks = shape.timeLock && k + 1 == shape.phases;
        if (k > 0) {
            const Rational r = run.reading(l.driver, now);
            const Rational rate = ChainRun::rateIn(l, l.driver);
            const int least = locks ? 1 : 0;
            if (shape.fine) {
                const int places = random.chance(30) ? 2 : 1;
                const int most = rate < 1 ? 1 : 6;
                const int64_t j = decimalAtLeast(r, places) + random.range(least, places == 1 ? most : most * 10);
                l.limit = decimal(j == 0 && locks ? 1 : j, places);
            } else {
                const int64_t ceiling = static_cast<int64_t>(std::ceil(r.convert_to<double>()));
                int64_t c = ceiling + random.range(least, 9);
                // Now and then the limit that the clock meets at the next power of two (rounded
                // up to a whole number), where the spacing of doubles doubles.
                const Rational power =
                    exact(std::exp2(std::floor(std::log2(std::max(now.convert_to<double>(), 0.5))) + 1));
                if (random.chance(30) && power - now <= 64) {
                    const Rational at = r + rate * (power - now);
                    const int64_t whole = static_cast<int64_t>(std::ceil(at.convert_to<double>()));
                    if (whole + 1 <= static_cast<int64_t>(largestBound)) {
                        c = whole + (Rational(whole) < at ? 1 : 0);
                    }
                }
                while (Rational(c) < r + least) {
                    ++c;
                }
                l.limit = std::to_string(c);
            }
        }
        if (locks) {
            if (random.chance(50)) {
                l.strictInvariant = true;
            } else {
                l.strictGuard = true;
            }
        }
        m.locations.push_back(l);
        const Rational crossing = run.crossing(l);
        if (locks) {
            chain.lockCrossing = crossing;
            chain.entry = now;
            m.edges.push_back({});
            break;
        }
        const Nearest at = forcedMoments(crossing);
        chain.ambiguous = chain.ambiguous || !at.single();
        now = exact(at.low);
        instant = crossing;
        noteReadings(now);

        ChainEdge e;
        std::vector<int> assigned;
        const auto free = [&](int c) {
            return std::find(assigned.begin(), assigned.end(), c) == assigned.end() && c != chain.copyTarget &&
                   c != chain.copySource;
        };
        if (k == copyEdge) {
            const int target = random.range(1, clockCount - 1);
            int source = random.range(0, clockCount - 2);
            source = source >= target ? source + 1 : source;
            const CopyForm form = copyForm(random);
            e.clocks.push_back(copyAssignment(target, source, form));
            e.markCopy = true;
            assigned = {target, source};
            chain.copyTarget = target;
            chain.copySource = source;
            chain.copyNumber = form.number;
        }
        for (int c = 1; c < clockCount; ++c) {
            if (!free(c)) {
                continue;
            }
            const int roll = random.range(1, 100);
            if (roll <= 30) {
                e.clocks.push_back({c, -1, "0", std::string(clockNames[c]) + " = 0"});
                assigned.push_back(c);
            } else if (roll <= 45 && (!shape.plainEdgeIntoF || k + 1 < shape.phases)) {
                int source = random.range(0, clockCount - 1);
                if (source != c && std::find(assigned.begin(), assigned.end(), source) == assigned.end()) {
                    e.clocks.push_back(copyAssignment(c, source, copyForm(random)));
                    assigned.push_back(c);
                }
            }
        }
        e.spawn = shape.spawns && random.chance(shape.spawnPercent) && (!shape.plainEdgeIntoF || k + 1 < shape.phases);
        e.recordTime = k + 1 == shape.phases;
        run.fire(e, instant);
        noteReadings(now);
        m.edges.push_back(e);
    }
    if (!shape.timeLock) {
        ChainLocation f;
        if (shape.finalRates) {
            randomRates(f);
        } else {
            f.rates = m.locations.back().rates;
        }
        run.enter(f, instant);
        m.locations.push_back(f);
        chain.entry = now;
        for (int c = 0; c < clockCount; ++c) {
            chain.finalRates.push_back(ChainRun::rateIn(f, c));
        }
        chain.bound = static_cast<int64_t>(std::ceil(now.convert_to<double>())) + random.range(1, shape.fine ? 3 : 8);
    } else {
        m.locations.push_back({});
        chain.bound = static_cast<int64_t>(std::ceil(chain.lockCrossing.convert_to<double>())) + 2;
    }
    return chain;
}

// Runs `body` on the generated chains of a test: `plain` models (scaled by models()) run in whole
// steps, then `fineCount` in fine steps, with seeds from `base` (the fine ones from base + 100000).
// `shapeOf` draws each model's shape from its generator; an ambiguous chain is made again. The body
// gets the seed, the generator (to draw the run's options from), whether the steps are fine, and
// the chain.
template <typename ShapeOf, typename Body>
void forEachChain(uint32_t base, int plain, int fineCount, ShapeOf shapeOf, Body body)
{
    for (const bool fine : {false, true}) {
        const int count = models(fine ? fineCount : plain);
        for (int i = 0; i < count; ++i) {
            const uint32_t seed = base + static_cast<uint32_t>(i) + (fine ? 100000 : 0);
            Random random(seed);
            const ChainShape shape = shapeOf(random, fine);
            Chain chain = makeChain(random, shape);
            while (chain.ambiguous) {
                chain = makeChain(random, shape);
            }
            body(seed, random, fine, chain);
        }
    }
}

// The lines of the clocks once the location `stop` is entered (F by default), as the reference
// works them out from the chosen moments (the lower one where an event may take either of two).
ChainRun linesAt(const Chain& chain, size_t stop = SIZE_MAX)
{
    const ChainModel& m = chain.model;
    stop = std::min(stop, m.locations.size() - 1);
    ChainRun run(m);
    Rational now = 0;
    run.enter(m.locations[0], now);
    std::optional<Rational> before;
    for (size_t k = 0; k < stop; ++k) {
        const Rational next = exact(forcedMoments(run.crossing(m.locations[k])).low);
        if (next != now) {
            before.reset();
        }
        now = next;
        const Rational instant = run.instantOf(m.locations[k], now, before);
        before = instant;
        run.fire(m.edges[k], instant);
        run.enter(m.locations[k + 1], instant);
    }
    return run;
}

// Follows a printed run of a chain model with the reference, event by event: each transition
// must leave at a double nearest the exact moment its clock meets its limit, and every clock of
// every printed state must read the double nearest its exact reading. The first discrepancy, or
// an empty text.
bool inFineSteps(const ChainModel& model);

std::string follow(const ChainModel& model, const std::vector<TraceStep>& steps)
{
    ChainRun run(model);
    size_t at = 0;
    run.enter(model.locations[0], 0);
    // The run's moment, a double, as the state after the last delay shows it (#time, the time
    // clock, never set: a state after a transition shows its reading at the transition's exact
    // moment), and that exact moment while no delay followed the last transition: the states
    // read every clock there.
    double moment = 0;
    std::optional<Rational> instant;
    size_t transitions = 0;
    for (size_t i = 0; i < steps.size(); ++i) {
        const TraceStep& step = steps[i];
        std::ostringstream problem;
        if (step.kind == TraceStep::Transition) {
            if (at + 1 >= model.locations.size()) {
                return "a transition out of F: " + step.text;
            }
            instant = run.instantOf(model.locations[at], exact(moment), instant);
            run.fire(model.edges[at], *instant);
            ++at;
            ++transitions;
            run.enter(model.locations[at], *instant);
            continue;
        }
        if (step.kind == TraceStep::Delay) {
            instant.reset();
            continue;
        }
        if (step.kind != TraceStep::State) {
            continue;
        }
        const TraceState& s = step.state;
        const std::string where = "P." + model.name(at);
        if (std::find(s.locations.begin(), s.locations.end(), where) == s.locations.end()) {
            return "state " + std::to_string(i) + " is not in " + where;
        }
        if (!instant) {
            moment = s.time;
        }
        const Rational readAt = instant ? *instant : exact(moment);
        if (i + 1 < steps.size() && steps[i + 1].kind == TraceStep::Transition) {
            const Rational crossing = run.crossing(model.locations[at]);
            const Nearest n = forcedMoments(crossing);
            if (!n.has(moment) && !(inFineSteps(model) && withinTimeTolerance(moment, crossing))) {
                problem << "leaves " << where << " at " << show(moment) << ", but its clock "
                        << clockNames[model.locations[at].driver] << " meets " << model.locations[at].limit
                        << " at " << show(crossing) << ", nearest double " << show(n.low);
                return problem.str();
            }
        }
        size_t spawned = clockCount;
        for (const auto& [name, value] : s.clocks) {
            size_t line = run.size();
            for (int c = 0; c < clockCount; ++c) {
                if (name == clockNames[c]) {
                    line = static_cast<size_t>(c);
                }
            }
            if (name == "W.v") {
                line = spawned++;
            }
            if (line >= run.size()) {
                return "state " + std::to_string(i) + " shows an unknown clock " + name;
            }
            const Rational reading = run.reading(line, readAt);
            const Nearest n = nearest(reading);
            const double printed = std::strtod(value.c_str(), nullptr);
            if (!n.has(printed)) {
                problem << "at " << show(s.time) << " in " << where << ", " << name << " reads " << value
                        << ", but its exact reading is " << show(reading) << ", nearest double " << show(n.low);
                return problem.str();
            }
        }
        if (at + 1 == model.locations.size()) {
            const double tc = std::strtod(s.variable("tc").c_str(), nullptr);
            if (tc != s.time) {
                return "tc is " + s.variable("tc") + " at " + show(s.time) + ", not the moment t was read";
            }
        }
    }
    if (at + 1 != model.locations.size()) {
        return "the run ends in " + model.name(at) + " after " + std::to_string(transitions) + " transitions";
    }
    return "";
}

// ---------------------------------------------------------------------------------------------
// Conditions on clocks, and the double moments at which they hold.

// A signed sum of clock lines, as the model's text writes it.
struct Sum
{
    std::string text;
    std::vector<std::pair<size_t, int>> terms;  // line, sign
};

struct Atom
{
    Sum sum;
    std::string op;  // <=, <, >=, >, ==
    double bound;
};

struct Condition
{
    Atom atom{};  // the whole condition where it has no parts
    bool conjunction = true;
    std::vector<Condition> parts;

    std::string text(bool negated) const
    {
        if (parts.empty()) {
            const Atom& a = atom;
            const std::string c = literal(a.bound);
            if (!negated) {
                return a.sum.text + " " + a.op + " " + c;
            }
            if (a.op == "==") {
                return "(" + a.sum.text + " < " + c + " || " + a.sum.text + " > " + c + ")";
            }
            const std::map<std::string, std::string> opposite = {{"<=", ">"}, {"<", ">="}, {">=", "<"}, {">", "<="}};
            return a.sum.text + " " + opposite.at(a.op) + " " + c;
        }
        const bool andNow = conjunction != negated;
        std::string s = "(";
        for (size_t k = 0; k < parts.size(); ++k) {
            s += (k == 0 ? "" : andNow ? " && " : " || ") + parts[k].text(negated);
        }
        return s + ")";
    }
};

// A linear expression of clocks that holds the sum over the spawned processes (`spawned`): the sum
// and one to three clocks (a clock may come more than once), each added or subtracted, in a random
// order, so that the sum stands first, last or between clocks. Every term counts as often as it is
// written.
Sum linearSum(Random& random, const Sum& spawned)
{
    struct Term
    {
        int clock;  // -1: the sum over the spawned processes
        int sign;
    };
    std::vector<Term> terms{{-1, random.chance(70) ? 1 : -1}};
    for (int k = random.range(1, 3); k > 0; --k) {
        terms.push_back({random.range(0, clockCount - 1), random.chance(50) ? 1 : -1});
    }
    for (size_t k = terms.size() - 1; k > 0; --k) {
        std::swap(terms[k], terms[static_cast<size_t>(random.range(0, static_cast<int>(k)))]);
    }
    Sum s;
    for (size_t k = 0; k < terms.size(); ++k) {
        const Term& term = terms[k];
        s.text += k == 0 ? (term.sign < 0 ? "-" : "") : (term.sign < 0 ? " - " : " + ");
        if (term.clock < 0) {
            s.text += spawned.text;
            for (const auto& [line, sign] : spawned.terms) {
                s.terms.emplace_back(line, sign * term.sign);
            }
        } else {
            s.text += clockNames[term.clock];
            s.terms.emplace_back(static_cast<size_t>(term.clock), term.sign);
        }
    }
    return s;
}

// A stretch of consecutive double moments at which a condition holds.
struct Window
{
    double lo, hi;
    bool strictStart;  // it begins where a strict bound is crossed
};

using Windows = std::vector<Window>;

Windows intersect(const Windows& a, const Windows& b)
{
    Windows out;
    for (const Window& u : a) {
        for (const Window& v : b) {
            const double lo = std::max(u.lo, v.lo);
            const double hi = std::min(u.hi, v.hi);
            if (lo <= hi) {
                const bool strict = u.lo > v.lo   ? u.strictStart
                                    : v.lo > u.lo ? v.strictStart
                                                  : u.strictStart || v.strictStart;
                out.push_back({lo, hi, strict});
            }
        }
    }
    std::sort(out.begin(), out.end(), [](const Window& p, const Window& q) { return p.lo < q.lo; });
    return out;
}

Windows unite(Windows a, const Windows& b)
{
    a.insert(a.end(), b.begin(), b.end());
    std::sort(a.begin(), a.end(), [](const Window& p, const Window& q) {
        return p.lo < q.lo || (p.lo == q.lo && !p.strictStart && q.strictStart);
    });
    Windows out;
    for (const Window& w : a) {
        if (!out.empty() && w.lo <= std::nextafter(out.back().hi, INFINITY)) {
            out.back().hi = std::max(out.back().hi, w.hi);
        } else {
            out.push_back(w);
        }
    }
    return out;
}

// The double nearest a rational that the program rounds exactly (a product of two doubles, say):
// of two as near, the one nearer `toward`.
double nearestToward(const Rational& q, double toward)
{
    const Nearest n = nearest(q);
    if (n.single()) {
        return n.low;
    }
    const Rational below = abs(exact(n.low) - q), above = abs(exact(n.high) - q);
    if (below != above) {
        return below < above ? n.low : n.high;
    }
    return std::fabs(n.high - toward) < std::fabs(n.low - toward) ? n.high : n.low;
}

// Where a step of exactly the discretisation step from `now` ends when it comes within 1e-10 of
// a multiple of the step: on that multiple (the double nearest it), so that fine steps from a
// moment on the grid meet the limits that the step divides.
std::optional<double> gridMultipleAfter(double now, double step)
{
    const double m = now + step;
    if (!(std::fabs(m) < 0x1p52)) {
        return std::nullopt;
    }
    const double k = std::nearbyint(m / step);
    if (std::fabs(k * step - m) > 2e-10) {
        return std::nullopt;  // far from every multiple, however k * step rounds
    }
    const double multiple = nearestToward(exact(k) * exact(step), m);
    if (std::fabs(multiple - m) < 1e-10 && multiple > now) {
        return multiple;
    }
    return std::nullopt;
}

// The ends of a chain of fine steps, the steps of exactly the discretisation step one after
// another from `origin`, where a delay of another length (cut short by an event) left the run: the
// k-th ends on the multiple of the step that it comes within 1e-10 of, if any, and otherwise at
// the double nearest origin + k * step (either of the two where that lies halfway), however many
// steps came before. Entry 0 is the origin.
class StepEnds
{
public:
    StepEnds(double origin, double step) : origin(origin), step(step), ends{{origin, origin}} {}

    Nearest operator[](size_t k)
    {
        while (ends.size() <= k) {
            const Nearest named = nearest(exact(origin) + exact(step) * Rational(static_cast<int64_t>(ends.size())));
            const Nearest last = ends.back();
            Nearest next{INFINITY, -INFINITY};
            for (const double now : {last.low, last.high}) {
                const auto snapped = gridMultipleAfter(now, step);
                for (const double end : {snapped.value_or(named.low), snapped.value_or(named.high)}) {
                    next.low = std::min(next.low, end);
                    next.high = std::max(next.high, end);
                }
            }
            ends.push_back(next);
        }
        return ends[k];
    }

private:
    double origin, step;
    std::vector<Nearest> ends;
};

// The moments a run can be at while it stays in F. A delay d from the moment T leads to
// fl(T + d): from a moment T not every later double can be reached (a double of a coarser
// binade than T may lie between two sums). In fine steps the run goes from one step's end to the
// next, and a delay within a step starts at the step's start. The delay into F is cut short by
// the event that enters it (where a clock meets its limit, seldom where a step ends), so F's
// steps are taken to make a chain of their own from its entry (StepEnds).
class Moments
{
public:
    Moments(double entry, double step) : entry(entry), step(step), ends(entry, step) {}

    bool reachable(double m) const
    {
        if (step <= 0) {
            return m == entry || reachableFrom(entry, m);
        }
        if (!std::isfinite(m)) {
            return false;
        }
        for (size_t k = 0;; ++k) {
            const Nearest from = ends[k];
            const Nearest next = ends[k + 1];
            if (next.has(m)) {
                return true;
            }
            if (next.high > m) {
                return from.has(m) || reachableFrom(from.low, m) || reachableFrom(from.high, m);
            }
        }
    }

    // The first (or last) reachable double of [lo, hi], looking at a few doubles from that end;
    // `unknown` where none of those is reachable but the stretch goes on.
    struct Reach
    {
        bool unknown = false;
        std::optional<double> moment;
    };

    Reach first(double lo, double hi) const { return search(lo, hi, INFINITY); }
    Reach last(double lo, double hi) const { return search(hi, lo, -INFINITY); }

private:
    Reach search(double from, double to, double direction) const
    {
        double m = from;
        for (int k = 0; k < 8; ++k) {
            if (reachable(m)) {
                return {false, m};
            }
            if (m == to) {
                return {};
            }
            m = std::nextafter(m, direction);
        }
        return {true, std::nullopt};
    }

    static bool reachableFrom(double from, double m)
    {
        double d = m - from;
        for (int k = 0; k < 3; ++k) {
            d = std::nextafter(d, -INFINITY);
        }
        for (int k = 0; k < 7; ++k, d = std::nextafter(d, INFINITY)) {
            if (d >= 0 && from + d == m) {
                return true;
            }
        }
        return false;
    }

    double entry, step;
    mutable StepEnds ends;  // filled as far as a question needs
};

// The clocks' lines in F and the span of the run spent there, with what the reference concludes.
class GoalReference
{
public:
    // The run stays in F from `entry` up to `end`, its last moment.
    GoalReference(const ChainRun& lines, double entry, double end) : lines(lines), entry(entry), end(end) {}

    bool fragile = false;  // a bound lies within the precision of the program's lines of a moment
    std::vector<double> strictStarts;  // where strict bounds of the conditions begin to hold in F

    Windows windows(const Condition& c)
    {
        if (c.parts.empty()) {
            return atomWindows(c.atom);
        }
        Windows w = windows(c.parts[0]);
        for (size_t k = 1; k < c.parts.size(); ++k) {
            w = c.conjunction ? intersect(w, windows(c.parts[k])) : unite(w, windows(c.parts[k]));
        }
        return w;
    }

    Rational value(const Sum& s, const Rational& m) const
    {
        Rational v = 0;
        for (const auto& [line, sign] : s.terms) {
            v += sign * lines.reading(line, m);
        }
        return v;
    }

    Rational slope(const Sum& s) const
    {
        Rational v = 0;
        for (const auto& [line, sign] : s.terms) {
            v += sign * lines.line(line).rate;
        }
        return v;
    }

private:
    // How far the bound is from being met (negative: met) at m, for one side of a comparison.
    Rational excess(const Atom& a, const std::string& op, double m) const
    {
        const Rational v = value(a.sum, exact(m));
        // The limit the model writes, as written.
        const Rational c = valueOf(literal(a.bound));
        const Rational tol = tolerance(slope(a.sum), m);
        if (op == "<=") {
            return v - c - tol;
        }
        if (op == "<") {
            return v - c + tol;
        }
        if (op == ">=") {
            return c - v - tol;
        }
        return c - v + tol;
    }

    bool holds(const Atom& a, const std::string& op, double m) const
    {
        const Rational e = excess(a, op, m);
        return op == "<=" || op == ">=" ? e <= 0 : e < 0;
    }

    void noteMargin(const Atom& a, const std::string& op, double m)
    {
        const Rational scale =
            std::max<Rational>({abs(value(a.sum, exact(m))), abs(valueOf(literal(a.bound))), Rational(1)});
        if (abs(excess(a, op, m)) <= scale * power2(-85)) {
            fragile = true;
        }
    }

    // A bound holds at a prefix or a suffix of the doubles of [entry, end]: the boundary is found
    // by bisection over the doubles, which are ordered as their bit patterns are.
    Windows sideWindows(const Atom& a, const std::string& op)
    {
        const bool first = holds(a, op, entry);
        const bool final = holds(a, op, end);
        noteMargin(a, op, entry);
        noteMargin(a, op, end);
        if (first == final) {
            return first ? Windows{{entry, end, false}} : Windows{};
        }
        uint64_t lo = std::bit_cast<uint64_t>(entry), hi = std::bit_cast<uint64_t>(end);  // holds(lo) == first, holds(hi) == final
        while (hi - lo > 1) {
            const uint64_t mid = lo + (hi - lo) / 2;
            (holds(a, op, std::bit_cast<double>(mid)) == first ? lo : hi) = mid;
        }
        noteMargin(a, op, std::bit_cast<double>(lo));
        noteMargin(a, op, std::bit_cast<double>(hi));
        if (first) {
            return {{entry, std::bit_cast<double>(lo), false}};
        }
        const bool strict = op == "<" || op == ">";
        if (strict) {
            strictStarts.push_back(std::bit_cast<double>(hi));
        }
        return {{std::bit_cast<double>(hi), end, strict}};
    }

    Windows atomWindows(const Atom& a)
    {
        if (a.op == "==") {
            return intersect(sideWindows(a, "<="), sideWindows(a, ">="));
        }
        return sideWindows(a, a.op);
    }

    const ChainRun& lines;
    double entry, end;
};

// Whether a goal made of the windows is met, when that is certain, and at which moment, when that
// is certain. It is met at the first moment the run can reach in a window. A strict start is met
// 1e-9 after its crossing or at the first double at which it holds, whichever is later, so a
// window that begins so, or near where a strict part of the goal begins, is certain only where it
// lasts longer than that.
struct Outcome
{
    bool certain = false;
    bool met = false;
    std::optional<double> moment;
    double windowEnd = 0;  // the last moment of the window the moment opens
};

Outcome outcome(const Windows& windows, const Moments& moments, const std::vector<double>& strictStarts)
{
    Outcome o;
    bool doubtful = false;  // an earlier window may or may not be met
    for (const Window& w : windows) {
        const Moments::Reach reach = moments.first(w.lo, w.hi);
        const bool lasting = exact(w.hi) - exact(w.lo) >= exact(1e-9) + 4 * exact(ulpOf(w.hi));
        if (!reach.moment && !reach.unknown && !lasting) {
            continue;  // the run can be at none of its moments
        }
        const double at = reach.moment.value_or(w.lo);
        bool strictNear = w.strictStart && ulpOf(at) < 2e-9;
        for (const double start : strictStarts) {
            strictNear = strictNear || (std::fabs(start - at) <= 1e-9 + 2 * ulpOf(at) && ulpOf(at) < 2e-9);
        }
        const bool exactStart = reach.moment && !strictNear;
        if (exactStart || lasting) {
            o.certain = true;
            o.met = true;
            if (exactStart && !doubtful) {
                o.moment = at;
                o.windowEnd = w.hi;
            }
            return o;
        }
        doubtful = true;
    }
    o.certain = !doubtful;
    return o;
}

// ---------------------------------------------------------------------------------------------

class ExactMoments : public ProgramTest
{
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        if (const char* other = std::getenv("MIRVEK_TEST_PROGRAM")) {
            program = other;
        }
    }

    RunResult check(const std::string& model, const std::string& queries, uint32_t seed,
                    const std::vector<std::string>& options = {})
    {
        file("m.xta", model);
        file("m.q", queries);
        std::vector<std::string> args = {"-q", "-s", "-r", std::to_string(seed)};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back("m.xta");
        args.push_back("m.q");
        return run(args);
    }

    // Runs the queries and expects each answer in `expected` (1 or 0; a negative entry is not
    // checked), every query answered.
    void expectAnswers(const std::string& model, const std::string& queries, uint32_t seed,
                       const std::vector<std::string>& options, const std::vector<int>& expected);
};

std::string report(uint32_t seed, const std::string& model, const std::string& queries, const RunResult& r)
{
    std::string out = r.out.size() > 6000 ? r.out.substr(0, 3000) + "\n[...]\n" + r.out.substr(r.out.size() - 3000)
                                          : r.out;
    return "seed " + std::to_string(seed) + "\n--- model ---\n" + model + "--- queries ---\n" + queries +
           "--- status " + std::to_string(r.status) + ", output ---\n" + out + r.err;
}

void ExactMoments::expectAnswers(const std::string& model, const std::string& queries, uint32_t seed,
                                 const std::vector<std::string>& options, const std::vector<int>& expected)
{
    const RunResult r = check(model, queries, seed, options);
    const auto parts = sections(r.out);
    if (r.status != 0 || parts.size() != expected.size()) {
        ADD_FAILURE() << "not every query is answered\n" << report(seed, model, queries, r);
        return;
    }
    for (size_t q = 0; q < expected.size(); ++q) {
        if (expected[q] >= 0) {
            EXPECT_EQ(answer(parts[q]), expected[q]) << "query " << q + 1 << "\n" << report(seed, model, queries, r);
        }
    }
}

// Whether the runs of a chain model go in fine steps: some invariant compares a clock with a
// number that is not whole, or some location gives a clock a rate that is not whole.
bool inFineSteps(const ChainModel& model)
{
    const auto whole = [](const std::string& literal) { return denominator(valueOf(literal)) == 1; };
    bool fine = !model.wRate.empty() && !whole(model.wRate);
    for (const ChainLocation& l : model.locations) {
        fine = fine || (l.driver >= 0 && !whole(l.limit));
        for (const auto& [c, rate] : l.rates) {
            fine = fine || !whole(rate);
        }
    }
    return fine;
}

// The discretisation step of the runs of the fine family (the default or one given with -D).
struct Stepping
{
    std::vector<std::string> options;
    double step = 0.01;
};

Stepping fineStepOptions(Random& random, bool fine)
{
    if (!fine) {
        return {};
    }
    const std::string step = random.pick<std::string>({"", "0.1", "0.05"});
    if (step.empty()) {
        return {};
    }
    return {{"-D", step}, std::strtod(step.c_str(), nullptr)};
}


// How a chain's run stays in F: the lines of its clocks, the steps it takes (the step of fine
// steps drawn here), the moment it enters F, the moments it can be at there and the last of them
// near the run's bound. None, with a failure reported, where no moment of F is near the bound.
struct Stay
{
    ChainRun lines;
    Stepping stepping;
    double entry;
    Moments reachable;
    double end;
};

std::optional<Stay> stayInF(Random& random, bool fine, const Chain& chain)
{
    ChainRun lines = linesAt(chain);
    const Stepping stepping = fineStepOptions(random, fine);
    const double entry = chain.entry.convert_to<double>();
    const Moments reachable(entry, inFineSteps(chain.model) ? stepping.step : 0);
    const auto last = reachable.last(entry, static_cast<double>(chain.bound));
    if (!last.moment) {
        ADD_FAILURE() << "no moment of F reachable near the bound " << chain.bound << "\n" << chain.model.text();
        return std::nullopt;
    }
    return Stay{std::move(lines), stepping, entry, reachable, *last.moment};
}
}  // namespace

// A process forced through a chain of limits, at rates 1, 3, 7 (and 2.5, 0.1 in fine steps), with
// whole and decimal limits, some met at a power of two, clocks set to 0 or from other clocks, rate
// changes and stops, spawned processes, from magnitude 1 up to 2^30: each transition is taken at
// the double nearest its exact moment, each printed clock reads the double nearest its exact
// reading, and `tc = t` records the moment. Chains with an event that two doubles could take
// (halfway between them, or just below a power of two) are not made.
TEST_F(ExactMoments, ForcedEventsHappenAtTheDoubleNearestTheirExactMoment)
{
    const uint32_t base = firstSeed();
    int checked = 0;
    forEachChain(base, 240, 80, [](Random& random, bool fine) {
        ChainShape shape;
        shape.fine = fine;
        shape.phases = fine ? random.range(2, 4) : random.range(2, 6);
        shape.spawns = random.chance(30);
        shape.copy = random.chance(40);
        return shape;
    }, [&](uint32_t seed, Random& random, bool fine, Chain& chain) {
        const std::string model = chain.model.text();
        const std::string queries = "Pr[<=" + std::to_string(chain.bound) + "](<> P.F)\n";
        std::vector<std::string> options = {"-t0", "-E", "0.45"};
        const Stepping stepping = fineStepOptions(random, fine);
        options.insert(options.end(), stepping.options.begin(), stepping.options.end());
        const RunResult r = check(model, queries, seed, options);
        const auto parts = sections(r.out);
        if (r.status != 0 || parts.size() != 1 || answer(parts[0]) != 1) {
            ADD_FAILURE() << "the run does not reach F\n" << report(seed, model, queries, r);
            return;
        }
        const std::string problem = follow(chain.model, trace(parts[0]));
        EXPECT_EQ(problem, "") << report(seed, model, queries, r);
        ++checked;
    });
    EXPECT_GT(checked, 0);
}

// Goals made of bounds on clocks, on differences of clocks at different rates, on sums over
// spawned processes and on linear expressions of such a sum and clocks in every order and sign,
// strict and not, in conjunctions and disjunctions, with bounds placed at, and
// a few doubles around, the exact values of the sums at random moments, at magnitudes up to 2^30:
// `<> P.F && p` is met exactly when the run can reach a double moment of F at which p holds, at
// the first such moment, and `[] !P.F || !p` (written out) is its complement. Whatever p,
// `<> p && !p` is never met and `[] p || !p` always holds. F keeps the rates of the location
// before it and its edge copies and spawns nothing, so that no sum's slope changes as F is
// entered.
TEST_F(ExactMoments, GoalsHoldAtTheDoubleMomentsTheReferenceFinds)
{
    const uint32_t base = firstSeed() + 200000;
    int decided = 0, met = 0, skipped = 0, moments = 0;
    forEachChain(base, 90, 30, [](Random& random, bool fine) {
        ChainShape shape;
        shape.fine = fine;
        shape.phases = fine ? random.range(1, 3) : random.range(1, 4);
        shape.spawns = random.chance(40);
        shape.finalRates = false;
        shape.plainEdgeIntoF = true;
        return shape;
    }, [&](uint32_t seed, Random& random, bool fine, Chain& chain) {
        const std::optional<Stay> stay = stayInF(random, fine, chain);
        if (!stay) {
            return;
        }
        const auto& [lines, stepping, entry, reachable, end] = *stay;
        GoalReference reference(lines, entry, end);

        // The sums the goals bound.
        std::vector<Sum> sums;
        for (int a = 0; a < clockCount; ++a) {
            sums.push_back({clockNames[a], {{size_t(a), 1}}});
            for (int b = 0; b < clockCount; ++b) {
                if (b != a) {
                    sums.push_back({std::string(clockNames[a]) + " - " + clockNames[b],
                                    {{size_t(a), 1}, {size_t(b), -1}}});
                }
            }
        }
        if (lines.size() > clockCount) {
            Sum all{"(sum (w : W) w.v)", {}};
            for (size_t k = clockCount; k < lines.size(); ++k) {
                all.terms.emplace_back(k, 1);
            }
            sums.push_back(all);
            for (int k = 0; k < 3; ++k) {
                sums.push_back(linearSum(random, all));
            }
            all.text += " - x";
            all.terms.emplace_back(1, -1);
            sums.push_back(all);
        }
        // The ends are copied: a structured binding cannot be captured by every compiler.
        const auto randomMoment = [&, entry = entry, end = end]() {
            switch (random.range(0, 3)) {
            case 0:
                return entry;
            case 1:
                return end;
            default: {
                const Rational at = exact(entry) + (exact(end) - exact(entry)) * random.range(0, 1000) / 1000;
                return nearest(at).low;
            }
            }
        };
        const std::vector<std::string> ops = {"<=", "<", ">=", ">", "=="};
        const auto randomAtom = [&]() {
            for (;;) {
                const Sum& s = random.pick(sums);
                const Rational v = reference.value(s, exact(randomMoment()));
                double c = nearest(v).low;
                if (reference.slope(s) == 0 && random.chance(50)) {
                    // Just within or just past the 1e-14 a sum that stands still is allowed.
                    const double off = random.pick<double>({5e-15, 2e-14, -5e-15, -2e-14});
                    c = nearest(v + exact(off)).low;
                } else if (random.chance(20)) {
                    c = nearest(v + Rational(random.range(-300, 300), 100)).low;
                } else {
                    for (int k = random.range(-2, 2); k != 0; k += k > 0 ? -1 : 1) {
                        c = std::nextafter(c, k > 0 ? INFINITY : -INFINITY);
                    }
                }
                // A bound a model might write: no subnormal number next to 0.
                if (std::fabs(c) <= largestBound - 1 && (c == 0 || std::fabs(c) >= 1e-12)) {
                    return Atom{s, random.pick(ops), c};
                }
            }
        };
        const auto randomCondition = [&]() {
            Condition top;
            const int size = random.range(1, 3);
            if (size == 1) {
                top.atom = randomAtom();
                return top;
            }
            top.conjunction = random.chance(60);
            for (int k = 0; k < size; ++k) {
                Condition part;
                if (random.chance(25)) {
                    part.conjunction = !top.conjunction;
                    for (int j = 0; j < 2; ++j) {
                        Condition leaf;
                        leaf.atom = randomAtom();
                        part.parts.push_back(leaf);
                    }
                } else {
                    part.atom = randomAtom();
                }
                top.parts.push_back(part);
            }
            return top;
        };

        const std::string bound = "Pr[<=" + std::to_string(chain.bound) + "]";
        std::string queries;
        std::vector<Outcome> expected;
        std::vector<std::string> explained;
        for (int g = 0; g < 6; ++g) {
            const Condition p = randomCondition();
            reference.fragile = false;
            reference.strictStarts.clear();
            const Windows windows = reference.windows(p);
            Outcome o = outcome(windows, reachable, reference.strictStarts);
            if (reference.fragile) {
                o.certain = false;
            }
            expected.push_back(o);
            std::string seen = "F from " + show(entry) + " to " + show(end) + "; " + p.text(false) + " holds at";
            for (const Window& w : windows) {
                seen += " [" + show(w.lo) + ", " + show(w.hi) + (w.strictStart ? "] after a strict start" : "]");
            }
            explained.push_back(seen + "\n");
            queries += bound + "(<> P.F && " + p.text(false) + ")\n";
            queries += bound + "([] !P.F || " + p.text(true) + ")\n";
            queries += bound + "(<> " + p.text(false) + " && " + p.text(true) + ")\n";
            queries += bound + "([] " + p.text(false) + " || " + p.text(true) + ")\n";
        }
        std::vector<std::string> options = {"-t0", "-E", "0.45"};
        options.insert(options.end(), stepping.options.begin(), stepping.options.end());
        const std::string model = chain.model.text();
        const RunResult r = check(model, queries, seed, options);
        const auto parts = sections(r.out);
        if (r.status != 0 || parts.size() != 4 * expected.size()) {
            ADD_FAILURE() << "not every query is answered\n" << report(seed, model, queries, r);
            return;
        }
        for (size_t g = 0; g < expected.size(); ++g) {
            const Outcome& o = expected[g];
            const std::string context =
                "goal " + std::to_string(g + 1) + ": " + explained[g] + report(seed, model, queries, r);
            EXPECT_EQ(answer(parts[4 * g + 2]), 0) << "p && !p is met: " << context;
            EXPECT_EQ(answer(parts[4 * g + 3]), 1) << "p || !p fails: " << context;
            if (!o.certain) {
                ++skipped;
                continue;
            }
            ++decided;
            met += o.met ? 1 : 0;
            EXPECT_EQ(answer(parts[4 * g]), o.met ? 1 : 0) << context;
            EXPECT_EQ(answer(parts[4 * g + 1]), o.met ? 0 : 1) << "the complement: " << context;
            if (o.met && o.moment && answer(parts[4 * g]) == 1) {
                const auto steps = trace(parts[4 * g]);
                double last = -1;
                for (const TraceStep& s : steps) {
                    if (s.kind == TraceStep::State) {
                        last = s.state.time;
                    }
                }
                // Every bound, the run's time bound and the moments at which the run enters F
                // hold within the time tolerance (1e-14, or half a step of the moment where
                // that is more) of where their sums meet them, and a run acts at the moment
                // nearest to that: the goal is met within that tolerance of the window's
                // first moment, and of its last.
                const double band = 2 * std::max(1e-14, ulpOf(*o.moment) / 2) + 2 * ulpOf(*o.moment);
                EXPECT_TRUE(last >= *o.moment - band && last <= o.windowEnd + band && last - *o.moment <= band)
                    << "the goal is met at " << show(last) << ", first at " << show(*o.moment) << ": "
                    << context;
                ++moments;
            }
        }
    });
    // Enough goals are decided either way, and few are left to the band a strict start leaves.
    EXPECT_GT(decided, 4 * skipped) << decided << " decided, " << skipped << " skipped";
    EXPECT_GT(met, decided / 5) << met << " of " << decided;
    EXPECT_GT(decided - met, decided / 5) << met << " of " << decided;
    EXPECT_GT(moments, 0);
}

namespace {

// A linear expression of clocks in which the sum over the spawned processes (`spawned`) comes once
// or twice, with up to three clocks (a clock may come more than once), each term added or
// subtracted, in a random order. Every term counts as often as it is written.
Sum sumExpression(Random& random, const Sum& spawned)
{
    std::vector<int> terms(random.chance(25) ? 2 : 1, -1);  // -1: the sum over the spawned processes
    for (int k = random.chance(10) ? 0 : random.range(1, 3); k > 0; --k) {
        terms.push_back(random.range(0, clockCount - 1));
    }
    for (size_t k = terms.size() - 1; k > 0; --k) {
        std::swap(terms[k], terms[static_cast<size_t>(random.range(0, static_cast<int>(k)))]);
    }
    Sum s;
    for (size_t k = 0; k < terms.size(); ++k) {
        const int sign = random.chance(60) ? 1 : -1;
        s.text += k == 0 ? (sign < 0 ? "-" : "") : (sign < 0 ? " - " : " + ");
        if (terms[k] < 0) {
            s.text += spawned.text;
            for (const auto& [line, inner] : spawned.terms) {
                s.terms.emplace_back(line, inner * sign);
            }
        } else {
            s.text += clockNames[terms[k]];
            s.terms.emplace_back(static_cast<size_t>(terms[k]), sign);
        }
    }
    return s;
}

// The moment of the state from which the first transition whose text begins with `edge` is taken.
std::optional<double> momentOf(const std::vector<TraceStep>& steps, const std::string& edge)
{
    double last = -1;
    for (const TraceStep& step : steps) {
        if (step.kind == TraceStep::State) {
            last = step.state.time;
        } else if (step.kind == TraceStep::Transition && step.text.rfind(edge, 0) == 0) {
            return last;
        }
    }
    return std::nullopt;
}

}  // namespace

// A process G that P tells as it enters F waits for a guard on a linear expression that holds
// the sum over the spawned processes (the sum once or twice, with up to three clocks, a clock
// perhaps more than once, each added or subtracted, in a random order), <=, <, >=, > or ==, with
// bounds at and a few doubles around the exact values of the expression at random moments of F,
// at magnitudes up to 2^30, in whole and fine steps. On an urgent channel, G sends at the first
// moment the run can reach at which the expression holds, where the reference finds the goal
// `<> P.F && expression` met, and never where that goal is not met. Without an urgent channel,
// under an invariant `t <= bound`, an edge so guarded is a clock guard like any other: G leaves
// within the window the expression opens, up to the bound, as its invariant makes it.
TEST_F(ExactMoments, GuardsOnSumsOverSpawnedProcessesOpenWhereTheSameGoalIsMet)
{
    const uint32_t base = firstSeed() + 1200000;
    int urgentMoments = 0, urgentNever = 0, plain = 0, skipped = 0, spawned = 0;
    const int count = models(100) + models(40);
    forEachChain(base, 100, 40, [](Random& random, bool fine) {
        ChainShape shape;
        shape.fine = fine;
        shape.phases = fine ? random.range(2, 3) : random.range(2, 4);
        shape.spawns = true;
        shape.spawnPercent = 70;
        shape.finalRates = false;
        shape.plainEdgeIntoF = true;
        return shape;
    }, [&](uint32_t seed, Random& random, bool fine, Chain& chain) {
        const std::optional<Stay> stay = stayInF(random, fine, chain);
        if (!stay) {
            return;
        }
        const auto& [lines, stepping, entry, reachable, end] = *stay;
        GoalReference reference(lines, entry, end);
        Sum all{"(sum (w : W) w.v)", {}};
        for (size_t k = clockCount; k < lines.size(); ++k) {
            all.terms.emplace_back(k, 1);
        }
        spawned += all.terms.empty() ? 0 : 1;
        // An expression and a bound a model may write (no larger than the largest bound, no
        // subnormal number next to 0): an expression of large clocks may have none.
        Sum s;
        double c = INFINITY;
        for (int attempt = 0; attempt < 50 && !(std::fabs(c) <= largestBound - 1 && (c == 0 || std::fabs(c) >= 1e-12));
             ++attempt) {
            if (attempt % 5 == 0) {
                s = sumExpression(random, all);
            }
            Rational at = exact(entry);
            if (random.chance(75)) {
                at = exact(random.chance(20) ? end : nearest(exact(entry) + (exact(end) - exact(entry)) *
                                                                               random.range(0, 1000) / 1000)
                                                         .low);
            }
            const Rational v = reference.value(s, at);
            c = nearest(v).low;
            if (reference.slope(s) == 0 && random.chance(50)) {
                // Just within or just past the 1e-14 an expression that stands still is allowed.
                c = nearest(v + exact(random.pick<double>({5e-15, 2e-14, -5e-15, -2e-14}))).low;
            } else if (random.chance(20)) {
                c = nearest(v + Rational(random.range(-300, 300), 100)).low;
            } else {
                for (int k = random.range(-2, 2); k != 0; k += k > 0 ? -1 : 1) {
                    c = std::nextafter(c, k > 0 ? INFINITY : -INFINITY);
                }
            }
        }
        if (!(std::fabs(c) <= largestBound - 1 && (c == 0 || std::fabs(c) >= 1e-12))) {
            ++skipped;
            return;
        }
        Condition p;
        p.atom = {s, random.pick<std::string>({"<=", "<", ">=", ">", "=="}), c};
        const Windows windows = reference.windows(p);
        const Outcome o = outcome(windows, reachable, reference.strictStarts);
        if (reference.fragile || !o.certain) {
            ++skipped;
            return;
        }
        std::string seen = "F from " + show(entry) + " to " + show(end) + "; " + p.text(false) + " holds at";
        for (const Window& w : windows) {
            seen += " [" + show(w.lo) + ", " + show(w.hi) + (w.strictStart ? "] after a strict start" : "]");
        }
        const std::string guard = p.text(false);
        const std::string query = "Pr[<=" + std::to_string(chain.bound) + "](<> G.G2)\n";
        std::vector<std::string> options = {"-t0", "-E", "0.45"};
        options.insert(options.end(), stepping.options.begin(), stepping.options.end());

        // The urgent send.
        chain.model.watcher = "urgent broadcast chan u;\n"
                              "process G() { state G0, G1, G2; init G0;\n"
                              "  trans G0 -> G1 { sync entered?; }, G1 -> G2 { guard " + guard + "; sync u!; }; }\n";
        std::string model = chain.model.text();
        RunResult r = check(model, query, seed, options);
        auto parts = sections(r.out);
        if (r.status != 0 || parts.size() != 1) {
            ADD_FAILURE() << "the query is not answered\n" << seen << "\n" << report(seed, model, query, r);
            return;
        }
        EXPECT_EQ(answer(parts[0]), o.met ? 1 : 0) << seen << "\n" << report(seed, model, query, r);
        if (!o.met) {
            ++urgentNever;
        } else if (o.moment && answer(parts[0]) == 1) {
            const auto sent = momentOf(trace(parts[0]), "G.G1->G.G2");
            // As with a goal: the send comes within the time tolerance of the window's first
            // moment the run can reach, and of its last.
            const double band = 2 * std::max(1e-14, ulpOf(*o.moment) / 2) + 2 * ulpOf(*o.moment);
            EXPECT_TRUE(sent && *sent >= *o.moment - band && *sent <= o.windowEnd + band && *sent - *o.moment <= band)
                << "G sends at " << (sent ? show(*sent) : "no moment") << ", first at " << show(*o.moment) << ": "
                << seen << "\n" << report(seed, model, query, r);
            ++urgentMoments;
        }

        // The plain edge, where the window lasts to the end of the run.
        if (!o.met || !o.moment || windows.size() != 1 || windows[0].hi != end) {
            return;
        }
        chain.model.watcher = "process G() { state G0, G1 { t <= " + std::to_string(chain.bound) +
                              " }, G2; init G0;\n"
                              "  trans G0 -> G1 { sync entered?; }, G1 -> G2 { guard " + guard + "; }; }\n";
        model = chain.model.text();
        r = check(model, query, seed, options);
        parts = sections(r.out);
        if (r.status != 0 || parts.size() != 1 || answer(parts[0]) != 1) {
            ADD_FAILURE() << "G does not leave G1\n" << seen << "\n" << report(seed, model, query, r);
            return;
        }
        const auto left = momentOf(trace(parts[0]), "G.G1->G.G2");
        const double band = 2 * std::max(1e-14, ulpOf(end) / 2) + 2 * ulpOf(end);
        EXPECT_TRUE(left && *left >= *o.moment - band && *left <= end + band)
            << "G leaves at " << (left ? show(*left) : "no moment") << ", the window is [" << show(*o.moment) << ", "
            << show(end) << "]: " << seen << "\n" << report(seed, model, query, r);
        ++plain;
    });
    // Most models spawn; enough sends are checked either way, and few are left to the band a
    // strict start leaves.
    EXPECT_GT(spawned, 3 * count / 4);
    EXPECT_GT(urgentMoments, count / 3);
    EXPECT_GE(urgentNever, count / 20);
    EXPECT_GT(plain, count / 6);
    EXPECT_LT(skipped, (urgentMoments + urgentNever) / 4 + 1);
}

// The run's time bound, and a bound on one of its clocks at any rate, are tested by the rule of
// every clock bound: the run never sees its clock past the bound, and it ends at the last moment
// it can reach at which the bound holds, where a goal that the clock is at the bound is met when
// the clock is within its tolerance of it.
TEST_F(ExactMoments, TheRunBoundIsMetAsEveryClockBoundIs)
{
    const uint32_t base = firstSeed() + 400000;
    int clockBounds = 0;
    forEachChain(base, 60, 20, [](Random& random, bool fine) {
        ChainShape shape;
        shape.fine = fine;
        shape.phases = fine ? random.range(1, 3) : random.range(1, 4);
        return shape;
    }, [&](uint32_t seed, Random& random, bool fine, Chain& chain) {
        const ChainRun lines = linesAt(chain);
        const Stepping stepping = fineStepOptions(random, fine);
        const double entry = chain.entry.convert_to<double>();
        const Moments reachable(entry, inFineSteps(chain.model) ? stepping.step : 0);
        // The run ends at the last moment it can reach at which its bound holds; a goal `>=` the
        // bound is met there if the clock is within its tolerance of the bound.
        const auto reachesBound = [&](size_t line, const Rational& bound, double last) {
            const auto end = reachable.last(entry, last);
            if (!end.moment) {
                return -1;
            }
            const Rational v = lines.reading(line, exact(*end.moment));
            return bound - v <= tolerance(lines.line(line).rate, *end.moment) ? 1 : 0;
        };
        const std::string b = std::to_string(chain.bound);
        std::string queries = "Pr[<=" + b + "](<> t > " + b + ")\nPr[<=" + b + "]([] t <= " + b + ")\nPr[<=" + b +
                              "](<> t >= " + b + ")\nPr[<=" + b + "](<> t == " + b + ")\n";
        const int timeMet = reachesBound(0, chain.bound, static_cast<double>(chain.bound));
        std::vector<int> expected = {0, 1, timeMet, timeMet};
        for (int c = 1; c < clockCount; ++c) {
            const Rational rate = chain.finalRates[c];
            const Rational start = lines.reading(c, chain.entry);
            if (rate <= 0) {
                continue;
            }
            const double above = std::max(chain.highest[c], start).convert_to<double>();
            const int64_t h = static_cast<int64_t>(std::ceil(above)) + random.range(1, 4);
            if (h > static_cast<int64_t>(largestBound) || (Rational(h) - start) / rate > (fine ? 10 : 100)) {
                continue;
            }
            // The last double at which the clock is within its bound.
            uint64_t lo = std::bit_cast<uint64_t>(entry);
            uint64_t hi = std::bit_cast<uint64_t>((chain.entry + (Rational(h) - start) / rate + 1).convert_to<double>());
            const auto within = [&](uint64_t m) {
                const double at = std::bit_cast<double>(m);
                return lines.reading(c, exact(at)) - h <= tolerance(rate, at);
            };
            while (hi - lo > 1) {
                const uint64_t mid = lo + (hi - lo) / 2;
                (within(mid) ? lo : hi) = mid;
            }
            const int met = reachesBound(static_cast<size_t>(c), h, std::bit_cast<double>(lo));
            const std::string run = "Pr[" + std::string(clockNames[c]) + " <= " + std::to_string(h) + "]";
            const std::string name = clockNames[c];
            const std::string hs = std::to_string(h);
            queries += run + "(<> " + name + " > " + hs + ")\n" + run + "([] " + name + " <= " + hs + ")\n" + run +
                       "(<> " + name + " >= " + hs + ")\n" + run + "(<> " + name + " == " + hs + ")\n";
            expected.insert(expected.end(), {0, 1, met, met});
            ++clockBounds;
        }
        std::vector<std::string> options = {"-E", "0.45"};
        options.insert(options.end(), stepping.options.begin(), stepping.options.end());
        expectAnswers(chain.model.text(), queries, seed, options, expected);
    });
    EXPECT_GT(clockBounds, 0);
}

// A location whose invariant is strict on the side where its edge's guard is not (`x < K` before
// `x >= K`, or `x <= K` before `x > K`), at rates 1, 3, 7 (2.5, 0.1), reached at any magnitude:
// no moment has both, and the run is reported time-locked. Where the invariant is not strict, the
// run stops at the last double at which it holds.
TEST_F(ExactMoments, AStrictBoundBeforeItsOppositeLeavesNoMoment)
{
    const uint32_t base = firstSeed() + 600000;
    forEachChain(base, 80, 24, [](Random& random, bool fine) {
        ChainShape shape;
        shape.fine = fine;
        shape.phases = fine ? random.range(1, 3) : random.range(1, 4);
        shape.timeLock = true;
        return shape;
    }, [&](uint32_t seed, Random& random, bool fine, Chain& chain) {
        const std::string model = chain.model.text();
        const std::string queries = "Pr[<=" + std::to_string(chain.bound) + "](<> P.F)\n";
        std::vector<std::string> options = {"-E", "0.45"};
        const Stepping stepping = fineStepOptions(random, fine);
        options.insert(options.end(), stepping.options.begin(), stepping.options.end());
        const RunResult r = check(model, queries, seed, options);
        EXPECT_EQ(r.status, 1) << report(seed, model, queries, r);
        EXPECT_NE(r.out.find(" -- Aborted."), std::string::npos) << report(seed, model, queries, r);
        EXPECT_NE(r.out.find("is time-locked."), std::string::npos) << report(seed, model, queries, r);
        const ChainLocation& last = chain.model.locations[chain.model.locations.size() - 2];
        // The moment of the state printed before "is time-locked.".
        const size_t locked = r.out.find("is time-locked.");
        const size_t time = locked == std::string::npos ? locked : r.out.rfind("#time=", locked);
        if (time == std::string::npos) {
            ADD_FAILURE() << "no time-locked state\n" << report(seed, model, queries, r);
            return;
        }
        const double at = std::strtod(r.out.c_str() + time + 6, nullptr);
        const ChainRun lines = linesAt(chain, chain.model.locations.size() - 2);
        const double entry = chain.entry.convert_to<double>();
        const size_t driver = static_cast<size_t>(last.driver);
        if (last.strictInvariant) {
            // The process may wait until 1e-9 before the crossing. A bound is tested on the double
            // of its limit, which lies within the time tolerance of the number as written.
            const Rational crossing = chain.lockCrossing;
            const Rational slack = 4 * exact(ulpOf(at)) + std::max(exact(1e-14), exact(ulpOf(at)) / 2);
            EXPECT_TRUE(exact(at) <= crossing && exact(at) >= crossing - exact(1e-9) - slack)
                << "time-locked at " << show(at) << ", the clock meets its limit at " << show(crossing) << "\n"
                << report(seed, model, queries, r);
            return;
        }
        // Where the invariant is not strict, the run waits to a moment it can reach at which
        // the clock is within its bound and no earlier than the time tolerance before the
        // crossing: the moment nearest to the crossing, or the last within the bound.
        uint64_t lo = std::bit_cast<uint64_t>(entry);
        uint64_t hi = std::bit_cast<uint64_t>((chain.lockCrossing + 1).convert_to<double>());
        const auto within = [&](uint64_t b) {
            const double t = std::bit_cast<double>(b);
            return lines.reading(driver, exact(t)) - valueOf(last.limit) <= tolerance(lines.line(driver).rate, t);
        };
        while (hi - lo > 1) {
            const uint64_t mid = lo + (hi - lo) / 2;
            (within(mid) ? lo : hi) = mid;
        }
        const Moments reachable(entry, inFineSteps(chain.model) ? stepping.step : 0);
        const auto expected = reachable.last(entry, std::bit_cast<double>(lo));
        const Rational band = std::max(exact(1e-14), exact(ulpOf(at)) / 2);
        EXPECT_TRUE(expected.moment && at <= *expected.moment && within(std::bit_cast<uint64_t>(at)) &&
                    exact(at) >= chain.lockCrossing - band)
            << "time-locked at " << show(at) << ", expected by " << (expected.moment ? show(*expected.moment) : "?")
            << "; the clock meets its limit at " << show(chain.lockCrossing) << "\n"
            << report(seed, model, queries, r);
    });
}

// A clock set from another clock plus a number (`y = x + 1`, `y = x + 0.1`, `y = x * 1`,
// `y = fabs(x)`, `y = x`, ...) at any magnitude, after which both move at one rate through every
// later location and rate change: their difference is exactly that number, never above or below.
TEST_F(ExactMoments, AClockSetFromAnotherStaysExactlyItsNumberAway)
{
    const uint32_t base = firstSeed() + 800000;
    forEachChain(base, 80, 24, [](Random& random, bool fine) {
        ChainShape shape;
        shape.fine = fine;
        shape.phases = fine ? random.range(1, 3) : random.range(1, 5);
        shape.copy = true;
        return shape;
    }, [&](uint32_t seed, Random& random, bool fine, Chain& chain) {
        const std::string d =
            std::string(clockNames[chain.copyTarget]) + " - " + clockNames[chain.copySource];
        const std::string b = "Pr[<=" + std::to_string(chain.bound) + "]";
        const std::string n = chain.copyNumber;
        const std::string queries = b + "(<> P.F)\n" + b + "(<> copied && " + d + " > " + n + ")\n" + b +
                                    "(<> copied && " + d + " < " + n + ")\n" + b + "([] !copied || " + d +
                                    " == " + n + ")\n";
        const std::vector<int> expected = {1, 0, 0, 1};
        std::vector<std::string> options = {"-E", "0.45"};
        const Stepping stepping = fineStepOptions(random, fine);
        options.insert(options.end(), stepping.options.begin(), stepping.options.end());
        expectAnswers(chain.model.text(), queries, seed, options, expected);
    });
}

// A clock z set from a clock x plus a number, written x + c, c + x, x - c or x + d (d a double
// variable), with x at rate 1, 3 or 2.5 until then: z - x is exactly the number from then on. At
// the moments 1, 513 and 39607283 x + 0.3 is no double, and from 513 on its rounding lies more
// than 1e-14 from it; every sum with 0.5 is a double. (2.5 is not whole: its runs go in fine
// steps, too many to reach 39607283.)
TEST_F(ExactMoments, AClockSetFromAnotherPlusANumberIsThatNumberAwayWhereTheSumIsNoDouble)
{
    struct Form
    {
        const char* assignment;  // %s: the number
        const char* difference;  // z - x, %s: the number
        bool variable;           // the number is the value of d
    };
    const Form forms[] = {
        {"x + %s", "%s", false}, {"%s + x", "%s", false}, {"x - %s", "-%s", false}, {"x + d", "%s", true}};
    const std::pair<const char*, std::vector<int64_t>> rates[] = {
        {"1", {1, 513, 39607283}}, {"3", {1, 513, 39607283}}, {"2.5", {1, 513}}};
    const auto fill = [](const char* pattern, const char* number) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, pattern, number);
        return std::string(buffer);
    };
    for (const char* number : {"0.3", "0.5"}) {
        for (const auto& [rate, moments] : rates) {
            for (const int64_t at : moments) {
                for (const Form& form : forms) {
                    const std::string assignment = form.variable ? form.assignment : fill(form.assignment, number);
                    const std::string n = fill(form.difference, number);
                    const std::string a = std::to_string(at);
                    const std::string end = std::to_string(at + 3);
                    const std::string variable = form.variable ? "double d = " + std::string(number) + "; " : "";
                    const std::string model =
                        "clock t, x, z; " + variable + "bool copied = false;\n"
                        "process P() { state L0 { x' == " + rate + " && t <= " + a + " }, L1 { t <= " + end +
                        " }, F; init L0;\n"
                        "  trans L0 -> L1 { guard t >= " + a + "; assign z = " + assignment +
                        ", copied = true; },\n"
                        "    L1 -> F { guard t >= " + end + "; }; }\n"
                        "system P;\n";
                    const std::string b = "Pr[<=" + std::to_string(at + 5) + "]";
                    const std::string queries = b + "(<> P.F)\n" + b + "(<> copied && z - x < " + n + ")\n" + b +
                                                "(<> copied && z - x > " + n + ")\n" + b + "([] !copied || z - x == " +
                                                n + ")\n";
                    const std::vector<int> expected = {1, 0, 0, 1};
                    expectAnswers(model, queries, 1, {"-E", "0.45"}, expected);
                }
            }
        }
    }
}

namespace {

// A process of a race: it sets its clock y when the never reset clock x reaches `start`, then
// goes through stages, each left when y, at the stage's rate and set to 0 on entry, reaches its
// limit; the last sets `first` to the process's number unless another did.
struct Racer
{
    std::string start;
    std::vector<std::pair<std::string, std::string>> stages;  // rate, limit
};

std::string raceText(const std::vector<Racer>& racers)
{
    std::string s = "clock x; int first = 0;\n";
    std::string system;
    for (size_t i = 0; i < racers.size(); ++i) {
        const Racer& r = racers[i];
        const std::string id = std::to_string(i + 1);
        s += "process Q" + id + "() { clock y; state S { x <= " + r.start + " }";
        for (size_t k = 0; k < r.stages.size(); ++k) {
            const auto& [rate, limit] = r.stages[k];
            s += ", A" + std::to_string(k) + " { " + (rate == "1" ? "" : "y' == " + rate + " && ") + "y <= " + limit +
                 " }";
        }
        s += ", D; init S;\n  trans S -> A0 { guard x >= " + r.start + "; assign y = 0; }";
        for (size_t k = 0; k < r.stages.size(); ++k) {
            const bool last = k + 1 == r.stages.size();
            s += ", A" + std::to_string(k) + " -> " + (last ? "D" : "A" + std::to_string(k + 1)) + " { guard y >= " +
                 r.stages[k].second + "; assign " + (last ? "first = (first == 0 ? " + id + " : first)" : "y = 0") +
                 "; }";
        }
        s += "; }\n";
        system += (i == 0 ? "" : ", ") + std::string("Q") + id;
    }
    return s + "system " + system + ";\n";
}

struct Finish
{
    Rational unrounded;  // where the racer would finish if no event were rounded to a double
    std::optional<double> moment;  // the double it finishes at; none where an event may take two
};

// Each stage ends at the exact moment its clock meets its limit and the next starts there.
Finish finishOf(const Racer& r)
{
    Rational unrounded = valueOf(r.start);
    double moment = unrounded.convert_to<double>();
    for (const auto& [rate, limit] : r.stages) {
        unrounded += valueOf(limit) / valueOf(rate);
        const Nearest n = forcedMoments(unrounded);
        if (!n.single()) {
            return {unrounded, std::nullopt};
        }
        moment = n.low;
    }
    return {unrounded, moment};
}

// Racers at a whole magnitude whose exact finishing moments are one rational, made of stages at
// rates 1, 2, 3, 7 with whole limits (a few one limit off): rounding each stage's end to a double
// may part them or not.
std::vector<Racer> wholeRace(Random& random)
{
    const int64_t k = random.magnitude(64);
    const int count = random.range(2, 4);
    const std::vector<int> rates = {1, 2, 3, 7};
    for (;;) {
        const int den = random.pick<int>({1, 2, 3, 4, 7, 21});
        const Rational target = Rational(random.range(4, 8)) + Rational(random.range(0, den - 1), den);
        std::vector<Racer> racers;
        for (int attempt = 0; attempt < 200 && static_cast<int>(racers.size()) < count; ++attempt) {
            Racer r;
            const int a = random.range(0, 2);
            r.start = std::to_string(k + a);
            Rational rest = target - a;
            const int stages = random.range(1, 3);
            bool whole = true;
            for (int s = 0; s < stages && whole; ++s) {
                if (s + 1 < stages) {
                    const int rate = random.pick(rates);
                    const int most = static_cast<int>(std::floor((rate * (rest - 1)).convert_to<double>()));
                    if (most < 1) {
                        whole = false;
                        break;
                    }
                    const int c = random.range(1, most);
                    rest -= Rational(c, rate);
                    r.stages.emplace_back(std::to_string(rate), std::to_string(c));
                    continue;
                }
                whole = false;
                for (const int rate : {random.pick(rates), 1, 2, 3, 7}) {
                    const Rational c = rate * rest;
                    if (denominator(c) == 1 && c > 0) {
                        int64_t limit = static_cast<int64_t>(numerator(c));
                        if (random.chance(15)) {
                            limit += limit > 1 && random.chance(50) ? -1 : 1;
                        }
                        r.stages.emplace_back(std::to_string(rate), std::to_string(limit));
                        whole = true;
                        break;
                    }
                }
            }
            if (whole) {
                racers.push_back(r);
            }
        }
        if (static_cast<int>(racers.size()) == count) {
            return racers;
        }
    }
}

std::string decimalText(const Rational& q);

// Racers that set their clock at a decimal moment and finish after a decimal limit, at rates 1,
// 2, 2.5 and 0.1, all at one decimal moment: whether the doubles of their ends coincide depends
// on how each decimal rounds. Now and then one limit is written 1e-16 above or below, so that
// its racer finishes a little after or before the others, mostly at the same double.
std::vector<Racer> decimalRace(Random& random)
{
    const int target = random.range(8, 20);  // in tenths
    const int count = random.range(2, 4);
    std::vector<Racer> racers;
    for (int i = 0; i < count; ++i) {
        Racer r;
        const int start = random.range(1, target - 3);
        const int rest = target - start;
        r.start = decimal(start, 1);
        const std::string rate = random.pick<std::string>({"1", "1", "2", "2.5", "0.1"});
        if (rate == "1") {
            r.stages.emplace_back(rate, decimal(rest, 1));
        } else if (rate == "2") {
            r.stages.emplace_back(rate, decimal(2 * rest, 1));
        } else if (rate == "2.5") {
            r.stages.emplace_back(rate, decimal(25 * rest, 2));
        } else {
            r.stages.emplace_back(rate, decimal(rest, 2));
        }
        racers.push_back(r);
    }
    if (random.chance(50)) {
        std::string& limit = racers[static_cast<size_t>(random.range(0, count - 1))].stages.back().second;
        const Rational shift = Rational(random.chance(50) ? 1 : -1, cpp_int(10000000000000000));
        const std::string shifted = decimalText(valueOf(limit) + shift);
        // A limit whose double is whole is that whole number (see the README).
        const double rounded = std::strtod(shifted.c_str(), nullptr);
        if (rounded != std::floor(rounded)) {
            limit = shifted;
        }
    }
    return racers;
}

}  // namespace

// Processes forced to act at one exact moment, at whole magnitudes up to 2^30 and at decimal
// moments, after stages at rates whose ends no double names (each next stage starting at the
// exact end of the one before): those whose ends are one exact moment, in the numbers the model
// writes, act first in equal shares (within 0.1 over the runs), whatever doubles their ends round
// to; one whose exact end comes before every other's always acts first, also where their ends round
// to one double. Races in which an end could take either of two doubles are not made.
TEST_F(ExactMoments, ProcessesDueAtOneDoubleMomentActFirstInEqualShares)
{
    const uint32_t base = firstSeed() + 1000000;
    int ties = 0, orderedAtOneDouble = 0;
    for (const bool decimals : {false, true}) {
        const int count = models(30);
        for (int i = 0; i < count; ++i) {
            const uint32_t seed = base + static_cast<uint32_t>(i) + (decimals ? 100000 : 0);
            Random random(seed);
            std::vector<Racer> racers;
            std::vector<Finish> ends;
            for (bool settled = false; !settled;) {
                racers = decimals ? decimalRace(random) : wholeRace(random);
                ends.clear();
                settled = true;
                for (const Racer& r : racers) {
                    ends.push_back(finishOf(r));
                    settled = settled && ends.back().moment.has_value();
                }
            }
            size_t first = 0;
            double latest = 0;
            for (size_t k = 0; k < ends.size(); ++k) {
                latest = std::max(latest, *ends[k].moment);
                if (ends[k].unrounded < ends[first].unrounded) {
                    first = k;
                }
            }
            const double earliest = *ends[first].moment;
            // A process due within the time tolerance of the earliest, at another double, is at
            // its limit when the earliest acts: whether it ties is left out (see the cases where
            // the program differs from the rules).
            const double together = std::max(1e-14, ulpOf(earliest) / 2);
            std::vector<size_t> group;
            bool nearTie = false;
            for (size_t k = 0; k < ends.size(); ++k) {
                if (ends[k].unrounded == ends[first].unrounded) {
                    group.push_back(k);
                } else if (*ends[k].moment != earliest && std::fabs(*ends[k].moment - earliest) <= together) {
                    nearTie = true;
                }
            }
            if (nearTie) {
                continue;
            }
            if (group.size() > 1) {
                ++ties;
            }
            for (size_t k = 0; k < ends.size(); ++k) {
                orderedAtOneDouble += *ends[k].moment == earliest && ends[k].unrounded != ends[first].unrounded ? 1 : 0;
            }
            const std::string model = raceText(racers);
            const std::string bound = std::to_string(static_cast<int64_t>(std::ceil(latest)) + 1);
            std::string queries;
            for (size_t k = 0; k < racers.size(); ++k) {
                queries += "E[<=" + bound + "; " + std::to_string(raceRuns) + "](max: first == " +
                           std::to_string(k + 1) + ")\n";
            }
            std::vector<std::string> options;
            if (decimals) {
                options = {"-D", random.pick<std::string>({"0.5", "0.25"})};
            }
            const RunResult r = check(model, queries, seed, options);
            const auto parts = sections(r.out);
            if (r.status != 0 || parts.size() != racers.size()) {
                ADD_FAILURE() << "not every query is answered\n" << report(seed, model, queries, r);
                continue;
            }
            std::string listing;
            for (size_t k = 0; k < ends.size(); ++k) {
                listing += "Q" + std::to_string(k + 1) + " ends at " + show(*ends[k].moment) + " (exactly " +
                         show(ends[k].unrounded) + ")\n";
            }
            for (size_t k = 0; k < racers.size(); ++k) {
                const auto share = expectedValue(parts[k]);
                ASSERT_TRUE(share.has_value()) << report(seed, model, queries, r);
                const bool inGroup = std::find(group.begin(), group.end(), k) != group.end();
                const std::string context =
                    "Q" + std::to_string(k + 1) + "\n" + listing + report(seed, model, queries, r);
                if (!inGroup) {
                    EXPECT_EQ(*share, 0.0) << context;
                } else if (group.size() == 1) {
                    EXPECT_EQ(*share, 1.0) << context;
                } else {
                    EXPECT_NEAR(*share, 1.0 / static_cast<double>(group.size()), 0.1) << context;
                }
            }
        }
    }
    EXPECT_GT(ties, 0);
    EXPECT_GT(orderedAtOneDouble, 0);
}

namespace {

// The exact value of a decimal literal ("0.03" is 3/100), and the decimal text of a rational
// whose expansion ends ("0.105").
Rational decimalValue(const std::string& text)
{
    const size_t dot = text.find('.');
    std::string digits = dot == std::string::npos ? text : text.substr(0, dot) + text.substr(dot + 1);
    const auto places = static_cast<unsigned>(dot == std::string::npos ? 0 : text.size() - dot - 1);
    // Leading zeros would make the digits octal.
    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
    return Rational(cpp_int(digits)) / Rational(boost::multiprecision::pow(cpp_int(10), places));
}

std::string decimalText(const Rational& q)
{
    Rational scaled = q;
    size_t places = 0;
    for (; denominator(scaled) != 1; ++places) {
        scaled *= 10;
    }
    std::string digits = numerator(scaled).str();
    if (places == 0) {
        return digits;
    }
    while (digits.size() <= places) {
        digits = "0" + digits;
    }
    return digits.substr(0, digits.size() - places) + "." + digits.substr(digits.size() - places);
}

// A process that waits in S until a moment drawn in [first, first + 1], resets x there, and then
// sends on an urgent broadcast channel whenever x reaches its bound (`x >= C` or `x > C`, with a
// C that is not whole, so that the guard is tested where each fine step ends), resetting x, for
// `sends` sends; then it waits in B a moment drawn in [1, 2] and resets x again. Zero-time sends
// leave the chain of fine steps from the reset going; each wait in S or B starts a new one. Each
// send records the moment (tf), x (xf), and, in dev, the most the time since the reset has been
// from the number of sends since then times `period`.
struct ResetCycle
{
    std::string step;  // the discretisation step, as -D gets it
    std::string rate;  // x's rate in A
    std::string bound;
    bool strict = false;
    int64_t first = 1;
    int sends = 1;
    bool invariant = false;  // A bounds x, well above the guard's bound
    std::string period = "1";

    double grid() const { return std::strtod(step.c_str(), nullptr); }

    std::string text() const
    {
        const std::string guard = std::string("x ") + (strict ? "> " : ">= ") + bound;
        const std::string dev = "fabs(t - tr - c * " + period + ")";
        const std::string record =
            "tf = t, xf = x, c = c + 1, n = n + 1, dev = (" + dev + " > dev ? " + dev + " : dev), x = 0";
        std::vector<std::string> parts;
        if (rate != "1") {
            parts.push_back("x' == " + rate);
        }
        if (invariant) {
            const auto above = static_cast<int64_t>(std::floor(valueOf(bound).convert_to<double>())) + 2;
            parts.push_back("x <= " + std::to_string(above));
        }
        std::string a = "A";
        for (size_t k = 0; k < parts.size(); ++k) {
            a += (k == 0 ? " { " : " && ") + parts[k];
        }
        a += parts.empty() ? "" : " }";
        const std::string last = std::to_string(sends - 1);
        return "clock t, x, y; int c = 0; int n = 0; double tr = -1.0, tf = -1.0, xf = -1.0, dev = 0.0;\n"
               "urgent broadcast chan u;\n"
               "process P() { state S { y <= " + std::to_string(first + 1) + " }, " + a + ", B { y <= 2 }; init S;\n"
               "  trans S -> A { guard y >= " + std::to_string(first) + "; assign x = 0, tr = t, c = 0; },\n"
               "    B -> A { guard y >= 1; assign x = 0, tr = t, c = 0; },\n"
               "    A -> A { guard c < " + last + " && " + guard + "; sync u!; assign " + record + "; },\n"
               "    A -> B { guard c == " + last + " && " + guard + "; sync u!; assign " + record + ", y = 0; }; }\n"
               "system P;\n";
    }

    // The step after a reset at which the guard first holds however the moments round: x after k
    // steps of the grid at its rate, give or take the rate times `slack`, against the bound with a
    // tolerance of the rate times anything from 1e-14 to max(1e-14, `tolerance`). None where some
    // step may or may not meet the guard.
    std::optional<int64_t> settledStep(const Rational& slack, const Rational& tolerance) const
    {
        const Rational r = valueOf(rate), c = valueOf(bound);
        const Rational least = r * exact(1e-14), most = r * std::max(exact(1e-14), tolerance);
        for (int64_t k = 1; k < 100000; ++k) {
            const Rational x = r * exact(grid()) * k;
            const Rational low = x - r * slack - c, high = x + r * slack - c;
            const bool always = strict ? low > most : low >= -least;
            const bool never = strict ? high <= least : high < -most;
            if (always) {
                return k;
            }
            if (!never) {
                return std::nullopt;
            }
        }
        return std::nullopt;
    }
};

ResetCycle makeResetCycle(Random& random)
{
    ResetCycle cycle;
    cycle.step = random.pick<std::string>({"0.01", "0.1", "0.05", "0.03", "0.001"});
    cycle.rate = random.pick<std::string>({"1", "1", "1", "2", "0.5"});
    const Rational written = decimalValue(cycle.step) * decimalValue(cycle.rate);  // x per step, as written
    const Rational run = exact(cycle.grid()) * valueOf(cycle.rate);                // as the run goes
    const int most = cycle.step == "0.001" ? 300 : cycle.step == "0.01" ? 200 : 30;
    do {
        const int steps = random.range(2, most);
        switch (random.range(0, 3)) {
        case 0:  // a whole number of steps as written: 1.5 with steps of 0.01
            cycle.bound = decimalText(written * steps);
            break;
        case 1: {  // between two steps' ends
            const Rational part =
                random.pick<Rational>({Rational(1, 2), Rational(1, 4), Rational(3, 4), Rational(1, 10)});
            cycle.bound = decimalText(written * (steps - part));
            break;
        }
        case 2: {  // a few doubles around x after that many steps
            double c = nearest(run * steps).low;
            for (int k = random.range(-3, 3); k != 0; k += k > 0 ? -1 : 1) {
                c = std::nextafter(c, k > 0 ? INFINITY : -INFINITY);
            }
            cycle.bound = literal(c);
            break;
        }
        default:  // just within or just past the 1e-14 a bound is met within
            const double off = random.pick<double>({5e-15, -5e-15, 2e-14, -2e-14});
            cycle.bound = literal(nearest(run * steps + exact(off)).low);
            break;
        }
    } while (denominator(valueOf(cycle.bound)) == 1);  // a whole bound is no guard of fine steps
    cycle.strict = random.chance(40);
    // A rate that is not whole makes every step of the run fine, the wait in S too: a short one.
    cycle.first = cycle.rate == "0.5" ? random.decades(1) : random.decades(4);
    cycle.sends = random.range(1, 4);
    cycle.invariant = random.chance(30);
    return cycle;
}

// Follows a printed run of a reset cycle: each send comes at the first end of a fine step, in the
// chain that began where x was last reset from S or B, at which the guard holds by the rule of
// every clock bound; before it x reads the double nearest its exact reading, and after it tf and
// xf hold the moment and that reading. The first discrepancy, or an empty text. `fragile` is set
// where a bound lies within the precision of the program's lines of a moment.
std::string followResets(const ResetCycle& cycle, const std::vector<TraceStep>& steps, int& sent, bool& fragile)
{
    const Rational rate = valueOf(cycle.rate), bound = valueOf(cycle.bound);
    std::optional<StepEnds> chain;
    size_t resetStep = 0;  // where in the chain x was last reset
    double reset = 0;
    std::optional<TraceState> before;
    std::optional<std::pair<double, std::string>> recorded;  // the last send's moment and x
    const auto reading = [&](double m) { return rate * (exact(m) - exact(reset)); };
    const auto holds = [&](double m) {
        const Rational over = reading(m) - bound;
        const Rational tolerance = rate * std::max(exact(1e-14), exact(ulpOf(m)) / 2);
        const Rational margin = cycle.strict ? Rational(over - tolerance) : Rational(over + tolerance);
        if (abs(margin) <= std::max<Rational>(abs(bound), 1) * power2(-85)) {
            fragile = true;
        }
        return cycle.strict ? margin > 0 : margin >= 0;
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        const TraceStep& step = steps[i];
        if (step.kind == TraceStep::State) {
            const TraceState& s = step.state;
            if (recorded) {
                if (std::strtod(s.variable("tf").c_str(), nullptr) != recorded->first ||
                    s.variable("xf") != recorded->second) {
                    return "after the send at " + show(recorded->first) + " with x = " + recorded->second +
                           ", tf = " + s.variable("tf") + " and xf = " + s.variable("xf");
                }
                recorded.reset();
            }
            before = s;
            continue;
        }
        if (step.kind != TraceStep::Transition) {
            continue;
        }
        if (!before) {
            return "a transition before the first state: " + step.text;
        }
        const double m = before->time;
        if (step.text.rfind("P.S->P.A", 0) == 0 || step.text.rfind("P.B->P.A", 0) == 0) {
            chain.emplace(m, cycle.grid());
            resetStep = 0;
            reset = m;
            continue;
        }
        if (step.text.rfind("P.A->", 0) != 0 || !chain) {
            return "an unexpected transition at " + show(m) + ": " + step.text;
        }
        for (size_t k = resetStep + 1;; ++k) {
            const Nearest end = (*chain)[k];
            bool always = true, here = false;
            for (const double e : {end.low, end.high}) {
                const bool h = holds(e);
                always = always && h;
                here = here || (h && e == m);
            }
            if (here) {
                resetStep = k;
                break;
            }
            if (always || end.low > m) {
                std::ostringstream problem;
                problem << "sends at " << show(m) << " with x = " << show(reading(m)) << ", but the guard first holds "
                        << k - resetStep << " steps after the reset at " << show(reset) << ", at step " << k
                        << " of the chain from " << show((*chain)[0].low) << ", which ends at " << show(end.low);
                if (!end.single()) {
                    problem << " or " << show(end.high);
                }
                problem << ", where x is " << show(reading(end.low));
                return problem.str();
            }
        }
        std::string x;
        for (const auto& [name, value] : before->clocks) {
            x = name == "x" ? value : x;
        }
        if (!nearest(reading(m)).has(std::strtod(x.c_str(), nullptr))) {
            return "x reads " + x + " at " + show(m) + ", but its exact reading is " + show(reading(m));
        }
        recorded = {m, x};
        reset = m;
        ++sent;
    }
    return "";
}

}  // namespace

// A clock reset at a moment drawn at random, from about 1 to 1e4, and an urgent send guarded by
// a bound on it that is not whole (`x >= 1.5`, `x > 0.105`, at rates 1, 2 and 0.5), tested where
// each fine step ends, with steps of 0.01, 0.1, 0.05, 0.03 and 0.001: bounds that the steps meet
// exactly as written, bounds between two steps' ends, a few doubles around where a step ends, and
// just within and just past the 1e-14 a bound is met within. The steps from the reset make a
// chain whose k-th step ends at the double nearest the reset plus k steps, however many sends
// (which take no time) came in between: in the printed run, each send comes at the first end of
// a step of its chain at which the guard holds by the rule of every clock bound. Where that step
// cannot depend on how the moments round, long runs of many resets and sends are checked, too:
// every send reads x after that many steps, and the time from a reset to each send stays within a
// few roundings of the number of sends times their period: the steps do not drift.
TEST_F(ExactMoments, FineStepsFromARandomResetMeetAGuardWhereTheirChainNamesIt)
{
    const uint32_t base = firstSeed() + 1400000;
    int sent = 0, fragileModels = 0, longRuns = 0;
    const int count = models(80);
    for (int i = 0; i < count; ++i) {
        const uint32_t seed = base + static_cast<uint32_t>(i);
        Random random(seed);
        ResetCycle cycle = makeResetCycle(random);
        const double g = cycle.grid();
        const Rational perStep = exact(g) * valueOf(cycle.rate);
        const int64_t stepsToBound =
            static_cast<int64_t>(std::ceil((valueOf(cycle.bound) / perStep).convert_to<double>())) + 1;
        const double visit = static_cast<double>(cycle.sends * (stepsToBound + 1)) * g + 2;

        // The printed run: three visits to A.
        const int64_t traceBound = cycle.first + 1 + static_cast<int64_t>(std::ceil(3 * visit)) + 1;
        const int sends = 3 * cycle.sends;
        const std::string model = cycle.text();
        const std::string traceQuery =
            "Pr[<=" + std::to_string(traceBound) + "](<> n == " + std::to_string(sends) + ")\n";
        const RunResult r = check(model, traceQuery, seed, {"-t0", "-E", "0.45", "-D", cycle.step});
        const auto parts = sections(r.out);
        if (r.status != 0 || parts.size() != 1 || answer(parts[0]) != 1) {
            ADD_FAILURE() << "the run does not make " << sends << " sends\n" << report(seed, model, traceQuery, r);
            continue;
        }
        bool fragile = false;
        int seen = 0;
        const std::string problem = followResets(cycle, trace(parts[0]), seen, fragile);
        if (fragile) {
            ++fragileModels;
            continue;
        }
        EXPECT_EQ(problem, "") << report(seed, model, traceQuery, r);
        if (problem.empty()) {
            EXPECT_EQ(seen, sends) << report(seed, model, traceQuery, r);
        }
        sent += seen;

        // A long run, where the step of each send does not depend on the rounding of the moments:
        // each lies within half an ulp of the run's largest moment of the one its chain names.
        const int visits = random.range(4, 10);
        const int64_t longBound = cycle.first + 1 + static_cast<int64_t>(std::ceil(visits * visit)) + 1;
        const double largest = static_cast<double>(longBound) + 1;
        const auto settled = cycle.settledStep(exact(ulpOf(largest)), exact(ulpOf(largest)) / 2);
        if (!settled) {
            continue;
        }
        const double period = nearest(exact(g) * *settled).low;
        cycle.period = literal(period);
        const double x = nearest(perStep * *settled).low;
        const double drift = 4 * ulpOf(largest) + 2 * cycle.sends * ulpOf(period);
        const std::string b = "Pr[<=" + std::to_string(longBound) + "]";
        const std::string queries = b + "(<> n >= " + std::to_string(visits * cycle.sends) + ")\n" + b +
                                    "(<> n > 0 && fabs(xf - " + literal(x) + ") > " +
                                    literal(nearest(perStep / 4).low) + ")\n" + b + "(<> dev > " + literal(drift) +
                                    ")\n";
        expectAnswers(cycle.text(), queries, seed, {"-E", "0.45", "-D", cycle.step}, {1, 0, 0});
        ++longRuns;
    }
    EXPECT_GT(sent, 3 * count);
    EXPECT_LT(fragileModels, count / 4 + 1);
    EXPECT_GT(longRuns, count / 3);
}

// Cases the reference found where the rules are easy to get wrong and the generated models leave
// them out: limits met halfway between two doubles, a strict bound crossed just before the other
// part of a disjunction holds, a sum over processes as one is spawned. Each comes with what the
// rules give and why.
TEST_F(ExactMoments, CasesTheGeneratedModelsLeaveOut)
{
    struct Case
    {
        const char* name;
        const char* model;
        const char* query;
        std::vector<std::string> options;
        double expected;  // the estimate's answer (1 or 0), or the expected value of an E query
    };
    const Case cases[] = {
        {"a sum over processes as a process is spawned: at 2 the sum is 2.5 and moves at 5, so it is "
         "within 5 * ulp(2) / 2 of 2.4999999999999991",
         "dynamic W();\nclock t;\nprocess W() { clock v; state S { v' == 2.5 }; init S; }\n"
         "process P() { state L0 { t <= 1 }, L1 { t <= 2 }, F; init L0;\n"
         "  trans L0 -> L1 { guard t >= 1; assign spawn W(); }, L1 -> F { guard t >= 2; assign spawn W(); }; }\n"
         "system P;\n",
         "Pr[<=3](<> P.F && (sum (w : W) w.v) <= 2.4999999999999991)", {}, 1},
        {"a disjunction whose first part is a strict bound crossed just before the second part holds: "
         "at 5 both parts hold",
         "clock t, x;\nprocess P() { state A; init A; }\nsystem P;\n",
         "Pr[<=5](<> t > 4.999999999999999 || x >= 5)", {}, 1},
        {"a decimal limit met halfway between two doubles (0.1 + 0.05): both satisfy the guard and the "
         "invariant, and the run goes on",
         "clock t, z;\n"
         "process P() { state L0 { t <= 0.1 }, L1 { z <= 0.05 }, F; init L0;\n"
         "  trans L0 -> L1 { guard t >= 0.1; assign z = 0; }, L1 -> F { guard z >= 0.05; }; }\nsystem P;\n",
         "Pr[<=1](<> P.F)", {}, 1},
        {"a limit met halfway between two doubles before a location with the same bound at another rate: "
         "only the lower double keeps the next invariant",
         "clock t, z;\n"
         "process P() { state L0 { t <= 1 }, L1 { z' == 2.5 && z <= 0.3 }, L2 { z <= 0.3 }, F; init L0;\n"
         "  trans L0 -> L1 { guard t >= 1; assign z = 0; }, L1 -> L2 { guard z >= 0.3; },\n"
         "    L2 -> F { guard z >= 0.3; }; }\n"
         "system P;\n",
         "Pr[<=3](<> P.F)", {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> options = {"-E", "0.45"};
        options.insert(options.end(), c.options.begin(), c.options.end());
        const RunResult r = check(c.model, std::string(c.query) + "\n", 1, options);
        const auto parts = sections(r.out);
        ASSERT_EQ(parts.size(), 1u) << r.out << r.err;
        if (const auto value = expectedValue(parts[0])) {
            EXPECT_EQ(*value, c.expected) << c.model << c.query << "\n" << r.out;
        } else {
            EXPECT_EQ(r.status, 0) << c.model << c.query << "\n" << r.out;
            EXPECT_EQ(answer(parts[0]), c.expected) << c.model << c.query << "\n" << r.out;
        }
    }
}

namespace {

// ---------------------------------------------------------------------------------------------
// Networks of two or three processes whose clocks change rates where their bounds meet, at moments
// no double names, from whole moments of 1e3 to 1e8.

// One location of a process of a network: the rates of its two clocks (the second may move at the
// shared rate k), and the bounds that end it, on clocks at rates of their own: its invariant and
// its guard on one clock, or on the other one too, all meeting their limits at one exact moment.
struct NetLocation
{
    std::string rateA = "1";
    std::string rateB = "1";  // "k": the shared variable
    std::vector<std::pair<int, int64_t>> invariant;  // (clock 0 or 1, limit): clock <= limit
    std::vector<std::pair<int, int64_t>> guard;      // clock >= limit
    // The guard is instead one difference: first clock - other clock >= limit.
    std::optional<std::pair<int, int64_t>> difference;
    std::vector<int> resets;                         // clocks set to 0 by the edge out of it
    int setsK = 0;                                   // the value the edge gives k (0: none)
};

struct NetProcess
{
    NetLocation start;                   // L0: its rates
    std::vector<NetLocation> locations;  // L1, L2, ...
    NetLocation last;                    // F: its rates
};

struct Network
{
    int64_t base = 0;  // every process leaves L0 at this moment
    std::vector<NetProcess> processes;
    int64_t bound = 0;
    // Each process Pp spawns a process Wp as it leaves L1, where it sets its second clock, whose
    // clock w moves at the rate of that clock from then on (it is not set again): the guards of
    // the locations after L1 read that clock as the sum over Wp.
    bool sums = false;

    static std::string clockName(size_t p, int c) { return std::string(c == 0 ? "a" : "b") + std::to_string(p); }
    // Clock c of process p as the guard of the edge out of its location L(j + 1) reads it.
    std::string guardTerm(size_t p, int c, size_t j) const
    {
        return sums && c == 1 && j > 0 ? "(sum (v : W" + std::to_string(p) + ") v.w)" : clockName(p, c);
    }

    std::string text() const
    {
        auto conjunction = [](const std::vector<std::string>& parts) {
            std::string c;
            for (size_t i = 0; i < parts.size(); ++i) {
                c += (i == 0 ? "" : " && ") + parts[i];
            }
            return c;
        };
        std::string s = "clock t";
        for (size_t p = 0; p < processes.size(); ++p) {
            s += ", " + clockName(p, 0) + ", " + clockName(p, 1);
        }
        s += ";\nint k = 1;\n";
        for (size_t p = 0; p < processes.size() && sums; ++p) {
            const std::string& rate = processes[p].start.rateB;
            s += "dynamic W" + std::to_string(p) + "();\nprocess W" + std::to_string(p) + "() { clock w; state A" +
                 (rate == "1" ? std::string() : " { w' == " + rate + " }") + "; init A; }\n";
        }
        for (size_t p = 0; p < processes.size(); ++p) {
            const NetProcess& n = processes[p];
            auto rates = [&](const NetLocation& l) {
                std::vector<std::string> parts;
                if (l.rateA != "1") {
                    parts.push_back(clockName(p, 0) + "' == " + l.rateA);
                }
                if (l.rateB != "1") {
                    parts.push_back(clockName(p, 1) + "' == " + l.rateB);
                }
                return parts;
            };
            std::vector<std::string> first = rates(n.start);
            first.push_back("t <= " + std::to_string(base));
            s += "process P" + std::to_string(p) + "() { state L0 { " + conjunction(first) + " }";
            for (size_t j = 0; j < n.locations.size(); ++j) {
                const NetLocation& l = n.locations[j];
                std::vector<std::string> parts = rates(l);
                for (const auto& [c, limit] : l.invariant) {
                    parts.push_back(clockName(p, c) + " <= " + std::to_string(limit));
                }
                s += ", L" + std::to_string(j + 1) + " { " + conjunction(parts) + " }";
            }
            const std::vector<std::string> last = rates(n.last);
            s += ", F" + (last.empty() ? std::string() : " { " + conjunction(last) + " }") + "; init L0;\n  trans ";
            s += "L0 -> L1 { guard t >= " + std::to_string(base) + "; assign " + clockName(p, 0) + " = 0, " +
                 clockName(p, 1) + " = 0; }";
            for (size_t j = 0; j < n.locations.size(); ++j) {
                const NetLocation& l = n.locations[j];
                std::vector<std::string> guard;
                for (const auto& [c, limit] : l.guard) {
                    guard.push_back(guardTerm(p, c, j) + " >= " + std::to_string(limit));
                }
                if (l.difference) {
                    const int c = l.difference->first;
                    guard = {guardTerm(p, c, j) + " - " + guardTerm(p, 1 - c, j) + " >= " +
                             std::to_string(l.difference->second)};
                }
                std::vector<std::string> updates;
                for (const int c : l.resets) {
                    updates.push_back(clockName(p, c) + " = 0");
                }
                if (sums && j == 0) {
                    updates.push_back("spawn W" + std::to_string(p) + "()");
                }
                if (l.setsK != 0) {
                    updates.push_back("k = " + std::to_string(l.setsK));
                }
                const std::string target = j + 1 == n.locations.size() ? "F" : "L" + std::to_string(j + 2);
                s += ",\n    L" + std::to_string(j + 1) + " -> " + target + " { guard " + conjunction(guard) + ";";
                for (size_t u = 0; u < updates.size(); ++u) {
                    s += (u == 0 ? " assign " : ", ") + updates[u];
                }
                s += updates.empty() ? " }" : "; }";
            }
            s += "; }\n";
        }
        s += "system ";
        for (size_t p = 0; p < processes.size(); ++p) {
            s += (p == 0 ? "P" : ", P") + std::to_string(p);
        }
        return s + ";\n";
    }
};

// The exact course of a network's run: the line of every clock (t, then a0, b0, a1, ...), the
// shared rate k, and where each process is (0: L0, j: its j-th location, past them: F).
class NetRun
{
public:
    explicit NetRun(const Network& net)
        : net(&net), lines(1 + 2 * net.processes.size(), Line{0, 0, 1}), at(net.processes.size(), 0)
    {
        for (size_t p = 0; p < net.processes.size(); ++p) {
            lines[lineOf(p, 0)].rate = rateOf(net.processes[p].start.rateA, k);
            lines[lineOf(p, 1)].rate = rateOf(net.processes[p].start.rateB, k);
        }
    }

    static Rational rateOf(const std::string& rate, int64_t k) { return rate == "k" ? Rational(k) : valueOf(rate); }
    static size_t lineOf(size_t p, int c) { return 1 + 2 * p + static_cast<size_t>(c); }
    const NetLocation& location(size_t p) const
    {
        const NetProcess& n = net->processes[p];
        if (at[p] == 0) {
            return n.start;
        }
        return at[p] <= n.locations.size() ? n.locations[at[p] - 1] : n.last;
    }
    bool done(size_t p) const { return at[p] > net->processes[p].locations.size(); }
    // The exact moment process p's invariant ends (L0: the base).
    Rational crossing(size_t p) const
    {
        if (at[p] == 0) {
            return Rational(net->base);
        }
        const auto& [c, limit] = location(p).invariant.front();
        const Line& d = lines[lineOf(p, c)];
        return d.since + (Rational(limit) - d.start) / d.rate;
    }

    // Process p takes its edge at the exact moment `instant`: its resets, k, then every clock whose
    // rate changes there (its own, and those at the shared rate in other processes) starts anew.
    void step(size_t p, const Rational& instant)
    {
        if (at[p] == 0) {
            for (int c = 0; c < 2; ++c) {
                lines[lineOf(p, c)] = {0, instant, lines[lineOf(p, c)].rate};
            }
        } else {
            const NetLocation& l = location(p);
            for (const int c : l.resets) {
                lines[lineOf(p, c)] = {0, instant, lines[lineOf(p, c)].rate};
            }
            if (l.setsK != 0) {
                k = l.setsK;
            }
        }
        ++at[p];
        for (size_t q = 0; q < net->processes.size(); ++q) {
            const NetLocation& now = location(q);
            const std::string rates[2] = {now.rateA, now.rateB};
            for (int c = 0; c < 2; ++c) {
                Line& line = lines[lineOf(q, c)];
                const Rational rate = rateOf(rates[c], k);
                if (rate != line.rate) {
                    line = {line.at(instant), instant, rate};
                }
            }
        }
    }

    const Network* net;
    std::vector<Line> lines;
    std::vector<size_t> at;
    int64_t k = 1;
};

// A network whose every event lies at one exact moment nearest one double, no two events at other
// doubles within the time tolerance of each other; none where the draw gives another. With
// `constantRates` each clock keeps one rate in every location of its process (1, 3 or 7; the
// second clock 0 too), so that no transition changes a rate, and half the networks read the second
// clocks, set where their bounds meet, through sums over processes spawned there (Network::sums).
std::optional<Network> makeNetwork(Random& random, bool constantRates)
{
    Network net;
    const std::vector<int64_t> bases = {1000, 4096, 1000000, 16777216, 100000000};
    net.base = random.pick(bases) + random.range(0, 20);
    const size_t count = static_cast<size_t>(random.range(2, 3));
    net.processes.resize(count);
    if (constantRates) {
        for (NetProcess& n : net.processes) {
            n.start.rateA = random.pick<std::string>({"1", "3", "7", "1"});
            n.start.rateB = random.pick<std::string>({"0", "1", "3", "7"});
        }
        net.sums = random.chance(50);
    }
    std::vector<int> phases(count);
    for (size_t p = 0; p < count; ++p) {
        phases[p] = random.range(2, 4);
    }
    NetRun run(net);
    std::vector<Rational> events;
    // The location process p enters next, its rates drawn before it is entered.
    auto drawRates = [&](size_t p) {
        NetProcess& n = net.processes[p];
        NetLocation l;
        if (constantRates) {
            l.rateA = n.start.rateA;
            l.rateB = n.start.rateB;
        } else {
            l.rateA = random.pick<std::string>({"1", "3", "7", "3", "7"});
            l.rateB = random.chance(30) ? "k" : random.pick<std::string>({"0", "1", "3", "7"});
        }
        if (static_cast<int>(n.locations.size()) == phases[p]) {
            n.last = l;
        } else {
            n.locations.push_back(l);
        }
    };
    // The bounds of the location process p entered at `instant`, from its lines there: the clock
    // that ends the stay moves at a rate of its own and meets a limit 1 to 6 ahead, or where
    // another process's next event is, where that is whole; the other clock, where it moves at a
    // rate of its own and reads a whole number then, bounds the stay with it.
    auto drawBounds = [&](size_t p, const Rational& instant) {
        NetLocation& l = net.processes[p].locations[run.at[p] - 1];
        const int d = l.rateB == "k" || l.rateB == "0" || random.chance(50) ? 0 : 1;
        const Line& dLine = run.lines[NetRun::lineOf(p, d)];
        const Rational reading = dLine.at(instant);
        int64_t limit = static_cast<int64_t>(std::floor(reading.convert_to<double>())) + random.range(1, 6);
        for (size_t q = 0; q < count; ++q) {
            if (q == p || run.done(q) || !random.chance(60)) {
                continue;
            }
            const Rational there = dLine.at(run.crossing(q));
            if (denominator(there) == 1 && there > reading) {
                limit = static_cast<int64_t>(numerator(there));
                break;
            }
        }
        l.invariant = {{d, limit}};
        l.guard = {{d, limit}};
        const int e = 1 - d;
        const std::string& eRate = e == 0 ? l.rateA : l.rateB;
        if (eRate != "k" && eRate != "0") {
            const Line& eLine = run.lines[NetRun::lineOf(p, e)];
            const Rational meet = dLine.since + (Rational(limit) - dLine.start) / dLine.rate;
            const Rational there = eLine.at(meet);
            if (denominator(there) == 1 && there > eLine.at(instant)) {
                const int64_t other = static_cast<int64_t>(numerator(there));
                if (random.chance(60)) {
                    l.guard = random.chance(50) ? std::vector<std::pair<int, int64_t>>{{e, other}}
                                                : std::vector<std::pair<int, int64_t>>{{e, other}, {d, limit}};
                }
                if (random.chance(40)) {
                    l.invariant.push_back({e, other});
                }
                // Or the two clocks at different rates in one difference that opens there: the
                // faster less the slower.
                const Rational dSpeed = NetRun::rateOf(d == 0 ? l.rateA : l.rateB, run.k);
                const Rational eSpeed = NetRun::rateOf(eRate, run.k);
                if (dSpeed != eSpeed && random.chance(35)) {
                    l.difference = dSpeed > eSpeed ? std::make_pair(d, limit - other) : std::make_pair(e, other - limit);
                }
            }
        }
        for (int c = 0; c < 2; ++c) {
            if (net.sums && c == 1) {
                // Set where Wp is spawned, as it leaves L1, and never again.
                if (run.at[p] == 1) {
                    l.resets.push_back(c);
                }
            } else if (random.chance(35)) {
                l.resets.push_back(c);
            }
        }
        // Only P0 sets k: two processes setting it at one moment would leave it to their order.
        if (p == 0 && random.chance(40)) {
            l.setsK = random.pick<int>({1, 3, 7});
        }
    };
    for (size_t p = 0; p < count; ++p) {
        drawRates(p);
        run.step(p, Rational(net.base));
        drawBounds(p, Rational(net.base));
    }
    for (;;) {
        std::optional<size_t> next;
        for (size_t p = 0; p < count; ++p) {
            if (!run.done(p) && (!next || run.crossing(p) < run.crossing(*next))) {
                next = p;
            }
        }
        if (!next) {
            break;
        }
        const size_t p = *next;
        const Rational instant = run.crossing(p);
        if (!forcedMoments(instant).single() || instant > Rational(static_cast<int64_t>(largestBound))) {
            return std::nullopt;
        }
        events.push_back(instant);
        drawRates(p);
        run.step(p, instant);
        if (!run.done(p)) {
            drawBounds(p, instant);
        }
    }
    // Events at other doubles within the time tolerance of each other may come in either order.
    std::sort(events.begin(), events.end());
    for (size_t i = 1; i < events.size(); ++i) {
        const double a = forcedMoments(events[i - 1]).low;
        const double b = forcedMoments(events[i]).low;
        if (a != b && exact(b) - exact(a) <= 4 * exact(std::max(1e-14, ulpOf(b) / 2))) {
            return std::nullopt;
        }
    }
    net.bound = static_cast<int64_t>(std::ceil(events.back().convert_to<double>())) + 2;
    return net;
}

// Follows a printed run of a network with the reference: each transition at the double nearest
// the exact moment its process's bounds meet, taken there, every printed clock at the double
// nearest its exact reading. The first discrepancy, or an empty text.
std::string followNetwork(const Network& net, const std::vector<TraceStep>& steps)
{
    NetRun run(net);
    // As follow reads a chain's run: the double moment as the state after the last delay shows
    // it, and the exact moment of the last transition while no delay followed it.
    double last = 0;
    std::optional<Rational> instant;
    size_t transitions = 0;
    for (size_t i = 0; i < steps.size(); ++i) {
        const TraceStep& step = steps[i];
        std::ostringstream problem;
        if (step.kind == TraceStep::Transition) {
            const size_t dot = step.text.find('.');
            if (step.text.size() < 2 || step.text[0] != 'P' || dot == std::string::npos) {
                return "an unknown transition: " + step.text;
            }
            const size_t p = std::stoul(step.text.substr(1, dot - 1));
            if (p >= net.processes.size() || run.done(p)) {
                return "a transition of a process in F: " + step.text;
            }
            const Rational crossing = run.crossing(p);
            if (!forcedMoments(crossing).has(last)) {
                problem << step.text << " at " << show(last) << ", but its bound meets its limit at "
                        << show(crossing);
                return problem.str();
            }
            instant = crossing;
            run.step(p, *instant);
            ++transitions;
            continue;
        }
        if (step.kind == TraceStep::Delay) {
            instant.reset();
            continue;
        }
        if (step.kind != TraceStep::State) {
            continue;
        }
        const TraceState& s = step.state;
        if (!instant) {
            last = s.time;
        }
        const Rational readAt = instant ? *instant : exact(last);
        for (const auto& [name, value] : s.clocks) {
            size_t line = run.lines.size();
            if (name == "t") {
                line = 0;
            } else if (name.size() >= 2 && (name[0] == 'a' || name[0] == 'b')) {
                line = NetRun::lineOf(std::stoul(name.substr(1)), name[0] == 'a' ? 0 : 1);
            } else if (net.sums && name.size() >= 4 && name[0] == 'W' && name.ends_with(".w")) {
                // A spawned clock lies on the line of its process's second clock.
                line = NetRun::lineOf(std::stoul(name.substr(1, name.size() - 3)), 1);
            }
            if (line >= run.lines.size()) {
                return "state " + std::to_string(i) + " shows an unknown clock " + name;
            }
            const Rational reading = run.lines[line].at(readAt);
            const Nearest n = nearest(reading);
            if (!n.has(std::strtod(value.c_str(), nullptr))) {
                problem << "at " << show(s.time) << " after " << transitions << " transitions, " << name << " reads "
                        << value << ", but its exact reading is " << show(reading) << ", nearest double "
                        << show(n.low);
                return problem.str();
            }
        }
    }
    for (size_t p = 0; p < net.processes.size(); ++p) {
        if (!run.done(p)) {
            return "the run ends with P" + std::to_string(p) + " short of F after " + std::to_string(transitions) +
                   " transitions";
        }
    }
    return "";
}

}  // namespace

// Networks of two or three processes from whole moments of 1e3 to 1e8 whose bounds meet at moments
// no double names: clocks that change rates there (at rates 3 and 7, or at a rate a variable k
// gives, which the others set), or clocks that keep one rate for ever (1, 3, 7, or 0) and are set
// there; bounds of several processes meeting at one moment now and then, and guards and invariants
// ending a stay on two clocks, or a guard on their difference, that meet their limits at one
// moment: every transition is taken at the double nearest its exact moment and starts its lines
// there, whichever process steps first and whether or not any transition changes a rate, also
// where guards read the clocks of processes spawned there through sums over them, and every
// printed clock reads the double nearest its exact reading. With lines that carried the rounding
// of those moments, a guard on one clock would miss the end of an invariant on the other, and the
// run would be time-locked.
TEST_F(ExactMoments, NetworksStartEveryLineWhereTheBoundsOfAStepMeet)
{
    struct Family
    {
        const char* name;
        bool constantRates;
        uint32_t seeds;
        int count;
    };
    for (const Family& family : {Family{"rates that change", false, 3000000, 120},
                                 Family{"constant rates", true, 3500000, 120}}) {
        SCOPED_TRACE(family.name);
        const uint32_t base = firstSeed() + family.seeds;
        int checked = 0;
        int joint = 0;
        int differences = 0;
        int summed = 0;
        for (uint32_t seed = base; checked < models(family.count); ++seed) {
            Random random(seed);
            const std::optional<Network> net = makeNetwork(random, family.constantRates);
            if (!net) {
                continue;
            }
            for (const NetProcess& n : net->processes) {
                for (const NetLocation& l : n.locations) {
                    joint += l.guard.front().first != l.invariant.front().first || l.invariant.size() > 1 ? 1 : 0;
                    differences += l.difference ? 1 : 0;
                }
            }
            summed += net->sums ? 1 : 0;
            const std::string model = net->text();
            std::string goal;
            for (size_t p = 0; p < net->processes.size(); ++p) {
                goal += (p == 0 ? "P" : " && P") + std::to_string(p) + ".F";
            }
            const std::string queries = "Pr[<=" + std::to_string(net->bound) + "](<> " + goal + ")\n";
            const RunResult r = check(model, queries, seed, {"-t0", "-E", "0.45"});
            const auto parts = sections(r.out);
            ++checked;
            if (r.status != 0 || parts.size() != 1 || answer(parts[0]) != 1) {
                ADD_FAILURE() << "the run does not reach F\n" << report(seed, model, queries, r);
                continue;
            }
            EXPECT_EQ(followNetwork(*net, trace(parts[0])), "") << report(seed, model, queries, r);
        }
        EXPECT_GT(joint, 0);
        EXPECT_GT(differences, 0);
        EXPECT_EQ(summed > 0, family.constantRates);
    }
}
