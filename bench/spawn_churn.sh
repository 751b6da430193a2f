#!/usr/bin/env bash
# Cost of a model that spawns and ends processes of a dynamic template all the time, each with a
# new id: a process spawned every 0.01 time units that ends 0.05 later, 10,000 spawns per run, over
# the runs of one probability estimate. Three forms of the process: the id read only at run time,
# the id as the initial value of a member, and the id also sizing an array (four sizes). The few
# processes that are live at once (one set per array size) are reused for every later spawn:
# memory must not grow with the spawns, and the time is that of the runs. Prints the user CPU time
# and the peak memory of each form under each program given (default: the release build), so that
# two builds can be compared on a busy machine.
#   bench/spawn_churn.sh [PROGRAM...]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
programs=("$@")
if ((${#programs[@]} == 0)); then
    programs=("$root/build/release/src/driver/mirvek")
fi
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
# The process W of each form: its member declarations and the update of its edge.
write_model() {
    cat >"$dir/$1.xta" <<MODEL
dynamic W(const int id);
clock x;
int next;
int total;
process W(const int id) { clock y; $2 state A { y <= 0.05 }, B; init A;
  trans A -> B { guard y >= 0.05; assign $3, exit(); }; }
process P() { state A { x <= 0.01 }; init A;
  trans A -> A { guard x >= 0.01; assign x = 0, spawn W(next), next++; }; }
system P;
MODEL
}
write_model runtime "int mine = 0;" "mine = id, total = (total + mine) % 1000"
write_model initial "int mine = id;" "total = (total + mine) % 1000"
write_model layouts "int mine = id; int a[1 + id % 4];" "a[0] = mine, total = (total + a[0]) % 1000"
printf 'Pr[<=100](<> total < 0)\n' >"$dir/churn.q"
for program in "${programs[@]}"; do
    for form in runtime initial layouts; do
        /usr/bin/time -f "$program $form: %U s user, %M KB peak" "$program" -q -s -r 1 -E 0.1 "$dir/$form.xta" \
            "$dir/churn.q" >/dev/null
    done
done
