// The Program container and its emitter: appending instructions with their spans, the peephole
// optimiser, scratch regions and the listing.

#include "runtime/program.h"

#include <bit>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <ostream>
#include <sstream>
#include <string>

#include "runtime/bytecode_math.h"
#include "runtime/exceptions.h"
#include "runtime/system.h"
#include "runtime/variable.h"
#include "support/exceptions.h"
#include "support/random.h"

using namespace bytecode;

namespace {

// The optimiser is switched off for the whole process by defining MIRVEK_DISABLE_OPTIMISER,
// whatever its value. Read once, before main runs.
const bool optimiserDisabled = std::getenv("MIRVEK_DISABLE_OPTIMISER") != nullptr;

constexpr uint32_t initialCodeRoom = 4000;

// Conversion to the wider signed type keeps the sign: -1 becomes a word with all 64 bits set, and
// casting the word back to int32_t gives -1 again. Operands are read back through that cast.
inline Program::Word signExtend(int32_t value)
{
    return static_cast<Program::Word>(value);
}

inline uint64_t doubleBits(double value)
{
    return std::bit_cast<uint64_t>(value);
}

}  // namespace

Program::Program(System* system)
    : system(system),
      intStack(new int32_t[1024]()),
      doubleStack(new double[512]())
{
    RandomGenerator::create(&random);
    // A negative entry runs no code; the call only installs the handler table, so it has to happen
    // before the first real run.
    execute(nullptr, -1);
    code.reserve(initialCodeRoom);
}

// The generator is held through a raw pointer, so it is released here by hand; the stacks and
// vectors free themselves.
Program::~Program()
{
    RandomGenerator::destroy(&random);
}

// ----- Emission -------------------------------------------------------------------------------

void Program::emit(ZOLT::span_t span, int32_t opcode, int32_t a, int32_t b, int32_t c)
{
    emit(span.packed(), opcode, a, b, c);
}

// The instruction is appended in full first and folded afterwards, so the rules only ever look at
// finished code. The opcode is checked before anything changes, which leaves code and window as
// they were when it is rejected.
void Program::emit(packed_span_t span, int32_t opcode, int32_t a, int32_t b, int32_t c)
{
    checkOpcode(opcode);
    const int32_t operands[3] = {a, b, c};
    // Must come before append: size() is still the index at which the opcode word is about to be
    // stored.
    window.push_back(size());
    append(span, opcode, operands);
    // Nothing emitted later may fold with code in front of an end of execution, so the window
    // closes here and no rule is tried.
    if (opcode == HALT || opcode == RETURN) {
        window.clear();
        return;
    }
    if (!optimiserDisabled) {
        optimise();
    }
}

void Program::emitDouble(ZOLT::span_t span, double value)
{
    emitDouble(span.packed(), value);
}

// Splits the bit pattern into two operands, low half first. For 1.0, whose bits are
// 0x3FF0000000000000, they are 0 and 0x3FF00000. Going through emit lets the new constant fold
// with the instructions before it.
void Program::emitDouble(packed_span_t span, double value)
{
    const uint64_t bits = doubleBits(value);
    emit(span, DOUBLE_PUSH, static_cast<int32_t>(static_cast<uint32_t>(bits)),
         static_cast<int32_t>(static_cast<uint32_t>(bits >> 32)));
}

// code and positions grow in step, one span for each word including operands, so that a single
// index serves both vectors. Only as many operands are read as the opcode takes.
void Program::append(packed_span_t span, int32_t opcode, const int32_t* operands)
{
    const int32_t count = operandCount(opcode);
    positions.push_back(span);
    code.push_back(opcode);
    for (int32_t k = 0; k < count; ++k) {
        positions.push_back(span);
        code.push_back(signExtend(operands[k]));
    }
    // The estimates rise before any folding and are not lowered when a rule removes the
    // instruction, so they can be higher than the remaining code needs, but not lower on that
    // account.
    raiseEstimates(opcode, count > 0 ? operands[0] : 0);
}

