// Whole runs of models and query files written twice: once with the number of every clock bound an
// integer (the twin), once with the same numbers written with floating-point literals in many
// forms: 25.0, 2.5e1, 25.0 + 0, 5.0 * 5, 50.0 / 2, numbers that are not whole but make a whole one
// together (2.5 + 22.5), a literal moved among the terms (x - 1.0 <= 24, x + 0.5 <= 25.5), terms
// past the 32-bit integers that cancel (x + 3e9 >= 3e9 + 25), the constant on the left, and
// numbers beyond the limits of a zone. A whole number counts as the integer it equals in every
// place: symbolic queries (E<>, A[], sup, inf), random-run queries (Pr, E, simulate filters and
// observed constraints), invariants (also at rates other than 1), guards on ordinary and urgent
// edges, unions of a clock bound with data, differences of clocks. So both writings run with the
// same seed give the same verdicts and values, the same refusals at the same lines and the same
// status. A bound whose terms cancel past the 32-bit integers may instead be refused as out of
// range at its line; one beyond the limits is refused as its integer twin is.

#include <algorithm>
#include <functional>
#include <limits>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "program_runner.h"
#include "random_models.h"

namespace {

using randommodels::Dice;
using randommodels::join;

// One clock bound in its two writings.
struct Twin
{
    std::string written;  // with floating-point literals
    std::string twin;     // with integers
    // Where the terms of the written bound cancel past the 32-bit integers, it may be refused as out
    // of range instead of being the twin: this integer bound beyond the limits is then its twin.
    // Empty for every other bound.
    std::string refusedTwin;
    std::string form;
    std::string place;
};

// In a set of refused lines: a refusal somewhere in the file.
constexpr int anyLine = 0;

// A model or query text whose clock bounds have two writings.
class TwinText
{
public:
    TwinText& operator<<(const std::string& plain)
    {
        texts.back() += plain;
        return *this;
    }
    TwinText& operator<<(const Twin& twin)
    {
        bounds.push_back(twin);
        texts.emplace_back();
        return *this;
    }

    // Reads "{{written|twin}}" for a bound, "{{?written|twin|refused twin}}" for one that may be
    // refused instead, in a text written by hand.
    static TwinText parse(const std::string& text, const std::string& place)
    {
        TwinText parsed;
        size_t at = 0;
        for (size_t open; (open = text.find("{{", at)) != std::string::npos;) {
            const size_t close = text.find("}}", open);
            parsed << text.substr(at, open - at);
            std::string mark = text.substr(open + 2, close - open - 2);
            const bool mayBeRefused = mark.starts_with("?");
            std::vector<std::string> parts;
            std::istringstream in(mayBeRefused ? mark.substr(1) : mark);
            for (std::string part; std::getline(in, part, '|');) {
                parts.push_back(part);
            }
            parsed << Twin{parts.at(0), parts.at(1), mayBeRefused ? parts.at(2) : "", "as written", place};
            at = close + 2;
        }
        return parsed << text.substr(at);
    }

    const std::vector<Twin>& twins() const { return bounds; }

    // The line of bound k.
    int lineOf(size_t k) const
    {
        int line = 1;
        for (size_t i = 0; i <= k; ++i) {
            line += static_cast<int>(std::count(texts[i].begin(), texts[i].end(), '\n'));
        }
        return line;
    }

    // Which bounds are written with floating-point literals: every one, or only the bound at an
    // index (none where the index is past them).
    static constexpr int every = -1;

    // The text with the bounds `only` names in their written form, the others as their twins.
    std::string written(int only = every) const
    {
        std::string text = texts[0];
        for (size_t k = 0; k < bounds.size(); ++k) {
            text += (takes(only, k) ? bounds[k].written : bounds[k].twin) + texts[k + 1];
        }
        return text;
    }

    // The twin of written(only): a bound that may be refused takes its refused twin where its
    // written form was refused (at a line of `refused`, or anywhere where it holds anyLine).
    std::string twin(const std::set<int>& refused, int only = every) const
    {
        std::string text = texts[0];
        for (size_t k = 0; k < bounds.size(); ++k) {
            const bool wasRefused = takes(only, k) && !bounds[k].refusedTwin.empty() &&
                                    (refused.contains(lineOf(k)) || refused.contains(anyLine));
            text += (wasRefused ? bounds[k].refusedTwin : bounds[k].twin) + texts[k + 1];
        }
        return text;
    }

private:
    static bool takes(int only, size_t k) { return only == every || static_cast<size_t>(only) == k; }

    std::vector<std::string> texts{""};  // texts[k] comes before bound k, the last after them all
    std::vector<Twin> bounds;
};

// A clock bound: a clock or a difference of clocks, a relation and the integer limit.
struct Bound
{
    std::string clocks;
    std::string op;
    long long limit;
};

// The smallest and largest limits of a clock bound that a zone holds.
constexpr long long zoneLimit = 1073741822;

std::string integer(long long k)
{
    // Past the 32-bit integers an integer literal would not be read: written as a double.
    return k >= -2147483647 && k <= 2147483647 ? std::to_string(k) : std::to_string(k) + ".0";
}

std::string whole(long long k)
{
    return std::to_string(k) + ".0";
}

// A multiple of a quarter, exactly.
std::string quarters(long long q)
{
    const long long magnitude = q < 0 ? -q : q;
    static const char* const fractions[] = {".0", ".25", ".5", ".75"};
    return (q < 0 ? "-" : "") + std::to_string(magnitude / 4) + fractions[magnitude % 4];
}

std::string plusOrMinus(const std::string& left, long long k)
{
    return k >= 0 ? left + " + " + integer(k) : left + " - " + integer(-k);
}

std::string flipped(const std::string& op)
{
    return op == "<=" ? ">=" : op == ">=" ? "<=" : op == "<" ? ">" : op == ">" ? "<" : op;
}

// Draws the written forms of clock bounds.
class Writer
{
public:
    explicit Writer(Dice& dice) : dice(dice) {}

