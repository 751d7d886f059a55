/*
 * Hands the token of a launch or click to the window system, so that a window may come to the
 * front. On Wayland it goes into the environment, where Qt's activation picks it up; on X11 it is
 * written to the window as a property and the launcher is told that startup is over. A caller
 * takes the launch's token with launchActivationToken before forgetActivationTokens clears the
 * variables.
 */
#include "activation.h"

#include <QGuiApplication>
#include <QWidget>

#ifdef TAVLO_HAS_XCB
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#endif

namespace tavlo {

namespace {

#ifdef TAVLO_HAS_XCB
xcb_atom_t atom(xcb_connection_t *connection, const char *name)
{
    // The 0 asks for the atom to be created when the server does not know it yet. The reply is
    // waited for, so each call costs a round trip.
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name);
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t found = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    // xcb hands the reply over to the caller; freeing a null one does nothing.
    std::free(reply);
    return found;
}

// The startup notification protocol's message that ends the launcher's feedback for `id`,
// sent to the root window in pieces of 20 bytes.
void sayStartupOver(xcb_connection_t *connection, xcb_window_t root, const QByteArray &id)
{
    QByteArray quoted = id;
    // Backslashes are doubled first; done second, this would also double the ones added before the
    // quotes.
    quoted.replace('\\', "\\\\").replace('"', "\\\"");
    // The closing zero byte is part of the message and is sent, as it marks the end for the
    // receiver.
    const QByteArray message = "remove: ID=\"" + quoted + "\"" + '\0';
    const xcb_atom_t begin = atom(connection, "_NET_STARTUP_INFO_BEGIN");
    const xcb_atom_t more = atom(connection, "_NET_STARTUP_INFO");
    // A tiny window that is never mapped. It identifies the sender, so the receiver can put the
    // pieces of one message together.
    const xcb_window_t sender = xcb_generate_id(connection);
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, sender, root, -100, -100, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    // An id of 30 characters makes 44 bytes: pieces start at 0, 20 and 40, the first with the
    // begin type. The last carries 4 bytes, and the rest of its data stays zero.
    for (qsizetype at = 0; at < message.size(); at += 20) {
        xcb_client_message_event_t event = {};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 8;
        event.window = sender;
        event.type = at == 0 ? begin : more;
        std::memcpy(event.data.data8, message.constData() + at, size_t(std::min<qsizetype>(20, message.size() - at)));
        xcb_send_event(connection, 0, root, XCB_EVENT_MASK_PROPERTY_CHANGE, reinterpret_cast<const char *>(&event));
    }
    xcb_destroy_window(connection, sender);
}

void useStartupId(QWidget *window, const QByteArray &id)
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    // There is no connection when the application does not run on X11.
    if (!connection)
        return;
    // winId() creates the native window if there is none yet, so the property has something to be
    // set on.
    const auto handle = xcb_window_t(window->winId());
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, handle, atom(connection, "_NET_STARTUP_ID"),
                        atom(connection, "UTF8_STRING"), 8, uint32_t(id.size()), id.constData());
    const xcb_setup_t *setup = xcb_get_setup(connection);
    const xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    if (screens.rem > 0)
        sayStartupOver(connection, screens.data->root, id);
    // xcb only queues requests; without the flush they could stay unsent until something else
    // writes to the connection.
    xcb_flush(connection);
}
#endif

} // namespace

void useActivationToken(QWidget *window, const QByteArray &token)
{
    if (token.isEmpty() || !window)
        return;
    const QString platform = QGuiApplication::platformName();
    if (platform == u"wayland")
        qputenv("XDG_ACTIVATION_TOKEN", token); // read by the activation that follows
#ifdef TAVLO_HAS_XCB
    else if (platform == u"xcb")
        useStartupId(window, token);
#endif
}

void forgetActivationTokens()
{
    // Qt's Wayland platform clears its token only where the compositor speaks xdg-activation.
    qunsetenv("XDG_ACTIVATION_TOKEN");
    // Child processes inherit the environment, so a token left here would be passed on to programs
    // started later.
    qunsetenv("DESKTOP_STARTUP_ID");
}

QByteArray launchActivationToken()
{
    const QByteArray wayland = qgetenv("XDG_ACTIVATION_TOKEN");
    // An unset variable and an empty one both read as empty, so either falls back to the X11 id.
    return wayland.isEmpty() ? qgetenv("DESKTOP_STARTUP_ID") : wayland;
}

} // namespace tavlo
