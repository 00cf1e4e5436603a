#!/bin/sh
# What make install and make package lay out, and the editors that read it.
# Usage: editors_test.sh CASE BUILD_DIR
# Each case installs the build into a folder of its own and points the
# program under test there; every program runs under a time limit.
set -eu

test_case=$1
build=$(cd "$2" && pwd)
here=$(cd "$(dirname "$0")" && pwd)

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
lib/dravelin/dravelin_images.so
lib/frei0r-1/dravelin.so
lib/frei0r-1/dravelin_mix.so
share/kdenlive/effects/frei0r_dravelin.xml
share/kdenlive/transitions/frei0r_dravelin_mix.xml
share/doc/dravelin/changelog.gz
share/doc/dravelin/copyright
share/man/man1/dravelin.1.gz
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

# The descriptions name the plug-ins' services, carry the plug-ins' own
# names and explanations, and give every parameter, by position, with the
# plug-in's default; the composition takes the length of Kdenlive's own
# wipes, and its Completion runs from 0 at its first frame to 1 at its last
# (-1).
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
        grep -q "<description>$description</description>" "$xml" ||
            fail "$xml: description is not '$description'"
        names=$(sed -n 's/.*<parameter .*name="\([^"]*\)".*/\1/p' "$xml" | tr '\n' ' ')
        want=$(awk '/^ *- identifier:/ { printf "%s ", $3 }' query.txt)
        [ "$names" = "$want" ] || fail "$xml parameters: $names, the plug-in's $want"
        defaults=$(sed -n 's/.*<parameter .*default="\([^"]*\)".*/\1/p' "$xml" | tr '\n' ' ')
        want=$(awk '/^ *default:/ { printf "%s ", $2 }' query.txt)
        [ "$kind" = transition ] && want="0=0;-1=1 ${want#* }"
        [ "$defaults" = "$want" ] || fail "$xml defaults $defaults, not $want"
    done
    grep -q '<transition [^>]* type="short">' "$xml" || fail "$xml does not take the length of Kdenlive's wipes"
}

