/*
 * Streams a trace model to a file as one XML document through libxml2's text writer. writeXMLTrace
 * opens the writer, builds the model and lets XMLTraceBuilder::write walk it part by part. The
 * methods for single parts come down to a few primitives that call the library, whose bytes return
 * through writeBytes into the requested file's stream. The flags failed and stopped are shared by
 * the primitives and turn later calls into no-ops, so the walking code needs no error checks. open
 * must succeed before anything is written, and close must run while the requested file still
 * exists.
 */
#include "driver/xml_trace_writer.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include "driver/xml_trace.h"
#include "frontend/xml_library.h"
#include "support/requested_file.h"

using ZOLT::xmlLibrary;

int xmlTraceCounter = 1;

namespace {

const xmlChar* xml(const char* text)
{
    return reinterpret_cast<const xmlChar*>(text);
}

// The result points into the string, so it is valid only while the string lives unchanged. The
// library reads up to the first null byte, which cuts off a text that contains one.
const xmlChar* xml(const std::string& text)
{
    return reinterpret_cast<const xmlChar*>(text.c_str());
}

}  // namespace

// Covers early returns and exceptions. After an explicit close the writer is null and this second
// call does nothing.
XMLTraceWriter::~XMLTraceWriter()
{
    close();
}

// libxml2 calls this when it empties its buffer, which can be long after the call that produced
// the bytes, or while the writer is being freed. The failure is therefore recorded in the object
// passed as context, besides the -1 for the library. A length of 0 succeeds without touching the
// stream; a short count, say 100 of 4096 bytes, is a failure.
int XMLTraceWriter::writeBytes(void* context, const char* buffer, int length)
{
    auto* self = static_cast<XMLTraceWriter*>(context);
    if (length > 0 &&
        std::fwrite(buffer, 1, static_cast<size_t>(length), self->file->stream()) != static_cast<size_t>(length)) {
        if (self->error == 0) {
            self->error = errno;
        }
        self->failed = true;
        return -1;
    }
    return length;
}

bool XMLTraceWriter::open(RequestedFile& requested)
{
    failed = false;
    stopped = false;
    error = 0;
    file = &requested;
    const bool opened = requested.open() != nullptr;
    // Saved at once, since the library and stdio calls below may change errno before it is
    // printed.
    const int openError = opened ? 0 : errno;
    if (opened) {
        // The file is closed by its owner, as the writer is done.
        xmlOutputBufferPtr out =
            xmlLibrary().outputBufferCreateIO(&XMLTraceWriter::writeBytes, nullptr, this, nullptr);
        if (out != nullptr) {
            // The text writer owns the buffer from here on and closes it when it is freed.
            writer = xmlLibrary().newTextWriter(out);
            if (writer == nullptr) {
                xmlLibrary().outputBufferClose(out);
            }
        }
        if (writer != nullptr && xmlLibrary().textWriterStartDocument(writer, nullptr, "UTF8", nullptr) < 0) {
            // Freeing the writer also closes the buffer it owns, so outputBufferClose must not
            // follow here.
            xmlLibrary().freeTextWriter(writer);
            writer = nullptr;
        }
    }
    if (writer == nullptr) {
        const std::string& name = requested.name();
        std::fputs("Somewhere something went terribly wrong in creating the XML Writer\n", stderr);
        std::fflush(stderr);
        std::fprintf(stderr, "Filename: %s\n", name.c_str());
        // Zero means that the file did open and the library part failed, so there is no system
        // error to explain.
        if (openError != 0) {
            std::fprintf(stderr, "Error opening %s: %s\n", name.c_str(), std::strerror(openError));
        }
        std::fflush(stderr);
        return false;
    }
    return true;
}

bool XMLTraceWriter::close()
{
    if (writer == nullptr) {
        return false;
    }
    if (!stopped) {
        check(xmlLibrary().textWriterFlush(writer));
    }
    // Freeing pushes out what is still buffered and can call writeBytes once more, so failed must
    // be read after this line, not before.
    xmlLibrary().freeTextWriter(writer);
    writer = nullptr;
    if (stopped) {
        return false;
    }
    // The failure goes into the file and not into the result: close still returns true, and the
    // caller learns of it when the file is finished.
    if (failed) {
        file->writeFailed(error);
    }
    return true;
}

