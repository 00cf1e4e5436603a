#!/bin/sh
# The Windows zip holds the plug-in DLLs, the editors' files and the install
# steps, in one folder, laid out as INSTALL.txt says, and nothing else; the
# steps name every file it holds.
# Usage: zip_test.sh ZIP
set -eu

zip=$1
top=$(basename "$zip" .zip)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
cmake -E tar xf "$zip"
got=$(find . -type f | sed 's|^\./||' | sort)
want=$(sort <<LIST
$top/INSTALL.txt
$top/frei0r-1/dravelin.dll
$top/frei0r-1/dravelin_mix.dll
$top/kdenlive/effects/frei0r_dravelin.xml
$top/kdenlive/transitions/frei0r_dravelin_mix.xml
$top/shotcut/filters/dravelin/meta_dravelin.qml
$top/shotcut/filters/dravelin/ui.qml
LIST
)
[ "$got" = "$want" ] || { echo "FAIL: the zip holds:
$got" >&2; exit 1; }
for name in dravelin.dll dravelin_mix.dll frei0r_dravelin.xml frei0r_dravelin_mix.xml 'shotcut\filters\dravelin'; do
    grep -qF "$name" "$top/INSTALL.txt" || { echo "FAIL: INSTALL.txt does not name $name" >&2; exit 1; }
done
# Notepad shows a file with Unix line ends as one line.
[ "$(grep -c "$(printf '\r')\$" "$top/INSTALL.txt")" = "$(wc -l <"$top/INSTALL.txt")" ] ||
    { echo "FAIL: INSTALL.txt has lines without CR LF" >&2; exit 1; }