// The estimates count every cell the code may push, so that straight-line code never needs more
// cells than the stacks have. Besides the pushing instructions proper, the double comparisons
// push their integer result and rational2Double its double.
void Program::raiseEstimates(int32_t opcode, int32_t operand)
{
    // The operand is a cell count only for the _N instructions; a zero or negative one adds
    // nothing.
    const uint32_t n = operand > 0 ? static_cast<uint32_t>(operand) : 0;
    switch (opcode) {
    case PUSH:
    case LID:
    case STORE_I:
    case COPY:
    case CEXPRI:
    case CALL:
    case DOUBLE_EQ:
    case DOUBLE_LT:
    case DOUBLE_LE:
        intEstimate += 1;
        break;
    case LOAD_N:
        intEstimate += n;
        break;
    // Clock values live on the double stack, so clock loads count there and not among the
    // integers.
    case CLOCK_LOAD:
    case DOUBLE_PUSH:
    case DOUBLE_LOAD:
    case INT2DOUBLE:
    case RATIONAL2DOUBLE:
        doubleEstimate += 1;
        break;
    case CLOCK_LOAD_N:
    case DOUBLE_LOAD_N:
        doubleEstimate += n;
        break;
    default:
        return;
    }
    growStacks();
}

// Grows to twice the estimate, so that the next few pushes need no new block. With the initial
// 1024 integer cells, an estimate of 1025 gives a stack of 2050. The old capacity is passed as the
// used part, which keeps every cell.
void Program::growStacks()
{
    if (intEstimate > intCapacity) {
        growIntStack(2 * intEstimate, intCapacity);
    }
    if (doubleEstimate > doubleCapacity) {
        growDoubleStack(2 * doubleEstimate, doubleCapacity);
    }
}

// The new cells start at zero and the first `used` ones are copied over, with the old capacity as
// limit so that the copy cannot read past the old block. That block is freed here, so pointers
// into the stack taken earlier must be fetched again. `needed` must be at least the number of
// cells copied.
void Program::growIntStack(uint32_t needed, uint32_t used)
{
    std::unique_ptr<int32_t[]> bigger(new int32_t[needed]());
    std::memcpy(bigger.get(), intStack.get(), std::min(used, intCapacity) * sizeof(int32_t));
    intStack = std::move(bigger);
    intCapacity = needed;
}

void Program::growDoubleStack(uint32_t needed, uint32_t used)
{
    std::unique_ptr<double[]> bigger(new double[needed]());
    std::memcpy(bigger.get(), doubleStack.get(), std::min(used, doubleCapacity) * sizeof(double));
    doubleStack = std::move(bigger);
    doubleCapacity = needed;
}

int32_t Program::addExactNumber(const base::Rational& exact)
{
    // A model writes few such numbers: a search finds one kept before.
    for (size_t k = 0; k < exactNumbers.size(); ++k) {
        if (exactNumbers[k] == exact) {
            return static_cast<int32_t>(k);
        }
    }
    exactNumbers.push_back(exact);
    // Both vectors share one index, so they are extended together. For 1/10 the nearest double is
    // slightly too large, and the low part kept here is about -5.55e-18.
    exactLows.push_back((exact - base::Rational::ofDouble(exact.toDouble())).toDouble());
    return static_cast<int32_t>(exactNumbers.size() - 1);
}

// With the window empty, no later rule can rewrite or remove code in front of the returned index,
// so a jump to that index stays correct.
uint32_t Program::mark()
{
    window.clear();
    return size();
}

// The index is that of the operand word itself, not of its instruction: the first operand of an
// instruction at 20 is word 21. An index past the end throws.
void Program::setOperand(uint32_t index, int32_t value)
{
    code.at(index) = signExtend(value);
}

