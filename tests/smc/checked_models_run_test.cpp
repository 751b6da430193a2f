// Models of dynamic templates whose answers were worked out by hand (tests/models/checked): each
// MODEL.xta with its queries MODEL.q and its expectations MODEL.exp, one a line:
//   * noerr          no "[error]" and no "EXCEPTION" in the output
//   * grep REGEX     the output matches REGEX;   * nogrep REGEX: it does not
//   N pr P           query N's probability interval holds P (widened by 0.01 on each side)
//   N e V T          query N's expected value is within T of V
//   N sat, N unsat, N abort, N noabort: query N's verdict
//   opts ARGS...     more options for every run;   skip VARIANT: a variant left out
// Every model runs with seeds 1, 2 and 3 and with deferred updates (-M) under seed 1; the
// sanitizer build runs seed 1 alone.

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "driver/program_runner.h"

namespace {

std::vector<std::string> checkedModels()
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(fs::path(MIRVEK_TEST_MODELS) / "checked")) {
        if (entry.path().extension() == ".exp") {
            names.push_back(entry.path().stem().string());
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> words(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> result;
    for (std::string w; in >> w;) {
        result.push_back(w);
    }
    return result;
}

// The text after "Verifying formula N" up to the next query, per N.
std::map<int, std::string> answers(const std::string& out)
{
    static const std::regex header(R"(Verifying formula (\d+) at line \d+)");
    std::map<int, std::string> result;
    auto it = std::sregex_iterator(out.begin(), out.end(), header);
    for (; it != std::sregex_iterator(); ++it) {
        auto next = std::next(it);
        const size_t from = static_cast<size_t>(it->position() + it->length());
        const size_t to = next == std::sregex_iterator() ? out.size() : static_cast<size_t>(next->position());
        result[std::stoi((*it)[1])] = out.substr(from, to - from);
    }
    return result;
}

// What the run misses of one expectation line; empty when it is met.
std::string problem(const std::vector<std::string>& w, const std::string& out, const std::map<int, std::string>& answer)
{
    static const std::string number = R"(([-+]?[0-9.]+(?:e[-+]?[0-9]+)?|[-+]?inf))";
    if (w[0] == "*") {
        std::string pattern;
        for (size_t i = 2; i < w.size(); ++i) {
            pattern += (i > 2 ? " " : "") + w[i];
        }
        if (w[1] == "noerr") {
            return out.find("[error]") != std::string::npos || out.find("EXCEPTION") != std::string::npos
                       ? "an error or an exception"
                       : "";
        }
        const bool found = std::regex_search(out, std::regex(pattern));
        if (w[1] == "grep" && !found) {
            return "no /" + pattern + "/";
        }
        if (w[1] == "nogrep" && found) {
            return "/" + pattern + "/ present";
        }
        return "";
    }
    const int n = std::stoi(w[0]);
    const auto it = answer.find(n);
    if (it == answer.end() || it->second.empty()) {
        return "query " + w[0] + ": no answer";
    }
    const std::string& text = it->second;
    std::smatch m;
    if (w[1] == "pr") {
        const double p = std::stod(w[2]);
        if (!std::regex_search(text, m, std::regex(R"(Pr\([^)]*\) in \[)" + number + "," + number + R"(\])")) ||
            !(std::stod(m[1]) - 0.01 <= p && p <= std::stod(m[2]) + 0.01)) {
            return "query " + w[0] + ": " + (m.empty() ? std::string("no interval") : m.str(0)) + ", exact " + w[2];
        }
    } else if (w[1] == "e") {
        if (!std::regex_search(text, m, std::regex(R"(E\((?:max|min)\) = )" + number)) ||
            std::abs(std::stod(m[1]) - std::stod(w[2])) > std::stod(w[3])) {
            return "query " + w[0] + ": " + (m.empty() ? std::string("no value") : m.str(0)) + ", exact " + w[2];
        }
    } else if (w[1] == "noabort") {
        if (text.find("Aborted") != std::string::npos) {
            return "query " + w[0] + " aborted";
        }
    } else {
        const std::map<std::string, std::string> verdicts = {
            {"sat", "Formula is satisfied"}, {"unsat", "Formula is NOT satisfied"}, {"abort", "Aborted"}};
        if (text.find(verdicts.at(w[1])) == std::string::npos) {
            return "query " + w[0] + ": not " + w[1];
        }
    }
    return "";
}

class CheckedModel : public ProgramTest, public ::testing::WithParamInterface<std::string>
{
};

}  // namespace

TEST_P(CheckedModel, AnswersAsWorkedOutByHand)
{
    const std::string name = GetParam();
    const fs::path folder = fs::path(MIRVEK_TEST_MODELS) / "checked";
    fs::copy_file(folder / (name + ".xta"), dir / "m.xta");
    fs::copy_file(folder / (name + ".q"), dir / "m.q");
    std::vector<std::vector<std::string>> expectations;
    std::vector<std::string> extra;
    std::vector<std::string> skipped;
    std::ifstream in(folder / (name + ".exp"));
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> w = words(line);
        if (w.empty() || w[0].starts_with("#") || w[0] == "timeout") {
            continue;
        }
        if (w[0] == "opts") {
            extra.assign(w.begin() + 1, w.end());
        } else if (w[0] == "skip" && w.size() > 1) {
            skipped.push_back(w[1]);
        } else {
            expectations.push_back(std::move(w));
        }
    }
    ASSERT_FALSE(expectations.empty());
    std::vector<std::pair<std::string, std::vector<std::string>>> variants = {{"r1", {"-r", "1"}}};
#ifndef __SANITIZE_ADDRESS__
    variants.push_back({"r2", {"-r", "2"}});
    variants.push_back({"r3", {"-r", "3"}});
    variants.push_back({"M", {"-M", "-r", "1"}});
#endif
    for (const auto& [variant, options] : variants) {
        if (std::find(skipped.begin(), skipped.end(), variant) != skipped.end()) {
            continue;
        }
        SCOPED_TRACE(variant);
        std::vector<std::string> args = {"-q", "-s"};
        args.insert(args.end(), extra.begin(), extra.end());
        args.insert(args.end(), options.begin(), options.end());
        args.push_back("m.xta");
        args.push_back("m.q");
        const RunResult r = run(args);
        const std::string out = r.out + "\n" + r.err;
        EXPECT_TRUE(r.status == 0 || r.status == 1) << "status " << r.status << "\n" << out;
        const std::map<int, std::string> answer = answers(out);
        for (const std::vector<std::string>& w : expectations) {
            const std::string missed = problem(w, out, answer);
            EXPECT_EQ(missed, "") << out;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Models, CheckedModel, ::testing::ValuesIn(checkedModels()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });
