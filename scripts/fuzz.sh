#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for a bounded time from a
# copy of its committed corpus (fuzz/corpus/<target>/, regression inputs
# included), so new inputs never land in the repository. Any finding fails;
# its input is kept in build/fuzz/findings/.
# FUZZ_SECONDS sets the time per target (default 60).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
seconds="${FUZZ_SECONDS:-60}"

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
findings="build/fuzz/findings"
mkdir -p "$findings"

for corpus in fuzz/corpus/*/; do
    target="$(basename "$corpus")"
    echo "=== fuzzing $target for $seconds s ==="
    cp -r "$corpus" "$work/$target"
    "build/fuzz/bin/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$findings/$target-" "$work/$target"
done
