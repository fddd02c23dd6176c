#!/usr/bin/env bash
# Redraws Gatelark's PNG images in assets/ from their sources there: the
# pixel-art grids in assets/pixelart/ and the drawings gatelark.svg and
# logo.svg. The PNGs are committed, so the build needs none of this; run it
# after changing a source and commit what it writes.
#
# Needs python3 and rsvg-convert (Debian: apt-get install python3 librsvg2-bin)
# and, for the logo's lettering, DejaVu Sans Bold (fonts-dejavu-core).
set -euo pipefail

assets=$(cd "$(dirname "${BASH_SOURCE[0]}")/../assets" && pwd)
pixelart=$(dirname "${BASH_SOURCE[0]}")/pixelart.py

for tool in python3 rsvg-convert; do
    if ! command -v "$tool" >/dev/null; then
        echo "$0: $tool is missing (apt-get install python3 librsvg2-bin)" >&2
        exit 1
    fi
done

for size in 16 32 48 128 256; do
    mkdir -p "$assets/hicolor/${size}x${size}/apps"
done
# The icon at 16 and 32 pixels, the desktop's and the window's alike, and
# the pointer are drawn pixel by pixel, so that they keep a 16-colour
# palette and stay sharp at the size they are shown.
for size in 16 32; do
    python3 "$pixelart" "$assets/pixelart/icon$size.txt" "$assets/hicolor/${size}x${size}/apps/gatelark.png"
done
python3 "$pixelart" "$assets/pixelart/pointer.txt" "$assets/pointer.png"

# The larger desktop icons: the drawing rendered.
for size in 48 128 256; do
    rsvg-convert --width "$size" --height "$size" \
        --output "$assets/hicolor/${size}x${size}/apps/gatelark.png" "$assets/gatelark.svg"
done

# The window icon's sizes between and beyond the hand-drawn ones.
for size in 24 64; do
    rsvg-convert --width "$size" --height "$size" --output "$assets/icon$size.png" "$assets/gatelark.svg"
done

# logo.svg takes the icon from gatelark.svg, found beside it.
rsvg-convert --output "$assets/logo.png" "$assets/logo.svg"