    // The forms, named by an example.
    enum Form { pointZero, exponent, plusZero, product, quotient, halves, movedLiteral, halfAmongTerms, cancelling };
    static constexpr const char* formNames[] = {"25.0",     "2.5e1",         "25.0 + 0",        "5.0 * 5",
                                                "50.0 / 2", "2.5 + 22.5",    "x - 1.0 <= 24",   "x + 0.5 <= 25.5",
                                                "x + 3e9 >= 3e9 + 25"};

    // A bound within the limits of a zone. Where it is alone on its line, its terms may cancel past
    // the 32-bit integers: refused or not, that line then tells which bound it was.
    Twin within(const Bound& b, const std::string& place, bool alone)
    {
        const Form form = alone && dice.chance(12) ? cancelling : static_cast<Form>(dice.below(cancelling));
        Twin t = write(b, form, place);
        t.twin = b.clocks + " " + b.op + " " + std::to_string(b.limit);
        if (form == cancelling) {
            t.refusedTwin = b.clocks + " " + b.op + " " + (b.limit < 0 ? "-" : "") + std::to_string(zoneLimit + 1);
        }
        return t;
    }

    // A bound beyond the limits of a zone in any form, refused as out of range as its twin is.
    Twin beyond(const std::string& clocks, const std::string& place)
    {
        static const long long limits[] = {zoneLimit + 1, zoneLimit + 2, 1500000000, 2147483647, 3000000000,
                                           10000000000};
        const long long magnitude = limits[dice.below(6)];
        const bool negative = dice.chance(30);
        const Bound b{clocks, relations[dice.below(5)], negative ? -magnitude : magnitude};
        Twin t = write(b, static_cast<Form>(dice.below(cancelling + 1)), place + ", beyond the limits");
        // Past the 32-bit integers the twin is the first integer beyond the limits.
        const long long twinLimit = magnitude > 2147483647 ? zoneLimit + 1 : magnitude;
        t.twin = b.clocks + " " + b.op + " " + (negative ? "-" : "") + std::to_string(twinLimit);
        return t;
    }

    static constexpr const char* relations[] = {"<=", ">=", "<", ">", "=="};

private:
    Twin write(const Bound& b, Form form, const std::string& place)
    {
        const long long k = b.limit;
        std::string side = b.clocks;  // the clock side and the number side
        std::string number;
        switch (form) {
        case pointZero:
            number = whole(k);
            break;
        case exponent:
            number = scientific(k);
            break;
        case plusZero: {
            const std::string forms[] = {whole(k) + " + 0", "0 + " + whole(k), whole(k) + " - 0.0"};
            number = forms[dice.below(3)];
            break;
        }
        case product: {
            if (k % 5 == 0 && dice.chance(30)) {
                number = "2.5 * " + integer(k / 5 * 2);
                break;
            }
            std::vector<long long> divisors{1};
            for (long long d = 2; d <= 12; ++d) {
                if (k % d == 0) {
                    divisors.push_back(d);
                }
            }
            const long long d = divisors[dice.below(static_cast<int>(divisors.size()))];
            number = dice.chance(50) ? whole(k / d) + " * " + std::to_string(d)
                                     : std::to_string(d) + " * " + whole(k / d);
            break;
        }
        case quotient: {
            static const long long by[] = {2, 4, 10};
            const long long m = by[dice.below(3)];
            number = whole(k * m) + " / " + std::to_string(m);
            break;
        }
        case halves: {
            const long long h = 4 * dice.between(0, 3) + 2;
            const long long rest = 4 * k - h;
            number = quarters(h) + (rest >= 0 ? " + " + quarters(rest) : " - " + quarters(-rest));
            break;
        }
        case movedLiteral: {
            const long long a = dice.between(1, 5);
            switch (dice.below(4)) {
            case 0: side = b.clocks + " - " + whole(a), number = integer(k - a); break;
            case 1: side = b.clocks + " + " + whole(a), number = integer(k + a); break;
            case 2: side = whole(a) + " + " + b.clocks, number = integer(k + a); break;
            default: number = plusOrMinus(whole(a), k - a); break;
            }
            break;
        }
        case halfAmongTerms: {
            static const long long hs[] = {2, 1, 6, 10};
            const long long h = hs[dice.below(4)];
            switch (dice.below(4)) {
            case 0: side = b.clocks + " + " + quarters(h), number = quarters(4 * k + h); break;
            case 1: side = b.clocks + " - " + quarters(h), number = quarters(4 * k - h); break;
            case 2: side = quarters(h) + " + " + b.clocks, number = quarters(4 * k + h); break;
            default: side = b.clocks + " + 0.25 + 0.75", number = integer(k + 1); break;
            }
            break;
        }
        case cancelling: {
            static const std::pair<const char*, long long> bigs[] = {
                {"3e9", 3000000000}, {"1e10", 10000000000}, {"2147483647.0", 2147483647}, {"4294967296.0", 4294967296}};
            const auto& [big, value] = bigs[dice.below(4)];
            switch (dice.below(5)) {
            case 0: side = b.clocks + " + " + big, number = plusOrMinus(big, k); break;
            case 1: side = b.clocks + " - " + big, number = plusOrMinus(std::string("-") + big, k); break;
            case 2: side = b.clocks + " - " + big, number = whole(k - value); break;
            case 3: side = b.clocks + " + " + big, number = whole(k + value); break;
            default: side = big + std::string(" + ") + b.clocks, number = integer(k) + " + " + big; break;
            }
            break;
        }
        }
        std::string formName = formNames[form];
        std::string written = side + " " + b.op + " " + number;
        if (dice.chance(20)) {
            written = number + " " + flipped(b.op) + " " + side;
            formName += ", the number first";
        }
        return Twin{written, "", "", formName, place};
    }

    // k in one of the forms 2.5e1, 25e0 and 250e-1.
    std::string scientific(long long k)
    {
        const std::string sign = k < 0 ? "-" : "";
        const std::string digits = std::to_string(k < 0 ? -k : k);
        switch (dice.below(3)) {
        case 0: {
            std::string fraction = digits.substr(1);
            while (!fraction.empty() && fraction.back() == '0') {
                fraction.pop_back();
            }
            return sign + digits[0] + (fraction.empty() ? "" : "." + fraction) + "e" +
                   std::to_string(digits.size() - 1);
        }
        case 1: return sign + digits + "e0";
        default: return sign + digits + "0e-1";
        }
    }

