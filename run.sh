#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"
program=build/release/bin/tarvolin
if [[ ! -x "$program" ]]; then
    echo "run.sh: the build made no $program (is TARVOLIN_BUILD_UI off in build/release?)" >&2
    exit 1
fi
exec "$program" "$@"
