#pragma once

// A text that the compiled model keeps for traces and dumps (the guard of an edge as written, an
// invariant): most runs never print it, so it may be given as a way to write it, which runs once,
// when it is first read.

#include <functional>
#include <string>
#include <utility>

class DeferredText
{
public:
    DeferredText() = default;
    DeferredText(std::string text) : text(std::move(text)) {}
    DeferredText(const char* text) : text(text) {}

    // The text that `write` gives, written when it is first read.
    static DeferredText writtenBy(std::function<std::string()> write)
    {
        DeferredText deferred;
        deferred.write = std::move(write);
        return deferred;
    }

    const std::string& get() const
    {
        if (write) {
            text = write();
            write = nullptr;
        }
        return text;
    }

private:
    mutable std::string text;
    mutable std::function<std::string()> write;
};
