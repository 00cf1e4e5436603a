# Sourced by the editor sessions, after they start the editor as $pid and
# name it in $editor, and define fail.
# wait_for SECONDS COMMAND...: polls COMMAND every half second while the
# editor runs.
wait_for() {
    limit=$(($1 * 2))
    shift
    i=0
    until "$@" >/dev/null 2>&1; do
        i=$((i + 1))
        [ "$i" -lt "$limit" ] || return 1
        kill -0 "$pid" 2>/dev/null || fail "$editor exited early"
        sleep 0.5
    done
}
