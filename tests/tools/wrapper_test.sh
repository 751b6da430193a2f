#!/usr/bin/env bash
# ./mirvek with tools/build, tools/ensure-deps and tools/stamps.bash, run on a copy of these scripts
# beside a few small sources, with stand-ins for cmake (whose "build" writes a program that prints
# its arguments) and dpkg-query (which finds every package): nothing is installed or built for real,
# so the test takes seconds.
#   wrapper_test.sh CHECKOUT rebuilds    when ./mirvek builds, and when it starts the program at once
#   wrapper_test.sh CHECKOUT read-only   a user who cannot write to the checkout
# Run as root, the second one makes the copy read-only and runs ./mirvek as the user nobody.
set -euo pipefail
source_root=$1
part=$2

work=$(mktemp -d)
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT
chmod 755 "$work"
checkout=$work/checkout
stubs=$work/stubs
export STUB_LOG=$work/calls DPKG_ADMINDIR=$work/dpkg PATH="$stubs:$PATH" MIRVEK_JOBS=2
unset STUB_FAIL STUB_EDIT

failures=0
fail() {
    echo "FAILED: $*" >&2
    failures=$((failures + 1))
}

# The copy: the scripts, a top CMakeLists.txt, two source folders, a test folder and a fuzz folder.
mkdir -p "$checkout/tools" "$checkout/src/driver" "$checkout/src/dbm" "$checkout/tests/driver" \
         "$checkout/fuzz" "$stubs" "$DPKG_ADMINDIR"
cp "$source_root/mirvek" "$checkout/"
cp "$source_root/tools/build" "$source_root/tools/ensure-deps" "$source_root/tools/stamps.bash" \
   "$checkout/tools/"
for file in CMakeLists.txt src/driver/CMakeLists.txt src/dbm/CMakeLists.txt tests/driver/CMakeLists.txt \
            fuzz/CMakeLists.txt; do
    echo "# $file" >"$checkout/$file"
done
for file in src/driver/main.cpp src/dbm/zone.cpp src/dbm/zone.h tests/driver/program_test.cpp; do
    echo "// $file" >"$checkout/$file"
done
echo "Package: g++" >"$DPKG_ADMINDIR/status"
: >"$STUB_LOG"
chmod 666 "$STUB_LOG"

# cmake: configuring makes the tree's build.ninja and CMakeCache.txt; building says what ninja
# says (a line that ./mirvek leaves out among them), then writes the program and its modules. With
# STUB_FAIL set the build fails; with STUB_EDIT set it edits that file while it runs.
cat >"$stubs/cmake" <<'EOF'
#!/usr/bin/env bash
echo "cmake $*" >>"$STUB_LOG"
if [[ "$1" == --build ]]; then
    dir=$2
    if [[ -n "${STUB_FAIL:-}" ]]; then
        echo "FAILED: src/dbm/zone.cpp.o"
        exit 1
    fi
    echo "[0/2] Re-checking globbed directories..."
    echo "[1/2] Building CXX object src/driver/main.cpp.o"
    if [[ -n "${STUB_EDIT:-}" ]]; then
        echo "// edited while the build runs" >>"$STUB_EDIT"
    fi
    mkdir -p "$dir/src/driver"
    printf '#!/bin/sh\necho "program $*"\n' >"$dir/src/driver/mirvek"
    chmod +x "$dir/src/driver/mirvek"
    : >"$dir/src/driver/mirvek-mpi.so"
    : >"$dir/src/driver/mirvek-xml.so"
    echo "[2/2] Linking CXX executable src/driver/mirvek"
