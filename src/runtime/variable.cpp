/*
 * Implements how the kinds of variable read, store and print their values. evaluate ends in the
 * virtual getValue, and the base versions of setDoubleValue, add and assign end in setValue, so a
 * kind that overrides those two gets the rest from Variable. Kinds that live in a state use a
 * position or clock number held in the object to pick their slot in the PublicState passed in;
 * constants and the system meta kinds keep the value in the object and ignore the state. A setter
 * that answers false has stored nothing.
 */
#include "runtime/variable.h"

#include <cmath>
#include <limits>
#include <ostream>
#include <utility>

#include "runtime/location.h"
#include "runtime/process.h"
#include "support/arith.h"
#include "support/exceptions.h"

namespace {
[[noreturn]] void noStorage()
{
    throw Bug("Variable::setValue() should never be called.");
}
}  // namespace

bool truncateToInt32(double value, int32_t& out)
{
    // Every double in (-2147483649, 2147483648) truncates to an int32; NaN fails both tests.
    if (!(value > -2147483649.0 && value < 2147483648.0)) {
        return false;
    }
    // The range test has to come first, as casting a double that does not fit is undefined.
    // 2147483647.9 gives 2147483647 and -2147483648.5 gives -2147483648.
    out = static_cast<int32_t>(value);
    return true;
}

// A value that really is -2147483648 gives the same answer as one that does not fit; use
// truncateToInt32 where the difference matters.
int32_t doubleToInt32(double value)
{
    int32_t out;
    return truncateToInt32(value, out) ? out : std::numeric_limits<int32_t>::min();
}

// ---- Variable -----------------------------------------------------------------------------------

Variable::Variable(const std::string& name, int32_t initialValue, int32_t lowerBound, int32_t upperBound,
                   bool constant)
    : constant(constant), initialValue(initialValue), lowerBound(lowerBound), upperBound(upperBound), name(name)
{}

void Variable::accept(ExpressionVisitor&) {}

int32_t Variable::evaluate(PublicState* state)
{
    return getValue(state);
}

int32_t Variable::getValue(PublicState*)
{
    return initialValue;
}

double Variable::getDoubleValue(PublicState* state)
{
    return getValue(state);
}

bool Variable::setValue(PublicState*, int32_t)
{
    noStorage();
}

// Truncation comes before the range check in setValue: for a StateVariable with range 0..5, 5.9 is
// stored as 5 and -0.9 as 0, while 6.0 is refused.
bool Variable::setDoubleValue(PublicState* state, double value)
{
    int32_t v;
    if (!truncateToInt32(value, v)) {
        return false;
    }
    return setValue(state, v);
}

// The wrapped sum still has to pass setValue's range check: 2147483647 + 1 becomes -2147483648,
// which a StateVariable with lower bound 0 refuses.
bool Variable::add(PublicState* state, int32_t delta)
{
    return setValue(state, base::addWrap(getValue(state), delta));
}

// The process's name is fetched on each call instead of being stored, so a new spawn that renames
// the process renames its variables too. Nothing is put between the two parts.
std::string Variable::getName() const
{
    return owner != nullptr ? owner->getName() + name : name;
}

// With name "P(1).x" and prefixLength 4, ".x" remains, so any separator must stay in the
// remainder. A second call cuts from the already shortened name. The process is kept as a plain
// pointer and must outlive its use by getName.
void Variable::setOwner(const Process* process, size_t prefixLength)
{
    name.erase(0, prefixLength);
    owner = process;
}

void Variable::print(std::ostream& os) const
{
    os << index << ":unknown" << std::endl;
}

// A value outside the range leaves the old one in place without notice. Kinds that do not override
// setValue raise Bug here, which is why ConstantVariable overrides assign.
void Variable::assign(PublicState* state, int32_t value)
{
    setValue(state, value);
}

void Variable::assignDouble(PublicState* state, double value)
{
    setDoubleValue(state, value);
}

// ---- Constants ----------------------------------------------------------------------------------

ConstantVariable::ConstantVariable(int32_t value, bool constant) : Variable("", value, value, value, constant) {}

int32_t ConstantVariable::getValue(PublicState*)
{
    return initialValue;
}