// Only the opcode word changes. The words behind it must already suit the operand count of the new
// opcode, or whatever steps through the code from here loses its place.
void Program::setOpcode(uint32_t index, int32_t opcode)
{
    checkOpcode(opcode);
    code.at(index) = opcode;
    // An instruction written into reserved room counts for the stack sizes like an emitted one
    // (an operand-dependent count is not known yet and stays out).
    raiseEstimates(opcode, 0);
}

uint32_t Program::emitNops(ZOLT::span_t span, uint32_t n)
{
    return emitNops(span.packed(), n);
}

// No rule matches a NOP as the last instruction, so all n of them stay in the code even though
// they pass through the optimiser.
uint32_t Program::emitNops(packed_span_t span, uint32_t n)
{
    window.clear();
    const uint32_t first = size();
    for (uint32_t k = 0; k < n; ++k) {
        emit(span, NOP);
    }
    return first;
}

// The marks form a stack, so scratch regions may nest as long as each endScratch matches the
// latest beginScratch. The empty window keeps the scratch code from folding into the code around
// it.
uint32_t Program::beginScratch()
{
    scratchMarks.push_back(ScratchMark{window, intEstimate, doubleEstimate});
    window.clear();
    return size();
}

void Program::endScratch(uint32_t index)
{
    if (scratchMarks.empty()) {
        throw Bug("Program::endScratch without a matching beginScratch");
    }
    // The cut comes before the window is restored: truncate then drops only scratch entries, and
    // the saved window, whose entries all lie below the region's start, comes back whole.
    truncate(index);
    ScratchMark& mark = scratchMarks.back();
    window = std::move(mark.window);
    // Only the estimates go back. Stacks that grew for the scratch code keep their size.
    intEstimate = mark.intEstimate;
    doubleEstimate = mark.doubleEstimate;
    scratchMarks.pop_back();
}

// The first loop walks the instructions to check them and raise the estimates, and the words are
// inserted only once all have passed, so a rejected block leaves code and positions untouched. The
// appended instructions get no window entries, so no rule rewrites them later.
void Program::appendCompiled(const std::vector<Word>& words, const std::vector<packed_span_t>& spans)
{
    if (words.size() != spans.size()) {
        throw Bug("Program::appendCompiled with a span for each word missing");
    }
    for (size_t i = 0; i < words.size();) {
        const auto opcode = static_cast<int32_t>(words[i]);
        checkOpcode(opcode);
        const int32_t count = operandCount(opcode);
        // Written as an addition to avoid unsigned wrap-around: an instruction at word 4 with two
        // operands needs at least 7 words.
        if (i + 1 + static_cast<size_t>(count) > words.size()) {
            throw Bug("Program::appendCompiled with an instruction cut short");
        }
        raiseEstimates(opcode, count > 0 ? static_cast<int32_t>(words[i + 1]) : 0);
        i += 1 + static_cast<size_t>(count);
    }
    code.insert(code.end(), words.begin(), words.end());
    positions.insert(positions.end(), spans.begin(), spans.end());
}

// The index should be the start of an instruction, as a cut inside one would leave it without its
// operands. An index at or past the end removes no code.
void Program::truncate(uint32_t index)
{
    if (index < code.size()) {
        code.resize(index);
        positions.resize(index);
    }
    while (!window.empty() && window.back() >= index) {
        window.pop_back();
    }
}

// ----- Reading the code -------------------------------------------------------------------------

int32_t Program::opcodeAt(uint32_t index) const
{
    const Word word = code.at(index);
    if (word < 0 || word >= OPCODE_COUNT) {
        throw Bug("Unsupported operation");
    }
    return static_cast<int32_t>(word);
}

int32_t Program::operandAt(uint32_t index, int32_t k) const
{
    return static_cast<int32_t>(code.at(index + 1 + k));
}

// ----- Optimiser --------------------------------------------------------------------------------

void Program::optimise()
{
    while (optimiseOnce()) {
    }
}

