#!/bin/sh
# Starts or stops the one client that keeps the test display from resetting between tests.
# Usage: hold_display.sh start|stop TEST_BINARY PID_FILE
set -u
mode=$1
binary=$2
pidfile=$3

case "$mode" in
start)
    [ -n "${DISPLAY:-}" ] || exit 0
    # A start that lands in a reset is refused: try again a few times.
    for attempt in 1 2 3 4 5 6 7 8 9 10; do
        "$binary" --hold-display </dev/null >/dev/null 2>&1 &
        pid=$!
        sleep 0.3
        if kill -0 "$pid" 2>/dev/null; then
            echo "$pid" > "$pidfile"
            exit 0
        fi
    done
    echo "no client could hold the display; tests run without it"
    ;;
stop)
    [ -f "$pidfile" ] || exit 0
    pid=$(cat "$pidfile")
    rm -f "$pidfile"
    # Only the holder this run started, never a process that took its number since.
    if tr '\0' ' ' < "/proc/$pid/cmdline" 2>/dev/null | grep -q -- "--hold-display"; then
        kill "$pid"
    fi
    ;;
esac
exit 0