# The Debian package holds the install under /usr, is named and versioned
# after the project, depends on OpenImageIO's and libmicrohttpd's runtime
# libraries and recommends ffmpeg; unpacked anywhere, its tool renders. Its
# changelog's newest entry is its version, its man page reads without a
# warning and names every command, and dpkg installs and removes it leaving
# nothing behind, not even the package's name in its database.
case_package() {
    need cpack cmake
    need dpkg-deb dpkg
    need dpkg-shlibdeps dpkg-dev
    timeout 300 cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/pkg" >cpack.log 2>&1 ||
        { cat cpack.log >&2; fail "cpack failed"; }
    version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
    deb=$(ls pkg/dravelin_"$version"_*.deb 2>/dev/null || true)
    [ -f "$deb" ] || fail "no dravelin_$version package in: $(ls pkg)"
    [ "$(dpkg-deb -f "$deb" Package)" = dravelin ] || fail "package name $(dpkg-deb -f "$deb" Package)"
    [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "version $(dpkg-deb -f "$deb" Version)"
    depends=$(dpkg-deb -f "$deb" Depends)
    for lib in libopenimageio2.4 libmicrohttpd12 libc6 libstdc++6; do
        echo "$depends" | grep -q "$lib" || fail "Depends lacks $lib: $depends"
    done
    dpkg-deb -f "$deb" Recommends Depends | grep -q ffmpeg || fail "ffmpeg neither recommended nor depended on"
    dpkg-deb -c "$deb" >contents.txt
    echo "package contents:"
    awk '{ print "  " $1, $2, $6 }' contents.txt
    got=$(awk '$1 !~ /^d/ { sub("^\\./usr/", "", $6); print $6 }' contents.txt | sort)
    [ "$got" = "$(echo "$INSTALLED" | sort)" ] || fail "package files:
$got"
    if awk '{ print $2 }' contents.txt | grep -v '^root/root$' | grep -q .; then
        fail "files not owned by root"
    fi
    dpkg-deb -x "$deb" unpacked
    unpacked/usr/bin/dravelin info >info.txt 2>&1 || { cat info.txt >&2; fail "unpacked dravelin info failed"; }
    grep -q "^Effect library $work/unpacked/usr/lib/dravelin/Dravelin.so\$" info.txt ||
        fail "unpacked tool loads: $(head -n 1 info.txt)"

    doc=unpacked/usr/share/doc/dravelin
    grep -q '^Copyright: ' "$doc/copyright" || fail "the copyright file holds no copyright"
    gunzip -c "$doc/changelog.gz" >changelog
    newest=$(dpkg-parsechangelog -l changelog -S Version) || fail "the changelog does not parse"
    [ "$newest" = "$version" ] || fail "the changelog's newest entry is $newest, the package $version"
    man=unpacked/usr/share/man/man1/dravelin.1.gz
    LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$man" 2>man.warnings >/dev/null ||
        fail "man cannot read the man page"
    [ ! -s man.warnings ] || fail "the man page: $(cat man.warnings)"
    for command in $(unpacked/usr/bin/dravelin --help | awk '/^commands:/ { on = 1; next } on && /^  / { print $1 }'); do
        zgrep -q "^\.SS $command\$" "$man" || fail "the man page has no section for $command"
    done

    # A root and a dpkg database of their own; Depends are not installed there.
    mkdir -p sys/var/lib/dpkg/info sys/var/lib/dpkg/updates
    : >sys/var/lib/dpkg/status
    dpkg --root="$work/sys" --log=/dev/null --force-depends -i "$deb" >dpkg.log 2>&1 ||
        { cat dpkg.log >&2; fail "dpkg -i failed"; }
    [ -x sys/usr/bin/dravelin ] || fail "dpkg -i did not install the tool"
    dpkg --root="$work/sys" --log=/dev/null -r dravelin >dpkg.log 2>&1 ||
        { cat dpkg.log >&2; fail "dpkg -r failed"; }
    left=$(cd sys && find . -path ./var -prune -o -type f -print)
    [ -z "$left" ] || fail "dpkg -r left files: $left"
    if state=$(dpkg-query --admindir="$work/sys/var/lib/dpkg" -W -f '${db:Status-Status}' dravelin 2>/dev/null); then
        fail "dpkg -r left the package in state $state"
    fi
}

# gui COMMAND...: COMMAND on a virtual 1600x1000 screen with a D-Bus session,
# a home and a temporary folder of its own, and no sound card.
gui() {
    need xvfb-run xvfb
    need xauth xauth
    need dbus-run-session dbus-daemon
    mkdir -p home tmp run
    chmod 700 run
    HOME=$work/home TMPDIR=$work/tmp XDG_RUNTIME_DIR=$work/run QT_QPA_PLATFORM=xcb \
        SDL_AUDIODRIVER=dummy timeout 300 xvfb-run -a -s "-screen 0 1600x1000x24" \
        dbus-run-session -- "$@"
}

# pixel FILE W H N X Y: "r g b a" of one pixel of frame N of raw RGBA frames.
pixel() {
    od -An -v -tu1 -j $((($4 * $3 * $2 + $6 * $2 + $5) * 4)) -N4 "$1" | tr -s ' ' | sed 's/^ //; s/ $//'
}

# What a pixel shows: the green clip, the black track under it, or neither.
# Kdenlive's compositing changes the clip's colour by a step or two.
shows() {
    echo "$1" | awk '{ if ($2 > 150 && $1 < 80 && $3 < 100) print "clip";
        else if ($1 + $2 + $3 < 30) print "black"; else print "other" }'
}

# expect FILE N X Y WHAT: pixel (X, Y) of frame N of a 64x36 render shows WHAT.
expect() {
    got=$(shows "$(pixel "$1" 64 36 "$2" "$3" "$4")")
    [ "$got" = "$5" ] || fail "$1 frame $2 at $3,$4: $got ($(pixel "$1" 64 36 "$2" "$3" "$4")), not $5"
}

