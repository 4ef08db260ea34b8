#!/bin/sh
# Times the opening of the main dialog on the bundled sample, under an X server of its own, as
# a user sees it: until the window is mapped and until its preview first shows the stars.
# Several builds are run in turn, run by run (the machine's load drifts), each with a user
# folder of its own that a first, uncounted run has set up (as on a user's second start).
#   scripts/dialog-open-time.sh [-n RUNS] [-i IMAGE] BIN_DIR [BIN_DIR...]
# BIN_DIR holds `vexolite` with its module; the probe is build/default/bin/vexolite-open-probe
# unless OPEN_PROBE names another. Prints every run and the medians in milliseconds.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
runs=10
image="$here/samples/starfield.tif"
while getopts n:i: option; do
    case $option in
        n) runs=$OPTARG ;;
        i) image=$OPTARG ;;
        *) exit 2 ;;
    esac
done
shift $((OPTIND - 1))
[ $# -ge 1 ] || { echo "usage: $0 [-n RUNS] [-i IMAGE] BIN_DIR [BIN_DIR...]" >&2; exit 2; }
probe=${OPEN_PROBE:-"$here/build/default/bin/vexolite-open-probe"}
work=$(mktemp -d)
xvfb_pid=""
cleanup() {
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

. "$here/scripts/xvfb-display.sh"
start_xvfb "$work"
unset QT_QPA_PLATFORM || true

one_run() {  # build index, bin dir -> "mapped frame"
    XDG_CONFIG_HOME="$work/home$1/config" XDG_DATA_HOME="$work/home$1/data" \
        "$probe" "Vexolite Pro 3" -- "$2/vexolite" edit "$image" -o "$work/out.tif" -q || true
}

index=0
for bin in "$@"; do
    index=$((index + 1))
    one_run "$index" "$bin" >/dev/null
done
run=1
while [ "$run" -le "$runs" ]; do
    index=0
    for bin in "$@"; do
        index=$((index + 1))
        result=$(one_run "$index" "$bin")
        echo "$index $result" >>"$work/times"
        echo "run $run, $bin: mapped / first frame (ms): $result"
    done
    run=$((run + 1))
done
index=0
for bin in "$@"; do
    index=$((index + 1))
    for column in 2 3; do
        awk -v i="$index" -v c="$column" '$1 == i && $c >= 0 { print $c }' "$work/times" | sort -n >"$work/sorted"
        count=$(wc -l <"$work/sorted")
        median=$(awk -v n="$count" 'NR == int((n + 1) / 2) { a = $1 } NR == int(n / 2) + 1 { b = $1 } END { printf "%.0f", (a + b) / 2 }' "$work/sorted")
        [ "$column" = 2 ] && mapped=$median || frame=$median
    done
    echo "median, $bin: mapped $mapped ms, first frame $frame ms"
done
