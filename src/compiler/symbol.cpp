/*
 * Builds and searches the tree of declared names that the compiler lays out and resolves variables
 * in. `declare` turns a typed name into a node and recurses into whatever the type contains, while
 * function bodies are visited with the function's node as the visitor, so their locals become its
 * children. Siblings form an owning chain in declaration order, and code elsewhere relies on that
 * order. Look-ups go from a node outwards through its parents, using an index made on demand for
 * nodes with many children. Offsets are kept relative to the parent, so a parent must be placed
 * before its children.
 */
#include "compiler/symbol.h"

#include <iostream>
#include <utility>

using namespace ZOLT;

Symbol::~Symbol()
{
    // Siblings are chained through their `next` handles; letting go of them one after the
    // other keeps a long list of declarations from being destroyed by deep recursion.
    lastChild.release();
    base::RefPtr<Symbol> child = std::move(firstChild);
    while (child) {
        // `next` is moved out before the node is let go, so a node destroyed by the following
        // assignment no longer holds its sibling. Recursion then goes as deep as the tree, not as
        // far as the chain is long.
        base::RefPtr<Symbol> following = std::move(child->next);
        child = std::move(following);
    }
}

// The tree owns the new node and the caller gets a plain pointer. The look-up index needs no
// update here, since `findOwnChild` picks up children added after the last one it indexed.
Symbol* Symbol::addChild(const std::string& childName, const type_t& childType)
{
    base::RefPtr<Symbol> child(new Symbol());
    child->name = childName;
    child->type = childType;
    child->parent = this;
    if (lastChild) {
        lastChild->next = child;
    } else {
        firstChild = child;
    }
    lastChild = child;
    return child.get();
}

void Symbol::removeLastChild()
{
    if (!lastChild) {
        return;
    }
    // Nodes have no link to the sibling before them, so the new tail is found by walking from the
    // front. `previous` stays null when the removed child was the sole one.
    Symbol* previous = nullptr;
    for (Symbol* child = firstChild.get(); child != lastChild.get(); child = child->next.get()) {
        previous = child;
    }
    // The index may hold the child: it is made again at the next look-up.
    childIndex.reset();
    if (previous != nullptr) {
        previous->next.release();
        lastChild = previous;
    } else {
        firstChild.release();
        lastChild.release();
    }
}

// Returns null for a void type, which still gets a node, and for unsupported types, which do not;
// callers have to test the result. `record` is the front end's data for the name and may be null,
// in which case no initial value is taken.
Symbol* Symbol::declare(const std::string& declaredName, const type_t& declaredType, void* record)
{
    Symbol* node = nullptr;
    // A reference becomes two nodes: the outer one keeps the record and the flag, and its child
    // carries the type referred to.
    if (declaredType.isKind(REF)) {
        node = addChild(declaredName, declaredType);
        node->isReference = true;
        node->declare(declaredName, stripReference(declaredType), nullptr);
        node->data = record;
    } else if (declaredType.isIntegral() || declaredType.isKind(CLOCK) || declaredType.isKind(CHANNEL) ||
               declaredType.isKind(LOCATION) || declaredType.isKind(SCALAR) || declaredType.isKind(COST) ||
               declaredType.isKind(DOUBLE)) {
        node = addChild(declaredName, declaredType);
        node->data = record;
    } else if (declaredType.isKind(ARRAY)) {
        node = addChild(declaredName, declaredType);
        node->data = record;
        // One nameless child stands for the element type, whatever the array's length. An int
        // array of 3 by 2 therefore gives three nested nodes: outer array, inner array, int.
        node->declare("", declaredType.getQualifiedChild(), record);
    } else if (declaredType.isKind(RECORD)) {
        node = addChild(declaredName, declaredType);
        node->data = record;
        // A field takes the prefixes of its record: the fields of a constant record are
        // constants, those of a meta record meta variables.
        const size_t fields = declaredType.getFieldCount();
        for (size_t i = 0; i < fields; ++i) {
            // Fields get no record of their own, so the initialiser stays with the enclosing node.
            // The id is the field's position, which `findChild` can look up.
            Symbol* field = node->declare(declaredType.getFieldName(i), declaredType.getQualifiedChild(i), nullptr);
            if (field != nullptr) {
                field->id = static_cast<int32_t>(i);
            }
        }
    } else if (declaredType.isKind(PROCESS) || declaredType.isKind(PROCESS_SET)) {
        auto* instance = static_cast<instance_t*>(record);
        node = addChild(declaredName, declaredType);
        node->data = instance;
        if (instance == nullptr || instance->definingTemplate == nullptr) {
            return node;
        }
        Symbol* members = node;
        // Every free parameter adds one level of nesting: with two of them the members hang two
        // levels below the process node.
        for (uint64_t i = 0; i < instance->freeCount; ++i) {
            members = members->addChild(declaredName, declaredType);
            members->data = instance;
        }
        declareMembers(members, *instance, *instance->definingTemplate);
        return node;
    } else if (declaredType.isKind(FUNCTION)) {
        node = addChild(declaredName, declaredType);
        node->data = record;
        // Must come before the body is visited: `compileFunction` takes the first child to be the
        // return value and lays out the ones after it.
        node->declare("return value", declaredType.getChild(0), nullptr);
        auto* function = static_cast<function_t*>(record);
        if (function != nullptr && function->body != nullptr) {
            function->body->accept(node);
        }
    } else if (declaredType.isKind(VOID_TYPE)) {
        addChild(declaredName, declaredType);
        return nullptr;
    } else {
        return nullptr;
    }

    // The cast to `variable_t` depends on `hasValueStorage` being false for functions and
    // processes, whose `data` points to other kinds of record.
    if (node->data != nullptr && hasValueStorage(declaredType)) {
        node->hasValue = true;
        node->value = static_cast<variable_t*>(node->data)->initialiser;
    }
    return node;
}

