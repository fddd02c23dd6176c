#!/usr/bin/env bash
# Installs what Gatelark needs that is missing, builds it, and then either
# starts the program (run) or runs the whole test suite (test).
#
#   scripts/setup.sh run
#   scripts/setup.sh test
#
# Works on Debian 12 as root or as a user with sudo; asks nothing.
set -euo pipefail

mode=${1:-}
case "$mode" in
run | test) ;;
*)
    echo "usage: $0 run|test" >&2
    exit 2
    ;;
esac

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${GATELARK_BUILD_DIR:-$top/build}

packages=(cmake ninja-build g++ qt6-base-dev fonts-dejavu-core libbenchmark-dev)

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$package")
    fi
done
if ((${#missing[@]})); then
    as_root=()
    if ((EUID != 0)); then
        as_root=(sudo)
    fi
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    "${as_root[@]}" apt-get update -q </dev/null
    "${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}" </dev/null
fi

cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" --parallel

if [[ $mode == run ]]; then
    exec "$build/app/gatelark"
fi
cd "$build"
# The soak run takes minutes; scripts/ci-extra.sh runs it on its own.
ctest --output-on-failure --parallel "$(nproc)" --timeout 600 --label-exclude soak
