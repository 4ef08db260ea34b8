#!/bin/bash
# Processor time (user + system) of `vexolite stars` on one frame, for two builds run
# alternately on the same load: BASE_BIN and NEW_BIN are folders holding vexolite and its module.
#   bench/star_test_cpu.sh BASE_BIN NEW_BIN FRAME [ROUNDS]
set -euo pipefail
base=$1; new=$2; frame=$3; rounds=${4:-8}
times=$(mktemp)
trap 'rm -f "$times"' EXIT
for ((i = 0; i < rounds; ++i)); do
    for which in new base; do
        bin=$new; [ "$which" = base ] && bin=$base
        /usr/bin/time -f "$which %U %S" "$bin/vexolite" stars "$frame" --format csv 2>>"$times" >/dev/null
    done
done
for which in base new; do
    grep "^$which " "$times" | awk '{ print $2 + $3 }' | sort -g |
        awk -v name="$which" '{ v[NR] = $1 } END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2;
                                               printf "%s %.3f\n", name, m }'
done | awk '{ med[$1] = $2; printf "%s: median %.3f s\n", $1, $2 } END { printf "ratio new / base: %.3f\n", med["new"] / med["base"] }'
