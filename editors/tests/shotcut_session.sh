#!/bin/sh
# One Shotcut session, run inside xvfb-run and dbus-run-session by
# editors_test.sh, driven with xdotool as a user would: opens PROJECT, whose
# one timeline clip lasts five seconds, adds "Quav Dravelin" to the clip from
# the filter list, drags its animate-out handle in the Keyframes panel to
# about a second before the end and saves with Ctrl+S (a copy of that project
# is OUT_DIR/animated.mlt). Then it removes the filter, adds it again,
# switches keyframes on for Completion, Center X and Center Y, moves to
# 00:00:02:00 and sets the three there (60, 25 and 75 %), which makes a
# second keyframe of each, saves and takes a screenshot. Each step waits for
# what it causes: a line of Shotcut's log, or a change on the screen where
# Shotcut logs nothing.
# Usage: shotcut_session.sh SHOTCUT PROJECT LOG OUT_DIR
# Writes OUT_DIR/animated.mlt, OUT_DIR/screen.png and OUT_DIR/shotcut.out.
set -eu

shotcut=$1
project=$2
log=$3
out=$4

"$shotcut" "$project" >"$out/shotcut.out" 2>&1 &
pid=$!

fail() {
    kill -9 "$pid" 2>/dev/null || true
    echo "$*" >&2
    exit 1
}

editor=Shotcut
. "$(dirname "$0")/session_wait.sh"

# logged TEXT [N]: Shotcut's log holds TEXT at least N times (once).
logged() {
    [ "$(grep -cF "$1" "$log" 2>/dev/null)" -ge "${2:-1}" ]
}

# region X Y W H: a digest of what the screen shows there.
region() {
    ffmpeg -nostdin -v error -f x11grab -video_size "$3x$4" -i "$DISPLAY+$1,$2" -frames:v 1 \
        -f rawvideo - | md5sum
}
# settled: the region shows something else than before, and the same as at
# the last poll, so Shotcut has finished drawing it.
settled() {
    # shellcheck disable=SC2086
    now=$(region $area)
    previous=$last
    last=$now
    [ "$now" != "$before" ] && [ "$now" = "$previous" ]
}
# changes X Y W H COMMAND...: runs COMMAND, then waits until the region has
# changed and settled.
changes() {
    area="$1 $2 $3 $4"
    before=$(region "$1" "$2" "$3" "$4")
    last=
    shift 4
    "$@"
    wait_for 30 settled || fail "the screen did not change at $area after: $*"
}

click() { xdotool mousemove "$1" "$2" click 1; }
# entry X Y TEXT: types TEXT into the field at X,Y in place of its text.
entry() {
    click "$1" "$2"
    xdotool key ctrl+a type --delay 20 "$3"
    xdotool key Return
}
# select_clip: clicks the clip on V1 until Shotcut selects it.
select_clip() {
    click 202 858
    logged 'Changing selection to (QPoint(0,0))'
}

wait_for 60 logged "<MainWindow::open> \"$project\"" 2 || fail "Shotcut did not open the project"
window=$(xdotool search --name "^${project##*/} - Shotcut\$" | head -n 1)
[ -n "$window" ] || fail "no Shotcut window"
# Full screen, so that every panel is where the clicks below expect it.
xdotool windowsize "$window" 1600 1000
sized() { xdotool getwindowgeometry "$window" | grep -q 'Geometry: 1600x1000'; }
wait_for 30 sized || fail "could not size Shotcut's window"

# The panels below sit where Shotcut 22.12 puts them in a fresh 1600x1000
# window.
# search TEXT: types TEXT into the filter list's search field.
search() { xdotool key ctrl+a type --delay 20 "$1"; }
# drag X1 X2 Y: drags with the mouse from X1 to X2 along Y.
drag() {
    xdotool mousemove "$1" "$3" mousedown 1
    x=$1
    while [ "$x" -gt "$2" ]; do
        x=$((x - 4))
        xdotool mousemove "$x" "$3"
    done
    xdotool mouseup 1
}
add_filter() {
    changes 0 130 600 300 click 21 288                # add a filter
    changes 0 160 600 300 search dravelin
    changes 0 300 600 200 click 104 206               # Quav Dravelin
}

wait_for 30 select_clip || fail "could not select the clip"
changes 0 90 600 600 click 795 52                     # Filters
add_filter
changes 0 780 1600 200 click 934 52                   # Keyframes
changes 120 800 200 40 drag 256 212 816               # the animate-out handle
xdotool key ctrl+s
wait_for 30 logged "Saved $project" || fail "Shotcut did not save the project"
cp "$project" "$out/animated.mlt"
changes 0 300 600 200 click 51 288                    # remove the filter
add_filter
# Each keyframes button that turns on shows the same hint.
n=0
for y in 348 374 400; do
    n=$((n + 1))
    click 555 $y
    wait_for 30 logged 'Hold Ctrl to drag a keyframe' $n || fail "keyframes button $n did not turn on"
done
changes 620 620 660 40 entry 685 675 00:00:02:00      # the player's position
for row in 348:60 374:25 400:75; do
    changes 80 $((${row%%:*} - 8)) 320 16 entry 449 "${row%%:*}" "${row#*:}"
done
xdotool key ctrl+s
wait_for 30 logged "Saved $project" 2 || fail "Shotcut did not save the project again"
xdotool mousemove 1590 990
ffmpeg -nostdin -v error -y -f x11grab -video_size 1600x1000 -i "$DISPLAY" -frames:v 1 \
    "$out/screen.png" || fail "screenshot failed"
kill -0 "$pid" 2>/dev/null || fail "Shotcut exited"
xdotool key ctrl+q
i=0
while kill -0 "$pid" 2>/dev/null && [ "$i" -lt 60 ]; do
    i=$((i + 1))
    sleep 0.5
done
kill -9 "$pid" 2>/dev/null || true
