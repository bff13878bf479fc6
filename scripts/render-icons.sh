#!/usr/bin/env bash
# Renders share/icons/tarvolin.svg to the PNG sizes that are committed beside it.
# Run after changing the SVG; needs rsvg-convert (Debian package librsvg2-bin).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../share/icons"
for size in 16 22 24 32 48 64 128 256; do
    mkdir -p "${size}x${size}"
    rsvg-convert -w "$size" -h "$size" tarvolin.svg -o "${size}x${size}/tarvolin.png"
done
