// Whole runs over floating-point literals: one too large for a double is refused where it is
// written, in models (textual and XML) and in query files, as an integer too large for 32 bits is;
// one too small is the 0 or the tiny number it rounds to. The doubles of a model saved with -x read
// back as the same values.

#include <sstream>
#include <string>
#include <vector>

#include "program_runner.h"

namespace {

class FloatingLiteralsRun : public ProgramTest
{};

const std::string process = "process P() { state A { x <= 2 }, B; init A; trans A -> B { guard x >= 1; }; }\n"
                            "system P;\n";

// The lines of a text that mention doubles.
std::string doubleLines(const std::string& text)
{
    std::istringstream in(text);
    std::string kept;
    for (std::string line; std::getline(in, line);) {
        if (line.find("double") != std::string::npos) {
            kept += line + "\n";
        }
    }
    return kept;
}

} // namespace

TEST_F(FloatingLiteralsRun, ALiteralTooLargeForADoubleIsRefusedAtItsLine)
{
    const std::string overflow = "[error] Overflow.\n";
    const std::string unexpected = "[error] syntax error: unexpected T_ERROR.\n";
    const std::string xmlProcess = "<template><name>P</name><location id=\"a\"><name>A</name>"
                                   "<label kind=\"invariant\">x &lt;= 2</label></location><init ref=\"a\"/>"
                                   "</template><system>system P;</system>";
    struct Case
    {
        const char* name;
        const char* model;  // the file name
        std::string modelText;
        std::string queries;
        std::string err;
    };
    const Case cases[] = {
        {"declaration", "m.xta", "clock x;\ndouble big = 1e400;\n" + process, "E<> P.B\n",
         "m.xta:2: " + overflow + "m.xta:2: " + unexpected},
        {"invariant", "m.xta",
         "clock x;\nprocess P() {\n state A { x <= 1e400 }, B; init A; trans A -> B { guard x >= 1; }; }\nsystem P;\n",
         "E<> P.B\n", "m.xta:3: " + overflow + "m.xta:3: " + unexpected},
        {"beyond the largest double", "m.xta", "clock x;\ndouble big = 1.8e308;\n" + process, "E<> P.B\n",
         "m.xta:2: " + overflow + "m.xta:2: " + unexpected},
        {"XML declaration", "m.xml",
         "<nta><declaration>clock x;\ndouble big = 1e400;</declaration>" + xmlProcess + "</nta>", "E<> P.A\n",
         "m.xml:/nta/declaration:2: " + overflow + "m.xml:/nta/declaration:2: " + unexpected},
        {"XML invariant", "m.xml",
         "<nta><declaration>clock x;</declaration><template><name>P</name><location id=\"a\"><name>A</name>"
         "<label kind=\"invariant\">x &lt;= 1e400</label></location><init ref=\"a\"/></template>"
         "<system>system P;</system></nta>",
         "E<> P.A\n",
         "m.xml:/nta/template[1]/location[1]/label[1]:1: " + overflow +
             "m.xml:/nta/template[1]/location[1]/label[1]:1: " + unexpected},
        {"query", "m.xta", "clock x;\n" + process, "E<> P.B\nE<> P.A && x <= 1e400\n",
         "m.q:2: " + overflow + "m.q:2: " + unexpected},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        file(c.model, c.modelText);
        file("m.q", c.queries);
        const RunResult r = run({"-q", "-s", c.model, "m.q"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
    }

    // Literals that round to 0 or to a number below the smallest normal double are numbers, and so
    // is the largest double.
    file("m.xta", "clock x;\nconst double none = 1e-400;\nconst double tiny = 4.9e-324;\n"
                  "const double largest = 1.7976931348623157e308;\n" + process);
    file("m.q", "A[] none == 0.0 && tiny > 0.0 && tiny < 1e-323 && largest > 1e308\nE<> P.B && x <= 1e-400 + 1\n");
    const RunResult r = run({"-q", "-s", "m.xta", "m.q"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "\nVerifying formula 1 at line 1\n -- Formula is satisfied.\n"
                     "\nVerifying formula 2 at line 2\n -- Formula is satisfied.\n");
}

// The fixture's doubles (not whole, past the integers, the largest and the smallest, below the
// smallest normal double, -0) and a clock bound written with a whole double: the model -x saves
// gives every value back, and saving what was read back writes them alike.
TEST_F(FloatingLiteralsRun, TheDoublesOfASavedModelReadBackAsTheSameValues)
{
    fixture("lsc_doubles.xml", "s.xml");
    const std::string values =
        "A[] tenth == 0.1 && almostThree == 2.999 && three == 3.0 && beyondInt == 3e9 && huge == 1e300\n"
        "A[] largest == 1.7976931348623157e308 && small == 1e-5 && tiniest == 4.9e-324 && tiniest > 0.0\n"
        "A[] tinyNegative == -1e-320 && minusZero == 0.0 && pow(minusZero, -1.0) < 0.0\n"
        "A[] A.idle imply x <= 1\n"
        "E<> A.idle && x == 1\n";
    const std::string verdicts = "\nVerifying formula 1 at line 1\n -- Formula is satisfied.\n"
                                 "\nVerifying formula 2 at line 2\n -- Formula is satisfied.\n"
                                 "\nVerifying formula 3 at line 3\n -- Formula is satisfied.\n"
                                 "\nVerifying formula 4 at line 4\n -- Formula is satisfied.\n"
                                 "\nVerifying formula 5 at line 5\n -- Formula is satisfied.\n";
    file("values.q", values);
    RunResult r = run({"-q", "-s", "s.xml", "values.q"});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.out, verdicts);

    file("s.q", "sat: Ping\n" + values);
    r = run({"-q", "-s", "-x", "saved.xml", "s.xml", "s.q"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string saved = slurp(dir / "saved.xml");
    EXPECT_EQ(saved.find("inf"), std::string::npos) << saved;

    r = run({"-q", "-s", "saved.xml", "values.q"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, verdicts);
    EXPECT_EQ(r.err, "");
    r = run({"-q", "-s", "saved.xml", "saved.q"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "\nVerifying formula 1 at line 5\n -- Formula is satisfied.\n");

    // Saved again, each double is written as it was.
    r = run({"-q", "-s", "-x", "again.xml", "saved.xml", "s.q"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(doubleLines(saved).find("const double minusZero = -0.000000;\n"), std::string::npos) << saved;
    EXPECT_EQ(doubleLines(slurp(dir / "again.xml")), doubleLines(saved));
}
