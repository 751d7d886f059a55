# Shared by scripts/run and scripts/test: installs what is missing and builds.
# Sourced, not run.

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${TAVLO_BUILD_DIR:-$ROOT/build}

PACKAGES=(
    cmake ninja-build g++ pkg-config
    qt6-base-dev qt6-webengine-dev libqt6webenginecore6-bin libgl-dev libxkbcommon-dev
    libsecret-1-dev libsecret-tools gnome-keyring dbus dbus-x11
    xvfb xauth fonts-dejavu-core procps
    desktop-file-utils appstream dpkg-dev lintian libxcb1-dev
    qt6-tools-dev qt6-l10n-tools qt6-translations-l10n
    openssh-client
)
# What users' desktops have, for the tests alone: they prove that none of it is picked up by
# accident, and a few use it on purpose (the real portal, notification daemon and Wayland
# compositor). scripts/run leaves a developer's own desktop as it is.
# The SSH server is for the tests of a studio on another machine: they start their own on the
# loopback; its package's service is not started.
TEST_PACKAGES=(xdg-desktop-portal xdg-desktop-portal-gtk dunst weston qt6-wayland openssh-server)

say() { printf '\033[1m==> %s\033[0m\n' "$*"; }

# install_missing [PACKAGE...]: the build's packages, and the given ones.
install_missing() {
    local missing=()
    for package in "${PACKAGES[@]}" "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
    done
    command -v node >/dev/null || missing+=(nodejs)
    [ ${#missing[@]} -eq 0 ] && return 0

    say "Installing ${missing[*]}"
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        if command -v sudo >/dev/null; then
            sudo=(sudo)
        else
            echo "These Debian packages are missing: ${missing[*]}" >&2
            echo "Install them as root (apt-get install ${missing[*]}) and run this again." >&2
            exit 1
        fi
    fi
    "${sudo[@]}" apt-get update -qq
    # No service a package brings is started here (the SSH server's above all): while they
    # install, the machine's policy says no to every start, unless it has a policy of its own.
    local policy=/usr/sbin/policy-rc.d own_policy=""
    if [ ! -e "$policy" ]; then
        printf '#!/bin/sh\nexit 101\n' | "${sudo[@]}" tee "$policy" >/dev/null
        "${sudo[@]}" chmod 755 "$policy"
        own_policy=1
    fi
    local status=0
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null \
        || status=$?
    [ -n "$own_policy" ] && "${sudo[@]}" rm -f "$policy"
    return $status
}

# build [TARGET...]: builds the given targets, or everything.
build() {
    say "Building in $BUILD"
    if [ ! -f "$BUILD/build.ninja" ]; then
        cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    fi
    local targets=()
    [ $# -gt 0 ] && targets=(--target "$@")
    cmake --build "$BUILD" "${targets[@]}" -- -j"$(nproc)"
}
