# shellcheck shell=bash
# Sourced by the other scripts: install_missing PACKAGE... installs, with
# apt-get and without asking, those of the Debian packages that are not
# installed yet; through sudo unless run as root.
install_missing() {
    local package missing=()
    for package in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$package")
        fi
    done
    ((${#missing[@]})) || return 0
    local as_root=()
    ((EUID == 0)) || as_root=(sudo)
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    "${as_root[@]}" apt-get update -q </dev/null
    "${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}" </dev/null
}

# install_missing_servers PACKAGE... installs the same way packages that
# ship a daemon, and leaves none of those daemons running with Debian's
# default configuration (squid on 0.0.0.0:3128): a policy-rc.d that forbids
# starting them is put in place for the install when there is none, and
# whatever was started anyway is stopped and disabled. Only what this call
# installed is touched.
install_missing_servers() {
    local policy=/usr/sbin/policy-rc.d as_root=() before after package status=0 made_policy=0
    ((EUID == 0)) || as_root=(sudo)
    before=$(dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' | awk '$1 == "ii" { print $2 }')
    if [[ ! -e $policy ]]; then
        printf '#!/bin/sh\nexit 101\n' | "${as_root[@]}" tee "$policy" >/dev/null
        "${as_root[@]}" chmod 755 "$policy"
        made_policy=1
    fi
    # In a subshell of its own with -e, whatever the caller's setting, so
    # that the policy is taken away again when the install fails.
    local errexit=0
    [[ $- == *e* ]] && errexit=1
    set +e
    (
        set -e
        install_missing "$@"
    )
    status=$?
    ((errexit)) && set -e
    if ((made_policy)); then
        "${as_root[@]}" rm -f "$policy"
    fi
    ((status == 0)) || return "$status"

    after=$(dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' | awk '$1 == "ii" { print $2 }')
    for package in $(comm -13 <(sort <<<"$before") <(sort <<<"$after")); do
        local file units=() scripts=()
        while IFS= read -r file; do
            case $file in
            /etc/init.d/*) scripts+=("$file") ;;
            *) units+=("$(basename "$file")") ;;
            esac
        done < <(dpkg-query -L "$package" | grep -E '^(/usr)?/lib/systemd/system/[^/@]+\.(service|socket|timer)$|^/etc/init\.d/[^/]+$')
        if [[ -d /run/systemd/system ]]; then
            if ((${#units[@]})); then
                "${as_root[@]}" systemctl disable --now "${units[@]}" || true
            fi
            continue
        fi
        for file in "${scripts[@]}"; do
            "${as_root[@]}" "$file" stop >/dev/null 2>&1 || true
            "${as_root[@]}" update-rc.d "$(basename "$file")" disable >/dev/null 2>&1 || true
        done
        # Nor at a later boot with systemd.
        if ((${#units[@]})) && command -v systemctl >/dev/null; then
            "${as_root[@]}" systemctl disable "${units[@]}" >/dev/null 2>&1 || true
        fi
    done
}
