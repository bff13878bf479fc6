#!/usr/bin/env bash
# Removes duplicates from far more distinct lines than --memory allows, under
# an address-space limit, and checks the output against awk's first-occurrence
# filter. Also reports the run's time and peak memory.
set -euo pipefail
export LC_ALL=C
cli="$1"
lines="${2:-2000000}"
# As in stream-under-memory-limit.sh: the program's work, the second thread's
# stack, and 32 MB for the libraries it maps (ICU's data alone maps 30 MB).
limit_kb=$(((24 + 8 + 32) * 1024))
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
mkdir "$tmp/spill"

# About half the lines distinct, their duplicates far apart; the distinct lines
# alone are several times the memory allowed.
awk -v n="$lines" 'BEGIN { for (i = 0; i < n; i++) print "line " (i * 7919) % int(n / 2 + 3) " of some text" }' \
    >"$tmp/in.txt"
awk '!seen[$0]++' "$tmp/in.txt" >"$tmp/expected.txt"
distinct_bytes=$(wc -c <"$tmp/expected.txt")

status=0
(
    ulimit -v "$limit_kb"
    TMPDIR="$tmp/spill" /usr/bin/time -f '%e s, peak %M KB' -o "$tmp/time" \
        "$cli" --remove-duplicates --memory 4M "$tmp/in.txt" >"$tmp/out.txt" 2>"$tmp/err"
) || status=$?
if [[ $status != 0 || -s "$tmp/err" ]]; then
    echo "FAIL: status $status, messages: $(cat "$tmp/err")"
    exit 1
fi
if ! cmp -s "$tmp/out.txt" "$tmp/expected.txt"; then
    echo "FAIL: output differs from the first occurrences"
    exit 1
fi
if [[ -n "$(ls -A "$tmp/spill")" ]]; then
    echo "FAIL: temporary files left: $(ls -A "$tmp/spill")"
    exit 1
fi
echo "ok: $lines lines, $(wc -l <"$tmp/expected.txt") distinct ($distinct_bytes bytes) with --memory 4M: $(cat "$tmp/time")"
