// The symbol tree and the variable layout: sizes, offsets, names, kinds and initial values of
// the variables that declarations become.

#include <gtest/gtest.h>

#include <sstream>

#include "compile_helpers.h"
#include "runtime/channels.h"
#include "runtime/exceptions.h"

using namespace compiler_test;
using namespace ZOLT;

namespace {

// A name that does not resolve is recorded as a failure, but the caller goes on with a
// default-made symbol. Looking that up gives null, so callers assert on the node before they use
// it.
binding_t global(TimedAutomataSystem& model, const std::string& name)
{
    binding_t symbol;
    EXPECT_TRUE(model.getGlobals().frame.resolve(name, symbol)) << name;
    return symbol;
}

// A model of the declarations and one process without variables of its own.
std::string withIdleProcess(const std::string& declarations)
{
    // The process comes after the declarations, so these take the indexes from 1 on and the lines
    // of the process stand at the end, where declaredLayout cuts them off.
    return declarations + "\nprocess Idle() { state A; init A; }\nsystem Idle;";
}

// The layout lines of the global declarations of a model made by withIdleProcess: the lines
// after the reference clock "t(0)" (index 0) and before the two variables of the process (its
// number and its location).
std::string declaredLayout(const Compiled& c)
{
    // The layout text has one line per entry, each ended by a newline; the cuts below rely on
    // that.
    std::string all = c.layout();
    // Drops the first line, up to and including its newline.
    all = all.substr(all.find('\n') + 1);
    for (int i = 0; i < 2; ++i) {
        // The search starts at the second-last character, so it skips the newline that ends the
        // text and finds the one that ends the line before. For "a\nb\n" it finds position 1 and
        // "a\n" is kept. If there is no earlier newline, the last line was the only one and
        // nothing is left.
        const size_t end = all.rfind('\n', all.size() - 2);
        all = end == std::string::npos ? std::string() : all.substr(0, end + 1);
    }
    return all;
}

// Gives the line as text, since the case table holds its expected lines as text.
std::string positionText(TimedAutomataSystem& model, uint64_t packed)
{
    // The low 32 bits of the packed position are the start of the span and the high 32 bits its
    // end: 0x0000000900000005 is the span from 5 to 9.
    const span_t span(static_cast<int32_t>(static_cast<uint32_t>(packed)),
                      static_cast<int32_t>(static_cast<uint32_t>(packed >> 32)));
    // Only the start is looked up, so the line to expect in a case is the one on which the
    // reported span begins.
    return std::to_string(model.findPosition(static_cast<uint32_t>(span.start)).line);
}

} // namespace

