#!/bin/sh
# Starts the client offscreen under a file size limit of 0 bytes: its first write of
# settings.ini fails. The system would end the process with SIGXFSZ; the client
# ignores that signal, shows the write error and keeps running.
#
# A first start without a limit measures how long the first write takes on this
# machine (a sanitizer build is much slower), so that the limited run is watched for
# long enough to have reached that write.
set -eu
program="$1"
data=$(mktemp -d /tmp/larkspan-e2e.XXXXXX)
pid=""
trap 'if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; fi; rm -rf "$data"' EXIT

now_ms() { echo $(($(date +%s%N) / 1000000)); }

started=$(now_ms)
LARKSPAN_DATA_DIR="$data" "$program" &
pid=$!
for _ in $(seq 600); do
    [ -s "$data/settings.ini" ] && break
    sleep 0.1
done
[ -s "$data/settings.ini" ] || { echo "FAIL: no settings.ini after 60 s without a limit"; exit 1; }
first_write=$(($(now_ms) - started))
kill "$pid"
wait "$pid" 2>/dev/null || true
rm -f "$data"/*

(ulimit -f 0 && LARKSPAN_DATA_DIR="$data" exec "$program") &
pid=$!
watch=$((first_write * 3 + 2000))
waited=0
while [ "$waited" -lt "$watch" ]; do
    if ! kill -0 "$pid" 2>/dev/null; then
        wait "$pid" && status=0 || status=$?
        echo "FAIL: the program ended under a file size limit (exit status $status)"
        exit 1
    fi
    sleep 0.1
    waited=$((waited + 100))
done
if [ -s "$data/settings.ini" ]; then
    echo "FAIL: settings.ini was written past a size limit of 0"
    exit 1
fi
kill "$pid"
wait "$pid" 2>/dev/null || true
echo "PASS: under a file size limit the program kept running (watched ${watch} ms)"
