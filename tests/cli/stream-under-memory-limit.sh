#!/usr/bin/env bash
# Streams a few hundred MB through tarvolin-cli under an address-space limit of a
# few dozen MB and checks every output byte. The input repeats one block with
# all three kinds of line break; the output must repeat that block's output.
set -euo pipefail
export LC_ALL=C
cli="$1"
limit_kb=$((24 * 1024))
input_bytes=$((256 * 1000 * 1000))
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

block=$'  hello World  \r\naaab tail\rto DROP\n\n\tx-ray 2\r\nkey / value'
# Operations that are cheap in an unoptimised build: the point is the streaming.
ops=(--prefix '<' --drop-containing DROP --lf)
blocks=$((input_bytes / (${#block} + 1)))

# What one block gives; it ends in a non-empty line, so $(...) loses only the
# final break, which yes puts back.
expected="$(printf '%s\n' "$block" | "$cli" "${ops[@]}")"

# Runs the program on the repeated block under the limit and compares its output
# with the expected bytes; the status and messages go to files.
check() {
    local name="$1" expected_bytes="$2"
    shift 2
    if ! cmp <(yes "$expected" | head -c "$expected_bytes") \
        <(yes "$block" | head -c $((blocks * (${#block} + 1))) |
            (
                ulimit -v "$limit_kb"
                status=0
                "$cli" "$@" 2>"$tmp/err" || status=$?
                echo "$status" >"$tmp/status"
            )); then
        echo "FAIL $name: output differs"
        return 1
    fi
    if [[ "$(cat "$tmp/status")" != 0 || -s "$tmp/err" ]]; then
        echo "FAIL $name: status $(cat "$tmp/status"), messages: $(cat "$tmp/err")"
        return 1
    fi
    echo "ok $name"
}

check "every line kept" $((blocks * (${#expected} + 1))) "${ops[@]}"
# Equal lines are remembered once: the distinct lines fit however long the input.
check "duplicates removed" $((${#expected} + 1)) "${ops[@]}" --remove-duplicates
