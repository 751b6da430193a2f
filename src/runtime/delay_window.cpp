#include "runtime/delay_window.h"

#include <algorithm>
#include <vector>

namespace {

// A stretch of delays [start, end] in which a part holds.
struct Stretch
{
    double start;
    double end;
};

// The stretches of the unions being evaluated, innermost last.
std::vector<Stretch>& stretches()
{
    static std::vector<Stretch> stack;
    return stack;
}

constexpr double infinity = std::numeric_limits<double>::infinity();

}  // namespace

WindowUnion::WindowUnion(DelayWindow& window) : window(window), before(window), base(stretches().size()) {}

WindowUnion::~WindowUnion()
{
    stretches().resize(base);
}

void WindowUnion::endPart(bool holds)
{
    if (holds) {
        // At its limit now, the part holds at this instant only.
        stretches().push_back({0.0, window.hit ? 0.0 : window.upper});
        return;
    }
    // A part that never starts by waiting adds nothing (no start, or one past its own end).
    if (!window.never && window.lower > 0 && !window.hit && !(window.upper < window.lower)) {
        stretches().push_back({window.lower, window.upper});
    }
}

void WindowUnion::addForever()
{
    stretches().push_back({0.0, infinity});
    forever = true;
}

bool WindowUnion::finish()
{
    std::vector<Stretch>& all = stretches();
    const auto first = all.begin() + static_cast<std::ptrdiff_t>(base);
    const auto last = all.end();
    window = before;
    if (first == last) {
        // No part holds now or ever by waiting: the window is left as it was, as a constraint
        // that waiting never satisfies leaves it.
        all.resize(base);
        window.never = true;
        return false;
    }
    double start = infinity;
    for (auto s = first; s != last; ++s) {
        start = std::min(start, s->start);
    }
    const bool holds = start <= 0;
    double end = -infinity;
    for (auto s = first; s != last; ++s) {
        if (s->start <= start) {
            end = std::max(end, s->end);
        }
    }
    // Parts that start before the union's stretch ends extend it, in whatever order they come.
    for (bool grown = true; grown;) {
        grown = false;
        for (auto s = first; s != last; ++s) {
            if (s->start <= end + DelayWindow::tolerance && s->end > end) {
                end = s->end;
                grown = true;
            }
        }
    }
    all.resize(base);
    if (holds) {
        window.upper = std::min(window.upper, end);
        window.hit = window.hit || end <= 0;
    } else {
        window.lower = std::max(window.lower, start);
        window.upper = std::min(window.upper, end);
    }
    return holds;
}
