#!/usr/bin/env bash
# Starts PROGRAM natively on Wayland, under a headless weston of its own,
# and checks through weston's own scene graph that it maps a top-level
# surface with the app id APP_ID (which docks match to the desktop entry),
# and that the surface and the program are still there a few seconds later.
#
#   scripts/check-wayland.sh PROGRAM APP_ID
#
# Needs weston and qt6-wayland (scripts/check-package.sh installs them).
set -euo pipefail

program=$1
app_id=$2
stay_seconds=3

runtime=$(mktemp -d)
chmod 700 "$runtime"
export XDG_RUNTIME_DIR=$runtime
export WAYLAND_DISPLAY=gatelark-check
pids=()
# shellcheck disable=SC2317 # run by the EXIT trap
cleanup() {
    local pid
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$runtime"
}
trap cleanup EXIT

# --debug lets weston-debug read the scene graph.
weston --backend=headless-backend.so --socket="$WAYLAND_DISPLAY" --idle-time=0 --debug \
    >"$runtime/weston.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
    [[ -S $runtime/$WAYLAND_DISPLAY ]] && break
    sleep 0.1
done
if [[ ! -S $runtime/$WAYLAND_DISPLAY ]]; then
    cat "$runtime/weston.log" >&2
    echo "FAIL: weston did not start" >&2
    exit 1
fi

# No fallback to X11: without the Wayland plugin the start fails here.
env -u DISPLAY QT_QPA_PLATFORM=wayland "$program" >"$runtime/program.log" 2>&1 &
app=$!
pids=("$app" "${pids[@]}")

# The program's view, as weston lists it: "View N (role xdg_toplevel, PID
# P, surface ID S, top-level window 'TITLE' of APP_ID, ...)". A view in a
# layer is a mapped surface.
view() {
    timeout 5 weston-debug scene-graph 2>/dev/null |
        grep -E "\(role xdg_toplevel, PID $app, .* of ${app_id//./[.]}, " || true
}
mapped=
for _ in $(seq 100); do
    mapped=$(view)
    [[ -n $mapped ]] && break
    kill -0 "$app" 2>/dev/null || break
    sleep 0.2
done
echo "${mapped:-no view}"
status=0
if [[ -z $mapped ]]; then
    echo "FAIL: no top-level surface with the app id $app_id" >&2
    status=1
else
    sleep "$stay_seconds"
    if ! kill -0 "$app" 2>/dev/null; then
        echo "FAIL: the program ended within $stay_seconds s of mapping its window" >&2
        status=1
    elif [[ -z $(view) ]]; then
        echo "FAIL: the window was unmapped within $stay_seconds s" >&2
        status=1
    fi
fi
if ((status)) || [[ -s $runtime/program.log ]]; then
    echo "-- the program's output:"
    cat "$runtime/program.log"
fi
exit "$status"
