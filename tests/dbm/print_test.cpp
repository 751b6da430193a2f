/*
 * Checks the exact texts that zones, bounds, constraints and matrices print as. Helpers build a
 * closed zone from a list of constraints and capture a printer's output as a string, from a stream
 * or from a temporary FILE. The larger tests then run tables of cases, comparing each captured
 * text with the expected one. Two settings, the row prefix and the matrix syntax flag, outlast a
 * single print call, so the test that changes them also puts them back.
 */
#include "dbm/print.h"

#include "dbm/bound.h"
#include "dbm/dbm.h"
#include "dbm/zone.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

using namespace dbm;

namespace {
class PrintedNames : public ClockAccessor {
public:
    std::string getClockName(uint32_t clock) const override
    {
        static const char* const names[] = {"#ref", "x", "y", "z"};
        // A failed expectation does not end the call, so the "#ref" entry keeps index 0 inside the
        // array. With four entries, zones of up to four clocks, reference included, can be named.
        EXPECT_GE(clock, 1u) << "the reference clock is never named";
        return names[clock];
    }
};

// The zone of n clocks given by the constraints x_i - x_j bound, closed by the library.
zone_t printedZone(uint32_t n, std::initializer_list<clock_constraint_t> constraints)
{
    // Row-major n by n matrix, where entry i * n + j bounds x_i - x_j and n counts the reference
    // clock 0. Widening n first keeps the product out of 32-bit arithmetic.
    std::vector<bound_t> m(size_t{n} * n);
    // Must come before the first constrain: the vector starts zero-filled, and a raw 0 reads as
    // "<0", not as an unconstrained entry.
    init(m.data(), n);
    // A new zone is empty, so returning it untouched when constrain reports a contradiction gives
    // the zone that prints as "false".
    zone_t z(n);
    for (const auto& c : constraints)
        if (!constrain(m.data(), n, c.i, c.j, c.bound)) return z;
    z.assignMatrix(m.data(), n);
    return z;
}

clock_constraint_t printUpper(uint32_t x, bound_t b) { return {x, 0, b}; }
// A lower bound is stored the other way round, as reference minus clock: x > 1 becomes x0 - x <
// -1, hence the negated value.
clock_constraint_t printLowerStrict(uint32_t x, int32_t v) { return {0, x, boundLT(-v)}; }  // x > v
clock_constraint_t printDiff(uint32_t x, uint32_t y, bound_t b) { return {x, y, b}; }

// What a FILE printer writes.
std::string onFile(const std::function<void(FILE*)>& print)
{
    FILE* file = std::tmpfile();
    EXPECT_NE(file, nullptr);
    print(file);
    std::string text;
    // C requires a repositioning call between writing and reading the same FILE; this one also
    // goes back to the start of the text.
    std::rewind(file);
    // The character is held in an int so that EOF stays distinct from every byte value.
    for (int c; (c = std::fgetc(file)) != EOF;)
        text += static_cast<char>(c);
    std::fclose(file);
    return text;
}

std::string onStream(const std::function<void(std::ostream&)>& print)
{
    std::ostringstream out;
    print(out);
    return out.str();
}
}  // namespace

// The texts of zones as traces show them, in the short form (minimal constraints) and the full form.
TEST(ZoneText, ShortAndFullForms)
{
    struct Case {
        std::string name;
        zone_t zone;
        std::string shortText, fullText;
    };
    // The full form also shows bounds that follow from others. In the fixed difference case, x - y
    // == 2 and x <= 10 give y <= 8, and y >= 0 gives x >= 2; the short form drops both bounds on y
    // because the rest implies them. A difference bounded by 0 prints as a direct comparison,
    // "x<y" instead of "x-y<0".
    const std::vector<Case> cases = {
        {"empty", printedZone(3, {printUpper(1, boundLT(0))}), "false", "false"},
        {"no clock", printedZone(1, {}), "true", "true"},
        {"unconstrained", printedZone(3, {}), "true", "(0<=x && 0<=y)"},
        {"one value: upper bound folded", printedZone(2, {printUpper(1, boundLE(3)), printDiff(0, 1, boundLE(-3))}), "(x==3)",
         "(x==3)"},
        {"zero value", printedZone(2, {printUpper(1, boundLE(0))}), "(x==0)", "(x==0)"},
        {"strict and non-strict bounds", printedZone(2, {printLowerStrict(1, 1), printUpper(1, boundLE(5))}), "(1<x && x<=5)",
         "(1<x && x<=5)"},
        {"fixed difference printed once",
         printedZone(3, {printDiff(1, 2, boundLE(2)), printDiff(2, 1, boundLE(-2)), printUpper(1, boundLE(10))}),
         "(2<=x && x<=10 && x-y==2)", "(2<=x && 0<=y && x<=10 && x-y==2 && y<=8)"},
        {"equal clocks", printedZone(3, {printDiff(1, 2, boundLE(0)), printDiff(2, 1, boundLE(0))}), "(x==y)",
         "(0<=x && 0<=y && x==y)"},
        {"strict difference with value 0", printedZone(3, {printDiff(1, 2, boundLT(0))}), "(x<y)", "(0<=x && 0<y && x<y)"},
        {"negative difference", printedZone(3, {printDiff(1, 2, boundLT(-1))}), "(x-y<-1)", "(0<=x && 1<y && x-y<-1)"},
        {"non-strict difference with value 0", printedZone(4, {printDiff(3, 1, boundLE(0)), printUpper(2, boundLT(7))}),
         "(y<7 && z<=x)", "(0<=x && 0<=y && 0<=z && y<7 && y-x<7 && y-z<7 && z<=x)"},
    };
    const PrintedNames names;
    for (const auto& c : cases) {
        // Names the case in failure messages, since all cases share the same two expectations.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.zone.toString(names, false), c.shortText);
        EXPECT_EQ(c.zone.toString(names, true), c.fullText);
    }
}

