# Sourced by the dialog scripts: start_xvfb WORK starts an X server of their own, with a free
# display number that Xvfb writes into a pipe under WORK, sets xvfb_pid and exports DISPLAY.
start_xvfb() {
    mkfifo "$1/displayfd"
    Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp 3>"$1/displayfd" 2>/dev/null &
    xvfb_pid=$!
    DISPLAY=":$(head -n 1 "$1/displayfd")"
    export DISPLAY
}
