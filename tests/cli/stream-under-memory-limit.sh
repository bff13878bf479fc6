#!/usr/bin/env bash
# Streams a few hundred MB through tarvolin-cli under an address-space limit of a
# few dozen MB and checks every output byte. The input repeats one block with
# all three kinds of line break; the output must repeat that block's output.
set -euo pipefail
export LC_ALL=C
cli="$1"
# 24 MB for the program's work, 8 MB of address space for the stack of its
# second thread (reserved, not used), and 32 MB for the libraries it maps:
# ICU's character data alone maps 30 MB, of which it reads a few pages.
limit_kb=$(((24 + 8 + 32) * 1024))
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

# Long lines: a few hundred lines of 1 MB each; only a line or two may be held
# at a time, not a batch of them.
head -c 1000000 /dev/zero | tr '\0' x >"$tmp/long"
repeat_long() { # PREFIX
    for ((i = 0; i < 200; i++)); do
        printf '%s' "$1"
        cat "$tmp/long"
        printf '\n'
    done
}
repeat_long '<' >"$tmp/expected-long"
[[ "$(wc -c <"$tmp/expected-long")" == 200000400 ]] || {
    echo "FAIL long lines: the expected output is not what it should be"
    exit 1
}
if ! repeat_long '' | (
    ulimit -v "$limit_kb"
    "$cli" "${ops[@]}" 2>"$tmp/err" || echo "status $?" >>"$tmp/err"
) | cmp - "$tmp/expected-long"; then
    echo "FAIL long lines: output differs; messages: $(cat "$tmp/err")"
    exit 1
fi
[[ ! -s "$tmp/err" ]] || {
    echo "FAIL long lines: $(cat "$tmp/err")"
    exit 1
}
echo "ok long lines"
