#!/usr/bin/env bash
# Builds the GIMP plug-in and installs it, with the filter module beside it, into GIMP 2.10's
# plug-in folder of the user (or the folder given). GIMP registers it at its next start under
# Filters > Light and Shadow > Vexolite Pro 3.
#
#   scripts/install-gimp-plugin.sh [--from BIN_FOLDER] [PLUGIN_FOLDER]
#
# PLUGIN_FOLDER defaults to $GIMP2_DIRECTORY/plug-ins when GIMP2_DIRECTORY is set, else to
# ${XDG_CONFIG_HOME:-~/.config}/GIMP/2.10/plug-ins. --from copies the programs from an existing
# build's bin folder instead of building.
set -euo pipefail
source_folder="$(cd "$(dirname "$0")/.." && pwd)"

from=""
target=""
while [ $# -gt 0 ]; do
  case "$1" in
    --from) from="${2:?--from needs a folder}"; shift 2 ;;
    -h|--help) sed -n '2,10p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "install-gimp-plugin: unknown option $1" >&2; exit 2 ;;
    *) target="$1"; shift ;;
  esac
done

if [ -z "$from" ]; then
  if ! pkg-config --exists gimp-2.0; then
    echo "install-gimp-plugin: libgimp 2.0 is missing (Debian: apt-get install gimp libgimp2.0-dev)" >&2
    exit 1
  fi
  cd "$source_folder"
  cmake --preset default > /dev/null
  cmake --build --preset default --target vexolite-pro-3 VexolitePro3
  from="$source_folder/build/default/bin"
fi
for file in vexolite-pro-3 VexolitePro3.so; do
  if [ ! -f "$from/$file" ]; then
    echo "install-gimp-plugin: $from/$file was not built (is libgimp2.0-dev installed?)" >&2
    exit 1
  fi
done

if [ -z "$target" ]; then
  if [ -n "${GIMP2_DIRECTORY:-}" ]; then
    target="$GIMP2_DIRECTORY/plug-ins"
  else
    target="${XDG_CONFIG_HOME:-$HOME/.config}/GIMP/2.10/plug-ins"
  fi
fi

# GIMP 2.10 runs the program of a plug-in folder that bears the folder's name; the filter module
# beside it is where the plug-in looks first.
folder="$target/vexolite-pro-3"
mkdir -p "$folder"
install -m 755 "$from/vexolite-pro-3" "$folder/vexolite-pro-3"
install -m 644 "$from/VexolitePro3.so" "$folder/VexolitePro3.so"
echo "Installed into $folder; start GIMP and use Filters > Light and Shadow > Vexolite Pro 3."
