#!/usr/bin/env bash
# The progress bar shows when standard error is a terminal, the lines do not
# go to a terminal and the input is a file of over 50 MB, and never in a pipe,
# for a small file or beside the lines on the terminal; --progress and
# --no-progress override that. script(1) gives the program a terminal.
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

# What the terminal shows of a run given its arguments as one shell text.
on_terminal() {
    script -qec "$1" /dev/null </dev/null
}
cli_q="$(printf '%q' "$cli")"
big="$(printf '%q' "$tmp/big.txt")"
small="$(printf '%q' "$tmp/small.txt")"
out="$(printf '%q' "$tmp/out.txt")"
has_bar() { [[ "$1" == *"] 100%"* ]]; }

shown="$(on_terminal "$cli_q --lf -o $out $big")"
has_bar "$shown" || fail "no progress bar on a terminal: '${shown:0:200}'"
[[ "$(wc -c <"$tmp/out.txt")" == 60000001 ]] || fail "wrong output beside the progress bar"

shown="$(on_terminal "$cli_q --lf $big > $out")"
has_bar "$shown" || fail "no progress bar for lines going to a file: '${shown:0:200}'"

shown="$(on_terminal "$cli_q --lf -o $out $small")"
[[ -z "$shown" ]] || fail "a progress bar for a small file: '$shown'"

# The lines on the terminal: a bar would run through them.
shown="$(on_terminal "$cli_q --lf --drop-containing some $big")"
[[ -z "$shown" ]] || fail "a progress bar beside the lines on the terminal: '${shown:0:200}'"

shown="$(on_terminal "$cli_q --lf --no-progress -o $out $big")"
[[ -z "$shown" ]] || fail "a progress bar despite --no-progress: '${shown:0:200}'"

shown="$(on_terminal "$cli_q --lf --progress -o $out $small")"
has_bar "$shown" || fail "no progress bar for a small file with --progress: '$shown'"

"$cli" --lf -o "$tmp/out.txt" "$tmp/big.txt" 2>"$tmp/err"
[[ ! -s "$tmp/err" ]] || fail "a progress bar in a pipe: '$(head -c 200 "$tmp/err")'"

"$cli" --lf --progress -o "$tmp/out.txt" "$tmp/small.txt" 2>"$tmp/err"
has_bar "$(cat "$tmp/err")" || fail "no progress bar in a pipe with --progress"
echo ok
