#!/usr/bin/env bash
# Checks what Gatelark gives a desktop, from a build made by scripts/setup.sh:
#
# 1. `cmake --install` into a scratch prefix: exactly the expected files, the
#    desktop entry through desktop-file-validate, the AppStream metadata
#    through `appstreamcli validate --no-net` and validate-tree, the icons at
#    their sizes and named as the entry's Icon= key, and the installed program
#    started under Xvfb with a window whose WM_CLASS is the entry's
#    StartupWMClass and whose icon has its 16, 24, 32, 48, 64 and 128 pixel
#    images.
# 2. `cpack -G DEB`: the package's control data and file list read back with
#    dpkg-deb. The package is left in <build>/package/.
#
# Installs the tools it needs when missing (Debian 12, as root or with sudo).
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${GATELARK_BUILD_DIR:-$top/build}
if [[ ! -f $build/CMakeCache.txt ]]; then
    echo "no build in $build: run 'bash scripts/setup.sh test' first" >&2
    exit 2
fi

packages=(desktop-file-utils appstream dpkg-dev file binutils xvfb xauth x11-utils xdotool)
source "$top/scripts/install-missing.sh"
install_missing "${packages[@]}"

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
# The value of KEY in the [Desktop Entry] group of a desktop file.
entry_key() {
    sed -n '/^\[Desktop Entry\]/,/^\[/{s/^'"$1"'=//p}' "$2"
}

cmake --build "$build"

# --- the installed tree --------------------------------------------------
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

