#!/bin/sh
# dravelin join of two long 1080p clips (H.264 or HEVC), copying what the
# transition does not touch, against the same join of 10-second cuts of
# them plus what ffmpeg's concat demuxer takes to copy the long clips
# (-c copy), the same join encoded whole (--copy never) and ffmpeg's xfade +
# acrossfade; and the copying join of clips six times as long. The clips:
# 1920x1080 at 30 fps, x264 (veryfast, 8 Mb/s) or x265 (ultrafast, 6 Mb/s),
# a keyframe every 2 s, B-frames, with AAC sound; each long one is the short
# one six times over, joined by hard cuts with --copy (its keyframes fall on
# the cuts, so nothing is encoded again). Prints each time as it is
# measured, then the ratios. COPY_WORK names a folder to keep the clips in;
# COPY_NEVER=0 leaves out --copy never.
#   bench/join_copy.sh PATH/TO/dravelin [MINUTES] [ROUNDS] [h264|hevc]
set -eu

dravelin=${1:?usage: join_copy.sh PATH/TO/dravelin [MINUTES] [ROUNDS] [h264|hevc]}
minutes=${2:-10}
rounds=${3:-1}
codec=${4:-h264}
case "$codec" in
h264) video="-c:v libx264 -preset veryfast -b:v 8M -maxrate 10M -bufsize 16M" ;;
hevc) video="-c:v libx265 -preset ultrafast -b:v 6M -maxrate 8M -bufsize 12M -tag:v hvc1
        -x265-params log-level=error" ;;
*) echo "join_copy: $codec is not h264 or hevc" >&2; exit 1 ;;
esac

command -v ffmpeg >/dev/null || { echo "join_copy: ffmpeg is not installed" >&2; exit 1; }
[ -x "$dravelin" ] || { echo "join_copy: $dravelin is not built" >&2; exit 1; }

if [ -n "${COPY_WORK:-}" ]; then
    work=$COPY_WORK
    mkdir -p "$work"
else
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
fi
seconds=$((minutes * 60))

make_clip() {
    clip=$work/$codec-$1
    # shellcheck disable=SC2086 # the codec's arguments, split
    [ -s "$clip.mp4" ] || ffmpeg -nostdin -v error -f lavfi -i "$2=s=1920x1080:r=30:d=$seconds" \
        -f lavfi -i "anoisesrc=r=48000:a=0.1:c=pink:d=$seconds" -ac 2 \
        $video -g 60 -bf 2 -pix_fmt yuv420p -c:a aac -b:a 160k "$clip.mp4"
    [ -s "$clip-long.mp4" ] || "$dravelin" join "$clip.mp4" "$clip.mp4" "$clip.mp4" \
        "$clip.mp4" "$clip.mp4" "$clip.mp4" --duration 0 --output "$clip-long.mp4"
    # The cut: the clip's last 10 s, where its transition is.
    [ -s "$clip-cut.mp4" ] || ffmpeg -nostdin -v error -ss "$((seconds - 10))" -i "$clip.mp4" \
        -c copy -avoid_negative_ts make_zero "$clip-cut.mp4"
}
make_clip a testsrc2
make_clip b testsrc

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f\n", b - a }'; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Each job's output is removed before it is timed: replacing a file of
# gigabytes would count the freeing of its pages.
join() {
    rm -f "$work/out.mp4"
    t0=$(now)
    "$dravelin" join "$work/$codec-$1.mp4" "$work/$codec-$2.mp4" --output "$work/out.mp4" \
        --copy "$3" ||
        { echo "join_copy: dravelin failed" >&2; exit 1; }
    elapsed "$t0" "$(now)"
}

xfade() {
    offset=$((seconds - 1))
    rm -f "$work/ffmpeg.mp4"
    t0=$(now)
    ffmpeg -nostdin -v error -y -i "$work/$codec-a.mp4" -i "$work/$codec-b.mp4" -filter_complex \
        "[0:v][1:v]xfade=transition=circleopen:duration=1:offset=$offset[v];[0:a][1:a]acrossfade=d=1[s]" \
        -map "[v]" -map "[s]" -c:v libx264 -pix_fmt yuv420p -c:a aac -b:a 192k \
        -movflags +faststart "$work/ffmpeg.mp4" ||
        { echo "join_copy: ffmpeg failed" >&2; exit 1; }
    elapsed "$t0" "$(now)"
}

concat() {
    rm -f "$work/concat.mp4"
    printf "file '%s'\nfile '%s'\n" "$work/$codec-a$1.mp4" "$work/$codec-b$1.mp4" >"$work/list.txt"
    t0=$(now)
    ffmpeg -nostdin -v error -y -f concat -safe 0 -i "$work/list.txt" -c copy \
        "$work/concat.mp4" || { echo "join_copy: ffmpeg failed" >&2; exit 1; }
    elapsed "$t0" "$(now)"
}

rounds_of() {
    runs=""
    i=0
    while [ "$i" -lt "$rounds" ]; do
        runs="$runs $("$@")"
        i=$((i + 1))
    done
    echo "$runs" | tr ' ' '\n' | grep . | median
}

"$dravelin" join "$work/$codec-a.mp4" "$work/$codec-b.mp4" --output "$work/out.mp4" --dry-run |
    tail -5
copy=$(rounds_of join a b auto)
echo "copy auto, $minutes minutes: $copy s"
cuts=$(rounds_of join a-cut b-cut auto)
echo "copy auto, 10-second cuts: $cuts s"
copied=$(rounds_of concat "")
echo "ffmpeg -f concat -c copy, $minutes minutes: $copied s"
long=$(rounds_of join a-long b-long auto)
echo "copy auto, $((6 * minutes)) minutes: $long s"
copied_long=$(rounds_of concat -long)
echo "ffmpeg -f concat -c copy, $((6 * minutes)) minutes: $copied_long s"
# COPY_NEVER=0 leaves out the whole encode, which takes x265 an hour for
# two 10-minute clips.
never=0
if [ "${COPY_NEVER:-1}" != 0 ]; then
    never=$(rounds_of join a b never)
    echo "copy never, $minutes minutes: $never s"
fi
theirs=$(rounds_of xfade)
echo "ffmpeg xfade + acrossfade, $minutes minutes: $theirs s"
awk -v c="$copy" -v k="$cuts" -v q="$copied" -v l="$long" -v ql="$copied_long" -v n="$never" -v f="$theirs" \
    -v m="$minutes" -v r="$rounds" -v codec="$codec" 'BEGIN {
    printf "two %d-minute clips 1920x1080 30 fps %s + AAC, 1 s transition, %d round(s), medians\n", m, codec, r
    printf "dravelin join --copy auto:            %8.2f s\n", c
    printf "dravelin join --copy auto, 10 s cuts: %8.2f s\n", k
    printf "ffmpeg -f concat -c copy:             %8.2f s\n", q
    printf "dravelin join --copy auto, %d minutes: %8.2f s\n", 6 * m, l
    printf "ffmpeg -f concat -c copy, %d minutes:  %8.2f s\n", 6 * m, ql
    if (n > 0) printf "dravelin join --copy never:           %8.2f s\n", n
    printf "ffmpeg xfade + acrossfade:            %8.2f s\n", f
    printf "copy / (cuts + 1.2 x concat): %.2f, at %d minutes %.2f\n", c / (k + 1.2 * q), 6 * m, l / (k + 1.2 * ql)
    if (n > 0) printf "copy / never: %.2f %%\n", 100 * c / n
    printf "%d-minute / %d-minute: %.2f x   copy / ffmpeg: %.2f %%\n", 6 * m, m, l / c, 100 * c / f
}'
