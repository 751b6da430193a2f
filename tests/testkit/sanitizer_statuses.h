#pragma once

// The statuses with which the sanitizers end a program of the sanitizer tree that the tests run
// as a subprocess. By default they end it with status 1, the status of a refused model, so that a
// test expecting that status could not tell a finding from a refusal: the tests' runs of the
// program give each sanitizer a status of its own, which the program itself never ends with, and
// a run that ends with one of them fails the test with what the sanitizer reported.
//
// The sanitizers built into one program share a single such setting, which each of them sets as
// it reads its options: a finding may end the program with another sanitizer's status than its
// own (a memory error with the leak checker's, say). Any of them is a finding.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace sanitizer_statuses {

struct Sanitizer
{
    const char* variable;  // the environment variable of its options
    const char* options;   // the options the tests add to those the environment gives
    int status;
};

inline constexpr Sanitizer sanitizers[] = {
    {"ASAN_OPTIONS", "exitcode=81", 81},
    {"UBSAN_OPTIONS", "halt_on_error=1:exitcode=82", 82},
    {"LSAN_OPTIONS", "exitcode=83", 83},
};

// The sanitizers' options as environment words ("NAME=value"): those the tests' own environment
// gives, then the tests' statuses, which therefore hold.
inline std::vector<std::string> optionWords()
{
    std::vector<std::string> words;
    for (const Sanitizer& s : sanitizers) {
        const char* given = std::getenv(s.variable);
        const std::string before = given != nullptr && *given != '\0' ? std::string(given) + ":" : "";
        words.push_back(std::string(s.variable) + "=" + before + s.options);
    }
    return words;
}

// The environment of a run of the program: `added`, the sanitizers' options, then the rest of
// the tests' environment but the program's own variables (MIRVEK_...).
inline std::vector<std::string> programEnvironment(const std::vector<std::string>& added = {})
{
    std::vector<std::string> words = added;
    const std::vector<std::string> options = optionWords();
    words.insert(words.end(), options.begin(), options.end());
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string word = *e;
        bool replaced = word.starts_with("MIRVEK_");
        for (const Sanitizer& s : sanitizers) {
            replaced = replaced || word.starts_with(std::string(s.variable) + "=");
        }
        if (!replaced) {
            words.push_back(word);
        }
    }
    return words;
}

// Success unless the program ended with a sanitizer's status; then the failure shows the
// program's standard error, where the sanitizer wrote its report.
inline testing::AssertionResult noFinding(int status, const std::string& err)
{
    for (const Sanitizer& s : sanitizers) {
        if (status == s.status) {
            return testing::AssertionFailure() << "the program ended with status " << status
                                               << ", a sanitizer's finding; its standard error:\n"
                                               << err;
        }
    }
    return testing::AssertionSuccess();
}

} // namespace sanitizer_statuses
