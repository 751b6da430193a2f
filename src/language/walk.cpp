/*
 * Two jobs share these functions: walking a parsed model with a visitor, and writing its
 * declarations back as model text. visitSystem drives the walk and calls visitDeclarations for the
 * global frame and, through walkTemplate, for the frame of each template it enters. A symbol's
 * type decides which class its untyped record is cast to, so the two must agree. On the text side,
 * declarationsText joins four section writers, which build on variableText, functionText and
 * type_t::toDeclaration. The text functions take const references and return new strings, so they
 * can be called on their own and in any order.
 */
#include "language/walk.h"

#include "language/statement.h"

namespace ZOLT {

// --- Default visits ----------------------------------------------------------------

void SystemVisitor::enterSystem(TimedAutomataSystem&) {}
void SystemVisitor::leaveSystem(TimedAutomataSystem&) {}
void SystemVisitor::visitVariable(variable_t&) {}
bool SystemVisitor::enterTemplate(template_t&) { return true; }
void SystemVisitor::leaveTemplate(template_t&) {}
void SystemVisitor::visitLocation(location_t&) {}
void SystemVisitor::visitEdge(edge_t&) {}
void SystemVisitor::visitInstance(instance_t&) {}
void SystemVisitor::visitProcess(instance_t&) {}
void SystemVisitor::visitFunction(function_t&) {}
void SystemVisitor::visitTypeDef(binding_t) {}
void SystemVisitor::visitIODecl(iodecl_t&) {}
void SystemVisitor::visitProgressMeasure(progress_t&) {}
void SystemVisitor::visitGanttChart(gantt_t&) {}
void SystemVisitor::visitInstanceLine(instance_line_t&) {}
void SystemVisitor::visitMessage(message_t&) {}
void SystemVisitor::visitCondition(condition_t&) {}
void SystemVisitor::visitUpdate(update_t&) {}

// --- The walk ----------------------------------------------------------------------

namespace {

// Expects a type already passed through unwrapArrays. RECORD is compared with getKind, which does
// not look through prefixes, so a raw const record would be refused while a raw const int would be
// accepted by isKind.
bool isVariableType(const type_t& t)
{
    return t.isKind(INT) || t.isKind(DOUBLE) || t.isKind(BOOL) || t.isKind(CLOCK) ||
           t.isKind(CHANNEL) || t.isKind(SCALAR) || t.getKind() == RECORD;
}

void walkTemplate(template_t& t, SystemVisitor& visitor)
{
    // A refusal skips leaveTemplate as well, so a visitor that returns false must itself undo
    // whatever its enterTemplate set up.
    if (!visitor.enterTemplate(t)) {
        return;
    }
    visitor.visitDeclarations(t.declarations.frame);
    for (edge_t& edge : t.edges) {
        visitor.visitEdge(edge);
    }
    for (message_t& message : t.messages) {
        visitor.visitMessage(message);
    }
    for (update_t& update : t.updates) {
        visitor.visitUpdate(update);
    }
    for (condition_t& condition : t.conditions) {
        visitor.visitCondition(condition);
    }
    visitor.leaveTemplate(t);
}

} // namespace

void SystemVisitor::visitDeclarations(scope_t frame)
{
    // By index, so that a visitor may add symbols to the frame while it is walked.
    for (size_t i = 0; i < sizeOf(frame); ++i) {
        binding_t symbol = frame[i];
        type_t type = symbol.getType();
        // Tested before the record is fetched, so a type definition is reported whether or not its
        // symbol has one.
        if (type.getKind() == TYPEDEF) {
            visitTypeDef(symbol);
            continue;
        }
        // The pointer carries no type information. The kind of the symbol's type alone picks the
        // cast below, so whoever attaches a record must attach the class that belongs to that
        // kind.
        void* record = symbol.getData();
        if (record == nullptr) {
            continue;   // parameters and other symbols without a record
        }
        // Arrays are classified by their innermost element: for int[0,5] a[2][3] both ARRAY nodes
        // and the RANGE are removed, INT is left, and the whole array goes to visitVariable once.
        type_t element = type.unwrapArrays();
        if (isVariableType(element)) {
            visitVariable(*static_cast<variable_t*>(record));
        } else if (element.isKind(LOCATION)) {
            visitLocation(*static_cast<location_t*>(record));
        } else if (element.isKind(FUNCTION)) {
            visitFunction(*static_cast<function_t*>(record));
        } else if (element.isKind(INSTANCE_LINE)) {
            visitInstanceLine(*static_cast<instance_line_t*>(record));
        }
    }
}

void visitSystem(TimedAutomataSystem& system, SystemVisitor& visitor)
{
    visitor.enterSystem(system);
    declarations_t& globals = system.getGlobals();
    visitor.visitDeclarations(globals.frame);
    for (template_t& t : system.getTemplates()) {
        walkTemplate(t, visitor);
    }
    // This list holds pointers that are dereferenced directly, so it must contain no null entry.
    for (template_t* t : system.getDynamicTemplates()) {
        walkTemplate(*t, visitor);
    }
    // A second pass over the global frame. visitDeclarations passes over processes and instances
    // without a visit; here they follow the templates, so a visitor can use what it gathered from
    // those.
    scope_t frame = globals.frame;
    for (size_t i = 0; i < sizeOf(frame); ++i) {
        binding_t symbol = frame[i];
        void* record = symbol.getData();
        if (record == nullptr) {
            continue;
        }
        type_t type = symbol.getType().unwrapArrays();
        // Processes, process sets and both instance kinds share the record class instance_t; only
        // the visit differs. Arrays were removed above, so an array of them gets a single visit.
        if (type.isKind(PROCESS) || type.isKind(PROCESS_SET)) {
            visitor.visitProcess(*static_cast<instance_t*>(record));
        } else if (type.isKind(INSTANCE) || type.isKind(LSC_INSTANCE)) {
            visitor.visitInstance(*static_cast<instance_t*>(record));
        }
    }
    for (iodecl_t& decl : globals.ioDeclarations) {
        visitor.visitIODecl(decl);
    }
    for (progress_t& progress : globals.progressMeasures) {
        visitor.visitProgressMeasure(progress);
    }
    for (gantt_t& chart : globals.ganttCharts) {
        visitor.visitGanttChart(chart);
    }
    visitor.leaveSystem(system);
}

// --- Model text --------------------------------------------------------------------

namespace {

// Looks at the outermost node only. A record whose fields are all constant therefore counts as a
// variable here, although type_t::isConstant accepts it. constantsText and variablesText use this
// test in opposite senses, which keeps a declaration from appearing in both sections.
bool isConstantDeclaration(const variable_t& variable)
{
    return variable.symbol.getType().getKind() == CONSTANT;
}

// An initialiser as a declaration writes it: a list of elements (of an array or a
// record, possibly nested) in braces, any other expression as its text. A record
// initialiser's type is a record of the field names it was written with; the names
// are written back, because fields are matched by name, not by position.
std::string initialiserText(const expression_t& initialiser)
{
    if (initialiser.empty() || initialiser.getKind() != LIST) {
        return initialiser.toString(false);
    }
    const type_t type = initialiser.getType();
    // Zero for anything but a record, so field names are not looked up for the elements of an
    // array.
    const size_t named = type.isKind(RECORD) ? type.getFieldCount() : 0;
    std::string text = "{";
    for (size_t i = 0; i < initialiser.getSize(); ++i) {
        if (i > 0) {
            text += ", ";
        }
        // The bound protects getFieldName when the list is longer than the record type. An element
        // with an empty name is written bare: values 1 and 2 with names "x" and "" give {x: 1, 2}.
        if (i < named && !type.getFieldName(i).empty()) {
            text += type.getFieldName(i) + ": ";
        }
        // Recursion handles nested lists, so a two by two array comes out as {{1, 2}, {3, 4}}.
        text += initialiserText(initialiser[i]);
    }
    return text + "}";
}

// A channel of a priority group; the empty channel stands for the default group.
std::string priorityChannelText(const expression_t& channel)
{
    std::string text = channel.toString(false);
    return text.empty() ? std::string("default") : text;
}

// Drops a trailing ", " left by a joined list.
void dropSeparator(std::string& text)
{
    // The size test comes first because size() - 2 would wrap around for shorter text. "a, b, "
    // becomes "a, b"; text without the trailing separator, including empty text, is left alone.
    if (text.size() >= 2 && text.compare(text.size() - 2, 2, ", ") == 0) {
        text.erase(text.size() - 2);
    }
}

} // namespace

std::string declarationsText(const declarations_t& declarations, bool skipFirstVariable)
{
    // The separating breaks are added even around empty sections, so declarations with nothing in
    // them give three line breaks, not an empty string.
    return constantsText(declarations) + "\n" + typeDefinitionsText(declarations.frame) + "\n" +
           variablesText(declarations, skipFirstVariable) + "\n" + functionsText(declarations);
}

std::string constantsText(const declarations_t& declarations)
{
    if (declarations.variables.empty()) {
        return {};
    }
    std::string text = "// constants\n";
    for (const variable_t& variable : declarations.variables) {
        if (isConstantDeclaration(variable)) {
            text += variableText(variable) + ";\n";
        }
    }
    return text;
}

std::string typeDefinitionsText(const scope_t& frame)
{
    std::string text;
    for (size_t i = 0; i < sizeOf(frame); ++i) {
        type_t type = frame[i].getType();
        if (type.getKind() == TYPEDEF) {
            // The heading is added with the first type definition found, so a frame without one
            // gives an empty string.
            if (text.empty()) {
                text = "// type definitions\n";
            }
            // The TYPEDEF node holds its own name, so the symbol's name is not needed here: the
            // line reads, for example, typedef int[0,5] id_t;
            text += type.toDeclaration() + ";\n";
        }
    }
    return text;
}

std::string variablesText(const declarations_t& declarations, bool skipFirstVariable)
{
    auto it = declarations.variables.begin();
    // The skip goes by position, not by type or name, so the caller must know what comes first.
    // The end test keeps an empty list from being advanced past its end.
    if (skipFirstVariable && it != declarations.variables.end()) {
        ++it;
    }
    if (it == declarations.variables.end()) {
        return {};
    }
    std::string text = "// variables\n";
    for (; it != declarations.variables.end(); ++it) {
        if (!isConstantDeclaration(*it)) {
            text += variableText(*it) + ";\n";
        }
    }
    return text;
}

std::string functionsText(const declarations_t& declarations)
{
    if (declarations.functions.empty()) {
        return {};
    }
    std::string text = "// functions\n";
    for (const function_t& function : declarations.functions) {
        text += functionText(function) + "\n\n";
    }
    return text;
}

std::string variableText(const variable_t& variable)
{
    // The name goes between the element type and the sizes: int[0,5] a[2][3].
    std::string text = variable.symbol.getType().toDeclaration(variable.symbol.getName());
    // An empty expression means the declaration had no initialiser, and then no equals sign is
    // written.
    if (!variable.initialiser.empty()) {
        text += " = " + initialiserText(variable.initialiser);
    }
    return text;
}

std::string functionText(const function_t& function)
{
    const std::string indent = "    ";
    type_t type = function.symbol.getType();
    // Child 0 of a function type is the result and the parameters start at child 1. Children int,
    // int labelled a and bool labelled b give "int f(int a, bool b)" for a function f; a type
    // without children is written as void.
    std::string text = (type.getSize() > 0 ? type.getChild(0).toDeclaration() : std::string("void")) +
                       " " + function.symbol.getName() + "(";
    std::string parameters;
    for (size_t i = 1; i < type.getSize(); ++i) {
        // A child without a label has no name to declare and is left out of the list.
        if (!type.getLabel(i).empty()) {
            parameters += type.getChild(i).toDeclaration(type.getLabel(i)) + ", ";
        }
    }
    dropSeparator(parameters);
    text += parameters + ")\n{\n";
    if (function.body != nullptr) {
        // The body declares every local in the block that holds it (the loop variable of
        // a ranged loop in the loop's head), so that initialisers run where they were
        // written.
        text += function.body->toString(indent);
    } else {
        // Without a body there are no statements to write, so the braces hold just the recorded
        // locals, one per line.
        for (const variable_t& local : function.localVariables) {
            text += indent + variableText(local) + ";\n";
        }
    }
    text += "}";
    return text;
}

namespace {

// The first count parameters of the scope as declared, joined by ", ".
std::string parameterListText(const scope_t& parameters, size_t count)
{
    std::string text;
    // Both limits apply, so a count beyond the end of the scope is cut to its size: count 2 of
    // three parameters writes the first two, count 5 writes all three.
    for (size_t i = 0; i < count && i < sizeOf(parameters); ++i) {
        binding_t parameter = parameters[i];
        text += parameter.getType().toDeclaration(parameter.getName()) + ", ";
    }
    dropSeparator(text);
    return text;
}

} // namespace

std::string parametersText(const template_t& templ)
{
    return parameterListText(templ.parameters, sizeOf(templ.parameters));
}

std::string freeParametersText(const instance_t& instance)
{
    return parameterListText(instance.parameters, instance.freeCount);
}

std::string instanceArgumentsText(const instance_t& instance)
{
    std::string text;
    // Iterating over the parameters, not the bindings, gives the arguments in parameter order.
    // Unbound parameters are skipped: with a free, b bound to 1 and c bound to 2, the text is "1,
    // 2".
    for (size_t i = 0; i < sizeOf(instance.parameters); ++i) {
        auto it = instance.bindings.find(instance.parameters[i]);
        if (it != instance.bindings.end()) {
            text += it->second.toString(false) + ", ";
        }
    }
    dropSeparator(text);
    return text;
}

std::string chanPriorityText(const chan_priority_t& priority)
{
    std::string text = "chan priority " + priorityChannelText(priority.head);
    for (const chan_priority_t::entry_t& entry : priority.entries) {
        // Only '<' gets a space in front. Head a with entries (',', b) and ('<', c) grows from
        // "chan priority a" to "chan priority a, b" and then "chan priority a, b < c".
        if (entry.separator == '<') {
            text += " ";
        }
        text += static_cast<char>(entry.separator);
        text += " ";
        text += priorityChannelText(entry.channel);
    }
    return text;
}

} // namespace ZOLT
