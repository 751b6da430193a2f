// The variable layout: sizes of declarations, their initial values, and the variables of
// the System they become.

#include <cstdio>
#include <limits>

#include "compiler/compiler.h"
#include "compiler/depth_guard.h"
#include "runtime/channels.h"
#include "runtime/exceptions.h"
#include "runtime/system.h"

using namespace ZOLT;
namespace op = bytecode;

namespace {

// "name[index]", cut to 255 characters like every element name.
std::string elementName(const std::string& name, int32_t index)
{
    // snprintf ends the text with a zero within the 256 bytes, which is where the limit of 255
    // characters comes from. Name "a" with index 3 gives "a[3]", and a nested call on that name
    // gives "a[3][0]".
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, "%s[%d]", name.c_str(), index);
    return buffer;
}

// The position at which an error about a declared type is reported: the type node itself,
// or the first node below its prefixes and names that carries a position.
span_t typePosition(const type_t& type)
{
    return type.getPosition();
}

// The range of a declared ranged integer, checked as a declaration checks it.
std::pair<int32_t, int32_t> checkedRange(std::pair<int32_t, int32_t> range, const type_t& type)
{
    // Equal bounds pass: a range such as 3 to 3 holds one value. Only an upper bound strictly
    // below the lower one is an error.
    if (range.second < range.first) {
        throw CompileError("$Upper_bound_must_be_larger_than_lower_bound", typePosition(type));
    }
    return range;
}

} // namespace

// ---------------------------------------------------------------- compile-time evaluation

std::pair<int32_t, int32_t> Compiler::evaluateRange(const type_t& type)
{
    // The bounds are evaluated apart, lower first, so each can become a Layout step of its own
    // when no step is running. Their order is not checked here; callers that cannot accept an
    // empty range test for upper < lower themselves.
    auto [lowerBound, upperBound] = type.getRangeBounds();
    const int32_t lower = evaluateConstant(lowerBound);
    const int32_t upper = evaluateConstant(upperBound);
    return {lower, upper};
}

// The caller passes the read count it took before its work. If the count has not moved, the value
// did not depend on the spawn's arguments and nothing is recorded. Steps are kept in the order
// they were computed, and the value of a Layout step is also appended to the plain list in
// noting->layout.
void Compiler::noteSpawnStep(uint64_t reads, SpawnStep step)
{
    if (noting == nullptr || spawnConstantReads() == reads) {
        return;
    }
    if (step.kind == SpawnStep::Kind::Layout) {
        noting->layout.push_back(step.value);
    }
    noting->steps.push_back(std::move(step));
}

// Evaluates an expression that must not depend on the arguments of a spawn. The count of reads
// before and after tells whether it did; if so the value is dropped and an UndefinedRangeException
// is thrown instead.
int32_t Compiler::evaluateArgumentFree(const expression_t& expression)
{
    const uint64_t reads = spawnConstantReads();
    int32_t value;
    {
        // With stepDepth raised, evaluateConstant does not see itself as outermost, so it records
        // no Layout step and uses no kept code for a value that may yet be rejected.
        Nesting nested(stepDepth);
        value = evaluateConstant(expression);
    }
    if (spawnConstantReads() != reads) {
        throw UndefinedRangeException("Computed from the arguments of a spawn: " + expression.toString());
    }
    return value;
}

// Compiles the expression to scratch code ending in HALT, runs it at once and reads the result
// from the stack cell whose index execute returns. Integral constants skip all of this. Running
// can throw, and inScratch then cleans up before the error goes on.
int32_t Compiler::evaluateConstant(const expression_t& expression)
{
    if (expression.empty()) {
        throw Bug("No expression to evaluate");
    }
    if (expression.getKind() == CONSTANT && expression.getType().isIntegral()) {
        // A number (the bounds of int, say) is its value: no code needs to run for it.
        return expression.getValue();
    }
    // A value computed from the arguments of a spawn, outside a step of its own, shapes the
    // process being compiled: a spawn with other arguments must compute the same value for the
    // process to stand for it.
    const uint64_t reads = spawnConstantReads();
    // This must be read before Nesting raises stepDepth. Evaluations started while this expression
    // compiles are then nested: they belong to this step, so they are not noted apart and do not
    // touch the kept code.
    const bool outermost = stepDepth == 0;
    KeptCodeMap* kept = outermost && keepingCode ? &keptConstantCode : nullptr;
    int32_t value = 0;
    {
        Nesting nested(stepDepth);
        inScratch([&](uint32_t start, uint32_t count) {
            compileKeptCode(kept, expression, start, count, [&] {
                compileValue(expression);
                emit(expression.getPosition(), op::HALT);
            });
            const uint32_t cell = program->execute(nullptr, static_cast<int32_t>(start));
            value = program->stackCell(cell);
        });
    }
    // Only the outermost evaluation reports a step, and noteSpawnStep drops it if no spawn
    // constant was read since reads was taken.
    if (outermost) {
        noteSpawnStep(reads, SpawnStep{SpawnStep::Kind::Layout, currentSymbol, expression, value});
    }
    return value;
}

double Compiler::evaluateNumber(const expression_t& expression)
{
    return evaluateNumber(expression, nullptr);
}