    Dice& dice;
};

// A model and its query file, each in two writings.
struct TwinCase
{
    std::string name;
    TwinText model;
    TwinText queries;
    std::string modelFile = "m.xta";
};

// Small random models of two or three processes P0.. over clocks x0.. (x<p> is P<p>'s, which only
// it resets and gives a rate) and a clock t that is never reset, and integers v0, v1 in [0, 3].
// Every location has an invariant on its process's clock, left by an edge whose guard holds where
// the invariant ends, or an exponential rate, so that runs seldom lock. Guards bound clocks and
// differences of clocks, alone, together and in unions with data, on ordinary edges and on
// broadcasts; models for random runs only also set rates (x0' == 3) and send on an urgent channel
// under clock guards. The queries bound the clocks of symbolic queries (E<>, A[], sup, inf) where
// the model has no rates, and of random-run queries (Pr, E, simulate with observed constraints and
// filters), and a few bounds beyond the limits of a zone.
class TwinGenerator : private Dice
{
public:
    explicit TwinGenerator(uint32_t seed) : Dice(seed), writer(*this) {}

    TwinCase make(bool symbolic)
    {
        TwinCase c;
        processes = between(2, 3);
        rates = !symbolic;
        TwinText& m = c.model;
        std::vector<std::string> clocks;
        for (int p = 0; p < processes; ++p) {
            clocks.push_back("x" + std::to_string(p));
        }
        m << "clock " + join(clocks, ", ") + ", t;\nint[0,3] v0, v1;\nbroadcast chan b;\n";
        if (rates) {
            m << "urgent broadcast chan u;\n";
        }
        // One bound beyond the limits of a zone refuses the model: in a few models only.
        beyondPlaced = chance(85);
        sizes.clear();
        bounded.clear();
        for (int p = 0; p < processes; ++p) {
            process(m, p);
        }
        std::vector<std::string> names;
        for (int p = 0; p < processes; ++p) {
            names.push_back("P" + std::to_string(p));
        }
        m << "system " + join(names, ", ") + ";\n";
        queries(c.queries, symbolic);
        return c;
    }

private:
    void process(TwinText& m, int p)
    {
        const std::string own = "x" + std::to_string(p);
        const int locations = between(2, 4);
        sizes.push_back(locations);
        // The limit of each location's invariant, or -1 where it has an exponential rate instead.
        std::vector<int> limits;
        m << "process P" + std::to_string(p) + "() {\n  state\n";
        for (int l = 0; l < locations; ++l) {
            m << "    l" + std::to_string(l);
            if (l == 0 || chance(65)) {
                limits.push_back(between(1, 8));
                const bool difference = !rates && chance(25);
                m << " { " << writer.within({own, "<=", limits.back()}, "invariant", !difference);
                if (difference) {
                    // Holds as the location is entered: the clock is reset there, and t never is.
                    m << " && " << writer.within({own + " - t", "<=", between(0, 2)}, "invariant", false);
                }
                if (rates && chance(50)) {
                    m << " && " + own + "' == " + std::to_string(between(2, 3));
                }
                m << " }";
            } else {
                limits.push_back(-1);
                m << " [" + std::to_string(between(1, 2)) + "]";
            }
            m << (l + 1 < locations ? ",\n" : ";\n");
        }
        bounded.push_back(std::find(limits.begin(), limits.end(), -1) == limits.end());
        m << "  init l0;\n  trans\n";
        // Each invariant is left by an edge that opens at or before its limit, the process's clock
        // reset; then a few edges from anywhere.
        std::vector<std::pair<int, int>> edges;  // source, the limit of the invariant it leaves or -1
        for (int l = 0; l < locations; ++l) {
            if (limits[l] >= 0) {
                edges.emplace_back(l, limits[l]);
            }
        }
        for (int e = between(1, 3); e > 0; --e) {
            edges.emplace_back(below(locations), -1);
        }
        for (size_t e = 0; e < edges.size(); ++e) {
            edge(m, p, edges[e].first, edges[e].second, limits);
            m << (e + 1 < edges.size() ? ",\n" : ";\n");
        }
        m << "}\n";
    }

    // Writes an edge from location `source`: one that leaves the invariant that ends at `limit`, or
    // (limit -1) any edge.
    void edge(TwinText& m, int p, int source, int limit, const std::vector<int>& limits)
    {
        const std::string own = "x" + std::to_string(p);
        const int target = below(static_cast<int>(limits.size()));
        m << "    l" + std::to_string(source) + " -> l" + std::to_string(target) + " { guard ";
        std::string place = "guard";
        std::string sync;
        const int kind = below(100);
        // Urgent edges leave invariants only: their clock is reset and at least 1 must pass before
        // they open again, so that no run is held at one moment.
        if (rates && limit >= 0 && kind < 40) {
            sync = " sync u!;";
            place = "urgent guard";
        } else if (kind < 50) {
            sync = " sync b!;";
        } else if (limit < 0 && kind < 65) {
            sync = " sync b?;";
            place = "guard of a receiver";
        }
        std::vector<Bound> bounds;
        if (limit >= 0) {
            // Open where the invariant ends at the latest.
            static const char* const opens[] = {">=", ">=", ">", "=="};
            const std::string op = opens[below(4)];
            if (op == "==" || (op == ">" && limit == 1)) {
                bounds.push_back({own, "==", limit});
            } else {
                bounds.push_back({own, op, op == ">" ? between(1, limit - 1) : between(1, limit)});
            }
        } else {
            bounds.push_back(anyBound(p));
            if (chance(35)) {
                bounds.push_back(anyBound(p));
            }
        }
        const bool beyond = !beyondPlaced && chance(30);
        const bool alone = bounds.size() == 1 && !beyond;
        if (chance(30)) {
            // A union of the first bound with data: it opens no later than the bound alone. On an
            // urgent edge the data never holds (v > 3), lest it hold the run at one moment.
            m << "(" << writer.within(bounds[0], place + ", a union with data", alone) << " || v" +
                     std::to_string(below(2)) + " > " + std::to_string(sync == " sync u!;" ? 3 : between(1, 3)) + ")";
        } else {
            m << writer.within(bounds[0], place, alone);
        }
        for (size_t k = 1; k < bounds.size(); ++k) {
            m << " && " << writer.within(bounds[k], place, false);
        }
        if (beyond) {
            beyondPlaced = true;
            m << " && " << writer.beyond(own, place);
        }
        if (limit < 0 && chance(30)) {
            m << " && v" + std::to_string(below(2)) + " != " + std::to_string(between(0, 3));
        }
        m << ";" + sync;
        std::vector<std::string> updates;
        // Every edge into a location with an invariant resets the clock of the invariant.
        if (limits[target] >= 0 || limit >= 0 || chance(40)) {
            updates.push_back(own + " = 0");
        }
        if (chance(50)) {
            const std::string v = "v" + std::to_string(below(2));
            updates.push_back(v + " = (" + v + " + " + std::to_string(between(1, 2)) + ") % 4");
        }
        if (!updates.empty()) {
            m << " assign " + join(updates, ", ") + ";";
        }
        m << " }";
    }

