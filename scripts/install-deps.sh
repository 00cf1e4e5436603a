#!/bin/sh
# Installs the Debian packages given as arguments that are not installed yet.
# As root it runs apt-get, waiting for another program that holds the package
# manager's lock; otherwise it prints the one line to run and fails.
set -eu

missing=""
for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
    echo "missing packages; run: sudo apt-get install -y$missing" >&2
    exit 1
fi
echo "installing:$missing"
export DEBIAN_FRONTEND=noninteractive
# Another program holding the package manager's lock (an unattended upgrade,
# a second make) is waited for, up to ten minutes, rather than failing at once.
# apt-get update does not wait for the package lists' own lock, so it is tried
# again while that lock is what it fails on.
wait_lock="-o DPkg::Lock::Timeout=600"
errors=$(mktemp)
trap 'rm -f "$errors"' EXIT
tries=0
# shellcheck disable=SC2086
until apt-get $wait_lock update -qq 2>"$errors"; do
    tries=$((tries + 1))
    if [ "$tries" -ge 120 ] || ! grep -q 'Could not get lock' "$errors"; then
        cat "$errors" >&2
        exit 1
    fi
    sleep 5
done
cat "$errors" >&2
# shellcheck disable=SC2086
apt-get $wait_lock install -y -qq --no-install-recommends $missing