// Integer expressions go through evaluateConstant and are widened, so 3 becomes 3.0; they use that
// method's own kept code and step, not the map given here. The floating-point path below records
// no step.
double Compiler::evaluateNumber(const expression_t& expression, KeptCodeMap* kept)
{
    if (expression.empty()) {
        throw Bug("No expression to evaluate");
    }
    if (!expression.getType().isKind(DOUBLE)) {
        return evaluateConstant(expression);
    }
    if (expression.getKind() == CONSTANT) {
        return expression.getDoubleValue();
    }
    // The caller's map is used only by an outermost evaluation while code is being kept, the same
    // condition evaluateConstant applies to its own map. A null map makes compileKeptCode compile
    // every time.
    if (stepDepth != 0 || !keepingCode) {
        kept = nullptr;
    }
    Nesting nested(stepDepth);
    double value = 0.0;
    inScratch([&](uint32_t start, uint32_t count) {
        compileKeptCode(kept, expression, start, count, [&] {
            compileDouble(expression, false);
            emit(expression.getPosition(), op::HALT);
        });
        program->execute(nullptr, static_cast<int32_t>(start));
        // The result is the entry at top - 1, so an empty stack has to be caught before that index
        // is formed.
        if (program->doubleStackTop() == 0) {
            throw Bug("A floating-point value that left nothing on the stack");
        }
        value = program->doubleStackBottom()[program->doubleStackTop() - 1];
    });
    return value;
}

// Gives evaluate a scratch region of the program and takes back both the code and any variables it
// added, whether it returns or throws. evaluate receives the first code position and the variable
// count at entry, the two values compileKeptCode needs to judge whether code can be kept.
void Compiler::inScratch(const std::function<void(uint32_t start, uint32_t count)>& evaluate)
{
    const uint32_t start = program->beginScratch();
    const uint32_t count = nextVariableIndex(dynamicInstantiation);
    try {
        evaluate(start, count);
    } catch (...) {
        // The code and the variables of a failed evaluation go too, so that the compiler can be
        // used on (queries, say) after the error has been reported.
        program->endScratch(start);
        system->truncateVariables(count);
        throw;
    }
    program->endScratch(start);
    system->truncateVariables(count);
}

// Emits the code of expression at start, either by replaying words kept from an earlier evaluation
// or by calling compile. In both cases the program ends up holding code the caller can run from
// start. The variables argument is the next variable index before compiling, used to detect code
// that made variables.
void Compiler::compileKeptCode(KeptCodeMap* kept, const expression_t& expression, uint32_t start, uint64_t variables,
                               const std::function<void()>& compile)
{
    if (kept == nullptr || expression.empty()) {
        compile();
        return;
    }
    // The key includes currentSymbol, so the same expression met under two symbols is kept as two
    // entries.
    const KeptCodeKey key{currentSymbol, expression};
    const auto found = kept->find(key);
    // The words are appended unchanged, so they are replayed only at the position they were first
    // compiled for. An entry found for another start is compiled again, and the new code replaces
    // it.
    if (found != kept->end() && found->second.start == start) {
        program->appendCompiled(found->second.words, found->second.spans);
        return;
    }
    const uint64_t reads = spawnConstantReads();
    compile();
    if (spawnConstantReads() != reads || nextVariableIndex(dynamicInstantiation) != variables) {
        // The code holds what compiling it computed from the arguments, or variables that go
        // with the evaluation: it is compiled anew each time.
        if (found != kept->end()) {
            kept->erase(found);
        }
        return;
    }
    KeptCode code;
    code.start = start;
    // Scratch code runs from start to the present end of the program. Words and source positions
    // are stored side by side, one position per word, so that a replay restores both.
    for (uint32_t i = start; i < program->size(); ++i) {
        code.words.push_back(*program->codeAt(i));
        code.spans.push_back(program->positionAt(i));
    }
    (*kept)[key] = std::move(code);
}

// Tells whether an expression leaves its value as a double rather than an integer. Arithmetic such
// as x + 1 on a clock x has two operands and counts; an indexed x[2] or a field s.x also has two
// parts but only designates a clock, so ARRAY and DOT are ruled out, as is a clock name alone.
bool isDoubleValued(const expression_t& e)
{
    const type_t type = e.getType();
    if (type.isKind(DOUBLE) || type.isKind(DIFF)) {
        return true;
    }
    // A value computed by arithmetic on clock values.
    return type.isKind(CLOCK) && e.getSize() >= 2 && e.getKind() != ARRAY && e.getKind() != DOT;
}

// With an unknown declared type, each leaf is compiled by the type of the expression itself rather
// than by that of a declaration.
bool Compiler::evaluateToValueLists(const expression_t& expression, std::vector<int32_t>& integers,
                                    std::vector<double>& doubles, bool referenceMode)
{
    return evaluateToValueLists(expression, integers, doubles, referenceMode, type_t());
}

// The initialiser of a declaration is flattened along its declared type: a floating-point or
// clock leaf always yields a double, also when it is written as an integer.
void Compiler::compileInitialiser(const expression_t& e, const type_t& declared)
{
    // Lists are walked together with the declared type. For a declared array of two doubles
    // written {1, 2}, both leaves reach compileDouble although they are integer constants, so the
    // value lists get two doubles and no integers.
    if (!declared.isUnknown() && !e.empty() && e.getKind() == LIST) {
        const type_t shape = declared.unwrap();
        if (shape.getKind() == ARRAY || shape.getKind() == RECORD) {
            // Nested lists recurse once per level, and the guard covers the depth of that
            // recursion.
            DepthGuard guard(depth, e);
            if (e.getType().isKind(ARRAY)) {
                checkListCount(e);
            }
            for (size_t i = 0; i < e.getSize(); ++i) {
                // An array type has one child shared by all its elements, a record type one child
                // per field. A list entry beyond the last field gets an unknown type and is then
                // compiled by its own type.
                const size_t field = shape.getKind() == ARRAY ? 0 : i;
                compileInitialiser(e[i], field < shape.getSize() ? declared.getQualifiedChild(field) : type_t());
            }
            return;
        }
    }
    const bool doubleLeaf = !declared.isUnknown() && (declared.isKind(DOUBLE) || declared.isKind(CLOCK));
    if (doubleLeaf || isDoubleValued(e)) {
        compileDouble(e, true);
    } else {
        compileValue(e);
    }
}

