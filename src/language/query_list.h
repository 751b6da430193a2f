#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ZOLT {

// The queries stored inside an XML model, each a formula with a comment, kept in the
// order the reader meets them. They are rendered once as the text of a query file for
// the query parser; rendering also lists the formulas process-wide (getQueryFormula),
// so that each job can print the formula it verifies.
class QueryList
{
public:
    // Appends one (formula, comment) pair; nothing is parsed or checked. `path` names the
    // element that holds the pair in its document ("/nta/queries/query[2]"), so that an error
    // in the formula can be placed there; empty when the pair has no such place.
    void addQuery(std::string formula, std::string comment, std::string path = {});

    // The query-file text of all pairs, or null when the list holds none. The text is
    // built on the first call and then kept: later calls return the same pointer, and
    // pairs added afterwards do not change it. The list owns the text.
    const char* renderQueryText();

    // The (formula, comment) pairs in the order they were added.
    const std::vector<std::pair<std::string, std::string>>& getQueries() const { return pairs; }

    // Where line `line` (from 1) of the rendered text comes from: the path of the stored
    // element that holds it ("<query path>/formula" or "<query path>/comment"; the query's own
    // path for the lines rendering puts around them) and its line within that element's text.
    // An empty path, with the line as given, for a line of a pair stored without a path, a
    // line beyond the text, or before the text is rendered.
    struct Place
    {
        std::string path;
        int32_t line = 0;
    };
    Place placeOfRenderedLine(int32_t line) const;

private:
    // One line of the rendered text: the pair it belongs to, what of the pair it shows, and
    // its line within that part.
    struct RenderedLine
    {
        enum Part : uint8_t { frame, comment, formula };
        uint32_t pair;
        Part part;
        int32_t line;
    };

    std::vector<std::pair<std::string, std::string>> pairs;
    std::vector<std::string> paths;
    std::optional<std::string> cachedText;
    std::vector<RenderedLine> renderedLines;
};

// The formula of the i-th query of the rendered text (from 0) with every backslash
// removed; the stored entry is changed the same way. An index with no formula gives
// the empty string.
std::string getQueryFormula(int32_t i);

// Forgets the formulas listed by earlier renderings (for tests that render anew).
void clearQueryFormulas();

// Replaces every occurrence of `pattern` in `text`, left to right; the scan resumes
// behind each inserted replacement, so inserted text is never scanned again. The
// text is left as it is for an empty pattern. Returns `text`.
std::string& replaceAll(std::string& text, const std::string& pattern,
                        const std::string& replacement);

} // namespace ZOLT
