#!/usr/bin/env bash
# Installs what Gatelark and its benchmarks need that is missing, builds
# everything, runs every benchmark and ends with a table of the figures,
# each with the baseline measured in the same run and their ratio.
#
#   scripts/bench.sh
#
# Exits 0 when every target is met, 2 when one is missed, 1 when a
# benchmark could not run. Works on Debian 12 as root or with sudo.
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${GATELARK_BUILD_DIR:-$top/build}

packages=(cmake ninja-build g++ qt6-base-dev qt6-svg-dev fonts-dejavu-core libbenchmark-dev)

source "$top/scripts/install-missing.sh"
install_missing "${packages[@]}"

cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGATELARK_BUILD_BENCH=ON
cmake --build "$build" --parallel

figures=$(mktemp)
trap 'rm -f "$figures"' EXIT
status=0
for bench in bench_micro bench_checks bench_load bench_startup; do
    echo
    echo "== $bench"
    set +e
    "$build/bench/$bench" | tee -a "$figures"
    code=${PIPESTATUS[0]}
    set -e
    if ((code == 2)); then
        ((status == 1)) || status=2
    elif ((code != 0)); then
        echo "$bench failed (exit code $code)" >&2
        status=1
    fi
done

echo
echo "== Summary ($(date -u '+%Y-%m-%d'), $(nproc) CPUs, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1))"
echo
echo "| figure | value | baseline | ratio | target |"
echo "|---|---|---|---|---|"
sed -n -E 's/^([^:]+): ([^ ]+) ([^ ]+) \(baseline ([^ ]+) [^,]+, ratio ([^x]+)x(; target (.+), (met|MISSED))?\)$/| \1 | \2 \3 | \4 \3 | \5x | \7 \8 |/p' \
    "$figures"
exit "$status"
