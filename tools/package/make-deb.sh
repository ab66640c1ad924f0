#!/usr/bin/env bash
# Packs a built shell into an installable .deb: the executable (its bundle marker set to DEB),
# the desktop entry and the icons. Depends is worked out from the libraries the executable
# loads, each mapped to the Debian package that ships it.
#
#   tools/package/make-deb.sh EXECUTABLE VERSION OUT_DIR
set -euo pipefail

if [[ $# -ne 3 ]]; then
  echo "usage: $0 EXECUTABLE VERSION OUT_DIR" >&2
  exit 2
fi
exe=$1 version=$2 out=$3
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
arch=$(dpkg --print-architecture)

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
pkg=$stage/vellico

install -D -m 0755 "$exe" "$pkg/usr/bin/vellico"
strip --strip-unneeded "$pkg/usr/bin/vellico"
python3 "$here/set_bundle_marker.py" "$pkg/usr/bin/vellico" DEB
install -D -m 0644 "$here/vellico.desktop" "$pkg/usr/share/applications/vellico.desktop"
install -D -m 0644 "$root/icons/32x32.png" "$pkg/usr/share/icons/hicolor/32x32/apps/vellico.png"
install -D -m 0644 "$root/icons/128x128.png" "$pkg/usr/share/icons/hicolor/128x128/apps/vellico.png"
install -D -m 0644 "$root/icons/128x128@2x.png" "$pkg/usr/share/icons/hicolor/256x256/apps/vellico.png"

# The packages owning the libraries the executable links directly (its NEEDED entries, as
# dpkg-shlibdeps would list them), found with one dpkg -S over their resolved paths; /lib and
# /usr/lib are the same folder on merged-/usr systems, so both spellings are asked for.
mapfile -t needed < <(objdump -p "$exe" | awk '$1 == "NEEDED" { print $2 }')
mapfile -t paths < <(ldd "$exe" | awk -v list=" ${needed[*]} " \
  'index(list, " " $1 " ") && $3 ~ /^\// { print $3; sub(/^\/usr/, "", $3); print $3; print "/usr" $3 }' | sort -u)
depends=$(
  dpkg -S "${paths[@]}" 2>/dev/null | cut -d: -f1 | tr ',' '\n' | sed 's/^ *//' |
    sort -u | grep -v '^libc6$' | paste -sd, | sed 's/,/, /g' || true
)
depends="libc6${depends:+, $depends}"
installed_size=$(du -sk "$pkg" | cut -f1)

mkdir -p "$pkg/DEBIAN"
cat > "$pkg/DEBIAN/control" <<CONTROL
Package: vellico
Version: $version
Architecture: $arch
Maintainer: Vellico <desktop@vellico.io>
Installed-Size: $installed_size
Depends: $depends
Section: net
Priority: optional
Description: Vellico desktop
 The Vellico web app in a native window, with access to servers on the
 local machine and network.
CONTROL

mkdir -p "$out"
deb=$out/vellico_${version}_${arch}.deb
dpkg-deb --root-owner-group --build "$pkg" "$deb" >/dev/null
echo "$deb"
