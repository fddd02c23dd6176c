#!/usr/bin/env bash
# Takes docs/screenshot.png: the built program's window under Xvfb.
# Needs xvfb, imagemagick and xdotool (installed when missing).
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${GATELARK_BUILD_DIR:-$top/build}
as_root=()
((EUID == 0)) || as_root=(sudo)
for package in xvfb imagemagick xdotool; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
        "${as_root[@]}" apt-get install -y -q --no-install-recommends "$package" </dev/null
done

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
