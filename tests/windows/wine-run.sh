#!/bin/sh
# Runs a Windows program under Wine in a prefix of its own, quietly and
# without prompts: wine-run.sh PREFIX PROGRAM [ARGS...]
# The prefix is created on first use; a lock keeps parallel test runs from
# creating it twice.
set -eu

if [ "$#" -lt 2 ]; then
    echo "usage: wine-run.sh PREFIX PROGRAM [ARGS...]" >&2
    exit 2
fi
prefix=$1
shift
case "$prefix" in
/*) ;;
*) prefix="$(pwd)/$prefix" ;;
esac

if ! command -v wine >/dev/null 2>&1; then
    echo "wine-run.sh: wine is not installed (Debian packages wine and wine64)" >&2
    exit 1
fi

export WINEPREFIX="$prefix"
export WINEARCH=win64
export WINEDEBUG=-all
# No Mono or Gecko download prompts: the tests need neither.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

mkdir -p "$(dirname "$prefix")"
(
    flock 9
    if [ ! -f "$prefix/system.reg" ]; then
        wineboot --init >/dev/null 2>&1 || true
        wineserver --wait
        if [ ! -f "$prefix/system.reg" ]; then
            echo "wine-run.sh: could not create the Wine prefix $prefix" >&2
            exit 1
        fi
    fi
) 9>"$prefix.lock"

exec wine "$@"
