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
    # Another installation, or the system's own updates just after boot, may hold the package
    # manager's lock: apt-get waits for it (up to APT_LOCK_WAIT seconds) instead of failing at once.
    local lock_wait=(-o "DPkg::Lock::Timeout=${APT_LOCK_WAIT:-900}")
    if command -v fuser >/dev/null && "${sudo[@]}" fuser /var/lib/dpkg/lock-frontend /var/lib/apt/lists/lock >/dev/null 2>&1; then
        say "Waiting for the package manager: another installation or the system's updates hold its lock"
    fi
    # The package lists have a lock of their own, which is tried again while it is held.
    local tries=0 out
    until out=$("${sudo[@]}" apt-get "${lock_wait[@]}" update -qq 2>&1); do
        if [[ $out == *"Could not get lock"* ]] && ((++tries < 90)); then
            ((tries == 1)) && say "Waiting for the package manager: another installation or the system's updates hold its lock"
            sleep 10
            continue
        fi
        printf '%s\n' "$out" >&2
        return 1
    done
    # No service a package brings is started here (the SSH server's above all): while they
    # install, the machine's policy says no to every start, unless it has a policy of its own.
    local policy=/usr/sbin/policy-rc.d own_policy=""
    if [ ! -e "$policy" ]; then
        printf '#!/bin/sh\nexit 101\n' | "${sudo[@]}" tee "$policy" >/dev/null
        "${sudo[@]}" chmod 755 "$policy"
        own_policy=1
    fi
    local status=0
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get "${lock_wait[@]}" install -y -qq --no-install-recommends "${missing[@]}" >/dev/null \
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
