#!/bin/sh
# Starts the client offscreen under a file size limit of 0 bytes: its first write of
# settings.ini fails. The system would end the process with SIGXFSZ; the client
# ignores that signal, shows the write error and keeps running.
set -eu
program="$1"
data=$(mktemp -d /tmp/larkspan-e2e.XXXXXX)
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$data"' EXIT

(ulimit -f 0 && LARKSPAN_DATA_DIR="$data" exec "$program") &
pid=$!

# Long enough for the window to open and try its first settings write.
for _ in $(seq 50); do
    kill -0 "$pid" 2>/dev/null || {
        wait "$pid" && status=0 || status=$?
        echo "FAIL: the program ended under a file size limit (exit status $status)"
        exit 1
    }
    sleep 0.1
done
if [ -s "$data/settings.ini" ]; then
    echo "FAIL: settings.ini was written past a size limit of 0"
    exit 1
fi
kill "$pid"
wait "$pid" 2>/dev/null || true
echo "PASS: under a file size limit the program kept running"
