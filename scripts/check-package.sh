#!/usr/bin/env bash
# Builds the Debian package (preset "package") and checks it without touching this system:
# its control fields and files, lintian, an installation with dpkg into a fresh root folder, and
# the installed vexolite run from that root on the packaged sample.
#
#   scripts/check-package.sh [--no-build]
#
# Needs dpkg-dev (dpkg-shlibdeps) and, for its check, lintian.
set -euo pipefail
source_folder="$(cd "$(dirname "$0")/.." && pwd)"
cd "$source_folder"

if [ "${1:-}" != "--no-build" ]; then
  cmake --preset package > /dev/null
  cmake --build --preset package
  rm -f build/package/deb/vexolite_*.deb
  cpack --preset package > /dev/null
fi
deb="$(ls build/package/deb/vexolite_*.deb | head -n 1)"
echo "== $deb"
dpkg-deb --field "$deb" Package Version Architecture Depends Recommends Suggests Installed-Size
echo "== files"
dpkg-deb --contents "$deb" | awk '{ $1 = $2 = $3 = $4 = $5 = ""; sub(/^ +/, ""); print }'

status=0
if command -v lintian > /dev/null; then
  echo "== lintian"
  lintian --info --display-info --pedantic "$deb" || status=$?
fi

echo "== dpkg --root"
root="$(mktemp -d "${TMPDIR:-/tmp}/vexolite-root-XXXXXX")"
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
# The root has none of the libraries, so the package is unpacked, not configured (that would run
# ldconfig inside the empty root); the libraries the programs load are this system's, named in
# the Depends above.
dpkg --root="$root" --force-depends --force-not-root --unpack "$deb" > "$root.log" 2>&1 || { cat "$root.log"; exit 1; }
rm -f "$root.log"
missing=0
while IFS= read -r file; do
  [ -e "$root$file" ] || [ -L "$root$file" ] || { echo "missing after installation: $file"; missing=1; }
done < <(dpkg --root="$root" -L vexolite)
out="$(mktemp -d "${TMPDIR:-/tmp}/vexolite-run-XXXXXX")"
trap 'rm -rf "$root" "$out"' EXIT
env -i HOME="$out" PATH="$root/usr/bin:/usr/bin:/bin" \
  vexolite apply "$root/usr/share/doc/vexolite/examples/starfield.tif" -o "$out/result.tif" --quiet
cmp -s "$root/usr/share/doc/vexolite/examples/starfield.tif" "$out/result.tif" && { echo "the filter changed nothing"; exit 1; }
echo "installed into a fresh root: $(dpkg --root="$root" -L vexolite | wc -l) paths, every one present; vexolite apply ran from it"
[ "$missing" -eq 0 ] || exit 1
exit "$status"
