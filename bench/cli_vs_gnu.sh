#!/usr/bin/env bash
# tarvolin-cli's sort and filter stage against the GNU tools (and awk) on the
# 1,000,000-line benchmark list, side by side in one run, each pair taking
# turns so that both meet the same load of the machine:
#
#   --sort text                 LC_ALL=C sort -s
#   --sort locale --collation en   sort -s in en_US.UTF-8
#   --sort natural              sort -V
#   --count                     sort | uniq -c
#   --unique first              awk '!seen[$0]++'
#   --keep-matching PATTERN     grep -P PATTERN
#
# The list is read with LF breaks (as the GNU tools take lines). Where both
# sides write the same lines (text, unique, keep-matching) the outputs are
# compared; the others order or format differently and only their line counts
# are shown. Prints the best wall-clock and CPU seconds of a few runs of each
# and the ratios with the goals, and the machine's load before and after.
# Where the en_US.UTF-8 locale is missing it is made with localedef in a
# private LOCPATH.
#
#   cmake --preset bench && cmake --build --preset bench && bench/cli_vs_gnu.sh [BUILD_DIR] [RUNS]
set -euo pipefail
export LC_ALL=C
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
runs="${2:-5}"
need "$cli" "$make_list" sort uniq grep awk bc localedef

"$make_list" "$tmp/crlf.txt"
tr -d '\r' <"$tmp/crlf.txt" >"$tmp/list.txt"
rm "$tmp/crlf.txt"
list="$tmp/list.txt"

# GNU sort's locale: the system's, else made here.
english=(env LC_ALL=en_US.UTF-8)
if ! locale -a 2>/dev/null | grep -ix 'en_US.utf-\?8' >/dev/null; then
    mkdir -p "$tmp/locales"
    localedef -i en_US -f UTF-8 "$tmp/locales/en_US.UTF-8" 2>/dev/null ||
        [[ -d "$tmp/locales/en_US.UTF-8" ]] || {
        echo "cannot make the en_US.UTF-8 locale with localedef" >&2
        exit 1
    }
    english=(env LOCPATH="$tmp/locales" LC_ALL=en_US.UTF-8)
fi
if [[ "$("${english[@]}" locale charmap 2>/dev/null)" != UTF-8 ]]; then
    echo "the en_US.UTF-8 locale does not load" >&2
    exit 1
fi

pattern='lorem'

# The whole process, best of $runs runs: wall-clock seconds and CPU seconds
# (user and system, children included), which the load of a shared machine
# disturbs less.
declare -A wall cpu
lower() { echo "if ($1 < $2) $1 else $2" | bc -l; }
measure() { # NAME OUTPUT COMMAND...
    local name="$1" output="$2" w c TIMEFORMAT='%3R %3U %3S'
    shift 2
    read -r w c < <({ time "$@" >"$output" 2>/dev/null; } 2>&1 | awk 'END { print $1, $2 + $3 }')
    wall[$name]=$(lower "${wall[$name]:-999}" "$w")
    cpu[$name]=$(lower "${cpu[$name]:-999}" "$c")
}
sort_then_uniq() { sort "$1" | uniq -c; }

load_before="$(cut -d' ' -f1-3 /proc/loadavg)"
for ((run = 0; run < runs; run++)); do
    measure text "$tmp/text.out" "$cli" --encoding windows-1252 --sort text "$list"
    measure gnu_text "$tmp/gnu_text.out" sort -s "$list"
    measure locale "$tmp/locale.out" "$cli" --encoding utf-8 --sort locale --collation en "$list"
    measure gnu_locale "$tmp/gnu_locale.out" "${english[@]}" sort -s "$list"
    measure natural "$tmp/natural.out" "$cli" --encoding windows-1252 --sort natural "$list"
    measure gnu_natural "$tmp/gnu_natural.out" sort -V "$list"
    measure count "$tmp/count.out" "$cli" --encoding windows-1252 --count "$list"
    measure gnu_count "$tmp/gnu_count.out" sort_then_uniq "$list"
    measure unique "$tmp/unique.out" "$cli" --encoding windows-1252 --unique first "$list"
    measure awk_unique "$tmp/awk_unique.out" awk '!seen[$0]++' "$list"
    measure keep "$tmp/keep.out" "$cli" --encoding windows-1252 --keep-matching "$pattern" "$list"
    measure grep_keep "$tmp/grep_keep.out" grep -P "$pattern" "$list"
done
load_after="$(cut -d' ' -f1-3 /proc/loadavg)"

for pair in text:gnu_text unique:awk_unique keep:grep_keep; do
    if ! cmp -s "$tmp/${pair%%:*}.out" "$tmp/${pair#*:}.out"; then
        echo "${pair%%:*}: tarvolin-cli and ${pair#*:} give different lines" >&2
        exit 1
    fi
done

lines() { wc -l <"$tmp/$1.out"; }
printf 'input: %s lines, %s bytes (LF breaks); %s cores; load average %s before, %s after\n' \
    "$(wc -l <"$list")" "$(wc -c <"$list")" "$(nproc)" "$load_before" "$load_after"
printf '%-36s %8s %8s %9s   %s\n' "" "wall s" "CPU s" "lines" "(best of $runs runs)"
row() { printf '%-36s %8.3f %8.3f %9s\n' "$1" "${wall[$2]}" "${cpu[$2]}" "$(lines "$2")"; }
ratio() { # TARVOLIN OTHER GOAL TEXT
    printf '%-44s %5.1f times by wall clock, %5.1f by CPU time (goal: %s)\n' "$4" \
        "$(echo "${wall[$2]} / ${wall[$1]}" | bc -l)" "$(echo "${cpu[$2]} / ${cpu[$1]}" | bc -l)" "$3"
}
row "tarvolin-cli --sort text" text
row "LC_ALL=C sort -s" gnu_text
row "tarvolin-cli --sort locale" locale
row "sort -s (en_US.UTF-8)" gnu_locale
row "tarvolin-cli --sort natural" natural
row "sort -V" gnu_natural
row "tarvolin-cli --count" count
row "sort | uniq -c" gnu_count
row "tarvolin-cli --unique first" unique
row "awk '!seen[\$0]++'" awk_unique
row "tarvolin-cli --keep-matching $pattern" keep
row "grep -P $pattern" grep_keep
ratio text gnu_text "at least 2 faster" "--sort text against LC_ALL=C sort -s:"
ratio locale gnu_locale "at least 3 faster" "--sort locale against sort -s (en_US):"
ratio natural gnu_natural "at least 2 faster" "--sort natural against sort -V:"
ratio count gnu_count "at least 5 faster" "--count against sort | uniq -c:"
ratio unique awk_unique "at least 5 faster" "--unique first against awk:"
ratio keep grep_keep "at least 1/1.5 = 0.67" "--keep-matching against grep -P:"
