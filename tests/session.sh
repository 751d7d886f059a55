#!/usr/bin/env bash
# scripts/dev/session, as scripts/run starts the window without a display or a desktop
# session: the terminal shows the two lines that say where the window and the session's messages
# are and the command's own output, nothing that the virtual screen, the bus or the keyring
# print (also as the session ends), which goes to the log it names; nothing it started is left.
#   session.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# The command: a line on each channel, where it runs, and the keyring asked over the bus.
cat >"$work/command" <<'SCRIPT'
#!/bin/sh
echo "out: display $DISPLAY"
for _ in $(seq 100); do
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets | grep -q 'boolean true' && break
    sleep 0.1
done
dbus-send --session --print-reply --dest=org.freedesktop.secrets /org/freedesktop/secrets \
    org.freedesktop.DBus.Peer.Ping >/dev/null || echo "err: no keyring" >&2
echo "err: done" >&2
SCRIPT
chmod +x "$work/command"
said=$(env -u DISPLAY -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS TAVLO_SESSION_BUS_CONFIG="$TAVLO_TEST_BUS_CONFIG" \
    "$source_dir/scripts/dev/session" "$work/session" "$work/command" 2>&1 | sed 's/\x1b\[[0-9;]*m//g')
log=$work/session/session.log
display=$(sed -n 's/^out: display \(:[0-9]*\)$/\1/p' <<<"$said")
[ -n "$display" ] || fail "the command did not run on a display: $said"
expected="==> No desktop session: a demo session and keyring in $work/session (their messages: $log)
==> No display: the window is on the virtual screen $display; to see and drive it, run x11vnc -display $display -auth $work/session/Xauthority -localhost (package x11vnc) and a VNC viewer at localhost:5900, or run this with a display (a desktop, ssh -X)
out: display $display
err: done"
[ "$said" = "$expected" ] || fail "the terminal showed:
$said
--- in place of:
$expected"
[ -f "$log" ] || fail "no $log"
if pgrep -f "$work/session" >/dev/null; then
    fail "left running: $(pgrep -af "$work/session")"
fi
echo "PASS: the session's own $(wc -l <"$log") lines went to its log"
cat "$log"
