#!/usr/bin/env bash
# check-install.sh BUILD_DIR [PROGRAM]...
# Installs BUILD_DIR into a temporary prefix and builds its Debian package, then checks
# each tree: the programs run from it, the menu entry is valid, guide and icons are there.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="$(cd "$1" && pwd)"
shift
programs=("$@")
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# A program must start from the tree alone: every library found, no path into the build.
check_program_links() {
    local binary="$1"
    if ldd "$binary" | grep 'not found' >/dev/null; then
        fail "$binary misses libraries: $(ldd "$binary" | grep 'not found' | tr -s ' \n' ' ')"
    fi
    if readelf -d "$binary" | grep -E 'R(UN)?PATH' | grep -F "$build" >/dev/null; then
        fail "$binary keeps a library path into the build tree"
    fi
}

check_cli() {
    local binary="$1" output
    if ! output="$("$binary" --version)"; then
        fail "$binary --version failed"
    elif [[ "$output" != *"$version"* ]]; then
        fail "$binary --version says '$output', not version $version"
    fi
    output="$(printf 'b\r\na\r\nb\r\n' | "$binary" --remove-duplicates --upper all)" ||
        fail "$binary failed on a small list"
    [[ "$output" == $'B\r\nA\r' ]] || fail "$binary gave '$output' for a small list"
}

# From the tree alone (fonts and data included) the window must show, keep running until
# closed, and its link must open the tree's guide.
check_window() {
    local binary="$1" guide="$2" status=0 opened
    xvfb-run -a -s "-screen 0 1024x768x24" \
        bash "$here/window-check.sh" "$binary" "$work/opened" || status=$?
    case $status in
    0)
        opened="$(cat "$work/opened")"
        [[ "$opened" == "file://$guide" ]] || fail "$binary's link opened $opened, not $guide"
        ;;
    2) fail "$binary showed no window" ;;
    3) fail "$binary ended before it was closed" ;;
    4) fail "$binary's link label opened nothing" ;;
    *) fail "$binary could not be checked on a display (status $status)" ;;
    esac
    rm -f "$work/opened"
}

# Each program's manual page renders without a warning.
check_manual_pages() {
    local root="$1" what="$2" program page warnings
    for program in "${programs[@]}"; do
        page="$root/share/man/man1/$program.1.gz"
        if [[ ! -s "$page" ]]; then
            fail "$what has no manual page for $program"
            continue
        fi
        warnings="$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)" ||
            fail "$what: man cannot show $page"
        [[ -z "$warnings" ]] || fail "$what: $page renders with warnings: $warnings"
        MANWIDTH=80 man -l "$page" 2>/dev/null | grep 'EXIT STATUS' >/dev/null ||
            fail "$what: $page has no exit status"
    done
}

# bash completes tarvolin-cli's options and their values from the installed script.
check_completion() {
    local root="$1" what="$2" script="$1/share/bash-completion/completions/tarvolin-cli" got
    [[ " ${programs[*]} " == *" tarvolin-cli "* ]] || return 0
    if [[ ! -s "$script" ]]; then
        fail "$what has no bash completion for tarvolin-cli"
        return
    fi
    complete_words() { # WORD... : the completions of the last word
        bash -c 'source "$1"; shift; complete -p tarvolin-cli >/dev/null || exit 1
            COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _tarvolin_cli
            printf "%s\n" "${COMPREPLY[@]}"' _ "$script" "$@"
    }
    got="$(complete_words tarvolin-cli --up)" || fail "$what: completion is not registered"
    [[ "$got" == "--upper" ]] || fail "$what: --up completes to '$got', not --upper"
    got="$(complete_words tarvolin-cli --lower l | tr '\n' ' ')"
    [[ "$got" == "last " ]] || fail "$what: --lower l completes to '$got', not last"
    got="$(complete_words tarvolin-cli --encoding utf | tr '\n' ' ')"
    [[ "$got" == "utf-8 " ]] || fail "$what: --encoding utf completes to '$got', not utf-8"
    got="$(complete_words tarvolin-cli --encoding cp125 | tr '\n' ' ')"
    [[ "$got" == "cp1250 cp1251 cp1252 cp1253 cp1254 cp1255 cp1256 cp1257 cp1258 " ]] ||
        fail "$what: --encoding cp125 completes to '$got'"
    # bash splits "--upper=f" into "--upper" "=" "f"; where "=" does not
    # break words, the option comes along.
    got="$(complete_words tarvolin-cli --upper = f | tr '\n' ' ')"
    [[ "$got" == "first " ]] || fail "$what: --upper=f completes to '$got', not first"
    got="$(complete_words tarvolin-cli --lower = | tr '\n' ' ')"
    [[ "$got" == "first all last " ]] || fail "$what: --lower= completes to '$got'"
    got="$(complete_words tarvolin-cli --lower=l | tr '\n' ' ')"
    [[ "$got" == "--lower=last " ]] || fail "$what: --lower=l completes to '$got', not --lower=last"
    got="$(complete_words tarvolin-cli --unique r | tr '\n' ' ')"
    [[ "$got" == "repeated " ]] || fail "$what: --unique r completes to '$got', not repeated"
    got="$(complete_words tarvolin-cli --sort = n | tr '\n' ' ')"
    [[ "$got" == "natural numeric " ]] || fail "$what: --sort=n completes to '$got'"
    got="$(complete_words tarvolin-cli --sort=l | tr '\n' ' ')"
    [[ "$got" == "--sort=locale --sort=length " ]] || fail "$what: --sort=l completes to '$got'"
    # Every option the help names can be completed.
    local option
    for option in $("$root/bin/tarvolin-cli" --help | grep -oE -- '--[a-z-]+' | sort -u); do
        # grep reads all: with -q it could leave before the last word was
        # written (--key before --key-separator) and pipefail take the
        # writer's SIGPIPE for a failure.
        complete_words tarvolin-cli "$option" | grep -x -- "$option" >/dev/null ||
            fail "$what: $option is not completed"
    done
}

