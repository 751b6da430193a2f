/*
 * Turns an expression tree into text in the model and query notation. One string is handed down
 * the recursion and every node appends its part to it, so no partial results are joined. For each
 * node a list is tried first and written by a loop, then the infix operators and one-argument
 * functions through their two lookup tables, and what remains goes through a switch on the kind.
 * Brackets round operands come mostly from comparing the precedences of child and parent, so the
 * precedence table and the comparisons that use it have to change together. A kind without text
 * ends in std::runtime_error.
 */
#include "language/expression.h"
#include "language/expression_node.h"
#include "language/nesting.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <stdexcept>
#include <vector>

namespace ZOLT {

// Only the order of these numbers matters, not their distance. Some of them are repeated as
// literals further down: precedenceOf uses 110, and appendText uses 100 for ARRAY and DOT and 15
// for INLINE_IF. A change of one of these ranks has to be made there too.
int32_t kindPrecedence(node_kind_t kind)
{
    switch (kind) {
    case IDENTIFIER:
    case CONSTANT:
    case DEADLOCK:
    case FUNCTION_CALL:
        return 110;
    case RATE:
    case COS:
    case SIN:
    case LOG:
    case EXP:
    case SQRT:
    case RANDOM:
    case FABS:
    case LN:
    case POW:
    case CEIL:
    case FLOOR:
    case ARRAY:
    case POST_INCREMENT:
    case PRE_INCREMENT:
    case POST_DECREMENT:
    case PRE_DECREMENT:
    case DOT:
        return 100;
    case LOGICAL_NOT:
    case UNARY_MINUS:
        return 90;
    case MULTIPLY:
    case DIVIDE:
    case MODULO:
        return 80;
    case ADD:
    case SUBTRACT:
        return 70;
    case SHIFT_LEFT:
    case SHIFT_RIGHT:
    case BRACED_PAIR:
        return 60;
    // Below the additive operators, so a minimum inside a sum keeps its brackets: in `(a <? b) +
    // c` the left operand has 55, which is less than 70. The other way round, `a <? b + c` needs
    // none.
    case MINIMUM:
    case MAXIMUM:
        return 55;
    case LESS:
    case LESS_EQUAL:
    case GREATER_EQUAL:
    case GREATER:
    case SIMULATION_LESS_EQUAL:
    case SIMULATION_GREATER_EQUAL:
    case REFINEMENT_LESS_EQUAL:
    case REFINEMENT_GREATER_EQUAL:
    case SIMULATE:
    case SIMULATE_ACCEPTING:
        return 50;
    case EQUAL:
    case NOT_EQUAL:
        return 40;
    // The bitwise operators bind looser than the comparisons, as in C: `(a & b) == c` keeps its
    // brackets because 37 is less than 40, while `a & b == c` is the text of a conjunction whose
    // right operand is the comparison.
    case BITWISE_AND:
        return 37;
    case BITWISE_XOR:
        return 35;
    case BITWISE_OR:
        return 30;
    case LOGICAL_AND:
        return 25;
    case LOGICAL_OR:
        return 22;
    case LOGICAL_XOR:
        return 20;
    case INLINE_IF:
        return 15;
    case FRACTION:
        return 14;
    case ASSIGN:
    case ADD_ASSIGN:
    case SUBTRACT_ASSIGN:
    case DIVIDE_ASSIGN:
    case MODULO_ASSIGN:
    case MULTIPLY_ASSIGN:
    case AND_ASSIGN:
    case OR_ASSIGN:
    case XOR_ASSIGN:
    case SHIFT_LEFT_ASSIGN:
    case SHIFT_RIGHT_ASSIGN:
        return 10;
    case FOR_ALL:
    case EXISTS:
    case SUM:
        return 8;
    case OR_LIST:
    case AND_LIST:
    case BACKSLASH:
    case ALWAYS_UNTIL:
    case ALWAYS_WEAK_UNTIL:
    case ALWAYS_GLOBALLY_AND_EVENTUALLY:
    case CONSISTENCY:
    case IMPLEMENTATION:
    case SPECIFICATION:
    case PLUS_LIST:
        return 7;
    case EXISTS_EVENTUALLY:
    case EXISTS_GLOBALLY:
    case ALWAYS_EVENTUALLY:
    case ALWAYS_GLOBALLY:
    case ROBUST_ALWAYS_GLOBALLY:
    case ROBUST_EXISTS_EVENTUALLY:
        return 6;
    case LEADS_TO:
    case SCENARIO:
    case OBSERVER_LEADS_TO:
        return 5;
    case COMMA:
        return 4;
    case PROBABILITY_BOX_AT_LEAST:
    case PROBABILITY_DIAMOND_AT_LEAST:
    case PROBABILITY_BOX_ESTIMATE:
    case PROBABILITY_DIAMOND_ESTIMATE:
    case PROBABILITY_COMPARE:
    case EXPECTED_VALUE:
    case CONTROL:
    case SET_CONTROL:
    case EXISTS_EVENTUALLY_CONTROL:
    case CONTROL_T_STAR_2:
    case CONTROL_T_STAR_1:
    case CONTROL_T_STAR_0:
    case BOUNDED_CONTROL:
    case SUPREMUM:
    case INFIMUM:
        return 3;
    case SYNC:
        return 0;
    // These kinds rank below all the others. As an operand of an infix operator, such a node
    // therefore gets brackets, since -1 is less than the precedence of any infix kind.
    case LIST:
    case MITL_FORMULA:
    case MITL_RELEASE:
    case MITL_UNTIL:
    case MITL_AND:
    case MITL_OR:
    case MITL_NEXT:
    case MITL_ATOM:
    case MITL_EXISTS_DYNAMIC:
    case SPAWN:
    case EXIT:
    case NUMOF:
    case FORALL_DYNAMIC:
    case EXISTS_DYNAMIC:
    case SUM_DYNAMIC:
    case FOREACH_DYNAMIC:
    case DYNAMIC_MEMBER:
    case PROCESS_VARIABLE:
        return -1;
    default:
        throw std::runtime_error("Strange expression");
    }
}

int32_t expression_t::getPrecedence() const
{
    return kindPrecedence(getKind());
}

namespace {

// printf-style number text without a length limit: "%f" of a large double has
// hundreds of digits, and the text is written back into saved models.
template <typename... T>
void appendNumber(std::string& text, const char* format, T... value)
{
    // The first call writes nothing and only measures. The arguments are passed by value, so the
    // second call formats the same data and gets the same length.
    int length = std::snprintf(nullptr, 0, format, value...);
    if (length <= 0) {
        return;
    }
    size_t at = text.size();
    // The extra character is room for the terminating zero that snprintf writes. The resize after
    // the call cuts it off again, so that the next append follows directly on the last digit.
    text.resize(at + static_cast<size_t>(length) + 1);
    std::snprintf(text.data() + at, static_cast<size_t>(length) + 1, format, value...);
    text.resize(at + static_cast<size_t>(length));
}

// A double constant: "%f" when its six decimals give the value back exactly, else the
// fewest further decimals that do. The text is written back into saved models and
// function texts, where a cut-off value (1e-9 as 0.000000) would change the model.
void appendDouble(std::string& text, double value)
{
    // Start of this number in the shared text. The checks below read back from here, and each
    // retry cuts the text to this length before it writes a longer form.
    size_t at = text.size();
    appendNumber(text, "%f", value);
    // NaN is unequal even to itself, so without its own test it would run through the whole loop.
    // An infinity reads back equal and stops here, as does 0.1, written as 0.100000.
    if (std::isnan(value) || std::strtod(text.c_str() + at, nullptr) == value) {
        return;
    }
    // 1074 decimals write every finite double exactly.
    for (int decimals = 7; decimals <= 1074; ++decimals) {
        // For 1e-9, seven and eight decimals still read back as 0; nine give 0.000000001, which
        // reads back as the same double, and the loop stops there.
        text.resize(at);
        appendNumber(text, "%.*f", decimals, value);
        if (std::strtod(text.c_str() + at, nullptr) == value) {
            return;
        }
    }
}

// Null means that the kind is not written as `left op right`; appendText uses that as its test for
// trying the other forms. The spaces are part of the operator and keep neighbouring signs apart: a
// subtraction of a negated operand reads `a - -b`, not `a--b`.
const char* infixOperator(node_kind_t kind, bool oldSyntax)
{
    switch (kind) {
    case ADD: return " + ";
    case SUBTRACT: return " - ";
    case MULTIPLY: return " * ";
    case DIVIDE: return " / ";
    case MODULO: return " % ";
    case BITWISE_AND: return " & ";
    case BITWISE_OR: return " | ";
    case BITWISE_XOR: return " ^ ";
    case SHIFT_LEFT: return " << ";
    case SHIFT_RIGHT: return " >> ";
    case LOGICAL_AND: return " && ";
    case LOGICAL_OR: return " || ";
    case MINIMUM: return " <? ";
    case MAXIMUM: return " >? ";
    case FRACTION: return " : ";
    case LESS: return " < ";
    case LESS_EQUAL: return " <= ";
    case EQUAL: return " == ";
    case NOT_EQUAL: return " != ";
    case GREATER_EQUAL: return " >= ";
    case GREATER: return " > ";
    case BACKSLASH: return " \\ ";
    case ASSIGN: return oldSyntax ? " := " : " = ";
    case ADD_ASSIGN: return " += ";
    case SUBTRACT_ASSIGN: return " -= ";
    case DIVIDE_ASSIGN: return " /= ";
    case MODULO_ASSIGN: return " %= ";
    case MULTIPLY_ASSIGN: return " *= ";
    case AND_ASSIGN: return " &= ";
    case OR_ASSIGN: return " |= ";
    case XOR_ASSIGN: return " ^= ";
    case SHIFT_LEFT_ASSIGN: return " <<= ";
    case SHIFT_RIGHT_ASSIGN: return " >>= ";
    default: return nullptr;
    }
}

// The name comes with its opening bracket; the caller adds child 0 and the closing one. Only
// functions of one argument belong here, which is why POW has a branch of its own in the switch.
// Null means that the kind is none of these.
const char* functionName(node_kind_t kind)
{
    switch (kind) {
    case COS: return "cos(";
    case SIN: return "sin(";
    case LOG: return "log(";
    case EXP: return "exp(";
    case SQRT: return "sqrt(";
    case RANDOM: return "random(";
    case FABS: return "fabs(";
    case LN: return "ln(";
    case CEIL: return "ceil(";
    case FLOOR: return "floor(";
    default: return nullptr;
    }
}

// Precedence of a child for bracketing; an absent child binds like a name.
int32_t precedenceOf(const expression_t& e)
{
    // With the highest rank, a missing operand is not enclosed, so no stray `()` appears where
    // there is nothing to write.
    return e.empty() ? 110 : kindPrecedence(e.getKind());
}

} // namespace

// Appends to whatever `text` already holds and does not clear it. Brackets round the node as a
// whole are mostly the caller's decision, since only the caller knows its own precedence. If a
// kind has no text the exception leaves a partial string behind, which toString drops with its
// local variable.
void expression_t::appendText(std::string& text, bool oldSyntax) const
{
    if (node == nullptr) {
        return;
    }
    if (continuesList(*this)) {
        // A list is written from its first operand on, each further operand after its
        // separator, along the spine: the text the nested calls would write. The left
        // operands on the spine are of the list's own precedence and need no brackets.
        const std::vector<expression_t> spine = listSpine(*this);
        // The last entry of the spine is the deepest one and holds the start of the text, so it is
        // written first.
        spine.back().appendText(text, oldSyntax);
        // Goes from the entry above the deepest up to the top node, spine[0], each adding its
        // right operand. The decrement inside the test lets the unsigned index reach 0 and still
        // end the loop; a spine of one entry adds nothing.
        for (size_t k = spine.size() - 1; k-- > 0;) {
            const expression_t& right = spine[k].child(1);
            if (node->kind == COMMA) {
                text += ", ";
                right.appendText(text, oldSyntax);
            } else {
                const bool enclose = precedenceOf(right) <= kindPrecedence(node->kind);
                // Every separator is taken from the kind of the top node. A kind that
                // continuesList accepts must therefore be COMMA or have an entry in infixOperator,
                // because appending a null pointer to a string is undefined.
                text += infixOperator(node->kind, oldSyntax);
                if (enclose) {
                    text += '(';
                }
                right.appendText(text, oldSyntax);
                if (enclose) {
                    text += ')';
                }
            }
        }
        return;
    }
    const node_kind_t kind = node->kind;
    // Throws for a kind without a precedence before this node has written anything.
    const int32_t P = kindPrecedence(kind);

    auto put = [&](const expression_t& e) { e.appendText(text, oldSyntax); };
    auto putEnclosed = [&](const expression_t& e, bool enclose) {
        if (enclose) {
            text += '(';
        }
        e.appendText(text, oldSyntax);
        if (enclose) {
            text += ')';
        }
    };
    // Writes the children from `from` up to but not including `end`, with the separator only
    // between them. Where `from` is not below `end` it writes nothing, which callers use for empty
    // argument lists.
    auto joinUpTo = [&](size_t from, size_t end, const char* separator) {
        for (size_t i = from; i < end; ++i) {
            if (i > from) {
                text += separator;
            }
            put(child(i));
        }
    };
    auto join = [&](size_t from, const char* separator) { joinUpTo(from, getSize(), separator); };
    // The bound of a statistical or control query: the bound's kind unless it is a
    // constant ("#" for the constant 0), then "<=" and the bound.
    auto bound = [&](const expression_t& k, const expression_t& x) {
        // Three forms for a bound of 100: a clock x as the kind gives `x<=100`, the constant 0
        // gives `#<=100`, and any other constant, or no kind at all, gives just `<=100`.
        if (!k.empty()) {
            if (k.getKind() != CONSTANT) {
                k.appendText(text, false);
            } else if (k.getValue() == 0) {
                text += '#';
            }
        }
        text += "<=";
        put(x);
    };
    // Fetched before the kind is known. Where the node has no such child, child() gives the empty
    // expression, for which appendText writes nothing.
    const expression_t& a = child(0);
    const expression_t& b = child(1);
    const expression_t& c = child(2);
    const expression_t& d = child(3);

    if (const char* op = infixOperator(kind, oldSyntax)) {
        // The target of an assignment reads back as one only where it binds tighter than an
        // inline if: `(c ? a : b) = y` without its brackets is `c ? a : (b = y)`.
        const bool assignment = kind >= ASSIGN && kind <= SHIFT_RIGHT_ASSIGN;
        // Elsewhere the left operand is enclosed only when it binds looser, the right one also
        // when it binds equally, which keeps the grouping to the left: (a - b) - c is written `a -
        // b - c`, while a - (b - c) keeps its brackets as 70 <= 70. The range test for assignments
        // relies on their kinds standing together in node_kind_t, from ASSIGN to
        // SHIFT_RIGHT_ASSIGN.
        putEnclosed(a, assignment ? precedenceOf(a) <= kindPrecedence(INLINE_IF) : precedenceOf(a) < P);
        text += op;
        putEnclosed(b, precedenceOf(b) <= P);
        return;
    }
    if (const char* name = functionName(kind)) {
        text += name;
        put(a);
        text += ')';
        return;
    }

    switch (kind) {
    case LOGICAL_NOT:
    case UNARY_MINUS:
    case PRE_INCREMENT:
    case PRE_DECREMENT:
    {
        text += kind == LOGICAL_NOT ? "!" : kind == UNARY_MINUS ? "-" : kind == PRE_INCREMENT ? "++" : "--";
        // Position of the operand's first character, just after the operator, needed for the test
        // of a leading minus below.
        size_t at = text.size();
        bool enclose = precedenceOf(a) < P;
        putEnclosed(a, enclose);
        // Precedence alone does not catch this, as an inner minus has the same 90 and a constant
        // has 110. Looking at the written text covers a nested minus, a negative constant and a
        // pre-decrement alike: the negation of -5 becomes `-(-5)`. The size check is for an
        // operand that wrote nothing.
        if (kind == UNARY_MINUS && !enclose && at < text.size() && text[at] == '-') {
            // "--a" would read back as a decrement: the negated operand gets brackets.
            text.insert(at, 1, '(');
            text += ')';
        }
        break;
    }
    case POST_INCREMENT:
    case POST_DECREMENT:
        putEnclosed(a, precedenceOf(a) < P);
        text += kind == POST_INCREMENT ? "++" : "--";
        break;
    case RATE:
        put(a);
        text += '\'';
        break;
    case POW:
        text += "pow(";
        put(a);
        text += ',';
        put(b);
        text += ')';
        break;
    // Both operands are enclosed whatever they are, so their precedence is not asked for. The
    // node's own rank of 20 still matters when it is itself an operand.
    case LOGICAL_XOR:
        text += '(';
        put(a);
        text += ") xor (";
        put(b);
        text += ')';
        break;
    // The list brings its own brackets. As an operand of `&&` it gets a second pair, because its
    // rank 7 is below 25.
    case OR_LIST:
    case AND_LIST:
    case PLUS_LIST:
        text += '(';
        join(0, kind == OR_LIST ? " || " : kind == AND_LIST ? " && " : " + ");
        text += ')';
        break;
    case FOR_ALL:
    case EXISTS:
    case SUM: {
        text += kind == FOR_ALL ? "forall (" : kind == EXISTS ? "exists (" : "sum (";
        // Child 0 is the identifier of the bound variable. Its name and type are both taken from
        // the symbol, and child 1 is the body, written without brackets.
        binding_t variable = a.empty() ? binding_t() : a.getSymbol();
        if (!variable.empty()) {
            text += variable.getName();
        }
        text += ':';
        // Written as a declaration writes the type, so that the text parses again.
        text += variable.empty() ? type_t().toDeclaration() : variable.getType().toDeclaration();
        text += ") ";
        put(b);
        break;
    }
    case IDENTIFIER:
        // A copy rebound in scopes that lack the name has no symbol left.
        text += node->symbol.empty() ? "<unbound>" : node->symbol.getName();
        break;
    case CONSTANT:
        // The type, not the stored bits, decides the notation. The same value 5 is written `5`
        // with type INT and `true` with a type that is neither INT nor DOUBLE, so setType on a
        // constant can change its text.
        if (node->type.isKind(DOUBLE)) {
            appendDouble(text, node->asDouble());
        } else if (node->type.isKind(INT)) {
            appendNumber(text, "%d", node->low());
        } else {
            text += node->low() != 0 ? "true" : "false";
        }
        break;
    case ARRAY: {
        // A process of a process set is selected by calling the set with the values of
        // its free parameters, R(i, j); the builder keeps that as subscripts of R.
        std::vector<const expression_t*> arguments;
        const expression_t* root = this;
        // Walks down the nested subscripts to what they select from. The outermost node holds the
        // last subscript, so R(i, j) is collected as j, i, and the loop that writes them runs
        // backwards.
        while (!root->empty() && root->getKind() == ARRAY) {
            arguments.push_back(&root->child(1));
            root = &root->child(0);
        }
        if (!root->empty() && root->getKind() == IDENTIFIER && !root->node->symbol.empty() &&
            root->node->symbol.getType().getKind() == PROCESS_SET) {
            put(*root);
            text += '(';
            for (size_t i = arguments.size(); i-- > 0;) {
                put(*arguments[i]);
                if (i > 0) {
                    text += ", ";
                }
            }
            text += ')';
            break;
        }
        putEnclosed(a, precedenceOf(a) < 100);
        text += '[';
        put(b);
        text += ']';
        break;
    }
    case LIST:
        join(0, ", ");
        break;
    case DOT:
        if (!a.empty()) {
            type_t type = a.getType();
            if (type.isKind(PROCESS) || type.isKind(RECORD)) {
                putEnclosed(a, precedenceOf(a) < 100);
                text += '.';
                // The node holds only the index of the field; the name comes from the type of
                // child 0. The sign is tested before the cast, which would turn a negative index
                // into a huge one.
                int32_t index = node->low();
                if (index >= 0 && static_cast<size_t>(index) < type.getFieldCount()) {
                    text += type.getFieldName(static_cast<size_t>(index));
                }
            }
        }
        break;
    case INLINE_IF:
        // All three parts are enclosed even at equal rank, so a nested choice is written `a ? b :
        // (c ? d : e)`. A FRACTION, at 14, gets brackets too, which keeps its own ` : ` apart from
        // the one written here.
        putEnclosed(a, precedenceOf(a) <= 15);
        text += " ? ";
        putEnclosed(b, precedenceOf(b) <= 15);
        text += " : ";
        putEnclosed(c, precedenceOf(c) <= 15);
        break;
    case COMMA:
        put(a);
        text += ", ";
        put(b);
        break;
    case SYNC:
        put(a);
        if (node->low() == 1) {
            text += '!';
        } else if (node->low() == 0) {
            text += '?';
        }
        break;
    case DEADLOCK:
        text += "deadlock";
        break;
    case FUNCTION_CALL:
        put(a);
        text += '(';
        // Child 0 is the function, so the arguments start at 1; a call without any gives `f()`.
        join(1, ", ");
        text += ')';
        break;
    // In both simulation forms the braces go round the operand on the greater side: child 1 here,
    // child 0 in the next case.
    case SIMULATION_LESS_EQUAL:
        text += "simulation: ";
        put(a);
        text += " <= {";
        put(b);
        text += '}';
        break;
    case SIMULATION_GREATER_EQUAL:
        text += "simulation: {";
        put(a);
        text += "} >= ";
        put(b);
        break;
    case REFINEMENT_LESS_EQUAL:
    case REFINEMENT_GREATER_EQUAL:
        text += "refinement: ";
        put(a);
        text += kind == REFINEMENT_LESS_EQUAL ? " <= " : " >= ";
        put(b);
        break;
    case EXISTS_EVENTUALLY:
        text += "E<> ";
        put(a);
        break;
    case EXISTS_GLOBALLY:
        text += "E[] ";
        put(a);
        break;
    case ALWAYS_EVENTUALLY:
        text += "A<> ";
        put(a);
        break;
    case ALWAYS_GLOBALLY:
        text += "A[] ";
        put(a);
        break;
    case ROBUST_ALWAYS_GLOBALLY:
        text += "A[]* ";
        put(a);
        break;
    case ROBUST_EXISTS_EVENTUALLY:
        text += "E<>* ";
        put(a);
        break;
    case LEADS_TO:
        put(a);
        text += " --> ";
        put(b);
        break;
    case ALWAYS_UNTIL:
    case ALWAYS_WEAK_UNTIL:
        text += "A[";
        put(a);
        text += kind == ALWAYS_UNTIL ? " U " : " W ";
        put(b);
        text += "] ";
        break;
    case ALWAYS_GLOBALLY_AND_EVENTUALLY:
        text += "A[] ((";
        put(a);
        text += ") and A<> ";
        put(b);
        text += ") ";
        break;
    case PROBABILITY_BOX_AT_LEAST:
    case PROBABILITY_DIAMOND_AT_LEAST:
        text += "Pr[";
        // The children are the bound's kind, the bound, the path formula and the probability. With
        // a constant kind other than 0, a bound of 100 and a probability of 0.9, the diamond form
        // reads `Pr[<=100](<> goal) >= 0.900000`.
        bound(a, b);
        text += kind == PROBABILITY_BOX_AT_LEAST ? "]([] " : "](<> ";
        put(c);
        text += ") >= ";
        appendNumber(text, "%f", d.empty() ? 0.0 : d.getDoubleValue());
        break;
    case PROBABILITY_BOX_ESTIMATE:
    case PROBABILITY_DIAMOND_ESTIMATE:
        // The bound's kind, a condition that must hold until the goal (the true constant
        // when the query states none), the bound, the goal. This is the order the type
        // checker and the statistical compiler read.
        text += "Pr[";
        bound(a, c);
        // isTrue also holds for the empty expression, so a missing condition takes the plain form,
        // just like the constant true.
        if (kind == PROBABILITY_DIAMOND_ESTIMATE && !b.isTrue()) {
            text += "](";
            put(b);
            text += " U ";
        } else {
            text += kind == PROBABILITY_BOX_ESTIMATE ? "]([] " : "](<> ";
        }
        put(d);
        text += ") ?";
        break;
    case PROBABILITY_COMPARE:
        // Two probabilities of four children each: the bound's kind, the bound, the path
        // marker, the path formula.
        for (size_t first = 0; first < 8; first += 4) {
            if (first > 0) {
                text += " >= ";
            }
            text += "Pr[";
            bound(child(first), child(first + 1));
            const expression_t& marker = child(first + 2);
            // Only a marker equal to BOX_MARKER gives the box; another value or a missing marker
            // gives the diamond.
            text += !marker.empty() && marker.getValue() == BOX_MARKER ? "]([] " : "](<> ";
            put(child(first + 3));
            text += ')';
        }
        break;
    case EXPECTED_VALUE: {
        text += "E[";
        bound(a, b);
        text += "; ";
        put(c);
        text += "] (";
        // The choice between max and min is the fifth child, stored after the expression it
        // applies to but written before it. A missing one reads as `min`.
        const expression_t& selector = child(4);
        text += !selector.empty() && selector.getValue() != 0 ? "max: " : "min: ";
        put(d);
        text += ')';
        break;
    }
    case SIMULATE:
    case SIMULATE_ACCEPTING: {
        // An accepting simulation ends with the accepting predicate and the number of
        // accepting runs, written after the series as the query states them.
        const size_t n = getSize();
        // The size is checked because n - 2 is unsigned and would wrap round for a shorter node.
        const bool accepting = kind == SIMULATE_ACCEPTING && n >= 2;
        text += "simulate[";
        put(a);
        text += "x ";
        bound(b, c);
        text += "]{";
        joinUpTo(3, accepting ? n - 2 : n, ", ");
        text += '}';
        if (accepting) {
            text += " : ";
            // The text has the last two children in the opposite order to the tree. With seven
            // children, 3 and 4 are the series, then child 6 is written, then child 5.
            put(child(n - 1));
            text += " : ";
            put(child(n - 2));
        }
        break;
    }
    case CONTROL:
        text += "control: ";
        put(a);
        break;
    case EXISTS_EVENTUALLY_CONTROL:
        text += "E<> control: ";
        put(a);
        break;
    case CONTROL_T_STAR_0:
        text += "control_t*: ";
        put(a);
        break;
    case SET_CONTROL:
        text += "{ ";
        put(a);
        text += "} control: ";
        put(b);
        break;
    // The digit at the end of the three CONTROL_T_STAR kinds is the number of arguments in
    // brackets. The goal comes after them, so it is child 2 here, child 1 for one argument and
    // child 0 for none.
    case CONTROL_T_STAR_2:
        text += "control_t*(";
        put(a);
        text += ',';
        put(b);
        text += "): ";
        put(c);
        break;
    case CONTROL_T_STAR_1:
        text += "control_t*(";
        put(a);
        text += "): ";
        put(b);
        break;
    case BOUNDED_CONTROL:
        text += "control[";
        bound(a, b);
        text += "]: ";
        put(c);
        break;
    case CONSISTENCY: {
        text += "consistency: ";
        put(a);
        // "A[] true" is the default second part and is not written.
        bool trivial = !b.empty() && b.getKind() == ALWAYS_GLOBALLY && !b.child(0).empty() &&
                       b.child(0).getKind() == CONSTANT && b.child(0).getValue() == 1;
        // The test looks only at the kind and value of the constant, so an integer 1 is left out
        // just like `true`.
        if (!trivial) {
            text += " : ";
            put(b);
        }
        break;
    }
    case BRACED_PAIR:
        text += '{';
        put(a);
        text += "}{";
        put(b);
        text += '}';
        break;
    case IMPLEMENTATION:
        text += "implementation: ";
        put(a);
        break;
    case SPECIFICATION:
        // The compiler joins adjacent string literals, so the output is one word; a search of the
        // source for the whole word does not find this line.
        text += "speci" "fication: ";
        put(a);
        break;
    case SUPREMUM:
    case INFIMUM:
        text += kind == SUPREMUM ? "sup{" : "inf{";
        put(a);
        text += "}: ";
        put(b);
        break;
    case MITL_FORMULA:
        text += "MITL: ";
        put(a);
        break;
    // Children 1 and 2 stand inside the square brackets, separated by a semicolon, and child 3 is
    // the right operand: `aU[b;c]d`.
    case MITL_RELEASE:
    case MITL_UNTIL:
        put(a);
        text += kind == MITL_UNTIL ? "U[" : "R[";
        put(b);
        text += ';';
        put(c);
        text += ']';
        put(d);
        break;
    case MITL_AND:
        put(a);
        text += "/\\";
        put(b);
        break;
    case MITL_OR:
        put(a);
        text += "\\/";
        put(b);
        break;
    case MITL_NEXT:
        text += "X(";
        put(a);
        text += ')';
        break;
    case MITL_ATOM:
        put(a);
        break;
    case MITL_EXISTS_DYNAMIC:
    case EXISTS_DYNAMIC:
    case FORALL_DYNAMIC:
    case SUM_DYNAMIC:
    case FOREACH_DYNAMIC:
        // Both existential kinds fall to the last choice and share one text. Unlike in FOR_ALL,
        // what follows the colon is child 1 written as an expression, not the type of the
        // variable's symbol.
        text += kind == FORALL_DYNAMIC    ? "forall ("
                : kind == SUM_DYNAMIC     ? "sum ("
                : kind == FOREACH_DYNAMIC ? "foreach ("
                                          : "exists (";
        put(a);
        text += " : ";
        put(b);
        text += " )( ";
        put(c);
        text += ')';
        break;
    case SPAWN:
        // spawn T(arguments): child 0 names the dynamic template.
        text += "spawn ";
        put(a);
        text += '(';
        join(1, ", ");
        text += ')';
        break;
    case EXIT:
        text += "exit()";
        break;
    case NUMOF:
        text += "numof(";
        put(a);
        text += ')';
        break;
    case DYNAMIC_MEMBER:
        // The children are stored in the reverse of the written order: child 1 goes before the dot
        // and child 0 after it.
        put(b);
        text += '.';
        put(a);
        break;
    default:
        // Reached by kinds that have a precedence but no branch above: SCENARIO, OBSERVER_LEADS_TO
        // and PROCESS_VARIABLE. A kind without a precedence has already thrown in kindPrecedence,
        // with a different message.
        throw std::runtime_error("Strange exception");
    }
}

std::string expression_t::toString(bool oldSyntax) const
{
    std::string text;
    text.reserve(16);
    appendText(text, oldSyntax);
    return text;
}

std::ostream& operator<<(std::ostream& os, const expression_t& expression)
{
    // The text is complete before the stream is touched, so an expression that throws leaves no
    // partial output in it.
    return os << expression.toString(false);
}

} // namespace ZOLT