    // A bound on the process's clock, another's, t, or a difference of two of them.
    Bound anyBound(int p)
    {
        const std::string own = "x" + std::to_string(p);
        const std::string other = "x" + std::to_string((p + between(1, processes - 1)) % processes);
        const char* op = Writer::relations[below(5)];
        switch (below(10)) {
        case 0: case 1: return {other, op, between(0, 8)};
        case 2: return {"t", op, between(0, 12)};
        case 3: case 4: return {own + " - " + other, op, between(-4, 5)};
        case 5: return {"t - " + own, op, between(0, 8)};
        default: return {own, op, between(0, 8)};
        }
    }

    // A location of a process, as "P1.l2".
    std::string location()
    {
        const int p = below(processes);
        return "P" + std::to_string(p) + ".l" + std::to_string(below(sizes[p]));
    }

    std::string clockOf(int p) { return "x" + std::to_string(p); }

    // A bound of a query on a clock of the model or a difference; in random-run queries now and
    // then at the limits of a zone (a symbolic search would keep every value of the clock below
    // such a limit apart).
    Bound queryBound()
    {
        const int p = below(processes);
        const char* op = Writer::relations[below(4)];
        if (randomRun && chance(6)) {
            return {clockOf(p), op, chance(50) ? zoneLimit : zoneLimit - between(1, 100000)};
        }
        switch (below(8)) {
        case 0: return {"t", op, between(0, 12)};
        case 1: return {clockOf(p) + " - " + clockOf((p + 1) % processes), op, between(-5, 5)};
        case 2: return {"t - " + clockOf(p), op, between(0, 10)};
        default: return {clockOf(p), op, between(0, 10)};
        }
    }

    // A condition of a query: a location and one or two bounds, the first in a union with data now
    // and then. `alone`: the line has no other bound.
    void condition(TwinText& q, const std::string& place, bool alone = true)
    {
        q << location() + " && ";
        const bool two = chance(35);
        if (chance(20)) {
            q << "(" << writer.within(queryBound(), place + ", a union with data", alone && !two) << " || v" +
                     std::to_string(below(2)) + " == " + std::to_string(between(0, 3)) + ")";
        } else {
            q << writer.within(queryBound(), place, alone && !two);
        }
        if (two) {
            q << " && " << writer.within(queryBound(), place, false);
        }
    }

    // A location and a window of a clock, [K, K + w): met only where a run reads the clock inside
    // it, not only where a delay ends.
    void window(TwinText& q, const std::string& place)
    {
        const int p = below(processes);
        const long long from = between(0, 6);
        q << location() + " && " << writer.within({clockOf(p), chance(70) ? ">=" : ">", from}, place, false) << " && "
          << writer.within({clockOf(p), chance(70) ? "<" : "<=", from + between(1, 2)}, place, false);
    }

    enum Query
    {
        reach,             // E<>
        always,            // A[]
        extreme,           // sup or inf
        reachBeyond,       // E<> with a bound beyond the limits
        eventually,        // Pr(<> ...)
        globally,          // Pr([] ...)
        expectation,       // E(max: ...)
        observed,          // simulate, a bound among the observed values and in the filter
        filtered,          // simulate, a bound in the filter
        windowed,          // Pr(<> ...) of a window
        eventuallyBeyond,  // Pr(<> ...) with a bound beyond the limits
    };

    // The queries, in a random order: symbolic ones where the model has no rates, random-run ones,
    // and most often one with a bound beyond the limits of a zone.
    void queries(TwinText& q, bool symbolic)
    {
        const std::string T = std::to_string(between(15, 30));
        std::vector<Query> kinds = {eventually, eventually, globally, expectation,
                                    observed,   filtered,   windowed, windowed};
        if (symbolic) {
            kinds.insert(kinds.end(), {reach, reach, always, extreme});
        } else {
            kinds.insert(kinds.end(), {eventually, globally, observed});
        }
        if (chance(70)) {
            kinds.push_back(symbolic && chance(50) ? reachBeyond : eventuallyBeyond);
        }
        for (size_t k = kinds.size(); k > 1; --k) {
            std::swap(kinds[k - 1], kinds[below(static_cast<int>(k))]);
        }
        for (const Query kind : kinds) {
            randomRun = kind != reach && kind != always && kind != extreme && kind != reachBeyond;
            switch (kind) {
            case reach:
                q << "E<> ";
                condition(q, "E<>");
                break;
            case always:
                q << "A[] (" + location() + " imply " << writer.within(queryBound(), "A[]", true) << ")";
                break;
            case extreme: {
                // The extremes of a clock that grows without bound are not searched for (the
                // search would not end): of data, or of a clock that every location bounds.
                const int p = below(processes);
                const bool sup = chance(50);
                q << (sup ? "sup{" : "inf{");
                condition(q, sup ? "sup" : "inf");
                q << "}: " + (bounded[p] ? clockOf(p) : "v" + std::to_string(below(2)));
                break;
            }
            case reachBeyond:
                q << "E<> " + location() + " && " << writer.beyond(clockOf(below(processes)), "E<>");
                break;
            case eventually:
                q << "Pr[<=" + T + "](<> ";
                condition(q, "Pr");
                q << ")";
                break;
            case globally:
                q << "Pr[<=" + T + "]([] (" + location() + " imply " << writer.within(queryBound(), "Pr []", true)
                  << "))";
                break;
            case expectation:
                q << "E[<=" + T + "; 12](max: " +
                         (chance(50) ? clockOf(below(processes)) : "v" + std::to_string(below(2))) + ")";
                break;
            case observed:
                q << "simulate 2 [<=" + T + "] {" + clockOf(below(processes)) + ", v0, "
                  << writer.within(queryBound(), "simulate, observed", false) << "} : 1 : ";
                condition(q, "simulate filter", false);
                break;
            case filtered:
                q << "simulate 3 [<=" + T + "] {t, v1} : ";
                if (chance(50)) {
                    window(q, "simulate filter, a window");
                } else {
                    condition(q, "simulate filter");
                }
                break;
            case windowed:
                q << "Pr[<=" + T + "](<> ";
                window(q, "Pr, a window");
                q << ")";
                break;
            case eventuallyBeyond:
                q << "Pr[<=" + T + "](<> " + location() + " && " << writer.beyond(clockOf(below(processes)), "Pr");
                q << ")";
                break;
            }
            q << "\n";
        }
    }

