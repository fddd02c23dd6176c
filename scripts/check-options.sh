#!/usr/bin/env bash
# Fails when what the README and the manual page say of the options is not
# what the program's one table of options (app/optiontable.cpp) makes:
# - the README's `gatelark --help` block must be exactly what the built
#   program prints;
# - every option --help lists must be a tag of the manual page's OPTIONS,
#   as man renders it, with the same value name ("--jobs N" for
#   "--jobs <N>"), and every option tag there must be one --help lists;
# - where they say the connect time-out's default in words, it must be the
#   one --help gives.
#
#   scripts/check-options.sh [BUILD_DIR]      (default: build, or $GATELARK_BUILD_DIR)
#
# Installs man when it is missing (Debian 12, as root or with sudo).
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-${GATELARK_BUILD_DIR:-$top/build}}
program=$build/app/gatelark
source "$top/scripts/install-missing.sh"
install_missing man-db

status=0
fail() {
    echo "check-options: $*" >&2
    status=1
}

[[ -x $program ]] || {
    echo "check-options: no program at $program: build it first" >&2
    exit 1
}
# Named as a user types it, as the README shows it.
help=$(exec -a gatelark "$program" --help)

readme=$(sed -n '/^\$ gatelark --help$/,/^```$/{//!p}' "$top/README.md")
if [[ -z $readme ]]; then
    fail "README.md has no \`\$ gatelark --help\` block"
elif ! difference=$(diff -u --label README.md --label 'gatelark --help' <(printf '%s\n' "$readme") <(printf '%s\n' "$help")); then
    fail "README.md's \`gatelark --help\` block is not what the program prints:"
    printf '%s\n' "$difference" >&2
fi

# "  -h, --help   Displays..." -> "-h, --help"; "  --url <URL>  With..." -> "--url URL".
mapfile -t listed < <(printf '%s\n' "$help" |
    sed -n '/^Options:$/,/^$/{s/^  \(-[^ ]*\(, -[^ ]*\)*\( <[^>]*>\)\?\)  .*$/\1/p;s/^  \(-[^ ]*\(, -[^ ]*\)*\( <[^>]*>\)\?\)$/\1/p}' |
    sed 's/<\([^>]*\)>/\1/')
((${#listed[@]} > 0)) || fail "found no option in the output of --help"

# Each tag of OPTIONS as man lays it out: indented 7 columns, its text
# beside it on the same line when it is short ("--     Take every...").
page=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$top/packaging/gatelark.1" 2>/dev/null)
mapfile -t tags < <(printf '%s\n' "$page" |
    sed -n '/^OPTIONS$/,/^[A-Z]/{s/^       \(-[^ ]\+\( [^ ]\+\)*\)\(  .*\)\?$/\1/p}')
((${#tags[@]} > 0)) || fail "found no option in the OPTIONS of packaging/gatelark.1"

for option in "${listed[@]}"; do
    printf '%s\n' "${tags[@]}" | grep -qxF -- "$option" ||
        fail "--help lists \"$option\", which packaging/gatelark.1 has no OPTIONS tag for"
done
for tag in "${tags[@]}"; do
    # "--" alone ends the options; it is no option of the table.
    [[ $tag == -- ]] && continue
    printf '%s\n' "${listed[@]}" | grep -qxF -- "$tag" ||
        fail "packaging/gatelark.1 has an OPTIONS tag \"$tag\" that --help does not list"
done

# The connect time-out's default where the README and the manual page say
# it in words: what --help gives, the client's own default.
timeout=$(printf '%s\n' "$help" | tr -s ' \n' ' ' | sed -n 's/.*--connect-timeout <S> .*(default \([0-9]*\) each)\..*/\1/p')
if [[ -z $timeout ]]; then
    fail "found no default in --help's --connect-timeout"
else
    # FILE PATTERN, the default standing for @ in the pattern (grep -E).
    says_timeout() {
        grep -qE -- "${2//@/$timeout}" "$top/$1" ||
            fail "$1 does not give the connect time-out's default as $timeout, as --help does: nothing matches '${2//@/$timeout}'"
    }
    # shellcheck disable=SC2016 # the backquotes are the README's own, matched as they stand
    says_timeout README.md '`--connect-timeout S` \(default @, as the window\)'
    says_timeout README.md 'cannot be made within @ seconds'
    says_timeout packaging/gatelark.1 '^seconds more; default @, as the window\.$'
fi

((status == 0)) && echo "The README's --help and the manual page's OPTIONS agree with the program's ${#listed[@]} options."
exit "$status"