# GStreamer's frei0r elements give the pixels of dravelin render, the mixer
# those of dravelin render laid over the second picture, at odd sizes too.
case_gstreamer() {
    need gst-launch-1.0 gstreamer1.0-tools
    need ffmpeg ffmpeg
    install_to /usr
    export FREI0R_PATH="$work/root/usr/lib/frei0r-1"
    # A registry of its own, so GStreamer scans the installed plug-ins and the
    # user's cache is left alone.
    export GST_REGISTRY="$work/gst-registry.bin"
    tool=root/usr/bin/dravelin
    alpha="format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='255-2*X*255/W'"
    decode="pngdec ! videoconvert ! video/x-raw,format=RGBA"
    while read -r w h completion cx cy reverse; do
        ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=${w}x$h:rate=1,$alpha" -frames:v 1 a.png
        ffmpeg -nostdin -v error -y -f lavfi -i "smptebars=size=${w}x$h:rate=1" -frames:v 1 -pix_fmt rgba b.png
        params="completion=$completion center-x=$cx center-y=$cy reverse=$reverse"
        set -- --input a.png --completion "$completion" --center "$(awk "BEGIN { print $cx * $w \",\" $cy * $h }")"
        [ "$reverse" = true ] && set -- "$@" --reverse
        # shellcheck disable=SC2086
        timeout 60 gst-launch-1.0 -q filesrc location=a.png ! $decode ! \
            frei0r-filter-quav-dravelin $params ! filesink location=filter.rgba >gst.log 2>&1 ||
            { cat gst.log >&2; fail "gst-launch-1.0 with the filter failed"; }
        # shellcheck disable=SC2086
        timeout 60 gst-launch-1.0 -q frei0r-mixer-quav-dravelin-wipe-transition name=mix $params ! \
            filesink location=mixer.rgba filesrc location=a.png ! $decode ! mix.sink_0 \
            filesrc location=b.png ! $decode ! mix.sink_1 >gst.log 2>&1 ||
            { cat gst.log >&2; fail "gst-launch-1.0 with the mixer failed"; }
        timeout 60 "$tool" render "$@" --output filter.png </dev/null || fail "dravelin render failed"
        timeout 60 "$tool" render "$@" --background b.png --output mixer.png </dev/null ||
            fail "dravelin render --background failed"
        for element in filter mixer; do
            ffmpeg -nostdin -v error -y -i $element.png -f rawvideo -pix_fmt rgba $element.ref
            cmp -s $element.rgba $element.ref ||
                fail "${w}x$h $params: GStreamer's $element and dravelin render differ"
        done
    done <<TABLE
64 48 0.35 0.5 0.5 false
65 47 0.35 0.25 0.75 true
33 71 0.7 0.9 0.1 false
TABLE
}

# Pitivi's GES layer, as ges-launch-1.0 drives it: a green test clip with
# the filter applied and set renders (to Theora, GES's default) with the
# hole where the plug-in puts it, forward and reverse.
case_ges() {
    need ges-launch-1.0 ges1.0-tools
    need ffmpeg ffmpeg
    install_to /usr
    export FREI0R_PATH="$work/root/usr/lib/frei0r-1"
    export GST_REGISTRY="$work/gst-registry.bin"
    while read -r reverse centre corner; do
        timeout 120 ges-launch-1.0 --no-interactive -t video \
            --video-caps video/x-raw,width=64,height=36,framerate=25/1 \
            +test-clip green duration=1 +effect frei0r-filter-quav-dravelin \
            set-completion 0.4 set-center-x 0.25 set-reverse "$reverse" \
            -o "file://$work/ges.ogv" >ges.log 2>&1 || { cat ges.log >&2; fail "ges-launch-1.0 failed"; }
        ffmpeg -nostdin -v error -y -i ges.ogv -frames:v 1 -f rawvideo -pix_fmt rgba ges.rgba
        expect ges.rgba 0 16 18 "$centre"
        expect ges.rgba 0 60 2 "$corner"
    done <<TABLE
false black clip
true clip black
TABLE
}