// The diagnostic printers, each on a stream and, where it exists, on a FILE.
TEST(DiagnosticPrinters, Texts)
{
    // Row 0 bounds x0 - x1, so this is x > 1 with no upper bound, while the next matrix is 1 <= x
    // <= 4. Only the diagonals agree, so a diff colours both other entries.
    const bound_t matrix[] = {BOUND_LE_ZERO, boundLT(-1), BOUND_INFINITY, BOUND_LE_ZERO};
    const bound_t other[] = {BOUND_LE_ZERO, boundLE(-1), boundLE(4), BOUND_LE_ZERO};
    const clock_constraint_t constraints[] = {{1, 0, boundLE(5)}, {2, 1, boundLT(3)}};
    const bound_t bounds[] = {BOUND_LE_ZERO, BOUND_INFINITY};
    const int32_t values[] = {0, INF_VALUE, -3};
    // Terminal colour sequences that the diff puts around each differing entry.
    const std::string red = "\x1b[1;31m", normal = "\x1b[0;0m";
    struct Case {
        std::string name;
        std::function<void(std::ostream&)> stream;
        std::function<void(FILE*)> file;  // null where only a stream printer exists
        std::string text;
    };
    // Raw bounds hold twice the value, plus one when non-strict: 1 is "<=0" and -4 is "<-2". Empty
    // input differs by printer: no constraints or a null matrix give no text, an empty array still
    // gives "[]", and a diff of size 0 keeps its header and the blank line between the two
    // matrices.
    const std::vector<Case> cases = {
        {"infinity", [](std::ostream& o) { printRawValue(o, INF_VALUE); }, [](FILE* f) { printRawValue(f, INF_VALUE); },
         "INF"},
        {"minus infinity", [](std::ostream& o) { printRawValue(o, MINUS_INF_VALUE); }, nullptr, "-INF"},
        {"beyond infinity", [](std::ostream& o) { printRawValue(o, 0x40000000); }, nullptr, "illegal"},
        {"beyond minus infinity", [](std::ostream& o) { printRawValue(o, -0x40000000); }, nullptr, "illegal"},
        {"plain value", [](std::ostream& o) { printRawValue(o, -7); }, nullptr, "-7"},
        {"infinite bound", [](std::ostream& o) { printBound(o, BOUND_INFINITY); },
         [](FILE* f) { printBound(f, BOUND_INFINITY); }, "<INF"},
        {"bound <=0", [](std::ostream& o) { printBound(o, 1); }, nullptr, "<=0"},
        {"bound <-2", [](std::ostream& o) { printBound(o, -4); }, nullptr, "<-2"},
        {"constraint", [&](std::ostream& o) { printConstraint(o, constraints[0]); }, nullptr, "x1-x0<=5"},
        {"constraint array", [&](std::ostream& o) { printConstraintArray(o, constraints, 2); },
         [&](FILE* f) { printConstraintArray(f, constraints, 2); }, "(1)-(0)<=5 (2)-(1)<3"},
        {"no constraints", [&](std::ostream& o) { printConstraintArray(o, constraints, 0); }, nullptr, ""},
        {"bound array", [&](std::ostream& o) { printBoundArray(o, bounds, 2); },
         [&](FILE* f) { printBoundArray(f, bounds, 2); }, "[<=0 <INF]"},
        {"no bounds", [&](std::ostream& o) { printBoundArray(o, bounds, 0); }, nullptr, "[]"},
        {"value array", [&](std::ostream& o) { printRawValueArray(o, values, 3); },
         [&](FILE* f) { printRawValueArray(f, values, 3); }, "[0 INF -3]"},
        {"matrix", [&](std::ostream& o) { printMatrix(o, matrix, 2); }, [&](FILE* f) { printMatrix(f, matrix, 2); },
         "<=0\t<-1\t\\\n<INF\t<=0\t\\\n"},
        {"no matrix", [&](std::ostream& o) { printMatrix(o, nullptr, 2); }, nullptr, ""},
        {"empty zone", [](std::ostream& o) { printZone(o, zone_t(3)); }, nullptr, ""},
        {"zone", [](std::ostream& o) { printZone(o, printedZone(2, {})); }, nullptr, "<=0\t<=0\t\\\n<INF\t<=0\t\\\n"},
        {"matrix diff", [&](std::ostream& o) { printMatrixDiff(o, matrix, other, 2); },
         [&](FILE* f) { printMatrixDiff(f, matrix, other, 2); },
         "DBM diff 2x2:\n<=0\t" + red + "<-1" + normal + "\n" + red + "<INF" + normal + "\t<=0\n\n<=0\t" + red +
             "<=-1" + normal + "\n" + red + "<=4" + normal + "\t<=0\n"},
        {"diff of nothing", [&](std::ostream& o) { printMatrixDiff(o, matrix, other, 0); }, nullptr,
         "DBM diff 0x0:\n\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(onStream(c.stream), c.text);
        // Calling an empty std::function throws, so stream-only cases skip this step. Where both
        // printers exist, they must produce the same text.
        if (c.file) {
            EXPECT_EQ(onFile(c.file), c.text);
        }
    }
}

TEST(DiagnosticPrinters, CheckedMatrixShowsWhatClosureChanges)
{
    const std::string red = "\x1b[1;31m", normal = "\x1b[0;0m";
    // x <= 3 and y <= 1 with their differences left open: closure bounds x - y and y - x.
    const bound_t open[] = {1, 1, 1, boundLE(3), 1, BOUND_INFINITY, boundLE(1), BOUND_INFINITY, 1};
    // The given matrix comes first, then its closure, with changed entries red in both. Going
    // through the reference clock, x - y <= 3 + 0 = 3 and y - x <= 1 + 0 = 1 replace the two
    // infinities.
    EXPECT_EQ(onStream([&](std::ostream& o) { printMatrixChecked(o, open, 3); }),
              "DBM diff 3x3:\n<=0\t<=0\t<=0\n<=3\t<=0\t" + red + "<INF" + normal + "\n<=1\t" + red + "<INF" + normal +
                  "\t<=0\n\n<=0\t<=0\t<=0\n<=3\t<=0\t" + red + "<=3" + normal + "\n<=1\t" + red + "<=1" + normal +
                  "\t<=0\n");
    // The two bounds add up to -2 + 1 = -1, a negative cycle, so no value of x fits.
    const bound_t empty[] = {1, boundLT(-2), boundLE(1), 1};  // x > 2 and x <= 1
    const std::string text = onFile([&](FILE* f) { printMatrixChecked(f, empty, 2); });
    // Searching backwards from position 0 can match only at the start, so this tests the prefix
    // and leaves the rest of the text unchecked.
    EXPECT_EQ(text.rfind(red + "Warning: empty DBM!" + normal + " DBM diff 2x2:\n", 0), 0u) << text;
}

TEST(DiagnosticPrinters, PrefixStartsEveryMatrixRow)
{
    const bound_t matrix[] = {BOUND_LE_ZERO};
    setPrintPrefix("# ");
    EXPECT_STREQ(getPrintPrefix(), "# ");
    EXPECT_EQ(onStream([&](std::ostream& o) { printMatrix(o, matrix, 1); }), "# <=0\t\\\n");
    // Null resets the prefix to the empty string. Without the reset, later tests that compare
    // exact matrix texts in the same process would see "# " before their rows.
    setPrintPrefix(nullptr);
    EXPECT_STREQ(getPrintPrefix(), "");
    EXPECT_EQ(onStream([&](std::ostream& o) { printMatrix(o, matrix, 1); }), "<=0\t\\\n");
    EXPECT_FALSE(getPrintMatrixSyntax());
    setPrintMatrixSyntax(true);
    EXPECT_TRUE(getPrintMatrixSyntax());
    // Restores the value found at the start of this check, so later printing is unaffected.
    setPrintMatrixSyntax(false);
}

TEST(FileStreamBuffer, WritesThroughAndFlushesWithoutClosing)
{
    FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    {
        // The inner scope destroys the stream and then its buffer before the file is used
        // directly, so "zone 42" has to reach the FILE ahead of "after".
        io::FileStreamBuffer buffer(file);
        std::ostream out(&buffer);
        out << "zone " << 42 << '\n';
    }
    EXPECT_EQ(std::fputs("after", file), 1) << "the file stays open";
    std::rewind(file);
    char text[32] = {};
    // Eight characters of "zone 42" with its newline plus five of "after" make 13. Reading one
    // byte less than the zeroed array holds keeps a terminator for the string comparison.
    EXPECT_EQ(std::fread(text, 1, sizeof text - 1, file), 13u);
    EXPECT_STREQ(text, "zone 42\nafter");
    std::fclose(file);
}
