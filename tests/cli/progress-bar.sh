#!/usr/bin/env bash
# The progress bar shows when standard error is a terminal and the input a file
# of over 50 MB, and never in a pipe or for a small file. script(1) gives the
# program a terminal.
set -euo pipefail
cli="$1"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
fail() {
    echo "FAIL: $*"
    exit 1
}
if ! script -qec true /dev/null </dev/null >/dev/null 2>&1; then
    echo "no pseudo-terminal here: skipped"
    exit 77
fi

head -c 60000000 < <(yes 'some line of text') >"$tmp/big.txt"
printf 'a\n' >"$tmp/small.txt"

# What the terminal shows; the lines themselves go to a file.
on_terminal() {
    script -qec "$(printf '%q ' "$cli" --lf -o "$tmp/out.txt" "$1")" /dev/null </dev/null
}

shown="$(on_terminal "$tmp/big.txt")"
[[ "$shown" == *"] 100%"* ]] || fail "no progress bar on a terminal: '${shown:0:200}'"
[[ "$(wc -c <"$tmp/out.txt")" == 60000001 ]] || fail "wrong output beside the progress bar"

shown="$(on_terminal "$tmp/small.txt")"
[[ -z "$shown" ]] || fail "a progress bar for a small file: '$shown'"

"$cli" --lf -o "$tmp/out.txt" "$tmp/big.txt" 2>"$tmp/err"
[[ ! -s "$tmp/err" ]] || fail "a progress bar in a pipe: '$(head -c 200 "$tmp/err")'"
echo ok