namespace {

// Must list only operations that foldInteger handles, as it throws a Bug for the others.
// Operations not listed here are left for the run.
bool isIntegerFold(int32_t op)
{
    switch (op) {
    case PLUS:
    case MINUS:
    case MULT:
    case BAND:
    case BOR:
    case BXOR:
    case AND:
    case XOR:
    case LT:
    case LE:
    case EQ:
    case MIN:
    case MAX:
        return true;
    default:
        return false;
    }
}

// Arithmetic wraps around instead of overflowing: 2147483647 + 1 folds to -2147483648. Logical
// operations and comparisons give exactly 0 or 1.
int32_t foldInteger(int32_t op, int32_t x, int32_t y)
{
    switch (op) {
    case PLUS: return base::addWrap(x, y);
    case MINUS: return base::subWrap(x, y);
    case MULT: return base::mulWrap(x, y);
    case BAND: return x & y;
    case BOR: return x | y;
    case BXOR: return x ^ y;
    case AND: return (x != 0 && y != 0) ? 1 : 0;
    case XOR: return ((x != 0) != (y != 0)) ? 1 : 0;
    case LT: return x < y ? 1 : 0;
    case LE: return x <= y ? 1 : 0;
    case EQ: return x == y ? 1 : 0;
    case MIN: return math::minimum(x, y);
    case MAX: return math::maximum(x, y);
    default: throw Bug("Unsupported operation");
    }
}

// Instructions that leave exactly 0 or 1. The removal of a double NOT relies on this: for a value
// such as 5, two NOTs give 1, so they could not be dropped.
bool isBooleanResult(int32_t op)
{
    switch (op) {
    case AND:
    case XOR:
    case LT:
    case LE:
    case EQ:
    case NOT:
    case DOUBLE_EQ:
    case DOUBLE_LT:
    case DOUBLE_LE:
        return true;
    default:
        return false;
    }
}

bool isDoubleBinaryFold(int32_t op)
{
    switch (op) {
    case DOUBLE_PLUS:
    case DOUBLE_MINUS:
    case DOUBLE_MUL:
    case DOUBLE_DIV:
    case DOUBLE_POW:
    case DOUBLE_MIN:
    case DOUBLE_MAX:
        return true;
    default:
        return false;
    }
}

bool isDoubleUnaryFold(int32_t op)
{
    switch (op) {
    case DOUBLE_COS:
    case DOUBLE_SIN:
    case DOUBLE_EXP:
    case DOUBLE_LN:
    case DOUBLE_LOG:
    case DOUBLE_SQRT:
    case DOUBLE_FABS:
    case DOUBLE_CEIL:
    case DOUBLE_FLOOR:
        return true;
    default:
        return false;
    }
}

[[noreturn]] void foldError(const char* message, packed_span_t span)
{
    throw CannotEvaluateExpression(message, span, "", -1);
}

// An error of a folded operation is reported at the place of the operation.
double foldDoubleBinary(int32_t op, double a, double b, packed_span_t span)
{
    switch (op) {
    case DOUBLE_PLUS: return a + b;
    case DOUBLE_MINUS: return a - b;
    case DOUBLE_MUL: return a * b;
    case DOUBLE_DIV:
        if (b == 0.0) {
            foldError("Division by zero", span);
        }
        return a / b;
    case DOUBLE_POW:
        if (math::badPower(a, b)) {
            foldError("Bad value for pow", span);
        }
        return std::pow(a, b);
    // A comparison with NaN is false, so MIN then yields a and MAX yields b; the order of the
    // operands matters here.
    case DOUBLE_MIN: return b < a ? b : a;
    case DOUBLE_MAX: return b <= a ? a : b;
    default: throw Bug("Unsupported operation");
    }
}

double foldDoubleUnary(int32_t op, double a, packed_span_t span)
{
    switch (op) {
    case DOUBLE_COS: return std::cos(a);
    case DOUBLE_SIN: return std::sin(a);
    case DOUBLE_EXP: return std::exp(a);
    case DOUBLE_LN:
        if (a <= 0.0) {
            foldError("ln of non-positive", span);
        }
        return std::log(a);
    case DOUBLE_LOG:
        if (a <= 0.0) {
            foldError("log of non-positive", span);
        }
        return std::log10(a);
    case DOUBLE_SQRT:
        if (a < 0.0) {
            foldError("sqrt of negative", span);
        }
        return std::sqrt(a);
    case DOUBLE_FABS: return std::fabs(a);
    case DOUBLE_CEIL: return std::ceil(a);
    case DOUBLE_FLOOR: return std::floor(a);
    default: throw Bug("Unsupported operation");
    }
}

}  // namespace

