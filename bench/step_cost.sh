#!/usr/bin/env bash
# Instructions a random-run step costs, counted by cachegrind (they do not depend on the load of
# the machine): one static process ticking 200,000 times, its goal checked at every step, three
# processes of which one waits, a goal of three clock constraints joined by ||, an invariant
# `exists` over spawned processes, fifteen processes waiting under an invariant, about a hundred
# live spawned processes, a pool of 2,000 ended processes beside a ticking one, and 10,000 spawns
# each of a new layout; the same models in short runs (time below 256, where most models a user runs
# stay), and spawns of new layouts at two scales (a step must not cost more for the processes
# spawned before it: 20,000 spawns at most 4.3 times 5,000); a clock at rates 2, 3, 7 and 0.5
# (the last in fine steps), goals with limits that are not whole (strict, not strict, a half),
# limits that are not whole in an invariant and an urgent guard, the same goals and limits named
# (constants, a double negation, a sum with 0: each to cost what the number written out costs) or
# chosen by inline ifs of known numbers,
# and ten or twenty processes whose clocks are reset at random moments in short runs and a longer
# one; clocks at rate 1 forced at moments no double names (one process, ten with guards on
# differences, a spawn every 0.3333), forms whose every forced moment is a double (a counter on
# x == 1, urgent guards on sums over spawned processes alone and beside a condition on data, an
# urgent strict bound past the run's end, a rate drawn at random, a committed loop), spawned guards
# of five and eight constraints, and about a hundred live processes bounded by a template's
# `const int`, fixed or read from the argument; one of three select edges taken at a forced moment
# in 40,000 runs, a guard and an invariant on sums over spawned clocks beside a static one (the
# guard also as a sum that adds and takes off that clock), about a hundred live processes bounded by
# a number and by the same number named by a template's `const double`, and twelve processes that
# tie at moments only their decimals make equal; ten processes at whole rates with whole limits,
# rates 3.0/7 and 5.0/11 at decimal limits, fifty processes at 0.7 from drawn starts, an
# exponential rate, a stopwatch, a rate of 1.5 in fine steps (long and short runs), a steep clock
# (rate 1e7, whose tolerance is wider than 1e-14 of time), ten, a hundred
# and fifty processes tying every 0.7, a clock copied from a clock at another rate (and three
# copied in a ring), and limits of 37 digits; ten clocks set to 10 (and to 0, and ten to 1000000)
# and forced at a decimal past it, fifty and thirty processes at distinct decimal limits (also as a
# template's `const double` parameter), fifty limits 1e-17 apart, and reading 10,000 named folds of
# decimals and 10,000 folds in an array. Prints the count of each form under each program given
# (default: the release build), so that two builds can be compared.
#   bench/step_cost.sh [PROGRAM...]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/programs.sh"
models="$root/bench/models"
printf 'E[<=200000; 1](max: steps)\n' >"$dir/tick.q"
printf 'Pr[<=20000](<> x > 2)\n' >"$dir/tick_pr.q"
printf 'Pr[<=10000](<> x >= 50000 || y >= 60000 || z >= 70000)\n' >"$dir/static3.q"
printf 'Pr[<=10000](<> x >= 50000)\n' >"$dir/static1.q"
printf 'E[<=10000; 738](max: x)\n' >"$dir/sv_E.q"
printf 'Pr[<=11](<> P.C && tc > 3.0)\nE[<=11; 400](max: tc)\n' >"$dir/exists_inv.q"
printf 'Pr[<=200000](<> x > 2 || y < 0 || z - y > 5)\n' >"$dir/or3.q"
printf 'E[<=20000; 1](max: steps)\n' >"$dir/e20k.q"
printf 'E[<=3000; 1](max: steps)\n' >"$dir/live3k.q"
printf 'simulate 1 [<=200] {total}\n' >"$dir/churn.q"
printf 'E[<=100; 1](max: next)\n' >"$dir/spawns.q"
printf 'E[<=100; 1000](max: steps)\n' >"$dir/tick_short.q"
printf 'Pr[<=100](<> x >= 500 || y >= 600 || z >= 700)\n' >"$dir/static3_short.q"
printf 'Pr[<=100](<> x > 2 || y < 0 || z - y > 5)\n' >"$dir/or3_short.q"
printf 'E[<=100; 300](max: steps)\n' >"$dir/live_short.q"
printf 'E[<=50; 1](max: next)\n' >"$dir/spawns5k.q"
printf 'E[<=200; 1](max: next)\n' >"$dir/spawns20k.q"
printf 'E[<=1; 1](max: n)\n' >"$dir/read1.q"
# 10,000 named folds of decimals and 10,000 folds in a constant array: what reading them costs.
awk 'BEGIN { srand(20261218); print "clock x; int[0,30000000] n;";
    for (i = 0; i < 10000; ++i) printf "const double C%d = %.3f * %.2f + %.4f;\n", i, rand(), 1 + rand(), rand();
    print "process P() { state A { x <= C0 + C9999 }; init A; trans A -> A { guard x >= C0 + C9999; assign x = 0, n++; }; }";
    print "system P;" }' >"$dir/named10k.xta"