# Shotcut reads filters only from its own share/shotcut/qml/filters: a copy
# of Shotcut's program beside a share/ that holds Shotcut's own files and the
# installed folder stands for an install under /usr. Shotcut's log names
# every filter it adds. In the session (shotcut_session.sh) the filter is
# added to a clip and animated out, which runs Completion from the filter's
# 0 to 1 over the clip's last second; then, added again, each parameter gets
# a keyframe at the clip's start and another at two seconds, and the project
# is saved: Shotcut must survive it, and the saved project holds both
# keyframes of each, which melt renders.
case_shotcut() {
    need shotcut shotcut
    need melt melt
    need xdotool xdotool
    need ffmpeg ffmpeg
    install_to /usr
    mkdir -p fake/bin fake/share/shotcut/qml/filters out
    cp "$(command -v shotcut)" fake/bin/
    system=$(dirname "$(dirname "$(command -v shotcut)")")/share/shotcut
    for f in "$system"/*; do [ "${f##*/}" = qml ] || ln -s "$f" fake/share/shotcut/; done
    for f in "$system"/qml/*; do [ "${f##*/}" = filters ] || ln -s "$f" fake/share/shotcut/qml/; done
    # An installed package's own folder is left out: the build's stands in its place.
    for f in "$system"/qml/filters/*; do [ "${f##*/}" = dravelin ] || ln -s "$f" fake/share/shotcut/qml/filters/; done
    cp -r root/usr/share/shotcut/qml/filters/dravelin fake/share/shotcut/qml/filters/
    cp "$here/shotcut_project.mlt" project.mlt
    export FREI0R_PATH="$work/root/usr/lib/frei0r-1"
    log=$work/home/.local/share/Meltytech/Shotcut/shotcut-log.txt
    gui sh "$here/shotcut_session.sh" fake/bin/shotcut "$work/project.mlt" "$log" "$work/out" ||
        { tail -n 30 out/shotcut.out >&2; fail "the Shotcut session failed"; }
    grep -q 'reading filter metadata "dravelin" "meta_dravelin.qml"' "$log" ||
        fail "Shotcut did not read the installed folder"
    grep -q 'added filter "Quav Dravelin"' "$log" || fail "Shotcut did not add Quav Dravelin"
    animated=$(sed -n '/<filter/,/<\/filter>/p' out/animated.mlt)
    echo "$animated" | grep -q '<property name="shotcut:animOut">' || fail "the filter was not animated out: $animated"
    echo "$animated" | grep -Eq '<property name="0">00:00:0[34]\.[0-9]{3}=0;00:00:04\.960=1</property>' ||
        fail "animate-out does not run Completion from 0 to 1: $animated"
    filter=$(sed -n '/<filter/,/<\/filter>/p' project.mlt)
    echo "$filter" | grep -q '"mlt_service">frei0r.dravelin<' || fail "the saved project has no Quav Dravelin"
    while read -r name first second; do
        echo "$filter" | grep -q "<property name=\"$name\">00:00:00.000=$first;00:00:02.000=$second</property>" ||
            fail "parameter $name is not keyed $first then $second: $filter"
    done <<TABLE
0 0 0.6
1 0.5 0.25
2 0.5 0.75
TABLE
    echo "$filter" | grep -q '<property name="3">0</property>' || fail "Reverse Transition: $filter"
    mkdir -p "$build/editors"
    timeout 60 ffmpeg -nostdin -v error -y -i out/screen.png \
        -filter_complex '[0]crop=600:140:0:310[panel];[0]crop=600:180:0:780[keys];[panel][keys]vstack' \
        "$build/editors/shotcut-panel.png" || fail "cropping the screenshot failed"

    # At two seconds the hole is 60 % open around (25 %, 75 %): its centre
    # shows the black track, the far corner the clip.
    gui melt -silent project.mlt in=50 out=50 -consumer avformat:keyed.rgba f=rawvideo \
        vcodec=rawvideo pix_fmt=rgba width=64 height=36 </dev/null >melt.log 2>&1 ||
        { tail -n 20 melt.log >&2; fail "melt project.mlt failed"; }
    expect keyed.rgba 0 16 27 black
    expect keyed.rgba 0 60 3 clip
}

