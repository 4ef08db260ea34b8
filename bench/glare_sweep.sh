#!/bin/sh
# How the glare stars of generated frames fare at Default Settings (Quantity 50), one frame per
# seed. For every glare star: its rank among all the frame's stars by their true total light
# (the generator's --light-truth: as stored, and as linear light) and its light as a share of the
# frame's brightest star's; the nearest entry of `vexolite stars`, its distance, its rank among
# the star entries by weight, its weight as a share of the largest entry's and as a ratio to the
# Quantity 50 cut. Ends with the totals: glare stars found within 1 px, and those given effects.
#
# usage: bench/glare_sweep.sh BIN_DIR SEED... [-- STARFIELD_OPTIONS...]
#   default options: --width 1200 --height 800 --glare 4 (the table test's glare frames)
# Set SWEEP_KEEP=DIR to keep the frames and listings there.
set -eu
bin=$1
shift
seeds=
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
    seeds="$seeds $1"
    shift
done
[ $# -gt 0 ] && shift
[ $# -gt 0 ] || set -- --width 1200 --height 800 --glare 4
work=${SWEEP_KEEP:-$(mktemp -d)}
mkdir -p "$work"
[ -n "${SWEEP_KEEP:-}" ] || trap 'rm -rf "$work"' EXIT

echo "seed,x,y,across,true_rank,true_light,true_linear,light_share,linear_share,entry_x,entry_y,distance,our_rank,weight_share,ratio_to_cut,effects"
for seed in $seeds; do
    frame=$work/glare$seed.tif
    "$bin/vexolite-starfield" "$frame" "$@" --seed "$seed" --light-truth
    "$bin/vexolite" stars "$frame" --format csv 2>/dev/null >"$work/glare$seed.stars.csv"
    awk -F, -v seed="$seed" '
        FILENAME ~ /light.csv$/ && FNR > 1 {
            ++n; lx[n] = $1; ly[n] = $2; light[n] = $3; linear[n] = $4
            if ($5 != "glare" && !other) other = $3 " (linear " $4 ", " $5 " star at " $1 "," $2 ")"
            next
        }
        FILENAME ~ /glare.csv$/ && FNR > 1 && $4 == 1 { ++g; gx[g] = $1; gy[g] = $2; ga[g] = $3; next }
        FILENAME ~ /stars.csv$/ && FNR > 1 && $8 == 1 {
            ++e; ex[e] = $1; ey[e] = $2; eb[e] = $4
            if (e == 1 || $4 > top) top = $4
            if (e == 1 || $4 < low) low = $4
        }
        END {
            printf "# seed %s: %d stars; the brightest that is no glare star has light %s\n", seed, n, other
            # The threshold of the filter: (range x 0.51^2 + lowest) on the 32-bit weights.
            scale = 4294967295
            cut = (int((top - low) * scale * 0.51 * 0.51 + low * scale) - 1) / scale
            for (i = 1; i <= g; ++i) {
                rank = 0; tl = 0; tn = 0
                for (j = 1; j <= n; ++j) {
                    if ((lx[j] - gx[i]) ^ 2 + (ly[j] - gy[i]) ^ 2 < 1e-6) { rank = j; tl = light[j]; tn = linear[j] }
                }
                best = 0; bd = 1e9
                for (j = 1; j <= e; ++j) {
                    d = sqrt((ex[j] - gx[i]) ^ 2 + (ey[j] - gy[i]) ^ 2)
                    if (d < bd) { bd = d; best = j }
                }
                ours = 1
                for (j = 1; j <= e; ++j) if (eb[j] > eb[best]) ++ours
                printf "%s,%.2f,%.2f,%.1f,%d,%.0f,%.0f,%.3f,%.3f,%.2f,%.2f,%.2f,%d,%.3f,%.3f,%s\n", seed, gx[i], gy[i],
                       ga[i], rank, tl, tn, tl / light[1], tn / linear[1], ex[best], ey[best], bd, ours, eb[best] / top,
                       eb[best] / cut, (eb[best] > cut ? "yes" : "no")
            }
        }' "$work/glare$seed.light.csv" "$work/glare$seed.glare.csv" "$work/glare$seed.stars.csv"
done | awk -F, '
    { print }
    /^#/ { next }
    { ++stars; if ($12 <= 1) ++within; if ($12 <= 1 && $16 == "yes") ++good }
    END { printf "# %d glare stars, %d found within 1 px, %d of them with effects at Quantity 50\n", stars, within, good }'
