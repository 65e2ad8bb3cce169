#!/bin/bash
# scripts/test-env --xvfb gives the program a display that no other X server holds,
# and ends that server with the run. Another server is started first on the display
# number a choice derived from the wrapper's process id (90 + pid % 400) would give,
# as a second run of the tests could have done; the program must not land on it.
# Usage: own_display.sh path/to/test-env
set -euo pipefail
test_env=$1

scratch=$(mktemp -d /tmp/larkspan-display-test.XXXXXX)
cleanup() {
    if [ -s "$scratch/other.pid" ]; then
        kill "$(cat "$scratch/other.pid")" 2>/dev/null || true
    fi
    rm -rf "$scratch"
}
trap cleanup EXIT

# The subshell execs the wrapper, so the wrapper's process id is the subshell's.
(
    taken=$(( 90 + BASHPID % 400 ))
    Xvfb ":$taken" -nolisten tcp >/dev/null 2>&1 &
    echo $! >"$scratch/other.pid"
    for _ in $(seq 100); do
        xdpyinfo -display ":$taken" >/dev/null 2>&1 && break
        sleep 0.05
    done
    echo ":$taken" >"$scratch/taken"
    exec "$test_env" --xvfb -- bash -c '
        echo "$DISPLAY" >"$1/given"
        xdpyinfo >/dev/null && [ "$QT_QPA_PLATFORM" = xcb ]' bash "$scratch"
)

taken=$(cat "$scratch/taken")
given=$(cat "$scratch/given")
if ! xdpyinfo -display "$taken" >/dev/null 2>&1; then
    echo "FAIL: the other X server on $taken never answered" >&2
    exit 1
fi
if [ "$given" = "$taken" ]; then
    echo "FAIL: the program was given $given, which another X server holds" >&2
    exit 1
fi
if xdpyinfo -display "$given" >/dev/null 2>&1; then
    echo "FAIL: the display $given still answers after the run" >&2
    exit 1
fi
echo "PASS: given $given beside the other server on $taken"
