#!/usr/bin/env bash
# Starts an installed tavlo-studio as a new user would (a home with a simulator pool, no
# TAVLO_RESOURCES, no TAVLO_XCRUN) and waits for the reference studio's "page ready".
#   run-installed.sh PATH_TO_BINARY
set -euo pipefail
binary=$1
unset TAVLO_RESOURCES TAVLO_XCRUN
mkdir -p "$HOME/.agent-sim-pool" && echo '{}' >"$HOME/.agent-sim-pool/config.json"
log=${XDG_STATE_HOME:-$HOME/.local/state}/TavloStudio/TavloStudio.log
rm -f "$log"

"$binary" --version | grep -q '^Tavlo Studio ' || { echo "FAIL: --version" >&2; exit 1; }
"$binary" &
app=$!
for _ in $(seq 300); do
    grep -q 'page ready' "$log" 2>/dev/null && break
    kill -0 $app 2>/dev/null || break
    sleep 0.1
done
shown=0
grep -q 'page ready' "$log" 2>/dev/null && shown=1
kill -TERM $app 2>/dev/null || true
wait $app || true
if [ $shown -ne 1 ]; then
    echo "FAIL: the installed application never showed the studio page; its log:" >&2
    cat "$log" >&2 || true
    exit 1
fi
echo "the installed application showed the studio page"
