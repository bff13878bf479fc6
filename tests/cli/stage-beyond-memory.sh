#!/usr/bin/env bash
# The sort and filter stage's sort, reverse, duplicates and counts with far
# more lines than --memory allows, under an address-space limit in which the
# lines could not be held: each output must be byte for byte the run's output
# without limits, and no temporary file may be left. Also reports each run's
# time and peak memory.
set -euo pipefail
export LC_ALL=C
cli="$1"
lines="${2:-600000}"
# As in stream-under-memory-limit.sh, with less for the program's work: its
# buffers and 2 MB for the lines, 2 MB for lines on their way between its two
# threads, the second thread's stack (8 MB, reserved), and 32 MB for the
# libraries it maps (ICU's data alone maps 30 MB).
limit_kb=$(((16 + 2 + 8 + 32) * 1024))
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
mkdir "$tmp/spill"

# Lines that repeat far apart, in two cases, some with CR LF breaks, a byte
# that is no UTF-8, numbers to sort by; some lines only once.
awk -v n="$lines" 'BEGIN {
    for (i = 0; i < n; i++) {
        k = (i * 7919) % int(n / 3 + 7)
        line = (i % 3 ? "line " : "LINE ") k " of some text"
        if (i % 11 == 0) line = (i * 13) % 1000 " once " i
        if (i % 17 == 0) line = line "\377"
        printf "%s%s", line, (i % 5 ? "\n" : "\r\n")
    }
}' >"$tmp/in.txt"

status=0
check() {
    local name="$1"
    shift
    "$cli" "$@" "$tmp/in.txt" >"$tmp/expected.txt"
    local run=0
    (
        ulimit -v "$limit_kb"
        TMPDIR="$tmp/spill" /usr/bin/time -f '%e s, peak %M KB' -o "$tmp/time" \
            "$cli" --memory 2M "$@" "$tmp/in.txt" >"$tmp/out.txt" 2>"$tmp/err"
    ) || run=$?
    if [[ $run != 0 || -s "$tmp/err" ]]; then
        echo "FAIL $name: status $run, messages: $(cat "$tmp/err")"
        status=1
    elif ! cmp -s "$tmp/out.txt" "$tmp/expected.txt"; then
        echo "FAIL $name: output differs from the run without limits"
        status=1
    elif [[ -n "$(ls -A "$tmp/spill")" ]]; then
        echo "FAIL $name: temporary files left: $(ls -A "$tmp/spill")"
        status=1
    else
        echo "ok $name: $(wc -l <"$tmp/out.txt") lines out, $(cat "$tmp/time")"
    fi
}

check "sort text" --sort text
check "sort natural reversed" --sort natural --reverse
check "reverse" --reverse
check "unique first" --unique first
check "unique last caseless" --unique last --ignore-case
check "unique once, numeric sort" --unique once --sort numeric
check "unique repeated counted" --unique repeated --count
check "count, numeric sort reversed" --count --sort numeric --reverse
echo "$lines lines, $(wc -c <"$tmp/in.txt") bytes, with --memory 2M under ulimit -v $limit_kb"
exit $status
