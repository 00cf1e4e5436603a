#!/bin/sh
# What make install and make package lay out, and the editors that read it.
# Usage: editors_test.sh CASE BUILD_DIR
# Each case installs the build into a folder of its own and points the
# program under test there; every program runs under a time limit.
set -eu

test_case=$1
build=$(cd "$2" && pwd)

fail() {
    echo "FAIL ($test_case): $*" >&2
    exit 1
}

need() {
    command -v "$1" >/dev/null 2>&1 || fail "$1 not found: install the Debian package $2"
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# install PREFIX: the build installed under $work/root, as make install does.
install_to() {
    DESTDIR="$work/root" timeout 120 cmake --install "$build" --prefix "$1" >install.log 2>&1 ||
        { cat install.log >&2; fail "cmake --install failed"; }
}

# Files an install holds, relative to its prefix.
INSTALLED="bin/dravelin
lib/dravelin/Dravelin.so
lib/frei0r-1/dravelin.so
lib/frei0r-1/dravelin_mix.so
share/kdenlive/effects/frei0r_dravelin.xml
share/kdenlive/transitions/frei0r_dravelin_mix.xml
share/shotcut/qml/filters/dravelin/meta_dravelin.qml
share/shotcut/qml/filters/dravelin/ui.qml"

# Everything in its place, and the tool, moved elsewhere with its install,
# still finds its effect library and renders as the build does.
case_install() {
    install_to /opt/dravelin
    got=$(cd root/opt/dravelin && find . -type f | sed 's|^\./||' | sort)
    [ "$got" = "$(echo "$INSTALLED" | sort)" ] || fail "installed files:
$got"
    mv root/opt/dravelin moved
    moved/bin/dravelin info >info.txt 2>&1 || { cat info.txt >&2; fail "moved dravelin info failed"; }
    grep -q "^Effect library $work/moved/lib/dravelin/Dravelin.so\$" info.txt ||
        fail "moved tool loads: $(head -n 1 info.txt)"
    set -- render --size 96x64 --completion 0.4 --center 30%,60%
    timeout 60 moved/bin/dravelin "$@" --output moved.png </dev/null || fail "moved dravelin render failed"
    timeout 60 "$build/dravelin" "$@" --output built.png </dev/null || fail "dravelin render failed"
    cmp -s moved.png built.png || fail "the moved install renders other pixels"
}

# The descriptions name the plug-ins' services and say what the plug-ins
# say of themselves, and give every parameter, by position.
case_kdenlive_files() {
    need melt melt
    install_to /usr
    export FREI0R_PATH="$work/root/usr/lib/frei0r-1"
    for service in filter:frei0r.dravelin:effects transition:frei0r.dravelin_mix:transitions; do
        kind=${service%%:*}
        rest=${service#*:}
        name=${rest%%:*}
        xml="root/usr/share/kdenlive/${rest#*:}/$(echo "$name" | tr . _).xml"
        timeout 60 melt -query "$kind=$name" >query.txt 2>/dev/null || fail "melt -query $kind=$name failed"
        title=$(sed -n 's/^title: //p' query.txt | head -n 1)
        description=$(sed -n 's/^description: //p' query.txt | head -n 1)
        grep -q "tag=\"$name\" id=\"$name\"" "$xml" || fail "$xml does not describe $name"
        grep -q "<name>$title</name>" "$xml" || fail "$xml is not named $title"
        grep -q "<description>$description</description>" "$xml" || fail "$xml: description is not '$description'"
        names=$(sed -n 's/.*<parameter .*name="\([^"]*\)".*/\1/p' "$xml" | tr '\n' ' ')
        [ "$names" = "0 1 2 3 " ] || fail "$xml parameters: $names"
        defaults=$(sed -n 's/.*<parameter .*default="\([^"]*\)".*/\1/p' "$xml" | tr '\n' ' ')
        want=$(awk '/^ *default:/ { printf "%s ", $2 }' query.txt)
        [ "$defaults" = "$want" ] || fail "$xml defaults $defaults, the plug-in's $want"
    done
}

"case_$test_case"
