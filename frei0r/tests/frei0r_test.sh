#!/bin/sh
# The frei0r plug-ins in the real hosts, Debian's ffmpeg and melt.
# Usage: frei0r_test.sh CASE PLUGIN_DIR RENDER_TOOL
# Frames travel as raw RGBA files; sizes are multiples of 16, since ffmpeg 5.1
# shears frames whose rows are not a multiple of 64 bytes.
set -eu

test_case=$1
plugins=$2
tool=$3

fail() {
    echo "FAIL ($test_case): $*" >&2
    exit 1
}

need() {
    command -v "$1" >/dev/null 2>&1 || fail "$1 not found: install the Debian package $2"
}

for f in dravelin.so dravelin_mix.so; do
    [ -f "$plugins/$f" ] || fail "$plugins/$f not built"
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# Only the plug-ins under test: ffmpeg would fall back to the system folders
# and MLT reads its own variable first.
FREI0R_PATH=$plugins
export FREI0R_PATH
unset MLT_FREI0R_PLUGIN_PATH || true

# Colour bars with alpha falling from left to right, so the effect's
# straight-alpha handling shows.
SOURCE="format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='255-2*X*255/W'"

# make_input W H FRAMES FILE: frames of the test picture, ten a second.
make_input() {
    ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=$1x$2:rate=10,$SOURCE" -frames:v "$3" \
        -f rawvideo -pix_fmt rgba "$4"
}

# filter W H IN PARAMS OUT: ffmpeg's frei0r filter with ffmpeg's parameter list.
filter() {
    ffmpeg -nostdin -v error -y -f rawvideo -pix_fmt rgba -s "$1x$2" -i "$3" \
        -vf "frei0r=filter_name=dravelin:filter_params=$4" -f rawvideo -pix_fmt rgba "$5"
}

# frame W H N FILE: frame N of a raw file, on stdout.
frame() {
    dd if="$4" bs=$(($1 * $2 * 4)) skip="$3" count=1 2>/dev/null
}

# pixel FILE W H N X Y: "r g b a" of one pixel of frame N.
pixel() {
    od -An -v -tu1 -j $((($4 * $3 * $2 + $6 * $2 + $5) * 4)) -N4 "$1" | tr -s ' ' | sed 's/^ //; s/ $//'
}

alpha_of() { echo "$1" | cut -d' ' -f4; }

# Pixels of stdin whose alpha is not 0.
visible() { od -An -v -tu1 -w4 | awk '$4 != 0 { n++ } END { print n + 0 }'; }

# Pixels of stdin that are not "r g b a".
other_than() { od -An -v -tu1 -w4 | awk -v c="$1" '{ $1 = $1 } $0 != c { n++ } END { print n + 0 }'; }

case_symbols() {
    need nm binutils
    need readelf binutils
    for f in dravelin.so dravelin_mix.so; do
        exports=$(nm -D --defined-only "$plugins/$f" | awk '{ print $3 }' | sort | tr '\n' ' ')
        want="f0r_construct f0r_deinit f0r_destruct f0r_get_param_info f0r_get_param_value f0r_get_plugin_info f0r_init f0r_set_param_value f0r_update f0r_update2 "
        [ "$exports" = "$want" ] || fail "$f exports: $exports"
        if readelf -d "$plugins/$f" | grep NEEDED | grep -Eq 'libstdc\+\+|libgcc_s'; then
            fail "$f needs the C++ runtime as a shared library"
        fi
    done
}

case_params() {
    need melt melt
    while read -r service extra default; do
        melt -query "$service" >query.txt 2>/dev/null || fail "melt -query $service failed"
        got=$(awk '/^ *title:/ && seen { printf "%s ", $2 } /^parameters:/ { seen = 1 }' query.txt)
        [ "$got" = "completion center_x center_y reverse ${extra:+$extra }" ] || fail "$service parameters: $got"
        defaults=$(awk '/^ *default:/ { printf "%s ", $2 }' query.txt)
        [ "$defaults" = "0 0.5 0.5 0 ${default:+$default }" ] || fail "$service defaults: $defaults"
    done <<TABLE
filter=frei0r.dravelin
transition=frei0r.dravelin_mix wipe_second 0
TABLE
}

