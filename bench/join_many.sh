#!/bin/sh
# dravelin join of whole edits: peak memory for 3 and 1,000 stills and for 2
# and 20 clips, and the time of 20 stills and of 6 clips of mixed sizes and
# rates against the same edit as one generated ffmpeg xfade + acrossfade
# chain (circleopen, the nearest of xfade's), both into .mp4 with the same
# settings. Prints a table of figures.
#   bench/join_many.sh PATH/TO/dravelin [ROUNDS]
set -eu

dravelin=${1:?usage: join_many.sh PATH/TO/dravelin [ROUNDS]}
rounds=${2:-1}

command -v ffmpeg >/dev/null || { echo "join_many: ffmpeg is not installed" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "join_many: /usr/bin/time is not installed" >&2; exit 1; }
[ -x "$dravelin" ] || { echo "join_many: $dravelin is not built" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# 1,000 different stills, 1600x1200 JPEG; 20 clips of 3 s, 640x360 at 25 fps
# with a tone each; 6 clips of 4 s of mixed sizes and rates with tones.
mkdir "$work/stills" "$work/clips" "$work/mixed"
ffmpeg -nostdin -v error -f lavfi -i "testsrc2=s=1600x1200:r=1:d=1000" -q:v 4 \
    "$work/stills/s%04d.jpg"
i=1
while [ "$i" -le 20 ]; do
    n=$(printf %02d "$i")
    ffmpeg -nostdin -v error -f lavfi -i "testsrc2=s=640x360:r=25:d=3" \
        -f lavfi -i "sine=f=$((200 + 50 * i)):sample_rate=48000:d=3" \
        -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac "$work/clips/c$n.mp4"
    i=$((i + 1))
done
set -- 1920x1080:25 1280x720:30 640x480:24 1920x1080:30000/1001 720x576:25 1280x720:60
i=1
for format in "$@"; do
    size=${format%%:*}
    rate=${format#*:}
    ffmpeg -nostdin -v error -f lavfi -i "testsrc2=s=$size:r=$rate:d=4" \
        -f lavfi -i "sine=f=$((300 * i)):sample_rate=$((i % 2 ? 48000 : 44100)):d=4" \
        -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac "$work/mixed/m$i.mp4"
    i=$((i + 1))
done

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.6f\n", b - a }'; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Peak resident memory in MB of one dravelin join, and its time.
peak() {
    label=$1
    shift
    /usr/bin/time -f "%M %e" -o "$work/time" "$dravelin" join "$@" --output "$work/out.mp4" ||
        { echo "join_many: dravelin failed on $label" >&2; exit 1; }
    read -r kb seconds <"$work/time"
    awk -v l="$label" -v k="$kb" -v s="$seconds" 'BEGIN { printf "| %s | %.0f MB | %.1f s |\n", l, k / 1024, s }'
}

stills() { ls "$work/stills"/*.jpg | head -n "$1"; }

echo "| memory: dravelin join | peak RSS | time |"
echo "|---|---|---|"
# shellcheck disable=SC2046
peak "3 stills, 1920x1080, 0.2 s each" $(stills 3) --still 0.2 --duration 0.1
# shellcheck disable=SC2046
peak "1,000 stills, 1920x1080, 0.2 s each" $(stills 1000) --still 0.2 --duration 0.1
peak "2 clips, 640x360" "$work/clips/c01.mp4" "$work/clips/c02.mp4"
# shellcheck disable=SC2046
peak "20 clips, 640x360" $(ls "$work/clips"/*.mp4)

# The same edit as one ffmpeg graph: each input fitted to W x H at R fps,
# xfade at each place the plan puts a transition (offsets summed), and the
# sounds crossfaded by acrossfade in a chain. $1: W, $2: H, $3: R, $4: the
# transition's seconds, $5: whether the inputs have sound; then pairs of
# input and length in seconds.
chain() {
    w=$1 h=$2 r=$3 d=$4 sound=$5
    shift 5
    graph="" inputs="" n=0 offset=0 length=0
    while [ "$#" -gt 1 ]; do
        input=$1 seconds=$2
        shift 2
        case $input in
        *.jpg) inputs="$inputs -loop 1 -framerate $r -t $seconds -i $input" ;;
        *) inputs="$inputs -i $input" ;;
        esac
        graph="$graph[$n:v]fps=$r,scale=$w:$h:force_original_aspect_ratio=decrease,pad=$w:$h:(ow-iw)/2:(oh-ih)/2,setsar=1,format=yuv420p,settb=AVTB[v$n];"
        [ "$sound" = yes ] && graph="$graph[$n:a]aresample=48000,aformat=sample_fmts=fltp:channel_layouts=stereo[a$n];"
        if [ "$n" -eq 0 ]; then
            length=$seconds
        else
            offset=$(awk -v l="$length" -v d="$d" 'BEGIN { printf "%.6f", l - d }')
            length=$(awk -v o="$offset" -v s="$seconds" 'BEGIN { printf "%.6f", o + s }')
            graph="$graph[x$((n - 1))][v$n]xfade=transition=circleopen:duration=$d:offset=$offset[x$n];"
            [ "$sound" = yes ] && graph="$graph[y$((n - 1))][a$n]acrossfade=d=$d[y$n];"
        fi
        [ "$n" -eq 0 ] && graph="$graph[v0]null[x0];"
        [ "$n" -eq 0 ] && [ "$sound" = yes ] && graph="$graph[a0]anull[y0];"
        n=$((n + 1))
    done
    maps="-map [x$((n - 1))]"
    [ "$sound" = yes ] && maps="$maps -map [y$((n - 1))] -c:a aac -b:a 192k"
    # shellcheck disable=SC2086
    ffmpeg -nostdin -v error -y $inputs -filter_complex "${graph%;}" $maps \
        -c:v libx264 -pix_fmt yuv420p -movflags +faststart "$work/ffmpeg.mp4" ||
        { echo "join_many: ffmpeg failed" >&2; exit 1; }
}

race() {
    label=$1 ours=$2 theirs=$3
    ours_runs="" theirs_runs=""
    i=0
    while [ "$i" -lt "$rounds" ]; do
        t0=$(now)
        eval "$ours"
        ours_runs="$ours_runs $(elapsed "$t0" "$(now)")"
        t0=$(now)
        eval "$theirs"
        theirs_runs="$theirs_runs $(elapsed "$t0" "$(now)")"
        i=$((i + 1))
    done
    o=$(echo "$ours_runs" | tr ' ' '\n' | grep . | median)
    t=$(echo "$theirs_runs" | tr ' ' '\n' | grep . | median)
    awk -v l="$label" -v o="$o" -v t="$t" 'BEGIN { printf "| %s | %.1f s | %.1f s | %.2f |\n", l, o, t, o / t }'
}

still_list=$(stills 20 | tr '\n' ' ')
still_pairs=$(for s in $still_list; do printf '%s 3 ' "$s"; done)
mixed_pairs=$(for m in "$work"/mixed/*.mp4; do printf '%s 4 ' "$m"; done)
echo
echo "| speed | dravelin join | ffmpeg xfade + acrossfade | ratio |"
echo "|---|---|---|---|"
race "20 stills, 3 s each, 1 s transitions, 1920x1080 at 30 fps" \
    "\"$dravelin\" join $still_list --output \"$work/ours.mp4\" --size 1920x1080 --fps 30" \
    "chain 1920 1080 30 1 no $still_pairs"
race "6 clips of mixed sizes and rates, 4 s each, 1 s transitions, 1920x1080 at 25 fps" \
    "\"$dravelin\" join $work/mixed/*.mp4 --output \"$work/ours.mp4\"" \
    "chain 1920 1080 25 1 yes $mixed_pairs"