check_tree() {
    local root="$1" what="$2" program
    for program in "${programs[@]}"; do
        local binary="$root/bin/$program"
        if [[ ! -x "$binary" ]]; then
            fail "$what has no $program in bin/"
            continue
        fi
        check_program_links "$binary"
        case "$program" in
        tarvolin-cli) check_cli "$binary" ;;
        tarvolin) check_window "$binary" "$(realpath "$root")/share/tarvolin/guide.html" ;;
        esac
    done
    # The programs look for their data at <program dir>/../share/tarvolin.
    [[ -s "$root/share/tarvolin/guide.html" ]] || fail "$what has no user guide"
    local entry="$root/share/applications/tarvolin.desktop"
    if [[ -f "$entry" ]]; then
        desktop-file-validate "$entry" || fail "$what: desktop entry does not validate"
        # "Open With" hands it the file.
        grep -qx 'Exec=tarvolin %f' "$entry" || fail "$what: desktop entry takes no file"
        grep -qx 'MimeType=text/plain;' "$entry" || fail "$what: desktop entry opens no text"
    else
        fail "$what has no desktop entry"
    fi
    check_manual_pages "$root" "$what"
    check_completion "$root" "$what"
    local icon
    for icon in scalable/apps/tarvolin.svg {16x16,22x22,24x24,32x32,48x48,64x64,128x128,256x256}/apps/tarvolin.png; do
        [[ -s "$root/share/icons/hicolor/$icon" ]] || fail "$what has no icon $icon"
    done
}

cmake --install "$build" --prefix "$work/prefix" >/dev/null
check_tree "$work/prefix" "the installed tree"

# The Debian package: unpacked into an empty root, as apt would lay it out under /.
cpack --config "$build/CPackConfig.cmake" -B "$work/deb" >/dev/null
debs=("$work"/deb/tarvolin_*.deb)
if [[ ${#debs[@]} != 1 || ! -f "${debs[0]}" ]]; then
    fail "cpack made no single tarvolin_*.deb"
else
    deb="${debs[0]}"
    [[ "$(dpkg-deb -f "$deb" Package)" == tarvolin ]] || fail "package name is not tarvolin"
    [[ "$(dpkg-deb -f "$deb" Version)" == "${version%.*}" ]] || fail "package version is not ${version%.*}"
    depends="$(dpkg-deb -f "$deb" Depends)"
    needed=(fonts-wine fonts-liberation2 libicu)
    if [[ " ${programs[*]} " == *" tarvolin "* ]]; then
        needed+=(libqt6widgets6 libqscintilla2-qt6-)
    fi
    for package in "${needed[@]}"; do
        [[ "$depends" == *"$package"* ]] || fail "package does not depend on $package: $depends"
    done
    recommends="$(dpkg-deb -f "$deb" Recommends)"
    for package in fonts-noto-cjk fonts-noto-color-emoji; do
        [[ "$recommends" == *"$package"* ]] || fail "package does not recommend $package: $recommends"
    done
    dpkg-deb -x "$deb" "$work/root"
    check_tree "$work/root/usr" "the unpacked package"
fi

if ((failures > 0)); then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "installed tree and package checked: ${programs[*]:-no programs yet}, data, menu entry, icons"