// Runs an initialiser and puts its results at the front of the two lists, integers and doubles
// apart, each in leaf order. It returns true only when reference mode was asked for and
// compileExpression gave a symbol, meaning the integers designate something that exists rather
// than being plain values.
bool Compiler::evaluateToValueLists(const expression_t& expression, std::vector<int32_t>& integers,
                                    std::vector<double>& doubles, bool referenceMode, const type_t& declared)
{
    // Initial values are computed again by the step of their declaration, not noted apart.
    KeptCodeMap* kept = stepDepth == 0 && keepingCode && !referenceMode ? &keptInitialiserCode : nullptr;
    Nesting nested(stepDepth);
    // This does the work of inScratch by hand because the variables are not always removed: when
    // the result is a reference, those made while compiling it must stay.
    const uint32_t start = program->beginScratch();
    const uint32_t base = nextVariableIndex(dynamicInstantiation);
    Symbol* layout = nullptr;
    uint32_t top = 0;
    try {
        if (referenceMode) {
            layout = compileExpression(expression);
            emit(expression.getPosition(), op::HALT);
        } else {
            compileKeptCode(kept, expression, start, base, [&] {
                compileInitialiser(expression, declared);
                emit(expression.getPosition(), op::HALT);
            });
        }
        top = program->execute(nullptr, static_cast<int32_t>(start));
    } catch (...) {
        program->endScratch(start);
        system->truncateVariables(base);
        throw;
    }
    program->endScratch(start);
    const bool reference = referenceMode && layout != nullptr;
    // For a plain value the variable table goes back to base. computeInitialValues counts on this
    // when it then places constants for a reference bound to a value.
    if (!reference) {
        system->truncateVariables(base);
    }
    std::vector<int32_t> cells;
    // Integer stack cells are counted from 1 and top is the last one in use, so a top of 0 yields
    // no integers. Cells are copied bottom up, which is the order in which the leaves were
    // evaluated.
    for (uint32_t i = 1; i <= top; ++i) {
        cells.push_back(program->stackCell(i));
    }
    integers.insert(integers.begin(), cells.begin(), cells.end());
    const double* bottom = program->doubleStackBottom();
    doubles.insert(doubles.begin(), bottom, bottom + program->doubleStackTop());
    return reference;
}

// Fills the two value queues that nextIntInitialValue, nextDoubleInitialValue and
// takeIntInitialValues then consume, and rewinds their cursors. It must run before the declaration
// is walked, and the walk must visit leaves in the order the initialiser was flattened, since the
// queues carry no names.
void Compiler::computeInitialValues(Symbol* symbol, bool extra)
{
    intInitialValues.clear();
    doubleInitialValues.clear();
    expression_t e = symbol->value;
    std::vector<int32_t> integers;
    std::vector<double> doubles;
    bool reference = false;
    if (e.empty() && !symbol->isReference) {
        // The values of the default initialiser are known without compiling it: an array of
        // many cells takes its element's values once.
        defaultValues(symbol, integers, doubles);
    } else {
        // Only a reference without a value arrives here with an empty expression; other empty
        // initialisers took the branch above.
        if (e.empty()) {
            e = defaultInitialiser(symbol);
        }
        reference = evaluateToValueLists(e, integers, doubles, symbol->isReference,
                                         symbol->isReference ? type_t() : symbol->type);
    }
    // A default initialiser has no position of its own.
    initialValuePosition = e.empty() ? span_t() : e.getPosition();
    // The constants are laid out side by side from base, integers first and then doubles, and the
    // reference's single initial value becomes base. With 20 variables present, a value of 4 and 7
    // becomes constants 20 and 21, and the integer queue holds just 20.
    if (symbol->isReference && !reference) {
        // A reference bound to a value designates constants made for it.
        const uint32_t base = nextVariableIndex(extra);
        for (int32_t v : integers) {
            system->addConstant(v, extra);
        }
        for (double d : doubles) {
            system->addConstantFP(extra, d);
        }
        integers.assign(1, static_cast<int32_t>(base));
        doubles.clear();
    }
    intInitialValues = std::move(integers);
    doubleInitialValues = std::move(doubles);
    intCursor = 0;
    doubleCursor = 0;
}

initial_value_t Compiler::nextIntInitialValue()
{
    if (intCursor >= intInitialValues.size()) {
        throw Bug("The initialiser has fewer integer values than the declaration needs");
    }
    // The position is that of the whole initialiser, so an error about one element points at the
    // full list.
    return {intInitialValues[intCursor++], initialValuePosition};
}

double_initial_value_t Compiler::nextDoubleInitialValue()
{
    if (doubleCursor >= doubleInitialValues.size()) {
        throw Bug("The initialiser has fewer floating-point values than the declaration needs");
    }
    return {doubleInitialValues[doubleCursor++], initialValuePosition};
}