void Symbol::declareScope(const scope_t& scope)
{
    const size_t count = scope.getSize();
    for (size_t i = 0; i < count; ++i) {
        binding_t s = scope[i];
        Symbol* node = declare(s.getName(), s.getType(), s.getData());
        if (node != nullptr) {
            // The id is the position in the scope, and the binding is what `find` compares. Both
            // are set after `declare`, so a node exists for a while with an empty symbol.
            node->id = static_cast<int32_t>(i);
            node->symbol = s;
        }
    }
}

// Parameters come first and take their value from the instance's bindings, replacing whatever
// `declare` read from the record. The template's own frame follows, from entry `freeCount` on:
// with 2, declaring starts at `frame[2]`. Ids refer to positions in the template's frame, with 0
// for a parameter not found there.
void Symbol::declareMembers(Symbol* members, instance_t& instance, template_t& templ)
{
    const scope_t& frame = templ.declarations.frame;
    const size_t parameterCount = instance.parameters.empty() ? 0 : instance.parameters.getSize();
    for (size_t i = 0; i < parameterCount; ++i) {
        binding_t p = instance.parameters[i];
        Symbol* node = members->declare(p.getName(), p.getType(), p.getData());
        if (node == nullptr) {
            continue;
        }
        const int32_t index = frame.indexOf(p);
        node->id = index < 0 ? 0 : index;
        node->symbol = p;
        node->isParameter = true;
        node->hasValue = true;
        node->value = instance.bindings[p];
    }
    const size_t own = static_cast<size_t>(templ.freeCount);
    for (size_t i = own; i < frame.getSize(); ++i) {
        binding_t s = frame[i];
        Symbol* node = members->declare(s.getName(), s.getType(), s.getData());
        if (node != nullptr) {
            node->id = static_cast<int32_t>(i);
            node->symbol = s;
            node->isParameter = false;
        }
    }
}

Symbol* Symbol::declareTemplate(template_t& templ)
{
    Symbol* node = addChild("", type_t::createProcess(templ.declarations.frame));
    // The template acts as its own instance. The cast comes before the conversion to an untyped
    // pointer because `data` of a process node is read back as `instance_t*`.
    node->data = static_cast<instance_t*>(&templ);
    declareMembers(node, templ, templ);
    return node;
}

// Nested blocks declare into this same node, so a function's locals are its direct children at
// whatever depth they appear. Equal names in different blocks stay apart because look-up compares
// bindings.
int32_t Symbol::visitBlockStatement(BlockStatement* stat)
{
    declareScope(stat->blockFrame);
    return AbstractStatementVisitor::visitBlockStatement(stat);
}

int32_t Symbol::visitIterationStatement(IterationStatement* stat)
{
    // With a null record the variable gets no initial value here; the loop's own code assigns the
    // lower bound.
    Symbol* node = declare(stat->symbol.getName(), stat->symbol.getType(), nullptr);
    if (node != nullptr) {
        node->symbol = stat->symbol;
        node->isLoopVariable = true;
    }
    if (stat->body != nullptr) {
        stat->body->accept(this);
    }
    return 0;
}

// The innermost scope wins, as the search moves to the parent just when a node has no matching
// child.
Symbol* Symbol::find(const binding_t& frontEndSymbol)
{
    for (Symbol* scope = this; scope != nullptr; scope = scope->parent) {
        if (Symbol* child = scope->findOwnChild(frontEndSymbol)) {
            return child;
        }
    }
    return nullptr;
}

namespace {

// Up to this many children a node's children are searched one by one.
constexpr size_t childrenSearchedInTurn = 16;

} // namespace

