#!/bin/sh
# Processor and wall time of `vexolite stars FILE --format csv` on frames that are one large
# saturated or flat region, two builds alternated in one run: 6000 x 4000 16-bit mono FITS
# frames that are all 65535, all 20000, and one clipped disc 3000 px across on a sky of 1000.
# Beside them, the yardstick they are held to: an ordinary frame of the same size and depth with
# 20000 stars (made by the second build's `vexolite-starfield`). The listings of the two builds
# are compared byte for byte on every frame.
#
# usage: bench/saturated_frames.sh BASELINE_BIN_DIR BIN_DIR [ROUNDS]
set -eu
before=$1
after=$2
rounds=${3:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A 16-bit FITS frame (stored signed with BZERO 32768), each pixel's value from a perl expression
# of $x and $y, rows written bottom-up as FITS counts them (the frames here are symmetric).
fits() {
    perl -e '
        my ($file, $w, $h, $expr) = @ARGV;
        open(my $out, ">:raw", $file) or die "$file: $!";
        my @cards = ("SIMPLE  =                    T", "BITPIX  =                   16",
                     "NAXIS   =                    2", sprintf("NAXIS1  = %20d", $w),
                     sprintf("NAXIS2  = %20d", $h), "BZERO   =                32768",
                     "BSCALE  =                    1", "END");
        my $header = join("", map { sprintf("%-80s", $_) } @cards);
        $header .= " " x ((2880 - length($header) % 2880) % 2880);
        print $out $header;
        my $value = eval "sub { my (\$x, \$y) = \@_; $expr }" or die $@;
        for my $y (0 .. $h - 1) {
            print $out pack("s>*", map { $value->($_, $y) - 32768 } 0 .. $w - 1);
        }
        my $data = 2 * $w * $h;
        print $out "\0" x ((2880 - $data % 2880) % 2880);
    ' "$@"
}
fits "$work/all-65535.fits" 6000 4000 '65535'
fits "$work/flat-20000.fits" 6000 4000 '20000'
fits "$work/disc-3000.fits" 6000 4000 '($x - 2999.5) ** 2 + ($y - 1999.5) ** 2 <= 1500 ** 2 ? 65535 : 1000'
"$after/vexolite-starfield" "$work/ordinary.fits" --width 6000 --height 4000 --stars 20000 --depth 16 --gray >/dev/null

run() {  # "user+system wall" seconds of one listing, the listing kept in $work/$3.csv
    /usr/bin/time -f '%U %S %e' -o "$work/time" "$1/vexolite" stars "$work/$2" --format csv >"$work/$3.csv"
    awk '{ printf "%.2f %.2f", $1 + $2, $3 }' "$work/time"
}
for round in $(seq "$rounds"); do
    for frame in all-65535.fits flat-20000.fits disc-3000.fits ordinary.fits; do
        b=$(run "$before" "$frame" before)
        a=$(run "$after" "$frame" after)
        cmp -s "$work/before.csv" "$work/after.csv" && same=same || same=DIFFERENT
        echo "round $round $frame: before $b, after $a (cpu wall), listings $same," \
            "load $(cut -d' ' -f1 /proc/loadavg)"
    done
done
