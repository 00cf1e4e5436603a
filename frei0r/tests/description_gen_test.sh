#!/bin/sh
# The build tool that fills the editors' files and the package's description
# in from the plug-in table, on small templates of its own: what it fills in,
# and the templates it refuses, one clear line each and no file written.
# Usage: description_gen_test.sh GENERATOR
set -eu

gen=$1
failed=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

fail() {
    echo "FAIL: $*" >&2
    failed=1
}

# Every fact of the mixer, formatted as the editors' files use it.
printf '%s\n' '<a name="@plugin.name@" service="@plugin.service@">' \
    '@completion.index@=@completion.default@ @center_x.index@=@center_x.default@ in @center_x.min@..@center_x.max@' \
    '@center_y.title@ @center_y.min_percent@..@center_y.max_percent@% @reverse.default@ @reverse.checked@' \
    '@wipe_second.index@ by @plugin.author@: @plugin.explanation@' >mixer.in
"$gen" dravelin_mix mixer.in out/mixer.txt || fail "the mixer's template did not fill in"
cat >mixer.want <<'WANT'
<a name="Quav Dravelin Wipe Transition" service="frei0r.dravelin_mix">
0=0 1=0.5 in 0..1
Center Y 0..100% 0 false
4 by Ombrelle effects team: The outgoing clip warps outward from a centre, opening onto the incoming clip.
WANT
cmp -s out/mixer.txt mixer.want || fail "the mixer's template filled in as: $(cat out/mixer.txt)"

# Two templates name the filter's parameters between them; one that names
# none needs none.
echo '@completion.index@ @center_x.index@' >first.in
echo '@center_y.index@ @reverse.index@' >second.in
echo 'package of @plugin.name@' >plain.in
"$gen" dravelin first.in first.txt second.in second.txt || fail "two templates naming all in turn"
"$gen" dravelin plain.in plain.txt || fail "a template that names no parameter"
[ "$(cat first.txt second.txt plain.txt)" = "0 1
2 3
package of Quav Dravelin" ] || fail "two templates: $(cat first.txt second.txt plain.txt)"

# Blocks repeat over what the set leaves out by id, numbers and flags apart,
# in the parameters' order; with nothing left out they fill in as nothing.
echo '@center_x.index@ @numbers.each@[@number.index@ @number.title@]@numbers.end@ @flags.each@{@flag.index@=@flag.checked@}@flags.end@' >blocks.in
"$gen" dravelin_mix blocks.in blocks.txt || fail "a template with blocks did not fill in"
[ "$(cat blocks.txt)" = "1 [0 Completion][2 Center Y] {3=false}{4=false}" ] || fail "blocks: $(cat blocks.txt)"
"$gen" dravelin first.in first.txt second.in second.txt blocks.in blocks.txt || fail "empty blocks"
[ "$(cat blocks.txt)" = "1  " ] || fail "empty blocks: $(cat blocks.txt)"

# refused PLUGIN WORDS TEXT: the template TEXT (after first.in, second.in and
# plain.in) is refused with a message holding WORDS, and nothing is written.
refused() {
    printf '%s\n' "$3" >bad.in
    rm -rf written
    if "$gen" "$1" plain.in written/plain.txt first.in written/first.txt bad.in written/bad.txt \
        second.in written/second.txt 2>err.txt; then
        fail "'$3' for $1 was not refused"
    elif [ "$(wc -l <err.txt)" != 1 ] || ! grep -qF "$2" err.txt; then
        fail "'$3' for $1: the message is not one line with '$2': $(cat err.txt)"
    elif [ -e written ]; then
        fail "'$3' for $1: files written: $(find written -type f)"
    fi
}
while IFS='|' read -r plugin words text; do
    refused "$plugin" "$words" "$text"
done <<'TABLE'
dravelin|bad.in: line 1: dravelin has no parameter 'wipe_second'|@wipe_second.index@
dravelin|no field 'checked'|@completion.checked@
dravelin|reverse has no field 'min_percent'|@reverse.min_percent@
dravelin|a plug-in has no field 'file'|@plugin.file@
dravelin|line 1: '@' starts no @NAME.FIELD@|mail me@home
dravelin|line 1: '@' starts no @NAME.FIELD@|@completion@
dravelin_mix|leave out its parameter wipe_second|mixed
dravelin|line 1: @numbers.each@ has no @numbers.end@|@numbers.each@ @number.index@ @flags.end@
dravelin|line 1: a block inside a block|@numbers.each@@flags.each@@flags.end@@numbers.end@
dravelin|line 1: dravelin has no parameter 'number'|@number.index@
dravelin_mix|bad.in: line 1: wipe_second has no field 'min_percent'|@flags.each@@flag.min_percent@@flags.end@
TABLE

# A line before the placeholder, so the message counts lines.
printf 'x\n@completion.titel@\n' >bad.in
"$gen" dravelin bad.in bad.txt 2>err.txt && fail "a field misspelled was not refused"
grep -qF "bad.in: line 2: completion has no field 'titel'" err.txt || fail "misspelled: $(cat err.txt)"

"$gen" dravelin_max plain.in plain.txt 2>err.txt && fail "a plug-in that does not exist"
grep -qF "no plug-in dravelin_max" err.txt || fail "no such plug-in: $(cat err.txt)"

echo '@reverse.index@' >short.in
"$gen" dravelin short.in short.txt 2>err.txt && fail "a template set leaving parameters out"
grep -qF "the templates of dravelin leave out its parameter completion" err.txt ||
    fail "left out: $(cat err.txt)"

exit $failed
