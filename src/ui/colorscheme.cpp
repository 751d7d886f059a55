#include "colorscheme.h"

#include <QDBusVariant>
#include <QTimer>

#ifdef Q_OS_LINUX
#include <QDBusConnection>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#endif

namespace tavlo {

namespace {

#ifdef Q_OS_LINUX
const auto kPortal = QStringLiteral("org.freedesktop.portal.Desktop");
const auto kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const auto kSettings = QStringLiteral("org.freedesktop.portal.Settings");
#endif
const auto kAppearance = QStringLiteral("org.freedesktop.appearance");
const auto kColorScheme = QStringLiteral("color-scheme");

// Read answers a variant in a variant; some portals answer the value itself.
QVariant unwrap(QVariant value)
{
    // Peels as many layers as there are: a variant holding a variant holding 1 comes out as 1, and
    // a bare 1 passes through untouched.
    while (value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value;
}

} // namespace

ColorScheme colorSchemeOf(const QVariant &value)
{
    bool ok = false;
    const uint scheme = unwrap(value).toUInt(&ok);
    // A value that is no number counts as no preference, as does a number other than 1 or 2.
    if (!ok)
        return ColorScheme::NoPreference;
    return scheme == 1 ? ColorScheme::Dark : scheme == 2 ? ColorScheme::Light : ColorScheme::NoPreference;
}

bool isDark(const QPalette &palette)
{
    // Judged by contrast, not by a fixed threshold: a background darker than its text is dark, and
    // equal lightness counts as light.
    return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness();
}

QPalette paletteFor(ColorScheme scheme, const QPalette &platform)
{
    // A light preference keeps the platform's palette even when that one is dark; nothing here
    // builds a light one.
    if (scheme != ColorScheme::Dark || isDark(platform))
        return platform;
    // Light text on dark surfaces, with the platform's accent for selections and links.
    QPalette dark;
    const QColor window(0x2b, 0x2b, 0x2d), base(0x1e, 0x1e, 0x20), text(0xee, 0xee, 0xee), dim(0x8a, 0x8a, 0x8e);
    dark.setColor(QPalette::Window, window);
    dark.setColor(QPalette::WindowText, text);
    dark.setColor(QPalette::Base, base);
    // lighter(115) multiplies the colour's HSV value by 1.15 and darker(120) divides it by 1.2:
    // the window's 45 becomes about 52 and 37. The shades thus follow the window colour when it is
    // changed.
    dark.setColor(QPalette::AlternateBase, window.lighter(115));
    dark.setColor(QPalette::ToolTipBase, window.lighter(130));
    dark.setColor(QPalette::ToolTipText, text);
    dark.setColor(QPalette::PlaceholderText, dim);
    dark.setColor(QPalette::Text, text);
    dark.setColor(QPalette::Button, window.lighter(125));
    dark.setColor(QPalette::ButtonText, text);
    dark.setColor(QPalette::BrightText, Qt::white);
    dark.setColor(QPalette::Light, window.lighter(160));
    dark.setColor(QPalette::Midlight, window.lighter(140));
    dark.setColor(QPalette::Mid, window.darker(120));
    dark.setColor(QPalette::Dark, window.darker(160));
    dark.setColor(QPalette::Shadow, Qt::black);
    const QColor accent = platform.color(QPalette::Highlight);
    dark.setColor(QPalette::Highlight, accent);
    dark.setColor(QPalette::HighlightedText, platform.color(QPalette::HighlightedText));
    dark.setColor(QPalette::Link, accent.lighter(150));
    dark.setColor(QPalette::LinkVisited, accent.lighter(130));
    // This has to come after the calls above: setColor() without a group writes every group, and
    // would overwrite the dimmed disabled text.
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        dark.setColor(QPalette::Disabled, role, dim);
    return dark;
}

DesktopColorScheme::DesktopColorScheme(QObject *parent)
    : QObject(parent)
{
    setObjectName(QStringLiteral("colorScheme"));
#ifdef Q_OS_LINUX
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    bus.connect(kPortal, kPath, kSettings, QStringLiteral("SettingChanged"), this,
                SLOT(onSettingChanged(QDBusMessage)));
    QDBusMessage read = QDBusMessage::createMethodCall(kPortal, kPath, kSettings, QStringLiteral("Read"));
    read << kAppearance << kColorScheme;
    m_asking = true;
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(read), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *finished) {
        finished->deleteLater();
        m_asking = false;
        const QDBusPendingReply<QDBusVariant> reply = *finished;
        // No portal, or one without the setting: nothing is known, and nothing changes.
        if (!reply.isError())
            take(reply.value().variant());
        Q_EMIT settled();
    });
#endif
}

void DesktopColorScheme::whenSettled(QObject *context, std::function<void()> then)
{
    // Even with nothing to wait for, `then` runs from the event loop and not inside this call, so
    // callers see one order of events in both cases.
    if (!m_asking)
        return QTimer::singleShot(0, context, std::move(then));
    connect(this, &DesktopColorScheme::settled, context, std::move(then), Qt::SingleShotConnection);
}

void DesktopColorScheme::onSettingChanged(const QDBusMessage &changed)
{
    // (namespace, key, value)
    const QList<QVariant> arguments = changed.arguments();
    // The signal reports every setting the portal has, so all but this one are passed over.
    if (arguments.size() == 3 && arguments[0].toString() == kAppearance && arguments[1].toString() == kColorScheme)
        take(arguments[2]);
}

void DesktopColorScheme::take(const QVariant &value)
{
    const ColorScheme scheme = colorSchemeOf(value);
    // m_known is needed beside the comparison: a first answer of NoPreference equals the initial
    // m_scheme, yet must still be announced.
    if (m_known && scheme == m_scheme)
        return;
    m_known = true;
    m_scheme = scheme;
    Q_EMIT changed(scheme);
}

} // namespace tavlo