// Global indices run through the main table first and on into the extra one. With 10 main and 3
// extra variables, index 11 is extra variable 1 and index 13 gives null. The subtraction is
// unsigned and valid only because i is known to be at least main.size() by then.
Variable* Program::variableAt(int32_t index) const
{
    if (index < 0) {
        return nullptr;
    }
    const auto i = static_cast<std::size_t>(index);
    const auto& main = system->getVariables();
    if (i < main.size()) {
        return main[i].get();
    }
    const auto& extra = system->getExtraVariables();
    if (i - main.size() < extra.size()) {
        return extra[i - main.size()].get();
    }
    return nullptr;
}

// Tries the rules on the last instructions of the window, longest patterns first. Returns true
// when the applied rule asks for another pass over the changed window; a replacement emitted
// through emit has been optimised by that emit already.
bool Program::optimiseOnce()
{
    const std::size_t n = window.size();
    if (n == 0) {
        return false;
    }
    auto opAt = [this](uint32_t index) { return static_cast<int32_t>(code[index]); };
    auto arg = [this](uint32_t index, int k) { return static_cast<int32_t>(code[index + 1 + k]); };
    auto doubleArg = [this](uint32_t index) {
        // The casts to uint32_t strip the sign extension. Without them a low half with its top bit
        // set would fill the upper 32 bits with ones and spoil the high half when the two are
        // joined.
        const uint64_t lo = static_cast<uint32_t>(code[index + 1]);
        const uint64_t hi = static_cast<uint32_t>(code[index + 2]);
        return std::bit_cast<double>(lo | (hi << 32));
    };

    const uint32_t z = window[n - 1];
    const int32_t opZ = opAt(z);

    // Four instructions: a clock comparison of constants becomes one instruction with its bound.
    if (n >= 4) {
        const uint32_t w = window[n - 4];
        const uint32_t x = window[n - 3];
        const uint32_t y = window[n - 2];
        if (opAt(w) == PUSH && opAt(x) == PUSH && opAt(y) == PUSH && opZ == CEXPR) {
            const int32_t i = arg(w, 0);
            const int32_t j = arg(x, 0);
            const int32_t k = arg(y, 0);
            // The bound is doubled and the lowest bit tells the two kinds of comparison apart: for
            // k = 5, operand 0 gives 11 and any other operand gives 10.
            const int32_t raw = arg(z, 0) == 0 ? base::addWrap(base::mulWrap(k, 2), 1) : base::mulWrap(k, 2);
            // The span is copied out before truncate, which removes the positions along with the
            // code. The rules below that replace instructions through emit do the same.
            const packed_span_t span = positions[w];
            truncate(w);
            emit(span, CEXPRI, i, j, raw);
            return false;
        }
    }

    if (n >= 3) {
        const uint32_t x = window[n - 3];
        const uint32_t y = window[n - 2];
        const int32_t opX = opAt(x);
        const int32_t opY = opAt(y);

        if (opX == PUSH && opY == PUSH && isIntegerFold(opZ)) {
            // The result overwrites the first PUSH in place, so PUSH 2, PUSH 3, PLUS becomes PUSH
            // 5. It can now be the second operand of an older PUSH, hence another pass.
            code[x + 1] = signExtend(foldInteger(opZ, arg(x, 0), arg(y, 0)));
            truncate(y);
            return true;
        }
        // PUSH 1, PUSH 4, RATIONAL2DOUBLE becomes the double 0.25. A zero denominator is reported
        // while compiling, at the span of the numerator.
        if (opX == PUSH && opY == PUSH && opZ == RATIONAL2DOUBLE) {
            const int32_t numerator = arg(x, 0);
            const int32_t denominator = arg(y, 0);
            const packed_span_t span = positions[x];
            if (denominator == 0) {
                foldError("Division by zero", span);
            }
            truncate(x);
            emitDouble(span, static_cast<double>(numerator) / static_cast<double>(denominator));
            return false;
        }
        // Both instructions are one opcode and one operand long, so their words can be exchanged
        // in place and the SWAP dropped. The spans are not exchanged.
        if ((opX == PUSH || opX == LID) && (opY == PUSH || opY == LID) && opZ == SWAP) {
            truncate(z);
            std::swap(code[x], code[y]);
            std::swap(code[x + 1], code[y + 1]);
            return true;
        }
        if (isBooleanResult(opX) && opY == NOT && opZ == NOT) {
            truncate(y);
            return false;
        }
        if (opX == PUSH && opY == PUSH && opZ == STORE) {
            const int32_t variable = arg(x, 0);
            const int32_t value = arg(y, 0);
            const packed_span_t span = positions[x];
            truncate(x);
            emit(span, STORE_I, variable, value);
            return false;
        }
        if (opX == DOUBLE_PUSH && opY == DOUBLE_PUSH && isDoubleBinaryFold(opZ)) {
            const packed_span_t span = positions[x];
            const double value =
                foldDoubleBinary(opZ, doubleArg(x), doubleArg(y), positions[z] != NO_POSITION ? positions[z] : span);
            truncate(x);
            emitDouble(span, value);
            return false;
        }
        // Two constants were folded just above, so the base is not a constant here and only the
        // exponent is known. An exponent of 1 leaves the base as the result, and 0.5 turns into a
        // square root.
        if (opY == DOUBLE_PUSH && opZ == DOUBLE_POW) {
            const double exponent = doubleArg(y);
            const packed_span_t span = positions[y];
            int32_t m = 0;
            if (exponent == 1.0) {
                truncate(y);
                return false;
            }
            if (exponent == 0.5) {
                truncate(y);
                emit(span, DOUBLE_SQRT);
                return false;
            }
            // An exponent that is a whole number in the int32 range, such as 3.0, travels on the
            // integer stack instead, and DOUBLE_INT takes the place of DOUBLE_POW.
            if (math::exactInt32(exponent, m)) {
                truncate(y);
                emit(span, PUSH, m);
                emit(span, DOUBLE_INT);
                return false;
            }
        }
        if (opY == DOUBLE_PUSH) {
            const double v = doubleArg(y);
            if ((v == 1.0 && (opZ == DOUBLE_MUL || opZ == DOUBLE_DIV)) ||
                (v == 0.0 && (opZ == DOUBLE_PLUS || opZ == DOUBLE_MINUS))) {
                truncate(y);
                return false;
            }
        }
    }

    if (n >= 2) {
        const uint32_t y = window[n - 2];
        const int32_t opY = opAt(y);

        if (opY == PUSH && opZ == LOAD) {
            // LID takes the operand of the PUSH as the variable to load. The further pass lets a
            // constant variable turn into its value.
            code[y] = LID;
            truncate(z);
            return true;
        }
        if (opY == PUSH && opZ == UMINUS) {
            code[y + 1] = signExtend(base::negWrap(arg(y, 0)));
            truncate(z);
            return true;
        }
        if (opY == PUSH && opZ == NOT) {
            code[y + 1] = signExtend(arg(y, 0) == 0 ? 1 : 0);
            truncate(z);
            return true;
        }
        if (opY == PUSH && ((arg(y, 0) == 0 && (opZ == PLUS || opZ == MINUS)) || (arg(y, 0) == 1 && opZ == MULT))) {
            truncate(y);
            return false;
        }
        {
            // Each pair loads one cell and stores it straight away, so one copy instruction with a
            // count of 1 does the same.
            int32_t fused = -1;
            if (opY == LOAD && opZ == STORE) {
                fused = ASSIGN_N;
            } else if (opY == DOUBLE_LOAD && opZ == DOUBLE_STORE) {
                fused = DOUBLE_ASSIGN_N;
            } else if (opY == CLOCK_LOAD && opZ == CLOCK_STORE) {
                fused = CLOCK_COPY;
            }
            if (fused >= 0) {
                const packed_span_t span = positions[y];
                truncate(y);
                emit(span, fused, 1);
                return false;
            }
        }
        if (opY == PUSH && opZ == ARRAY) {
            const int32_t k = arg(y, 0);
            const int32_t length = arg(z, 0);
            const int32_t width = arg(z, 1);
            // An index within the length needs no check at run time: PUSH 2 and ARRAY 5 3 become
            // PUSH 6 and PLUS, and the PLUS folds further if the base is constant too. An index
            // out of range keeps its ARRAY instruction.
            if (k >= 0 && k < length) {
                const packed_span_t span = positions[y];
                truncate(y);
                emit(span, PUSH, base::mulWrap(k, width));
                emit(span, PLUS);
            }
            return false;
        }
        if (opY == PUSH && opZ == COPY) {
            const int32_t k = arg(y, 0);
            const packed_span_t span = positions[y];
            truncate(z);
            emit(span, PUSH, k);
            return false;
        }
        {
            int32_t fused = -1;
            if (opY == LOAD_N && opZ == STORE_N) {
                fused = ASSIGN_N;
            } else if (opY == DOUBLE_LOAD_N && opZ == DOUBLE_STORE_N) {
                fused = DOUBLE_ASSIGN_N;
            } else if (opY == CLOCK_LOAD_N && opZ == CLOCK_STORE_N) {
                fused = CLOCK_COPY_N;
            }
            // Fused only when both counts agree. The load's operand word stays in place and
            // becomes the count of the copy.
            if (fused >= 0 && arg(y, 0) == arg(z, 0)) {
                code[y] = fused;
                truncate(z);
                return false;
            }
        }
        if (opY == STORE_I && opZ == POP) {
            // The opcode can be replaced in place because both instructions take the same two
            // operands.
            code[y] = STORE_I_POP;
            truncate(z);
            return false;
        }
        if (opY == PUSH && opZ == INT2DOUBLE) {
            const int32_t k = arg(y, 0);
            const packed_span_t span = positions[y];
            truncate(y);
            emitDouble(span, static_cast<double>(k));
            return false;
        }
        // An error is reported at the operation's own span, or at the constant's when the
        // operation has none. The choice is made before truncate, while positions[z] still exists.
        if (opY == DOUBLE_PUSH && isDoubleUnaryFold(opZ)) {
            const packed_span_t span = positions[y];
            const double value = foldDoubleUnary(opZ, doubleArg(y), positions[z] != NO_POSITION ? positions[z] : span);
            truncate(y);
            emitDouble(span, value);
            return false;
        }
    }

    if (opZ == LID) {
        Variable* variable = variableAt(arg(z, 0));
        if (variable != nullptr && variable->isConstant() && !variable->isExtra()) {
            // A constant's value is asked for without a state. The PUSH that replaces the load
            // goes through emit, so it can fold with the instructions before it.
            const int32_t value = variable->evaluate(nullptr);
            const packed_span_t span = positions[z];
            truncate(z);
            emit(span, PUSH, value);
            return false;
        }
        return false;
    }
    int32_t plain = -1;
    switch (opZ) {
    case LOAD_N: plain = LOAD; break;
    case DOUBLE_LOAD_N: plain = DOUBLE_LOAD; break;
    case CLOCK_LOAD_N: plain = CLOCK_LOAD; break;
    case STORE_N: plain = STORE; break;
    case DOUBLE_STORE_N: plain = DOUBLE_STORE; break;
    case CLOCK_STORE_N: plain = CLOCK_STORE; break;
    default: break;
    }
    // A count of 1 becomes the plain form so that the pair rules can match it. PUSH 7, LOAD_N 1
    // turns into PUSH 7, LOAD and on the next pass into LID 7. Cutting the code right behind z is
    // correct because z is the last instruction.
    if (plain >= 0 && arg(z, 0) == 1) {
        // The operand word goes; the instruction keeps its index and span.
        code[z] = plain;
        code.resize(z + 1);
        positions.resize(z + 1);
        return true;
    }
    return false;
}