# Kdenlive with the descriptions installed opens a project saved before they
# were (by Kdenlive 22.12 with its own panels; the composition added in the
# same form by hand), with Completion at 40 % on the clip and 30 % on the
# composition, and adds the effect to a new clip. Its autosave holds the
# project as Kdenlive saves it: the old values stay under the positions MLT
# reads first, the effect's turned into a keyframe as its description asks
# (without it Kdenlive keeps plain values), the composition's as it was, and
# the new effect is keyframed. melt renders
# the saved project's frames with the wipe, as set and keyframed, for the
# effect and for the composition, with the outgoing clip on either track.
case_kdenlive() {
    need kdenlive kdenlive
    need melt melt
    need gdbus libglib2.0-bin
    need xdotool xdotool
    need ffmpeg ffmpeg
    install_to /usr
    ffmpeg -nostdin -v error -y -f lavfi -i color=c=0x20c040:size=320x180 -frames:v 1 clip.png
    ffmpeg -nostdin -v error -y -f lavfi -i color=c=0x2040c0:size=320x180 -frames:v 1 other.png
    sed "s|@ROOT@|$work|" "$here/before_description.kdenlive" >project.kdenlive
    mkdir out
    export FREI0R_PATH="$work/root/usr/lib/frei0r-1"
    XDG_DATA_DIRS="$work/root/usr/share:/usr/share" gui \
        sh "$here/kdenlive_session.sh" "$work/project.kdenlive" "$work/other.png" "$work/out" ||
        { tail -n 30 out/kdenlive.log >&2; fail "the Kdenlive session failed"; }
    saved=out/autosave.kdenlive
    filters=$(sed 's|</filter>|</filter>\n|g' "$saved" | grep -o '<filter id=.*</filter>' |
        sed 's|.*<filter id=|<filter id=|' | grep 'mlt_service">frei0r.dravelin<')
    [ "$(echo "$filters" | wc -l)" = 2 ] || fail "not two Quav Dravelin effects in the project"
    kept='name="0">(0|00:00:00.000)=0.4<'
    echo "$filters" | grep -Eq "$kept" || fail "the old effect's Completion is not kept as a keyframe: $filters"
    mixed='name="0">0.3<'
    grep -Eq "$mixed" "$saved" || fail "the old composition's Completion is not kept"
    new=$(echo "$filters" | grep -Ev "$kept")
    echo "$new" | grep -q '<property name="0">00:00:00.000=0</property>' ||
        fail "Kdenlive did not key Completion from the description: $new"
    echo "$new" | grep -q '<property name="1">00:00:00.000=0.5</property>' ||
        fail "Kdenlive did not key Center X from the description: $new"
    echo "$new" | grep -q '<property name="3">0</property>' || fail "Reverse Transition: $new"
    if grep -Eq 'name="(completion|center_x|center_y|reverse)"' "$saved"; then
        fail "the project holds parameters under their plug-in names too"
    fi
    mkdir -p "$build/editors"
    timeout 60 ffmpeg -nostdin -v error -y -i out/screen.png -vf crop=393:255:1207:417 \
        "$build/editors/kdenlive-panel.png" || fail "cropping the screenshot failed"

    # Kdenlive's compositing (qtblend) needs a display, melt too.
    render() {
        gui melt -silent "$1" out=124 -consumer "avformat:$2" f=rawvideo vcodec=rawvideo \
            pix_fmt=rgba width=64 height=36 </dev/null >melt.log 2>&1 ||
            { tail -n 20 melt.log >&2; fail "melt $1 failed"; }
        [ "$(stat -c %s "$2")" = $((125 * 64 * 36 * 4)) ] || fail "$2: not 125 frames"
    }
    # At 100 % the composition shows its second input, the clip, unchanged.
    keys='name="0">00:00:00.000=0;00:00:04.000=1<'
    sed -E "s/$mixed/name=\"0\">1</" "$saved" >set.kdenlive
    sed -E "s/$kept/$keys/" set.kdenlive >keyed.kdenlive
    sed -E "s/$kept/name=\"0\">0</; s/$mixed/$keys/" "$saved" >mixed.kdenlive
    [ "$(grep -c '00:00:04.000=1<' keyed.kdenlive mixed.kdenlive | tr '\n' ' ')" = "keyed.kdenlive:1 mixed.kdenlive:1 " ] ||
        fail "could not key the project"
    render set.kdenlive set.rgba
    for n in 0 120; do
        expect set.rgba "$n" 32 18 black
        expect set.rgba "$n" 4 4 clip
    done
    render keyed.kdenlive keyed.rgba
    expect keyed.rgba 0 32 18 clip
    expect keyed.rgba 50 32 18 black
    expect keyed.rgba 50 4 4 clip
    expect keyed.rgba 110 4 4 black
    # The composition wipes the black track under the clip off it.
    render mixed.kdenlive mixed.rgba
    expect mixed.rgba 0 32 18 black
    expect mixed.rgba 50 32 18 clip
    expect mixed.rgba 50 4 4 black
    expect mixed.rgba 110 4 4 clip
    # "Outgoing Clip on the Upper Track", off as the description has it in
    # the project saved before, and on: the clip is wiped off the black track
    # until the composition's last frame (4 s); after it Kdenlive shows the
    # upper track again, where a real outgoing clip would have ended.
    [ "$(grep -o '<property name="4">0</property>' mixed.kdenlive | wc -l)" = 1 ] ||
        fail "the composition's Outgoing Clip on the Upper Track is not off"
    sed 's|<property name="4">0</property>|<property name="4">1</property>|' mixed.kdenlive >upper.kdenlive
    render upper.kdenlive upper.rgba
    expect upper.rgba 0 32 18 clip
    expect upper.rgba 0 4 4 clip
    expect upper.rgba 50 32 18 black
    expect upper.rgba 50 4 4 clip
    expect upper.rgba 100 4 4 black
}

