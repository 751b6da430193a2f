#!/usr/bin/env bash
# Cost of the delay windows of random runs. An invariant `exists (w : W) (...)` over N live
# processes is read at every step: in the chained form the processes' stretches follow one
# another, so that every body is read at every step, in the flat form the first process decides.
# The static form reads a goal that is a disjunction of three clock constraints at every step.
# Prints the user CPU time of each form under each program given (default: the release build), so
# that two builds can be compared on a busy machine.
#   bench/window_cost.sh [PROGRAM...]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/programs.sh"
write_union() {  # N BODY NAME
    cat >"$dir/$3.xta" <<MODEL
dynamic W(const int d);
clock x;
int k = 0;
process W(const int d) { clock y, z; state A { z <= 1 }; init A; trans A -> A { guard z >= 1; assign z = 0; }; }
process S() { state L, Done; commit L; init L;
  trans L -> L { guard k <= $1; assign spawn W($1 - k), k = k + 1; }, L -> Done { guard k > $1; }; }
process P() { state A { x <= $1 + 5 && (k <= $1 || exists (w : W) ($2)) }, B; init A;
  trans A -> B { guard x >= $1 + 3; }; }
system S, P;
MODEL
}
for n in 20 400; do
    write_union "$n" 'w.y >= w.d && w.y <= w.d + 1' "chain$n"
    write_union "$n" 'w.y <= 1000' "flat$n"
done
printf 'Pr[<=5](<> P.B)\n' >"$dir/union.q"
cat >"$dir/or3.xta" <<MODEL
clock x, y, z; int n;
process P() { state A { x <= 1 }; init A;
  trans A -> A { guard x >= 1; assign x = 0, n = (n + 1) % 1000; }; }
system P;
MODEL
printf 'Pr[<=200000](<> x > 2 || y < 0 || z - y > 5)\n' >"$dir/or3.q"
for program in "${programs[@]}"; do
    for form in chain20 flat20 chain400 flat400; do
        epsilon=0.05
        [[ $form == *400 ]] && epsilon=0.2
        /usr/bin/time -f "$program $form: %U s user" "$program" -q -s -r 1 -E "$epsilon" "$dir/$form.xta" \
            "$dir/union.q" >/dev/null
    done
    /usr/bin/time -f "$program or3: %U s user" "$program" -q -s -r 1 -E 0.2 "$dir/or3.xta" "$dir/or3.q" >/dev/null
done