// ----- Listing ----------------------------------------------------------------------------------

void Program::disassemble(std::ostream& out, uint32_t index) const
{
    const int32_t opcode = opcodeAt(index);
    const int32_t count = operandCount(opcode);

    std::string prefix = std::to_string(index) + ": " + std::to_string(opcode) + " ";
    for (int32_t k = 0; k < count; ++k) {
        prefix += std::to_string(code.at(index + 1 + k));
        prefix += ' ';
    }
    out << prefix;
    // Tabs up to column 24 with tab stops every 8 columns; a longer prefix gets a line of its own.
    if (prefix.size() <= 23) {
        // A prefix of 10 characters gets (23 - 10) / 8 + 1 = 2 tabs, to columns 16 and 24; one of
        // 23 gets a single tab.
        out << std::string((23 - prefix.size()) / 8 + 1, '\t');
    } else {
        out << "\n\t\t\t";
    }

    const char* name = mnemonic(opcode);
    switch (opcode) {
    case CLOCK_COPY_N:
        out << name << operandAt(index, 0);
        break;
    case STORE_I:
    case STORE_I_POP:
    case ARRAY:
        out << name << ' ' << operandAt(index, 0) << ' ' << operandAt(index, 1);
        break;
    case CEXPRI:
        out << name << ' ' << operandAt(index, 0) << ' ' << operandAt(index, 1) << ' ' << operandAt(index, 2);
        break;
    case DOUBLE_PUSH: {
        const uint64_t lo = static_cast<uint32_t>(code.at(index + 1));
        const uint64_t hi = static_cast<uint32_t>(code.at(index + 2));
        // Six significant digits whatever the caller's stream is set to.
        std::ostringstream text;
        text << std::bit_cast<double>(lo | (hi << 32));
        out << name << ' ' << text.str();
        break;
    }
    case CALL:
        out << "call ";
        break;
    case CLOCK_STORE_EXACT:
        out << name << ' ' << exactNumber(operandAt(index, 0)).str() << ' ' << operandAt(index, 1);
        break;
    case CEXPR_EXACT:
        out << name << ' ' << operandAt(index, 0) << ' ' << exactNumber(operandAt(index, 1)).str();
        break;
    default:
        if (count == 1) {
            out << name << ' ' << operandAt(index, 0);
        } else {
            out << name;
        }
        break;
    }
    out << '\n';
}

std::ostream& Program::disassemble(std::ostream& out) const
{
    uint32_t index = 0;
    while (index < code.size()) {
        disassemble(out, index);
        // Instructions differ in length, so the next one is found from the operand count. The walk
        // must start at an instruction, which index 0 is; opcodeAt throws a Bug for a word outside
        // the opcode range.
        index += 1 + operandCount(opcodeAt(index));
    }
    return out;
}