    Writer writer;
    int processes = 2;
    bool rates = false;
    bool beyondPlaced = false;
    bool randomRun = false;  // whether the query being written is one of random runs
    std::vector<int> sizes;
    // Whether each process's clock is bounded by an invariant in every location.
    std::vector<bool> bounded;
};

// Small random models for random runs whose numbers are written as named floating-point constants,
// each against its twin declared with integers: a named limit of an invariant (x <= L) and of a
// guard (x > L - 1, urgent or not), a named rate, limits of a quantified invariant and guard over a
// constant array (c[i] <= LIM[i]), and the constants of a dynamic template computed from its
// parameter (K = n * 2.0), each spawned process's own, as its invariant limit, guard limit and rate,
// with spawns of other arguments taking the place of ended processes. An invariant that compares a clock with
// a whole number as no invariant constraint does (t != 9.0) is read as a number, as its twin that
// computes with the clock (t * 1.0 != 9.0) is. The queries use comparisons as values ((x >= 3.0)
// * 1.0, an inline if, a call, a comparison of comparisons), which are no clock bounds, against the
// same comparisons with numbers a variable holds; goals read the named limits. Now and then the
// model first waits a million time units, so that its rates change at large moments (and then
// has no inequality, which would make each of those time units a hundred fine steps).
class NamedTwinGenerator : private Dice
{
public:
    explicit NamedTwinGenerator(uint32_t seed) : Dice(seed) {}

    TwinCase make()
    {
        TwinCase c;
        TwinText& m = c.model;
        const long long offset = chance(50) ? 1000000 : 0;
        // A spawned process lives at most kk time units, P stays longer than that in each location:
        // no two spawned processes live at once. (The pool of ended processes is then alike
        // for both writings, whether a spawn of other arguments takes an ended process or not.)
        const long long a = between(4, 7);   // L: P stays in S1 more than 3
        const long long b0 = between(5, 7);  // LIM[0]: and in S0 at least 3
        const long long e = between(0, 1);   // LIM[1] - LIM[0]
        const long long g = e + between(0, 1);
        const long long r = between(1, 3);   // R
        const long long kk = between(1, 2);  // K = n * kk
        const long long d = between(0, 1);
        const int n1 = between(1, 3);
        const int n2 = between(1, 3);
        // A declaration of a named number: `const double NAME = 3.0` beside `const int NAME = 3`.
        auto declared = [&](const std::string& name, const std::string& written, const std::string& twin,
                            const std::string& place) {
            return Twin{"const double " + name + " = " + written, "const int " + name + " = " + twin, "",
                        "a named number", place};
        };
        auto whole = [](long long v) { return std::to_string(v) + ".0"; };
        m << "clock x, t, c[2];\n" << declared("L", whole(a), std::to_string(a), "a limit") << ";\n";
        m << declared("LIM[2]", "{" + whole(b0) + ", " + whole(b0 + e) + "}",
                      "{" + std::to_string(b0) + ", " + std::to_string(b0 + e) + "}", "a quantified limit")
          << ";\n";
        m << declared("R", whole(r), std::to_string(r), "a rate") << ";\n";
        m << "int k; double done[4] = {-1.0, -1.0, -1.0, -1.0};\nurgent broadcast chan u;\n"
             "dynamic W(const int n);\n";
        // The twins of comparisons used as values read their numbers from variables: a comparison
        // of a clock with a number is read by one rule, whatever gives the number.
        const std::string q1 = std::to_string(between(1, 4)) + ".0";
        const std::string q2 = std::to_string(offset + between(2, 12)) + ".0";
        m << "double q1 = " + q1 + ", q2 = " + q2 + ";\n";
        m << "process W(const int n) { "
          << declared("K", "n * " + whole(kk), "n * " + std::to_string(kk), "a spawned process's limit") << "; "
          << declared("S", "n * 1.0", "n * 1", "a spawned process's rate")
          << "; clock y;\n"
             "  state A { y <= K && y' == S }, C; init A;\n"
             "  trans A -> C { guard y >= K - " +
                 std::to_string(d) + "; assign done[n] = t, exit(); }; }\n";
        const bool urgent = chance(50);
        const long long never = offset + between(4, 20);  // t != never in S1
        m << "process P() {\n  state S { t <= " + std::to_string(offset) +
                 " }, S0 { forall (i : int[0,1]) c[i] <= LIM[i] && x' == R },\n"
                 "    S1 { x <= L";
        // An inequality makes every step a fine step: not over a million time units.
        if (offset == 0 && chance(60)) {
            m << " && " << Twin{"t != " + whole(never), "t * 1.0 != " + whole(never), "", "an inequality", "invariant"};
        }
        m << " };\n  init S;\n  trans S -> S0 { guard t >= " + std::to_string(offset) +
                 "; assign x = 0, c[0] = 0, c[1] = 0; },\n"
                 "    S0 -> S1 { guard forall (i : int[0,1]) c[i] >= LIM[i] - " +
                 std::to_string(g) + "; assign x = 0, spawn W(" + std::to_string(n1) +
                 "); },\n"
                 "    S1 -> S0 { guard x > L - 1;" +
                 std::string(urgent ? " sync u!;" : "") + " assign x = 0, c[0] = 0, c[1] = 0, k++, spawn W(" +
                 std::to_string(n2) + "); };\n}\nsystem P;\n";
        const std::string T = std::to_string(offset + between(20, 40));
        auto value = [&](const std::string& written, const std::string& twin) {
            return Twin{written, twin, "", "a comparison used as a value", "query"};
        };
        TwinText& q = c.queries;
        std::vector<std::function<void()>> kinds = {
            [&] { q << "Pr[<=" + T + "](<> P.S1 && x > L - 1)"; },
            [&] { q << "E[<=" + T + "; 12](max: done[" + std::to_string(n1) + "])"; },
            [&] { q << "E[<=" + T + "; 12](max: done[" + std::to_string(n2) + "])"; },
            [&] { q << "E[<=" + T + "; 12](max: k)"; },
            [&] {
                q << "E[<=" + T + "; 12](max: "
                  << value("(x >= " + q1 + ") * 1.0", "(x >= q1) * 1.0") << ")";
            },
            [&] {
                q << "E[<=" + T + "; 12](max: "
                  << value("t >= " + q2 + " ? 1.0 : 0.0", "t >= q2 ? 1.0 : 0.0") << ")";
            },
            [&] {
                q << "Pr[<=" + T + "](<> "
                  << value("(c[0] >= " + q1 + " ? 1 : 0) == 1", "(c[0] >= q1 ? 1 : 0) == 1") << ")";
            },
            [&] {
                q << "simulate 1 [<=" + T + "] {x, "
                  << value("x >= " + q1 + " ? 1 : 0", "x >= q1 ? 1 : 0") << "}";
            },
            [&] { q << "E[<=" + T + "; 12](max: " << value("fabs(x >= " + q1 + ")", "fabs(x >= q1)") << ")"; },
            [&] {
                q << "E[<=" + T + "; 12](max: "
                  << value("(x > " + q1 + ") == (t > " + q2 + ")", "(x > q1) == (t > q2)")
                  << ")";
            },
        };
        for (size_t k = kinds.size(); k > 1; --k) {
            std::swap(kinds[k - 1], kinds[below(static_cast<int>(k))]);
        }
        for (const auto& kind : kinds) {
            kind();
            q << "\n";
        }
        return c;
    }
};

// The lines of an output, with the text of a query that the output repeats left out: the condition
// of a supremum ("sup{P0.l1 && x0 <= 5}:") and the names of simulated values ("x0 >= 3:"), lines
// that end with a colon. The written form of a bound is repeated there as written or as the
// program prints it, which need not be its twin's text; every value and verdict is on other lines.
std::vector<std::string> answerLines(const std::string& out)
{
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        if (line.ends_with(":") && !line.starts_with("[") && !line.starts_with("Values in")) {
            line = "(the text of the query):";
        }
        lines.push_back(line);
    }
    return lines;
}

