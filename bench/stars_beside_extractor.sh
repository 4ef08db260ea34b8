#!/bin/sh
# Processor time of `vexolite stars` beside a source extractor's on the same 24 MP frames, in one
# run: a mono float FITS, a 16-bit mono FITS and a 16-bit RGB TIFF made by vexolite-starfield, and
# a star-less frame (noise only). The extractor (Debian package source-extractor, the baseline
# only) reads FITS, so for the TIFF it is given the mono FITS of the same field. Settings as in
# the usual comparison: 3 sigma, 5 pixels, a 64-pixel background mesh, one thread. Where tiffcp
# is installed (Debian package libtiff-tools), an uncompressed copy of the RGB TIFF runs too, to
# show what decompressing the deflate strips costs.
#
# usage: bench/stars_beside_extractor.sh BUILD_DIR [ROUNDS]
set -eu
build=$1
rounds=${2:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
field="--width 6000 --height 4000 --stars 20000 --seed 31"
"$build/bin/vexolite-starfield" "$work/mono-float.fits" $field --gray --depth 32
"$build/bin/vexolite-starfield" "$work/mono-16.fits" $field --gray
"$build/bin/vexolite-starfield" "$work/rgb-16.tif" $field
"$build/bin/vexolite-starfield" "$work/noise.tif" --width 6000 --height 4000 --stars 0
pairs="mono-float.fits:mono-float.fits mono-16.fits:mono-16.fits rgb-16.tif:mono-16.fits"
if command -v tiffcp >/dev/null; then
    tiffcp -c none "$work/rgb-16.tif" "$work/rgb-16-uncompressed.tif"
    pairs="$pairs rgb-16-uncompressed.tif:mono-16.fits"
fi
printf 'NUMBER\nX_IMAGE\nY_IMAGE\n' >"$work/min.param"
conv=/usr/share/source-extractor/default.conv

cpu() {  # user + system seconds of a command, its output dropped
    /usr/bin/time -f '%U %S' -o "$work/time" "$@" >/dev/null 2>&1
    awk '{ printf "%.2f", $1 + $2 }' "$work/time"
}
extractor() {
    cpu source-extractor "$1" -PARAMETERS_NAME "$work/min.param" -DETECT_THRESH 3 -DETECT_MINAREA 5 \
        -BACK_SIZE 64 -FILTER_NAME "$conv" -CATALOG_TYPE NONE -VERBOSE_TYPE QUIET -NTHREADS 1
}
stars() { cpu "$build/bin/vexolite" stars "$1" --format csv; }

for round in $(seq "$rounds"); do
    for pair in $pairs; do
        ours=${pair%%:*}
        theirs=${pair##*:}
        e=$(extractor "$work/$theirs")
        v=$(stars "$work/$ours")
        echo "round $round $ours: vexolite $v s, extractor $e s, ratio $(echo "$v $e" | awk '{ printf "%.2f", $1 / $2 }')"
    done
    echo "round $round noise.tif (no stars): vexolite $(stars "$work/noise.tif") s," \
        "$("$build/bin/vexolite" stars "$work/noise.tif" --format csv | tail -n +2 | wc -l) entries"
done
