#!/usr/bin/env bash
# The reliability checks CI runs after the normal test suite:
#
#   1. the soak run (ctest -L soak) in the normal build, in the background;
#   2. the whole test suite built with ASan and UBSan, in <build>-asan/, and
#      the tests that start threads (ctest -L threads) with ThreadSanitizer,
#      in <build>-tsan/; scripts/check-thread-labels.sh, in the background,
#      holds the label to the threads each test starts;
#   3. what a screen reader gets, in Xvfb with a session D-Bus and the AT-SPI
#      registry (scripts/check-accessibility.sh);
#   4. every benchmark for one short round (scripts/bench.sh --smoke), so
#      that none can rot: a missed target is no failure, a benchmark that
#      cannot run is;
#   5. each fuzz target for a short, bounded time on a copy of its seed
#      corpus, built with clang in <build>-fuzz/ (beside the normal build,
#      build/ unless GATELARK_BUILD_DIR names another).
#
#   scripts/setup.sh test && scripts/ci-extra.sh
#
# Installs clang and libFuzzer's runtime when they are missing; works on
# Debian 12 as root or as a user with sudo; asks nothing.
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${GATELARK_BUILD_DIR:-$top/build}
# Beside the normal build: in the source tree only when that build is.
asan=$build-asan
tsan=$build-tsan
fuzz=$build-fuzz
fuzz_seconds=${GATELARK_FUZZ_SECONDS:-30}
jobs=$(nproc)

packages=(clang libclang-rt-14-dev libtsan2)
source "$top/scripts/install-missing.sh"
install_missing "${packages[@]}"

started=$SECONDS
step() {
    echo
    echo "== $1 (at $((SECONDS - started)) s)"
}

if [[ ! -f $build/CTestTestfile.cmake ]]; then
    echo "no normal build in $build: run scripts/setup.sh test first" >&2
    exit 2
fi

step "soak run, in the background"
soak_log=$(mktemp)
# In a process group of its own, so that a failing step below ends it too.
set -m
(cd "$build" && ctest --verbose --label-regex soak --timeout 1500) >"$soak_log" 2>&1 &
soak_pid=$!
set +m
step "thread labels, in the background"
labels_log=$(mktemp)
set -m
bash "$top/scripts/check-thread-labels.sh" "$build" >"$labels_log" 2>&1 &
labels_pid=$!
set +m
trap 'kill -- -"$soak_pid" -"$labels_pid" 2>/dev/null || true; rm -f "$soak_log" "$labels_log"' EXIT

step "sanitizer build"
werror=OFF
if [[ ${CI:-} == true ]]; then
    werror=ON # CI takes any compiler warning as an error
fi
# The libraries as unity builds, which halves their share of a clean build;
# the normal build has already compiled each of their files on its own.
cmake -S "$top" -B "$asan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGATELARK_SANITIZE=ON -DGATELARK_BUILD_BENCH=OFF \
    -DGATELARK_UNITY_LIBRARIES=ON -DCMAKE_COMPILE_WARNING_AS_ERROR=$werror
cmake --build "$asan" --parallel "$jobs"
step "sanitizer test suite"
(cd "$asan" && ctest --output-on-failure --parallel "$jobs" --timeout 900 --label-exclude soak)

step "thread sanitizer build"
cmake -S "$top" -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGATELARK_TSAN=ON -DGATELARK_BUILD_BENCH=OFF \
    -DGATELARK_UNITY_LIBRARIES=ON -DCMAKE_COMPILE_WARNING_AS_ERROR=$werror
cmake --build "$tsan" --parallel "$jobs"
step "thread sanitizer test suite, the tests that start threads"
(cd "$tsan" && ctest --output-on-failure --parallel "$jobs" --timeout 900 --label-regex '^threads$' --label-exclude soak)

step "accessibility under AT-SPI in a real X server"
bash "$top/scripts/check-accessibility.sh"

step "benchmarks, one short round each"
bash "$top/scripts/bench.sh" --smoke

step "fuzz build"
cmake -S "$top" -B "$fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
    -DGATELARK_FUZZ=ON -DGATELARK_BUILD_TESTS=OFF -DGATELARK_BUILD_BENCH=OFF -DGATELARK_UNITY_LIBRARIES=ON \
    -DCMAKE_COMPILE_WARNING_AS_ERROR=$werror
cmake --build "$fuzz" --parallel "$jobs" --target fuzz_statustoken fuzz_listfile fuzz_request fuzz_handshake fuzz_judgerequest
step "fuzz runs, ${fuzz_seconds} s each"
pids=()
for target in fuzz_statustoken fuzz_listfile fuzz_request fuzz_handshake fuzz_judgerequest; do
    # A copy: what the run adds stays out of the repository.
    corpus=$fuzz/corpus/$target
    rm -rf "$corpus" "$fuzz/findings/$target"
    mkdir -p "$corpus" "$fuzz/findings/$target"
    cp "$top/fuzz/corpus/$target/"* "$corpus/"
    # A slow unit alone is no finding: on a loaded machine one can take seconds.
    "$fuzz/fuzz/$target" -max_total_time="$fuzz_seconds" -timeout=25 -report_slow_units=60 -print_final_stats=1 \
        -dict="$top/fuzz/${target#fuzz_}.dict" -artifact_prefix="$fuzz/findings/$target/" \
        "$corpus" >"$fuzz/$target.log" 2>&1 &
    pids+=($!)
done
status=0
for i in "${!pids[@]}"; do
    if ! wait "${pids[$i]}"; then
        status=1
    fi
done
for target in fuzz_statustoken fuzz_listfile fuzz_request fuzz_handshake fuzz_judgerequest; do
    echo "-- $target"
    grep -E '^(stat::number_of_executed_units|stat::average_exec_per_sec|Done)' "$fuzz/$target.log" || true
    if find "$fuzz/findings/$target" -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | grep -q .; then
        tail -n 40 "$fuzz/$target.log"
        echo "$target found an input that fails; it is in $fuzz/findings/$target/" >&2
        status=1
    fi
done
if ((status)); then
    exit 1
fi

step "waiting for the thread labels"
if ! wait "$labels_pid"; then
    cat "$labels_log"
    exit 1
fi
tail -n 1 "$labels_log"

step "waiting for the soak run"
if ! wait "$soak_pid"; then
    cat "$soak_log"
    exit 1
fi
trap - EXIT
grep -E 'entries in|steps, |tests passed|Total Test time' "$soak_log" || cat "$soak_log"
rm -f "$soak_log" "$labels_log"
step "all reliability checks passed"