// The lines of a file at which an error output refuses a bound as out of range: "FILE:LINE: [error]
// Out of range clock constraint.". An XML model gives the path of a label and a line within it
// instead, taken as anyLine.
std::set<int> refusedLines(const std::string& err, const std::string& file)
{
    std::set<int> lines;
    const std::regex refused("(^|\n)" + std::regex_replace(file, std::regex("\\."), "\\.") +
                             ":(/[^:\n]*:)?([0-9]+): \\[error\\] Out of range clock constraint\\.");
    for (auto m = std::sregex_iterator(err.begin(), err.end(), refused); m != std::sregex_iterator(); ++m) {
        lines.insert((*m)[2].matched ? anyLine : std::stoi((*m)[3]));
    }
    return lines;
}

class WholeNumberTwins : public ProgramTest
{
protected:
    RunResult answer(const TwinCase& c, const std::string& model, const std::string& queries, const std::string& seed)
    {
        file(c.modelFile, model);
        file("m.q", queries);
        bool finished = false;
        RunResult r = runWithin({"-q", "-s", "-r", seed, "-E", "0.3", c.modelFile, "m.q"}, {}, finished, 60000);
        if (!finished) {
            r.status = -2;
            r.err += "(the run did not end within a minute)\n";
        }
        return r;
    }

    // Runs the written form of the case (of only its bound `only`, counting the model's bounds
    // first, the others as twins) and its twin; empty where they agree, else what differs.
    std::string disagreement(const TwinCase& c, const std::string& seed, int only = TwinText::every)
    {
        const int modelBounds = static_cast<int>(c.model.twins().size());
        const int none = std::numeric_limits<int>::max();
        const int inModel = only == TwinText::every ? only : only < modelBounds ? only : none;
        const int inQueries = only == TwinText::every ? only : only < modelBounds ? none : only - modelBounds;
        const RunResult w = answer(c, c.model.written(inModel), c.queries.written(inQueries), seed);
        const RunResult t = answer(c, c.model.twin(refusedLines(w.err, c.modelFile), inModel),
                                   c.queries.twin(refusedLines(w.err, "m.q"), inQueries), seed);
        std::string differs;
        if (w.status != t.status) {
            differs += "status " + std::to_string(w.status) + ", the twin's " + std::to_string(t.status) + "\n";
        }
        if (w.err != t.err) {
            differs += "errors:\n" + w.err + "the twin's:\n" + t.err;
        }
        const auto a = answerLines(w.out);
        const auto b = answerLines(t.out);
        for (size_t k = 0; k < std::max(a.size(), b.size()); ++k) {
            const std::string x = k < a.size() ? a[k] : "(none)";
            const std::string y = k < b.size() ? b[k] : "(none)";
            if (x != y) {
                // The query the line answers.
                std::string query = "before the first query";
                for (size_t i = std::min(k, b.size()); i-- > 0;) {
                    if (b[i].starts_with("Verifying formula")) {
                        query = b[i];
                        break;
                    }
                }
                differs += "output line " + std::to_string(k + 1) + " (" + query + "):\n  " + x + "\nthe twin's:\n  " +
                           y + "\n";
                break;
            }
        }
        return differs;
    }

