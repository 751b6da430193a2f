// Whole runs of scenario properties: the verdict of a chart that holds, a query naming a chart
// the model does not have, charts with few parts or parts in unusual places, and the model their
// observers modify, saved with -x where another query fails and not where a chart's translation did,
// and each message once where a query is refused and the model cannot be saved.

#include "program_runner.h"

namespace {

class ScenarioRun : public ProgramTest
{};

} // namespace

TEST_F(ScenarioRun, AChartThatHoldsIsSatisfiedAndAnUnknownOneEndsTheRun)
{
    // Invariants force the sender round its loop, so every ping is sent and received.
    fixture("lsc_answered.xml", "s.xml");
    RunResult r = run({"-q", "-s", "s.xml"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "\nVerifying formula 1: sat: Ping\n -- Formula is satisfied.\n");

    file("bad.q", "sat: Pong\n");
    r = run({"-q", "-s", "s.xml", "bad.q"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("EXCEPTION: No such scenario: Pong."), std::string::npos) << r.err;
}

TEST_F(ScenarioRun, AChartWithoutAMainChartIsAnErrorOfTheModelAtTheQuery)
{
    // No region at all, or every region in the prechart: nothing is required after the prechart.
    for (const char* chart : {"lsc_empty.xml", "lsc_preonly.xml"}) {
        fixture(chart, "s.xml");
        // The query is aborted, the others run, and the error ends the run.
        file("s.q", "E<> true\nsat: Ping\nE<> A.sent\n");
        const RunResult r = run({"-q", "-s", "s.xml", "s.q"});
        EXPECT_EQ(r.status, 1) << chart;
        EXPECT_EQ(r.out, "\nVerifying formula 1 at line 1\n -- Formula is satisfied.\n"
                         "\nVerifying formula 2 at line 2\n -- Aborted.\n"
                         "\nVerifying formula 3 at line 3\n -- Formula is satisfied.\n")
            << chart;
        EXPECT_EQ(r.err, "s.q:2: [error] Chart without main chart: Ping.\n") << chart;
    }
}

// Queries stored in an XML model are part of its document: their errors are placed at the element
// of the formula, in the model's own position form, the line counted within the formula.
TEST_F(ScenarioRun, ErrorsOfStoredQueriesArePlacedAtTheirFormulas)
{
    // The chart has no message at all: its query is refused when it is checked.
    fixture("lsc_empty.xml", "s.xml");
    RunResult r = run({"-q", "-s", "s.xml"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "\nVerifying formula 1: sat: Ping\n -- Aborted.\n");
    EXPECT_EQ(r.err, "s.xml:/nta/queries/query[1]/formula:1: [error] Chart without main chart: Ping.\n");

    // Errors found while the stored queries are read: a type error in the second query, on the
    // second line of its formula, after a first query and a multi-line comment.
    std::ifstream in(fs::path(MIRVEK_TEST_MODELS) / "lsc_empty.xml");
    std::string model((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string stored = "<query><formula>sat: Ping</formula><comment>the ping is always answered</comment></query>";
    ASSERT_NE(model.find(stored), std::string::npos);
    struct Case
    {
        const char* name;
        const char* queries;
        const char* err;
    };
    const std::vector<Case> cases = {
        {"type error",
         "<query><formula>E&lt;&gt; A.sent</formula><comment>one</comment></query>\n"
         "<query><formula>E&lt;&gt; A.sent &amp;&amp;\n   nothing</formula><comment>two\nlines</comment></query>",
         "s.xml:/nta/queries/query[2]/formula:2: [error] Unknown identifier: nothing.\n"},
        {"syntax error", "<query><formula>E&lt;&gt; A.sent A.idle</formula><comment/></query>",
         "s.xml:/nta/queries/query[1]/formula:1: [error] syntax error: unexpected 'A', expecting end.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = model;
        text.replace(text.find(stored), stored.size(), c.queries);
        file("s.xml", text);
        r = run({"-q", "-s", "s.xml"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
    }
}

TEST_F(ScenarioRun, AModelThatCannotBeSavedIsReportedInOneLineNamingTheFile)
{
    // The scenario queries add an observer, so -x saves the model after answering them.
    fixture("lsc_loop.xml", "s.xml");
    RunResult r = run({"-q", "-s", "-x", "saved.xml", "s.xml"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(dir / "saved.xml"));
    EXPECT_TRUE(fs::exists(dir / "saved.q"));

    for (const char* target : {"/nonexistent-directory/saved.xml", "/dev/full"}) {
        r = run({"-q", "-s", "-x", target, "s.xml"});
        EXPECT_EQ(r.status, 1) << target;
        EXPECT_EQ(r.out, "\nVerifying formula 1: sat: Ping\n -- Formula is satisfied.\n"
                         "\nVerifying formula 2: E<> A.idle\n -- Formula is satisfied.\n"
                         "\nVerifying formula 3: sat: Ping\n -- Formula is satisfied.\n")
            << target;
        const std::string reason = std::string(target) == "/dev/full" ? "No space left on device"
                                                                       : "No such file or directory";
        EXPECT_EQ(r.err, "EXCEPTION: Cannot write the model to " + std::string(target) + ": " + reason + ".\n");
    }
}

namespace {

// Charts with few parts, or parts in unusual places, each checked on its own: a verdict where the
// chart asks for something, a positioned error where it asks for nothing an observer can follow.
// The sender is forced round its loop c, d by its invariants; the receiver takes both.
struct SparseChart
{
    const char* chart;
    const char* verdict;  // " -- Formula is ...", or empty for a refused chart
    const char* error;    // the error printed for a refused chart
};

const std::vector<SparseChart> sparseCharts = {
    {"Ping", " -- Formula is satisfied.", ""},
    // A prechart element above every part: checked as the chart without it.
    {"PrechartAbove", " -- Formula is satisfied.", ""},
    {"PrechartAboveWrongWay", " -- Formula is NOT satisfied.", ""},
    {"PrechartAtTheMessage", " -- Formula is satisfied.", ""},
    {"PrechartAboveNegative", " -- Formula is satisfied.", ""},
    {"PrechartAtTheBottom", " -- Formula is satisfied.", ""},
    // Without the element, a part above position -1 lies in the prechart.
    {"PositionsAbove", " -- Formula is satisfied.", ""},
    {"PositionsAboveWrongWay", " -- Formula is NOT satisfied.", ""},
    {"PositionsAboveNeverMet", " -- Formula is satisfied.", ""},
    // No process synchronises with itself.
    {"SelfMessage", " -- Formula is NOT satisfied.", ""},
    {"OneLine", " -- Formula is NOT satisfied.", ""},
    // Conditions and updates on two lines pass at once in either order.
    {"ConditionsOnTwoLines", " -- Formula is satisfied.", ""},
    {"UpdatesOnTwoLines", " -- Formula is satisfied.", ""},
    {"ConditionsAfterAPrechart", " -- Formula is satisfied.", ""},
    {"PrechartOfConditions", " -- Formula is satisfied.", ""},
    // An existential chart is observed as a universal one.
    {"Existential", " -- Formula is satisfied.", ""},
    // Without a message the observer never waits, and time would stop.
    {"OnlyConditions", "", "Chart without messages: OnlyConditions."},
    {"OnlyUpdates", "", "Chart without messages: OnlyUpdates."},
    {"OneLineCondition", "", "Chart without messages: OneLineCondition."},
    // Nothing is asked after the prechart.
    {"ConditionsInPrechartOnly", "", "Chart without main chart: ConditionsInPrechartOnly."},
    {"PrechartBelowAll", "", "Chart without main chart: PrechartBelowAll."},
    {"EmptyWithPrechart", "", "Chart without main chart: EmptyWithPrechart."},
};

} // namespace

TEST_F(ScenarioRun, SparseChartsAreCheckedOrRefusedAtTheQuery)
{
    fixture("lsc_sparse.xml", "s.xml");
    for (const SparseChart& c : sparseCharts) {
        SCOPED_TRACE(c.chart);
        // A plain query after the chart's sees the model unharmed by the chart's observer.
        file("s.q", std::string("sat: ") + c.chart + "\nE<> A.sent\n");
        const RunResult r = run({"-q", "-s", "s.xml", "s.q"});
        const bool refused = *c.verdict == '\0';
        EXPECT_EQ(r.status, refused ? 1 : 0) << r.err;
        EXPECT_EQ(r.out, "\nVerifying formula 1 at line 1\n" + std::string(refused ? " -- Aborted." : c.verdict) +
                             "\n\nVerifying formula 2 at line 2\n -- Formula is satisfied.\n");
        EXPECT_EQ(r.err, refused ? "s.q:1: [error] " + std::string(c.error) + "\n" : "");
    }
}

// A model saved with -x after such a check gives the observer's verdict again from its own query
// file, and the chart it keeps reads back as the same chart.
TEST_F(ScenarioRun, SparseChartsSavedWithTheirObserverCheckAlike)
{
    fixture("lsc_sparse.xml", "s.xml");
    for (const SparseChart& c : sparseCharts) {
        if (*c.verdict == '\0') {
            continue;
        }
        SCOPED_TRACE(c.chart);
        file("s.q", std::string("sat: ") + c.chart + "\n");
        RunResult r = run({"-q", "-s", "-x", "saved.xml", "s.xml", "s.q"});
        ASSERT_EQ(r.status, 0) << r.err;

        r = run({"-q", "-s", "saved.xml", "saved.q"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "\nVerifying formula 1 at line 5\n" + std::string(c.verdict) + "\n");

        r = run({"-q", "-s", "saved.xml", "s.q"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "\nVerifying formula 1 at line 1\n" + std::string(c.verdict) + "\n");
        EXPECT_EQ(r.err, "");
    }
}

// -x saves the model a chart's observer modified, and its query, also where another query of the
// run is refused: the run still ends with status 1 for the refused query, and the saved model is
// the one a run without that query saves. The reproducer: nothing was saved, and nothing said so.
TEST_F(ScenarioRun, AModelModifiedByAChartIsSavedWhereAnotherQueryIsRefused)
{
    fixture("lsc_answered.xml", "s.xml");
    file("s.q", "sat: Ping\n");
    RunResult r = run({"-q", "-s", "-x", "clean.xml", "s.xml", "s.q"});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(fs::exists(dir / "clean.xml"));
    const std::string refusedClock =
        "[error] The value of clock 'x' is read as a number, which symbolic checks do not support.\n";
    struct Case
    {
        const char* queries;
        const char* verdicts;
        std::string err;
    };
    const Case cases[] = {
        {"sat: Ping\nE<> A.sent && x > 1.5\n",
         "\nVerifying formula 1 at line 1\n -- Formula is satisfied.\n\nVerifying formula 2 at line 2\n -- Aborted.\n",
         "s.q:2: " + refusedClock},
        {"E<> A.sent && x > 1.5\nsat: Ping\n",
         "\nVerifying formula 1 at line 1\n -- Aborted.\n\nVerifying formula 2 at line 2\n -- Formula is satisfied.\n",
         "s.q:1: " + refusedClock},
        {"sat: Ping\nE<> A.sent && x < 1.0 / 0.0\n",
         "\nVerifying formula 1 at line 1\n -- Formula is satisfied.\n\nVerifying formula 2 at line 2\n -- Aborted.\n",
         "s.q:2: [error] Division by zero.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.queries);
        fs::remove(dir / "saved.xml");
        fs::remove(dir / "saved.q");
        file("s.q", c.queries);
        r = run({"-q", "-s", "-x", "saved.xml", "s.xml", "s.q"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, c.verdicts);
        ASSERT_TRUE(fs::exists(dir / "saved.xml"));
        EXPECT_EQ(slurp(dir / "saved.xml"), slurp(dir / "clean.xml"));
        EXPECT_EQ(slurp(dir / "saved.q"), slurp(dir / "clean.q"));
        // The saved pair gives the chart's verdict.
        const RunResult again = run({"-q", "-s", "saved.xml", "saved.q"});
        EXPECT_EQ(again.status, 0) << again.err;
        EXPECT_EQ(again.out, "\nVerifying formula 1 at line 5\n -- Formula is satisfied.\n");
    }
}

// A query refused (when it is read, or when it runs) and a model that -x cannot save: each message
// once, the refusal and then why the save failed, with status 1.
TEST_F(ScenarioRun, ARefusedQueryAndAFailedSaveAreEachReportedOnce)
{
    fixture("lsc_answered.xml", "s.xml");
    fs::create_directory(dir / "folder.q");
    struct Queries
    {
        const char* text;
        const char* err;
    };
    const Queries refused[] = {
        {"sat: Ping\nE<> A.sent && x > 1.5\n",
         "s.q:2: [error] The value of clock 'x' is read as a number, which symbolic checks do not support.\n"},
        {"sat: Ping\nE<> A.sent && x < 1.0 / 0.0\n", "s.q:2: [error] Division by zero.\n"},
    };
    struct Target
    {
        const char* name;
        const char* err;
    };
    const Target targets[] = {
        {"missing/saved.xml", "EXCEPTION: Cannot write the model to missing/saved.xml: No such file or directory.\n"},
        {"/dev/full", "EXCEPTION: Cannot write the model to /dev/full: No space left on device.\n"},
        {"saved", "EXCEPTION: Cannot name the query file of saved: the name holds no .xml.\n"},
        {"folder.xml", "EXCEPTION: Error opening folder.q: Is a directory.\n"},
    };
    for (const Queries& q : refused) {
        file("s.q", q.text);
        for (const Target& t : targets) {
            SCOPED_TRACE(std::string(q.text) + " -x " + t.name);
            const RunResult r = run({"-q", "-s", "-x", t.name, "s.xml", "s.q"});
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, "\nVerifying formula 1 at line 1\n -- Formula is satisfied.\n"
                             "\nVerifying formula 2 at line 2\n -- Aborted.\n");
            EXPECT_EQ(r.err, std::string(q.err) + t.err);
        }
    }
}

// A chart whose translation failed may have left an observer half made in the model: -x writes no
// model then, and says why on standard error, whichever order the queries come in; the other
// queries are answered. A chart that failed alone modified nothing, and nothing is written.
TEST_F(ScenarioRun, AModelIsNotSavedWhereTheTranslationOfAChartFailed)
{
    fixture("lsc_sparse.xml", "s.xml");
    const std::string notSaved =
        "-x: the model was not saved to saved.xml: the translation of a scenario chart failed.\n";
    struct Case
    {
        const char* queries;
        std::string out;
        std::string err;
    };
    const std::string pingFirst = "\nVerifying formula 1 at line 1\n -- Formula is satisfied.\n"
                                  "\nVerifying formula 2 at line 2\n -- Aborted.\n";
    const Case cases[] = {
        {"sat: Ping\nsat: EmptyWithPrechart\n", pingFirst,
         "s.q:2: [error] Chart without main chart: EmptyWithPrechart.\n" + notSaved},
        {"sat: EmptyWithPrechart\nsat: Ping\n",
         "\nVerifying formula 1 at line 1\n -- Aborted.\n\nVerifying formula 2 at line 2\n -- Formula is satisfied.\n",
         "s.q:1: [error] Chart without main chart: EmptyWithPrechart.\n" + notSaved},
        {"sat: Ping\nsat: OnlyConditions\n", pingFirst,
         "s.q:2: [error] Chart without messages: OnlyConditions.\n" + notSaved},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.queries);
        file("s.q", c.queries);
        const RunResult r = run({"-q", "-s", "-x", "saved.xml", "s.xml", "s.q"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_FALSE(fs::exists(dir / "saved.xml"));
        EXPECT_FALSE(fs::exists(dir / "saved.q"));
    }

    fixture("lsc_empty.xml", "e.xml");
    const RunResult r = run({"-q", "-s", "-x", "saved.xml", "e.xml"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "\nVerifying formula 1: sat: Ping\n -- Aborted.\n");
    EXPECT_TRUE(r.err.starts_with("e.xml:/nta/queries/query[1]/formula:1: [error] Chart without main chart: Ping.\n"))
        << r.err;
    EXPECT_FALSE(fs::exists(dir / "saved.xml"));
    EXPECT_FALSE(fs::exists(dir / "saved.q"));
}

namespace {

// The text of a model fixture with parts replaced, each the first time it occurs; each must be there.
std::string fixtureText(const std::string& name, const std::vector<std::pair<std::string, std::string>>& replacements)
{
    std::string text = slurp(fs::path(MIRVEK_TEST_MODELS) / name);
    for (const auto& [part, replacement] : replacements) {
        const size_t at = text.find(part);
        EXPECT_NE(at, std::string::npos) << name << ": " << part;
        if (at != std::string::npos) {
            text.replace(at, part.size(), replacement);
        }
    }
    return text;
}

} // namespace

// A condition that holds a clock to a value (`t == 3`) fails where the clock lies on either side of
// it: its chart is checked, hot or cold, however the equality is written and whatever joins it,
// and the model -x saves with the observer gives the same verdict. In chart_eq.xml the sender sends
// c at t == 2 in the first round and at t == 3 in every later one: a cold condition that fails
// in the first round only lets the chart start again and hold, a hot one fails it. A clock
// compared with `!=` is no condition: it is refused where it is written.
TEST_F(ScenarioRun, ClockEqualitiesInConditionsAreCheckedAndSavedAlike)
{
    const std::string condition = "<temperature>hot</temperature><label kind=\"condition\">t == 2</label>";
    struct Case
    {
        const char* condition;
        const char* hot;
        const char* cold;
    };
    const char* const holds = "satisfied.";
    const char* const fails = "NOT satisfied.";
    const Case cases[] = {
        {"t == 2", fails, fails},
        {"t == 3", fails, holds},
        {"3 == t", fails, holds},
        {"t == 3.0", fails, holds},
        {"t - 0 == 3", fails, holds},
        {"t + 1 == 4", fails, holds},
        {"t == 1", fails, fails},
        {"t == 3 && v == 1", fails, holds},
        {"t == 2 && v == 0", fails, fails},
        {"t == 3 || v == 0", holds, holds},
        {"t == 1 || v == 0", fails, fails},
        {"t == 3 || v > 1", fails, holds},
        // The first round meets the clocks, every later one v.
        {"(t == 2 && s == 2) || v > 0", holds, holds},
        {"t - s == 0", fails, fails},
        {"s - t == 0", fails, fails},
    };
    file("s.q", "sat: S\n");
    for (const Case& c : cases) {
        for (const bool hot : {true, false}) {
            SCOPED_TRACE(std::string(c.condition) + (hot ? " (hot)" : " (cold)"));
            const std::string verdict = std::string(" -- Formula is ") + (hot ? c.hot : c.cold) + "\n";
            const std::string written = std::string("<temperature>") + (hot ? "hot" : "cold") +
                                        "</temperature><label kind=\"condition\">" + xmlEscaped(c.condition) +
                                        "</label>";
            file("s.xml", fixtureText("chart_eq.xml", {{condition, written}}));
            fs::remove(dir / "saved.xml");
            RunResult r = run({"-q", "-s", "-x", "saved.xml", "s.xml", "s.q"});
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.out, "\nVerifying formula 1 at line 1\n" + verdict);
            EXPECT_EQ(r.err, "");

            r = run({"-q", "-s", "saved.xml", "saved.q"});
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.out, "\nVerifying formula 1 at line 5\n" + verdict);
            EXPECT_EQ(r.err, "");
        }
    }

    for (const char* unequal : {"t != 3", "3 != t", "!(t == 3)"}) {
        SCOPED_TRACE(unequal);
        file("s.xml", fixtureText("chart_eq.xml", {{"t == 2", xmlEscaped(unequal)}}));
        const RunResult r = run({"-q", "-s", "s.xml", "s.q"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "s.xml:/nta/lscTemplate[1]/condition[1]/label[1]:1: [error] Expression of type (constraint) "
                         "cannot be used as a condition.\n");
    }
}

// A chart's condition is a guard of its observer, read by the rule of every guard: one that
// compares numbers (`v > 1.5`, a clock with a number that is not whole, a named double) makes the
// check of the chart fail as a model with that guard makes every symbolic check fail, and the run
// ends there with no model saved; one whose numbers are whole is checked, and the model saved with
// it gives the chart's verdict. (A chart so checked would be satisfied on a model that, saved,
// every symbolic check refuses.)
TEST_F(ScenarioRun, ConditionsOnNumbersAreRefusedAsGuardsOnNumbersAre)
{
    const std::string condition = "t &lt;= 2 || v &gt; 1.5";
    const std::string send = "<label kind=\"synchronisation\">c!</label>";
    const std::string refused = "EXCEPTION: Property cannot be checked on this system.\n";
    struct Case
    {
        const char* condition;
        bool numbers;
    };
    const Case cases[] = {
        {"t <= 2 || v > 1.5", true}, {"t <= 2 || 1.5 < v", true}, {"t != 2.0", true},
        {"t <= 2.5", true},          {"t <= L", true},            {"t <= 2 || v > 1", false},
        {"t <= 2.0 || v > 1", false}, {"t == 2.0 || v >= 0", false},
    };
    file("s.q", "sat: S\nE<> A.sent\n");
    file("g.q", "E<> A.sent\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.condition);
        const std::string chart =
            fixtureText("chart_or_double.xml", {{condition, xmlEscaped(c.condition)},
                                                {"int v; clock t;", "int v; clock t; const double L = 2.0;"}});
        file("s.xml", chart);
        fs::remove(dir / "saved.xml");
        fs::remove(dir / "saved.q");
        RunResult r = run({"-q", "-s", "-x", "saved.xml", "s.xml", "s.q"});

        // The same condition as the guard of the edge that sends c.
        std::string guarded = chart;
        guarded.replace(guarded.find(send), send.size(),
                        "<label kind=\"guard\">" + xmlEscaped(c.condition) + "</label>" + send);
        file("g.xml", guarded);
        const RunResult g = run({"-q", "-s", "g.xml", "g.q"});
        if (c.numbers) {
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, "\nVerifying formula 1 at line 1\n");
            EXPECT_EQ(r.err, refused);
            EXPECT_FALSE(fs::exists(dir / "saved.xml"));
            EXPECT_EQ(g.status, 1);
            EXPECT_EQ(g.err, refused);
            continue;
        }
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "\nVerifying formula 1 at line 1\n -- Formula is satisfied.\n"
                         "\nVerifying formula 2 at line 2\n -- Formula is satisfied.\n");
        EXPECT_EQ(g.status, 0) << g.err;
        r = run({"-q", "-s", "saved.xml", "saved.q"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "\nVerifying formula 1 at line 5\n -- Formula is satisfied.\n");
        EXPECT_EQ(r.err, "");
    }
}
