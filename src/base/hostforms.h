#pragma once

#include <QtGlobal>

// The forms the host program's jobs take on this system, chosen here and nowhere else. A Mac
// takes macOS's; so does the portable build (TAVLO_PORTABLE_HOST), which builds those forms on
// Linux wherever they need no Apple framework, so that its tests prove them here. Linux takes
// its own. On a Mac the window's keep-awake takes the same form as the host's.
//
// The build follows the same choice (CMakeLists.txt): where TAVLO_MAC_FORMS is set, nothing
// links D-Bus or libsecret.
#if defined(Q_OS_MACOS) || defined(TAVLO_PORTABLE_HOST)
#define TAVLO_MAC_FORMS 1
#endif

namespace tavlo {

struct HostForms
{
    // Held awake during a run: through the desktop portal or logind (Linux), or by running
    // caffeinate for as long as the run goes (macOS).
    enum class Awake { PortalOrLogind, Caffeinate };
    // The invite token: in the host's keyring where its session has a bus, else in the
    // supervisor's memory (Linux); always in memory (macOS, where the login Keychain is
    // locked in an ssh session).
    enum class Token { KeyringOrMemory, Memory };
    // The runtime folder's base: $XDG_RUNTIME_DIR (Linux) or $TMPDIR, the user's own on macOS.
    enum class RuntimeBase { XdgRuntimeDir, TmpDir };
    // Where the resources are: beside the program or under the install's share/tavlo-studio
    // (Linux), and also in an application bundle's Contents/Resources (macOS).
    enum class Layout { Linux, Mac };

    Awake awake;
    Token token;
    RuntimeBase runtimeBase;
    Layout layout;
};

#ifdef TAVLO_MAC_FORMS
inline constexpr HostForms kHostForms{HostForms::Awake::Caffeinate, HostForms::Token::Memory,
                                      HostForms::RuntimeBase::TmpDir, HostForms::Layout::Mac};
#else
inline constexpr HostForms kHostForms{HostForms::Awake::PortalOrLogind, HostForms::Token::KeyringOrMemory,
                                      HostForms::RuntimeBase::XdgRuntimeDir, HostForms::Layout::Linux};
#endif

// What is the system's own and no form to choose: the system the host's first line names, the
// Xcode tool runner the checks ask (macOS's own; elsewhere TAVLO_XCRUN names a stand-in), the
// program that keeps a Mac awake (a stand-in's path in TAVLO_CAFFEINATE outside macOS), and
// the socket's peer check (SO_PEERCRED on Linux, getpeereid elsewhere: base/localpeer.cpp).
#ifdef Q_OS_MACOS
inline constexpr auto kHostSystem = "macos";
inline constexpr auto kSystemXcrun = "/usr/bin/xcrun";
#else
inline constexpr auto kHostSystem = "linux";
inline constexpr auto kSystemXcrun = "";
#endif
inline constexpr auto kCaffeinate = "/usr/bin/caffeinate";

} // namespace tavlo
