# Sourced by the bench scripts that compare builds: `programs` holds the programs given on the
# command line (default: the release build), `dir` a scratch directory removed on exit.
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
programs=("$@")
if ((${#programs[@]} == 0)); then
    programs=("$root/build/release/src/driver/mirvek")
fi
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
