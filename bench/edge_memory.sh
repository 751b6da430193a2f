#!/usr/bin/env bash
# Peak memory of models with many compiled edges: a spawned template whose edge selects among 3,001
# values, one static edge selecting among 20,001, a spawned select edge of a new layout at every
# spawn (up to 200 and up to 800 values: 200 and 800 layouts), and a new layout at every spawn with
# 16 edges whose guards join 8 conditions. What an edge keeps for its guard, update and
# synchronisation (their texts for traces among them) shows here. Prints the peak resident memory
# (KB) of each form under each program given (default: the release build), so that two builds can
# be compared.
#   bench/edge_memory.sh [PROGRAM...]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/programs.sh"
# A process spawned every 0.01 time units that ends 0.05 later with its edge ($2: the select, $3:
# the guard past the clock, $4: the update past `total`), and the member `mine` where $5 is set.
spawning() {
    cat >"$dir/$1.xta" <<MODEL
dynamic W(const int[0, 1000000] id);
clock x;
int[0, 1000000] next;
int total;
process W(const int[0, 1000000] id) { clock y; int[0, 1000000] mine = id; state A { y <= 0.05 }, B; init A;
  trans $(cat "$dir/$1.edges") }
process P() { state A { x <= 0.01 }; init A;
  trans A -> A { guard x >= 0.01; assign x = 0, spawn W(next), next++; }; }
system P;
MODEL
}
echo "A -> B { select i : int[0, 3000]; guard y >= 0.05 && id >= 0; assign total = (total + i) % 1000, exit(); };" \
    >"$dir/many.edges"
spawning many
echo "A -> B { select i : int[0, id % 200]; guard y >= 0.05; assign total = (total + mine + i) % 1000, exit(); };" \
    >"$dir/layouts200.edges"
spawning layouts200
echo "A -> B { select i : int[0, id % 800]; guard y >= 0.05; assign total = (total + mine + i) % 1000, exit(); };" \
    >"$dir/layouts800.edges"
spawning layouts800
guard="y >= 0.05"
for k in 1 2 3 4 5 6 7; do
    guard+=" && mine + $k >= $k"
done
for e in $(seq 0 15); do
    sep=","
    ((e == 15)) && sep=";"
    echo "A -> B { select i : int[id, id]; guard $guard; assign total = (total + mine + i + $e) % 1000, exit(); }$sep"
done >"$dir/k16.edges"
spawning k16
cat >"$dir/static.xta" <<MODEL
clock x; int total;
process P() { state A { x <= 1 }, B; init A;
  trans A -> B { select i : int[0, 20000]; guard x >= 1; assign total = i; }; }
system P;
MODEL
printf 'E[<=10; 1](max: next)\n' >"$dir/q10.q"
printf 'E[<=100; 1](max: next)\n' >"$dir/q100.q"
printf 'E[<=10; 1](max: total)\n' >"$dir/static.q"
forms=(
    "select3001 many q10.q"
    "select_static static static.q"
    "layouts200 layouts200 q100.q"
    "layouts800 layouts800 q100.q"
    "k16_g8 k16 q10.q"
)
for program in "${programs[@]}"; do
    for form in "${forms[@]}"; do
        read -r name model query <<<"$form"
        peak=$(/usr/bin/time -f %M "$program" -q -s -r 1 "$dir/$model.xta" "$dir/$query" 2>&1 >/dev/null | tail -1)
        printf '%s %-14s %s KB\n' "$program" "$name" "$peak"
    done
done
