#!/usr/bin/env bash
# Runs one test in a throwaway home: its own HOME, XDG folders and runtime dir, and, as the
# test needs, a private D-Bus session with an unlocked keyring and a display. The user's own
# files, settings and keyring are never touched.
#   isolated.sh plain|gui|keyring|xvfb|desktop COMMAND...
# desktop is what a user's session has: a display, a D-Bus session and an unlocked keyring.
set -uo pipefail
mode=$1
shift
root=$(mktemp -d "${TMPDIR:-/tmp}/tavlo-test.XXXXXX")
cleanup() { rm -rf "$root"; }
trap cleanup EXIT

export HOME=$root/home TAVLO_TEST_HOME=$root/home
export XDG_CONFIG_HOME=$HOME/.config XDG_DATA_HOME=$HOME/.local/share XDG_STATE_HOME=$HOME/.local/state
export XDG_CACHE_HOME=$HOME/.cache XDG_RUNTIME_DIR=$root/run
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
unset DBUS_SESSION_BUS_ADDRESS GNOME_KEYRING_CONTROL TAVLO_RESOURCES TAVLO_XCRUN
export QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu --disable-background-networking --disable-component-update"
export QT_QPA_PLATFORM=offscreen

# The test runs as the leader of a session of its own. When it ends, however it ends, every
# process still in that session ends too (a server that ignored its stop, a worker it started),
# so that nothing keeps ctest's pipe open or a port taken for the next run.
session=
run() {
    setsid "$@" &
    session=$!
    trap 'pkill -KILL -s "$session" 2>/dev/null; cleanup' EXIT
    trap 'kill -TERM "$session" 2>/dev/null' TERM INT
    wait "$session"
    local status=$?
    pkill -KILL -s "$session" 2>/dev/null
    return $status
}

case $mode in
plain | gui)
    run "$@"
    ;;
xvfb)
    unset QT_QPA_PLATFORM
    run xvfb-run -a -s "-screen 0 1600x1200x24" "$@"
    ;;
keyring | desktop)
    # The keyring is made and unlocked with a throwaway password, inside a bus of its own.
    if [ "$mode" = desktop ]; then
        unset QT_QPA_PLATFORM
        set -- xvfb-run -a -s "-screen 0 1600x1200x24" "$@"
    fi
    run dbus-run-session -- bash -c 'printf throwaway | gnome-keyring-daemon --unlock --components=secrets >/dev/null && exec "$@"' _ "$@" 2> >(grep --line-buffered -v -e 'fd limit' -e 'Activating service' -e 'Successfully activated' -e discover_other_daemon >&2)
    ;;
*)
    echo "isolated.sh: unknown mode $mode" >&2
    exit 2
    ;;
esac