// ---------------------------------------------------------------- sizes

void Compiler::computeSize(Symbol* node)
{
    // Sizes count variables, not bytes, and are worked out from the leaves up: children are sized
    // before the node that holds them. Bounds found on the way are stored in lower and upper,
    // which the default value and declaration methods read later.
    const type_t& type = node->type;
    if (node->isReference) {
        if (node->firstChild) {
            computeSize(node->firstChild.get());
        }
        // A reference takes one cell whatever it designates. Its child is still sized, because the
        // layout of the target is needed to reach into it.
        node->size = 1;
    } else if (type.isKind(RECORD)) {
        // Offsets are relative to the record and are the running total of the sizes before. Fields
        // of sizes 1, 3 and 1 get offsets 0, 1 and 4, and the record has size 5.
        node->size = 0;
        for (Symbol* field = node->firstChild.get(); field != nullptr; field = field->next.get()) {
            computeSize(field);
            field->offset = node->size;
            node->size += field->size;
        }
    } else if (type.isKind(ARRAY)) {
        Symbol* element = node->firstChild.get();
        if (element != nullptr) {
            computeSize(element);
        }
        auto [lower, upper] = evaluateRange(type.getIndexType());
        if (upper < lower) {
            throw CompileError("$Upper_bound_must_be_larger_than_lower_bound", typePosition(type));
        }
        node->lower = lower;
        node->upper = upper;
        node->offset = 0;
        // The count is formed in 64 bits, because the full int range has more values than an
        // int32_t can hold. An element of size 4 in an array indexed 0 to 2 gives 3 * 4 = 12
        // cells. The limit is tested before narrowing, so the stored size is exact.
        const uint64_t cells = (uint64_t(int64_t(upper) - int64_t(lower) + 1)) * (element ? element->size : 0);
        if (cells > uint64_t(maxInt)) {
            throw CompileError("$Array_is_too_large", typePosition(type));
        }
        node->size = static_cast<uint32_t>(cells);
    } else if (type.isKind(PROCESS_SET)) {
        auto* instance = static_cast<instance_t*>(node->data);
        // The symbols below a process set form a chain, one level per free parameter. Each level
        // takes the range of its parameter, so the first parameter's bounds sit on node itself and
        // the second's on its first child.
        Symbol* chain = node;
        const uint64_t freeCount = instance != nullptr ? instance->freeCount : 0;
        for (uint64_t i = 0; i < freeCount && chain != nullptr; ++i) {
            const type_t parameterType = instance->parameters[static_cast<size_t>(i)].getType();
            auto [lower, upper] = evaluateRange(parameterType);
            if (upper < lower) {
                throw CompileError("$Upper_bound_must_be_larger_than_lower_bound", typePosition(parameterType));
            }
            chain->lower = lower;
            chain->upper = upper;
            chain = chain->firstChild.get();
        }
    } else if (!node->firstChild) {
        node->size = 1;
    }
}

// ---------------------------------------------------------------- default values

namespace {

// 0 where the range holds it, else its lower end.
int32_t defaultWithin(int32_t lower, int32_t upper)
{
    // The range 1 to 6 gives 1, -3 to -1 gives -3, and -3 to 4 gives 0. For an empty range the
    // result is just the lower bound; callers check the range where it matters.
    return lower <= 0 && 0 <= upper ? 0 : lower;
}

} // namespace

int32_t Compiler::defaultInteger(const type_t& type)
{
    if (type.isKind(RANGE)) {
        const auto [lower, upper] = evaluateRange(type);
        return defaultWithin(lower, upper);
    }
    return defaultWithin(minInt, maxInt);
}

// Builds the default value as an expression, nested lists for records and arrays. It reads lower
// and upper of array symbols, so computeSize has to have set them. Its leaves must stay in step
// with defaultValues, which gives the same values without an expression.
expression_t Compiler::defaultInitialiser(Symbol* node)
{
    const type_t& type = node->type;
    if (type.isKind(INT) || type.isKind(SCALAR)) {
        return expression_t::createConstant(defaultInteger(type));
    }
    if (type.isKind(RECORD)) {
        std::vector<expression_t> fields;
        for (Symbol* field = node->firstChild.get(); field != nullptr; field = field->next.get()) {
            fields.push_back(defaultInitialiser(field));
        }
        return expression_t::createNary(LIST, fields);
    }
    if (type.isKind(ARRAY)) {
        const int64_t count = int64_t(node->upper) - int64_t(node->lower) + 1;
        const expression_t element =
            node->firstChild ? defaultInitialiser(node->firstChild.get()) : expression_t::createConstant(0);
        // The element's expression is built once and repeated, so its range is evaluated once
        // however many cells there are.
        std::vector<expression_t> elements(count > 0 ? static_cast<size_t>(count) : 0, element);
        return expression_t::createNary(LIST, elements);
    }
    if (type.isKind(DOUBLE) || type.isKind(CLOCK)) {
        return expression_t::createDouble(0.0);
    }
    return expression_t::createConstant(0);
}