case_ffmpeg_unchanged() {
    need ffmpeg ffmpeg
    make_input 64 48 1 in.rgba
    for params in '0|0.5|0.5|n' '0|0.1|0.9|y'; do
        filter 64 48 in.rgba "$params" out.rgba
        cmp -s in.rgba out.rgba || fail "completion 0 ($params) changed the frame"
    done
}

# Forward the hole is at the centre and the farthest corner is untouched;
# reverse the centre is untouched and the corner is gone.
case_ffmpeg_half() {
    need ffmpeg ffmpeg
    make_input 64 48 1 in.rgba
    while read -r params cx cy fx fy reverse; do
        filter 64 48 in.rgba "$params" out.rgba
        centre=$(pixel out.rgba 64 48 0 "$cx" "$cy")
        corner=$(pixel out.rgba 64 48 0 "$fx" "$fy")
        if [ "$reverse" = n ]; then
            [ "$(alpha_of "$centre")" = 0 ] || fail "$params: centre $centre is not transparent"
            [ "$corner" = "$(pixel in.rgba 64 48 0 "$fx" "$fy")" ] || fail "$params: corner changed"
        else
            [ "$centre" = "$(pixel in.rgba 64 48 0 "$cx" "$cy")" ] || fail "$params: centre changed"
            [ "$(alpha_of "$corner")" = 0 ] || fail "$params: corner $corner is not transparent"
        fi
    done <<EOF
0.5|0.5|0.5|n 32 24 0 0 n
0.5|0.25|0.75|n 16 36 63 0 n
0.5|0.5|0.5|y 32 24 63 47 y
EOF
}

case_ffmpeg_clear() {
    need ffmpeg ffmpeg
    make_input 64 48 1 in.rgba
    for params in '1|0.5|0.5|n' '1|0|1|y'; do
        filter 64 48 in.rgba "$params" out.rgba
        n=$(visible <out.rgba)
        [ "$n" = 0 ] || fail "completion 1 ($params) left $n pixels visible"
    done
}

# Out-of-range values act as the nearest value in range.
case_ffmpeg_clamp() {
    need ffmpeg ffmpeg
    make_input 64 48 1 in.rgba
    while read -r given same; do
        filter 64 48 in.rgba "$given" given.rgba
        filter 64 48 in.rgba "$same" same.rgba
        cmp -s given.rgba same.rgba || fail "$given differs from $same"
    done <<EOF
-0.5|0.5|0.5|n 0|0.5|0.5|n
1.5|0.5|0.5|y 1|0.5|0.5|y
0.4|-3|7|n 0.4|0|1|n
EOF
}

# Ten frames, completion i/9 sent before frame i: the first frame is the
# input, the last one the first fully transparent frame.
case_ffmpeg_sendcmd() {
    need ffmpeg ffmpeg
    make_input 64 48 10 in.rgba
    awk 'BEGIN { for (i = 0; i < 10; i++)
        printf "%.1f frei0r@wipe filter_params %.6f|0.5|0.5|n;\n", i / 10, i / 9 }' >commands.txt
    ffmpeg -nostdin -v error -y -f rawvideo -pix_fmt rgba -s 64x48 -r 10 -i in.rgba \
        -vf "sendcmd=f=commands.txt,frei0r@wipe=filter_name=dravelin:filter_params=0|0.5|0.5|n" \
        -f rawvideo -pix_fmt rgba out.rgba
    [ "$(stat -c %s out.rgba)" = $((10 * 64 * 48 * 4)) ] || fail "not ten frames out"
    frame 64 48 0 in.rgba >in0.rgba
    frame 64 48 0 out.rgba | cmp -s - in0.rgba || fail "frame 0 is not the input"
    [ "$(alpha_of "$(pixel out.rgba 64 48 4 32 24)")" = 0 ] || fail "frame 4 has no hole"
    [ "$(frame 64 48 8 out.rgba | visible)" != 0 ] || fail "frame 8 is already transparent"
    n=$(frame 64 48 9 out.rgba | visible)
    [ "$n" = 0 ] || fail "last frame has $n visible pixels"
}

