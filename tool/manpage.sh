#!/bin/sh
# Writes the dravelin(1) man page from the tool's own texts: `dravelin
# --help` for the commands and `dravelin COMMAND --help` for each one, so
# the page says what the tool says and cannot drift from it; then TAIL, the
# sections that no --help holds (exit status, environment, files, examples).
# Usage: manpage.sh DRAVELIN VERSION TAIL OUTPUT
set -eu

tool=$1
version=$2
tail=$3
output=$4

# page SECTION: one --help text on stdin as roff: the summary or usage
# lines, the paragraphs, and the options as tagged paragraphs (an option's
# continuation lines join its paragraph).
page() {
    awk -v section="$1" '
        function esc(s) {
            gsub(/\\/, "\\e", s)
            gsub(/-/, "\\-", s)
            if (s ~ /^[.\047]/) {
                s = "\\&" s
            }
            return s
        }
        function trim(s) {
            sub(/^ +/, "", s)
            return s
        }
        # Writes s, after the paragraph break asked for since the last line
        # unless s is a heading.
        function out(s) {
            if (pending && s !~ /^\.S[HS] / && last != ".PP" && s != ".PP") {
                print ".PP"
            }
            pending = 0
            print s
            last = s
        }
        function para() {
            pending = 1
        }
        section == "top" && NR == 1 {
            sub(/^dravelin: /, "")
            sub(/\.$/, "")
            out(".SH NAME")
            out("dravelin \\- " esc($0))
            next
        }
        /^usage: / {
            usage = substr($0, 8)
            if (section == "top") {
                out(".SH SYNOPSIS")
                out(".B " esc(usage))
                out(".SH DESCRIPTION")
            } else {
                out(".SS " esc(section))
                out(".B " esc(usage))
                out(".PP")
            }
            next
        }
        /^(commands|options):$/ {
            list = 1
            para()
            out(esc($0))
            next
        }
        /^$/ {
            list = 0
            para()
            next
        }
        list && /^  [^ ]/ {
            line = substr($0, 3)
            at = match(line, /  +/)
            out(".TP")
            if (at) {
                out(".B " esc(substr(line, 1, at - 1)))
                out(esc(trim(substr(line, at))))
            } else {
                out(".B " esc(line))
            }
            next
        }
        {
            out(esc(trim($0)))
        }
    '
}

help=$("$tool" --help)
commands=$(echo "$help" | awk '/^commands:$/ { on = 1; next } on && /^  [a-z]/ { print $1 } /^$/ { on = 0 }')
if [ -z "$commands" ]; then
    echo "manpage.sh: no commands in '$tool --help'" >&2
    exit 1
fi

tmp=$output.tmp
trap 'rm -f "$tmp"' EXIT
{
    echo ".TH DRAVELIN 1 \"\" \"dravelin $version\" \"User Commands\""
    echo "$help" | page top
    echo ".SH COMMANDS"
    for command in $commands; do
        "$tool" "$command" --help | page "$command"
    done
    cat "$tail"
} >"$tmp"
mv "$tmp" "$output"
trap - EXIT