void Compiler::defaultValues(Symbol* node, std::vector<int32_t>& integers, std::vector<double>& doubles)
{
    // The values defaultInitialiser's expression evaluates to, leaf by leaf in the same order.
    const type_t& type = node->type;
    if (type.isKind(INT) || type.isKind(SCALAR)) {
        integers.push_back(defaultInteger(type));
    } else if (type.isKind(RECORD)) {
        for (Symbol* field = node->firstChild.get(); field != nullptr; field = field->next.get()) {
            defaultValues(field, integers, doubles);
        }
    } else if (type.isKind(ARRAY)) {
        const int64_t count = int64_t(node->upper) - int64_t(node->lower) + 1;
        std::vector<int32_t> elementIntegers;
        std::vector<double> elementDoubles;
        // The element comes before the test for an empty array, so an error in the element's range
        // is raised even when no cell exists.
        if (node->firstChild) {
            defaultValues(node->firstChild.get(), elementIntegers, elementDoubles);
        } else {
            elementIntegers.push_back(0);
        }
        if (count <= 0) {
            return;
        }
        const auto cells = static_cast<size_t>(count);
        // The common case of one integer per cell is filled in a single insert: a hundred cells of
        // range 1 to 6 become a hundred ones.
        if (elementIntegers.size() == 1 && elementDoubles.empty()) {
            integers.insert(integers.end(), cells, elementIntegers.front());
            return;
        }
        // Integers and doubles stay in separate lists, so the interleaving of a record is lost.
        // Three cells of a record with an int and a double add three integers and three doubles,
        // and the declaration takes each from its own queue.
        integers.reserve(integers.size() + cells * elementIntegers.size());
        doubles.reserve(doubles.size() + cells * elementDoubles.size());
        for (size_t i = 0; i < cells; ++i) {
            integers.insert(integers.end(), elementIntegers.begin(), elementIntegers.end());
            doubles.insert(doubles.end(), elementDoubles.begin(), elementDoubles.end());
        }
    } else if (type.isKind(DOUBLE) || type.isKind(CLOCK)) {
        doubles.push_back(0.0);
    } else {
        integers.push_back(0);
    }
}

// ---------------------------------------------------------------- declarations

bool Compiler::declareVariable(Process* process, const std::string& prefix, Symbol* node, bool extra)
{
    // Creates the variables of a symbol, recursing through records and arrays and building names
    // such as "r.f" and "a[2]" as it goes. Each data leaf takes its value from the queues filled
    // by computeInitialValues, so the order of the recursion is part of the contract with the
    // initialiser.
    const std::string full = prefix + node->name;
    const type_t& type = node->type;
    // The offset is the index the next variable will get, so it must be set before anything is
    // added. The size at the end is how far the table has grown since.
    node->setOffset(nextVariableIndex(extra));
    bool result = false;
    // A constant of a spawned process that its spawn's arguments give counts its reads, so that
    // what is computed from it is known (see SpawnConstant).
    const bool fromArguments = extra && (node->isParameter || initialValueFromArguments);
    auto addConstant = [&](int32_t value) -> Variable* {
        if (fromArguments) {
            return system->addSpawnConstant(value);
        }
        return system->addConstant(value, extra);
    };

    if (node->isReference) {
        // What is stored is the index of the thing the reference designates, held as an integer
        // constant.
        const initial_value_t v = nextIntInitialValue();
        Variable* variable = addConstant(v.value);
        if (process != nullptr && extra) {
            process->addVariable(variable, node->isParameter);
        }
    } else if (type.isKind(CLOCK)) {
        const double_initial_value_t d = nextDoubleInitialValue();
        ClockVariable* clock = system->addClock(full, extra, d.value);
        if (type.isKind(HYBRID)) {
            clock->setHybrid(true);
        }
        // One clock that starts at a nonzero value sets the flag for the whole system, and nothing
        // here clears it again.
        if (d.value != 0.0) {
            system->floatingPointClocks = true;
        }
        if (process != nullptr) {
            process->clocks.push_back(clock);
        }
        // The clock has just been added, so the count less one is its index.
        scalarsetInfo.addClock(static_cast<int32_t>(system->getClockCount()) - 1);
        result = full != "t(0)";
    } else if (type.isKind(CHANNEL)) {
        // A channel's constant is the number registerChannel returns; it takes nothing from the
        // queue of initial values.
        const int32_t channel = registerChannel(type.isKind(URGENT), type.isKind(BROADCAST), full);
        system->addConstant(channel, extra);
    } else if (type.isKind(DOUBLE)) {
        const double_initial_value_t d = nextDoubleInitialValue();
        Variable* variable;
        if (type.isKind(CONSTANT)) {
            variable = fromArguments ? system->addSpawnFPConstant(d.value) : system->addConstantFP(extra, d.value);
        } else if (type.isKind(META)) {
            variable = system->addSystemMetaFPVariable(full, extra, d.value);
        } else {
            variable = system->addFPVariable(full, extra, d.value);
            result = true;
        }
        // The values a spawn starts again; a constant is set by the steps of the spawn where its
        // arguments give it.
        if (process != nullptr && extra && !type.isKind(CONSTANT)) {
            process->fpVariables.push_back(variable);
        }
    } else if (type.isKind(INT) || type.isKind(SCALAR)) {
        const initial_value_t v = nextIntInitialValue();
        int32_t lower = minInt;
        int32_t upper = maxInt;
        if (type.isKind(RANGE)) {
            // The range is checked before the value, so an empty range is reported as such. With a
            // range of 1 to 5, an initial value of 7 is an error at the position of the
            // initialiser.
            std::tie(lower, upper) = checkedRange(evaluateRange(type), type);
            if (v.value < lower || v.value > upper) {
                throw CompileError("$Initial_value_out_of_range", v.position);
            }
        }
        Variable* variable;
        if (type.isKind(CONSTANT)) {
            variable = addConstant(v.value);
        } else if (type.isKind(META)) {
            variable = system->addSystemMetaVariable(full, lower, upper, v.value, extra);
        } else {
            variable = system->addStateVariable(full, lower, upper, v.value, extra);
            // Only state variables are recorded for scalar sets and make the result true;
            // constants and meta variables do neither.
            scalarsetInfo.addVariable(type, variable);
            result = true;
        }
        if (process != nullptr && extra) {
            process->addVariable(variable, node->isParameter);
        }
    } else if (type.isKind(BOOL)) {
        const initial_value_t v = nextIntInitialValue();
        // Any nonzero initial value counts as true, and the variable itself holds only 0 or 1.
        const int32_t bit = v.value != 0 ? 1 : 0;
        Variable* variable;
        if (type.isKind(CONSTANT)) {
            variable = addConstant(bit);
        } else {
            variable = system->addStateVariable(full, 0, 1, bit, extra);
            scalarsetInfo.addVariable(type, variable);
            result = true;
        }
        if (process != nullptr && extra) {
            process->addVariable(variable, node->isParameter);
        }
    } else if (type.isKind(RECORD)) {
        for (Symbol* field = node->firstChild.get(); field != nullptr; field = field->next.get()) {
            // The call stands on the left of || so that it always runs. The other way round, the
            // first field that returned true would stop the remaining fields from being declared.
            result = declareVariable(process, full + ".", field, extra) || result;
        }
    } else if (type.isKind(ARRAY)) {
        Symbol* element = node->firstChild.get();
        if (node->upper < node->lower) {
            throw CompileError("$Upper_bound_must_be_larger_than_lower_bound", typePosition(type));
        }
        const type_t indexType = type.getIndexType();
        // A constant array of bools does not go this way: it is declared cell by cell below, as
        // one constant per element.
        if (element != nullptr && element->type.isKind(BOOL) && !type.isConstant()) {
            declareBitArray(process, full, node, extra);
            result = true;
        } else if (element != nullptr) {
            scalarsetInfo.beginRange(indexType);
            // The counter is 64 bits wide so that the loop also ends when upper is the largest
            // int32_t. Each pushIndex is matched by a popIndex, and beginRange by endRange, so
            // that variables added in the recursion are recorded under the indices of the cells
            // around them.
            for (int64_t i = node->lower; i <= node->upper; ++i) {
                scalarsetInfo.pushIndex(static_cast<uint64_t>(i));
                result = declareVariable(process, elementName(full, static_cast<int32_t>(i)), element, extra) || result;
                scalarsetInfo.popIndex();
            }
            scalarsetInfo.endRange();
        }
    } else if (type.isKind(LOCATION)) {
        declareLocation(node, extra, process);
    } else if (type.isKind(FUNCTION)) {
        compileFunction(node, extra);
    } else if (type.isKind(COST)) {
        system->addCost();
    }

    node->size = nextVariableIndex(extra) - node->getOffset();
    // Only a declaration outside a process can report true. Within a process the result is false
    // at every level, whatever was declared.
    return process == nullptr && result;
}