void XMLTraceWriter::check(int result)
{
    // On success the library returns a byte count, which may be 0 while data is buffered, so only
    // negative values are errors.
    if (result < 0) {
        failed = true;
    }
}

// The answer is latched: once the request has said stop, it is not asked again. The function is
// tested first because calling an empty one throws std::bad_function_call.
bool XMLTraceWriter::halted()
{
    if (!stopped && stopRequest && stopRequest()) {
        stopped = true;
    }
    return failed || stopped;
}

// Must follow startElement, before any content or child is written. Later the start tag is closed,
// libxml2 returns an error, and the whole document counts as failed.
void XMLTraceWriter::writeAttribute(const char* name, const std::string& value)
{
    if (writer == nullptr || failed || stopped || value.empty()) {
        return;
    }
    check(xmlLibrary().textWriterWriteAttribute(writer, xml(name), xml(value)));
}

// The only primitive that polls the stop request; the others just read the flags. Elements open at
// the moment of a stop stay without an end tag, as endElement then does nothing.
void XMLTraceWriter::startElement(const char* name)
{
    if (writer == nullptr || halted()) {
        return;
    }
    check(xmlLibrary().textWriterStartElement(writer, xml(name)));
}

void XMLTraceWriter::endElement()
{
    if (writer == nullptr || failed || stopped) {
        return;
    }
    check(xmlLibrary().textWriterEndElement(writer));
}

// Unlike an attribute, an empty text is still written: an edge with an empty guard gets an empty
// guard element.
void XMLTraceWriter::writeTextElement(const char* name, const std::string& text)
{
    if (writer == nullptr || failed || stopped) {
        return;
    }
    check(xmlLibrary().textWriterWriteElement(writer, xml(name), xml(text)));
}

void XMLTraceWriter::writeCDATA(const std::string& text)
{
    if (writer == nullptr || failed || stopped) {
        return;
    }
    check(xmlLibrary().textWriterWriteCDATA(writer, xml(text)));
}

void XMLTraceWriter::writeTraceStart(const std::string& initialNode)
{
    startElement("trace");
    writeAttribute("initial_node", initialNode);
    writeAttribute("trace_options", "symbolic");
}

void XMLTraceWriter::writeSystem(const XMLSystem& system)
{
    startElement("system");
    for (const auto& clock : system.getClocks()) {
        writeClock(*clock);
    }
    for (const auto& variable : system.getVariables()) {
        writeVariable(*variable);
    }
    for (const auto& process : system.getProcesses()) {
        writeProcess(*process);
    }
    endElement();
}

void XMLTraceWriter::writeProcess(const XMLProcess& process)
{
    startElement("process");
    writeAttribute("id", process.id());
    writeAttribute("name", process.getName());
    for (const auto& clock : process.getClocks()) {
        writeClock(*clock);
    }
    for (const auto& variable : process.getVariables()) {
        writeVariable(*variable);
    }
    for (const auto& location : process.getLocations()) {
        writeLocation(*location);
    }
    for (const auto& edge : process.getEdges()) {
        writeEdge(*edge);
    }
    endElement();
}

void XMLTraceWriter::writeClock(const XMLClock& clock)
{
    startElement("clock");
    writeAttribute("name", clock.name);
    writeAttribute("id", clock.getId());
    endElement();
}

void XMLTraceWriter::writeVariable(const XMLVariable& variable)
{
    startElement("variable");
    writeAttribute("name", variable.getName());
    writeAttribute("id", variable.id());
    endElement();
}

void XMLTraceWriter::writeLocation(const XMLLocation& location)
{
    startElement("location");
    writeAttribute("id", location.id());
    writeAttribute("name", location.getName());
    writeCDATA(location.getInvariant());
    endElement();
}

void XMLTraceWriter::writeEdge(const XMLEdge& edge)
{
    startElement("edge");
    writeAttribute("id", edge.id());
    writeAttribute("from", edge.getSourceId());
    writeAttribute("to", edge.getTargetId());
    writeTextElement("guard", edge.getGuard());
    writeTextElement("sync", edge.getSync());
    writeTextElement("update", edge.getUpdate());
    endElement();
}

