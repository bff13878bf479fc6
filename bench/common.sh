# Sourced by the benchmark scripts, with the script's own arguments: the
# build's programs (the build folder is the first argument), a check that
# every program the script names is there, and a private folder, $tmp,
# removed at exit.
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:-$repo/build/bench}" && pwd)"
cli="$build/bin/tarvolin-cli"
make_list="$build/bin/make-bench-list"
window="$build/bin/window_bench"

need() { # PROGRAM...
    local program
    for program in "$@"; do
        if ! command -v "$program" >/dev/null; then
            echo "missing $program: build the bench preset and install scripts/packages.txt" >&2
            exit 1
        fi
    done
}

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
