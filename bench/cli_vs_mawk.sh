#!/usr/bin/env bash
# tarvolin-cli against an equivalent mawk script on the 1,000,000-line benchmark
# list, all seven operations switched on: checks that both give the same bytes,
# prints the best of a few runs of each and their ratio (the goal: tarvolin-cli
# at least 10 times faster), and the peak memory of tarvolin-cli with and
# without --remove-duplicates.
#
#   cmake --preset bench && cmake --build --preset bench && bench/cli_vs_mawk.sh [BUILD_DIR] [RUNS]
set -euo pipefail
export LC_ALL=C
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$repo/build/bench}"
runs="${2:-5}"
cli="$build/bin/tarvolin-cli"
make_list="$build/bin/make-bench-list"
for program in "$cli" "$make_list" mawk bc /usr/bin/time; do
    if ! command -v "$program" >/dev/null; then
        echo "missing $program: build the bench preset and install scripts/packages.txt" >&2
        exit 1
    fi
done

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
list="$tmp/list.txt"
"$make_list" "$list"

# All seven, and the same without the duplicate filter for the memory figure.
without_duplicates=(--prefix '  ' --delete-start 1 --search lorem --replace-with ipsum
    --field-before ';' --drop-containing DELTA --keep-alnum --strip --remove-empty --upper first)
operations=("${without_duplicates[@]}" --remove-duplicates ${TARVOLIN_ENCODING:+--encoding "$TARVOLIN_ENCODING"})

# The same operations, in the same order, as a plain awk program: white space
# is every byte from 1 to 32 (the list holds no byte 0, which awk cannot match),
# letters and digits are ASCII, lines end in CR LF,
# a lone CR or a lone LF.
cat >"$tmp/equivalent.awk" <<'AWK'
BEGIN { RS = "\r\n|\r|\n"; ORS = "\r\n" }
{
    s = "  " $0                                   # --prefix '  '
    s = substr(s, 2)                              # --delete-start 1
    while ((i = index(s, "lorem")) > 0)           # --search lorem --replace-with ipsum
        s = substr(s, 1, i - 1) "ipsum" substr(s, i + 5)
    sub(/^[\001-\040]+/, "", s); sub(/[\001-\040]+$/, "", s)
    if ((i = index(s, ";")) > 0) s = substr(s, 1, i - 1)   # --field-before ';'
    if (index(s, "DELTA") > 0) next               # --drop-containing DELTA
    gsub(/[^A-Za-z0-9]/, "", s)                   # --keep-alnum
    sub(/^[\001-\040]+/, "", s); sub(/[\001-\040]+$/, "", s)   # --strip
    if (s ~ /^[\001-\040]*$/) next                # --remove-empty
    if (s in seen) next                           # --remove-duplicates
    seen[s] = 1
    if (s != "") s = toupper(substr(s, 1, 1)) tolower(substr(s, 2))   # --upper first
    print s
}
AWK

# The whole process, best of $runs runs: wall-clock seconds, and CPU seconds
# (user and system), which the load of a shared machine disturbs less. The two
# programs take turns, so that both meet the same load; both write their
# output through the shell.
declare -A wall=([cli]=999 [mawk]=999) cpu=([cli]=999 [mawk]=999)
lower() { echo "if ($1 < $2) $1 else $2" | bc -l; }
measure() { # NAME OUTPUT COMMAND...
    local name="$1" output="$2" w c
    shift 2
    read -r w c < <(/usr/bin/time -f '%e %U %S' "$@" 2>&1 >"$output" |
        awk 'END { print $1, $2 + $3 }')
    wall[$name]=$(lower "${wall[$name]}" "$w")
    cpu[$name]=$(lower "${cpu[$name]}" "$c")
}
for ((run = 0; run < runs; run++)); do
    measure cli "$tmp/cli.txt" "$cli" "${operations[@]}" "$list"
    measure mawk "$tmp/mawk.txt" mawk -f "$tmp/equivalent.awk" "$list"
done

if ! cmp "$tmp/cli.txt" "$tmp/mawk.txt"; then
    echo "tarvolin-cli and mawk give different bytes" >&2
    exit 1
fi

peak_kb() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1; }
with_kb=$(peak_kb "$cli" "${operations[@]}" "$list")
without_kb=$(peak_kb "$cli" "${without_duplicates[@]}" "$list")

printf 'input: %s lines, %s bytes; output: %s lines, identical\n' \
    "$(wc -l <"$list")" "$(wc -c <"$list")" "$(wc -l <"$tmp/cli.txt")"
printf '%-14s %8s %8s   (best of %d runs)\n' "" "wall s" "CPU s" "$runs"
printf '%-14s %8.2f %8.2f\n' tarvolin-cli "${wall[cli]}" "${cpu[cli]}" mawk "${wall[mawk]}" "${cpu[mawk]}"
printf 'tarvolin-cli is %.1f times faster by wall clock, %.1f by CPU time (goal: at least 10)\n' \
    "$(echo "${wall[mawk]} / ${wall[cli]}" | bc -l)" "$(echo "${cpu[mawk]} / ${cpu[cli]}" | bc -l)"
printf 'peak memory of tarvolin-cli: %d KB with --remove-duplicates, %d KB without\n' \
    "$with_kb" "$without_kb"
