#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, skipping those already present.
# Beside the libraries: a window manager and X tools for the dialog's end-to-end tests, the
# deep-sky photographs of stellarium-data for the star tests on real frames, siril-cli for the
# FITS round trip through Siril, GIMP for the GIMP host test.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config ccache
  liblcms2-dev libtiff-dev libdeflate-dev libpng-dev libjpeg-dev libcfitsio-dev nlohmann-json3-dev libcli11-dev
  libexiv2-dev wcslib-dev fitsverify
  libglew-dev libegl-dev libx11-dev libxrandr-dev qt6-base-dev libqt6opengl6-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth libgl1-mesa-dri xdotool openbox x11-utils
  stellarium-data siril
  gimp libgimp2.0-dev
  clang llvm libclang-rt-14-dev
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "All build packages are installed."
  exit 0
fi

echo "Installing: ${missing[*]}"
run_as_root=()
if [ "$(id -u)" -ne 0 ]; then run_as_root=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${run_as_root[@]}" apt-get update -q
"${run_as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
