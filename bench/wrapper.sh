#!/usr/bin/env bash
# What the ./mirvek wrapper adds to the start of the program when nothing is missing and nothing
# has changed: the median wall-clock time of `./mirvek -v` and of the built program's own `-v`
# over a number of runs of each (default 10), and their difference. The two commands take turns,
# so that a change in the machine's load touches both alike.
#
# One call of the wrapper comes first and is not counted: it installs and builds what it has to,
# so the runs that are counted are those of an up-to-date checkout.
#   bench/wrapper.sh [RUNS]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
runs="${1:-10}"
wrapper="$root/mirvek"
program="$root/build/release/src/driver/mirvek"

if ! [[ "$runs" =~ ^[1-9][0-9]*$ ]]; then
    echo "bench/wrapper.sh: the number of runs must be a positive number, not '$runs'" >&2
    exit 2
fi
"$wrapper" -v >/dev/null

# Wall-clock time of one run of the command given as arguments (its output discarded), in
# microseconds, in `elapsed`.
time_once() {
    local start end
    start=${EPOCHREALTIME/./}
    "$@" >/dev/null 2>&1 || true
    end=${EPOCHREALTIME/./}
    elapsed=$(( end - start ))
}

# The median of the numbers given as arguments, in `median`: the middle one, or the mean of the
# two middle ones.
median_of() {
    local sorted
    mapfile -t sorted < <(printf '%s\n' "$@" | sort -n)
    local n=${#sorted[@]}
    if (( n % 2 == 1 )); then
        median=${sorted[n / 2]}
    else
        median=$(( (sorted[n / 2 - 1] + sorted[n / 2]) / 2 ))
    fi
}

# Microseconds as milliseconds with one decimal.
ms() {
    local us=$1 sign=
    if (( us < 0 )); then
        sign=- us=$(( -us ))
    fi
    printf '%s%d.%d ms' "$sign" $(( us / 1000 )) $(( us % 1000 / 100 ))
}

wrapper_times=() program_times=()
for ((i = 0; i < runs; i++)); do
    time_once "$wrapper" -v
    wrapper_times+=("$elapsed")
    time_once "$program" -v
    program_times+=("$elapsed")
done
median_of "${wrapper_times[@]}"
wrapper_median=$median
median_of "${program_times[@]}"
program_median=$median

printf '%-22s median %s (%d runs)\n' "./mirvek -v" "$(ms "$wrapper_median")" "$runs"
printf '%-22s median %s (%d runs)\n' "program -v" "$(ms "$program_median")" "$runs"
printf '%-22s %s\n' "added by the wrapper" "$(ms $(( wrapper_median - program_median )))"