// Declares an array of bools that is not constant as a whole. One integer per element is taken
// from the queue in index order before any variable is made, since the bit array calls need all
// the initial bits at once.
void Compiler::declareBitArray(Process* process, const std::string& full, Symbol* node, bool extra)
{
    Symbol* element = node->firstChild.get();
    std::vector<bool> bits;
    for (int64_t i = node->lower; i <= node->upper; ++i) {
        bits.push_back(nextIntInitialValue().value != 0);
    }
    std::vector<Variable*> variables;
    const bool meta = element->type.isKind(META);
    if (meta) {
        if (extra) {
            // Elements of a dynamic template live in the extra table, where their positions
            // were counted.
            for (size_t k = 0; k < bits.size(); ++k) {
                const int32_t index = static_cast<int32_t>(node->lower + static_cast<int64_t>(k));
                variables.push_back(
                    system->addSystemMetaVariable(elementName(full, index), 0, 1, bits[k] ? 1 : 0, true));
            }
        } else {
            for (Variable* v : system->addSystemMetaBitArray(full, node->lower, bits)) {
                variables.push_back(v);
            }
        }
    } else {
        for (Variable* v : system->addBitArray(full, node->lower, bits, extra)) {
            variables.push_back(v);
        }
    }
    if (process != nullptr && extra) {
        for (Variable* v : variables) {
            process->addVariable(v, false);
        }
    }
    // Meta variables are left out of the scalar set records, as declareVariable does for single
    // integers. For the others, element k stands for index lower + k, so variables must be in
    // index order.
    if (!meta) {
        scalarsetInfo.beginRange(node->type.getIndexType());
        for (size_t k = 0; k < variables.size(); ++k) {
            scalarsetInfo.pushIndex(static_cast<uint64_t>(node->lower + static_cast<int64_t>(k)));
            scalarsetInfo.addVariable(element->type, variables[k]);
            scalarsetInfo.popIndex();
        }
        scalarsetInfo.endRange();
    }
}