    // The bounds that alone make the written form disagree with its twin.
    std::string culprits(const TwinCase& c, const std::string& seed)
    {
        std::string found;
        const size_t modelBounds = c.model.twins().size();
        for (size_t k = 0; k < modelBounds + c.queries.twins().size(); ++k) {
            const bool inModel = k < modelBounds;
            const Twin& t = inModel ? c.model.twins()[k] : c.queries.twins()[k - modelBounds];
            const std::string differs = disagreement(c, seed, static_cast<int>(k));
            if (!differs.empty()) {
                const int line = inModel ? c.model.lineOf(k) : c.queries.lineOf(k - modelBounds);
                found += "  " + t.written + " (its twin " + t.twin + "), form " + t.form + ", " + t.place + ", at " +
                         (inModel ? c.modelFile : std::string("m.q")) + ":" + std::to_string(line) + ":\n    " +
                         std::regex_replace(differs, std::regex("\n(.)"), "\n    $1");
            }
        }
        return found.empty() ? "  none alone\n" : found;
    }

    // Runs the case and its twin and fails with the seed, both writings and what differs. The
    // first few failures also try each written bound alone, to name the bounds at fault.
    void expectAgree(const TwinCase& c, const std::string& seed)
    {
        const std::string differs = disagreement(c, seed);
        if (differs.empty()) {
            return;
        }
        std::string report = c.name + ", seed " + seed + ": the written form disagrees with its twin:\n" + differs;
        if (explained < 3) {
            ++explained;
            report += "the bounds at fault, each written alone:\n" + culprits(c, seed);
        }
        ADD_FAILURE() << report << "\nthe model:\n" << c.model.written() << "\nits twin:\n" << c.model.twin({})
                      << "\nthe queries:\n" << c.queries.written() << "\ntheir twins:\n" << c.queries.twin({});
    }

    int explained = 0;
};

} // namespace

// Random models and queries, for symbolic and random runs and for random runs only, each run once
// in each writing with the seed of the model.
TEST_F(WholeNumberTwins, EveryWrittenFormAnswersAsItsIntegerTwin)
{
#if defined(__SANITIZE_ADDRESS__)
    const uint32_t models = 16;
#else
    const uint32_t models = 40;
#endif
    for (uint32_t k = 0; k < models; ++k) {
        const uint32_t seed = 7100 + k;
        TwinGenerator generator(seed);
        const bool symbolic = k % 5 < 3;
        TwinCase c = generator.make(symbolic);
        c.name = symbolic ? "a model for symbolic and random runs" : "a model for random runs";
        expectAgree(c, std::to_string(seed));
    }
}

// Random models whose numbers are named constants, of the model and of spawned processes, and
// queries that use comparisons as values, each run once in each writing with the seed of the model.
TEST_F(WholeNumberTwins, NamedNumbersAndComparisonsUsedAsValuesAnswerAsTheirTwins)
{
#if defined(__SANITIZE_ADDRESS__)
    const uint32_t models = 6;
#else
    const uint32_t models = 16;
#endif
    for (uint32_t k = 0; k < models; ++k) {
        const uint32_t seed = 8300 + k;
        NamedTwinGenerator generator(seed);
        TwinCase c = generator.make();
        c.name = "a model with named numbers";
        // The twin loads and answers its queries: an error of the generator would make the two
        // writings agree on it.
        const RunResult twin = answer(c, c.model.twin({}), c.queries.twin({}), std::to_string(seed));
        EXPECT_EQ(twin.err, "") << "seed " << seed << "\n" << c.model.twin({}) << c.queries.twin({});
        EXPECT_NE(twin.out.find("Verifying formula 10 at line 10"), std::string::npos) << twin.out;
        expectAgree(c, std::to_string(seed));
    }
}

