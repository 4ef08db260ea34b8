#!/bin/sh
# Regenerates the manual's before/after pictures (docs/manual/pictures) from a generated star
# field: one untouched field, the default effects, and each setting at a low and a high value
# with the others at their defaults.
# usage: scripts/make-manual-pictures.sh [BUILD_DIR]   (default build/default)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build/default"}
bin="$build/bin"
out="$root/docs/manual/pictures"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Remembered settings and logs go to the temporary folder, so every picture starts from the
# defaults and the user's own settings stay untouched.
export HOME="$work" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config"
mkdir -p "$out"

"$bin/vexolite-starfield" "$work/field.png" --width 200 --height 150 --stars 14 --seed 7 --depth 8
cp "$work/field.png" "$out/field-before.png"

apply() { # picture name, then --set arguments
    picture=$1; shift
    "$bin/vexolite" apply "$work/field.png" -o "$out/$picture.png" -q "$@"
}

defaults="--set quantity=50 --set intensity=50 --set length=50 --set angle=0 --set numP=4 \
 --set spsH=50 --set spsP=50 --set Strt=20 --set hue=0 --set rbwI=50 --set rbwF=50 --set sspI=30 \
 --set sflB=50 --set rflB=30 --set opsO=0"
# shellcheck disable=SC2086
apply field-default $defaults
# shellcheck disable=SC2086
apply field-effects-only $defaults --set opsO=1

# Each line: the picture's name, the setting, its low and high value, then settings that make
# the difference show (a tint shows on saturated colours, rainbow bands and spread on long spikes
# without the soft flare over them); the manual's page names them under its pictures.
while read -r name key low high extra; do
    # shellcheck disable=SC2086
    apply "$name-low" $defaults $extra --set "$key=$low"
    # shellcheck disable=SC2086
    apply "$name-high" $defaults $extra --set "$key=$high"
done <<'LIST'
quantity qntY 10 100
intensity Intn 20 90
length Lngt 20 90
angle Angl 0 30
points numP 4 8
sharpness spsH 10 90
spread spsP 0 100 --set Lngt=80 --set sflB=0
saturation Strt -100 100
hue hue -100 100 --set Strt=60 --set rbwI=0
rainbow-intensity rbwI 0 100
rainbow-frequency rbwF 20 85 --set rbwI=100 --set Lngt=80 --set sflB=0
secondary sspI 0 90
soft-flare sflB 0 100
ring-flare rflB 0 100
LIST
echo "pictures written to $out"
