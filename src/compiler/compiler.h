#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "compiler/analyser.h"
#include "compiler/scalarset_info.h"
#include "compiler/symbol.h"
#include "typecheck/clock_bounds.h"
#include "language/expression.h"
#include "language/statement.h"
#include "language/system.h"
#include "runtime/expression.h"
#include "runtime/program.h"
#include "runtime/system.h"
#include "support/object.h"

// The range of the model's int type.
constexpr int32_t minInt = std::numeric_limits<int32_t>::min();
constexpr int32_t maxInt = std::numeric_limits<int32_t>::max();

// Whether an expression's value is a double: one of type double or clock difference, or one
// computed by arithmetic on clock values.
bool isDoubleValued(const ZOLT::expression_t& e);

namespace ZOLT {
struct ClockTerms;
}
using ZOLT::ClockTerms;

class Edge;
struct SpawnRecord;
class Location;
class MitlExpr;
class Process;
class System;
class Variable;
class LimitCell;

// The compiler's switches, taken from the environment once at start-up; each acts by
// being defined, whatever its value. Tests may change them through the returned record.
struct CompilerSwitches
{
    bool debugVm = false;                  // MIRVEK_DEBUG_VM
    bool compileOnly = false;              // MIRVEK_COMPILE_ONLY
    bool forceFullPriorityOrder = false;   // MIRVEK_FORCE_FULL_PRIORITY_ORDER
};
CompilerSwitches& compilerSwitches();

// What the compiled-model dump prints besides the layout and the byte code, collected while
// the model is compiled under the compile-only switch.
struct CompilerDumpBuffers
{
    // Memory that runs out while they grow is thrown, not swallowed into a dump cut short.
    CompilerDumpBuffers()
    {
        locations.exceptions(std::ios::badbit);
        edges.exceptions(std::ios::badbit);
        expressions.exceptions(std::ios::badbit);
    }
    std::ostringstream locations;
    std::ostringstream edges;
    std::ostringstream expressions;
    std::vector<int32_t> initialLocations;
};
CompilerDumpBuffers& compilerDumpBuffers();
void clearCompilerDumpBuffers();

// Writes the compiled-model dump: the sections "layout", "instructions", "processes",
// "locations", "edges" and "expressions", the last one without a final end of line.
void writeCompiledModelDump(const System& system, const Program& program, std::ostream& out);

// A pending initial value of the declaration being laid out, with the position of the
// expression it came from.
struct initial_value_t
{
    int32_t value;
    ZOLT::span_t position;
};

struct double_initial_value_t
{
    double value;
    ZOLT::span_t position;
};

