#pragma once

#include <QDBusMessage>
#include <QObject>
#include <QPalette>

#include <functional>

namespace tavlo {

// What the desktop prefers: org.freedesktop.appearance's color-scheme, 1 dark, 2 light, 0 none.
enum class ColorScheme { NoPreference, Dark, Light };

// The portal's value, whatever it is: only 1 and 2 are a preference.
ColorScheme colorSchemeOf(const QVariant &value);

// The palette the window takes for `scheme`, given the one the platform gave it: a dark one for
// a dark preference unless the platform's is dark already; the platform's own otherwise.
QPalette paletteFor(ColorScheme scheme, const QPalette &platform);
bool isDark(const QPalette &palette);

// The desktop's colour scheme, read from the desktop portal's settings and followed as it
// changes (SettingChanged). Nothing waits for the portal; without one, nothing is known and
// `changed` never comes. The portal is Linux's: on macOS nothing is known here, and the
// system's appearance reaches the window through the platform's own palette.
class DesktopColorScheme : public QObject
{
    Q_OBJECT

public:
    // Asks the portal at once.
    explicit DesktopColorScheme(QObject *parent = nullptr);

    ColorScheme scheme() const { return m_scheme; }
    bool known() const { return m_known; }
    // Calls `then` in `context` once the portal has answered its first question, or as soon as
    // the event loop runs when it has (or there is none to ask).
    void whenSettled(QObject *context, std::function<void()> then);

Q_SIGNALS:
    void changed(tavlo::ColorScheme scheme);

private Q_SLOTS:
    void onSettingChanged(const QDBusMessage &changed);

Q_SIGNALS:
    void settled();

private:
    void take(const QVariant &value);

    ColorScheme m_scheme = ColorScheme::NoPreference;
    bool m_known = false;
    bool m_asking = false;
};

} // namespace tavlo
