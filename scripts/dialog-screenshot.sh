#!/bin/sh
# Opens the main dialog on the bundled sample under an X server of its own (Xvfb) and saves a
# screenshot of the dialog window.
#   scripts/dialog-screenshot.sh [BUILD_DIR] [OUT.png]
# Needs Xvfb, xdotool and ImageMagick's import.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$here/build/default"}
out=${2:-"$here/docs/dialog.png"}
work=$(mktemp -d)
xvfb_pid=""
app_pid=""
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

. "$here/scripts/xvfb-display.sh"
start_xvfb "$work"

# A user folder of its own, so that no remembered settings or window position apply.
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"
"$build/bin/vexolite" edit "$here/samples/starfield.tif" -o "$work/out.tif" &
app_pid=$!
window=$(xdotool search --sync --name '^Vexolite Pro 3$' | head -n 1)
xdotool windowmove "$window" 0 0
# Time for the analysis and the first frames.
sleep "${SCREENSHOT_WAIT:-6}"
import -window "$window" "$out"
xdotool key --window "$window" Escape
wait "$app_pid" || true
app_pid=""
echo "$out"
