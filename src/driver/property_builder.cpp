/*
 * Turns query text into typed property records for a loaded model. The parse methods empty the
 * list and hand the builder to the query parser, which calls back into it: property pops a
 * finished expression, checks it and appends a record, and typeProperty fills in that record's
 * type. Rejected queries show up as exceptions or as errors in the model, not in the list. While
 * stored queries are parsed, storedQueries is set and addPosition maps rendered lines back to the
 * document.
 */
#include "driver/property_builder.h"

#include <stdexcept>
#include <string>

#include "frontend/builder.h"
#include "frontend/parser.h"
#include "language/nesting.h"
#include "language/node_kind.h"
#include "runtime/channels.h"

using namespace ZOLT;

namespace {

// The property type of a query's top node, or -1 when the node is no property.
int32_t propertyTypeOf(node_kind_t kind)
{
    switch (kind) {
    case ALWAYS_GLOBALLY: return PROPERTY_INVARIANCE;
    case EXISTS_EVENTUALLY: return PROPERTY_REACHABILITY;
    case EXISTS_GLOBALLY: return PROPERTY_POSSIBLY_ALWAYS;
    case ALWAYS_EVENTUALLY: return PROPERTY_ALWAYS_EVENTUALLY;
    case LEADS_TO: return PROPERTY_LEADS_TO;
    case ROBUST_ALWAYS_GLOBALLY: return PROPERTY_ROBUST_INVARIANCE;
    case ROBUST_EXISTS_EVENTUALLY: return PROPERTY_ROBUST_REACHABILITY;
    case PROBABILITY_BOX_AT_LEAST: return PROPERTY_PROBABILITY_BOX_TEST;
    case PROBABILITY_DIAMOND_AT_LEAST: return PROPERTY_PROBABILITY_DIAMOND_TEST;
    case PROBABILITY_BOX_ESTIMATE: return PROPERTY_PROBABILITY_BOX_ESTIMATE;
    case PROBABILITY_DIAMOND_ESTIMATE: return PROPERTY_PROBABILITY_DIAMOND_ESTIMATE;
    case PROBABILITY_COMPARE: return PROPERTY_PROBABILITY_COMPARE;
    case EXPECTED_VALUE: return PROPERTY_EXPECTED_VALUE;
    case SIMULATE: return PROPERTY_SIMULATE;
    case SIMULATE_ACCEPTING: return PROPERTY_SIMULATE_ACCEPTING;
    case MITL_FORMULA: return PROPERTY_MITL;
    case SUPREMUM: return PROPERTY_SUPREMUM;
    case INFIMUM: return PROPERTY_INFIMUM;
    // Both scenario forms share one type; prepareProperty tells them apart again by the kind of
    // the top node.
    case SCENARIO:
    case OBSERVER_LEADS_TO: return PROPERTY_SCENARIO;
    default: return -1;
    }
}

} // namespace

bool containsDeadlock(const expression_t& expression)
{
    return anySubexpression(expression, [](const expression_t& x) { return x.getKind() == DEADLOCK; });
}

PropertyBuilder::PropertyBuilder(TimedAutomataSystem* model)
    : StatementBuilder(model), model(model), checker(std::make_unique<TypeChecker>(*model, TypeChecker::CheckedSystem{}))
{}

PropertyBuilder::~PropertyBuilder()
{
    properties.clear();
}

int PropertyBuilder::parse(const char* text)
{
    properties.clear();
    return runQueryParserOnText(text, this);
}

int PropertyBuilder::parseFile(std::FILE* file)
{
    properties.clear();
    return runQueryParserOnFile(file, this);
}

int PropertyBuilder::parseStored(QueryList& stored)
{
    const char* text = stored.renderQueryText();
    // No text means no queries: the list is still emptied, so that records of an earlier call do
    // not linger.
    if (text == nullptr) {
        properties.clear();
        return 0;
    }
    storedQueries = &stored;
    // Refers to the member storedQueries itself and nulls it once parse has returned or thrown.
    // Left set, it would make a later parse of plain text map its lines through this list.
    struct Done
    {
        const QueryList*& list;
        ~Done() { list = nullptr; }
    } done{storedQueries};
    return parse(text);
}

