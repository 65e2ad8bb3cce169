#!/bin/sh
# The client's command line as a user meets it in a terminal without any display:
# --version and --help print and exit 0, a wrong option gives a short error on stderr
# and exit code 2. None of them may need a display (a window would abort here).
# Usage: command_line.sh <program> <expected version line>
set -u
program="$1"
expected_version="$2"
out=$(mktemp -d /tmp/larkspan-cli.XXXXXX)
trap 'rm -rf "$out"' EXIT
failures=0

# run <name> <args...>: runs the program without a display; sets $status.
run() {
    name=$1
    shift
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM \
        "$program" "$@" >"$out/$name.out" 2>"$out/$name.err"
    status=$?
}

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

expect_status() { [ "$status" -eq "$2" ] || fail "$1: exit code $status, expected $2"; }

run version --version
expect_status --version 0
[ "$(cat "$out/version.out")" = "$expected_version" ] ||
    fail "--version printed '$(cat "$out/version.out")', expected '$expected_version'"
[ ! -s "$out/version.err" ] || fail "--version wrote to stderr: $(cat "$out/version.err")"

run help --help
expect_status --help 0
grep -q '^Usage: .*larkspan \[options\]' "$out/help.out" || fail "--help shows no usage line"
grep -q -- '--version' "$out/help.out" || fail "--help does not list --version"

for option in --bogus -x; do
    run wrong "$option"
    expect_status "$option" 2
    [ ! -s "$out/wrong.out" ] || fail "$option wrote to stdout"
    name=${option#-}
    name=${name#-}
    first=$(head -n 1 "$out/wrong.err")
    [ "$first" = "larkspan: Unknown option '$name'." ] || fail "$option: stderr says '$first'"
    [ "$(wc -l <"$out/wrong.err")" -le 2 ] || fail "$option: the error is longer than two lines"
done

run file notes.txt
expect_status "a file name" 2

# Qt's own options still reach Qt: with "-platform offscreen" the client comes up
# without a display and writes its first settings.
mkdir "$out/data"
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM LARKSPAN_DATA_DIR="$out/data" \
    "$program" -platform offscreen >"$out/qt.log" 2>&1 &
pid=$!
for _ in $(seq 150); do
    [ -s "$out/data/settings.ini" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
[ -s "$out/data/settings.ini" ] ||
    { cat "$out/qt.log"; fail "-platform offscreen: the client did not come up"; }
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null

if [ "$failures" -eq 0 ]; then
    echo "PASS: --version, --help, wrong arguments and Qt's options behave, without a display"
    exit 0
fi
exit 1