entries=("$prefix"/share/applications/*.desktop)
if ((${#entries[@]} != 1)) || [[ ! -f ${entries[0]} ]]; then
    echo "FAIL: expected one desktop entry in share/applications" >&2
    exit 1
fi
entry=${entries[0]}
id=$(basename "$entry" .desktop)
echo "Application id: $id"

icons=share/icons/hicolor
expected_files=(
    bin/gatelark
    "share/applications/$id.desktop"
    "share/metainfo/$id.metainfo.xml"
    "$icons/16x16/apps/$id.png"
    "$icons/32x32/apps/$id.png"
    "$icons/48x48/apps/$id.png"
    "$icons/128x128/apps/$id.png"
    "$icons/256x256/apps/$id.png"
    "$icons/scalable/apps/$id.svg"
    share/doc/gatelark/copyright
)
expected=$(printf '%s\n' "${expected_files[@]}" | sort)
installed=$(cd "$prefix" && find . -type f -o -type l | sed 's|^\./||' | sort)
[[ $installed == "$expected" ]] ||
    fail "installed files differ from the expected ones:"$'\n'"$(diff <(echo "$expected") <(echo "$installed") || true)"

echo "--- desktop-file-validate $id.desktop"
desktop-file-validate "$entry" || fail "desktop-file-validate"
echo "--- appstreamcli validate --no-net $id.metainfo.xml"
appstreamcli validate --no-net "$prefix/share/metainfo/$id.metainfo.xml" || fail "appstreamcli validate"
echo "--- appstreamcli validate-tree --no-net <prefix>"
appstreamcli validate-tree --no-net "$prefix" || fail "appstreamcli validate-tree"

[[ $(entry_key Icon "$entry") == "$id" ]] || fail "Icon= is not $id"
[[ -x $prefix/bin/$(entry_key Exec "$entry") ]] || fail "Exec= does not name the installed program"
metainfo=$prefix/share/metainfo/$id.metainfo.xml
grep -qF "<id>$id</id>" "$metainfo" || fail "metainfo id is not $id"
grep -qF "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
    fail "metainfo does not launch $id.desktop"
for size in 16 32 48 128 256; do
    file "$prefix/$icons/${size}x$size/apps/$id.png" | grep -qF "PNG image data, $size x $size," ||
        fail "icon ${size}x$size is not a $size pixel PNG"
done
file "$prefix/$icons/scalable/apps/$id.svg" | grep -qF "SVG" || fail "scalable icon is not an SVG"
# The window icon is compiled from the same two images.
for size in 16 32; do
    cmp -s "$top/assets/icon$size.png" "$prefix/$icons/${size}x$size/apps/$id.png" ||
        fail "installed ${size}x$size icon is not the window's icon$size.png"
done
# The program names itself after the entry (QStringLiteral keeps it UTF-16).
strings -el "$prefix/bin/gatelark" | grep -qxF "$id" || fail "the program does not carry the id $id"

echo "--- the installed program under Xvfb"
wm_class=$(entry_key StartupWMClass "$entry")
# shellcheck disable=SC2016 # expanded by the inner shell
window_props=$(xvfb-run -a -s "-screen 0 640x480x24" bash -c '
    set -euo pipefail
    "$1" >/dev/null 2>&1 &
    app=$!
    trap "kill $app 2>/dev/null || true" EXIT
    window=$(timeout 20 xdotool search --sync --name "^Gatelark - By Marrowby\$" | head -n 1)
    xprop -id "$window" WM_CLASS
    xprop -id "$window" _NET_WM_ICON | grep -o "Icon ([0-9]* x [0-9]*)"
' _ "$prefix/bin/gatelark") || fail "the installed program did not show its window"
echo "$window_props"
grep -qF "WM_CLASS(STRING) = \"gatelark\", \"$wm_class\"" <<<"$window_props" ||
    fail "the window's WM_CLASS does not match StartupWMClass=$wm_class"
for size in 16 24 32 48 64 128; do
    grep -qF "Icon ($size x $size)" <<<"$window_props" || fail "the window icon lacks its $size pixel image"
done

# --- the Debian package --------------------------------------------------
echo "--- cpack -G DEB"
out=$build/package
rm -f "$out"/gatelark_*.deb
(cd "$build" && cpack -G DEB -B "$out" >/dev/null)
debs=("$out"/gatelark_*_"$(dpkg --print-architecture)".deb)
if ((${#debs[@]} != 1)) || [[ ! -f ${debs[0]} ]]; then
    echo "FAIL: cpack made no gatelark_<version>_<arch>.deb in $out" >&2
    exit 1
fi
deb=${debs[0]}
echo "--- dpkg-deb --info $(basename "$deb")"
dpkg-deb --info "$deb"

[[ $(dpkg-deb -f "$deb" Package) == gatelark ]] || fail "package name"
[[ $(dpkg-deb -f "$deb" Section) == net ]] || fail "section is not net"
[[ -n $(dpkg-deb -f "$deb" Maintainer) ]] || fail "no maintainer"
[[ -n $(dpkg-deb -f "$deb" Homepage) ]] || fail "no homepage"
[[ $(dpkg-deb -f "$deb" Description | wc -l) -gt 1 ]] || fail "no long description"
depends=$(dpkg-deb -f "$deb" Depends | sed 's/[,|]/\n/g' | sed 's/^ *//; s/[ (].*//' | sort -u)
# Whichever package holds the xcb platform plugin on this system must come
# along: shlibdeps does not see plugins.
xcb_package=$(dpkg -S 'qt6/plugins/platforms/libqxcb.so' | head -n 1 | cut -d: -f1)
for needed in libqt6core6 libqt6gui6 libqt6network6 libqt6widgets6 libc6 libstdc++6 \
    fonts-dejavu-core "$xcb_package"; do
    grep -qxF "$needed" <<<"$depends" || fail "Depends lacks $needed"
done

echo "--- dpkg-deb --contents $(basename "$deb")"
dpkg-deb --contents "$deb"
packaged=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sed 's|^\./usr/||' | sort)
[[ $packaged == "$expected" ]] ||
    fail "package files differ from the expected ones:"$'\n'"$(diff <(echo "$expected") <(echo "$packaged") || true)"
packaged_dirs=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '^\./usr/' | grep -vx '\./' || true)
[[ -z $packaged_dirs ]] || fail "package installs outside /usr: $packaged_dirs"

if ((failures)); then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "All package checks passed: $deb"