awk 'BEGIN { srand(20261218); printf "clock x; int[0,30000000] n;\nconst double K[10000] = {";
    for (i = 0; i < 10000; ++i) printf "%s%.3f + %.3f * %.2f", (i ? ", " : ""), rand(), rand(), 1 + rand();
    print "};";
    print "process P() { state A { x <= K[0] + K[9999] }; init A; trans A -> A { guard x >= K[0] + K[9999]; assign x = 0, n++; }; }";
    print "system P;" }' >"$dir/folds10k.xta"
for rate in 2 3 7 0.5; do
    sed "s/RATE/$rate/" "$models/step_rate.xta" >"$dir/rate$rate.xta"
done
sed "s/LAST/8/" "$models/step_many.xta" >"$dir/ten.xta"
sed "s/LAST/18/" "$models/step_many.xta" >"$dir/twenty.xta"
printf 'E[<=100; 100](max: n)\n' >"$dir/rate.q"
printf 'E[<=100; 5](max: n)\n' >"$dir/rate_fine.q"
printf 'Pr[<=100](<> x > 2.999)\n' >"$dir/goal.q"
printf 'Pr[<=100](<> x >= 2.999)\n' >"$dir/goal_closed.q"
printf 'Pr[<=100](<> x > 2.5)\n' >"$dir/goal_half.q"
printf 'Pr[<=100](<> x > L)\n' >"$dir/goal_named.q"
printf 'Pr[<=100](<> x >= L)\n' >"$dir/goal_named_closed.q"
printf 'Pr[<=100](<> x > -(-2.999))\n' >"$dir/goal_negated.q"
printf 'Pr[<=100](<> x > L + 0.0)\n' >"$dir/goal_folded.q"
printf 'Pr[<=100](<> x > H)\n' >"$dir/goal_named_half.q"
printf 'E[<=20; 10](max: n)\n' >"$dir/limits.q"
printf 'E[<=10; 300](max: n)\n' >"$dir/ten.q"
printf 'E[<=10; 150](max: n)\n' >"$dir/twenty.q"
printf 'E[<=50; 60](max: n)\n' >"$dir/ten_long.q"
printf 'E[<=200; 20](max: n)\n' >"$dir/const_one.q"
printf 'E[<=1000; 1](max: n)\n' >"$dir/const_ten.q"
printf 'E[<=3333; 1](max: next)\n' >"$dir/const_spawn.q"
printf 'Pr[<=2500](<> n == 2000)\n' >"$dir/count.q"
printf 'E[<=11; 3](max: tc)\nPr[<=11](<> Q.G)\nPr[<=11](<> Q.G && tc >= 7 && tc <= 7)\n' >"$dir/sum_or_data.q"
printf 'Pr[<=20](<> P.B)\nPr[<=20](<> P.B && x < 4.01)\n' >"$dir/sum_urgent.q"
printf 'Pr[<=268435466](<> Q.G)\n' >"$dir/bound_urgent.q"
printf 'Pr[<=10](<> done == 1)\n' >"$dir/rate_drawn.q"
printf 'Pr[<=10](<> n < 0)\n' >"$dir/committed.q"
printf 'E[<=20000; 1](max: next)\n' >"$dir/spawn_guard.q"
printf 'E[<=4000; 1](max: next)\n' >"$dir/live_int.q"
printf 'E[<=30; 40000](max: d)\n' >"$dir/select_forced.q"
printf 'E[<=8; 1000](max: tp)\nPr[<=8](<> P.B)\n' >"$dir/sum_guard.q"
printf 'E[<=10; 30](max: tc)\nPr[<=10](<> P.B && x > 4)\n' >"$dir/sum_invariant.q"
printf 'E[<=150; 2](max: n)\n' >"$dir/forced_ties.q"
printf 'E[<=200; 6](max: n)\n' >"$dir/net10.q"
printf 'E[<=4800; 1](max: n)\n' >"$dir/rates_frac.q"
printf 'E[<=14; 10](max: n)\n' >"$dir/t14.q"
printf 'E[<=30000; 1](max: n)\n' >"$dir/e30k.q"
printf 'E[<=20000; 1](max: n)\n' >"$dir/e20k_n.q"
printf 'E[<=10; 2000](max: n)\n' >"$dir/short2k.q"
printf 'E[<=20000; 20](max: n)\n' >"$dir/e20k_20.q"
printf 'E[<=70; 10](max: n)\n' >"$dir/fifty.q"
printf 'E[<=2500; 1](max: n)\n' >"$dir/n2500.q"
printf 'E[<=1000; 1](max: n)\n' >"$dir/n1k.q"
forms=(
    "tick step_tick.xta tick.q"
    "tick_pr step_tick.xta tick_pr.q -E 0.5"
    "static3 step_static3.xta static3.q -E 0.5"
    "static1 step_static3.xta static1.q -E 0.5"
    "exists_inv step_exists_inv.xta exists_inv.q"
    "or3 step_or3.xta or3.q -E 0.5"
    "sv_E step_static3.xta sv_E.q"
    "idle15 step_idle15_inv.xta e20k.q"
    "live100 step_live100.xta live3k.q"
    "churn step_pool_burst.xta churn.q"
    "spawns step_spawn_layouts.xta spawns.q"
    "tick_short step_tick.xta tick_short.q"
    "static3_short step_static3.xta static3_short.q -E 0.05"
    "or3_short step_or3.xta or3_short.q -E 0.05"
    "live_short step_live100.xta live_short.q"
    "spawns5k step_spawn_layouts.xta spawns5k.q"
    "spawns20k step_spawn_layouts.xta spawns20k.q"
    "rate2 @rate2.xta rate.q"
    "rate3 @rate3.xta rate.q"
    "rate7 @rate7.xta rate.q"
    "rate0.5 @rate0.5.xta rate_fine.q"
    "goal_nonwhole step_goal_nonwhole.xta goal.q -E 0.1"
    "goal_closed step_goal_nonwhole.xta goal_closed.q -E 0.1"
    "goal_half step_goal_nonwhole.xta goal_half.q -E 0.1"
    "goal_named step_goal_named.xta goal_named.q -E 0.1"
    "goal_named_closed step_goal_named.xta goal_named_closed.q -E 0.1"
    "goal_negated step_goal_named.xta goal_negated.q -E 0.1"
    "goal_folded step_goal_named.xta goal_folded.q -E 0.1"
    "goal_named_half step_goal_named.xta goal_named_half.q -E 0.1"
    "limits step_limits.xta limits.q"
    "limits_named step_limits_named.xta limits.q"
    "limits_chosen step_limits_chosen.xta limits.q"
    "ten_short @ten.xta ten.q"
    "twenty_short @twenty.xta twenty.q"
    "ten_long @ten.xta ten_long.q"
    "const_one step_const_one.xta const_one.q"
    "const_ten step_const_ten.xta const_ten.q"
    "const_spawn step_const_spawn.xta const_spawn.q"
    "count step_count.xta count.q"
    "sum_urgent step_sum_urgent.xta sum_urgent.q"
    "sum_or_data step_sum_or_data.xta sum_or_data.q"
    "bound_urgent step_bound_urgent.xta bound_urgent.q"
    "rate_drawn step_rate_drawn.xta rate_drawn.q"
    "committed step_committed.xta committed.q"
    "spawn_guard5 step_spawn_guard5.xta spawn_guard.q"
    "spawn_guard8 step_spawn_guard8.xta spawn_guard.q"
    "live100_int step_live100_int.xta live_int.q"
    "live100_intarg step_live100_int_arg.xta live_int.q"
    "select_forced step_select_forced.xta select_forced.q"
    "sum_guard step_sum_guard.xta sum_guard.q"
    "sum_guard_pm step_sum_guard_plus_minus.xta sum_guard.q"
    "sum_inv step_sum_invariant.xta sum_invariant.q"
    "live100_dbl step_live100_double.xta live_int.q"
    "live100_named step_live100_named_double.xta live_int.q"
    "forced_ties step_forced_ties.xta forced_ties.q"
    "net10_r0 step_c_net10_r0.xta net10.q"
    "rates_frac step_c_rates_frac.xta rates_frac.q"
    "fifty_stag step_c_fifty_stag.xta t14.q"
    "exp1 step_c_exp1.xta e30k.q"
    "stopwatch step_c_stopwatch.xta e30k.q"
    "rate15_long step_c_rate15.xta e20k_n.q"
    "rate15_short step_c_rate15.xta short2k.q"
    "steep step_c_steep.xta e20k_20.q"
    "tie10 step_c_tie10.xta t14.q"
    "tie100 step_c_tie100.xta t14.q"
    "fifty07 step_c_fifty07.xta fifty.q"
    "copied_clock step_c_contract2.xta n2500.q"
    "copied_three step_c_grow3.xta n2500.q"
    "digits37 step_c_big128.xta n1k.q"
    "set10 step_o_set10.xta t14.q"
    "set0 step_o_set0.xta t14.q"
    "far10 step_o_far10.xta t14.q"
    "lit50 step_o_lit50.xta t14.q"
    "zero30 step_o_zero30.xta t14.q"
    "param50 step_o_param50.xta t14.q"
    "fifty17 step_o_fifty17.xta t14.q"
    "named10k @named10k.xta read1.q"
    "folds10k @folds10k.xta read1.q"
)
for program in "${programs[@]}"; do
    for form in "${forms[@]}"; do
        read -r name model query options <<<"$form"
        # A model written by this script into the scratch folder is named with @.
        case "$model" in
            @*) model="$dir/${model#@}" ;;
            *) model="$models/$model" ;;
        esac
        # shellcheck disable=SC2086
        # A form whose query is aborted (the committed loop's Zeno run) is counted all the same.
        count=$({ valgrind --tool=cachegrind --cache-sim=no --cachegrind-out-file=/dev/null "$program" -q -s -r 1 \
                      $options "$model" "$dir/$query" 2>&1 >/dev/null || true; } | sed -n 's/.*I *refs: *//p')
        printf '%s %-13s %s instructions\n' "$program" "$name" "$count"
    done
done
