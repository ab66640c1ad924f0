#!/usr/bin/env bash
# Packs the built executable with tools/package/make-deb.sh and checks the .deb: its control
# fields, its file list, the bundle marker of the packed executable, and that dpkg would
# install it on this machine.
#   check_deb.sh EXECUTABLE
set -euo pipefail
exe=$1
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

deb=$("$root/tools/package/make-deb.sh" "$exe" 1.2.3 "$work/dist")
[[ -f "$deb" ]] || fail "no package at $deb"
[[ "$(basename "$deb")" == "vellico_1.2.3_$(dpkg --print-architecture).deb" ]] || fail "name $deb"

info=$(dpkg-deb --info "$deb")
grep -qx ' Package: vellico' <<<"$info" || fail "Package field: $info"
grep -qx ' Version: 1.2.3' <<<"$info" || fail "Version field: $info"
depends=$(sed -n 's/^ Depends: //p' <<<"$info")
for needed in libc6 libgtk-3-0 libwebkit2gtk-4.1-0 libcurl4; do
  grep -Eq "(^|, )${needed}(,|$)" <<<"$depends" || fail "Depends lacks $needed: $depends"
done

contents=$(dpkg-deb --contents "$deb")
for path in ./usr/bin/vellico ./usr/share/applications/vellico.desktop \
    ./usr/share/icons/hicolor/32x32/apps/vellico.png \
    ./usr/share/icons/hicolor/128x128/apps/vellico.png \
    ./usr/share/icons/hicolor/256x256/apps/vellico.png; do
  grep -q " ${path}\$" <<<"$contents" || fail "missing $path in: $contents"
done
grep -q '^-rwxr-xr-x root/root .* ./usr/bin/vellico$' <<<"$contents" || fail "executable mode/owner: $contents"

dpkg-deb -x "$deb" "$work/root"
[[ "$(grep -c -a '__VELLICO__BUNDLE_TYPE__DEB' "$work/root/usr/bin/vellico")" == 1 ]] || fail "marker not DEB"
grep -q -a '__VELLICO__BUNDLE_TYPE__DEB' "$exe" && fail "the build's own executable was changed"
grep -qx 'Exec=vellico' "$work/root/usr/share/applications/vellico.desktop" || fail "desktop Exec"

# dpkg's own checks (dependencies present, no file conflicts) without installing anything.
dpkg --dry-run -i "$deb" >"$work/dry-run.log" 2>&1 || { cat "$work/dry-run.log" >&2; fail "dpkg --dry-run -i"; }
echo "ok: $deb"
