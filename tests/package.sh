#!/usr/bin/env bash
# The Debian package: built with CPack from the build folder, it declares what it needs,
# lintian finds no error in it, and unpacked anywhere it runs as installed.
#   package.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# A sanitizer build is refused, whatever its tree says otherwise.
if cpack --config "$build/CPackConfig.cmake" -B "$work/refused" -D CPACK_TAVLO_SANITIZE=ON >"$work/refused.txt" 2>&1; then
    fail "a sanitizer build was packaged"
fi
grep -q "it cannot be packaged" "$work/refused.txt" || { cat "$work/refused.txt"; fail "no reason given for refusing a sanitizer build"; }
cpack --config "$build/CPackConfig.cmake" -B "$work/out" >/dev/null
deb=$(ls "$work"/out/tavlo-studio_*_*.deb)
echo "built $(basename "$deb")"

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
[[ $depends == *"nodejs (>= 18)"* ]] || fail "no dependency on nodejs (>= 18)"
[[ $depends == *libqt6webenginecore6* ]] || fail "shared-library dependencies were not computed"
[ "$(dpkg-deb -f "$deb" Recommends)" = "gnome-keyring | kwalletmanager | keepassxc, qt6-wayland, xdg-desktop-portal, qt6-translations-l10n" ] || fail "Recommends"
dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -qE '(pre|post)(inst|rm)$' && fail "maintainer scripts"
# The link to the system's Node counts as a link: the package is a few megabytes at most.
size=$(dpkg-deb -f "$deb" Installed-Size)
echo "Installed-Size: $size KiB"
[ "$size" -lt 20000 ] || fail "Installed-Size $size KiB counts what the link to Node points to"

# Errors fail; warnings are told.
lintian --tag-display-limit 0 "$deb" >"$work/lintian.txt" 2>&1 || true
cat "$work/lintian.txt"
grep -q '^E:' "$work/lintian.txt" && fail "lintian reports errors"

dpkg-deb -x "$deb" "$work/root"
"$work/root/usr/bin/tavlo-studio-host" --version | grep -qx "tavlo-studio-host [0-9.]*" || fail "tavlo-studio-host"
[ -f "$work/root/usr/share/man/man1/tavlo-studio-host.1.gz" ] || fail "no manual page for tavlo-studio-host"
[ -x "$work/root/usr/lib/tavlo-studio/tavlo-studio-askpass" ] || fail "no tavlo-studio-askpass"
exec "$(dirname "$0")/run-installed.sh" "$work/root/usr/bin/tavlo-studio"
