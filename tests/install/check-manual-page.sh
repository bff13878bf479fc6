#!/usr/bin/env bash
# check-manual-page.sh PAGE PROGRAM
# Reads tarvolin-cli's manual page as man shows it and checks that every
# option is shown with its own description, from a table of each option's
# heading and how its description begins. help2man makes a tagged paragraph of
# each option line of --help and the lines indented below it, so a description
# written across two options would show half of it under each. Also checks
# that the table holds every option --help names, and that the page says the
# exit status once, after a description that comes before the options.
set -euo pipefail
page="$1"
program="$2"
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
[[ -s "$page" ]] || {
    echo "FAIL: no manual page at $page" >&2
    exit 1
}

# Option heading, a tab, the beginning of its description.
table="$(
    cat <<'TABLE'
-p, --prefix TEXT	add TEXT before each line
-s, --suffix TEXT	add TEXT after each line
--delete-start N	delete N characters from the start of each line
--delete-end N	delete N characters from the end of each line
--search TEXT	replace TEXT by the text of --replace-with
--replace-with TEXT	the text that replaces the text of --search
--field-before CHAR	keep the text before the first CHAR
--field-after CHAR	keep the text from the first CHAR to the next
--drop-containing TEXT	remove each line that contains TEXT
--keep-alnum	strip everything except numbers and letters
--strip	strip surrounding white space
--remove-empty	remove empty lines
--remove-duplicates	remove duplicate lines, keeping the first
--upper first|all|last	set the line's first character
--lower first|all|last	set the whole line to lower case
--substitute REGEX	replace each match of REGEX (Perl-compatible)
--with TEXT	the replacement of --substitute
--keep-matching REGEX	keep only the lines in which REGEX matches
--drop-matching REGEX	remove the lines in which REGEX matches
--ignore-case	match REGEXes regardless of case
--ignore-space	compare lines for --unique, --count and --sort
--unique first|last|once|repeated	remove duplicate lines, keeping the first
--count	write each distinct line once
--sort text|locale|natural|numeric|length|random	sort the lines; equal keys keep their order
--collation ID	the alphabet of --sort locale
--key N	sort by field N of each line
--key-separator TEXT	the text between fields
--seed N	the same shuffle for the same input
--reverse	reverse the sort's order
--encoding NAME	what a character is
-o, --output FILE	write FILE instead of standard output
-i, --in-place	replace each FILE by its own result
--crlf	end every line with CR LF
--lf	end every line with LF
--stats	after the run, write to standard error what it did
--progress	draw a progress bar on standard error
--no-progress	draw no progress bar
--settings FILE	take the options of FILE, a settings script
--memory SIZE	the memory the duplicate filters, the counts and the sort
-h, --help	show this help and exit
--version	show the version and exit
TABLE
)"

# The page as man shows it, each line without its indent and with single
# spaces, as justification spreads the words.
shown="$(MANWIDTH=80 LC_ALL=C man -l "$page" 2>/dev/null | col -bx | sed -E 's/^ +//; s/ +/ /g')"
[[ -n "$shown" ]] || fail "man shows nothing of $page"

while IFS=$'\t' read -r heading description; do
    # The description starts on the heading's own line when the heading is
    # short, else on the line after it.
    found="$(awk -v heading="$heading" '
        $0 == heading { getline; print; exit }
        index($0, heading " ") == 1 { print substr($0, length(heading) + 2); exit }
    ' <<<"$shown")"
    if [[ -z "$found" ]]; then
        fail "the page shows no option '$heading'"
    elif [[ "$found" != "$description"* ]]; then
        fail "'$heading' is described as '$found', not '$description ...'"
    fi
done <<<"$table"

# Every option --help names is in the table.
for option in $("$program" --help | grep -oE -- '--[a-z-]+' | sort -u); do
    grep -qE -- "(^|[ ,])$option( |$)" <<<"$(cut -f1 <<<"$table")" ||
        fail "$option of --help is not in the table"
done

[[ "$(grep -ci 'exit status' <<<"$shown")" == 1 ]] ||
    fail "the page says the exit status $(grep -ci 'exit status' <<<"$shown") times, not once"
description_line="$(grep -n 'is the batch form of the Tarvolin window' <<<"$shown" | cut -d: -f1)"
first_option_line="$(grep -n '^-p, --prefix TEXT$' <<<"$shown" | cut -d: -f1)"
[[ -n "$description_line" && -n "$first_option_line" && $description_line -lt $first_option_line ]] ||
    fail "the description does not come before the options"

if ((failures > 0)); then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "manual page checked: $(wc -l <<<"$table") options, each with its own description"