void ConstantVariable::print(std::ostream& os) const
{
    os << index << ":const:" << initialValue;
}

// initialValue is what getValue returns, so writing it changes the constant. The bounds move along
// to keep the range at exactly this one value.
void ConstantVariable::assign(PublicState*, int32_t value)
{
    initialValue = value;
    lowerBound = value;
    upperBound = value;
}

namespace {
uint64_t& readsOfSpawnConstants()
{
    static uint64_t count = 0;
    return count;
}
}  // namespace

uint64_t spawnConstantReads()
{
    return readsOfSpawnConstants();
}

// Evaluation and the inherited getDoubleValue both arrive here, so each of them counts once.
// getInitialValue does not pass through here and leaves the count alone.
int32_t SpawnConstant::getValue(PublicState*)
{
    ++readsOfSpawnConstants();
    return initialValue;
}

ConstantFPVariable::ConstantFPVariable(double value) : Variable("", 0, 0, 0, true), value(value) {}

// Answers the integer field, which the constructor sets to 0, and not the truncated double: a
// constant 2.7 reads as 0 here and as 2.7 through getDoubleValue.
int32_t ConstantFPVariable::getValue(PublicState*)
{
    return initialValue;
}

double ConstantFPVariable::getDoubleValue(PublicState*)
{
    return value;
}

void ConstantFPVariable::print(std::ostream& os) const
{
    os << "const:" << value;
}

// Overridden because the inherited path leads through setDoubleValue to setValue, which raises Bug
// for constants.
void ConstantFPVariable::assignDouble(PublicState*, double v)
{
    value = v;
}

int32_t SpawnFPConstant::getValue(PublicState*)
{
    ++readsOfSpawnConstants();
    return initialValue;
}

double SpawnFPConstant::getDoubleValue(PublicState*)
{
    ++readsOfSpawnConstants();
    return value;
}

// ---- Clocks -------------------------------------------------------------------------------------

ClockVariable::ClockVariable(const std::string& name, int32_t clockNumber, double initialClockValue)
    : Variable(name, 0, 0, 0x3fffffff, true), clockNumber(clockNumber), initialClockValue(initialClockValue)
{}

// The number identifies the clock and does not change with the state; the time on the clock comes
// only from getDoubleValue.
int32_t ClockVariable::getValue(PublicState*)
{
    return clockNumber;
}

double ClockVariable::getDoubleValue(PublicState* state)
{
    double value;
    state->getClockValue(static_cast<uint32_t>(clockNumber), value);
    return value;
}

bool ClockVariable::setValue(PublicState* state, int32_t value)
{
    if (value < 0) {
        return false;
    }
    state->resetClock(static_cast<uint32_t>(clockNumber), value);
    return true;
}

// Overrides the truncating default so that a fraction such as 2.5 reaches the state whole. Unlike
// setValue, it has no test for negative values.
bool ClockVariable::setDoubleValue(PublicState* state, double value)
{
    state->setClockValue(static_cast<uint32_t>(clockNumber), value);
    return true;
}

void ClockVariable::print(std::ostream& os) const
{
    os << index << ":clock:" << clockNumber << ":" << getName();
}

// ---- Integers in states -------------------------------------------------------------------------

StateVariable::StateVariable(const std::string& name, int32_t lower, int32_t upper, int32_t initialValue,
                             uint64_t position)
    : Variable(name, initialValue, lower, upper, false), position(position)
{}

// as_const selects the read-only form of getVariables. Dropping it would read through the writable
// form, as WorkingVariable does, and show this transition's own writes where updates are deferred.
int32_t StateVariable::getValue(PublicState* state)
{
    return std::as_const(*state).getVariables()[position];
}

// The range is tested before the writable array is requested, so a refused value does not touch
// the state.
bool StateVariable::setValue(PublicState* state, int32_t value)
{
    if (value < lowerBound || value > upperBound) {
        return false;
    }
    state->getVariables()[position] = value;
    return true;
}

int32_t WorkingVariable::getValue(PublicState* state)
{
    // The writable form is where this evaluation's writes went.
    return state->getVariables()[getPosition()];
}

void StateVariable::print(std::ostream& os) const
{
    os << index << ":var:" << lowerBound << ":" << upperBound << ":" << initialValue << ":" << position << ":"
       << getName();
}

