#!/usr/bin/env bash
# Removes duplicates under an address-space limit (ulimit -v) with the default
# --memory: the distinct lines alone are more than the limit, so the run can
# only complete by going on with temporary files once its share of the limit
# is taken. Checks the output against awk's first-occurrence filter.
set -euo pipefail
export LC_ALL=C
cli="$1"
limit_kb=120000
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
mkdir "$tmp/spill"

# Long lines, a tenth of them repeating one far before.
awk 'BEGIN { for (i = 0; i < 1800000; i++) {
        n = i % 10 == 9 ? int(i / 3) : i
        printf "line %d of a text long enough that the distinct lines outgrow the limit %d\n", n, n * 7 } }' \
    >"$tmp/in.txt"
awk '!seen[$0]++' "$tmp/in.txt" >"$tmp/expected.txt"
distinct_kb=$(($(wc -c <"$tmp/expected.txt") / 1024))
if ((distinct_kb <= limit_kb)); then
    echo "FAIL: the distinct lines ($distinct_kb KB) fit within the limit ($limit_kb KB)"
    exit 1
fi

status=0
(
    ulimit -v "$limit_kb"
    TMPDIR="$tmp/spill" "$cli" --remove-duplicates "$tmp/in.txt" >"$tmp/out.txt" 2>"$tmp/err"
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
echo "ok: $distinct_kb KB of distinct lines under a limit of $limit_kb KB"
