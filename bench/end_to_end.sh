#!/bin/sh
# Whole jobs side by side, in turns, in one run:
#  1. `dravelin sequence` to .mp4, .mov (ProRes 4444) and .webm at 1920x1080
#     against ffmpeg alone encoding the very frames the tool sends it, from a
#     raw RGBA file, with the tool's own arguments (captured once through a
#     stand-in ffmpeg that keeps its arguments and its input);
#  2. the frei0r filter in ffmpeg at 3840x2160, completion swept over the
#     frames with sendcmd, against xfade=transition=circleopen on the same
#     two sources; the cost of making the sources (the same graph without
#     either) is taken off both.
# Each turn times one of each, one after the other; the ratios are the medians
# of each turn's own ratio, which the load of other work moves least.
#   bench/end_to_end.sh BUILD_DIR [ROUNDS] [FRAMES]
set -eu

build=$(cd "${1:?usage: end_to_end.sh BUILD_DIR [ROUNDS] [FRAMES]}" && pwd)
rounds=${2:-5}
frames=${3:-48}
tool=$build/dravelin
plugins=$build/frei0r/frei0r-1
threads=$(nproc)

fail() {
    echo "end_to_end: $*" >&2
    exit 1
}
command -v ffmpeg >/dev/null || fail "ffmpeg is not installed"
[ -x "$tool" ] || fail "$tool is not built"
[ -f "$plugins/dravelin.so" ] || fail "$plugins/dravelin.so is not built"
ffmpeg=$(command -v ffmpeg)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

now() { date +%s.%N; }
# seconds COMMAND...: wall time of one run, which must succeed.
seconds() {
    t0=$(now)
    "$@" || fail "failed: $*"
    t1=$(now)
    awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.6f\n", b - a }'
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# A file of one number per line: its median.
med() { median <"$1"; }

# The stand-in ffmpeg: its arguments one per line beside it, its input in
# its output file (the tool's temporary name, renamed when done).
mkdir "$work/capture"
cat >"$work/capture/ffmpeg" <<'EOF'
#!/bin/sh
for arg; do out=$arg; done
printf '%s\n' "$@" >"$(dirname "$0")/args"
exec cat >"$out"
EOF
chmod +x "$work/capture/ffmpeg"

echo "dravelin sequence against ffmpeg alone, 1920x1080, $frames frames, $rounds turns"
printf '| output | dravelin sequence, s | ffmpeg alone, s | ratio (median of turns) |\n|---|---:|---:|---:|\n'
for ext in mp4 mov webm; do
    job="sequence --frames $frames --output"
    # shellcheck disable=SC2086
    PATH="$work/capture:$PATH" "$tool" $job "$work/frames.$ext"
    # The tool's own argument vector, reading the raw file instead of its pipe.
    set --
    while IFS= read -r arg; do
        case $arg in
        ffmpeg) ;;
        pipe:0) set -- "$@" "$work/frames.$ext" ;;
        "$work"/.frames.part*) set -- "$@" "$work/alone.$ext" ;;
        *) set -- "$@" "$arg" ;;
        esac
    done <"$work/capture/args"
    : >"$work/a" && : >"$work/b" && : >"$work/r"
    i=0
    while [ "$i" -lt "$rounds" ]; do
        # shellcheck disable=SC2086
        a=$(seconds "$tool" $job "$work/tool.$ext")
        b=$(seconds "$ffmpeg" -nostdin "$@")
        echo "$a" >>"$work/a"
        echo "$b" >>"$work/b"
        awk -v a="$a" -v b="$b" 'BEGIN { print a / b }' >>"$work/r"
        i=$((i + 1))
    done
    printf '| .%s | %.3f | %.3f | %.2f |\n' "$ext" "$(med "$work/a")" "$(med "$work/b")" "$(med "$work/r")"
done

size=3840x2160
rate=25
sweep=60
duration=$(awk -v f="$sweep" -v r="$rate" 'BEGIN { printf "%.6f", f / r }')
awk -v n="$sweep" -v r="$rate" 'BEGIN { for (i = 0; i < n; i++)
    printf "%.6f frei0r@wipe filter_params %.6f|0.5|0.5|n;\n", i / r, i / (n - 1) }' >"$work/sweep.cmd"
graph() {
    FREI0R_PATH=$plugins seconds "$ffmpeg" -nostdin -hide_banner -loglevel error \
        -filter_threads "$threads" \
        -f lavfi -i "color=c=0x3060c0:s=$size:r=$rate:d=$duration,format=rgba" \
        -f lavfi -i "testsrc2=s=$size:r=$rate:d=$duration,format=rgba" "$@"
}
wipe="sendcmd=f=$work/sweep.cmd,frei0r@wipe=filter_name=dravelin:filter_params=0|0.5|0.5|n"

echo
echo "frei0r in ffmpeg against xfade circleopen, $size, $sweep frames, $rounds turns"
: >"$work/s" && : >"$work/x" && : >"$work/f" && : >"$work/o" && : >"$work/rf" && : >"$work/ro"
i=0
while [ "$i" -lt "$rounds" ]; do
    s=$(graph -filter_complex "[0]format=rgba[a];[1]format=rgba[b]" \
        -map "[a]" -f null - -map "[b]" -f null -)
    x=$(graph -filter_complex "[0][1]xfade=transition=circleopen:duration=$duration:offset=0,format=rgba" \
        -f null -)
    f=$(graph -filter_complex "[0]format=rgba[a];[1]$wipe[b]" -map "[a]" -f null - -map "[b]" -f null -)
    o=$(graph -filter_complex "[1]$wipe[w];[0][w]overlay=format=auto,format=rgba" -f null -)
    echo "$s" >>"$work/s"
    echo "$x" >>"$work/x"
    echo "$f" >>"$work/f"
    echo "$o" >>"$work/o"
    awk -v s="$s" -v x="$x" -v f="$f" 'BEGIN { print (f - s) / (x - s) }' >>"$work/rf"
    awk -v s="$s" -v x="$x" -v o="$o" 'BEGIN { print (o - s) / (x - s) }' >>"$work/ro"
    i=$((i + 1))
done
per() { awk -v t="$(med "$1")" -v s="$(med "$work/s")" -v n="$sweep" 'BEGIN { printf "%.1f", (t - s) / n * 1000 }'; }
printf '| graph | ms per frame, sources taken off | ratio to xfade (median of turns) |\n|---|---:|---:|\n'
printf '| xfade circleopen | %s | 1 |\n' "$(per "$work/x")"
printf '| frei0r dravelin | %s | %.2f |\n' "$(per "$work/f")" "$(med "$work/rf")"
printf '| frei0r dravelin, then overlay | %s | %.2f |\n' "$(per "$work/o")" "$(med "$work/ro")"
printf 'sources alone: %.3f s; threads %d\n' "$(med "$work/s")" "$threads"