// Turns a type-checked model into the run-time System and the byte code of its Program,
// and later compiles query formulas and evaluates constants over the same layout.
class Compiler : public base::Object,
                 public ZOLT::StatementVisitor,
                 public ConstantEvaluator,
                 public ProcessSpawner
{
public:
    explicit Compiler(ZOLT::TimedAutomataSystem* model);
    Compiler(const Compiler&) = delete;
    Compiler& operator=(const Compiler&) = delete;
    ~Compiler() override;

    // Compiles the whole model. Under the compile-only switch (and without the debug
    // switch) it writes the compiled-model dump and ends the process with status 0.
    base::RefPtr<System> compileSystem();

    void setCurrentSymbol(Symbol* symbol);
    Symbol* getCurrentSymbol() const { return currentSymbol; }
    Symbol* getRootSymbol() const { return rootSymbol.get(); }

    // Whether some edge update may give a clock a value other than 0.
    bool hasNonZeroClockAssignment();
    // The first part of the expression (a call of a function that does it standing for the
    // function) that reads a floating-point variable other than a constant; empty when none does.
    ZOLT::expression_t findFloatingPointRead(const ZOLT::expression_t& expression);
    // The first part of a location invariant of the model's processes that reads a
    // floating-point variable other than a constant; empty when none does. (A guard that uses
    // floating-point values makes the model one that symbolic checks refuse altogether.)
    ZOLT::expression_t findFloatingPointInvariant();
    ScalarsetInfo* getScalarsetInfo() { return &scalarsetInfo; }
    bool hasScalarsets() const { return !scalarsetInfo.empty(); }

    ZOLT::TimedAutomataSystem* getModel() const { return model; }
    base::RefPtr<Program> getProgram() const { return program; }
    System* getSystem() const { return system.get(); }
    ExpressionAnalyser* getAnalyser() const { return analyser.get(); }

    // ----- Initial values and value lists
    void computeInitialValues(Symbol* symbol, bool extra);
    bool evaluateToValueLists(const ZOLT::expression_t& expression, std::vector<int32_t>& integers,
                              std::vector<double>& doubles, bool referenceMode);
    // The same, with the initialiser flattened along the declared type (a floating-point leaf
    // yields a double also when it is written as an integer).
    bool evaluateToValueLists(const ZOLT::expression_t& expression, std::vector<int32_t>& integers,
                              std::vector<double>& doubles, bool referenceMode, const ZOLT::type_t& declared);
    initial_value_t nextIntInitialValue();
    double_initial_value_t nextDoubleInitialValue();

    // ----- Layout
    void computeSize(Symbol* node);
    bool declareVariable(Process* process, const std::string& prefix, Symbol* node, bool extra);
    void layoutFunctionVariable(const std::string& prefix, Symbol* node, bool extra);
    // The value an integer or scalar of the type starts at when declared without one.
    int32_t defaultInteger(const ZOLT::type_t& type);
    ZOLT::expression_t defaultInitialiser(Symbol* node);
    // Appends the integer and floating-point values of the node's default initialiser.
    void defaultValues(Symbol* node, std::vector<int32_t>& integers, std::vector<double>& doubles);

    // ----- Expressions to byte code
    // Leaves the value of the expression on the stacks (null) or the address of the
    // designated variable (its layout node).
    Symbol* compileExpression(const ZOLT::expression_t& expression);
    void compileValue(const ZOLT::expression_t& expression);
    // Drops what compiling the expression left (its layout, or null for a value): the
    // address or value on the integer stack, or a floating-point value on the double stack.
    void discardValue(const ZOLT::expression_t& expression, Symbol* layout);
    Symbol* compileReference(const ZOLT::expression_t& expression);
    void compileDouble(const ZOLT::expression_t& expression, bool allowInteger);
    // Leaves the left operand of a numeric binary node on the double stack.
    void compileLeftDouble(const ZOLT::expression_t& expression);
    void compileBinaryOperator(const ZOLT::expression_t& expression, int32_t integerInstruction,
                               int32_t doubleInstruction, int32_t followInstruction);

    // ----- Compile-time evaluation and clock constraints
    int32_t evaluateConstant(const ZOLT::expression_t& expression) override;
    // The value of a constant expression of a number type: a floating-point one (20.0, 1e2 / 4)
    // as the machine computes it, an integer one as evaluateConstant gives it.
    double evaluateNumber(const ZOLT::expression_t& expression);
    // Runs `evaluate` on code it appends as scratch (given where that code starts and the count of
    // variables before it), then takes the code and the variables made for it away again.
    void inScratch(const std::function<void(uint32_t start, uint32_t count)>& evaluate);
    // The evaluation of an expression that must not depend on the arguments of a spawn (the
    // analyser's ranges): UndefinedRangeException when it reads them.
    int32_t evaluateArgumentFree(const ZOLT::expression_t& expression);
    // first - second < bound (strict) or <= bound, the bound negated with negateBound; a cell given
    // holds the bound (see ownLimitCell).
    void emitClockConstraint(const ZOLT::expression_t& first, const ZOLT::expression_t& second, bool negateBound,
                             const ZOLT::expression_t& bound, bool strict, const Variable* boundCell = nullptr);

    // ----- Functions and statements
    void compileFunction(Symbol* function, bool extra);
    void initialiseLocal(Symbol* node, const ZOLT::expression_t& initialiser);
    // Leaves every cell of the initialiser of a double or an array of doubles on the double stack.
    void compileDoubleCells(const ZOLT::expression_t& initialiser);
    int32_t visitEmptyStatement(ZOLT::EmptyStatement* stat) override;
    int32_t visitExprStatement(ZOLT::ExprStatement* stat) override;
    int32_t visitAssertStatement(ZOLT::AssertStatement* stat) override;
    int32_t visitForStatement(ZOLT::ForStatement* stat) override;
    int32_t visitIterationStatement(ZOLT::IterationStatement* stat) override;
    int32_t visitWhileStatement(ZOLT::WhileStatement* stat) override;
    int32_t visitDoWhileStatement(ZOLT::DoWhileStatement* stat) override;
    int32_t visitBlockStatement(ZOLT::BlockStatement* stat) override;
    int32_t visitSwitchStatement(ZOLT::SwitchStatement* stat) override;
    int32_t visitCaseStatement(ZOLT::CaseStatement* stat) override;
    int32_t visitDefaultStatement(ZOLT::DefaultStatement* stat) override;
    int32_t visitIfStatement(ZOLT::IfStatement* stat) override;
    int32_t visitBreakStatement(ZOLT::BreakStatement* stat) override;
    int32_t visitContinueStatement(ZOLT::ContinueStatement* stat) override;
    int32_t visitReturnStatement(ZOLT::ReturnStatement* stat) override;

    // ----- Run-time expressions
    ExpressionRef makeProgramExpression(const ZOLT::expression_t& expression);
    ExpressionRef makeConstantExpression(int32_t value);
    Variable* getVariable(uint32_t index) const;
    std::pair<Variable*, System*> getVariableEntry(uint32_t index) const;
    void collectVariableValues(const std::set<uint32_t>& indices, std::set<uint32_t>& values) const;
    ExpressionRef compileStateFormula(const ZOLT::expression_t& formula, const ExpressionRef& deadlock);
    // While set, state formulas are those of statistical queries, decided on concrete states:
    // a clock compared with a floating-point number becomes a clock constraint with a double
    // bound, met where it becomes true as any clock constraint is. Symbolic queries keep
    // reading such a comparison as a number.
    void setConcreteFormulas(bool on) { concreteFormulas = on; }
    ExpressionRef compileValueExpression(const ZOLT::expression_t& expression, bool asDouble);
    // The same; with doublesOn, an integer value that computes with floating-point values does so
    // also on a symbolic state, where runs start with floating-point instructions switched off.
    ExpressionRef compileValueExpression(const ZOLT::expression_t& expression, bool asDouble, bool doublesOn);
    ExpressionRef compileClockSup(const ZOLT::expression_t& clock);
    ExpressionRef compileClockInf(const ZOLT::expression_t& clock);
    ExpressionRef compileClockConstraint(const ZOLT::expression_t& comparison);
    // Refuses a query a term of one of whose clock bounds is known to be no finite number
    // (x + exp(1000.0) <= 5): "$Out_of_range_clock_constraint" at the comparison.
    void refuseEndlessClockLimits(const ZOLT::expression_t& query);
    // A formula of a statistical query as its runs read it: each clock bound with the numbers of
    // its limit known now added up exactly (see readKnownClockBounds), so that `x + B >= B + 3`
    // with `const double B = 1e20` is `x >= 3`, as it is written with literals. The formula itself
    // where nothing changes, else a copy.
    ZOLT::expression_t readKnownQueryBounds(const ZOLT::expression_t& formula);

    // ----- Locations, edges and processes
    void declareLocation(Symbol* location, bool dynamic, Process* process);
    base::RefPtr<Edge> compileEdge(Process* process, const ZOLT::edge_t& edge);
    base::RefPtr<Edge> compileBranchEdge(Process* process, const ZOLT::edge_t& first, const ZOLT::edge_t& branch);
    base::RefPtr<Process> instantiateProcess(std::string& name, Symbol* node, std::vector<int32_t>& arguments,
                                             bool dynamic);
    std::vector<ZOLT::edge_t> expandSelect(const ZOLT::edge_t& edge);

    // ----- Declarations compiled after the processes. Each is a step of compileSystem.
    void compileIODeclarations(std::list<ZOLT::iodecl_t>& declarations);
    void compileProgressMeasures(std::list<ZOLT::progress_t>& measures);
    void compileGanttCharts(std::list<ZOLT::gantt_t>& charts);
    void compileChannelPriorities();
    // Adds the numbers of one priority entry (a channel, an array of channels, or the default
    // entry when empty, number 0) to the group and marks them mentioned.
    void addPriorityEntry(const ZOLT::expression_t& entry, std::vector<int32_t>& group,
                          std::vector<bool>& mentioned);
    // Adds the numbers of a channel (or, for an array type, of every element in row order) from
    // `first` on; returns the number after the last one added.
    int32_t addChannelNumbers(int32_t first, const ZOLT::type_t& type, std::vector<int32_t>& group,
                              std::vector<bool>& mentioned);

    // ----- MITL formulas of statistical queries (the child of the MITL_FORMULA node)
    base::RefPtr<MitlExpr> compileMitlFormula(const ZOLT::expression_t& formula);

    // ----- Processes of dynamic templates, made while a simulation runs
    // Starts an instance of a dynamic template in the state: a process of the template that
    // has ended is reused, else a new one is compiled and the state grows to hold it.
    void spawnProcess(int32_t templateNumber, const std::vector<int32_t>& arguments, PublicState* state) override;
    // Compiles a new process of the dynamic template with those argument values and registers
    // it in the System's table of dynamic processes.
    base::RefPtr<Process> instantiateDynamicProcess(ZOLT::template_t& dynamicTemplate,
                                                    const std::vector<int32_t>& arguments);

private:
    bool concreteFormulas = false;
    // Set while the form that runs read of a condition on data with bounds on sums of clocks is
    // compiled (see compileStateFormula): its parts take no symbolic form of their own.
    bool sumsOnRunsOnly = false;
    // A condition on data alone, which byte code decides (with concreteFormulas, one that
    // compares no clock with a number).
    bool decidesOnData(const ZOLT::expression_t& formula) const;
    // The compiled condition, marked as reading clock values where it does (concreteFormulas).
    ExpressionRef markClockValues(const ZOLT::expression_t& formula, const ExpressionRef& compiled);
    using IndexSet = std::set<uint32_t>;

    void runCompileSteps();
    void emit(ZOLT::span_t position, int32_t opcode, int32_t a = 0, int32_t b = 0);
    uint32_t emitJump(ZOLT::span_t position, int32_t opcode);
    void patchJump(uint32_t jump);
    // The index the next variable of the System gets, extra or not (System::nextVariableIndex).
    uint32_t nextVariableIndex(bool extra) const;

    void compileInitialiser(const ZOLT::expression_t& expression, const ZOLT::type_t& declared);
    void checkListCount(const ZOLT::expression_t& list);
    void declareBitArray(Process* process, const std::string& full, Symbol* node, bool extra);
    Symbol* compileNode(const ZOLT::expression_t& expression);
    Symbol* compileChain(const ZOLT::expression_t& expression);
    Symbol* compileCommaList(const ZOLT::expression_t& expression);
    Symbol* compileOperandHead(const ZOLT::expression_t& node);
    void compileChainStep(const ZOLT::expression_t& node, Symbol* leftLayout);
    void compileClockComparison(const ZOLT::expression_t& expression);
    // The clock numbers of first - second (0, the reference clock, for an empty side).
    void emitClockSides(const ZOLT::expression_t& first, const ZOLT::expression_t& second);
    // first - second < bound (strict) or <= bound with the bound a floating-point value (negated
    // with negateBound), tested by the state as it tests every clock constraint (a concrete
    // state's one rule): the clock numbers, the bound (the double nearest to its exact value where
    // it is written with literals alone), then cexpr with cexprDoubleBound at the comparison's
    // position.
    void emitClockBound(const ZOLT::expression_t& first, const ZOLT::expression_t& second, bool negateBound,
                        const ZOLT::expression_t& bound, bool strict, const ZOLT::span_t& position);
    // The comparison of that kind of the collected terms (first - second against the bound), as
    // emitClockBound tests it; not-equal as the negation of equal. A bound computed from numbers
    // alone that the run computes as no finite number (1e308 * 10 - 1e308 * 10) is refused as out
    // of range at the comparison, as one with such a named term is.
    void emitClockBoundComparison(ZOLT::node_kind_t kind, const ClockTerms& terms, const ZOLT::span_t& position);
    // Emits a comparison of a clock (or a difference of two clocks) with a number that reads no
    // clock as emitClockBoundComparison; false, emitting nothing, for any other expression.
    bool compilesAsClockBound(const ZOLT::expression_t& e);
    Symbol* compileAssignment(const ZOLT::expression_t& expression);
    Symbol* compileInlineIf(const ZOLT::expression_t& expression);
    Symbol* compileCall(const ZOLT::expression_t& expression);
    void compileQuantifier(const ZOLT::expression_t& expression);
    void compileDynamic(const ZOLT::expression_t& expression);
    // A member of a dynamically spawned process, read through a process variable: leaves the
    // index of its first cell in that process and returns the member's layout.
    Symbol* compileDynamicMember(const ZOLT::expression_t& expression);
    Symbol* dynamicMemberLayout(const ZOLT::template_t& dynamicTemplate, const ZOLT::expression_t& member);
    ZOLT::template_t* findDynamicTemplate(const ZOLT::expression_t& name, const char* missing);
    std::pair<int32_t, int32_t> evaluateRange(const ZOLT::type_t& type);

    ExpressionRef compileFormulaNode(const ZOLT::expression_t& formula, const ExpressionRef& deadlock);
    ExpressionRef compileClockBound(const ZOLT::expression_t& comparison);
    // The conjunction or disjunction of two bounds an equality or inequality of clocks is compiled
    // as (each with the limit of the comparison).
    ExpressionRef compileBoundHalves(const ZOLT::expression_t& comparison, const ZOLT::expression_t& halves);
    // Makes the compiled floating-point bound of a clock constraint a constant where its value is
    // known now (computed from numbers and constants of the model alone), the limit writtenLimit
    // gives, so that a run tests the constraint as one written with that number; leaves it as it
    // is otherwise.
    // Where symbolic states read the bound (`readsValues`), they still run its code.
    void foldKnownDoubleBound(const ZOLT::expression_t& bound, ExpressionRef& compiled, bool readsValues);
    // Notes that a clock bound of the model has a limit its double only rounds.
    void noteInexactNumber();
    // How the code of a process uses a number known when it is compiled.
    enum class NumberUse
    {
        Value,  // the value itself is compiled into the code
        Kind,   // only whether it is a finite number and whole shapes the code, which reads the
                // value where it runs or is given it anew (see SpawnStep::location)
    };
    // The value of a floating-point expression known now: computed from numbers and constants of
    // the model and of the process being compiled alone (no call, no draw, nothing a state sets,
    // no name a quantifier or a select binds). None for anything else. A value that a spawned
    // process computes from the arguments of its spawn is noted as a step of the process
    // (numberStep tells which), so that a spawn reuses the process only where it computes the
    // same value (NumberUse::Value) or a number of the same kind (NumberUse::Kind). A value whose
    // computation fails (sqrt(-1.0)) is none, or with `failureIsError` that failure, thrown.
    std::optional<double> knownNumber(const ZOLT::expression_t& expression, NumberUse use = NumberUse::Value,
                                      bool failureIsError = false);
    // Whether the value of the expression is a number known now, as knownNumber reads one.
    bool isKnownNow(const ZOLT::expression_t& expression);
    // Whether the expression reads a name the global scope does not declare: one of the process
    // being compiled (its parameters, its constants).
    bool readsOwnNames(const ZOLT::expression_t& expression) const;
    // The exact value of a number known now, whatever the double the program computes for it:
    // numbers as written (0.1 is 1/10), named constants, elements of constant arrays at indices
    // known now and constant parameters of a process as their initialisers and arguments write
    // them, and exact arithmetic on them (3.0 / 7 is 3/7, 0.1 + 0.2 is 3/10), however long.
    // None where a part is computed otherwise (a call, a value a spawn's arguments
    // give) and the double is all there is.
    std::optional<base::Rational> exactNumber(const ZOLT::expression_t& expression);
    // The compiled limit of a clock bound whose number known now is `value`, and exactly `exact`
    // where that is known: the double nearest to the exact value, which stands beside it where the
    // double only rounds it; a limit whose double is whole is that whole number. `code` computes
    // the limit where symbolic states read it (see foldKnownDoubleBound), null otherwise.
    ExpressionRef writtenLimit(double value, const std::optional<base::Rational>& exact, const ExpressionRef& code);
    // The exact value of the number a clock assignment's value adds to the one clock it reads
    // (y = x + 0.1, y = x - 0.1 + 0.2), or of the value itself where it reads none (y = 0.1 * 3),
    // where the model writes it with numbers exactNumber knows and the doubles the program
    // computes do not give it; none otherwise (more than one clock, a clock subtracted, a number
    // that reads a variable, a number of a spawned process its spawn gives).
    struct WrittenClockValue
    {
        base::Rational number;
        bool fromClock;
    };
    std::optional<WrittenClockValue> writtenClockValue(const ZOLT::expression_t& source);
    // The place among the steps of the process being compiled of the one that the last call of
    // knownNumber noted; none when it noted none.
    std::optional<size_t> numberStep;
    // Whether a condition holds a floating-point number that only a reading of known numbers can
    // give (a name, a call, an integer division): the type checker has read all the others.
    static bool holdsNamedNumbers(const ZOLT::expression_t& condition);
    // A comparison of a spawned process's condition whose limit a reading of known numbers took
    // from the process's own names (its parameters, its constants), so that the arguments of its
    // spawn decide what the reading writes. Where the reading writes a whole limit, the code reads
    // it from a cell of the process (ownLimitCell), which a spawn that reuses the process sets to
    // the limit its arguments give; where the reading writes nothing, the code reads the names.
    struct OwnLimit
    {
        // As the reading wrote it, and as it stood before.
        ZOLT::expression_t comparison;
        ZOLT::expression_t written;
        ZOLT::BoundPlace place;
        // The numbers of the process's own that the reading asked for, copied as they were
        // written, and the values they had (none where the computation failed).
        std::vector<ZOLT::expression_t> parts;
        std::vector<std::optional<double>> values;
        // Some code reads the limit from a cell; some code holds it.
        bool celled = false;
        bool held = false;
    };
    // The own limits of the condition being compiled, in the order of the reading, and by
    // comparison (also by the comparisons an equality or an inequality is compiled as).
    std::vector<std::shared_ptr<OwnLimit>> ownLimitList;
    std::map<ZOLT::expression_t, std::shared_ptr<OwnLimit>> ownLimits;
    // The comparisons a reading of a spawned process's condition goes through, while it runs.
    struct OwnReading
    {
        ZOLT::BoundPlace place;
        std::vector<ZOLT::expression_t> comparisons;
        std::vector<std::shared_ptr<OwnLimit>> limits;
    };
    OwnReading* ownReading = nullptr;
    // Notes that the reading asked for a number of the process's own, and its value: false where
    // the part stands in no comparison the reading goes through.
    bool askOwnPart(const ZOLT::expression_t& part, std::optional<double> value);
    // The cell whose value the code of the comparison (first - second against its limit) reads as
    // its limit, negated where asked, noted as a step of the process; null where the comparison
    // has no own limit or its limit is no whole number within the clock limits, which the code
    // then holds (see finishOwnLimits).
    Variable* ownLimitCell(const ZOLT::expression_t& comparison, bool negated);
    struct SpawnStep;
    // The Limit step of the comparison's own limit, noted now, and its value (negated where asked);
    // null as ownLimitCell.
    SpawnStep* ownLimitStep(const ZOLT::expression_t& comparison, bool negated, int32_t& value);
    // Notes that code holds the limit of the comparison, where it has an own limit.
    void holdOwnLimit(const ZOLT::expression_t& comparison);
    // Once the condition is compiled: an own limit that the reading left as written is noted as
    // such; one that code holds, as the values it was read from, which a spawn that reuses the
    // process must give alike.
    void finishOwnLimits();
    // Notes a Limit step of the process being compiled for the own limit: what the reading wrote
    // (`kind` and `limit` as readOwnLimit tells them) for the values it was given.
    SpawnStep& noteLimitStep(const OwnLimit& own, int32_t kind, int32_t limit);
    // The kind of what a reading of the comparison of a Limit step, as it stood before a reading,
    // writes for the arguments the process has now: 1 a whole limit within the clock limits
    // (`limit`), 2 nothing, 0 anything else. The reading is made once for each set of values of
    // the numbers it asks for; the step keeps what it wrote for the last few.
    int32_t readOwnLimit(SpawnStep& step, std::optional<int32_t>& limit);
    // The integer limit of a clock bound of the spawned process being compiled whose value is
    // known now (numbers, constants, the process's parameters and constants, and arithmetic on
    // them), as the constraint is to read it: where no argument of the spawn reaches it, the
    // number it is for every process of the template; else a cell that a spawn reusing the process
    // sets to the limit its arguments give, noted as a WholeLimit step; where they give none (one
    // beyond the clock limits, a division by zero), a cell that holds none, which raises that where
    // the constraint reads it. Null for any other limit, or outside a spawned process.
    // `range` takes the values the limit can take.
    ExpressionRef knownProcessLimit(const ZOLT::expression_t& bound, const ZOLT::span_t& constraint,
                                    std::pair<int32_t, int32_t>& range);
    // The bits of the values of a Limit step's numbers, as readOwnLimit computes them.
    std::vector<uint64_t> limitValues;
    // Types what a reading of known clock bounds changed (made at the first need).
    ZOLT::BoundTyping& boundTypingNow();
    // A condition of the model as random runs read it: each clock comparison of it that stands
    // where a constraint of the place can (see readClockBounds) with the numbers of its limit
    // known now (named constants, folds of them) taken as exact arithmetic gives them, so that
    // `x <= L` with `const double L = 3.0` is the clock constraint `x <= 3`. The condition itself
    // where nothing changes, else a copy; a limit known to be no finite number is refused as out
    // of range at its comparison. `named` lists the comparisons whose limits came from names,
    // each with the first term a name gave.
    struct KnownBounds
    {
        ZOLT::expression_t condition;
        std::vector<ZOLT::BoundReading::Named> named;
    };
    KnownBounds readKnownClockBounds(const ZOLT::expression_t& condition, ZOLT::BoundPlace place);
    // The readings of the conditions of spawned processes that took no number of the process's
    // own (one that the arguments of its spawn give): every process of the template reads them
    // so, and takes the reading kept here.
    std::map<std::pair<ZOLT::expression_t, int>, KnownBounds> templateReadings;
    // The numbers knownNumber gives, as a reading of clock bounds asks for them.
    class KnownNow;
    // The condition (a copy of the model's, its own to change) with each quantifier over an
    // integer range whose body computes with floating-point values, where it stands as a
    // condition, taken apart into the body for each value, so that a limit that reads the bound
    // name (c[i] <= LIM[i]) is known for each one.
    ZOLT::expression_t expandQuantifiedNumbers(ZOLT::expression_t condition);
    // Where the comparisons of the invariant being compiled whose limits came from names stand,
    // with the first term a name gave: symbolic checks refuse them, as that term's code reads a
    // floating-point value (see compileClockBound).
    std::map<packed_span_t, ZOLT::expression_t> zoneRefusedBounds;
    std::unique_ptr<ZOLT::BoundTyping> boundTyping;
    // Whether a location's invariant makes every step of a run a fine step: it gives a clock a rate
    // that is not a whole number known now, compares a clock with a floating-point limit that is
    // not one, or computes with floating-point values otherwise. As random runs read it, a bound on
    // a sum of clocks, read as one sum, does so only by its limit; as it is typed, the sum is a
    // number too, which symbolic checks take it for (System::floatingPointInvariants).
    struct FineSteps
    {
        bool asTyped = false;
        bool asRead = false;
    };
    FineSteps needsFineSteps(const ZOLT::expression_t& invariant);
    // The integer bound of the clock constraint at `constraint`, computed at run time by a
    // CheckedClockBound: its operators as checked steps, what else it holds as byte code.
    ExpressionRef compileCheckedClockBound(const ZOLT::expression_t& bound, const ZOLT::span_t& constraint);
    // The values the analyser gives the integer bound of a clock constraint; none when it cannot
    // bound them.
    std::optional<ZOLT::interval_t> clockBoundRange(const ZOLT::expression_t& bound);
    // A bound on a sum of clocks (boundsClockSum), its terms as collectClockTerms takes them apart.
    ExpressionRef compileClockSumBound(const ClockTerms& terms, bool strict, const ZOLT::span_t& position);
    ExpressionRef compileRateEquation(const ZOLT::expression_t& comparison);
    ExpressionRef compileClockBoundary(const ZOLT::expression_t& clock, bool infimum);
    // Adds the working variable that holds the process a quantifier or sum over dynamic
    // processes visits and ties its bound name to it and to the template.
    std::pair<Variable*, ZOLT::template_t*> bindProcessVariable(const ZOLT::expression_t& expression, const char* name,
                                                                int32_t initialValue = -1);

    void dumpExpression(uint32_t start, const IndexSet& reads, const IndexSet& writes,
                        const ZOLT::expression_t& expression);
    bool clockAssignmentTest(const ZOLT::expression_t& expression);
    // Whether a call in the expression reads a clock's value: in the called function's body, or
    // as an argument.
    bool callReadsClock(const ZOLT::expression_t& expression);
    // Calls visit with the template of each process of the model, in order, in the process's
    // scope, until it answers true; the scope is left again in every case. Answers whether
    // some call answered true.
    bool inProcessScopes(const std::function<bool(ZOLT::template_t&)>& visit);
    void writeOutputs();
    // The channel numbers a channel expression stands for (every element of an array).
    std::vector<int32_t> channelNumbers(const ZOLT::expression_t& channel);
    // Calls visit(symbols, values) once per combination of the values of the scope's symbols,
    // the first symbol turning fastest; not at all when a range is empty.
    template <class Visit>
    void forEachValue(const ZOLT::scope_t& scope, Visit visit);
    // Refuses, as compiling a process of the template would, an array initialiser of a dynamic
    // template (a member's, or a local's of one of its functions) whose length differs from its
    // array's, where the array's bounds name nothing of the template (no parameter, no member).
    void checkDynamicTemplateInitialisers();
    void checkKnownListCounts(const ZOLT::expression_t& initialiser);
    // Refuses, as compiling a process of the template would, a clock constraint of an invariant or
    // a guard of a dynamic template whose integer bound names nothing of the template or of a
    // spawned process and may not fit what a clock may be compared with.
    void checkDynamicTemplateBounds();
    // Refuses a spawn argument outside the declared range of its parameter, at that range.
    void checkSpawnArguments(const ZOLT::template_t& dynamicTemplate, const std::vector<int32_t>& arguments);
    // Gives every spawned process the member expressions its template gained since it was made.
    void compileMissingDynamicEvaluations();
    // Compiles the member expressions of the template that the spawned process has no copy of
    // yet (all of them for a new process; those added by later queries for a pooled one).
    void compileDynamicEvaluations(Process& process, ZOLT::template_t& dynamicTemplate);

    // What compiling a process of a dynamic template changes, noted before it starts: the
    // System's tables and flags, the code, the processes, the root's symbol nodes, the bound
    // process variables of quantifiers, the templates' lists of member reads, the scalar sets and
    // the registered channels. A compilation
    // that fails takes all of it back with rollBack, which leaves the compiler in the root scope.
    struct Checkpoint
    {
        System::LayoutMark layout;
        uint64_t variables = 0;
        uint32_t code = 0;
        size_t spawned = 0;
        Symbol* rootLastChild = nullptr;
        std::map<std::string, Variable*> processVariables;
        std::map<std::string, ZOLT::template_t*> processVariableTemplates;
        std::vector<size_t> memberReads;
        ScalarsetInfo::Mark scalarsets;
        size_t channels = 0;
    };
    Checkpoint checkpoint() const;
    void rollBack(const Checkpoint& mark);

    // What compiling a spawned process computed from the arguments of its spawn, in the order
    // it was computed, so that a spawn with other arguments can compute it again on the process
    // instead of compiling a new one. Values that only fill the process's variables (initial
    // values, ranges, constants) are computed again and stored; values that shaped its layout
    // or its code are compared: where one differs, the process cannot stand for the spawn.
    struct SpawnStep
    {
        enum class Kind
        {
            Layout,      // an evaluated expression and the value the process was made with
            Member,      // the initial values and ranges of a member declaration
            LocalRange,  // the range of a variable of a function's frame
            Number,      // a floating-point value known when the process was compiled, folded
                         // into its code: an evaluated expression and the value it had
            NumberKind,  // the same, where only the kind of number shaped the code: an evaluated
                         // expression and its kind (see numberKind)
            Limit,       // a comparison whose limit a reading took from the process's own names:
                         // the comparison before the reading and the kind of what it wrote (see
                         // readOwnLimit)
            WholeLimit,  // an integer limit of a clock bound computed from the process's own
                         // numbers (see knownProcessLimit): the limit and whether the arguments
                         // gave one, 1 or 0
        };
        Kind kind;
        // The scope the step was computed in.
        Symbol* scope;
        ZOLT::expression_t expression;
        int32_t value = 0;
        // Member and LocalRange: the declaration and the index of its first variable.
        Symbol* node = nullptr;
        uint64_t variable = 0;
        // Number: the value, compared bit for bit.
        double number = 0.0;
        // NumberKind: the clock rate at `rateIndex` of the location that the value gives, or the
        // cell that holds it as the limit of a clock bound, where one does (null otherwise).
        Location* location = nullptr;
        size_t rateIndex = 0;
        DoubleCell* numberCell = nullptr;
        // Limit: where the comparison stands, and the cell that holds its whole limit (negated
        // where asked) for byte code or for a clock constraint, where one does. WholeLimit: the
        // cell that holds the limit, with the code that computes it.
        ZOLT::BoundPlace place = ZOLT::BoundPlace::Guard;
        bool negated = false;
        Variable* cell = nullptr;
        LimitCell* wholeCell = nullptr;
        // Limit: the numbers of the process's own that the reading asks for (OwnLimit::parts), and
        // what readings wrote for their values (the bits of each), the latest last.
        std::vector<ZOLT::expression_t> parts = {};
        struct Reading
        {
            std::vector<uint64_t> values;
            int32_t kind = 0;
            int32_t limit = 0;
        };
        std::vector<Reading> readings = {};
    };
    // The kind of a number, as far as it shapes code: 0 no finite number, 1 whole, 2 otherwise.
    static int32_t numberKind(double value);
    struct SpawnedProcess
    {
        // The symbol node of the process, in whose scope its member expressions compile.
        Symbol* node = nullptr;
        std::vector<SpawnStep> steps;
        // The values of the Layout steps, in order, of the Number steps (the two halves of the
        // value's bits) and of the NumberKind steps (the kind): processes of a template with the
        // same values have the same layout.
        std::vector<int32_t> layout;
        // The variables hold what the steps compute for the process's arguments (a failed
        // recomputation for other arguments leaves them changed).
        bool current = true;
    };
    // The layouts of a dynamic template's processes as a tree: the root stands for no value yet,
    // and the child of a node for a value is where the layouts go on whose next value it is. A
    // layout ends at a node that carries its number.
    struct LayoutTree
    {
        struct Node
        {
            std::map<int32_t, int32_t> children;
            int32_t layout = -1;
        };
        std::vector<Node> nodes{Node{}};
        int32_t layouts = 0;
        // A process that holds what its steps compute for these arguments, by the arguments:
        // their layout is its layout. An entry goes when its process is computed again.
        std::map<std::vector<int32_t>, Process*> holders;
    };
    // Files the just compiled process's layout in its template's tree: gives the process the
    // layout's number and its path.
    void fileLayout(Process& process, const SpawnedProcess& spawned);
    // The ended process of the lowest number whose layout the arguments give, taken out of the
    // record's ended ones and brought up to date for them; null when there is none. Only
    // processes on the way down the tree are computed again: a process that differs at a value
    // of its layout shows the arguments' value there, and so the child to go on from.
    Process* reusableProcess(SpawnRecord& record, int32_t templateIndex, const std::vector<int32_t>& arguments);
    // How computing a pooled process's steps again for other arguments ended.
    struct Recomputed
    {
        bool alike = false;
        // Where it is not alike: the position among the layout's values of the one that differs
        // and the value the arguments give (-1 when a step failed instead).
        int64_t differsAt = -1;
        int32_t value = 0;
    };
    // Gives the pooled process the arguments and computes its steps again for them; not alike
    // when a value of its layout or code differs or a step fails (a new compilation then gives
    // the process, or the error, that a new spawn gets).
    Recomputed recompute(Process& process, SpawnedProcess& spawned, const std::vector<int32_t>& arguments);
    // Sets the variables of a member declaration from `index` on as declareVariable makes them,
    // for the member's initial values computed again.
    void redeclareMember(Symbol* node, uint64_t index);
    // Sets the variables of a member declaration from `index` on as declareVariable makes
    // them, for the initial values computeInitialValues has just computed.
    void redeclareVariable(Symbol* node, uint64_t& index);
    // The checked range of a ranged integer declaration in the member being declared again,
    // evaluated once per member step (redeclaredRanges is emptied before each).
    std::pair<int32_t, int32_t> redeclaredRange(Symbol* node);
    // What setting an integer, scalar or bool variable again takes from its declaration.
    struct IntegerLeaf
    {
        bool boolean = false;
        bool constant = false;
        bool ranged = false;
        int32_t lower = std::numeric_limits<int32_t>::min();
        int32_t upper = std::numeric_limits<int32_t>::max();
    };
    IntegerLeaf integerLeaf(Symbol* node);
    // The next `count` initial values (Bug when there are fewer).
    const int32_t* takeIntInitialValues(size_t count);
    // Sets the `count` variables from `index` on (and moves past them) to values[k * stride]
    // (stride 0: one value for every cell), checked against the range first.
    void redeclareIntegers(const IntegerLeaf& leaf, const int32_t* values, size_t stride, size_t count,
                           uint64_t& index);
    // The range of a ranged integer of a function's frame; a refused empty range is an error.
    std::pair<int32_t, int32_t> localRange(Symbol* node);
    // Notes the step in the process being compiled when it read the arguments of its spawn
    // (the count of reads differs from `reads`).
    void noteSpawnStep(uint64_t reads, SpawnStep step);

    bool dynamicInstantiation = false;
    ScalarsetInfo scalarsetInfo;
    ZOLT::TimedAutomataSystem* model;
    base::RefPtr<System> system;
    base::RefPtr<Program> program;
    base::RefPtr<ExpressionAnalyser> analyser;
    Symbol* currentSymbol = nullptr;
    base::RefPtr<Symbol> rootSymbol;
    // The values of the declaration being laid out, and the position of the initialiser they
    // came from (one for all of them; none for a default initialiser).
    std::vector<int32_t> intInitialValues;
    std::vector<double> doubleInitialValues;
    ZOLT::span_t initialValuePosition;
    Location* currentLocation = nullptr;
    size_t intCursor = 0;
    size_t doubleCursor = 0;
    std::map<std::string, Variable*> processVariables;
    std::map<std::string, ZOLT::template_t*> processVariableTemplates;
    Process* currentDynamicProcess = nullptr;
    // The declared range of each parameter of a dynamic template, evaluated at its first spawn.
    std::map<const ZOLT::template_t*, std::vector<std::pair<int32_t, int32_t>>> spawnParameterRanges;
    // The total size of the dynamic templates' member-expression lists when every spawned
    // process last had an entry for each.
    size_t dynamicEvaluationsCompiled = 0;
    // What each spawned process was compiled from.
    std::map<const Process*, SpawnedProcess> spawnedProcesses;
    // The process being compiled, whose steps are noted; null when none is.
    SpawnedProcess* noting = nullptr;
    // Nesting of evaluations and steps: only the outermost one is noted, as it covers what it
    // evaluates within.
    uint32_t stepDepth = 0;
    // The initialiser of the member being declared read the arguments of the spawn: its
    // constants are SpawnConstants.
    bool initialValueFromArguments = false;
    // The tree of layouts of each dynamic template, by its dynamic index.
    std::vector<LayoutTree> layoutTrees;
    // Code compiled for an outermost evaluation while a pooled process is computed again, by the
    // scope it was compiled in (the process's own) and the expression, so that later reuses of the
    // process run it instead of compiling it anew. Code is kept only where compiling it read no
    // argument of the spawn and made no variable, so that all it computes from the arguments it
    // computes when it runs; it is appended again only at the index it was compiled at, where its
    // jump targets hold.
    struct KeptCode
    {
        uint32_t start = 0;
        std::vector<Program::Word> words;
        std::vector<packed_span_t> spans;
    };
    using KeptCodeKey = std::pair<const Symbol*, ZOLT::expression_t>;
    using KeptCodeMap = std::map<KeptCodeKey, KeptCode>;
    KeptCodeMap keptConstantCode;
    KeptCodeMap keptInitialiserCode;
    KeptCodeMap keptNumberCode;
    // evaluateNumber with the code kept in `kept` (null: none is kept). A step of a pooled process
    // evaluates its own expressions with keptNumberCode: the expressions of a reading made anew
    // are new at every reading, and their code is not kept.
    double evaluateNumber(const ZOLT::expression_t& expression, KeptCodeMap* kept);
    // Set while a pooled process's steps are computed again.
    bool keepingCode = false;
    // Appends the code of an evaluation of `expression` to the scratch region opened at `start`
    // (`variables` the variable count then): the code kept in `kept` (null: none is kept), or
    // what `compile` emits, kept when it may be.
    void compileKeptCode(KeptCodeMap* kept, const ZOLT::expression_t& expression, uint32_t start, uint64_t variables,
                         const std::function<void()>& compile);
    // The ranges worked out in the member step being computed again, by declaration node.
    std::vector<std::pair<const Symbol*, std::pair<int32_t, int32_t>>> redeclaredRanges;
    // The layouts of members of dynamic templates read through process variables, by template
    // and member name, held under a node of their own.
    base::RefPtr<Symbol> memberLayoutRoot;
    std::map<std::pair<const ZOLT::template_t*, std::string>, Symbol*> dynamicMemberLayouts;
    // Nesting of the recursive walks over expressions (see depth_guard.h).
    uint32_t depth = 0;
};
