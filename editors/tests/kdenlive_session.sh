#!/bin/sh
# One Kdenlive session, run inside xvfb-run and dbus-run-session by
# editors_test.sh: opens PROJECT, adds CLIP to the bin and the timeline and
# "Quav Dravelin" to it over Kdenlive's D-Bus interface, raises the effect
# stack and takes a screenshot, then waits for Kdenlive's crash-recovery
# autosave, which holds the project as Kdenlive would save it. With "bin",
# it stops once CLIP is in the bin: the autosave then holds the project as
# Kdenlive opened it.
# Usage: kdenlive_session.sh PROJECT CLIP OUT_DIR [bin]
# Writes OUT_DIR/autosave.kdenlive, OUT_DIR/kdenlive.log and, without "bin",
# OUT_DIR/screen.png.
set -eu

project=$1
clip=$2
out=$3
mode=${4:-}

kdenlive "$project" >"$out/kdenlive.log" 2>&1 &
pid=$!

fail() {
    kill "$pid" 2>/dev/null || true
    echo "$*" >&2
    exit 1
}

editor=Kdenlive
. "$(dirname "$0")/session_wait.sh"

service() {
    gdbus call --session --dest org.freedesktop.DBus --object-path / \
        --method org.freedesktop.DBus.ListNames | grep -o "org.kde.kdenlive-$pid"
}
wait_for 60 service || fail "Kdenlive did not appear on D-Bus"
name=$(service)

call() {
    method=$1
    shift
    timeout 30 gdbus call --session --dest "$name" --object-path /kdenlive/MainWindow_1 \
        --method "org.kde.kdenlive.MainWindow.$method" "$@" >/dev/null
}
main_window() {
    timeout 30 gdbus introspect --session --dest "$name" --object-path /kdenlive/MainWindow_1 |
        grep -q addEffect
}
wait_for 60 main_window || fail "Kdenlive's main window did not appear on D-Bus"
# The window fills the screen, so that its docks are where the click below
# expects them whatever size Kdenlive chose.
timeout 30 gdbus call --session --dest "$name" --object-path /kdenlive/MainWindow_1 \
    --method org.freedesktop.DBus.Properties.Set org.qtproject.Qt.QWidget geometry \
    "<(0, 0, 1600, 1000)>" >/dev/null || fail "could not size Kdenlive's window"

# saved TEXT [N]: Kdenlive's crash-recovery autosave, which follows every
# change within seconds, holds TEXT N times (once by default).
saved() {
    for f in "$HOME"/.local/share/stalefiles/kdenlive/*; do
        case $f in *.lock) continue ;; esac
        [ "$(grep -o "$1" "$f" | wc -l)" -ge "${2:-1}" ] && cp "$f" "$out/autosave.kdenlive" && return 0
    done
    return 1
}

# Each call returns before Kdenlive has done the work: the clip must have
# loaded into the bin before it goes on the timeline, where Kdenlive puts it
# after the project's clip; the effect goes on the clip selected in the bin.
call addProjectClip "$clip"
wait_for 60 saved "${clip##*/}" || fail "the clip did not reach Kdenlive's bin"
if [ "$mode" = bin ]; then
    call exitApp || true
    wait_for 20 sh -c "! kill -0 $pid" || kill "$pid" 2>/dev/null || true
    exit 0
fi
# Kdenlive's log has a line for each clip its timeline loads.
timeline_clips() { grep -c '^qml: loaded clip: ' "$out/kdenlive.log" || true; }
more_clips() { [ "$(timeline_clips)" -gt "$clips" ]; }
clips=$(timeline_clips)
call addTimelineClip "$clip"
wait_for 60 more_clips || fail "the clip did not reach Kdenlive's timeline"
call addEffect frei0r.dravelin
wait_for 60 saved 'kdenlive_id">frei0r.dravelin<' 2 || fail "no autosave with both effects"

# region X Y W H: a digest of what the screen shows there.
region() {
    ffmpeg -nostdin -v error -f x11grab -video_size "$3x$4" -i "$DISPLAY+$1,$2" -frames:v 1 \
        -f rawvideo - | md5sum
}
# The stack shows once its part of the screen has changed and then stays the
# same over one poll.
stack_shown() {
    now=$(region 1207 417 393 255)
    previous=$last
    last=$now
    [ "$now" != "$before" ] && [ "$now" = "$previous" ]
}

# The effect stack's tab, where Kdenlive 22.12 puts it in a fresh 1600x1000
# window; editors_test.sh crops the stack from the screenshot.
before=$(region 1207 417 393 255)
last=
xdotool mousemove 1362 951 click 1
wait_for 30 stack_shown || fail "the effect stack did not show"
timeout 30 ffmpeg -nostdin -v error -y -f x11grab -video_size 1600x1000 -i "$DISPLAY" \
    -frames:v 1 "$out/screen.png" || fail "screenshot failed"

call exitApp || true
wait_for 20 sh -c "! kill -0 $pid" || kill "$pid" 2>/dev/null || true
