#!/usr/bin/env bash
# Checks what Gatelark gives a desktop, from a build made by scripts/setup.sh:
#
# 1. `cmake --install` into a scratch prefix: exactly the expected files, the
#    desktop entry through desktop-file-validate, the AppStream metadata
#    through `appstreamcli validate --no-net` and validate-tree, the icons at
#    their sizes and named as the entry's Icon= key, the MIME type of *.pxy
#    through update-mime-database, the manual page through man's warnings,
#    the judge's systemd unit and its environment file beside the prefix,
#    the installed program started under Xvfb with a window whose WM_CLASS
#    is the entry's StartupWMClass and whose icon has its 16, 24, 32, 48, 64
#    and 128 pixel images, and natively under a headless weston
#    (scripts/check-wayland.sh).
# 2. `cpack -G DEB`: the package's control data and file list read back with
#    dpkg-deb, lintian with no error and no warning (its pedantic and info
#    tags are shown), hardening-check on the packaged program, and the
#    judge's unit through `systemd-analyze verify` and `security` on the
#    unpacked package (no running systemd needed). The package is left in
#    <build>/package/.
#
# Installs the tools it needs when missing (Debian 12, as root or with sudo).
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${GATELARK_BUILD_DIR:-$top/build}
if [[ ! -f $build/CMakeCache.txt ]]; then
    echo "no build in $build: run 'bash scripts/setup.sh test' first" >&2
    exit 2
fi

packages=(desktop-file-utils appstream dpkg-dev file binutils xvfb xauth x11-utils xdotool
    shared-mime-info libxml2-utils man-db lintian devscripts weston qt6-wayland systemd)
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
# What the XPath EXPRESSION gives in an XML FILE; nothing when it finds
# nothing.
xml_text() {
    xmllint --xpath "$1" "$2" 2>/dev/null || true
}

cmake --build "$build"

# --- the installed tree --------------------------------------------------
# Staged as the package is, under /usr, with the judge's unit and
# environment file beside it.
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
DESTDIR=$stage cmake --install "$build" --prefix /usr >/dev/null
prefix=$stage/usr

