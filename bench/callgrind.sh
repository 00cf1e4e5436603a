#!/bin/sh
# Instructions per pixel of small single-threaded renders, counted by
# callgrind inside the render calls only: the stable figure for regressions.
#   bench/callgrind.sh PATH/TO/dravelin_render_frames [WxH] [FRAMES]
set -eu

render=${1:?usage: callgrind.sh PATH/TO/dravelin_render_frames [WxH] [FRAMES]}
size=${2:-640x360}
frames=${3:-4}

command -v valgrind >/dev/null || { echo "callgrind: valgrind is not installed" >&2; exit 1; }
[ -x "$render" ] || { echo "callgrind: $render is not built" >&2; exit 1; }

pixels=$(echo "$size" | awk -F x -v f="$frames" '{ print $1 * $2 * f }')
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

printf "%-24s %12s %10s\n" "render ($size, $frames frames)" "instructions" "per pixel"
for depth in 8bit 16bit float; do
    for quality in low high; do
        for direction in forward reverse; do
            flag=""
            [ "$direction" = reverse ] && flag=--reverse
            file="$out/$depth.$quality.$direction"
            valgrind --tool=callgrind --callgrind-out-file="$file" \
                --toggle-collect='minihost::Host::Render*' \
                "$render" --size "$size" --depth "$depth" --quality "$quality" $flag \
                --frames "$frames" --threads 1 >/dev/null 2>"$file.log" ||
                { cat "$file.log" >&2; exit 1; }
            total=$(sed -n 's/^summary: *//p' "$file")
            printf "%-24s %12s %10.1f\n" "$depth/$quality/$direction" "$total" \
                "$(awk -v t="$total" -v p="$pixels" 'BEGIN { print t / p }')"
        done
    done
done
