#pragma once

// Writing XML traces: the document of one diagnostic trace, written through libxml2's text
// writer from the model of driver/xml_trace.h.
//
// The document: a root "trace" (attributes "initial_node" and "trace_options") holding the
// "system" part (clocks, integer variables, and per process the locations visited and the edges
// taken), then the location vectors, the variable vectors, the nodes (symbolic states), the DBM
// instances (one "clockbound" per matrix entry) and the transitions. Shared parts are written
// once and referred to by id.

#include <cstdio>
#include <functional>
#include <string>

class Path;
class RequestedFile;
class System;
class XMLDBM;
class XMLEdge;
class XMLLocVec;
class XMLLocation;
class XMLProcess;
class XMLState;
class XMLSystem;
class XMLTransition;
class XMLVariable;
class XMLVariableVector;
struct XMLClock;

typedef struct _xmlTextWriter xmlTextWriter;

// Writes one document into a requested file. Every write does nothing when no writer could be
// made, and nothing more once a write has failed or the writing was stopped; a failure is noted
// in the file, which reports it as it is finished.
class XMLTraceWriter
{
public:
    XMLTraceWriter() = default;
    ~XMLTraceWriter();
    XMLTraceWriter(const XMLTraceWriter&) = delete;
    XMLTraceWriter& operator=(const XMLTraceWriter&) = delete;

    // Opens the file and starts the document. When the file cannot be made, says so on standard
    // error and returns false; no writer remains.
    bool open(RequestedFile& file);
    // Stops the writing, before the next element, once `stopped` says so.
    void stopWhen(std::function<bool()> stopped) { stopRequest = std::move(stopped); }
    // Ends the document and writes what the library still holds to the file, which stays open. A
    // part that could not be written is noted in the file. False when the writing was stopped or
    // there was no writer: no whole document was written.
    bool close();
    bool isOpen() const { return writer != nullptr; }

    // Leaves out an attribute whose value is empty.
    void writeAttribute(const char* name, const std::string& value);
    void startElement(const char* name);
    void endElement();
    // An element with text content.
    void writeTextElement(const char* name, const std::string& text);
    void writeCDATA(const std::string& text);

    // Starts "trace" and leaves it open.
    void writeTraceStart(const std::string& initialNode);
    void writeSystem(const XMLSystem& system);
    void writeProcess(const XMLProcess& process);
    void writeClock(const XMLClock& clock);
    void writeVariable(const XMLVariable& variable);
    void writeLocation(const XMLLocation& location);
    void writeEdge(const XMLEdge& edge);
    void writeLocationVector(const XMLLocVec& vector);
    void writeVariableVector(const XMLVariableVector& vector);
    void writeNode(const XMLState& state);
    void writeDBM(const XMLDBM& dbm);
    void writeTransition(const XMLTransition& transition);

private:
    // Notes a failed library call.
    void check(int result);
    // Whether nothing more is to be written: a write failed, or the writing was stopped.
    bool halted();
    // The output callback of the text writer: a failed write is seen here.
    static int writeBytes(void* context, const char* buffer, int length);

    xmlTextWriter* writer = nullptr;
    RequestedFile* file = nullptr;
    bool failed = false;
    bool stopped = false;
    std::function<bool()> stopRequest;
    int error = 0;  // errno of the first failed write, 0 when unknown
};

// Writes the trace from the first step to the last one (linked with Path::linkSteps) of the
// system as an XML document into `file`, and stops once `stopped` says so. True when the whole
// document was written (a failed write is noted in the file, which reports it as it is finished);
// false when no file could be made (reported on standard error) or the writing was stopped (not
// reported), and what was written is then no whole document. Exceptions of building or writing
// pass on after the writer is closed.
bool writeXMLTrace(Path* first, Path* last, System* system, RequestedFile& file,
                   const std::function<bool()>& stopped);
// The same into the file `fileName`, finished: true when the whole document was written and took
// the name; otherwise the failure has been reported on standard error.
bool writeXMLTrace(Path* first, Path* last, System* system, const std::string& fileName);

// Numbers the XML trace files of a run: 1 for the first trace written, raised after each.
extern int xmlTraceCounter;
