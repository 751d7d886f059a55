#!/usr/bin/env bash
# An installed build, as `cmake --install` lays it out under any prefix: the files a desktop
# needs pass their validators, and the application finds its resources by itself (no
# TAVLO_RESOURCES, no TAVLO_XCRUN) and shows the reference studio's page.
#   install.sh BUILD_DIR APP_ID
set -euo pipefail
build=$1 app_id=$2
prefix=$(mktemp -d)/usr
trap 'rm -rf "$(dirname "$prefix")"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

fail() { echo "FAIL: $*" >&2; exit 1; }
for path in bin/tavlo-studio bin/tavlo-studio-host lib/tavlo-studio/tavlo-studio-askpass share/man/man1/tavlo-studio-host.1.gz share/tavlo-studio/app.json share/tavlo-studio/tavlo/studio/studio.mjs \
    share/tavlo-studio/updater.mjs share/tavlo-studio/sim-pool share/tavlo-studio/node \
    "share/applications/$app_id.desktop" "share/metainfo/$app_id.metainfo.xml" \
    "share/icons/hicolor/scalable/apps/$app_id.svg" "share/icons/hicolor/48x48/apps/$app_id.png" \
    "share/icons/hicolor/128x128/apps/$app_id.png" "share/icons/hicolor/256x256/apps/$app_id.png"; do
    [ -e "$prefix/$path" ] || fail "$path is not installed"
done
"$prefix/share/tavlo-studio/node" --version >/dev/null || fail "the installed node link does not run"
# The host program needs no display: no widget, no web engine, not even Qt's GUI library.
host=$prefix/bin/tavlo-studio-host
if ldd "$host" | grep -qE 'libQt6(Gui|Widgets|WebEngine)'; then
    fail "tavlo-studio-host links a GUI library"
fi
# The program ssh runs for its prompts links no Qt at all.
if ldd "$prefix/lib/tavlo-studio/tavlo-studio-askpass" | grep -q libQt6; then
    fail "tavlo-studio-askpass links Qt"
fi
# It finds the installed resources and guard by itself: its studio runs.
mkdir -p "$HOME/.agent-sim-pool" && touch "$HOME/.agent-sim-pool/config.json"
"$host" attach </dev/null >/dev/null # starts the supervisor, and ends at once
state=
for _ in $(seq 150); do
    state=$("$host" status)
    [[ $state == *'"state":"running"'* || $state == *'"state":"failed"'* ]] && break
    sleep 0.2
done
"$host" stop >/dev/null
[[ $state == *'"state":"running"'* ]] || fail "the installed host program's studio did not run: $state"

desktop-file-validate "$prefix/share/applications/$app_id.desktop"
appstreamcli validate --no-net --pedantic "$prefix/share/metainfo/$app_id.metainfo.xml"

exec "$(dirname "$0")/run-installed.sh" "$prefix/bin/tavlo-studio"