entries=("$prefix"/share/applications/*.desktop)
if ((${#entries[@]} != 1)) || [[ ! -f ${entries[0]} ]]; then
    echo "FAIL: expected one desktop entry in share/applications" >&2
    exit 1
fi
entry=${entries[0]}
id=$(basename "$entry" .desktop)
echo "Application id: $id"

icons=share/icons/hicolor
# The window's module, where the build put it relative to the program.
libexecdir=$(sed -n 's/^CMAKE_INSTALL_LIBEXECDIR:PATH=//p' "$build/CMakeCache.txt")
window_module=$libexecdir/gatelark/gatelark-window.so
expected_files=(
    bin/gatelark
    "$window_module"
    "share/applications/$id.desktop"
    "share/metainfo/$id.metainfo.xml"
    "$icons/16x16/apps/$id.png"
    "$icons/32x32/apps/$id.png"
    "$icons/48x48/apps/$id.png"
    "$icons/128x128/apps/$id.png"
    "$icons/256x256/apps/$id.png"
    "$icons/scalable/apps/$id.svg"
    "share/mime/packages/$id.xml"
    share/man/man1/gatelark.1.gz
    share/doc/gatelark/copyright
    share/doc/gatelark/changelog.gz
)
expected=$(printf '%s\n' "${expected_files[@]}" | sort)
installed=$(cd "$prefix" && find . -type f -o -type l | sed 's|^\./||' | sort)
[[ $installed == "$expected" ]] ||
    fail "installed files differ from the expected ones:"$'\n'"$(diff <(echo "$expected") <(echo "$installed") || true)"
# Outside /usr, where Debian keeps them.
judge_unit=lib/systemd/system/gatelark-judge.service
judge_defaults=etc/default/gatelark-judge
expected_outside=$(printf '%s\n' "$judge_defaults" "$judge_unit" | sort)
installed_outside=$(cd "$stage" && find . -path ./usr -prune -o \( -type f -o -type l \) -print | sed 's|^\./||' | sort)
[[ $installed_outside == "$expected_outside" ]] ||
    fail "installed files outside /usr differ from the expected ones:"$'\n'"$(diff <(echo "$expected_outside") <(echo "$installed_outside") || true)"

echo "--- desktop-file-validate $id.desktop"
desktop-file-validate "$entry" || fail "desktop-file-validate"
echo "--- appstreamcli validate --no-net $id.metainfo.xml"
appstreamcli validate --no-net "$prefix/share/metainfo/$id.metainfo.xml" || fail "appstreamcli validate"
echo "--- appstreamcli validate-tree --no-net <prefix>"
appstreamcli validate-tree --no-net "$prefix" || fail "appstreamcli validate-tree"

[[ $(entry_key Icon "$entry") == "$id" ]] || fail "Icon= is not $id"
read -r exec_program exec_fields <<<"$(entry_key Exec "$entry")"
[[ -x $prefix/bin/$exec_program ]] || fail "Exec= does not name the installed program"
[[ $exec_fields == %F ]] || fail "Exec= does not hand the program the chosen files (%F)"
metainfo=$prefix/share/metainfo/$id.metainfo.xml
grep -qF "<id>$id</id>" "$metainfo" || fail "metainfo id is not $id"
grep -qF "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
    fail "metainfo does not launch $id.desktop"
# Software centres search both files' keywords; they must say the same.
entry_keywords=$(entry_key Keywords "$entry" | tr ';' '\n' | sed '/^$/d' | sort)
metainfo_keywords=$(xml_text '//keywords/keyword/text()' "$metainfo" | sed 's/></>\n</g' | sort)
[[ -n $entry_keywords && $entry_keywords == "$metainfo_keywords" ]] ||
    fail "desktop entry and metainfo keywords differ:"$'\n'"$(diff <(echo "$entry_keywords") <(echo "$metainfo_keywords") || true)"
version=$(dpkg-parsechangelog -l "$top/packaging/changelog" -S Version)
[[ -n $(xml_text "normalize-space(//release[@version='$version']/description)" "$metainfo") ]] ||
    fail "the metainfo release $version has no description"

echo "--- update-mime-database: *.pxy"
mime_type=$(xml_text 'string(//*[local-name()="mime-type"]/@type)' "$prefix/share/mime/packages/$id.xml")
[[ $(entry_key MimeType "$entry") == "$mime_type;" ]] || fail "MimeType= is not the installed type $mime_type"
[[ $(xml_text 'string(//provides/mediatype)' "$metainfo") == "$mime_type" ]] ||
    fail "the metainfo does not provide $mime_type"
mime=$(mktemp -d)
trap 'rm -rf "$stage" "$mime"' EXIT
mkdir -p "$mime/packages"
cp "$prefix/share/mime/packages/$id.xml" "$mime/packages/"
# The database of this type alone: an error in the file fails here.
if update-mime-database -V "$mime" 2>&1 | tee "$mime/log" | grep -qiE 'error|warning|fail'; then
    cat "$mime/log"
    fail "update-mime-database does not take $id.xml"
fi
grep -E ":$mime_type:" "$mime/globs2" || true
[[ $(grep -E ":$mime_type:" "$mime/globs2" | cut -d: -f3 | sort) == '*.pxy' ]] ||
    fail "$mime_type is not *.pxy alone (a .txt file stays text/plain)"
grep -qxF "$mime_type text/plain" "$mime/subclasses" || fail "$mime_type is no subclass of text/plain"

echo "--- man --warnings gatelark.1.gz"
page=$prefix/share/man/man1/gatelark.1.gz
# As lintian reads it; any output is a warning of groff's.
man_warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
[[ -z $man_warnings ]] || fail "man page warnings: $man_warnings"
for section in NAME SYNOPSIS DESCRIPTION OPTIONS FILES '"EXIT STATUS"'; do
    zgrep -qxF ".SH $section" "$page" || fail "the man page has no $section section"
done
for size in 16 32 48 128 256; do
    file "$prefix/$icons/${size}x$size/apps/$id.png" | grep -qF "PNG image data, $size x $size," ||
        fail "icon ${size}x$size is not a $size pixel PNG"
done
file "$prefix/$icons/scalable/apps/$id.svg" | grep -qF "SVG" || fail "scalable icon is not an SVG"
# The window names itself after the entry (QStringLiteral keeps it UTF-16).
# (grep -q stops at the first match; strings, cut short, must not fail the pipe.)
grep -qxF "$id" < <(strings -el "$prefix/$window_module") || fail "the window does not carry the id $id"
# The check mode and the judge map none of the window's libraries: only
# its module links them.
needed=$(readelf -d "$prefix/bin/gatelark" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
grep -E '^libQt6(Widgets|Gui|Svg|DBus)\.' <<<"$needed" && fail "the program links the window's libraries"
grep -qF '[libQt6Widgets.' < <(readelf -d "$prefix/$window_module") || fail "the window's module does not link Qt Widgets"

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

echo "--- the installed program under a headless weston"
bash "$top/scripts/check-wayland.sh" "$prefix/bin/gatelark" "$id" || fail "the program did not stay up natively on Wayland"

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
for needed in libqt6core6 libqt6gui6 libqt6network6 libqt6widgets6 libc-ares2 libc6 libstdc++6 \
    fonts-dejavu-core "$xcb_package"; do
    grep -qxF "$needed" <<<"$depends" || fail "Depends lacks $needed"
done

echo "--- dpkg-deb --contents $(basename "$deb")"
dpkg-deb --contents "$deb"
packaged=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | grep '^\./usr/' | sed 's|^\./usr/||' | sort)
[[ $packaged == "$expected" ]] ||
    fail "package files differ from the expected ones:"$'\n'"$(diff <(echo "$expected") <(echo "$packaged") || true)"
packaged_outside=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | grep -v '^\./usr/' | sed 's|^\./||' | sort)
[[ $packaged_outside == "$expected_outside" ]] ||
    fail "package files outside /usr differ from the expected ones:"$'\n'"$(diff <(echo "$expected_outside") <(echo "$packaged_outside") || true)"
# The environment file is the administrator's once changed: an upgrade
# asks before replacing it.
[[ $(dpkg-deb --info "$deb" conffiles) == "/$judge_defaults" ]] || fail "/$judge_defaults is not the package's one conffile"
[[ $(dpkg-deb -f "$deb" Version) == "$version" ]] || fail "the package is not version $version of the changelog"
# Without it a Wayland desktop runs the program through XWayland.
dpkg-deb -f "$deb" Recommends | grep -qE '(^|, )qt6-wayland($|,)' || fail "the package does not recommend qt6-wayland"

echo "--- lintian --pedantic -I $(basename "$deb")"
# Errors and warnings fail; the pedantic and info tags are only shown.
lintian --pedantic -I --tag-display-limit 0 --fail-on error,warning "$deb" || fail "lintian"

echo "--- hardening-check usr/bin/gatelark usr/$window_module"
unpacked=$(mktemp -d)
trap 'rm -rf "$stage" "$mime" "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
# Two checks cannot tell from a Debian 12 binary: fortified calls only show
# where a buffer's size is known at compile time, which no call of this
# program's has, and the control-flow marks of the objects are dropped when
# they are linked with Debian 12's C start-up files, which lack them. The
# flags behind both are checked on every compile command instead.
hardening-check --nofortify --nocfprotection "$unpacked/usr/bin/gatelark" "$unpacked/usr/$window_module" ||
    fail "hardening-check"
flags=(-O2 -fstack-protector-strong -D_FORTIFY_SOURCE=2 -fstack-clash-protection)
# Control-flow protection exists for x86 alone.
case $(dpkg --print-architecture) in
amd64 | i386) flags+=(-fcf-protection) ;;
esac
commands=$(grep '"command":' "$build/compile_commands.json" || true)
[[ -n $commands ]] || fail "no compile commands in $build/compile_commands.json"
for flag in "${flags[@]}"; do
    unhardened=$(grep -cvF -- " $flag " <<<"$commands" || true)
    ((unhardened == 0)) || fail "$unhardened compile command(s) in $build lack $flag"
done

echo "--- systemd-analyze verify and security: $judge_unit"
# The unpacked package, with this system's own units for the targets the
# unit names; --root keeps the host's configuration out of it.
root=$(mktemp -d)
trap 'rm -rf "$stage" "$mime" "$unpacked" "$root"' EXIT
cp -a "$unpacked/." "$root/"
cp -an /lib/systemd/system/. "$root/lib/systemd/system/"
# It warns of settings it ignores without failing: any word is a failure.
if ! verify=$(systemd-analyze verify --root="$root" --man=no gatelark-judge.service 2>&1) || [[ -n $verify ]]; then
    fail "systemd-analyze verify: $verify"
fi
unit=$root/$judge_unit
# shellcheck disable=SC2016 # the unit's own text: systemd expands it, not this shell
for setting in 'ExecStart=/usr/bin/gatelark --judge ${GATELARK_JUDGE_LISTEN}' \
    'EnvironmentFile=/etc/default/gatelark-judge' DynamicUser=yes ProtectSystem=strict ProtectHome=yes \
    PrivateTmp=yes NoNewPrivileges=yes CapabilityBoundingSet=CAP_NET_BIND_SERVICE \
    AmbientCapabilities=CAP_NET_BIND_SERVICE 'RestrictAddressFamilies=AF_INET AF_INET6' \
    SystemCallFilter=@system-service; do
    grep -qxF -- "$setting" "$unit" || fail "$judge_unit lacks $setting"
done
grep -qE '^GATELARK_JUDGE_LISTEN=' "$root/$judge_defaults" || fail "$judge_defaults sets no GATELARK_JUDGE_LISTEN"
# The exposure systemd finds, out of 10: what it still suggests would keep
# the judge from binding port 80 or from facing the internet.
systemd-analyze security --offline=yes --root="$root" --threshold=20 gatelark-judge.service | tail -n 1 ||
    fail "systemd-analyze security: the judge's exposure is above 2.0"

if ((failures)); then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "All package checks passed: $deb"
