#!/usr/bin/env bash
# The window at 1,000,000 and at 10,000,000 lines, in one run: load from a
# file, Process with every operation and Revert, each the best of a few runs,
# and the ratios of the larger list's times to the smaller's (the goal: at
# most 12, the window growing as its text does); then tarvolin-cli with the
# same operations (the command Copy as command line gives) on the larger list,
# and Process's ratio to it (the goal: at most 1.5). Each window also reports
# how long a cancel of Process and of load takes, pressed at 10, 50 and 90% of
# the run: from the key to "Cancelling..." and to the window's being idle.
#
# The lists are the mixed scripts in UTF-8 (LC_ALL=C.UTF-8); with
# TARVOLIN_BENCH_LIST=standard the benchmark list in single bytes (LC_ALL=C).
#
#   cmake --preset bench && cmake --build --preset bench && bench/window_scale.sh [BUILD_DIR] [RUNS]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
runs="${2:-3}"
need "$window" "$cli" "$make_list" bc
if [[ "${TARVOLIN_BENCH_LIST:-mixed}" == standard ]]; then
    export LC_ALL=C
    kind=()
else
    export LC_ALL=C.UTF-8
    kind=(--mixed-scripts)
fi

small=1000000
large=10000000

declare -A seconds
command_line=""
for lines in "$small" "$large"; do
    list="$tmp/list$lines.txt"
    "$make_list" "${kind[@]}" "$list" "$lines"
    echo "== window, $lines lines ($(($(stat -c %s "$list") / 1000000)) MB)"
    while read -r key value; do
        case "$key" in
        load | process | revert)
            seconds[$key$lines]="$value"
            printf '%-8s %8.3f s\n' "$key" "$value"
            ;;
        cli) command_line="$value" ;;
        cancel) echo "$key $value" ;;
        esac
    done < <(cd "$tmp" && QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}" "$window" --scale "$list" "$runs")
    if [[ -z "${seconds[revert$lines]:-}" || -z "$command_line" ]]; then
        echo "window_bench --scale gave no figures" >&2
        exit 1
    fi
    [[ "$lines" == "$large" ]] || rm -f "$list"
done

# tarvolin-cli from the command the window gives, its output to a file.
list="$tmp/list$large.txt"
best=999
TIMEFORMAT='%3R'
for ((run = 0; run < runs; run++)); do
    wall=$({ time (cd "$tmp" && PATH="$build/bin:$PATH" eval "$command_line \"\$list\"" \
        >"$tmp/cli.out"); } 2>&1)
    best=$(echo "if ($wall < $best) $wall else $best" | bc -l)
done
echo "== tarvolin-cli, $large lines: $command_line"
printf '%-8s %8.3f s\n' cli "$best"
rm -f "$tmp/cli.out"

ratio() { echo "scale=2; $1 / $2" | bc -l; }
echo "== ratios (goals: 10M/1M at most 12, Process/tarvolin-cli at most 1.5)"
for key in load process revert; do
    printf '%-8s 10M/1M %6s\n' "$key" "$(ratio "${seconds[$key$large]}" "${seconds[$key$small]}")"
done
printf 'process  window/tarvolin-cli at 10M %6s\n' "$(ratio "${seconds[process$large]}" "$best")"
