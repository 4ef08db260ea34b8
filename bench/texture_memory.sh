#!/usr/bin/env bash
# Texture and render-buffer memory of one preview frame, by path and drawing setting: traces
# `vexolite preview` with apitrace (Debian package apitrace) and sums what was allocated at
# once. Usage: bench/texture_memory.sh BIN_DIR [IMAGE]   (the window path needs $DISPLAY)
set -euo pipefail
bin=${1:?usage: texture_memory.sh BIN_DIR [IMAGE]}
here=$(cd "$(dirname "$0")" && pwd)
image=${2:-$here/../samples/starfield.tif}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config
mkdir -p "$HOME"
measure() {
    local name=$1
    shift
    apitrace trace -o "$work/$name.trace" "$bin/vexolite" preview "$image" -o "$work/$name.png" "$@" \
        >"$work/$name.log" 2>&1
    printf '%-22s ' "$name"
    apitrace dump "$work/$name.trace" | python3 "$here/texture_memory.py"
}
measure bitmap
for setting in 1 2 3 4; do
    if [ -n "${DISPLAY:-}" ]; then measure "window-setting-$setting" --window --drawing-setting "$setting"; fi
done