// Compares the whole layout text of each model, so a variable too many, too few or out of order
// fails as much as a wrong range or offset.
TEST(Layout, DeclarationsBecomeVariablesInDeclarationOrder)
{
    struct Case
    {
        const char* name;
        const char* declarations;
        // A "var" line reads index, kind, lower bound, upper bound, initial value, offset in the
        // state, name. So "2:var:-3:3:0:1:q" is variable 2, ranging from -3 to 3, starting at 0,
        // at offset 1. The other kinds print fewer parts; "sys_meta" has neither an initial value
        // nor an offset.
        const char* layout;
    };
    // Some results are easy to misread. A bool given 7 or 5 holds 1. An array over int[2,4] names
    // its elements from a[2]. The constant cp.g is 2 and so gives a two elements. A constant
    // double prints without an index. A meta bool is an ordinary "var" with an offset, unlike a
    // meta int. Clocks count from 1, as number 0 is the reference clock.
    const Case cases[] = {
        {"plain int and bool", "int x = 3; bool b = 7;",
         "1:var:-32767:32767:3:0:x\n2:var:0:1:1:1:b\n"},
        {"bounded ints start at 0 or their lower bound", "int[1,5] p; int[-3,3] q; int[-9,-2] r;",
         "1:var:1:5:1:0:p\n2:var:-3:3:0:1:q\n3:var:-9:-2:-9:2:r\n"},
        {"constants", "const int N = 4; const bool T = 5; const double D = 2.5;",
         "1:const:4\n2:const:1\nconst:2.5\n"},
        {"array over a range of indices", "int[0,9] a[int[2,4]] = {7, 8, 9};",
         "1:var:0:9:7:0:a[2]\n2:var:0:9:8:1:a[3]\n3:var:0:9:9:2:a[4]\n"},
        {"record fields", "typedef struct { int a; int[0,2] b[2]; bool c; } Rec; Rec s = {1, {2, 0}, true};",
         "1:var:-32767:32767:1:0:s.a\n2:var:0:2:2:1:s.b[0]\n3:var:0:2:0:2:s.b[1]\n4:var:0:1:1:3:s.c\n"},
        {"fields of constant and meta records", "typedef struct { int f; int g; } Two; const Two cp = {1, 2};"
                                                "meta Two mp; int[0,1] a[cp.g];",
         "1:const:1\n2:const:2\n3:sys_meta:-32767:32767:mp.f\n4:sys_meta:-32767:32767:mp.g\n"
         "5:var:0:1:0:0:a[0]\n6:var:0:1:0:1:a[1]\n"},
        {"bool arrays are packed bits", "bool f[3] = {true, false, true};",
         "1:var:0:1:1:0:f[0]\n2:var:0:1:0:0:f[1]\n3:var:0:1:1:0:f[2]\n"},
        {"constant bool arrays are constants", "const bool g[2] = {true, false};", "1:const:1\n2:const:0\n"},
        {"meta int and meta bool", "meta int[0,9] m = 4; meta bool mb = true;",
         "1:sys_meta:0:9:m\n2:var:0:1:1:0:mb\n"},
        {"doubles and clocks", "double d = 1.5; clock x; clock y = 2.5;",
         "1:fpvar:1.5:0:d\n2:clock:1:x\n3:clock:2:y\n"},
        {"channels are numbered in declaration order", "chan a; urgent broadcast chan u[2];",
         "1:const:1\n2:const:2\n3:const:3\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case compiles a model of its own, so indexes and offsets start afresh and do not
        // depend on the order of the table.
        Compiled compiled = compile(withIdleProcess(c.declarations));
        EXPECT_EQ(declaredLayout(compiled), c.layout);
    }
}

// Checks the symbol tree itself, where sizes count slots: an int or a bool takes one.
TEST(Layout, RecordFieldsArePackedAndArraysSizedFromTheirRange)
{
    Compiled c = compile("typedef struct { int a; int b[3]; bool c; } Rec; Rec r; int m[2][3]; int a[int[2,4]];"
                         "process Idle() { state A; init A; } system Idle;");
    Symbol* root = c.compiler->getRootSymbol();
    Symbol* r = root->find(global(*c.model, "r"));
    ASSERT_NE(r, nullptr);
    // One slot for a, three for b and one for c make 5.
    EXPECT_EQ(r->size, 5u);
    std::vector<uint32_t> offsets;
    // The children of a node form a chain, linked through next and started by firstChild; for a
    // record they are its fields in declaration order. The offsets are relative to the record: b
    // starts after a, and c after the three slots of b, at 4.
    for (Symbol* field = r->firstChild.get(); field != nullptr; field = field->next.get()) {
        offsets.push_back(field->offset);
    }
    EXPECT_EQ(offsets, (std::vector<uint32_t>{0, 1, 4}));

    Symbol* m = root->find(global(*c.model, "m"));
    ASSERT_NE(m, nullptr);
    // An array node has one child that describes its element type, whatever the number of
    // elements. Here m holds 2 * 3 = 6 slots, and its child is the inner array of 3 with indexes 0
    // to 2.
    EXPECT_EQ(m->size, 6u);
    EXPECT_EQ(m->firstChild->size, 3u);
    EXPECT_EQ(m->firstChild->lower, 0);
    EXPECT_EQ(m->firstChild->upper, 2);

    Symbol* a = root->find(global(*c.model, "a"));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->lower, 2);
    EXPECT_EQ(a->upper, 4);
    EXPECT_EQ(a->size, 3u);
    // The offset of an array is the index of its first element, which is a[2] here; there is no
    // a[0].
    EXPECT_EQ(a->getOffset(), c.index("a[2]"));
}

