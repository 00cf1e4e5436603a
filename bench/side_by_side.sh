#!/bin/sh
# Our render against ffmpeg's xfade transition circleopen at 3840x2160, 8 bits
# per channel, on all hardware threads, in one run. ffmpeg's time for making
# its two sources (the same graph without xfade) is subtracted from its time
# with xfade; both sides sweep a whole transition of FRAMES frames.
#   bench/side_by_side.sh PATH/TO/dravelin_render_frames [FRAMES] [ROUNDS]
set -eu

render=${1:?usage: side_by_side.sh PATH/TO/dravelin_render_frames [FRAMES] [ROUNDS]}
frames=${2:-60}
rounds=${3:-3}
threads=$(nproc)
size=3840x2160
rate=25

command -v ffmpeg >/dev/null || { echo "side_by_side: ffmpeg is not installed" >&2; exit 1; }
[ -x "$render" ] || { echo "side_by_side: $render is not built" >&2; exit 1; }

seconds=$(awk -v f="$frames" -v r="$rate" 'BEGIN { printf "%.6f", f / r }')
sources="-f lavfi -i color=c=0x3060c0:s=$size:r=$rate:d=$seconds,format=rgba
         -f lavfi -i testsrc2=s=$size:r=$rate:d=$seconds,format=rgba"

now() { date +%s.%N; }

# Seconds for one ffmpeg run; fails loudly if ffmpeg does.
run_ffmpeg() {
    t0=$(now)
    # shellcheck disable=SC2086
    ffmpeg -nostdin -hide_banner -loglevel error -filter_threads "$threads" $sources "$@" ||
        { echo "side_by_side: ffmpeg failed" >&2; exit 1; }
    t1=$(now)
    awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.6f\n", b - a }'
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

xfade_runs=""
source_runs=""
ours_runs=""
i=0
while [ "$i" -lt "$rounds" ]; do
    xfade_runs="$xfade_runs $(run_ffmpeg -filter_complex \
        "[0][1]xfade=transition=circleopen:duration=$seconds:offset=0,format=rgba" -f null -)"
    source_runs="$source_runs $(run_ffmpeg -filter_complex "[0]format=rgba[a];[1]format=rgba[b]" \
        -map "[a]" -f null - -map "[b]" -f null -)"
    ours_runs="$ours_runs $("$render" --size "$size" --depth 8bit --quality high \
        --frames "$frames" --threads "$threads" | awk '{ print $NF }')"
    i=$((i + 1))
done

xfade=$(echo "$xfade_runs" | tr ' ' '\n' | grep . | median)
sources_only=$(echo "$source_runs" | tr ' ' '\n' | grep . | median)
ours=$(echo "$ours_runs" | tr ' ' '\n' | grep . | median)

awk -v x="$xfade" -v s="$sources_only" -v o="$ours" -v f="$frames" -v t="$threads" 'BEGIN {
    per = (x - s) / f
    printf "ffmpeg xfade circleopen: %.2f ms per frame (%.3f s with sources, %.3f s sources only, %d frames)\n", per * 1000, x, s, f
    printf "dravelin, high quality:  %.2f ms per frame\n", o * 1000
    printf "threads %d; xfade / dravelin per frame: %.2f\n", t, per / o
}'
