#!/usr/bin/env bash
# Cost of a step after many processes of a dynamic template ended, when those processes have
# clocks: N processes W(i) are spawned at the start, each of its own layout (a select whose range
# reads i), and end at once; then one static process alone takes 2,000,000 steps. A step moves the
# clocks of the live processes only, so the time after 1,000 ended W is within 1.5x of the time
# after one. Prints the user CPU time and the peak memory of each count under each program given
# (default: the release build), so that two builds can be compared on a busy machine.
#   bench/ended_clocks.sh [PROGRAM...]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/programs.sh"
write_model() {
    cat >"$dir/ended_$1.xta" <<MODEL
dynamic W(const int[0, 100000] id);
clock x; int[0, 100000] next; int[0, 3000000] steps; int total;
process W(const int[0, 100000] id) { clock y; state A, B; commit A; init A;
  trans A -> B { select i : int[id, id]; assign total = (total + i) % 1000, exit(); }; }
process P() { state S { x <= 1 }, L { x <= 1 }; init S;
  trans S -> S { guard next < $1; assign spawn W(next), next++; },
        S -> L { guard next >= $1; },
        L -> L { guard x >= 1; assign x = 0, steps++; }; }
system P;
MODEL
}
printf 'E[<=2000000; 1](max: steps)\n' >"$dir/steps.q"
for program in "${programs[@]}"; do
    for n in 1 1000; do
        write_model "$n"
        /usr/bin/time -f "$program $n ended: %U s user, %M KB peak" "$program" -q -s -r 1 "$dir/ended_$n.xta" \
            "$dir/steps.q" >/dev/null
    done
done
