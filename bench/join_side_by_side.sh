#!/bin/sh
# dravelin join against ffmpeg's own xfade + acrossfade for the same join, in
# turns, in one run: clip A 1920x1080 at 25 fps with a 440 Hz tone, clip B
# 1280x720 at 30 fps with a 1000 Hz tone (scaled, pillarboxed and retimed to
# A's), a one-second transition at the end of A, both into .mp4 (libx264,
# AAC) with the same settings. Prints the medians and the ratio.
#   bench/join_side_by_side.sh PATH/TO/dravelin [SECONDS_OF_A] [ROUNDS]
set -eu

dravelin=${1:?usage: join_side_by_side.sh PATH/TO/dravelin [SECONDS_OF_A] [ROUNDS]}
seconds=${2:-10}
rounds=${3:-5}

command -v ffmpeg >/dev/null || { echo "join_side_by_side: ffmpeg is not installed" >&2; exit 1; }
[ -x "$dravelin" ] || { echo "join_side_by_side: $dravelin is not built" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

b_seconds=$(awk -v s="$seconds" 'BEGIN { printf "%g", s * 0.8 }')
offset=$(awk -v s="$seconds" 'BEGIN { printf "%g", s - 1 }')
ffmpeg -nostdin -v error -f lavfi -i "testsrc2=s=1920x1080:r=25:d=$seconds" \
    -f lavfi -i "sine=f=440:sample_rate=48000:d=$seconds" \
    -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac "$work/a.mp4"
ffmpeg -nostdin -v error -f lavfi -i "mandelbrot=s=1280x720:r=30" \
    -f lavfi -i "sine=f=1000:sample_rate=44100:d=$b_seconds" -t "$b_seconds" \
    -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac "$work/b.mp4"

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.6f\n", b - a }'; }

run_ours() {
    t0=$(now)
    "$dravelin" join "$work/a.mp4" "$work/b.mp4" --output "$work/ours.mp4" ||
        { echo "join_side_by_side: dravelin failed" >&2; exit 1; }
    elapsed "$t0" "$(now)"
}

# The same join as one ffmpeg graph: B fitted to A's frame and rate, xfade's
# nearest transition (circleopen), acrossfade over the same second.
run_ffmpeg() {
    t0=$(now)
    ffmpeg -nostdin -v error -y -i "$work/a.mp4" -i "$work/b.mp4" -filter_complex \
        "[0:v]fps=25,format=yuv420p[a];[1:v]fps=25,scale=1920:1080:force_original_aspect_ratio=decrease,pad=1920:1080:(ow-iw)/2:(oh-ih)/2,setsar=1,format=yuv420p[b];[a][b]xfade=transition=circleopen:duration=1:offset=$offset[v];[0:a][1:a]acrossfade=d=1[s]" \
        -map "[v]" -map "[s]" -c:v libx264 -pix_fmt yuv420p -c:a aac -b:a 192k \
        -movflags +faststart "$work/ffmpeg.mp4" ||
        { echo "join_side_by_side: ffmpeg failed" >&2; exit 1; }
    elapsed "$t0" "$(now)"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

ours_runs=""
ffmpeg_runs=""
i=0
while [ "$i" -lt "$rounds" ]; do
    ours_runs="$ours_runs $(run_ours)"
    ffmpeg_runs="$ffmpeg_runs $(run_ffmpeg)"
    i=$((i + 1))
done

ours=$(echo "$ours_runs" | tr ' ' '\n' | grep . | median)
theirs=$(echo "$ffmpeg_runs" | tr ' ' '\n' | grep . | median)
awk -v o="$ours" -v f="$theirs" -v r="$rounds" -v s="$seconds" -v b="$b_seconds" 'BEGIN {
    printf "A %g s 1920x1080 25 fps, B %g s 1280x720 30 fps, 1 s transition, %d rounds (medians)\n", s, b, r
    printf "dravelin join:            %.2f s\n", o
    printf "ffmpeg xfade+acrossfade:  %.2f s\n", f
    printf "dravelin / ffmpeg: %.2f\n", o / f
}'
