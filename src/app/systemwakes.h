#pragma once

#include <QObject>

namespace tavlo {

// Tells when the system wakes from sleep (logind's PrepareForSleep(false) on the system bus),
// where there is a system bus to tell it. logind is Linux's: on macOS nothing is told (the
// workspace's wake notification is still to come).
class SystemWakes : public QObject
{
    Q_OBJECT

public:
    explicit SystemWakes(QObject *parent = nullptr);

    // Starts listening; nothing happens where there is no system bus.
    void watch();

Q_SIGNALS:
    void woke();

private Q_SLOTS:
    void onPrepareForSleep(bool sleeping);

private:
    bool m_watching = false;
};

} // namespace tavlo
