#!/usr/bin/env bash
# tarvolin-cli against an equivalent mawk script on the 1,000,000-line benchmark
# list, all seven operations switched on, with tarvolin-cli in single-byte mode
# (windows-1252) and in UTF-8 mode: checks that all give the same bytes (the
# list's bytes above 127 are Windows-1252 text, so in UTF-8 they are malformed
# bytes, which no operation but --keep-alnum touches), prints the best of a few
# runs of each and the ratios (the goals: tarvolin-cli in UTF-8 at least 20
# times faster by wall clock and 10 by CPU time where it has two cores, and 10
# by wall clock on one: `taskset -c 0,1` and `taskset -c 0` in front of the
# script), and the peak memory of tarvolin-cli with and without
# --remove-duplicates. Then the same operations on the list of mixed scripts
# (make-bench-list --mixed-scripts) in both modes.
#
#   cmake --preset bench && cmake --build --preset bench && bench/cli_vs_mawk.sh [BUILD_DIR] [RUNS]
set -euo pipefail
export LC_ALL=C
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
runs="${2:-5}"
need "$cli" "$make_list" mawk bc /usr/bin/time

list="$tmp/list.txt"
"$make_list" "$list"

# All seven, and the same without the duplicate filter for the memory figure.
without_duplicates=(--prefix '  ' --delete-start 1 --search lorem --replace-with ipsum
    --field-before ';' --drop-containing DELTA --keep-alnum --strip --remove-empty --upper first)
operations=("${without_duplicates[@]}" --remove-duplicates)

# The same operations, in the same order, as a plain awk program: white space
# is every byte from 1 to 32 (the list holds no byte 0, which awk cannot match),
# letters and digits are ASCII, lines end in CR LF,
# a lone CR or a lone LF. tarvolin-cli keeps each line's break, as it does by
# default; the list's are all CR LF, which the awk program writes.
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
# (user and system), which the load of a shared machine disturbs less. The
# programs take turns, so that all meet the same load; all write their output
# through the shell.
declare -A wall cpu
lower() { echo "if ($1 < $2) $1 else $2" | bc -l; }
measure() { # NAME OUTPUT COMMAND...
    local name="$1" output="$2" w c TIMEFORMAT='%3R %3U %3S'
    shift 2
    # Bash's own timer reads milliseconds (/usr/bin/time reads hundredths).
    read -r w c < <({ time "$@" >"$output" 2>/dev/null; } 2>&1 | awk 'END { print $1, $2 + $3 }')
    wall[$name]=$(lower "${wall[$name]:-999}" "$w")
    cpu[$name]=$(lower "${cpu[$name]:-999}" "$c")
}
for ((run = 0; run < runs; run++)); do
    measure cli "$tmp/cli.txt" "$cli" --encoding windows-1252 "${operations[@]}" "$list"
    measure mawk "$tmp/mawk.txt" mawk -f "$tmp/equivalent.awk" "$list"
    measure utf8 "$tmp/utf8.txt" "$cli" --encoding utf-8 "${operations[@]}" "$list"
done

for output in cli utf8; do
    if ! cmp "$tmp/$output.txt" "$tmp/mawk.txt"; then
        echo "tarvolin-cli ($output) and mawk give different bytes" >&2
        exit 1
    fi
done

peak_kb() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1; }
with_kb=$(peak_kb "$cli" --encoding utf-8 "${operations[@]}" "$list")
without_kb=$(peak_kb "$cli" --encoding utf-8 "${without_duplicates[@]}" "$list")

printf 'input: %s lines, %s bytes; output: %s lines, identical\n' \
    "$(wc -l <"$list")" "$(wc -c <"$list")" "$(wc -l <"$tmp/cli.txt")"
printf '%-14s %8s %8s   (best of %d runs)\n' "" "wall s" "CPU s" "$runs"
printf '%-14s %8.3f %8.3f\n' "tarvolin-cli" "${wall[cli]}" "${cpu[cli]}" \
    "  in UTF-8" "${wall[utf8]}" "${cpu[utf8]}" mawk "${wall[mawk]}" "${cpu[mawk]}"
for mode in cli utf8; do
    printf 'tarvolin-cli (%s) is %.1f times faster by wall clock, %.1f by CPU time (on %s cores)\n' \
        "$([[ $mode == cli ]] && echo windows-1252 || echo utf-8)" \
        "$(echo "${wall[mawk]} / ${wall[$mode]}" | bc -l)" "$(echo "${cpu[mawk]} / ${cpu[$mode]}" | bc -l)" \
        "$(nproc)"
done
printf 'peak memory of tarvolin-cli (utf-8): %d KB with --remove-duplicates, %d KB without\n' \
    "$with_kb" "$without_kb"

# The list of mixed scripts: no mawk script does what UTF-8 mode does, so only
# the two modes are timed.
mixed="$tmp/mixed.txt"
"$make_list" --mixed-scripts "$mixed"
for ((run = 0; run < runs; run++)); do
    measure mixed1252 "$tmp/mixed1252.txt" "$cli" --encoding windows-1252 "${operations[@]}" "$mixed"
    measure mixedutf8 "$tmp/mixedutf8.txt" "$cli" --encoding utf-8 "${operations[@]}" "$mixed"
done
printf 'mixed scripts: %s lines, %s bytes; out: %s lines (windows-1252), %s lines (utf-8)\n' \
    "$(wc -l <"$mixed")" "$(wc -c <"$mixed")" "$(wc -l <"$tmp/mixed1252.txt")" \
    "$(wc -l <"$tmp/mixedutf8.txt")"
printf '%-14s %8.3f %8.3f\n' "  windows-1252" "${wall[mixed1252]}" "${cpu[mixed1252]}" \
    "  utf-8" "${wall[mixedutf8]}" "${cpu[mixedutf8]}"
