#!/bin/sh
# ctest for a sanitizer build: BUILD_DIR then ctest's arguments.
#
# LeakSanitizer checks every process at its exit from a tracer that stops all
# of its threads. Now and then that tracer itself dies ("Tracer caught signal
# 11", then "LeakSanitizer has encountered a fatal error"), a race in the
# runtime with no leak found and nothing wrong in the program. The failed
# tests are run once more only when each of them shows that signature and no
# sanitizer report; any other failure, and a second failure, stay red.
set -u
build=$1
shift
ctest "$@" && exit 0

log=$build/Testing/Temporary/LastTest.log
[ -f "$log" ] || exit 1
# One block per test, from "Testing:" to its "end time"; a failed block counts
# as the tracer's only when it has the signature and no report.
verdict=$(awk '
    / Testing: / { text = ""; failed = 0 }
    { text = text "\n" $0 }
    /^Test Failed\./ { failed = 1 }
    /" end time: / && failed {
        tracer = index(text, "Tracer caught signal") && index(text, "LeakSanitizer has encountered a fatal error")
        report = index(text, "ERROR: AddressSanitizer") || index(text, "ERROR: LeakSanitizer: detected") ||
                 index(text, "runtime error:") || index(text, "WARNING: ThreadSanitizer")
        if (tracer && !report) crashes++; else others++
        failed = 0
    }
    END { print (others || !crashes) ? "red" : "rerun" }
' "$log")
[ "$verdict" = rerun ] || exit 1
echo "ctest-sanitized: LeakSanitizer's tracer crashed at a process's exit; running the failed tests once more"
ctest "$@" --rerun-failed