TEST(Layout, UserErrorsAreReportedAtTheirPosition)
{
    struct Case
    {
        const char* name;
        const char* model;
        const char* message;
        const char* line;
    };
    const Case cases[] = {
        {"initial value above the range", "int x;\nint[0,3] y = 4;\nprocess Idle() { state A; init A; } system Idle;", "$Initial_value_out_of_range", "2"},
        {"empty integer range", "int x;\n\nint[3,1] y;\nprocess Idle() { state A; init A; } system Idle;", "$Upper_bound_must_be_larger_than_lower_bound",
         "3"},
        {"empty index range", "int x;\nint a[int[3,1]];\nprocess Idle() { state A; init A; } system Idle;", "$Upper_bound_must_be_larger_than_lower_bound",
         "2"},
        {"clock local in a function", "void f() {\n clock z; }\nprocess Idle() { state A; init A; } system Idle;", "$Clock_type_not_allowed,_please_use_a_reference",
         "2"},
        {"channel parameter of a function", "void f(\nchan c) { }\nprocess Idle() { state A; init A; } system Idle;",
         "$Channel_type_not_allowed,_please_use_a_reference", "2"},
        {"division by zero in a constant", "const int z = 0;\nconst int k = 1 +\n 4 / z;\nprocess Idle() { state A; init A; } system Idle;",
         "Division by zero", "3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // prepare leaves the compilation to the test, so that the error is thrown inside the try
        // block.
        Compiled compiled = prepare(c.model);
        try {
            compiled.compiler->compileSystem();
            // Records the failure without leaving the loop, so the remaining cases still run.
            ADD_FAILURE() << "no error";
        } catch (const CompileError& error) {
            // The expected message needs only to be a part of the full text, which may hold more.
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
            EXPECT_EQ(positionText(*compiled.model, error.getPosition()), c.line);
        }
    }
}

// Q binds r to a variable and v to a plain value, the two ways in which a reference parameter can
// be filled here.
TEST(Layout, ReferencesHoldTheAddressOfWhatTheyDenote)
{
    Compiled c = compile("int g = 3;\n"
                         "process P(int &r, const int &v) { state A; init A; }\n"
                         "Q = P(g, 5);\nsystem Q;");
    // r holds the address of g; v is bound to a value and designates a constant made for it.
    const std::string layout = c.layout();
    // The address of g is its index among the variables. The colon before the number and the
    // newline after it in the searches below keep a 5 from matching 15 or 50.
    const uint32_t g = c.index("g");
    EXPECT_NE(layout.find(":const:" + std::to_string(g) + "\n"), std::string::npos) << layout;
    EXPECT_NE(layout.find(":const:5\n"), std::string::npos) << layout;
    Symbol* process = c.compiler->getRootSymbol()->find(global(*c.model, "Q"));
    ASSERT_NE(process, nullptr);
    // A reference is a node of its own that takes one slot, for the address, whatever it denotes.
    // The node below it carries the parameter's name and is not a reference itself.
    Symbol* r = process->firstChild.get();
    ASSERT_TRUE(r->isReference);
    EXPECT_EQ(r->size, 1u);
    EXPECT_EQ(r->firstChild->name, "r");
    EXPECT_FALSE(r->firstChild->isReference);
}

// The prefix is the name of the instance Q, not of the template P, and the path to a record field
// is added after it, as in "Q.s.a".
TEST(Layout, ProcessMembersArePrefixedWithTheProcessName)
{
    Compiled c = compile("typedef struct { int a; bool b; } Pair;\n"
                         "process P() { Pair s; clock x; state A; init A; }\n"
                         "Q = P();\nsystem Q;");
    EXPECT_NE(c.variable("Q.s.a"), nullptr);
    EXPECT_NE(c.variable("Q.s.b"), nullptr);
    EXPECT_NE(c.variable("Q.x"), nullptr);
}

// Constants, channels and meta integers leave the flag unset; a clock, an int, a bool array or a
// double that is not constant sets it.
TEST(Layout, SharedStateFlagCountsStateVariablesButNotTheReferenceClock)
{
    struct Case
    {
        const char* declarations;
        bool shared;
    };
    const Case cases[] = {
        {"const int N = 2; chan c; meta int m;", false},
        {"clock x;", true},
        {"int i;", true},
        {"bool b[40];", true},
        {"double d;", true},
        {"const double e = 1.0;", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.declarations);
        // Every model also has a variable inside its process. The two cases that expect false show
        // that such a variable does not count as shared.
        Compiled compiled = compile(std::string(c.declarations) + "\nprocess P() { int local; state A; init A; }\n"
                                                                  "system P;");
        EXPECT_EQ(compiled.system->sharedState, c.shared);
    }
}

// An explicit start of 0.0 leaves the flag unset, so it is the value that counts and not the
// presence of an initialiser. The temporary model lives until the end of the full expression, so
// its system can still be read there.
TEST(Layout, ClockWithNonZeroStartSetsTheFloatingClockFlag)
{
    EXPECT_FALSE(compile("clock x; clock y = 0.0; process Idle() { state A; init A; } system Idle;").system->floatingPointClocks);
    EXPECT_TRUE(compile("clock x; clock y = 1.5; process Idle() { state A; init A; } system Idle;").system->floatingPointClocks);
}

TEST(Layout, UrgentBroadcastChannelIsRegisteredWithBothFlags)
{
    Compiled c = compile("chan a; urgent broadcast chan b; broadcast chan c; process Idle() { state A; init A; } system Idle;");
    // Channels are numbered from 1, in declaration order. The registry is reached through free
    // functions and not through c, so a count of exactly 3 also shows that channels of models
    // compiled earlier in the same run are not kept. The look-ups below need the three entries,
    // hence the assertion.
    ASSERT_EQ(channelCount(), 3u);
    EXPECT_FALSE(getChannel(1).urgent);
    EXPECT_TRUE(getChannel(2).urgent);
    EXPECT_TRUE(getChannel(2).broadcast);
    EXPECT_FALSE(getChannel(3).urgent);
    EXPECT_TRUE(getChannel(3).broadcast);
    EXPECT_EQ(getChannel(2).name, "b");
}

// The return slot has the full 32-bit range although f returns a plain int. The slot of the
// reference x starts at 0 because it holds an address, whereas y, b and k keep their declared
// ranges.
TEST(Layout, FunctionFramesAreSystemMetaSlots)
{
    Compiled c = compile("int f(int &x, int[0,3] y, bool b) { int[2,5] k; return y; }\nprocess Idle() { state A; init A; } system Idle;");
    // Entry constant, return slot, then parameters and locals under their own names.
    EXPECT_EQ(declaredLayout(c), "1:const:0\n"
                                 "2:sys_meta:-2147483648:2147483647:return\n"
                                 "3:sys_meta:0:2147483647:x\n"
                                 "4:sys_meta:0:3:y\n"
                                 "5:sys_meta:0:1:b\n"
                                 "6:sys_meta:2:5:k\n");
}

TEST(Layout, DeclarationsOfDynamicTemplatesLiveInTheExtraTable)
{
    // Meta integers, bit arrays and the slots of functions laid out with the extra flag are
    // made in the extra table, where their positions were counted.
    for (const char* name : {"m", "bits", "mbits", "f"}) {
        SCOPED_TRACE(name);
        // Compiled anew for each name, because laying a node out again below changes its offset
        // and fills the extra table.
        Compiled c = compile("meta int[0,3] m = 2; bool bits[2]; meta bool mbits[2];\n"
                             "int f(int &r, double d) { double e = d; return r; }\n"
                             "process Idle() { state A; init A; } system Idle;");
        Symbol* node = c.compiler->getRootSymbol()->find(global(*c.model, name));
        ASSERT_NE(node, nullptr);
        // Compiling has already laid the node out in the main table. The extra table must still be
        // empty, or the size check at the end would count other entries too.
        const size_t main = c.system->getVariables().size();
        ASSERT_EQ(c.system->getExtraVariables().size(), 0u);
        c.compiler->computeInitialValues(node, true);
        c.compiler->declareVariable(nullptr, "x.", node, true);
        // Positions in the extra table go on from the end of the main one: with 10 main variables,
        // the two elements of bits would get 10 and 11. The main table must not grow, and the
        // extra one must receive exactly as many entries as the node has slots.
        EXPECT_EQ(node->getOffset(), main);
        EXPECT_EQ(c.system->getVariables().size(), main);
        EXPECT_EQ(c.system->getExtraVariables().size(), node->size);
        EXPECT_GT(node->size, 0u);
    }
}

// The uncut name would have 300 + 3 = 303 characters with its "[0]". Keeping the first 255 drops
// the index too, so such a name no longer tells which element it belongs to. Variable 1 is the
// first element, after the reference clock.
TEST(Layout, LongNamesOfArrayElementsAreCut)
{
    const std::string name(300, 'n');
    Compiled c = compile("int " + name + "[2];\nprocess P() { state A; init A; }\nsystem P;");
    const std::string element = c.system->getVariable(1)->getName();
    EXPECT_EQ(element.size(), 255u);
    EXPECT_EQ(element, name.substr(0, 255));
}

TEST(Symbols, PrintShowsTheTreeIndentedByLevel)
{
    Compiled c = compile("int x;\nint a[2];\nprocess Idle() { state A; init A; } system Idle;");
    Symbol* root = c.compiler->getRootSymbol();
    std::ostringstream out;
    std::string indentation;
    root->find(global(*c.model, "a"))->print(indentation, out);
    // The array has offset 2, since the reference clock takes index 0 and x index 1. Its element
    // node has no name and prints one level deeper.
    EXPECT_EQ(out.str(), "name: 'a', array: 0 to 1, size: 2, offset: 2, ref: 0, type: " +
                             global(*c.model, "a").getType().toString() + "\n" +
                             "    name: '', array: 0 to 0, size: 1, offset: 1, ref: 0, type: " +
                             global(*c.model, "a").getType().getQualifiedChild().toString() + "\n");
    // print works on the caller's own string and hands it back four spaces longer, so printing
    // another node with the same string would start indented.
    EXPECT_EQ(indentation, "    ");
}

TEST(Symbols, FindWalksUpAndFindChildStaysAtItsLevel)
{
    Compiled c = compile("int g;\nint f(int p) { int l = p; return l + g; }\n"
                         "process P() { int v; int w; state A; init A; }\nsystem P;");
    Symbol* root = c.compiler->getRootSymbol();
    Symbol* f = root->find(global(*c.model, "f"));
    ASSERT_NE(f, nullptr);
    // The children of a function are its return value, then its parameters, then its locals.
    EXPECT_EQ(f->firstChild->name, "return value");
    Symbol* p = f->firstChild->next.get();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->name, "p");
    EXPECT_TRUE(p->isParameter);
    EXPECT_EQ(p->next->name, "l");
    EXPECT_FALSE(p->next->isParameter);
    EXPECT_EQ(f->find(p->symbol), p);
    // g is not below f, so the search climbs to the root and must end at the same node as a search
    // from there. The next check is the other direction: find does not descend, so the root does
    // not see a parameter of f.
    EXPECT_EQ(f->find(global(*c.model, "g")), root->find(global(*c.model, "g")));
    EXPECT_EQ(root->find(p->symbol), nullptr);
    EXPECT_EQ(root->find(binding_t()), nullptr);

    // A member of a process is found by its index in the template's frame.
    Symbol* process = root->find(global(*c.model, "P"));
    ASSERT_NE(process, nullptr);
    Symbol* w = process->firstChild->next.get();
    ASSERT_EQ(w->name, "w");
    EXPECT_EQ(process->findChild(w->id), w);
    // The right side is null only if the root returned w, so the check fails in just that case.
    // Another child of the root may have the same id, since an id counts only within its own
    // frame, and finding that child is accepted.
    EXPECT_EQ(root->findChild(w->id), root->findChild(w->id) == w ? nullptr : root->findChild(w->id));
}

