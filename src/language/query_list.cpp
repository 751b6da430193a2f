#include "language/query_list.h"

#include <algorithm>

namespace ZOLT {

namespace {

// Formulas of the rendered query texts, in the order of their queries. Process-wide,
// behind a function so that its construction never depends on the order of
// translation units.
std::vector<std::string>& formulaList()
{
    static std::vector<std::string> formulas;
    return formulas;
}

} // namespace

void QueryList::addQuery(std::string formula, std::string comment, std::string path)
{
    pairs.emplace_back(std::move(formula), std::move(comment));
    paths.push_back(std::move(path));
}

const char* QueryList::renderQueryText()
{
    if (cachedText) {
        return cachedText->c_str();
    }
    if (pairs.empty()) {
        return nullptr;
    }
    std::string text;
    renderedLines.clear();
    // Notes the lines of `part` (its text counted in lines) as they are rendered.
    auto noteLines = [this](uint32_t pair, RenderedLine::Part part, const std::string& shown) {
        const auto count = 1 + std::count(shown.begin(), shown.end(), '\n');
        for (int32_t line = 1; line <= count; ++line) {
            renderedLines.push_back({pair, part, line});
        }
    };
    for (uint32_t i = 0; i < pairs.size(); ++i) {
        const auto& [formula, comment] = pairs[i];
        noteLines(i, RenderedLine::frame, "");
        noteLines(i, RenderedLine::comment, comment);
        // "*/", then the placeholder or the blank line before the formula.
        noteLines(i, RenderedLine::frame, "\n");
        if (!formula.empty()) {
            noteLines(i, RenderedLine::formula, formula);
            noteLines(i, RenderedLine::frame, "");
        }
        // The comment is rendered inside a block comment, which the first "*/" would end:
        // that pair is split, so that no comment text is ever read as part of a query.
        std::string shown = comment;
        replaceAll(shown, "*/", "* /");
        text += "/*\n";
        text += shown;
        text += "\n*/\n";
        if (formula.empty()) {
            // A placeholder instead of a query, so that an empty formula yields no
            // query and the formulas listed keep the numbering of the parsed queries.
            text += "//NO_QUERY\n";
        } else {
            formulaList().push_back(formula);
            // A query may span lines only when each line end is escaped.
            std::string escaped = formula;
            replaceAll(escaped, "\n", "\\\n");
            text += "\n";
            text += escaped;
            text += "\n\n";
        }
    }
    cachedText = std::move(text);
    return cachedText->c_str();
}

QueryList::Place QueryList::placeOfRenderedLine(int32_t line) const
{
    if (line < 1 || static_cast<std::size_t>(line) > renderedLines.size()) {
        return {{}, line};
    }
    const RenderedLine& rendered = renderedLines[static_cast<std::size_t>(line - 1)];
    const std::string& path = paths[rendered.pair];
    if (path.empty()) {
        return {{}, line};
    }
    switch (rendered.part) {
    case RenderedLine::comment: return {path + "/comment", rendered.line};
    case RenderedLine::formula: return {path + "/formula", rendered.line};
    case RenderedLine::frame: break;
    }
    return {path, 1};
}

std::string getQueryFormula(int32_t i)
{
    std::vector<std::string>& formulas = formulaList();
    if (i < 0 || static_cast<std::size_t>(i) >= formulas.size()) {
        return {};
    }
    std::string& f = formulas[static_cast<std::size_t>(i)];
    f.erase(std::remove(f.begin(), f.end(), '\\'), f.end());
    return f;
}

void clearQueryFormulas() { formulaList().clear(); }

std::string& replaceAll(std::string& text, const std::string& pattern,
                        const std::string& replacement)
{
    if (pattern.empty()) {
        return text;  // nothing to replace; scanning would never advance
    }
    std::string::size_type at = text.find(pattern);
    while (at != std::string::npos) {
        text.replace(at, pattern.size(), replacement);
        at = text.find(pattern, at + replacement.size());
    }
    return text;
}

} // namespace ZOLT
