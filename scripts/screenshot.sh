#!/usr/bin/env bash
# Takes the README's screenshots of the built program's window in an X
# server of its own (xvfb-run -a), with the README's example list loaded
# and its first entry selected:
#
#   scripts/screenshot.sh          docs/screenshot.png, the default look
#   scripts/screenshot.sh --dark   docs/screenshot-dark.png, under GNOME's
#                                  dark style (Adwaita:dark through Qt's
#                                  GTK platform theme)
#
# Needs xvfb, xauth, imagemagick, xdotool and x11-utils, and for --dark
# qt6-gtk-platformtheme; installs them when missing.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${GATELARK_BUILD_DIR:-$top/build}
source "$top/scripts/install-missing.sh"
packages=(xvfb xauth imagemagick xdotool x11-utils)
out=$top/docs/screenshot.png
if [[ ${1:-} == --dark ]]; then
    packages+=(qt6-gtk-platformtheme)
    out=$top/docs/screenshot-dark.png
    export QT_QPA_PLATFORMTHEME=gtk3 GTK_THEME=Adwaita:dark XDG_CURRENT_DESKTOP=GNOME
fi
install_missing "${packages[@]}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '192.0.2.10:8080\r\n198.51.100.7:3128, 198.51.100.8:3128\r\n 203.0.113.5 : 80\r\nproxy.example.net:8000\r\n' \
    >"$work/example.pxy"

# Runs inside the X server: waits for each thing it needs, never a set time.
cat >"$work/take.sh" <<'INNER'
set -euo pipefail
program=$1 list=$2 out=$3
"$program" "$list" >/dev/null 2>&1 &
app=$!
trap 'kill "$app" 2>/dev/null || true' EXIT
window=$(timeout 20 xdotool search --sync --onlyvisible --name 'Gatelark - By Marrowby' | head -n 1)
# The queue's first row: the list box's top left in the window plus half a row.
xdotool mousemove --window "$window" 24 78 click 1
# Until the window shows the loaded, selected list: the pixel of the row is
# no longer the list box's pale peach.
for _ in $(seq 200); do
    import -window "$window" "$out"
    pixel=$(convert "$out" -format '%[pixel:p{60,78}]' info:)
    [[ $pixel != 'srgb(255,224,192)' ]] && break
    sleep 0.05
done
INNER
xvfb-run -a -s '-screen 0 640x480x24 -nolisten tcp' bash "$work/take.sh" "$build/app/gatelark" "$work/example.pxy" "$out"
echo "wrote ${out#"$top"/}"
