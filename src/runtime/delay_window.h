#pragma once

// The delays after which a formula holds, as a random run learns them.
//
// A random run evaluates invariants, guards and goals on a concrete state whose clocks move at
// known rates, and must know not only whether the formula holds now but for how long it keeps
// holding, or after which delay it starts to. A clock constraint evaluated through a state that
// offers a DelayWindow narrows it: [lower, upper] is the stretch of delays in which every
// constraint met so far holds, as a conjunction's parts do. A disjunction cannot narrow one
// window part by part: its parts are evaluated each in a fresh window, united by WindowUnion,
// and the union then narrows the window as a single constraint would.

#include <cstddef>
#include <limits>

struct DelayWindow
{
    // A non-strict limit counts as reached within this distance of it; two stretches that
    // come this close form one.
    static constexpr double tolerance = 1e-14;

    // A constraint sits exactly at its limit now: it holds, but no time may pass.
    bool hit = false;
    // For a formula that does not hold now, the delay after which it starts to (none: <= 0).
    double lower = -1.0;
    // For a formula that holds now, the delay up to which it keeps holding.
    double upper = std::numeric_limits<double>::infinity();
    // A constraint met does not hold now and waiting never makes it hold.
    bool never = false;
    // Set while a part of a disjunction is evaluated (see Expression::evaluateWhole): a list
    // of constraints goes on past one that does not hold now, so that the part's window is its
    // whole stretch, not only where it starts. Elsewhere a list stops at the first constraint
    // that does not hold.
    bool whole = false;

    // Back to the empty knowledge: no hit, window [-1, +inf].
    void reset()
    {
        hit = false;
        lower = -1.0;
        upper = std::numeric_limits<double>::infinity();
        never = false;
    }
};

// The union of the parts of a disjunction (the operands of `||`, the instances of an `exists`,
// and so of `!` over a conjunction or a `forall`). Each part is evaluated between beginPart
// and endPart in the fresh window beginPart makes; finish unites the parts' stretches and lets
// the union narrow the window as it stood before the disjunction:
// - when some part holds now, the union holds for as long as the parts that hold, and those
//   that start before they end, hold without a gap;
// - otherwise it starts with the earliest part that starts, and lasts as above.
// Parts are kept on one scratch stack shared by nested unions, so that a warm evaluation
// allocates nothing.
class WindowUnion
{
public:
    explicit WindowUnion(DelayWindow& window);
    WindowUnion(const WindowUnion&) = delete;
    WindowUnion& operator=(const WindowUnion&) = delete;
    ~WindowUnion();

    // The window of the next part, fresh.
    DelayWindow& beginPart()
    {
        window.reset();
        window.whole = true;
        return window;
    }
    // Records the part just evaluated: whether it holds now, and the window it left.
    void endPart(bool holds);
    // A part that holds whatever the delay (a condition on data only that holds).
    void addForever();
    // Some part holds whatever the delay: the parts still to come cannot change the union.
    bool decided() const { return forever; }
    // Unites the parts into the window (see above); whether the union holds now.
    bool finish();

private:
    DelayWindow& window;
    DelayWindow before;
    size_t base;
    bool forever = false;
};
