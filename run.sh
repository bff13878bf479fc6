#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"
if [[ -x build/release/bin/tarvolin ]]; then
    exec build/release/bin/tarvolin "$@"
fi
echo "The window is not built yet: only the line processing core exists so far."
