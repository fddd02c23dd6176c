#!/usr/bin/env bash
# Installs what Gatelark and its benchmarks need that is missing, builds
# everything, runs the benchmarks and ends with a table of the figures, each
# with its spread over the rounds, the baseline measured in the same run and
# their ratio.
#
#   scripts/bench.sh               the default set, a few minutes
#   scripts/bench.sh --big-entry   also the 1 GiB one-field file (about 1 GiB
#                                  of disk and 10 GiB of free memory)
#   scripts/bench.sh --smoke       every benchmark, the big entry's with a
#                                  16 MiB file, for one short round, as CI
#                                  runs them so that none can rot: what they
#                                  measure then is no figure, and a target
#                                  missed is no failure (some seconds)
#
# The window is measured on the xcb platform under an X server of the
# benchmarks' own (Xvfb), and the check rates offscreen as well.
#
# Exits 0 when every target is met, 2 when one is missed, 1 when a
# benchmark could not run (with --smoke: 1 when one could not run or
# crashed, 0 otherwise). Works on Debian 12 as root or with sudo.
set -euo pipefail

big_entry=false
smoke=false
for argument in "$@"; do
    case "$argument" in
    --big-entry) big_entry=true ;;
    --smoke) smoke=true ;;
    *)
        echo "usage: $0 [--big-entry] [--smoke]" >&2
        exit 1
        ;;
    esac
done

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${GATELARK_BUILD_DIR:-$top/build}

# proxycheck is the baseline of the check mode's rate with many checks at once,
# over HTTP and SOCKS5; ApacheBench loads the judge, and nginx is its baseline;
# bench_protocols pins the program to one CPU with taskset (util-linux).
packages=(cmake ninja-build g++ pkg-config qt6-base-dev qt6-svg-dev libssl-dev libc-ares-dev fonts-dejavu-core
    libbenchmark-dev xvfb proxycheck apache2-utils nginx-light)

source "$top/scripts/install-missing.sh"
# nginx ships a daemon: apt must not start it with its default
# configuration (bench_judge starts one of its own on 127.0.0.1). A
# policy-rc.d made here goes again once the packages are in.
policy=/usr/sbin/policy-rc.d
made_policy=false
if ! dpkg-query -W -f='${Status}' nginx-light 2>/dev/null | grep -q 'install ok installed' && [[ ! -e $policy ]]; then
    as_root=()
    ((EUID == 0)) || as_root=(sudo)
    printf '#!/bin/sh\nexit 101\n' | "${as_root[@]}" tee "$policy" >/dev/null
    "${as_root[@]}" chmod 755 "$policy"
    made_policy=true
fi
install_missing "${packages[@]}"
if $made_policy; then
    "${as_root[@]}" rm -f "$policy"
fi

# System calls are counted on a tracepoint, which needs tracefs mounted.
if [[ -d /sys/kernel/tracing ]] && ! mountpoint -q /sys/kernel/tracing && ((EUID == 0)); then
    mount -t tracefs nodev /sys/kernel/tracing 2>/dev/null || true
fi

cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGATELARK_BUILD_BENCH=ON
cmake --build "$build" --parallel

# Each run, then after a bar what --smoke adds to it for one short round.
runs=(
    "bench_micro | --benchmark_min_time=0.01"
    "bench_checks | --rounds 1 --checks 200"
    "bench_checks --platform offscreen | --rounds 1 --checks 200"
    "bench_checkmode | --rounds 1 --checks 200 --hosts 64 --mixed 64 --refused 2000 --limit-checks 2000 --streamed 20000 --streamed-long 100000"
    "bench_protocols | --rounds 1 --hosts 64"
    "bench_judgecheck | --rounds 1 --hosts 64"
    "bench_hostile | --rounds 1"
    "bench_judge | --rounds 1 --requests 500"
    "bench_load | --rounds 1 --entries 10000"
    "bench_startup | --rounds 1"
)
if $big_entry || $smoke; then
    runs+=("bench_bigentry | --rounds 1 --megabytes 16")
fi

figures=$(mktemp)
trap 'rm -f "$figures"' EXIT
status=0
for run in "${runs[@]}"; do
    run_arguments=${run%%|*}
    $smoke && run_arguments+=${run#*|}
    read -r -a command <<<"$run_arguments"
    echo
    echo "== ${command[*]}"
    set +e
    "$build/bench/${command[0]}" "${command[@]:1}" | tee -a "$figures"
    code=${PIPESTATUS[0]}
    set -e
    if ((code == 2)); then
        ((status == 1)) || status=2
    elif ((code != 0)); then
        echo "${command[*]} failed (exit code $code)" >&2
        status=1
    fi
done
if $smoke; then
    if ((status == 1)); then
        echo "a benchmark could not run its short round" >&2
        exit 1
    fi
    echo
    echo "Every benchmark ran its short round (${#runs[@]} runs; their figures and targets are not held)."
    exit 0
fi

echo
echo "== Summary ($(date -u '+%Y-%m-%d'), $(nproc) CPUs, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1), load average $(cut -d ' ' -f 1-3 /proc/loadavg))"
echo
echo "Each value is the median over the rounds, [lowest .. highest] round."
echo
echo "| figure | value | baseline | ratio | target |"
echo "|---|---|---|---|---|"
sed -n -E \
    -e 's/^([^:]+): (.+); baseline (.+); ratio ([^;]+)(; target (.+), (met|MISSED))?$/| \1 | \2 | \3 | \4 | \6 \7 |/p' \
    -e 's/^([^:]+): (met|MISSED) \((.*)\)$/| \1 | \3 | | | \2 |/p' \
    -e 's/^([^:]+): not measured \((.*)\)$/| \1 | not measured: \2 | | | |/p' \
    "$figures"
exit "$status"
