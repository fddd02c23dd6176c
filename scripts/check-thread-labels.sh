#!/usr/bin/env bash
# Fails when a test that starts a thread lacks the ctest label "threads",
# the tests the ThreadSanitizer run of scripts/ci-extra.sh is limited to.
#
# Every test but the soak runs is run once under strace; a thread counts
# when a program of the build starts it (the test itself, or the program,
# savechild or exit probe the test starts), Qt's own threads among them.
# Threads of Debian's servers that some tests start do not count: the
# sanitizer sees nothing of them. Qt Test starts its watchdog thread only
# without a debugger, so strace sees none. A test's own verdict is not
# looked at (strace slows it); labelled tests that start no thread are
# named, without failing.
#
#   scripts/check-thread-labels.sh [BUILD_DIR]      (default: build, or $GATELARK_BUILD_DIR)
#
# Installs strace when it is missing (Debian 12, as root or with sudo).
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-${GATELARK_BUILD_DIR:-$top/build}}" && pwd)
source "$top/scripts/install-missing.sh"
install_missing strace

[[ -f $build/CTestTestfile.cmake ]] || {
    echo "check-thread-labels: no test build in $build: build it first" >&2
    exit 1
}
names() {
    (cd "$build" && ctest -N --label-exclude soak "$@") | sed -n 's/^ *Test *#[0-9]*: *//p'
}
mapfile -t tests < <(names)
mapfile -t labelled < <(names --label-regex '^threads$')
((${#tests[@]} > 0)) || {
    echo "check-thread-labels: ctest lists no test in $build" >&2
    exit 1
}

logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

# The programs of the build that started threads while the test ran, each
# with how many: "tests/lists/tst_fileworker 7, app/gatelark 1". Thread
# clones are told apart from process ones by CLONE_THREAD; a call strace
# shows in two parts has its flags in the first.
survey() {
    local name=$1
    (cd "$build" && strace -f -qq -e trace=clone,clone3,fork,vfork,execve -e signal=none -s 4096 \
        -o "$logs/$name.strace" ctest --tests-regex "^$name\$" >/dev/null 2>&1) || true
    awk -v build="$build/" '
        {
            pid = $1
            call = substr($0, length($1) + 1)
            sub(/^ +/, "", call)
            process = (pid in owner) ? owner[pid] : pid
            if (call ~ /^execve\("/) {
                path = call
                sub(/^execve\("/, "", path)
                sub(/".*/, "", path)
                pending[pid] = path
            }
            if ((call ~ /^execve\(/ || call ~ /^<\.\.\. execve resumed>/) && call ~ /= 0$/ && (pid in pending))
                program[process] = pending[pid]
            if (call ~ /^(clone3?|fork|vfork)\(/ && call ~ /<unfinished \.\.\.>$/)
                unfinished[pid] = call
            if (call ~ /^((clone3?|fork|vfork)\(|<\.\.\. (clone3?|fork|vfork) resumed>).*= [0-9]+$/) {
                child = call
                sub(/.*= /, "", child)
                flags = call
                if (call ~ /^<\.\.\./) {
                    flags = unfinished[pid] flags
                    delete unfinished[pid]
                }
                if (flags ~ /CLONE_THREAD/) {
                    owner[child] = process
                    if (index(program[process], build) == 1)
                        started[substr(program[process], length(build) + 1)]++
                } else if (!(child in program)) {
                    # Until it runs a program of its own; under load its
                    # execve may show before the call that made it returns.
                    program[child] = program[process]
                }
            }
        }
        END {
            for (which in started) {
                printf "%s%s %d", separator, which, started[which]
                separator = ", "
            }
        }' "$logs/$name.strace" >"$logs/$name.threads"
}

running=0
for name in "${tests[@]}"; do
    survey "$name" &
    if ((++running >= 4)); then
        wait -n
        ((running--))
    fi
done
wait

status=0
for name in "${tests[@]}"; do
    threads=$(cat "$logs/$name.threads")
    is_labelled=false
    printf '%s\n' "${labelled[@]}" | grep -qxF -- "$name" && is_labelled=true
    if [[ -n $threads ]]; then
        echo "$name: threads started by $threads"
        if ! $is_labelled; then
            echo "check-thread-labels: $name starts threads but has no \"threads\" label: ThreadSanitizer would not run it" >&2
            status=1
        fi
    elif $is_labelled; then
        echo "$name: labelled \"threads\", but started no thread in this run"
    fi
done
((status == 0)) && echo "Every test that starts a thread (of ${#tests[@]}) carries the \"threads\" label."
exit "$status"
