#!/usr/bin/env bash
# Fails when a C++ file of the repository differs from what clang-format 14
# makes of it under the .clang-format at the top; lists the places.
#
#   scripts/check-format.sh          check
#   scripts/check-format.sh --fix    format the files in place
#
# Installs clang-format when it is missing (Debian 12, as root or with sudo).
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$top/scripts/install-missing.sh"
install_missing clang-format-14

cd "$top"
# The files git tracks; in a copy without git history, every one there is.
if [[ $(git rev-parse --show-toplevel 2>/dev/null) == "$top" ]]; then
    mapfile -t files < <(git ls-files '*.cpp' '*.h')
else
    mapfile -t files < <(find . -path ./build -prune -o -path './build-*' -prune -o \( -name '*.cpp' -o -name '*.h' \) -type f -print | sort)
fi
if ((${#files[@]} == 0)); then
    echo "No C++ files found under $top: nothing was checked" >&2
    exit 1
fi
if [[ ${1:-} == --fix ]]; then
    clang-format-14 -i "${files[@]}"
    exit 0
fi
if ! clang-format-14 --dry-run --Werror "${files[@]}"; then
    echo "Formatting differs from clang-format 14: run scripts/check-format.sh --fix" >&2
    exit 1
fi
echo "All ${#files[@]} C++ files are formatted as clang-format 14 formats them."
