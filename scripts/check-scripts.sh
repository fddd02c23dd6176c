#!/usr/bin/env bash
# Fails when shellcheck finds anything in the shell scripts of scripts/ and
# .ci/, at every severity, sourced files followed. A warning that does not
# apply is disabled where it is, with the reason beside it.
#
#   scripts/check-scripts.sh
#
# Installs shellcheck when it is missing (Debian 12, as root or with sudo).
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$top/scripts/install-missing.sh"
install_missing shellcheck

scripts=()
for file in "$top"/scripts/* "$top"/.ci/*; do
    [[ -f $file ]] || continue
    if [[ $file == *.sh ]] || head -n 1 "$file" | grep -qE '^#!.*\b(ba)?sh\b'; then
        scripts+=("$file")
    fi
done
((${#scripts[@]} > 0)) || {
    echo "check-scripts: no shell script found" >&2
    exit 1
}
cd "$top"
shellcheck --external-sources --source-path=SCRIPTDIR "${scripts[@]#"$top"/}"
echo "shellcheck finds nothing in the ${#scripts[@]} shell scripts of scripts/ and .ci/."
