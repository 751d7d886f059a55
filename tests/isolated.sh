#!/usr/bin/env bash
# Runs one test in a throwaway home: its own HOME, XDG folders and runtime dir, and, as the
# test needs, a private D-Bus session with an unlocked keyring and a display. The user's own
# files, settings and keyring are never touched.
#   isolated.sh plain|gui|keyring|xvfb|desktop COMMAND...
# desktop is what a user's session has: a display, a D-Bus session and an unlocked keyring.
#
# Nothing the machine has installed reaches a test by accident. Its session bus is one of its
# own, whose configuration names a service folder of its own: it starts only what the test
# starts itself, and the services named in TAVLO_TEST_SERVICES (the installed service files, by
# bus name), never the machine's portal or notification daemon. Without a bus of its own, a
# test has none: the addresses name sockets nobody listens on, so nothing is started on
# demand, and the machine's system bus is never reached.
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
unset GNOME_KEYRING_CONTROL TAVLO_RESOURCES TAVLO_XCRUN TAVLO_CAFFEINATE DISPLAY WAYLAND_DISPLAY XDG_CURRENT_DESKTOP

# The tests' own bus configuration; tests that stand in for the system bus use it too.
mkdir -p "$root/dbus-services"
for name in ${TAVLO_TEST_SERVICES:-}; do
    file=/usr/share/dbus-1/services/$name.service
    [ -f "$file" ] && ln -s "$file" "$root/dbus-services/"
done
export TAVLO_TEST_BUS_CONFIG=$root/bus.conf
cat >"$TAVLO_TEST_BUS_CONFIG" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:tmpdir=$root</listen>
  <auth>EXTERNAL</auth>
  <servicedir>$root/dbus-services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF
export DBUS_SESSION_BUS_ADDRESS=unix:path=$root/no-session-bus DBUS_SYSTEM_BUS_ADDRESS=unix:path=$root/no-system-bus
export QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu --disable-background-networking --disable-component-update"
# An offscreen screen of a desktop's size (the plugin's own is 800 by 800).
echo '{"screens":[{"name":"offscreen","x":0,"y":0,"width":1920,"height":1200,"logicalDpi":96}]}' >"$root/screen.json"
export QT_QPA_PLATFORM=offscreen:configfile=$root/screen.json

# The test runs as the leader of a session of its own. When it ends, however it ends, every
# process still in that session ends too (a server that ignored its stop, a worker it started),
# so that nothing keeps ctest's pipe open or a port taken for the next run.
session=
# What left the session on purpose (the host program's supervisor is setsid, as on a host) is
# found by the throwaway home in its environment, which the tests' sshd hands to its sessions.
end_strays() {
    local environ pid
    for environ in /proc/[0-9]*/environ; do
        pid=${environ#/proc/}
        pid=${pid%/environ}
        [ "$pid" != $$ ] && { tr '\0' '\n' <"$environ"; } 2>/dev/null | grep -qxF "TAVLO_TEST_HOME=$root/home" &&
            kill -KILL "$pid" 2>/dev/null
    done
    return 0
}
run() {
    setsid "$@" &
    session=$!
    trap 'pkill -KILL -s "$session" 2>/dev/null; end_strays; cleanup' EXIT
    trap 'kill -TERM "$session" 2>/dev/null' TERM INT
    wait "$session"
    local status=$?
    pkill -KILL -s "$session" 2>/dev/null
    end_strays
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
    # The keyring is made and unlocked with a throwaway password, inside a bus of its own. On
    # a desktop the bus runs inside the display, as a session's does, so that what it starts
    # (the portal) can show itself there.
    session_bus=(dbus-run-session --config-file="$TAVLO_TEST_BUS_CONFIG" --)
    if [ "$mode" = desktop ]; then
        unset QT_QPA_PLATFORM
        session_bus=(xvfb-run -a -s "-screen 0 1600x1200x24" "${session_bus[@]}")
    fi
    run "${session_bus[@]}" bash -c 'printf throwaway | gnome-keyring-daemon --unlock --components=secrets >/dev/null && exec "$@"' _ "$@" 2> >(grep --line-buffered -v -e 'fd limit' -e 'Activating service' -e 'Successfully activated' -e discover_other_daemon >&2)
    ;;
*)
    echo "isolated.sh: unknown mode $mode" >&2
    exit 2
    ;;
esac