// Fixed cases, each beside its twin: a literal among the terms of a random-run goal, window, filter
// and observed constraint; whole numbers beyond the limits of a zone in random-run queries; terms
// that cancel past the 32-bit integers in a guard (also of an XML model), an invariant and queries
// (the exact bound, or refused at its line); a union of a clock bound or a difference with data on
// an urgent channel, on an ordinary edge and in a model for symbolic checks; and a union of two
// clock bounds, refused as its twin is.
TEST_F(WholeNumberTwins, FixedFormsAnswerAsTheirIntegerTwins)
{
    struct Case
    {
        const char* name;
        const char* model;
        const char* queries;
        const char* modelFile = "m.xta";
    };
    // A leaves for B from 25 on, and must by 30.
    const char* const leavesFrom25 = "clock x;\n"
                               "process P() { state A { x <= 30 }, B; init A; trans A -> B { guard x >= 25; }; }\n"
                               "system P;\n";
    // x runs at rate 3 (at 4, y is 4/3), v stays 0; the queries ask when G is reached.
    const char* const unionQueries = "E[<=3; 10](max: tc)\nPr[<=3](<> P.G && y > 1.3334)\nPr[<=3](<> P.G)\n";
    const Case cases[] = {
        {"a literal among the terms of random-run queries",
         "clock x;\nprocess P() { state A { x <= 10 }, B; init A; trans A -> B { guard x >= 10; }; }\nsystem P;\n",
         "Pr[<=20](<> P.A && {{x - 1.0 >= 2|x >= 3}} && {{x - 1.0 < 3|x < 4}})\n"
         "Pr[<=20](<> P.A && {{x + 0.5 >= 3.5|x >= 3}} && x < 4)\n"
         "Pr[<=20](<> P.A && {{x - 1.0 >= 2|x >= 3}})\n"
         "Pr[<=20](<> P.A && {{x - 2.5 < 22.5|x < 25}} && {{1.0 + 2 <= x|x >= 3}})\n"
         "Pr[<=20]([] {{x + 0.25 + 0.75 <= 8|x <= 7}} || P.B)\n"
         "simulate 1 [<=20] {x} : 1 : P.A && {{x - 1.0 >= 2|x >= 3}}\n"
         "simulate 1 [<=20] {x, {{x + 0.5 >= 3.5|x >= 3}}}\n"
         "E[<=20; 10](max: x)\n"},
        {"whole numbers beyond the limits of a zone in random-run queries", leavesFrom25,
         "Pr[<=40](<> P.B && x < 1073741823)\n"
         "Pr[<=40](<> P.B && {{x < 1073741823.0|x < 1073741823}})\n"
         "Pr[<=40](<> P.B && {{x < 3e9|x < 1073741823}})\n"
         "Pr[<=40](<> P.B && {{x - 1.0 < 1073741822|x < 1073741823}})\n"
         "E<> P.B && {{x < 1073741823.0|x < 1073741823}}\n"
         "simulate 1 [<=40] {x} : 1 : P.B && {{x > -3e9|x > -1073741823}}\n"
         "Pr[<=40](<> P.B && {{x < 1073741822.0|x < 1073741822}})\n"},
        {"a guard whose terms cancel past the 32-bit integers",
         "clock x;\nprocess P() { state A { x <= 30 }, B; init A;\n"
         "  trans A -> B { guard {{?x + 3e9 >= 3e9 + 25|x >= 25|x >= 1073741823}}; }; }\nsystem P;\n",
         "E<> P.B && x < 25\nsup{P.A}: x\nPr[<=100](<> P.B && x < 24)\n"},
        {"the same guard in an XML model",
         "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nta>\n"
         "  <declaration>clock x;</declaration>\n"
         "  <template>\n    <name>P</name>\n"
         "    <location id=\"id0\"><name>A</name><label kind=\"invariant\">x &lt;= 30</label></location>\n"
         "    <location id=\"id1\"><name>B</name></location>\n    <init ref=\"id0\"/>\n"
         "    <transition><source ref=\"id0\"/><target ref=\"id1\"/>\n"
         "      <label kind=\"guard\">{{?x + 3e9 &gt;= 3e9 + 25|x &gt;= 25|x &gt;= 1073741823}}</label></transition>\n"
         "  </template>\n  <system>system P;</system>\n</nta>\n",
         "E<> P.B && x < 25\nsup{P.A}: x\nPr[<=100](<> P.B && x < 24)\n", "m.xml"},
        {"an invariant whose terms cancel past the 32-bit integers",
         "clock x;\nprocess P() { state A { {{?x - 3e9 <= -3e9 + 30|x <= 30|x <= 1073741823}} }, B; init A;\n"
         "  trans A -> B { guard x >= 25; }; }\nsystem P;\n",
         "E<> P.B && x < 25\nsup{P.A}: x\nPr[<=100](<> P.B && x < 24)\n"},
        {"query bounds whose terms cancel past the 32-bit integers", leavesFrom25,
         "E<> P.B && {{?x + 3e9 < 3e9 + 30|x < 30|x < 1073741823}}\n"
         "E<> P.B && {{?x - 3e9 <= -2999999974.0|x <= 26|x <= 1073741823}}\n"
         "E<> P.B && {{?x + 2147483647.0 < 2147483677.0|x < 30|x < 1073741823}}\n"
         "E<> P.B && {{?x - 2147483647.0 < -2147483622.0|x < 25|x < 1073741823}}\n"
         "E<> P.B && {{?x - 3e9 < -2147483640|x < 852516360|x < 1073741823}}\n"
         "E<> P.B && x - 2147483647 < -2147483640\n"
         "A[] (P.B imply {{?x - 1e10 >= -1e10 + 25|x >= 25|x >= 1073741823}})\n"
         "Pr[<=40](<> P.B && {{?x + 3e9 < 3e9 + 26|x < 26|x < 1073741823}})\n"
         "E<> P.B && {{x - 2147483647.0 < -2147483647.0 - 3000000000.0|x < -1073741823}}\n"},
        {"a union with data on an urgent channel",
         "clock x, y;\nint v;\ndouble tc = -1.0;\nurgent broadcast chan u;\n"
         "process P() { state A { x' == 3 }, G; init A;\n"
         "  trans A -> G { guard {{x >= 4.0|x >= 4}} || v > 3; sync u!; assign tc = y; }; }\nsystem P;\n",
         unionQueries},
        {"a union with data on an ordinary edge",
         "clock x, y;\nint v;\ndouble tc = -1.0;\n"
         "process P() { state A { y <= 2 && x' == 3 }, G; init A;\n"
         "  trans A -> G { guard {{x >= 4.0|x >= 4}} || v > 3; assign tc = y; }; }\nsystem P;\n",
         "E[<=3; 50](max: tc)\nPr[<=3](<> P.G && y < 1.3333)\n"},
        {"a union of a difference with data on an urgent channel",
         "clock x, y;\nint v;\ndouble tc = -1.0;\nurgent broadcast chan u;\n"
         "process P() { state A { x' == 4 }, G; init A;\n"
         "  trans A -> G { guard {{x - y >= 1.0|x - y >= 1}} || v > 3; sync u!; assign tc = y; }; }\nsystem P;\n",
         "E[<=2; 10](max: tc)\nPr[<=2](<> P.G && y > 0.3334)\n"},
        {"a union with data in a model for symbolic checks",
         "clock x, t;\nint[0,3] v;\nprocess P() { state A { x <= 5 }, B { x <= 1 }; init A;\n"
         "  trans A -> B { guard {{x >= 2.0|x >= 2}} || v > 2; assign x = 0; },\n"
         "    B -> A { guard {{x - t >= -1.0 * 3|x - t >= -3}} || v == 3; assign v = (v + 1) % 4; }; }\nsystem P;\n",
         "E<> P.B && x < 2\nE<> P.A && v == 3\nsup{P.A}: x\nPr[<=20](<> P.B && t < 2)\nE[<=20; 10](max: v)\n"},
        {"a union of two clock bounds",
         "clock x, t;\nint[0,3] v;\nprocess P() { state A { t <= 8 }, B; init A;\n"
         "  trans A -> B { guard {{x > 3.0|x > 3}} || {{t == 3e0 + 3|t == 6}}; assign v = 1; }; }\nsystem P;\n",
         "Pr[<=10](<> P.B)\nE<> P.B\n"},
    };
    for (const Case& c : cases) {
        expectAgree({c.name, TwinText::parse(c.model, c.name), TwinText::parse(c.queries, c.name), c.modelFile}, "1");
    }
}
