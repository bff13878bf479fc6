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
    if ldd "$binary" | grep -q 'not found'; then
        fail "$binary misses libraries: $(ldd "$binary" | grep 'not found' | tr -s ' \n' ' ')"
    fi
    if readelf -d "$binary" | grep -E 'R(UN)?PATH' | grep -qF "$build"; then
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

# The window has no command line: from the tree alone (fonts and data included) it must
# show its window, keep running until closed, and its link must open the tree's guide.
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
    else
        fail "$what has no desktop entry"
    fi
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
    needed=(fonts-wine fonts-liberation libicu)
    if [[ " ${programs[*]} " == *" tarvolin "* ]]; then
        needed+=(libqt6widgets6 libqscintilla2-qt6-)
    fi
    for package in "${needed[@]}"; do
        [[ "$depends" == *"$package"* ]] || fail "package does not depend on $package: $depends"
    done
    dpkg-deb -x "$deb" "$work/root"
    check_tree "$work/root/usr" "the unpacked package"
fi

if ((failures > 0)); then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "installed tree and package checked: ${programs[*]:-no programs yet}, data, menu entry, icons"
