#!/usr/bin/env bash
# Cost of a model that spawns and ends processes of a dynamic template all the time, each with a
# new id: a process spawned every 0.01 time units that ends 0.05 later, 10,000 spawns per run, over
# the runs of one probability estimate. Forms of the process: the id read only at run time, the id
# as the initial value of a member, the id also sizing an array (four sizes, or 200), the id in
# the range of a select (a new layout at every spawn), the id in the range of an array's cells,
# and the runtime form after 2,000 processes ended at once. The few processes that are live at
# once (one set per layout) are reused for every later spawn: memory must not grow with the
# spawns (but for the form with a new layout every time), and the time is that of the runs. Prints the user CPU time
# and the peak memory of each form under each program given (default: the release build), so that
# two builds can be compared on a busy machine.
#   bench/spawn_churn.sh [PROGRAM...]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/programs.sh"
# The process W of each form: its member declarations, the update of its edge, a select of its
# edge (or nothing) and further processes of the system (or none).
write_model() {
    cat >"$dir/$1.xta" <<MODEL
dynamic W(const int id);
clock x;
int next;
int total;
process W(const int id) { clock y; $2 state A { y <= 0.05 }, B; init A;
  trans A -> B { ${4:-} guard y >= 0.05; assign $3, exit(); }; }
process P() { state A { x <= 0.01 }; init A;
  trans A -> A { guard x >= 0.01; assign x = 0, spawn W(next), next++; }; }
${5:-}
system P${6:-};
MODEL
}
# 2,000 processes spawned at once at the start, which end together a moment later: the pool then
# holds 2,000 ended processes of ids no later spawn asks for.
burst='process S() { int k; state A, D; urgent A; init A;
  trans A -> A { guard k < 2000; assign spawn W(1000000 + k), k++; }, A -> D { guard k >= 2000; }; }'
# Each form beside the form whose id is read at run time only, its twin; a form within twice its
# twin's time costs what its runs cost, not what the pool holds.
write_model runtime "int mine = 0;" "mine = id, total = (total + mine) % 1000"
write_model initial "int mine = id;" "total = (total + mine) % 1000"
write_model layouts "int mine = id; int a[1 + id % 4];" "a[0] = mine, total = (total + a[0]) % 1000"
# A new layout at every spawn (the select's range reads the id): every spawn of the first run compiles;
# measured over one run, beside the runtime form over one run.
write_model new_layouts "int mine = id;" "total = (total + mine + i) % 1000" "select i : int[id, id];"
# 200 layouts taken in turn.
write_model layouts_200 "int mine = id; int a[1 + id % 200];" "a[0] = mine, total = (total + a[0]) % 1000"
# The twin of layouts_200 that resets as many cells: an array of 100 cells (the mean size there),
# the id read at run time.
write_model plain_100 "int mine = 0; int a[100];" "mine = id, a[0] = mine, total = (total + a[0]) % 1000"
# The range of every cell of an array reads the id; its twin has the array without the range.
write_model range_array "int mine = id; int[0, 1 + id % 4] a[4096];" "a[0] = 1, total = (total + mine) % 1000"
write_model plain_array "int mine = id; int a[4096];" "a[0] = 1, total = (total + mine) % 1000"
# The runtime form after a burst of 2,000 processes (whose ids do not fit an int: only their rest
# is kept); its twin is the runtime form over one run.
write_model burst "int mine = 0;" "mine = id % 1000, total = (total + mine) % 1000" "" "$burst" ", S"
printf 'Pr[<=100](<> total < 0)\n' >"$dir/churn.q"
printf 'simulate 1 [<=100] {total}\n' >"$dir/one_run.q"
for program in "${programs[@]}"; do
    for form in runtime initial layouts layouts_200 plain_100 range_array plain_array runtime:one_run new_layouts:one_run \
        burst:one_run; do
        query=churn
        if [[ "$form" == *:* ]]; then
            query=${form#*:}
            form=${form%%:*}
        fi
        /usr/bin/time -f "$program $form ($query): %U s user, %M KB peak" "$program" -q -s -r 1 -E 0.1 \
            "$dir/$form.xta" "$dir/$query.q" >/dev/null
    done
done
