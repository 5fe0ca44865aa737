#!/usr/bin/env bash
# Key to screen in the real window, as a person feels it: Kiv Desktop open on a note of 17 and of
# 10,000 blocks beside the plain Qt Quick Controls TextArea peer with 17 paragraphs, alternating
# in one run on one Xvfb display. keylat.py presses a letter and BackSpace in turn through XTEST
# and times the first X Damage of the window after each press.
#
#   bench/app/keylat.sh [BUILD_DIR] [PRESSES] [ROUNDS]     (defaults: build 200 2)
#
# Needs xvfb-run, xdotool, python3-xlib and the tools folder beside the repository (or
# KIV_TOOLS=/path/to/tools). Prints each run, then per round the ratio to the peer's median.
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$repo/build}" && pwd)
presses=${2:-200}
rounds=${3:-2}
tools=${KIV_TOOLS:-$repo/../shared/tools}
peer_dir=$(mktemp -d)
trap 'rm -rf "$peer_dir"' EXIT
cp "$tools"/textarea-peer/* "$peer_dir"/
"$peer_dir"/build.sh

inner=$(cat <<'INNER'
set -u
measure() {  # label title-regex click-x click-y wait command...
    local label=$1 title=$2 x=$3 y=$4 wait=$5; shift 5
    "$@" >/dev/null 2>&1 & local pid=$!
    sleep "$wait"
    # A click activates the window (there is no window manager); a second one in case the first
    # came before the window was up. A press that never reaches the window would wait forever.
    xdotool mousemove "$x" "$y" click 1
    sleep 2
    xdotool mousemove "$x" "$y" click 1
    sleep 1
    local line
    line=$(timeout 300 "$KEYLAT" "$title" "$PRESSES" || echo "failed")
    kill "$pid"; wait "$pid" 2>/dev/null || true
    echo "$label: $line"
}
for round in $(seq "$ROUNDS"); do
    measure "round $round peer 17" '^TextArea peer$' 300 100 5 "$PEER" 17
    measure "round $round kiv 17" '^Kiv Desktop$' 720 300 8 "$PROBE" --blocks 17
    measure "round $round kiv 10000" '^Kiv Desktop$' 720 300 12 "$PROBE" --blocks 10000
done
INNER
)
export KEYLAT="$tools/keylat.py" PRESSES="$presses" ROUNDS="$rounds"
export PEER="$peer_dir/textarea-peer" PROBE="$build/bench/kiv-note-probe"
xvfb-run -a -s "-screen 0 1920x1200x24" bash -c "$inner" | tee "$peer_dir/out.txt"
awk '/^round [0-9]+ (peer|kiv)/ {
        r = $2; k = $4; sub(/:/, "", k); m = $0; sub(/.*median /, "", m); sub(/ .*/, "", m)
        if ($3 == "peer") peer[r] = m; else kiv[r, k] = m
     }
     END {
        for (r = 1; (r in peer); ++r)
            printf "round %d: kiv 17 / peer %.2fx   kiv 10000 / peer %.2fx\n", r,
                   kiv[r, 17] / peer[r], kiv[r, 10000] / peer[r]
     }' "$peer_dir/out.txt"
