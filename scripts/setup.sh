#!/usr/bin/env bash
# Installs what Gatelark needs that is missing, builds it, and then either
# starts the program (run: the program alone is built) or runs the whole
# test suite (test: every target is built, the benchmarks too).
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

packages=(cmake ninja-build g++ pkg-config qt6-base-dev qt6-svg-dev libssl-dev libc-ares-dev fonts-dejavu-core
    libbenchmark-dev dbus-daemon)

source "$top/scripts/install-missing.sh"
install_missing "${packages[@]}"
if [[ $mode == test ]]; then
    # The real servers some tests start (tests/support/realservers.*); CI
    # fails a test whose server is missing.
    install_missing_servers squid tinyproxy microsocks dante-server openssl
fi

# CI takes any compiler warning as an error; the build is clean.
werror=OFF
if [[ ${CI:-} == true ]]; then
    werror=ON
fi
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_COMPILE_WARNING_AS_ERROR=$werror
if [[ $mode == run ]]; then
    cmake --build "$build" --parallel --target gatelark
    exec "$build/app/gatelark"
fi
cmake --build "$build" --parallel
cd "$build"
# The soak run takes minutes; scripts/ci-extra.sh runs it on its own.
ctest --output-on-failure --parallel "$(nproc)" --timeout 600 --label-exclude soak