// A node with many children (the global scope of a model with thousands of processes) finds
// them through an index; it answers as the search child by child does: the first child that
// stands for the symbol, also for children added or given their symbol after earlier look-ups.
TEST(Symbols, FindAmongManyChildrenAnswersAsTheSearchInOrder)
{
    // The symbols are made directly in a frame, without compiling a model. With 60 symbols for
    // several hundred children, many symbols are bound to stand for more than one child, which
    // tests that the first one wins.
    scope_t frame = scope_t::create();
    std::vector<binding_t> symbols;
    for (int i = 0; i < 60; ++i) {
        symbols.push_back(frame.addSymbol("s" + std::to_string(i), type_t::createPrimitive(INT), nullptr));
    }
    base::RefPtr<Symbol> root(new Symbol());
    // A child without children of its own: searches from it find nothing at its level and must go
    // on to the root.
    Symbol* inner = root->addChild("inner", type_t::createPrimitive(INT));
    // The plain search that find is measured against: along the children of a scope in order, then
    // up to its parent, ending at the first match.
    auto inOrder = [&](Symbol* from, const binding_t& symbol) -> Symbol* {
        for (Symbol* scope = from; scope != nullptr; scope = scope->parent) {
            for (Symbol* child = scope->firstChild.get(); child != nullptr; child = child->next.get()) {
                if (child->symbol == symbol) {
                    return child;
                }
            }
        }
        return nullptr;
    };
    std::vector<Symbol*> unnamed;
    uint32_t seed = 7;
    // A small generator with a fixed seed, so every run makes the same tree. Unsigned arithmetic
    // wraps around, which is well defined, and the upper bits are used because the low ones repeat
    // quickly. From seed 7 the first draw is 12.
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) % 60; };
    for (int round = 0; round < 400; ++round) {
        // Children with a symbol (some of them twice), without one, or given one late.
        Symbol* child = root->addChild("c", type_t::createPrimitive(INT));
        if (round % 7 == 3) {
            unnamed.push_back(child);
        } else {
            child->symbol = symbols[next()];
        }
        // Rounds 5, 16, 27 and so on give the oldest unnamed child a symbol. The child of round 3
        // gets its symbol in round 5, after look-ups have run. It stands before later children
        // that may already have that symbol, so from then on it must be the answer.
        if (round % 11 == 5 && !unnamed.empty()) {
            unnamed.front()->symbol = symbols[next()];
            unnamed.erase(unnamed.begin());
        }
        // Look-ups follow every change, so an index that has fallen behind shows in the round that
        // made it so.
        for (int probe = 0; probe < 5; ++probe) {
            const binding_t& symbol = symbols[next()];
            ASSERT_EQ(root->find(symbol), inOrder(root.get(), symbol)) << "round " << round;
            ASSERT_EQ(inner->find(symbol), inOrder(inner, symbol)) << "round " << round;
        }
        ASSERT_EQ(root->find(binding_t()), inOrder(root.get(), binding_t())) << "round " << round;
    }
}

TEST(Symbols, ProcessSetsHangTheirMembersBelowAChainOfParameterRanges)
{
    Compiled c = compile("process P(int[0,2] i, int[0,1] j) { int v; state A; init A; }\nsystem P;");
    Symbol* node = c.compiler->getRootSymbol()->find(global(*c.model, "P"));
    ASSERT_NE(node, nullptr);
    // The node of the set carries the range of i and its only child that of j; the members hang
    // below them, starting with the parameters. There is one process for each pair of values, 3 *
    // 2 = 6.
    EXPECT_EQ(node->lower, 0);
    EXPECT_EQ(node->upper, 2);
    Symbol* second = node->firstChild.get();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->lower, 0);
    EXPECT_EQ(second->upper, 1);
    Symbol* members = second->firstChild.get();
    ASSERT_NE(members, nullptr);
    EXPECT_EQ(members->firstChild->name, "i");
    EXPECT_EQ(c.system->getProcessCount(), 6u);
}