// Lays out a variable local to a function. Its leaves become meta variables, and no initial values
// are taken from the queues. Clocks and channels may appear only by reference, which is why the
// reference test comes first.
void Compiler::layoutFunctionVariable(const std::string& prefix, Symbol* node, bool extra)
{
    const std::string full = prefix + node->name;
    const type_t& type = node->type;
    node->setOffset(nextVariableIndex(extra));

    if (node->isReference) {
        // The variable holds the index of whatever is passed, hence the range from 0 to maxInt.
        system->addSystemMetaVariable(full, 0, maxInt, 0, extra);
        if (node->firstChild) {
            computeSize(node->firstChild.get());
        }
    } else if (type.isKind(ARRAY)) {
        auto [lower, upper] = evaluateRange(type.getIndexType());
        node->lower = lower;
        node->upper = upper;
        if (Symbol* element = node->firstChild.get()) {
            for (int64_t i = lower; i <= upper; ++i) {
                layoutFunctionVariable(elementName(full, static_cast<int32_t>(i)), element, extra);
            }
        }
    } else if (type.isKind(RECORD)) {
        for (Symbol* field = node->firstChild.get(); field != nullptr; field = field->next.get()) {
            layoutFunctionVariable(full + ".", field, extra);
        }
    } else if (type.isKind(INT) || type.isKind(SCALAR)) {
        int32_t lower = minInt;
        int32_t upper = maxInt;
        const uint64_t reads = spawnConstantReads();
        if (type.isKind(RANGE)) {
            // Raising stepDepth keeps the two bounds from being noted as Layout steps. They are
            // noted together below as one LocalRange step that names the symbol and the index of
            // its variable.
            Nesting nested(stepDepth);
            std::tie(lower, upper) = localRange(node);
        }
        // The variable starts at lower, which lies in its range where 0 might not.
        Variable* variable = system->addSystemMetaVariable(full, lower, upper, lower, extra);
        if (stepDepth == 0) {
            noteSpawnStep(reads, SpawnStep{SpawnStep::Kind::LocalRange, currentSymbol, {}, 0, node,
                                           variable->getIndex()});
        }
    } else if (type.isKind(BOOL)) {
        system->addSystemMetaVariable(full, 0, 1, 0, extra);
    } else if (type.isKind(CLOCK)) {
        throw CompileError("$Clock_type_not_allowed,_please_use_a_reference", typePosition(type));
    } else if (type.isKind(CHANNEL)) {
        throw CompileError("$Channel_type_not_allowed,_please_use_a_reference", typePosition(type));
    } else if (type.isKind(DOUBLE)) {
        system->addSystemMetaFPVariable(full, extra, 0.0);
    } else {
        throw Bug("Cannot add variable");
    }
    node->size = nextVariableIndex(extra) - node->getOffset();
}

std::pair<int32_t, int32_t> Compiler::localRange(Symbol* node)
{
    const auto [lower, upper] = evaluateRange(node->type);
    // An iteration over an empty range is no error: its loop runs no time, and its variable is
    // never written.
    if (upper < lower && !node->isLoopVariable) {
        throw CompileError("$Upper_bound_must_be_larger_than_lower_bound", typePosition(node->type));
    }
    // For a loop variable the pair may be the wrong way round, such as 0 and -1. The caller still
    // makes the variable, so the layout does not change with the number of iterations.
    return {lower, upper};
}

// ---------------------------------------------------------------- declarations of a reused process

std::pair<int32_t, int32_t> Compiler::redeclaredRange(Symbol* node)
{
    // The range of an array's elements is one for every cell (no index is in its scope): it is
    // worked out at its first cell and looked up for the others.
    for (const auto& [declared, range] : redeclaredRanges) {
        // The search compares symbols by address. redeclareMember empties the list first, so a
        // range computed for one member is not used for the next.
        if (declared == node) {
            return range;
        }
    }
    const std::pair<int32_t, int32_t> range = checkedRange(evaluateRange(node->type), node->type);
    // The range is stored only after checkedRange has accepted it, so a cached range is never
    // empty.
    redeclaredRanges.emplace_back(node, range);
    return range;
}

// Collects what redeclareIntegers needs to know about an integer or bool, so that it is worked out
// once for a whole array. An integer without a range keeps the bounds that IntegerLeaf starts
// with.
Compiler::IntegerLeaf Compiler::integerLeaf(Symbol* node)
{
    const type_t& type = node->type;
    IntegerLeaf leaf;
    leaf.constant = type.isKind(CONSTANT);
    if (type.isKind(BOOL)) {
        leaf.boolean = true;
        leaf.lower = 0;
        leaf.upper = 1;
    } else if (type.isKind(RANGE)) {
        leaf.ranged = true;
        std::tie(leaf.lower, leaf.upper) = redeclaredRange(node);
    }
    return leaf;
}

const int32_t* Compiler::takeIntInitialValues(size_t count)
{
    // The cursor moves only after a check, so it never passes the end and the subtraction cannot
    // wrap. The pointer returned is good until the value list is next refilled.
    if (intInitialValues.size() - intCursor < count) {
        throw Bug("The initialiser has fewer integer values than the declaration needs");
    }
    const int32_t* values = intInitialValues.data() + intCursor;
    intCursor += count;
    return values;
}