else
    while (($# > 0)); do
        if [[ "$1" == -B ]]; then
            mkdir -p "$2"
            : >"$2/build.ninja"
            : >"$2/CMakeCache.txt"
        fi
        shift
    done
fi
EOF
# dpkg-query: every package named is installed.
cat >"$stubs/dpkg-query" <<'EOF'
#!/usr/bin/env bash
echo "dpkg-query $*" >>"$STUB_LOG"
for name in "$@"; do
    if [[ "$name" != -* ]]; then
        printf 'install ok installed\t%s\n' "$name"
    fi
done
EOF
chmod 755 "$stubs/cmake" "$stubs/dpkg-query"

# Waits until a file made now is newer than one made before: file times move in ticks (of some
# milliseconds, or a second on some file systems), and a change made in the tick in which a build
# starts is rightly taken for one that may have come after it, which would call for one more build.
settle() {
    local before=$work/tick.before after=$work/tick.after
    : >"$before"
    : >"$after"
    while ! [[ "$before" -ot "$after" ]]; do
        sleep 0.01
        : >"$after"
    done
}

# Runs ./mirvek -v in the copy, by the command given before it if any; sets status, out, err and
# calls (what the stand-ins were asked, one call a line).
run() {
    : >"$STUB_LOG"
    status=0
    "$@" "$checkout/mirvek" -v >"$work/out" 2>"$work/err" || status=$?
    out=$(<"$work/out")
    err=$(<"$work/err")
    calls=$(<"$STUB_LOG")
}

# Checks the last run: the program ran (ran), and the build ran (built), or nothing but the program
# ran (quick), for the reason given. `built` also checks that the build's steps went to standard error
# without ninja's check of the globbed folders, and that MIRVEK_JOBS reached the build.
expect() {
    local what=$1 why=$2
    if [[ $status -ne 0 || "$out" != "program -v" ]]; then
        fail "$why: the program did not run (status $status, output '$out', errors '$err')"
        return
    fi
    case "$what" in
        ran) ;;
        built)
            if [[ "$calls" != *"cmake --build "*" --parallel 2 --target mirvek"* ]]; then
                fail "$why: no build (calls: '$calls')"
            fi
            if [[ "$err" != *"[1/2] Building CXX object"* || "$err" == *"Re-checking globbed"* ]]; then
                fail "$why: the build's steps on standard error are not as they should be: '$err'"
            fi
            ;;
        quick)
            if [[ -n "$calls" || -n "$err" ]]; then
                fail "$why: something ran beside the program (calls '$calls', errors '$err')"
            fi
            ;;
    esac
}

if [[ "$part" == rebuilds ]]; then
    run
    expect built "first run"
    if [[ "$calls" != *"cmake -S "* || "$calls" != *"dpkg-query -W"* ]]; then
        fail "first run: the packages were not checked or the tree not configured (calls '$calls')"
    fi
    # The first build configured the tree after it began: the second run may build once more.
    settle
    run
    expect ran "second run"
    run
    expect quick "nothing changed"
    run
    expect quick "nothing changed, once more"

    # Each change, then a run that must build or not, and check the packages or not, then one that
    # must do neither.
    cases=(
        "built||an edited source|echo '// more' >>src/dbm/zone.cpp"
        "built||an edited header|echo '// more' >>src/dbm/zone.h"
        "built||a source whose time alone changed|touch src/driver/main.cpp"
        "built||a new source|echo '// new' >src/dbm/fed.cpp"
        "built||a removed source|rm src/dbm/fed.cpp"
        "built||a renamed source|mv src/dbm/zone.cpp src/dbm/zones.cpp"
        "built||a new source folder|mkdir src/mitl && echo '// new' >src/mitl/formula.h"
        "built||a touched top CMakeLists.txt|touch CMakeLists.txt"
        "built||a touched CMakeLists.txt of the tests|touch tests/driver/CMakeLists.txt"
        "built||a new CMake file outside src|echo '# new' >fuzz/options.cmake"
        "built||a removed program|rm build/release/src/driver/mirvek"
        "built||a removed module|rm build/release/src/driver/mirvek-xml.so"
        "built||a tree configured anew|touch build/release/CMakeCache.txt"
        "built|checked|a change in the package database|touch \"\$DPKG_ADMINDIR/status\""
        "built|checked|an edited list of packages|touch tools/ensure-deps"
        "built||a source folder that a symbolic link leads to|mkdir -p vendor/lib && echo '// lib' >vendor/lib/lib.cpp && ln -s ../vendor/lib src/lib"
        "built||an edited source in a folder a link leads to|echo '// more' >>vendor/lib/lib.cpp"
        "built||a link inside that folder to another one|mkdir vendor/deep && echo '// deep' >vendor/deep/deep.h && ln -s ../deep vendor/lib/deep"
        "built||an edited source two links away|echo '// more' >>vendor/deep/deep.h"
        "quick||a new test source, which the program is not made of|echo '// new' >tests/driver/more_test.cpp"
        "quick||an edited file outside the sources|echo 'notes' >notes.txt"
    )
    for entry in "${cases[@]}"; do
        IFS='|' read -r what packages why change <<<"$entry"
        (cd "$checkout" && eval "$change")
        settle
        run
        expect "$what" "$why"
        if [[ -n "$packages" && "$calls" != *"dpkg-query -W"* ]]; then
            fail "$why: the packages were not checked (calls '$calls')"
        fi
        if [[ -z "$packages" && "$calls" == *"dpkg-query"* ]]; then
            fail "$why: the packages were checked again (calls '$calls')"
        fi
        run
        expect quick "$why, run again"
    done

    # Links that lead round in a circle cannot all be followed: no run counts as up to date while
    # they are there.
    ln -s .. "$checkout/vendor/deep/round"
    settle
    for attempt in first second; do
        run
        expect built "links that lead round in a circle, $attempt run"
    done
    rm "$checkout/vendor/deep/round"
    settle
    run
    expect built "the circle of links removed"
    run
    expect quick "the circle of links removed, run again"

    # A build that fails, after a change of the sources or of the packages: the program is not
    # run, neither now nor on the next run.
    for change in "echo '// broken' >>src/driver/main.cpp" "touch \"\$DPKG_ADMINDIR/status\""; do
        (cd "$checkout" && eval "$change")
        settle
        export STUB_FAIL=1
        for attempt in first second; do
            run
            if [[ $status -eq 0 || -n "$out" || "$err" != *"FAILED"* ]]; then
                fail "a failed build after '$change', $attempt run: status $status, output '$out'," \
                     "errors '$err'"
            fi
        done
        unset STUB_FAIL
        run
        expect built "the build that failed after '$change', once it succeeds"
        run
        expect quick "the build that failed after '$change', once it succeeded, run again"
    done

    # A source edited while the build runs: the next run builds again.
    echo '// more' >>"$checkout/src/driver/main.cpp"
    settle
    STUB_EDIT=$checkout/src/dbm/zone.h run
    expect built "a source edited before a build"
    settle
    run
    expect built "a source edited while the build ran"
    run
    expect quick "a source edited while the build ran, run again"

    # tools/build run by itself (as ./run-tests does) records the build too.
    echo '// more' >>"$checkout/src/dbm/zone.h"
    settle
    "$checkout/tools/build" release >/dev/null 2>&1
    run
    expect quick "a build by tools/build alone"
