#pragma once

#include <QObject>
#include <QVariantMap>

#include <optional>

namespace tavlo {

// The application's entry in the task bar or dock, as KDE's task manager, Ubuntu's dock and
// Plank show it: a progress bar and a request for attention, told by the
// com.canonical.Unity.LauncherEntry Update signal on the session bus. Only changes are told;
// without a session bus nothing is. What it showed is cleared when it goes. The signal is
// Linux's: on macOS nothing is told (the dock's tile is still to come; QApplication::alert
// asks for attention there).
class LauncherEntry : public QObject
{
    Q_OBJECT

public:
    // `desktopFileId`: the launcher entry's file name without ".desktop".
    explicit LauncherEntry(const QString &desktopFileId, QObject *parent = nullptr);
    ~LauncherEntry() override;

    // From 0 to 1, or none: no progress shown.
    void setProgress(std::optional<double> progress);
    void setUrgent(bool urgent);
    // Shows nothing any more.
    void clear();

private:
    void update(const QVariantMap &properties);

    const QString m_appUri;
    std::optional<double> m_progress;
    bool m_urgent = false;
};

} // namespace tavlo
