/*
 * Checks that a model written as XML comes back unchanged, and that refused or failed saves report
 * exact messages. Most tests fill a Fixture through its builder, by parsing model text or reading
 * an XML file, save the result with writeSystemXml to a TempPath, read that file into a second
 * Fixture and compare. Two models count as equal when describe turns them into the same text, so a
 * property it leaves out is not compared. Each parse or read is preceded by resetParserState, and
 * each model gets a Fixture of its own. The label conversion test stands apart and calls
 * ConvertInput directly.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unistd.h>

#include "builder_probe.h"
#include "frontend/parser.h"
#include "frontend/xml_reader.h"
#include "frontend/xml_writer.h"
#include "language/walk.h"

#include <libxml/xmlmemory.h>

namespace {

using mirvek_test::errors;
using mirvek_test::Fixture;
using namespace ZOLT;

// The macro has to expand to a string when this is compiled. The file names appended to it start
// with a slash, so the folder needs none at its end.
const std::string modelFolder = MIRVEK_TEST_MODELS;

// Binary mode keeps every byte as stored, which makes the comparisons of saved files byte for
// byte. A file that cannot be opened gives an empty string, not an error.
std::string fileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A file name for one output, removed again at the end of the test.
struct TempPath
{
    // The file is created at once, not just named, so the name stays reserved until the writer
    // opens the path itself.
    TempPath()
    {
        // mkstemp overwrites the six X characters in place, so this must be a writable array and
        // not a pointer to a literal.
        char name[] = "/tmp/mirvek_xmlw_XXXXXX";
        int fd = mkstemp(name);
        if (fd < 0)
            throw std::runtime_error("cannot create a temporary file");
        close(fd);
        path = name;
    }
    // The result is ignored, so a test may remove the file earlier itself. Objects must not be
    // copied, because each copy would remove the same path.
    ~TempPath() { unlink(path.c_str()); }
    std::string path;
};

// Loads a file and demands both a zero result and an empty error list. The ASSERT macros need a
// function returning void, so the model is delivered through the reference; a failure leaves this
// helper only, and the calling test goes on. The null last argument is the place where a query
// list can be passed.
void readXml(Fixture& f, const std::string& path)
{
    resetParserState();
    ASSERT_EQ(readXmlModelFile(path.c_str(), &f.builder, true, nullptr), 0) << path;
    ASSERT_EQ(errors(f.system), std::vector<std::string>{}) << path;
}

// An empty expression becomes a dash, so an absent label still shows in the text and differs from
// one that is present.
std::string show(const expression_t& e) { return e.empty() ? "-" : e.toString(false); }

// Gives name, colon, type and a space for each symbol, as in "i:const int[0,3] j:const id_t ". The
// emptiness test comes first in the condition, so an empty scope is never asked for its size.
std::string showSelect(const scope_t& scope)
{
    std::string text;
    for (size_t i = 0; !scope.empty() && i < scope.getSize(); ++i)
        text += scope[i].getName() + ":" + scope[i].getType().toDeclaration() + " ";
    return text;
}

// An edge end is held in one of two pointers, a location or a branch point. The location is looked
// at first, and "?" stands for neither being set.
std::string endName(const location_t* l, const branchpoint_t* b)
{
    return l != nullptr ? l->symbol.getName() : b != nullptr ? b->symbol.getName() : "?";
}

// Puts one template into text, one line for each part in stored order, so parts that change places
// count as a difference. The round-trip test searches for pieces of these lines, so a change of
// the wording here has to be made in its list as well.
void describeTemplate(std::ostringstream& out, const template_t& t)
{
    out << "template " << t.symbol.getName() << " ta=" << t.isTimedAutomaton << " (" << parametersText(t) << ")\n"
        << declarationsText(t.declarations, false) << "init "
        << (t.initialLocation.empty() ? std::string("-") : t.initialLocation.getName()) << "\n";
    for (const location_t& l : t.locations)
        out << " location " << l.number << " " << l.symbol.getName() << " kind=" << l.symbol.getType().getKind()
            << " inv=" << show(l.invariant) << " rate=" << show(l.exponentialRate) << "\n";
    for (const branchpoint_t& b : t.branchpoints)
        out << " branchpoint " << b.number << "\n";
    // Ends are printed by name because the pointers differ between two systems that hold the same
    // model.
    for (const edge_t& e : t.edges)
        out << " edge " << e.number << " " << endName(e.sourceLocation, e.sourceBranchpoint) << "->"
            << endName(e.targetLocation, e.targetBranchpoint) << " controllable=" << e.controllable << " action="
            << e.actionName << " select=" << showSelect(e.select) << " guard=" << show(e.guard)
            << " sync=" << show(e.sync) << " update=" << show(e.update) << " prob=" << show(e.probability) << "\n";
    out << " lsc type=" << t.lscType << " mode=" << t.lscMode << " prechart=" << t.hasPrechart << "\n";
    for (const instance_line_t& l : t.instanceLines)
        out << " line " << l.number << " " << l.symbol.getName() << "\n";
    for (const message_t& m : t.messages)
        out << " message " << m.source->symbol.getName() << "->" << m.target->symbol.getName() << " at "
            << m.location << " pre=" << m.inPrechart << " " << show(m.label) << "\n";
    // A condition may have several anchors, all listed before the position: anchors W0 and Q at 70
    // give "condition W0 Q at 70 pre=0 hot=1".
    for (const condition_t& c : t.conditions) {
        out << " condition";
        for (const instance_line_t* a : c.anchors)
            out << " " << a->symbol.getName();
        out << " at " << c.location << " pre=" << c.inPrechart << " hot=" << c.isHot << " " << show(c.label) << "\n";
    }
    for (const update_t& u : t.updates)
        out << " update " << u.anchor->symbol.getName() << " at " << u.location << " pre=" << u.inPrechart << " "
            << show(u.label) << "\n";
}

// Everything the reader can put into a model, as text.
std::string describe(TimedAutomataSystem& system)
{
    // The sections follow a fixed order and each list keeps its stored order, so equal texts also
    // mean equal declaration order.
    std::ostringstream out;
    declarations_t& globals = system.getGlobals();
    out << declarationsText(globals, true);
    for (const chan_priority_t& p : system.getChanPriorities())
        out << chanPriorityText(p) << "\n";
    out << "before " << show(system.getBeforeUpdate()) << " after " << show(system.getAfterUpdate()) << "\n";
    for (const template_t& t : system.getTemplates())
        describeTemplate(out, t);
    for (const template_t* t : system.getDynamicTemplates())
        describeTemplate(out, *t);
    // The defining template is printed, not the instantiation a chained one was made from. With
    // W3(const id_t k) = W(k, v[1], ca) and W4 = W3(2), W3 shows free=1, while W4 shows "of W(2,
    // k, v[1], ca) free=0", its own argument coming first.
    for (const instance_t& i : system.getInstances())
        out << "instance " << i.symbol.getName() << " of " << i.definingTemplate->symbol.getName() << "("
            << instanceArgumentsText(i) << ") free=" << i.freeCount << " (" << freeParametersText(i) << ")\n";
    // The priority is not read from the process but looked up in the system by the process name.
    for (const instance_t& p : system.getProcesses())
        out << "process " << p.symbol.getName() << " of " << p.definingTemplate->symbol.getName() << "("
            << instanceArgumentsText(p) << ") free=" << p.freeCount << " (" << freeParametersText(p) << ")"
            << " priority=" << system.getProcPriority(p.symbol.getName()) << "\n";
    for (const instance_t& i : system.getLscInstances())
        out << "chart instance " << i.symbol.getName() << " of " << i.definingTemplate->symbol.getName() << "("
            << instanceArgumentsText(i) << ")\n";
    // A parameter that is an identifier is printed as a declaration with its type, such as "const
    // id_t k", so a changed type shows up. Any other expression is printed as it stands.
    for (const iodecl_t& io : globals.ioDeclarations) {
        out << "IO " << io.instanceName;
        for (const expression_t& p : io.parameters)
            out << " parameter "
                << (p.getKind() == IDENTIFIER ? p.getSymbol().getType().toDeclaration(p.getSymbol().getName())
                                              : show(p));
        for (const auto& e : io.inputs)
            out << " in " << show(e);
        for (const auto& e : io.outputs)
            out << " out " << show(e);
        for (const auto& e : io.cspChannels)
            out << " csp " << show(e);
        out << "\n";
    }
    for (const progress_t& p : globals.progressMeasures)
        out << "progress " << show(p.guard) << " : " << show(p.measure) << "\n";
    for (const gantt_t& g : globals.ganttCharts) {
        out << "gantt " << g.name << " " << showSelect(g.parameters) << "\n";
        for (const gantt_entry_t& e : g.entries)
            out << "  " << showSelect(e.select) << show(e.condition) << " -> " << show(e.value) << "\n";
    }
    return out.str();
}

TEST(XmlWriter, WritesTheLayoutOfASavedModel)
{
    Fixture f;
    resetParserState();
    // The model must keep at least five locations in its first template, because the cost rate is
    // set by hand on index 4. The expected file has to show that rate of 3.
    std::string model = fileText(modelFolder + "/xml_writer_layout.xta");
    ASSERT_EQ(runParserOnModelText(model.c_str(), &f.builder, true), 0);
    ASSERT_EQ(errors(f.system), std::vector<std::string>{});
    // The type checker moves a cost rate out of the invariant; it is written back
    // into the invariant label.
    f.system.getTemplates().front().locations[4].costRate = expression_t::createConstant(3);

    TempPath out;
    EXPECT_EQ(writeSystemXml(out.path.c_str(), f.system), 0);
    EXPECT_EQ(fileText(out.path), fileText(modelFolder + "/xml_writer_layout.xml"));
}

// A saved model reads back as the same model, and saving that gives the same file.
TEST(XmlWriter, ASavedModelReadsBackAsTheSameModel)
{
    Fixture original;
    readXml(original, modelFolder + "/xml_roundtrip.xml");
    // This text serves twice: the list below is searched for in it, and the reread model must
    // reproduce it. A feature lost on both reads would still compare equal, so the search first
    // proves that the reader delivered each one.
    const std::string before = describe(original.system);
    // The fixture uses every part of the format the model keeps.
    for (const char* part : {"controllable=0 action=go select=i:const int[0,3] j:const id_t", "prob=N - 1",
                             "rate=1 : 2", "priority=1", "free=1 (const id_t k)", "IO W0", "progress v[0] > 0",
                             "gantt G", "chan priority c[0], d < default", "before v[0] = 1", "template Job",
                             "message W0->Q at 20 pre=1", "condition W0 Q at 70 pre=0 hot=1", "update Q at 80",
                             // declaration forms whose text must read back as the same declaration
                             "int[0,3] w[2][N] = {{1, 2, 3}, {0, 0, 0}}", "typedef int row_t[2]",
                             "row_t rows[2] = {{1, 2}, {3, 4}}", "pair_t q = {b: false, a: 2}",
                             "pair_t ps[2] = {{a: 1, b: false}, {b: true, a: 0}}", "int sv[s_t]", "meta int mv", "hybrid clock hc", "int next(int k)\n{\n    return k + n;",
                             "void bump(int &x, const int m[2])\n{\n    int t[2] = {m[0], m[1]};",
                             "(const id_t id, int &r, const int a[2])",
                             // a constant of a type defined just before it, globally and locally
                             "const small_t F = 2", "const bit_t B = 1",
                             // an instantiated chart and the parameters of an IO declaration
                             "chart instance C1 of Chart(F)",
                             "IO W1 parameter const id_t k parameter int n in c[1]",
                             // instantiations the system line leaves out, a partial one among them,
                             // and instantiations of a partial instantiation, one of them partial
                             "instance W2 of W(1, g, ca) free=0 ()", "instance W3 of W(k, v[1], ca) free=1",
                             "instance W4 of W(2, k, v[1], ca) free=0",
                             "instance W5 of W(j, k, v[1], ca) free=1 (const id_t j)", "process W4 of W"})
        EXPECT_NE(before.find(part), std::string::npos) << part << "\n" << before;

    // The second file is saved from the reread model, so comparing it with the first shows that
    // saving is stable.
    TempPath first, second;
    writeSystemXml(first.path.c_str(), original.system);
    Fixture reread;
    readXml(reread, first.path);
    // This compares the models; the byte comparison at the end of the test also covers whatever
    // describe does not print.
    EXPECT_EQ(describe(reread.system), before);

    // A branch point keeps the id of its name unless a location has that id.
    const std::string written = fileText(first.path);
    // The search strings also fix id as the first attribute of the element.
    EXPECT_NE(written.find("<branchpoint id=\"b7\""), std::string::npos);
    EXPECT_NE(written.find("<branchpoint id=\"bp1\""), std::string::npos);

    // Every instantiation is written once, in the order declared, before the system
    // line; the chained ones on the partial instantiation they were made from.
    const std::string systemText = "<system>W0 = W(0, g, ca);\nW1(const id_t k) = W(k, v[0], ca);\n"
                                   "W2 = W(1, g, ca);\nW3(const id_t k) = W(k, v[1], ca);\nW4 = W3(2);\n"
                                   "W5(const id_t j) = W3(j);\n"
                                   "C1 = Chart(F);\nsystem W0 &lt; W1, Q, W4; ";
    // The search runs over the raw file, so the priority sign between W0 and W1 appears in its
    // escaped form. W2, W3, W5 and C1 must be defined although the system line does not name them.
    EXPECT_NE(written.find(systemText), std::string::npos) << written.substr(written.find("<system>"));

    writeSystemXml(second.path.c_str(), reread.system);
    EXPECT_EQ(fileText(second.path), written);
}

TEST(XmlWriter, AFileThatCannotBeCreatedIsAnError)
{
    // No model is loaded, so the failure has to come from the path alone.
    TimedAutomataSystem system;
    try {
        writeSystemXml("/nonexistent-directory/model.xml", system);
        // Reached only when the call returns normally; FAIL then ends the test.
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        // One line that names the file and gives the reason; libxml2 itself prints nothing.
        EXPECT_STREQ(e.what(), "Cannot write the model to /nonexistent-directory/model.xml: No such file or directory");
    }
}

// A template without an initial location would make a file that cannot be read back:
// the model is refused, by the template's name, before anything is written.
TEST(XmlWriter, ATemplateWithoutInitialLocationIsRefused)
{
    Fixture f;
    resetParserState();
    // Empty has no states, yet it parses without errors, so the refusal has to come from the
    // writer.
    ASSERT_EQ(runParserOnModelText("process Empty() { }\nprocess Q() { state a; init a; }\nsystem Empty, Q;",
                                   &f.builder, true),
              0);
    ASSERT_EQ(errors(f.system), std::vector<std::string>{});
    TempPath out;
    // TempPath has already created the file. It is removed here so that the check at the end can
    // tell whether the writer made one.
    unlink(out.path.c_str());
    try {
        writeSystemXml(out.path.c_str(), f.system);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Cannot save the model: template Empty has no initial location");
    }
    // A non-zero result means the path does not exist, so the refusal came before the output was
    // opened.
    EXPECT_NE(access(out.path.c_str(), F_OK), 0);
}

// The reader puts a chart's part in its prechart when the part lies above the prechart's end;
// the end a saved chart gets keeps every part on its side, wherever the parts lie.
TEST(XmlWriter, ASavedChartKeepsEachPartOnItsSideOfThePrechart)
{
    // One chart with its expected split. The flags hold one character per message, 1 for the
    // prechart and 0 for the main chart.
    struct Case
    {
        const char* name;
        const char* prechart;  // the prechart element's position, or null for none
        std::vector<int> messages;
        const char* flags;  // the prechart flags of the messages, in order
    };
    // Smaller positions lie higher. With the end at 40, a message at 20 is above it and one at 60
    // is not, giving "10". A message exactly at the end belongs to the main chart, as in the cases
    // with 0 and both int limits, where a neighbouring position may not fit an int. Without an
    // element the split is at -1, so -5 counts as prechart and 10 does not.
    const std::vector<Case> cases = {
        {"end above the message", "0", {10}, "0"},
        {"prechart and main chart", "40", {20, 60}, "10"},
        {"negative prechart, negative main chart", "-10", {-5}, "0"},
        {"both sides negative", "-10", {-20, -5}, "10"},
        {"prechart part at -2", "0", {-2, 0}, "10"},
        {"end at the bottom", "2147483647", {2147483647}, "0"},
        {"end at the top", "-2147483648", {std::numeric_limits<int>::min()}, "0"},
        {"no element, a part above -1", nullptr, {-5, 10}, "10"},
    };
    for (const Case& c : cases) {
        // Names the case in every failure below, including those raised inside readXml.
        SCOPED_TRACE(c.name);
        std::string chart = "<lsc><name>Chart</name><type>Universal</type><mode>iterative</mode>"
                            "<instance id=\"i0\"><name>A</name></instance>"
                            "<instance id=\"i1\"><name>B</name></instance>";
        if (c.prechart != nullptr)
            chart += std::string("<prechart><lsclocation>") + c.prechart + "</lsclocation></prechart>";
        for (int y : c.messages)
            chart += "<message><source ref=\"i0\"/><target ref=\"i1\"/><lsclocation>" + std::to_string(y) +
                     "</lsclocation><label kind=\"message\">c</label></message>";
        chart += "</lsc>";
        TempPath in, out;
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before readXml opens it.
        std::ofstream(in.path) << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nta><declaration>chan c;</declaration>"
                                  "<template><name>P</name><location id=\"a\"><name>l</name></location>"
                                  "<init ref=\"a\"/></template>"
                               << chart << "<system>A = P(); B = P();\nsystem A, B;</system></nta>\n";
        Fixture original;
        readXml(original, in.path);
        // Joins the flags of all messages in template order. Template P has none, so the string
        // describes the chart alone.
        auto flagsOf = [](TimedAutomataSystem& system) {
            std::string flags;
            for (const template_t& t : system.getTemplates())
                for (const message_t& m : t.messages)
                    flags += m.inPrechart ? "1" : "0";
            return flags;
        };
        // Settles that the reader splits the chart as the case expects before the writer is
        // tested. A mismatch ends the whole test, so the later cases do not run.
        ASSERT_EQ(flagsOf(original.system), c.flags);

        writeSystemXml(out.path.c_str(), original.system);
        Fixture reread;
        readXml(reread, out.path);
        // The description holds the position and prechart flag of each message but not the
        // position of the prechart's end, so the saved end may differ from the original one as
        // long as no message changes sides.
        EXPECT_EQ(describe(reread.system), describe(original.system)) << fileText(out.path);
    }
}

// The scenario translation moves an observed process onto a private copy of its template;
// the process is saved on that copy, in place of the instantiation it was made from, so that
// the saved model reads back with the copy in use.
TEST(XmlWriter, AProcessOnATemplateOfItsOwnIsSavedOnIt)
{
    Fixture f;
    resetParserState();
    ASSERT_EQ(runParserOnModelText("process T(int k) { state a; init a; }\nP = T(1);\nQ = T(2);\nsystem P, Q;",
                                   &f.builder, true),
              0);
    ASSERT_EQ(errors(f.system), std::vector<std::string>{});
    // Used only to fetch the type of k, and not touched again once addTemplate has added to the
    // system's templates.
    template_t& original = f.system.getTemplates().front();
    scope_t parameters = scope_t::create();
    parameters.addSymbol("k", original.parameters[0].getType(), nullptr);
    template_t& copy = f.system.addTemplate("PTemplate", parameters, true, "", "");
    // Without an initial location the writer would refuse the copy.
    copy.initialLocation = copy.addLocation("a", {}, {}).symbol;
    // Only the entry in the process list is redirected; this loop leaves the list of
    // instantiations alone, so the writer meets P with two different templates.
    for (instance_t& process : f.system.getProcesses())
        if (process.symbol.getName() == "P")
            process.definingTemplate = &copy;

    TempPath out;
    writeSystemXml(out.path.c_str(), f.system);
    const std::string written = fileText(out.path);
    // P keeps its argument 1 from T(1) and changes only its template, while Q stays on T. As the
    // text starts at the system tag, no older definition of P can come before it.
    EXPECT_NE(written.find("<system>P = PTemplate(1);\nQ = T(2);\nsystem P, Q; "), std::string::npos)
        << written.substr(written.find("<system>"));

    Fixture reread;
    readXml(reread, out.path);
    // Reading back must bind P to the copy and leave Q on T, which shows that the copy was written
    // as a template too.
    for (const instance_t& process : reread.system.getProcesses())
        EXPECT_EQ(process.definingTemplate->symbol.getName(), process.symbol.getName() == "P" ? "PTemplate" : "T");
}

TEST(XmlWriter, LabelTextsAreConvertedToUtf8OrLeftOut)
{
    // The printed field is the exact text expected on standard output, empty when the conversion
    // must stay silent.
    struct Case
    {
        const char* name;
        const char* text;
        const char* encoding;
        const char* result;   // null: no text
        std::string printed;
    };
    // The bytes c3 a9 are one accented letter in UTF-8, and ff cannot occur in valid UTF-8. A hex
    // escape swallows all hex digits after it; the letter t is not one, so it ends the escape
    // before it.
    const Case cases[] = {
        {"plain text", "x < 1", "utf-8", "x < 1", ""},
        {"non-ASCII text", "\xc3\xa9t\xc3\xa9", "UTF-8", "\xc3\xa9t\xc3\xa9", ""},
        {"no text", nullptr, "utf-8", nullptr, ""},
        {"invalid UTF-8", "a\xff", "utf-8", nullptr, "ConvertInput: conversion wasn't successful."},
        {"unknown encoding", "a", "no-such-encoding", nullptr,
         "ConvertInput: no encoding handler found for 'no-such-encoding'\n"},
    };
    for (const Case& c : cases) {
        // Capture starts just before the call and is ended by fetching the text, so every round
        // needs both steps before the next one starts.
        testing::internal::CaptureStdout();
        xmlChar* converted = ConvertInput(c.text, c.encoding);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed) << c.name;
        // A null result is compared as a pointer; the string comparison is kept for cases that
        // expect text.
        if (c.result == nullptr)
            EXPECT_EQ(converted, nullptr) << c.name;
        else
            EXPECT_STREQ(reinterpret_cast<const char*>(converted), c.result) << c.name;
        // The caller owns the converted text and releases it through libxml2. For the cases
        // without a result this passes null, which does nothing.
        xmlFree(converted);
    }
}

} // namespace

namespace {

// The queries stored in an XML model are saved with it and read back in order,
// with their comments, including an empty formula.
TEST(XmlWriter, StoredQueriesAreSavedWithTheModel)
{
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    Fixture original;
    resetParserState();
    // Unlike readXml, this hands the reader the system's own query list, so the stored queries end
    // up in the model.
    ASSERT_EQ(readXmlModelFile((modelFolder + "/drv_stored_queries.xml").c_str(), &original.builder, true,
                               &original.system.getQueryList()),
              0);
    // Added by hand to cover an empty formula, and a comment whose ampersand and angle brackets
    // must be escaped in XML and restored on reading.
    original.system.getQueryList().addQuery("", "a comment without a formula & <markup>");
    // Each pair is formula, then comment. The first two come from the model file and the third is
    // the one added above, so order is checked as well.
    const Pairs expected = {{"E<> W.Busy", "The worker gets busy."},
                            {"A[] W.Busy imply W.c <= 4", "Work takes at most 4 time units."},
                            {"", "a comment without a formula & <markup>"}};
    // Confirms the starting list before saving, so a later mismatch points to the save or the
    // second read.
    ASSERT_EQ(original.system.getQueryList().getQueries(), expected);

    TempPath saved;
    writeSystemXml(saved.path.c_str(), original.system);
    Fixture reread;
    resetParserState();
    ASSERT_EQ(readXmlModelFile(saved.path.c_str(), &reread.builder, true, &reread.system.getQueryList()), 0);
    EXPECT_EQ(errors(reread.system), std::vector<std::string>{});
    EXPECT_EQ(reread.system.getQueryList().getQueries(), expected);

    // A model without stored queries gets no queries element.
    Fixture plain;
    resetParserState();
    // No query list is passed here, so the reader has nowhere to put queries and the model is
    // saved with none.
    ASSERT_EQ(readXmlModelFile((modelFolder + "/xml_roundtrip.xml").c_str(), &plain.builder, true, nullptr), 0);
    TempPath plainSaved;
    writeSystemXml(plainSaved.path.c_str(), plain.system);
    EXPECT_EQ(fileText(plainSaved.path).find("<queries>"), std::string::npos);
}

} // namespace