void PropertyBuilder::addPosition(uint32_t position, int32_t offset, int32_t line, const std::string& path)
{
    // A position that already names a path is kept as it is; only pathless lines count as lines of
    // the rendered text. The offset is passed on unchanged either way.
    if (storedQueries == nullptr || !path.empty()) {
        StatementBuilder::addPosition(position, offset, line, path);
        return;
    }
    QueryList::Place place = storedQueries->placeOfRenderedLine(line);
    StatementBuilder::addPosition(position, offset, place.line, std::move(place.path));
}

void PropertyBuilder::property()
{
    expression_t expression = popFragment();
    checker->validateQuery(expression);
    // Asks the model, not this query alone, so errors recorded earlier also leave this query
    // without a record.
    if (model->errorsPresent()) {
        return;
    }

    const node_kind_t kind = expression.getKind();
    if (model->hasPriorities() || model->clockGuardOnBroadcastReceive) {
        if (kind == ROBUST_EXISTS_EVENTUALLY || kind == ROBUST_ALWAYS_GLOBALLY || kind == SCENARIO ||
            kind == OBSERVER_LEADS_TO) {
            throw TypeException("$Cannot_handle_this_formula_for_models_with_priorities_or_guarded_broadcast_receivers");
        }
        if (containsDeadlock(expression)) {
            throw TypeException(
                "$Cannot_handle_deadlock_predicate_for_models_with_priorities_or_guarded_broadcast_receivers");
        }
    }
    // Past this point deadlock is accepted only below EXISTS_EVENTUALLY or ALWAYS_GLOBALLY; a
    // LEADS_TO query that holds it anywhere throws.
    if (kind != EXISTS_EVENTUALLY && kind != ALWAYS_GLOBALLY && containsDeadlock(expression)) {
        throw TypeException("$Cannot_handle_this_deadlock_predicate");
    }
    if (!model->getDynamicTemplates().empty() && !isStatisticalQueryKind(kind)) {
        throw TypeException("Dynamic templates are only supported for SMC queries");
    }

    PropertyRecord record;
    record.line = model->findPosition(static_cast<uint32_t>(position.start)).line;
    record.number = static_cast<int32_t>(properties.size());
    record.type = 0;
    record.formula = expression;
    // Must come before typeProperty, which writes the type into the last record of the list.
    properties.push_back(record);
    typeProperty(expression);
}

void PropertyBuilder::typeProperty(const expression_t& expression)
{
    const int32_t type = propertyTypeOf(expression.getKind());
    if (type < 0) {
        // The record stays with type 0; the error ends the run before any job is made.
        throw TypeException("$Invalid_property_type");
    }
    properties.back().type = type;
    // Relies on the numeric order of the property types: a type placed between these two gets the
    // same restrictions.
    if (type >= PROPERTY_PROBABILITY_BOX_TEST && type <= PROPERTY_SIMULATE_ACCEPTING) {
        if (model->hasPriorities()) {
            throw TypeException("Priorities are not supported");
        }
        for (const ChannelInfo& channel : channelRegistry()) {
            if (!channel.broadcast) {
                throw TypeException("All channels must be broadcast");
            }
        }
    }
    // Statistical types with priorities have already thrown above, so this catches the remaining
    // types.
    if (model->syncMode == 2 && model->hasPriorities()) {
        throw TypeException("CSP synchronization is not implemented with priorities.");
    }
}

void PropertyBuilder::scenario(const char* name)
{
    // Only looks the name up and checks its kind; nothing is kept.
    binding_t symbol;
    if (!resolve(name, symbol)) {
        throw std::runtime_error(std::string("$No_such_scenario: ") + name);
    }
    if (symbol.getType().getKind() != LSC_INSTANCE) {
        throw std::runtime_error("$Not_a_LSC_template: " + symbol.getName());
    }
}

variable_t* PropertyBuilder::addVariable(type_t, const char*, expression_t)
{
    throw NotSupportedException("addVariable is not supported");
}

bool PropertyBuilder::addFunction(type_t, const char*)
{
    throw NotSupportedException("addFunction is not supported");
}