StateMetaVariable::StateMetaVariable(const std::string& name, int32_t lower, int32_t upper, int32_t initialValue,
                                     uint64_t position)
    : Variable(name, initialValue, lower, upper, false), position(position)
{}

// Reads and writes use the same call on the state, without the read-only form that
// StateVariable::getValue asks for.
int32_t StateMetaVariable::getValue(PublicState* state)
{
    return state->getMetaVariables()[position];
}

bool StateMetaVariable::setValue(PublicState* state, int32_t value)
{
    if (value < lowerBound || value > upperBound) {
        return false;
    }
    state->getMetaVariables()[position] = value;
    return true;
}

void StateMetaVariable::print(std::ostream& os) const
{
    os << index << ":meta:" << lowerBound << ":" << upperBound << ":" << initialValue << ":" << position << ":"
       << getName();
}

// ---- Doubles in states --------------------------------------------------------------------------

FPVariable::FPVariable(const std::string& name, uint64_t position, double initialValue)
    : Variable(name, 0, 0, 0, false), position(position), initialDouble(initialValue)
{}

// A decorator that follows only the integer and clock effects of a step shows no floating-point
// values of its own: there a read gives 0 and a write is dropped, as the wrapped state must not
// change.
int32_t FPVariable::getValue(PublicState* state)
{
    const double* doubles = std::as_const(*state).getDoubles();
    return doubleToInt32(doubles != nullptr ? doubles[position] : 0.0);
}

double FPVariable::getDoubleValue(PublicState* state)
{
    const double* doubles = std::as_const(*state).getDoubles();
    return doubles != nullptr ? doubles[position] : 0.0;
}

// A dropped write still answers true, so callers do not take it for a value out of range. The 0
// bounds given to Variable are not consulted, as doubles have no range here.
bool FPVariable::setValue(PublicState* state, int32_t value)
{
    if (double* doubles = state->getDoubles()) {
        doubles[position] = value;
    }
    return true;
}

// Stores the double as it is, NaN and fractions included, where the inherited version would
// truncate or refuse it.
bool FPVariable::setDoubleValue(PublicState* state, double value)
{
    if (double* doubles = state->getDoubles()) {
        doubles[position] = value;
    }
    return true;
}

void FPVariable::print(std::ostream& os) const
{
    os << index << ":fpvar:" << initialDouble << ":" << position << ":" << getName();
}

// ---- Bits ---------------------------------------------------------------------------------------

namespace {
// Only the low five bits of the element number count: element 37 gives bit 5, mask 32. Which word
// holds it is decided by position, which the caller supplies separately. The shift is unsigned so
// that bit 31 is usable.
uint32_t bitMask(int32_t bit)
{
    return 1u << (static_cast<uint32_t>(bit) & 31u);
}

// With word 10 and mask 4, any non-zero value gives 14, and 0 then gives 10 again.
void setBitIn(int32_t& word, uint32_t mask, int32_t value)
{
    const uint32_t w = static_cast<uint32_t>(word);
    word = static_cast<int32_t>(value != 0 ? (w | mask) : (w & ~mask));
}
}  // namespace

StateBitVariable::StateBitVariable(const std::string& name, int32_t bit, int32_t initialBit, uint64_t position)
    : Variable(name, initialBit, 0, 1, false), mask(bitMask(bit)), position(position)
{}

// The masked word is reduced to 0 or 1, so that the result does not depend on which bit the
// element occupies.
int32_t StateBitVariable::getValue(PublicState* state)
{
    return (static_cast<uint32_t>(state->getVariables()[position]) & mask) != 0 ? 1 : 0;
}

// No value is refused, although the declared range is 0..1: storing 5 sets the bit, and it reads
// back as 1.
bool StateBitVariable::setValue(PublicState* state, int32_t value)
{
    setBitIn(state->getVariables()[position], mask, value);
    return true;
}

void StateBitVariable::print(std::ostream& os) const
{
    os << index << ":var:0:1:" << initialValue << ":" << position << ":" << getName();
}

StateMetaBitVariable::StateMetaBitVariable(const std::string& name, int32_t bit, int32_t initialBit,
                                           uint64_t position)
    : Variable(name, initialBit, 0, 1, false), mask(bitMask(bit)), position(position)
{}