Symbol* Symbol::findOwnChild(const binding_t& frontEndSymbol)
{
    if (!childIndex) {
        size_t count = 0;
        Symbol* child = firstChild.get();
        for (; child != nullptr && count < childrenSearchedInTurn; child = child->next.get(), ++count) {
            if (child->symbol == frontEndSymbol) {
                return child;
            }
        }
        // A null `child` means the whole chain was searched, so nodes with up to 16 children do
        // without an index. A 17th child leads to one when the first 16 do not match.
        if (child == nullptr) {
            return nullptr;
        }
        childIndex = std::make_unique<ChildIndex>();
    }
    ChildIndex& index = *childIndex;
    // Indexing resumes behind the last child seen, so new children cost one step each and old ones
    // are not visited again.
    Symbol* next = index.lastIndexed != nullptr ? index.lastIndexed->next.get() : firstChild.get();
    for (; next != nullptr; next = next->next.get()) {
        next->ordinalInParent = index.ordinal++;
        // A symbol may be filled in after the node was indexed, so such children are kept aside
        // and compared directly at each look-up.
        if (next->symbol.empty()) {
            index.withoutSymbol.push_back(next);
        } else {
            index.bySymbol.emplace(next->symbol, next);
        }
        index.lastIndexed = next;
    }
    Symbol* found = nullptr;
    auto at = index.bySymbol.find(frontEndSymbol);
    if (at != index.bySymbol.end()) {
        found = at->second;
        if (found->symbol != frontEndSymbol) {
            // The child was given another symbol since: the index no longer holds.
            childIndex.reset();
            return findOwnChild(frontEndSymbol);
        }
    }
    for (Symbol* child : index.withoutSymbol) {
        // Comparing ordinals gives the earliest matching child, as a walk along the chain would.
        // The list is in chain order, so the first hit is enough.
        if (child->symbol == frontEndSymbol && (found == nullptr || child->ordinalInParent < found->ordinalInParent)) {
            found = child;
            break;
        }
    }
    return found;
}

Symbol* Symbol::findChild(int32_t childId)
{
    for (Symbol* child = firstChild.get(); child != nullptr; child = child->next.get()) {
        if (child->id == childId) {
            return child;
        }
    }
    return nullptr;
}

// With the parent at 10, position 13 is stored as 3, and `getOffset` adds up the chain to 13
// again. Moving a parent later moves everything below it.
void Symbol::setOffset(uint32_t position)
{
    offset = parent != nullptr ? position - parent->getOffset() : position;
}

uint32_t Symbol::getOffset() const
{
    uint32_t sum = 0;
    for (const Symbol* node = this; node != nullptr; node = node->parent) {
        sum += node->offset;
    }
    return sum;
}

void Symbol::print(std::string& indentation, std::ostream& out)
{
    out << indentation << "name: '" << name << "'" << ", array: " << lower << " to " << upper
        << ", size: " << size << ", offset: " << offset << ", ref: " << (isReference ? 1 : 0)
        << ", type: " << type.toString() << "\n";
    out.flush();
    indentation += "    ";
    for (Symbol* child = firstChild.get(); child != nullptr; child = child->next.get()) {
        // `print` lengthens the string it is given, so each child gets a copy; otherwise siblings
        // would be indented ever deeper.
        std::string copy = indentation;
        child->print(copy, out);
    }
}

void Symbol::print(std::string& indentation)
{
    print(indentation, std::cout);
}

void Symbol::printTree()
{
    Symbol* root = this;
    while (root->parent != nullptr) {
        root = root->parent;
    }
    std::string indentation;
    root->print(indentation);
}

// Prefixes are rebuilt around the stripped type, so a constant reference to int becomes a constant
// int. References inside array elements or record fields are left as they are.
type_t stripReference(const type_t& type)
{
    if (type.getKind() == REF) {
        return stripReference(type.getChild(0));
    }
    if (type.isPrefix()) {
        return type_t::createPrefix(stripReference(type.getChild(0)), type.getKind());
    }
    return type;
}

bool hasValueStorage(const type_t& type)
{
    switch (type.getKind()) {
    case CLOCK:
    case INT:
    case DOUBLE:
    case BOOL:
        return true;
    case PROCESS:
    case PROCESS_SET:
    case INSTANCE:
    case FUNCTION:
    case LSC_INSTANCE:
        return false;
    case RECORD:
        for (size_t i = 0; i < type.getSize(); ++i) {
            if (hasValueStorage(type.getChild(i))) {
                return true;
            }
        }
        return false;
    // Prefixes and arrays are judged by their first child: a constant array of int leads through
    // the array to int and gives true. A type without children gives false.
    default:
        return type.getSize() > 0 && hasValueStorage(type.getChild(0));
    }
}
