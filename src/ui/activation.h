#pragma once

#include <QByteArray>

class QWidget;

namespace tavlo {

// The launcher's activation token lets a window take the focus where the desktop guards it
// (focus stealing prevention). A later launch hands its own over, and the running window uses
// it when it raises itself, before the activation:
// - on Wayland, the token (XDG_ACTIVATION_TOKEN) goes where Qt's platform reads it when the
//   window asks to be activated;
// - on X11, the startup id (DESKTOP_STARTUP_ID) is set on the window as the window manager reads
//   it, and the launcher is told that the start is over.
// Elsewhere, or without a token, nothing is done.
void useActivationToken(QWidget *window, const QByteArray &token);

// Once the window has asked to be activated, the tokens are spent: neither stays in the
// environment, where every program started later (the studio server, the updater, the
// browser) would take a stale one for its own.
void forgetActivationTokens();

// The activation token of this process's own launch, read before the toolkit takes it.
QByteArray launchActivationToken();

} // namespace tavlo
