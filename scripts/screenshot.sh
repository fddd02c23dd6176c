#!/usr/bin/env bash
# Takes docs/screenshot.png: the built program's window under Xvfb.
# Needs xvfb, imagemagick and xdotool (installed when missing).
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${GATELARK_BUILD_DIR:-$top/build}
source "$top/scripts/install-missing.sh"
install_missing xvfb imagemagick xdotool

display=:97
Xvfb "$display" -screen 0 640x480x24 >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true' EXIT
sleep 1
DISPLAY=$display "$build/app/gatelark" >/dev/null 2>&1 &
app=$!
sleep 2
window=$(DISPLAY=$display xdotool search --name "Gatelark - By Marrowby" | head -n 1)
DISPLAY=$display /usr/bin/import -window "$window" "$top/docs/screenshot.png"
kill "$app"
echo "wrote docs/screenshot.png"