int32_t StateMetaBitVariable::getValue(PublicState* state)
{
    return (static_cast<uint32_t>(state->getMetaVariables()[position]) & mask) != 0 ? 1 : 0;
}

bool StateMetaBitVariable::setValue(PublicState* state, int32_t value)
{
    setBitIn(state->getMetaVariables()[position], mask, value);
    return true;
}

void StateMetaBitVariable::print(std::ostream& os) const
{
    os << index << ":meta:0:1:" << initialValue << ":" << position << ":" << getName();
}

// ---- Locations ----------------------------------------------------------------------------------

LocationVariable::LocationVariable(const std::string& name, int32_t processNumber, Location* location)
    : Variable(name, 0, 0, 1, false)
{
    // These fields belong to Variable, whose constructor does not take them. Filling them here is
    // what makes getTestedProcess differ from -1 for this kind.
    testedProcess = processNumber;
    testedLocation = location;
}

// Locations are compared by address, so testedLocation must be the very object the state refers
// to. There is no setValue here: storing to a location test raises Bug.
int32_t LocationVariable::getValue(PublicState* state)
{
    return state->getLocation(static_cast<uint32_t>(testedProcess)) == testedLocation ? 1 : 0;
}

void LocationVariable::print(std::ostream& os) const
{
    os << index << ":location:";
    // Urgent is tested first and wins if both hold; with neither, the field stays empty, as in
    // "12:location::name". testedLocation must not be null here.
    if (testedLocation->isUrgent()) {
        os << "urgent";
    } else if (testedLocation->isCommitted()) {
        os << "committed";
    }
    os << ":" << getName();
}

// ---- Values kept in the variable ----------------------------------------------------------------

SystemMetaVariable::SystemMetaVariable(const std::string& name, int32_t lower, int32_t upper, int32_t initialValue)
    : Variable(name, initialValue, lower, upper, false), current(initialValue)
{}

int32_t SystemMetaVariable::getValue(PublicState*)
{
    return current;
}

// The value lives outside the states, so going back to an earlier state does not bring back an
// earlier value.
bool SystemMetaVariable::setValue(PublicState*, int32_t value)
{
    if (value < lowerBound || value > upperBound) {
        return false;
    }
    current = value;
    return true;
}

void SystemMetaVariable::print(std::ostream& os) const
{
    os << index << ":sys_meta:" << lowerBound << ":" << upperBound << ":" << getName();
}

SystemMetaFPVariable::SystemMetaFPVariable(const std::string& name, double initialValue)
    : Variable(name, 0, 0, 0, false), current(initialValue), initialDouble(initialValue)
{}

int32_t SystemMetaFPVariable::getValue(PublicState*)
{
    return doubleToInt32(current);
}

double SystemMetaFPVariable::getDoubleValue(PublicState*)
{
    return current;
}

// There is no range to check, so every value is stored. initialDouble is left alone and stays
// available for starting over.
bool SystemMetaFPVariable::setValue(PublicState*, int32_t value)
{
    current = value;
    return true;
}

bool SystemMetaFPVariable::setDoubleValue(PublicState*, double value)
{
    current = value;
    return true;
}

// Prints the current value, not the initial one as FPVariable does, so the line depends on what
// has been stored by then.
void SystemMetaFPVariable::print(std::ostream& os) const
{
    os << index << ":sys_meta_fpvar:" << current << ":" << getName();
}

// ---- Increment ----------------------------------------------------------------------------------

IncrementVariable::IncrementVariable(const base::RefPtr<Variable>& variable) : variable(variable)
{
    // The index is copied at construction, so the variable must have received it through setIndex
    // before. It goes in both sets because add reads the variable and then writes it.
    reads.insert(static_cast<uint32_t>(variable->getIndex()));
    writes.insert(static_cast<uint32_t>(variable->getIndex()));
}

void IncrementVariable::accept(ExpressionVisitor&) {}

// The answer of add is ignored: a StateVariable with upper bound 5 that holds 5 stays at 5.
int32_t IncrementVariable::evaluate(PublicState* state)
{
    variable->add(state, 1);
    return 0;
}