void XMLTraceWriter::writeLocationVector(const XMLLocVec& vector)
{
    startElement("location_vector");
    writeAttribute("id", vector.id());
    writeAttribute("locations", vector.getLocationsText());
    endElement();
}

void XMLTraceWriter::writeVariableVector(const XMLVariableVector& vector)
{
    startElement("variable_vector");
    writeAttribute("id", vector.id());
    for (size_t i = 0; i < vector.size(); ++i) {
        const XMLVarState& entry = vector.entry(i);
        // Polls for a stop at each entry, so a long vector can be cut short in the middle.
        startElement("variable_state");
        writeAttribute("variable", entry.getVariableId());
        writeAttribute("value", entry.getValue());
        endElement();
    }
    endElement();
}

void XMLTraceWriter::writeNode(const XMLState& state)
{
    startElement("node");
    writeAttribute("id", state.id());
    writeAttribute("location_vector", state.getLocationVectorId());
    writeAttribute("dbm_instance", state.getDBMsText());
    writeAttribute("variable_vector", state.getVariableVectorId());
    endElement();
}

void XMLTraceWriter::writeDBM(const XMLDBM& dbm)
{
    startElement("dbm_instance");
    writeAttribute("id", dbm.id());
    for (const XMLClockBound& bound : dbm.getBounds()) {
        startElement("clockbound");
        writeAttribute("clock1", bound.getClock1Id());
        writeAttribute("clock2", bound.getClock2Id());
        // The number is read only for a finite bound; an infinite one is written as the word inf.
        writeAttribute("bound", bound.infinite ? std::string("inf") : std::to_string(bound.bound));
        writeAttribute("comp", bound.comp);
        endElement();
    }
    endElement();
}

void XMLTraceWriter::writeTransition(const XMLTransition& transition)
{
    startElement("transition");
    writeAttribute("from", transition.getFromId());
    writeAttribute("to", transition.getToId());
    writeAttribute("edges", transition.getEdgesText());
    endElement();
}

// Needs a built model, as system is dereferenced. Location and variable vectors come before the
// nodes that name them, but the DBM instances come after, so a reader can resolve a node's ids
// only once it has read further. Without an initial state the id is empty and writeAttribute
// leaves the attribute out.
void XMLTraceBuilder::write(XMLTraceWriter& writer) const
{
    writer.writeTraceStart(initialState != nullptr ? initialState->id() : std::string());
    writer.writeSystem(*system);
    locationVectors.forEach([&](const XMLLocVec& vector) { writer.writeLocationVector(vector); });
    variableVectors.forEach([&](const XMLVariableVector& vector) { writer.writeVariableVector(vector); });
    states.forEach([&](const XMLState& state) { writer.writeNode(state); });
    dbms.forEach([&](const XMLDBM& dbm) { writer.writeDBM(dbm); });
    for (const auto& transition : transitions) {
        writer.writeTransition(*transition);
    }
    // The document is not ended explicitly: closing the writer ends the file.
    writer.endElement();
}

bool writeXMLTrace(Path* first, Path* last, System* system, RequestedFile& file, const std::function<bool()>& stopped)
{
    // The library's own lines stay off standard error: a failed write is reported once, with the
    // file's name, when the file is finished.
    ZOLT::LibraryErrors quiet;
    // Destroyed in reverse order: the writer is closed before the builder goes, also when an
    // exception passes.
    auto builder = std::make_unique<XMLTraceBuilder>();
    XMLTraceWriter writer;
    // Opened before the model is built, so an unusable file costs no building work.
    if (!writer.open(file)) {
        return false;
    }
    writer.stopWhen(stopped);
    // Building does not look at the stop request; it is first asked when write starts the trace
    // element.
    builder->build(first, last, system);
    std::fflush(stdout);
    builder->write(writer);
    return writer.close();
}

bool writeXMLTrace(Path* first, Path* last, System* system, const std::string& fileName)
{
    RequestedFile file(fileName);
    // The empty function means that this version is never stopped. finish runs only after a
    // complete pass, and its result is what reveals a failed write, since the first call returns
    // true even then.
    return writeXMLTrace(first, last, system, file, {}) && file.finish(true);
}