// Sets count consecutive variables, advancing index past them. With a stride of 1 each cell has
// its own value; with a stride of 0 all cells share values[0], so one value stands for the whole
// array and is checked once.
void Compiler::redeclareIntegers(const IntegerLeaf& leaf, const int32_t* values, size_t stride, size_t count,
                                 uint64_t& index)
{
    // Every value comes from the one initialiser, so the first value out of the range gives the
    // error a new compilation gives; nothing is set before the values are known to fit.
    if (leaf.ranged) {
        const size_t distinct = stride == 0 ? 1 : count;
        for (size_t k = 0; k < distinct; ++k) {
            if (values[k] < leaf.lower || values[k] > leaf.upper) {
                throw CompileError("$Initial_value_out_of_range", initialValuePosition);
            }
        }
    }
    // The cells' variables lie apart in memory: each is asked for a few cells ahead, so that
    // setting a large array waits for memory once rather than once per cell.
    constexpr size_t ahead = 16;
    for (size_t k = 0; k < count; ++k) {
        const int32_t given = values[k * stride];
        const int32_t value = leaf.boolean ? (given != 0 ? 1 : 0) : given;
        // index still names the present cell here, so index + ahead is the cell 16 further on. The
        // test on k keeps the last 16 cells from reaching beyond the array.
        if (k + ahead < count) {
            system->getVariable(index + ahead)->prefetchDeclared();
        }
        Variable* variable = system->getVariable(index++);
        // A constant has only its value replaced. Other variables also get their bounds again,
        // because the range may have been computed from the new arguments.
        if (leaf.constant) {
            variable->assign(nullptr, value);
        } else {
            variable->setDeclared(value, leaf.lower, leaf.upper);
        }
    }
}

// Gives one member of a reused process the values a new spawn calls for, in the variables it
// already has. index is the member's first variable; no variables are created for the member
// itself.
void Compiler::redeclareMember(Symbol* node, uint64_t index)
{
    // The new arguments can change any range, so those remembered from before are dropped.
    redeclaredRanges.clear();
    Symbol* element = node->firstChild.get();
    if (node->value.empty() && !node->isReference && node->type.isKind(ARRAY) && element != nullptr &&
        (element->type.isKind(INT) || element->type.isKind(SCALAR))) {
        // An array of integers declared without an initialiser: every cell starts at the
        // element's default value, worked out from the range the cells are checked against
        // (evaluated as a new compilation evaluates it, so with its errors).
        const IntegerLeaf leaf = integerLeaf(element);
        // For a range of 2 to 9 every cell gets 2. No list of values is built: the stride of 0
        // makes redeclareIntegers reuse this one value for each cell.
        const int32_t value = defaultWithin(leaf.lower, leaf.upper);
        initialValuePosition = span_t();
        redeclareIntegers(leaf, &value, 0, static_cast<size_t>(int64_t(node->upper) - node->lower + 1), index);
        return;
    }
    computeInitialValues(node, true);
    redeclareVariable(node, index);
}

// Walks a declaration as declareVariable does, but sets existing variables instead of adding new
// ones. index moves on by one per variable, so a change in the order or number of variables made
// there has to be matched here, or later values land in the wrong ones.
void Compiler::redeclareVariable(Symbol* node, uint64_t& index)
{
    const type_t& type = node->type;
    auto next = [&] { return system->getVariable(index++); };
    if (type.isKind(CLOCK)) {
        const double_initial_value_t d = nextDoubleInitialValue();
        static_cast<ClockVariable*>(next())->setInitialDouble(d.value);
        if (d.value != 0.0) {
            system->floatingPointClocks = true;
        }
    } else if (type.isKind(CHANNEL)) {
        // The channel's number stays.
        next();
    } else if (type.isKind(DOUBLE)) {
        const double_initial_value_t d = nextDoubleInitialValue();
        Variable* variable = next();
        // The variable's own class decides how it is set: state and meta variables get a new
        // initial value, and what is neither is assigned directly.
        if (auto* value = dynamic_cast<FPVariable*>(variable)) {
            value->setInitialDouble(d.value);
        } else if (auto* meta = dynamic_cast<SystemMetaFPVariable*>(variable)) {
            meta->setInitialDouble(d.value);
        } else {
            variable->assignDouble(nullptr, d.value);
        }
    } else if (type.isKind(INT) || type.isKind(SCALAR) || type.isKind(BOOL)) {
        redeclareIntegers(integerLeaf(node), takeIntInitialValues(1), 1, 1, index);
    } else if (type.isKind(RECORD)) {
        for (Symbol* field = node->firstChild.get(); field != nullptr; field = field->next.get()) {
            redeclareVariable(field, index);
        }
    } else if (type.isKind(ARRAY)) {
        Symbol* element = node->firstChild.get();
        if (element != nullptr && element->type.isKind(BOOL) && !type.isConstant()) {
            // One variable per element, as declareBitArray makes them.
            for (int64_t i = node->lower; i <= node->upper; ++i) {
                // Each element takes one integer from the queue and one variable, and nonzero
                // becomes 1 as when it was first declared.
                next()->setDeclared(nextIntInitialValue().value != 0 ? 1 : 0, 0, 1);
            }
        } else if (element != nullptr &&
                   (element->type.isKind(INT) || element->type.isKind(SCALAR) || element->type.isKind(BOOL))) {
            // The kind and range of the element are the same in every cell.
            const IntegerLeaf leaf = integerLeaf(element);
            const auto count = static_cast<size_t>(int64_t(node->upper) - node->lower + 1);
            // The values are taken as one block, so a shortage is found before the first cell is
            // changed, as is a value outside the range.
            redeclareIntegers(leaf, takeIntInitialValues(count), 1, count, index);
        } else if (element != nullptr) {
            // Elements that are clocks, doubles, records or arrays are redone cell by cell, with
            // index carried through the recursion.
            for (int64_t i = node->lower; i <= node->upper; ++i) {
                redeclareVariable(element, index);
            }
        }
    } else {
        throw Bug("A declaration of a spawned process that is not data: " + node->name);
    }
}
