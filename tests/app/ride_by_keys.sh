#!/usr/bin/env bash
# Rides the start of a race by keys sent to the game's window through the X server
# (xdotool), as a player's keyboard would: in the main menu "New Race", Gates 4 to 6
# emptied (a new player finds Gate 1 "Human" and Gates 2 to 6 "Robot"), "Start"; then, as a rider does at the
# gate, the clutch lever ("z") is held in and the engine revved with the throttle
# ("x") until the gate has surely dropped (15.5 s), the clutch let out, and the
# throttle held until the race clock has run RIDE_UNTIL seconds; then the game is
# asked to quit. The game's --print-orientation lines (the rider's eye each frame)
# are left in OUT for the caller to check.
#
#   ride_by_keys.sh GAME OUT [RIDE_UNTIL]
#
# Needs DISPLAY and xdotool; HOME, XDG_DATA_HOME and QK_HOME as the game should see
# them. Exit status 0 when the game ran to the end and quit cleanly.
set -euo pipefail
game=$1
out=$2
ride_until=${3:-22}

"$game" --track fernbottom --windowed --width 320 --height 240 --lock-fps 16 \
    --nosound --print-orientation > "$out" 2> "$out.err" &
pid=$!
trap 'kill "$pid" 2> /dev/null || true' EXIT

# This game's window (other games may share the X server), once it draws the race.
window=
for _ in $(seq 1200); do
    window=$(xdotool search --pid "$pid" --name '^Ruttmoor' 2> /dev/null | tail -n 1 || true)
    [ -n "$window" ] && [ -s "$out" ] && break
    sleep 0.1
done
[ -n "$window" ] && [ -s "$out" ] || { echo "no game window drawing the race" >&2; exit 1; }
# The focus goes to this game's newest window, found again each time (the game may
# have made a window again while starting).
focus() {
    window=$(xdotool search --pid "$pid" --name '^Ruttmoor' 2> /dev/null | tail -n 1 || true)
    [ -n "$window" ] && xdotool windowfocus "$window" 2> /dev/null || true
}
focus

# The race clock of the newest line printed.
clock() { tail -n 1 "$out" | sed -n 's/^t=\([0-9.]*\) .*/\1/p'; }
at_least() { awk -v t="$1" -v u="$2" 'BEGIN { exit !(t != "" && t >= u) }'; }
# The background race behind the menu prints lines too: once its clock has passed
# a second, the ridden race is recognised by a clock that went back below it.
for _ in $(seq 600); do
    at_least "$(clock)" 1 && break
    sleep 0.1
done

# One key at a time, each once two more frames have been drawn: a menu ignores the
# keys that arrive in the frame in which it changed, and a slow build draws slowly.
lines() { wc -l < "$out"; }
press() {
    for key in "$@"; do
        local n
        n=$(lines)
        # Other games on the same X server (parallel tests) may have taken the focus.
        focus
        xdotool key "$key"
        until [ "$(lines)" -ge $((n + 2)) ]; do
            sleep 0.02
            kill -0 "$pid" 2> /dev/null || { echo "the game ended early" >&2; exit 1; }
        done
    done
}
# Main menu: "New Race" is selected. In the New Race page go down to Gate 4 (item
# 10); two steps left make Gates 4, 5 and 6 "Empty"; then up to "Start" (item 1).
press Return
press Down Down Down Down Down Down Down Down Down Down Left Left
press Down Left Left
press Down Left Left
press Up Up Up Up Up Up Up Up Up Up Up Return

focus
xdotool keydown z x
restarted=0
clutch=in
for _ in $(seq 3000); do
    t=$(clock)
    if [ "$restarted" = 0 ] && [ -n "$t" ] && ! at_least "$t" 1; then
        restarted=1
    fi
    if [ "$restarted" = 1 ] && [ "$clutch" = in ] && at_least "$t" 15.5; then
        focus
        xdotool keyup z
        clutch=out
    fi
    if [ "$restarted" = 1 ] && at_least "$t" "$ride_until"; then
        break
    fi
    sleep 0.1
    kill -0 "$pid" 2> /dev/null || { echo "the game ended early" >&2; exit 1; }
done
xdotool keyup x
kill -TERM "$pid"
wait "$pid"
