#!/usr/bin/env bash
# What a screen reader gets from Gatelark, in a real X server (Xvfb) with a
# session D-Bus and the AT-SPI registry, from a build made by
# scripts/setup.sh:
#
# 1. tst_accessibility once more with Qt's AT-SPI bridge on, so that the
#    events Qt only sends while a bridge listens are checked too;
# 2. tests/ui/atspi_check.py: the program itself driven through AT-SPI alone
#    (push buttons and their actions, the reading order, the URL dialog, the
#    queue's entries after a load and a check, the end of the run announced,
#    the question before closing). It prints what a walk of the window reads
#    at the end of the run; with a path as the argument it also writes that
#    there:
#
#   scripts/check-accessibility.sh [TRANSCRIPT]
#
# Installs what it needs when missing (Debian 12, as root or with sudo); asks
# nothing and needs no display of its own.
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${GATELARK_BUILD_DIR:-$top/build}
if [[ ! -x $build/app/gatelark || ! -x $build/tests/ui/tst_accessibility ]]; then
    echo "no build in $build: run 'bash scripts/setup.sh test' first" >&2
    exit 2
fi

packages=(xvfb xauth xdotool dbus-x11 at-spi2-core python3-pyatspi)
source "$top/scripts/install-missing.sh"
install_missing "${packages[@]}"

transcript=${1:-}
if [[ -n $transcript ]]; then
    transcript=$(realpath -m "$transcript")
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# shellcheck disable=SC2016 # expanded by the inner shell
xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
    set -euo pipefail
    build=$1 top=$2 work=$3 transcript=$4
    eval "$(dbus-launch --sh-syntax)"
    /usr/libexec/at-spi-bus-launcher --launch-immediately &
    launcher=$!
    trap "kill \$launcher \$DBUS_SESSION_BUS_PID 2>/dev/null || true" EXIT
    echo "--- tst_accessibility under AT-SPI"
    QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$build/tests/ui/tst_accessibility" </dev/null
    echo "--- atspi_check.py"
    /usr/bin/python3 "$top/tests/ui/atspi_check.py" "$build/app/gatelark" "$work" ${transcript:+"$transcript"} </dev/null
' _ "$build" "$top" "$work" "$transcript" </dev/null
echo "All accessibility checks passed"
