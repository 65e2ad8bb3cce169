#!/bin/sh
# Starts the client offscreen with a data folder of its own and checks what a user
# would find on disk after the first start: settings.ini with the byte-order mark,
# the [Settings] section and Temperature=0.1 on CR LF lines. The program must still
# be running (no crash at start-up) until it is stopped.
set -eu
program="$1"
data=$(mktemp -d /tmp/larkspan-e2e.XXXXXX)
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$data"' EXIT

LARKSPAN_DATA_DIR="$data" "$program" &
pid=$!

settings="$data/settings.ini"
for _ in $(seq 300); do
    [ -s "$settings" ] && break
    kill -0 "$pid" 2>/dev/null || { echo "FAIL: the program ended at start-up"; exit 1; }
    sleep 0.1
done
[ -s "$settings" ] || { echo "FAIL: no settings.ini after 30 s"; exit 1; }

# The first three bytes are the UTF-8 byte-order mark.
bom=$(head -c 3 "$settings" | od -An -tx1 | tr -d ' \n')
[ "$bom" = "efbbbf" ] || { echo "FAIL: settings.ini starts with $bom, not the byte-order mark"; exit 1; }
grep -q "$(printf '^\357\273\277\\[Settings\\]\r$')" "$settings" ||
    grep -q "$(printf '^\\[Settings\\]\r$')" "$settings" ||
    { echo "FAIL: no [Settings] line ending in CR LF"; exit 1; }
grep -q "$(printf '^Temperature=0.1\r$')" "$settings" ||
    { echo "FAIL: no Temperature=0.1 line ending in CR LF"; exit 1; }

sleep 2
kill -0 "$pid" 2>/dev/null || { echo "FAIL: the program ended after start-up"; exit 1; }
kill "$pid"
wait "$pid" 2>/dev/null || true
echo "PASS: the program started, wrote its settings and kept running"
