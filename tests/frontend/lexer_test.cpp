// Scanner behaviour, observed through the builder calls and errors of small parses.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "frontend/parse_context.h"
#include "parse_helpers.h"

namespace {

using namespace mirvek_test;
using ZOLT::PART_DECLARATIONS;
using ZOLT::PART_EXPRESSION;

// New and Old both go to parsePart and differ in its newSyntax flag; Query goes to parseQueries,
// which has no part parameter, so the rows for it write 0 there.
enum Syntax { New, Old, Query };

Parsed run(const std::string& text, Syntax syntax, int part = PART_EXPRESSION)
{
    return syntax == Query ? parseQueries(text) : parsePart(text, part, syntax == New);
}

TEST(Lexer, Tokens)
{
    struct Case
    {
        const char* name;
        std::string text;
        Syntax syntax;
        int part;
        // The full log in call order. Operands come before their operator, so "a xor b" reads
        // exprId(a); exprId(b); exprBinary(LOGICAL_XOR). An error stands at the point where it was
        // met, and the calls before it show how much of the text had been accepted.
        const char* calls;
    };
    // 2147483648 is one more than the largest int, so it has a token of its own, T_POS_NEG_MAX,
    // which the grammar takes after a unary minus: "-2147483648" gives exprNar(-2147483648), while
    // in "1-2147483648" the minus is binary and the token is refused. 2147483649 fails earlier, in
    // the scanner, which reports the overflow and returns T_ERROR; the parser then adds its own
    // syntax error. An unknown character takes the same two steps, so those rows expect two
    // errors.
    const Case cases[] = {
        // Path quantifiers are single lexemes only without blanks.
        {"A[] is one token", "A[]x", Query, 0, "exprId(x); exprUnary(ALWAYS_GLOBALLY); property()"},
        {"A [ ] is three", "A [ ] x", Query, 0, "error($syntax_error: $unexpected ']')"},
        {"A alone is a name", "A [ 1 ]", New, PART_EXPRESSION, "exprId(A); exprNar(1); exprArray()"},
        {"Ax is one identifier", "Ax", New, PART_EXPRESSION, "exprId(Ax)"},
        {"E<>+ has no rule", "E<>+ x", Query, 0, "error($syntax_error: $unexpected T_EF_PLUS, $expecting $end)"},
        {"MITL and has no rule", "a /\\ b", New, PART_EXPRESSION,
         "exprId(a); error($syntax_error: $unexpected T_MITL_AND, $expecting $end)"},
        // Keywords by syntax.
        {"deadlock in a model", "deadlock", New, PART_EXPRESSION, "exprId(deadlock)"},
        {"deadlock in a query", "E<> deadlock", Query, 0, "exprDeadlock(); exprUnary(EXISTS_EVENTUALLY); property()"},
        {"sup in a model", "sup + inf", New, PART_EXPRESSION, "exprId(sup); exprId(inf); exprBinary(ADD)"},
        {"X in a model", "X", New, PART_EXPRESSION, "exprId(X)"},
        {"xor in the new syntax", "a xor b", New, PART_EXPRESSION, "exprId(a); exprId(b); exprBinary(LOGICAL_XOR)"},
        {"xor in the old syntax", "a xor b", Old, PART_EXPRESSION,
         "exprId(a); error($syntax_error: $unexpected T_ID, $expecting $end)"},
        {"select is a name in the old syntax", "select", Old, PART_EXPRESSION, "exprId(select)"},
        {"select is a keyword in the new syntax", "select", New, PART_EXPRESSION,
         "error($syntax_error: $unexpected T_SELECT)"},
        {"control is a name everywhere", "control + simulation", Query, 0,
         "exprId(control); exprId(simulation); exprBinary(ADD); error($syntax_error: $unexpected $end)"},
        {"control_t is a name", "control_t", Old, PART_EXPRESSION, "exprId(control_t)"},
        {"break is a name", "break", New, PART_EXPRESSION, "exprId(break)"},
        // const and the older constant keyword.
        {"const in the new syntax", "const int N = 2;", New, PART_DECLARATIONS,
         "typeInt(1); typeDuplicate(); exprNar(2); declVar(N, true); typePop()"},
        {"const in the old syntax", "const N = 2, M[2] = {1, 2};", Old, PART_DECLARATIONS,
         "typeInt(1); typeDuplicate(); exprNar(2); declVar(N, true); typeDuplicate(); exprNar(2); "
         "typeArrayOfSize(0); exprNar(1); declFieldInit(); exprNar(2); declFieldInit(); declInitialieserList(2); "
         "declVar(M, true); typePop()"},
        // The older constants also take their value without "=".
        {"const in the old syntax without =", "const N 2, M[2] {1, 2};", Old, PART_DECLARATIONS,
         "typeInt(1); typeDuplicate(); exprNar(2); declVar(N, true); typeDuplicate(); exprNar(2); "
         "typeArrayOfSize(0); exprNar(1); declFieldInit(); exprNar(2); declFieldInit(); declInitialieserList(2); "
         "declVar(M, true); typePop()"},
        {"=< in the old syntax", "a =< b", Old, PART_EXPRESSION, "exprId(a); exprId(b); exprBinary(LESS_EQUAL)"},
        {"=> in the old syntax", "a => b", Old, PART_EXPRESSION, "exprId(a); exprId(b); exprBinary(GREATER_EQUAL)"},
        {"=< in the new syntax", "a =< b", New, PART_EXPRESSION,
         "exprId(a); error($Unknown_symbol); error($syntax_error: $unexpected T_ERROR, $expecting $end)"},
        // Numbers.
        {"largest int", "2147483647", New, PART_EXPRESSION, "exprNar(2147483647)"},
        {"smallest int", "-2147483648", New, PART_EXPRESSION, "exprNar(-2147483648)"},
        {"smallest int with a blank", "- 2147483648", New, PART_EXPRESSION, "exprNar(-2147483648)"},
        {"2147483648 alone", "2147483648", New, PART_EXPRESSION,
         "error($syntax_error: $unexpected T_POS_NEG_MAX)"},
        {"2147483648 after binary minus", "1-2147483648", New, PART_EXPRESSION,
         "exprNar(1); error($syntax_error: $unexpected T_POS_NEG_MAX)"},
        {"overflow", "2147483649", New, PART_EXPRESSION,
         "error($Overflow); error($syntax_error: $unexpected T_ERROR)"},
        {"very long number", "99999999999999999999999", New, PART_EXPRESSION,
         "error($Overflow); error($syntax_error: $unexpected T_ERROR)"},
        {"zeros", "000", New, PART_EXPRESSION, "exprNar(0)"},
        {"not octal", "007", New, PART_EXPRESSION, "exprNar(7)"},
        {"leading zeros before the limit", "002147483648", New, PART_EXPRESSION,
         "error($syntax_error: $unexpected T_POS_NEG_MAX)"},
        {"floating", "1.5e3 + 2E-1", New, PART_EXPRESSION, "exprDouble(1500); exprDouble(0.2); exprBinary(ADD)"},
        // A floating-point literal too large for a double is refused as an integer too large is;
        // one too small is the 0 or the tiny number it rounds to.
        {"floating overflow", "1e400", New, PART_EXPRESSION,
         "error($Overflow); error($syntax_error: $unexpected T_ERROR)"},
        {"floating overflow with decimals", "1.8e308 + 1", New, PART_EXPRESSION,
         "error($Overflow); error($syntax_error: $unexpected T_ERROR)"},
        {"floating overflow in a query", "E<> x <= 1e400", Query, 0,
         "exprId(x); error($Overflow); error($syntax_error: $unexpected T_ERROR)"},
        {"largest double", "1.7976931348623157e308", New, PART_EXPRESSION, "exprDouble(1.79769e+308)"},
        {"below the normal doubles", "4.9e-324", New, PART_EXPRESSION, "exprDouble(4.94066e-324)"},
        {"rounds to 0", "1e-400", New, PART_EXPRESSION, "exprDouble(0)"},
        {"1. is 1 and a dot", "1.", New, PART_EXPRESSION, "exprNar(1); error($syntax_error: $unexpected $end)"},
        // Characters outside the language.
        {"double quote", "\"x\"", New, PART_EXPRESSION,
         "error($Unknown_symbol); error($syntax_error: $unexpected T_ERROR)"},
        {"dollar", "$x", New, PART_EXPRESSION, "error($Unknown_symbol); error($syntax_error: $unexpected T_ERROR)"},
        {"lone carriage return", "a\rb", New, PART_EXPRESSION,
         "exprId(a); error($Unknown_symbol); error($syntax_error: $unexpected T_ERROR, $expecting $end)"},
        {"identifier characters", "_a$#1", New, PART_EXPRESSION, "exprId(_a$#1)"},
        // Comments.
        {"comments", "a /* b \n c */ + // d\n e", New, PART_EXPRESSION, "exprId(a); exprId(e); exprBinary(ADD)"},
        {"unclosed comment", "a /* b", New, PART_EXPRESSION, "exprId(a); error($Comment_not_closed)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each call of run() makes a new builder, so no log carries over between rows, and EXPECT
        // lets the remaining rows run after a mismatch.
        EXPECT_EQ(run(c.text, c.syntax, c.part).calls, c.calls);
    }
}

// Tests the limit from both sides: 4001 characters give an error and a name cut to the first 4000,
// while 4000 characters give the name alone. A change of the limit has to touch the lengths here
// and the number in the message.
TEST(Lexer, LongIdentifierIsReportedAndCut)
{
    const std::string name(4001, 'a');
    auto p = parsePart(name, PART_EXPRESSION);
    // The cut name still makes a valid expression, so the parse succeeds although an error was
    // logged. A result of 0 therefore does not mean that there were no errors.
    EXPECT_EQ(p.result, 0);
    EXPECT_EQ(p.calls, "error($Identifier_is_too_long._Limit_length_is_4000.); exprId(" + name.substr(0, 4000) + ")");

    auto fits = parsePart(std::string(4000, 'b'), PART_EXPRESSION);
    EXPECT_EQ(fits.calls, "exprId(" + std::string(4000, 'b') + ")");
}

// Whether a word is a type name depends on what the builder knows when the word is scanned. T is
// known before the parse starts, Num through the typedef earlier in the same text, and both then
// come back as typeName calls.
TEST(Lexer, TypeNamesComeFromTheBuilder)
{
    RecordingBuilder builder;
    // Has to happen before parsePart, which takes the builder by move and keeps it in the returned
    // Parsed; from then on the log is in p.
    builder.typeNames.insert("T");
    auto p = parsePart("T x; typedef int Num; Num y;", PART_DECLARATIONS, true, std::move(builder));
    EXPECT_EQ(p.calls, "typeName(0, T); typeDuplicate(); declVar(x, false); typePop(); "
                       "typeInt(0); typeDuplicate(); declTypeDef(Num); typePop(); "
                       "typeName(0, Num); typeDuplicate(); declVar(y, false); typePop()");
}

TEST(Lexer, QueryLineEnds)
{
    struct Case
    {
        const char* name;
        std::string text;
        const char* calls;
    };
    // In a query text a line end finishes a property. A backslash, optional blanks and a newline
    // join two lines into one property; with a carriage return before the newline the join fails,
    // and as the first property is complete by then, property() is logged before the error about
    // the backslash. A newline inside a block comment ends nothing, but one after a line comment
    // still ends the property.
    const Case cases[] = {
        {"blank lines", "A[] x\n\n\nE<> y\n",
         "exprId(x); exprUnary(ALWAYS_GLOBALLY); property(); exprId(y); exprUnary(EXISTS_EVENTUALLY); property()"},
        {"CRLF line ends", "A[] x\r\n\r\nE<> y",
         "exprId(x); exprUnary(ALWAYS_GLOBALLY); property(); exprId(y); exprUnary(EXISTS_EVENTUALLY); property()"},
        {"line joining", "A[] x \\  \n && y",
         "exprId(x); exprId(y); exprBinary(LOGICAL_AND); exprUnary(ALWAYS_GLOBALLY); property()"},
        {"no joining before CRLF", "A[] x \\\r\n",
         "exprId(x); exprUnary(ALWAYS_GLOBALLY); property(); error($syntax_error: $unexpected '\\\\', $expecting $end)"},
        {"line end inside a block comment", "A[] x /* \n */ && y",
         "exprId(x); exprId(y); exprBinary(LOGICAL_AND); exprUnary(ALWAYS_GLOBALLY); property()"},
        {"line end after a line comment", "A[] x // c\nE<> y",
         "exprId(x); exprUnary(ALWAYS_GLOBALLY); property(); exprId(y); exprUnary(EXISTS_EVENTUALLY); property()"},
        {"line comment on a CRLF line", "A[] x // c\r\nE<> y",
         "exprId(x); exprUnary(ALWAYS_GLOBALLY); property(); exprId(y); exprUnary(EXISTS_EVENTUALLY); property()"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseQueries(c.text).calls, c.calls);
    }
}

TEST(Lexer, PositionsMapToTextLineAndColumn)
{
    // Two texts in a row: spans are global and disjoint; each text gets one
    // position entry at its start and one per run of line ends.
    RecordingBuilder first;
    // ASSERT instead of EXPECT, as the checks below index positions and spans, which a failed
    // parse could leave too short.
    ASSERT_EQ(ZOLT::runParserOnText("ab +\n\n  cd", &first, true, PART_EXPRESSION, "/nta/declaration"), 0);
    ASSERT_EQ(first.positions.size(), 2u);
    // Positions go on from whatever was parsed earlier in this process, so the start value depends
    // on the tests run before; the checks below are relative to it.
    const uint32_t base = first.positions[0].position;
    EXPECT_EQ(first.positions[0].offset, 0);
    EXPECT_EQ(first.positions[0].line, 1);
    EXPECT_EQ(first.positions[0].path, "/nta/declaration");
    EXPECT_EQ(first.positions[1].position, base + 6);
    EXPECT_EQ(first.positions[1].offset, 6);
    EXPECT_EQ(first.positions[1].line, 3);
    // spans runs parallel to calls: the span at an index belongs to the call at that index. Spans
    // are half open, so ab at 0 and 1 ends at base + 2.
    ASSERT_EQ(first.calls.size(), 3u);
    EXPECT_EQ(first.spans[0], ZOLT::span_t(base, base + 2));         // ab
    EXPECT_EQ(first.spans[1], ZOLT::span_t(base + 8, base + 10));    // cd
    EXPECT_EQ(first.spans[2], ZOLT::span_t(base, base + 10));        // ab + cd

    // The next text starts at base + 11: the first has 10 characters, and one more position keeps
    // its end, base + 10, apart from the next start. Another parse added between these two would
    // shift the number.
    RecordingBuilder second;
    ASSERT_EQ(ZOLT::runParserOnText("x", &second, true, PART_EXPRESSION, "p"), 0);
    ASSERT_EQ(second.positions.size(), 1u);
    EXPECT_EQ(second.positions[0].position, base + 11);
    EXPECT_EQ(second.spans[0], ZOLT::span_t(base + 11, base + 12));

    // A line continuation and a comment count their line ends too.
    RecordingBuilder third;
    ASSERT_EQ(ZOLT::runParserOnText("a \\\n/*\n\n*/ + b", &third, true, PART_EXPRESSION, ""), 0);
    ASSERT_EQ(third.positions.size(), 4u);
    EXPECT_EQ(third.positions[1].line, 2);
    EXPECT_EQ(third.positions[2].line, 3);
    EXPECT_EQ(third.positions[3].line, 4);
    EXPECT_EQ(third.positions[3].offset, 8);
}

TEST(Lexer, UnclosedCommentDoesNotLeakIntoTheNextParse)
{
    auto p = parsePart("a /* b\nc", PART_EXPRESSION);
    EXPECT_EQ(p.calls, "exprId(a); error($Comment_not_closed)");
    // The error is at the last lexeme inside the comment ("c").
    EXPECT_EQ(p.builder.spans[1].end - p.builder.spans[1].start, 1);
    // If the scanner were still in its comment state after the parse above, this x would be
    // swallowed as comment text and no exprId would be logged.
    EXPECT_EQ(parsePart("x", PART_EXPRESSION).calls, "exprId(x)");
}

// Each word scans as a name exactly in the syntaxes where it is no keyword. A word
// read as a name gives exprId; a keyword gives something else.
TEST(Lexer, KeywordsBySyntax)
{
    struct Group
    {
        const char* name;
        std::vector<std::string> words;
        // Each flag is the expected outcome of a "differs from a plain name" test in one syntax.
        // The word need not form a valid expression: "select" alone is a syntax error in the new
        // syntax, which also differs from exprId(select) and so counts as a keyword.
        bool keywordInNew, keywordInOld, keywordInQueries;
    };
    const Group groups[] = {
        // "sup" and "inf" are query keywords that the grammar also takes as names.
        {"query words", {"deadlock", "Pr", "sat", "simulate", "foreach", "numOf", "X"}, false, false,
         true},
        {"new model syntax only",
         {"select", "for", "while", "if", "return", "typedef", "struct", "meta", "dynamic", "spawn", "exit", "gantt",
          "progress", "IO", "before_update", "after_update", "default", "hybrid", "xor", "else", "do", "assert"},
         true, false, false},
        {"model words", {"process", "state", "commit", "init", "trans", "guard", "sync", "assign", "branch",
                         "urgent", "broadcast", "chan", "clock", "bool", "double", "void", "const", "priority"},
         true, true, false},
        {"everywhere", {"int", "true", "false", "not", "and", "or", "imply", "system", "scalar"}, true, true, true},
        {"model and queries", {"forall", "exists", "sum", "cos", "sqrt", "random", "pow", "ln", "log"}, true, false,
         true},
        {"never", {"control", "simulation", "refinement", "consistency", "speci" "fication", "implementation",
                   "control_t", "break", "continue", "switch", "case"},
         false, false, false},
    };
    for (const Group& g : groups) {
        for (const std::string& w : g.words) {
            SCOPED_TRACE(std::string(g.name) + ": " + w);
            const std::string name = "exprId(" + w + ")";
            EXPECT_EQ(parsePart(w, PART_EXPRESSION, true).calls != name, g.keywordInNew);
            EXPECT_EQ(parsePart(w, PART_EXPRESSION, false).calls != name, g.keywordInOld);
            // The path quantifier makes the word a complete query, so a word read as a name is
            // followed by the calls for E<> and for the property. For deadlock the log starts with
            // exprDeadlock() instead, so the comparison gives true, as its group says.
            EXPECT_EQ(parseQueries("E<> " + w).calls != name + "; exprUnary(EXISTS_EVENTUALLY); property()",
                      g.keywordInQueries);
        }
    }
}

// The second argument is a set of bits: 5 is 4 + 1, 2 is the bit that 5 leaves out, and 7 is all
// three. Case matters, so Int is no keyword even with 7.
TEST(Lexer, KeywordQuery)
{
    EXPECT_TRUE(ZOLT::isKeyword("int", 5));
    EXPECT_TRUE(ZOLT::isKeyword("deadlock", 5));
    EXPECT_TRUE(ZOLT::isKeyword("control", 5));   // the never-reported bit is not consulted here
    EXPECT_FALSE(ZOLT::isKeyword("select", 5));   // new syntax only
    EXPECT_TRUE(ZOLT::isKeyword("select", 2));
    EXPECT_FALSE(ZOLT::isKeyword("break", 7));
    EXPECT_FALSE(ZOLT::isKeyword("Int", 7));
}

} // namespace

namespace {

using namespace mirvek_test;

// Failures of the scanner itself end the parse with their own texts, named
// after this scanner's entry points, and leave the next parse unharmed.
TEST(Lexer, ScannerFailures)
{
    // Opened for writing only, so that reading fails with an error instead of giving an empty
    // input, which would be an ordinary syntax error. The path exists on Unix-like systems.
    FILE* writeOnly = std::fopen("/dev/null", "w");
    ASSERT_NE(writeOnly, nullptr);
    RecordingBuilder builder;
    try {
        ZOLT::runParserOnFile(writeOnly, &builder, true);
        // Reached only if nothing was thrown; without it a parse that ignored the read error would
        // pass.
        ADD_FAILURE() << "a file that cannot be read was parsed";
    } catch (const ZOLT::TypeException& e) {
        EXPECT_STREQ(e.what(), "input in flex scanner failed");
    }
    std::fclose(writeOnly);
    EXPECT_EQ(parsePart("x", ZOLT::PART_EXPRESSION).calls, "exprId(x)");

    // On the left is the text flex generates, on the right the one reported. Flex's prefix
    // replaces the leading yy, here by zolt_, so yy_create_buffer becomes zolt__create_buffer, the
    // second underscore being its own. yy_get_next_buffer is a static function that the prefix
    // does not rename, and the last text names no function, so both stay unchanged.
    const std::pair<const char*, const char*> renamed[] = {
        {"out of dynamic memory in yyensure_buffer_stack()", "out of dynamic memory in zolt_ensure_buffer_stack()"},
        {"out of dynamic memory in yy_create_buffer()", "out of dynamic memory in zolt__create_buffer()"},
        {"out of dynamic memory in yy_scan_buffer()", "out of dynamic memory in zolt__scan_buffer()"},
        {"out of dynamic memory in yy_scan_bytes()", "out of dynamic memory in zolt__scan_bytes()"},
        {"bad buffer in yy_scan_bytes()", "bad buffer in zolt__scan_bytes()"},
        {"out of dynamic memory in yy_get_next_buffer()", "out of dynamic memory in yy_get_next_buffer()"},
        {"flex scanner jammed", "flex scanner jammed"},
    };
    for (const auto& [generated, reported] : renamed)
        EXPECT_STREQ(ZOLT::detail::scannerFailureMessage(generated), reported);
}

} // namespace