fi

if [[ "$part" == read-only ]]; then
    run
    expect built "first run"
    settle
    run
    expect ran "second run"
    run
    expect quick "nothing changed"

    # A user who cannot write to the checkout: as root, the user nobody (root writes anywhere).
    as_other=()
    if [[ $(id -u) -eq 0 ]]; then
        as_other=(setpriv --reuid=65534 --regid=65534 --clear-groups)
    fi
    chmod -R a-w "$checkout"
    chmod -R a+rX "$work"

    run "${as_other[@]}"
    expect quick "a checkout that cannot be written, up to date"
    touch "$DPKG_ADMINDIR/status"
    run "${as_other[@]}"
    expect quick "a checkout that cannot be written, after a change in the package database only"

    # As the owner, who may write anywhere in it, a change of the sources.
    chmod u+w "$checkout/src/dbm/zone.cpp"
    echo '// more' >>"$checkout/src/dbm/zone.cpp"
    chmod a-w "$checkout/src/dbm/zone.cpp"
    run "${as_other[@]}"
    if [[ $status -ne 1 || -n "$out" || -n "$calls" || "$err" != *"may not match the sources"* ||
          "$err" != *"cannot rebuild it"* || "$err" != *"build/release/src/driver/mirvek"* ]]; then
        fail "a changed checkout that cannot be written: status $status, output '$out'," \
             "calls '$calls', errors '$err'"
    fi

    chmod u+w "$checkout/build/release/src/driver"
    rm "$checkout/build/release/src/driver/mirvek"
    run "${as_other[@]}"
    if [[ $status -ne 1 || -n "$out" || -n "$calls" || "$err" != *"the program is not built"* ]]; then
        fail "an unbuilt checkout that cannot be written: status $status, output '$out'," \
             "calls '$calls', errors '$err'"
    fi
fi

if ((failures > 0)); then
    echo "$failures failure(s)" >&2
    exit 1
fi
echo "all passed ($part)"