# The pixels ffmpeg gets are those the render tool writes for the same frame.
case_ffmpeg_matches_render() {
    need ffmpeg ffmpeg
    [ -x "$tool" ] || fail "render tool $tool not built"
    while read -r w h completion cx cy reverse; do
        ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=${w}x$h:rate=1,$SOURCE" -frames:v 1 \
            -pix_fmt rgba in.png
        flag=n
        [ "$reverse" = y ] && flag=y
        ffmpeg -nostdin -v error -y -i in.png -vf "frei0r=filter_name=dravelin:filter_params=$completion|$cx|$cy|$flag" \
            -f rawvideo -pix_fmt rgba plugin.rgba
        center=$(awk "BEGIN { print $cx * $w \",\" $cy * $h }")
        set -- --input in.png --output ref.png --completion "$completion" --center "$center" --quality high
        [ "$reverse" = y ] && set -- "$@" --reverse
        "$tool" render "$@" </dev/null || fail "dravelin render $* failed"
        ffmpeg -nostdin -v error -y -i ref.png -f rawvideo -pix_fmt rgba ref.rgba
        cmp -s plugin.rgba ref.rgba || fail "${w}x$h completion $completion centre $center reverse $reverse: ffmpeg and dravelin render differ"
    done <<EOF
64 48 0.3 0.5 0.5 n
80 48 0.6 0.25 0.75 y
64 48 0.5 1 0 n
320 240 0.45 0.7 0.2 n
EOF
}

# melt_render FILE ARGS...: 64x48 raw RGBA frames from melt, 25 a second.
melt_render() {
    out=$1
    shift
    melt -silent "$@" -consumer "avformat:$out" f=rawvideo vcodec=rawvideo pix_fmt=rgba \
        width=64 height=48 </dev/null >melt.log 2>&1 || { cat melt.log >&2; fail "melt failed"; }
}

# A 25-frame colour clip, completion keyframed from 0 on the first frame to 1
# on the last.
case_melt_filter() {
    need melt melt
    melt_render out.rgba color:0x20c040ff out=24 -filter frei0r.dravelin 'completion=0=0;-1=1'
    [ "$(stat -c %s out.rgba)" = $((25 * 64 * 48 * 4)) ] || fail "not 25 frames out"
    n=$(frame 64 48 0 out.rgba | other_than "32 192 64 255")
    [ "$n" = 0 ] || fail "first frame: $n pixels not the clip's colour"
    [ "$(alpha_of "$(pixel out.rgba 64 48 12 32 24)")" = 0 ] || fail "middle frame has no hole"
    [ "$(pixel out.rgba 64 48 12 0 0)" = "32 192 64 255" ] || fail "middle frame lost its corner"
    n=$(frame 64 48 24 out.rgba | visible)
    [ "$n" = 0 ] || fail "last frame has $n visible pixels"
}

# Red for 50 frames, then blue, mixed over the 21 frames 29 to 49: red at
# the start, blue in the hole and red at the corner in the middle, blue at
# the end. The filter, left at completion 0, shares the process.
case_melt_mix() {
    need melt melt
    melt_render out.rgba color:0xff0000ff out=49 color:0x0000ffff out=49 -mix 21 \
        -mixer frei0r.dravelin_mix 'completion=0=0;-1=1' -filter frei0r.dravelin completion=0
    [ "$(stat -c %s out.rgba)" = $((79 * 64 * 48 * 4)) ] || fail "not 79 frames out"
    n=$(frame 64 48 29 out.rgba | other_than "255 0 0 255")
    [ "$n" = 0 ] || fail "start of the mix: $n pixels not red"
    [ "$(pixel out.rgba 64 48 39 32 24)" = "0 0 255 255" ] || fail "middle of the mix: centre not blue"
    [ "$(pixel out.rgba 64 48 39 0 0)" = "255 0 0 255" ] || fail "middle of the mix: corner not red"
    n=$(frame 64 48 49 out.rgba | other_than "0 0 255 255")
    [ "$n" = 0 ] || fail "end of the mix: $n pixels not blue"
}

"case_$test_case"