# Kdenlive opens a project holding the composition with no Completion of
# its own between two clips, the outgoing clip on the lower track: its
# autosave runs Completion from 0 at the composition's first frame to 1 at
# its last (4 s), as the description has it, and melt renders the frames at
# 25, 50 and 75 % as dravelin render does at those completions. With the
# clips swapped between the tracks and "Outgoing Clip on the Upper Track"
# ticked, the frames are the same.
case_kdenlive_transition() {
    need kdenlive kdenlive
    need melt melt
    need gdbus libglib2.0-bin
    need ffmpeg ffmpeg
    install_to /usr
    ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1920x1080 -frames:v 1 outgoing.png
    ffmpeg -nostdin -v error -y -f lavfi -i color=c=0xc04020:size=1920x1080 -frames:v 1 incoming.png
    ffmpeg -nostdin -v error -y -f lavfi -i color=c=0x2040c0:size=320x180 -frames:v 1 other.png
    sed "s|@ROOT@|$work|" "$here/transition_default.kdenlive" >project.kdenlive
    mkdir out
    export FREI0R_PATH="$work/root/usr/lib/frei0r-1"
    XDG_DATA_DIRS="$work/root/usr/share:/usr/share" gui \
        sh "$here/kdenlive_session.sh" "$work/project.kdenlive" "$work/other.png" "$work/out" bin ||
        { tail -n 30 out/kdenlive.log >&2; fail "the Kdenlive session failed"; }
    grep -q 'mlt_service">frei0r.dravelin_mix<.*<property name="0">00:00:00.000=0;00:00:04.000=1</property>' \
        out/autosave.kdenlive || fail "Kdenlive did not run Completion over the composition"
    cp out/autosave.kdenlive lower.kdenlive
    sed 's|outgoing\.png|@SWAP@|g; s|incoming\.png|outgoing.png|g; s|@SWAP@|incoming.png|g
        s|<property name="4">0</property>|<property name="4">1</property>|' lower.kdenlive >upper.kdenlive
    [ "$(grep -c '<property name="4">1</property>' upper.kdenlive)" = 1 ] || fail "could not swap the tracks"
    for completion in 25 50 75; do
        timeout 60 "$build/dravelin" render --input outgoing.png --background incoming.png \
            --completion "$completion%" --output "want.png" </dev/null || fail "dravelin render failed"
        ffmpeg -nostdin -v error -y -i want.png -f rawvideo -pix_fmt rgba want.rgba
        for track in lower upper; do
            # From the frame before: the first frame melt rendered after
            # seeking into the project once came out without the composition.
            gui melt -silent $track.kdenlive in=$((completion - 1)) out=$completion \
                -consumer avformat:$track.rgba f=rawvideo vcodec=rawvideo pix_fmt=rgba </dev/null \
                >melt.log 2>&1 || { tail -n 20 melt.log >&2; fail "melt $track.kdenlive failed"; }
            tail -c $((1920 * 1080 * 4)) $track.rgba >got.rgba
            cmp -s got.rgba want.rgba ||
                fail "outgoing clip on the $track track: frame $completion is not the wipe at $completion %"
        done
    done
}

"case_$test_case"
