#!/usr/bin/env bash
# Peak memory of tarvolin-cli's sort and duplicates on the 10,000,000-line
# benchmark list (make-bench-list FILE 10000000), by /usr/bin/time -f %M:
# --sort text in memory (the goal: at most 2.5 times the input's size) and
# with --memory 64M (the goal: the same output with a peak under 200 MB);
# also --unique first and --count, in memory and with --memory 64M. Checks
# that every run with --memory gives the bytes of the run in memory and
# leaves no temporary file, and prints the load of the machine before and
# after, since the figures depend on what else runs.
#
#   cmake --preset bench && cmake --build --preset bench --target tarvolin-cli make-bench-list
#   bench/sort_memory.sh [BUILD_DIR] [LINES]
set -euo pipefail
export LC_ALL=C.UTF-8
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
lines="${2:-10000000}"
need "$cli" "$make_list" /usr/bin/time bc

mkdir "$tmp/spill"
list="$tmp/list.txt"
"$make_list" "$list" "$lines"
input_bytes=$(stat -c %s "$list")
echo "list: $lines lines, $input_bytes bytes; $(nproc) cores; load before: $(cut -d' ' -f1-3 /proc/loadavg)"

status=0
# run NAME OPTIONS...: one run, its output kept as $tmp/NAME.out; prints the
# seconds and the peak in MB.
run() {
    local name="$1"
    shift
    TMPDIR="$tmp/spill" /usr/bin/time -f '%e %M' -o "$tmp/time" \
        "$cli" "$@" "$list" >"$tmp/$name.out"
    read -r seconds peak_kb <"$tmp/time"
    peak_mb=$(echo "scale=1; $peak_kb / 1024" | bc)
    ratio=$(echo "scale=2; $peak_kb * 1024 / $input_bytes" | bc)
    printf '%-34s %8s s  peak %8s MB  (%s times the input)\n' "$name: $*" "$seconds" "$peak_mb" "$ratio"
    if [[ -n "$(ls -A "$tmp/spill")" ]]; then
        echo "  temporary files left: $(ls -A "$tmp/spill")"
        status=1
    fi
}

# same A B: whether the runs gave the same bytes.
same() {
    if cmp -s "$tmp/$1.out" "$tmp/$2.out"; then
        echo "  same output as $2"
    else
        echo "  OUTPUT DIFFERS from $2"
        status=1
    fi
}

# goal TEXT CONDITION: says whether a goal is met.
goal() {
    if [[ "$(echo "$2" | bc)" == 1 ]]; then echo "  goal met: $1"; else echo "  goal MISSED: $1"; fi
}

run sort-memory --sort text
goal "peak at most 2.5 times the input" "$peak_kb * 1024 <= 2.5 * $input_bytes"
run sort-64M --sort text --memory 64M
same sort-64M sort-memory
goal "peak under 200 MB" "$peak_kb < 200 * 1024"
run unique-memory --unique first
run unique-64M --unique first --memory 64M
same unique-64M unique-memory
run count-memory --count
run count-64M --count --memory 64M
same count-64M count-memory
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
exit $status
