# Records that let ./mirvek see, without starting a single process, that nothing has changed since
# the packages were last checked and the program last built, so that it can start the program at
# once. Sourced by ./mirvek and tools/build, not run.
#
# A record is a file whose modification time is the moment just before the check or the build
# began. A file changed after that moment gets a modification time no earlier than the record's,
# even where file times move in ticks of some milliseconds or of a second, so it does not count as
# older than the record, and the record does not hold. A file changed just before that moment, in
# the same tick, does not count as older either: the next run checks again and records a later
# moment.
#
# build/<kind>/.stamp-program, written by tools/build after a build that made the program, holds
# the names of the program's inputs (see stamp_list_inputs). It holds when the inputs have the same
# names (a new, removed or renamed file is a change), when every one of them is older than the
# record, and when the program and its modules are there. Like the build itself, it goes by
# modification times: a file put back with a time older than the last build (by `cp -p`, say) is
# seen by neither. A build that ran CMake again leaves the tree's configuration newer than the
# record, so the run after it checks once more.
#
# build/release/.stamp-packages, written by ./mirvek when tools/ensure-deps found or installed every
# package, holds when the status file of dpkg's database (which dpkg rewrites whenever it installs,
# upgrades or removes a package) and tools/ensure-deps (which names the packages) are older than it.

# dpkg reads DPKG_ADMINDIR for the folder of its database too.
stamp_packages_file="${DPKG_ADMINDIR:-/var/lib/dpkg}/status"

# Sets stamp_outputs to the program and its modules in the build tree given (a folder relative to
# the checkout).
stamp_set_outputs() {
    stamp_outputs=("$1/src/driver/mirvek" "$1/src/driver/mirvek-mpi.so" "$1/src/driver/mirvek-xml.so")
}

# Sets stamp_files to the inputs of the program's build in the checkout given, and stamp_names to
# their names relative to it, one a line in an order that does not depend on the locale: every
# file and folder under src/, every CMakeLists.txt and *.cmake file of the checkout outside the
# build trees and .git (one added anywhere may be one that CMake reads), and the build tree's
# CMakeCache.txt and build.ninja (so that a tree configured anew counts as changed).
#
# The build reads the files of a folder under src/ that a symbolic link leads to, but a glob does
# not descend into it: such folders are listed as well, and the ones links in them lead to, up to
# stamp_link_limit of them. Links that lead round in a circle (or more of them) leave the list
# incomplete; stamp_incomplete says so, and no record holds then.
stamp_link_limit=64
stamp_list_inputs() {
    # Where the user's locale is not installed, bash warns when it sets it back after the function
    # has set its own.
    stamp_glob_inputs "$@" 2>/dev/null
}

stamp_glob_inputs() {
    local root=$1 tree=$2 LC_ALL=C option folder
    local -a was_off=()
    for option in globstar nullglob dotglob; do
        if ! shopt -q "$option"; then
            was_off+=("$option")
        fi
    done
    shopt -s globstar nullglob dotglob
    stamp_files=("$root"/CMakeLists.txt "$root"/*.cmake "$root"/src/**)
    stamp_incomplete=false
    local -a links=() inside
    for folder in "${stamp_files[@]}"; do
        if [[ -L "$folder" ]]; then
            links+=("$folder")
        fi
    done
    # The links found inside the folders followed are followed in their turn.
    local -i at
    for ((at = 0; at < ${#links[@]}; at++)); do
        folder=${links[at]}
        if [[ -d "$folder" ]]; then
            if ((at >= stamp_link_limit)); then
                stamp_incomplete=true
                break
            fi
            inside=("$folder"/**)
            stamp_files+=("${inside[@]}")
            for folder in "${inside[@]}"; do
                if [[ -L "$folder" ]]; then
                    links+=("$folder")
                fi
            done
        fi
    done
    for folder in "$root"/*/; do
        case "${folder%/}" in
            "$root"/src | "$root"/build | "$root"/build-* | "$root"/.git) ;;
            *) stamp_files+=("$folder"**/CMakeLists.txt "$folder"**/*.cmake) ;;
        esac
    done
    if ((${#was_off[@]} > 0)); then
        shopt -u "${was_off[@]}"
    fi
    stamp_files+=("$root/$tree/CMakeCache.txt" "$root/$tree/build.ninja")
    printf -v stamp_names '%s\n' "${stamp_files[@]#"$root"/}"
}

# Whether the record in the file given (the second argument) is there and holds the same names as
# the inputs now in the checkout given (the first), and whether every input that is not a folder is
# older than the record. Folders are left out of the times: a file created and removed again in
# one changes its time, and a file that stays changes the names.
stamp_inputs_unchanged() {
    local root=$1 tree=$2 record=$3 recorded file
    if [[ ! -f "$record" ]]; then
        return 1
    fi
    IFS= read -r -d '' recorded <"$record" || true
    stamp_list_inputs "$root" "$tree"
    if $stamp_incomplete || [[ "$stamp_names" != "$recorded" ]]; then
        return 1
    fi
    for file in "${stamp_files[@]}"; do
        if [[ ! "$file" -ot "$record" && ! -d "$file" ]]; then
            return 1
        fi
    done
}

# Whether the program of the build tree given is built from the inputs now in the checkout:
# the record of its last build says so, and the program, its modules and the tree's configuration
# are there.
stamp_program_current() {
    local root=$1 tree=$2 output
    stamp_set_outputs "$tree"
    for output in "${stamp_outputs[@]}" "$tree/CMakeCache.txt" "$tree/build.ninja"; do
        if [[ ! -f "$root/$output" ]]; then
            return 1
        fi
    done
    stamp_inputs_unchanged "$root" "$tree" "$root/$tree/.stamp-program"
}

# Whether the packages were found or installed, and nothing has changed in the package database or
# in the list of packages since.
stamp_packages_current() {
    local record="$1/build/release/.stamp-packages"
    [[ -f "$record" && "$stamp_packages_file" -ot "$record" && "$1/tools/ensure-deps" -ot "$record" ]]
}
