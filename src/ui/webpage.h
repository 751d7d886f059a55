#pragma once

#include "base/platform.h"

#include <QElapsedTimer>
#include <QSet>
#include <QUrl>
#include <QWebEnginePage>

#include <chrono>
#include <optional>

class QTimer;
class QWebEngineLoadingInfo;

namespace tavlo {

// The studio page: it owns its loading and its policies, and keeps no widgets.
//
// Loading: the address it was asked to show, the engine's warm-up page before it, a limit for
// the server's answer to the page's own request, and the rule that says which of the engine's
// events are a failure. Policies: links that leave the studio go to the desktop, new windows
// too, and the page's file choosers, alerts and confirms are answered by our dialogs.
class StudioPage : public QWebEnginePage
{
    Q_OBJECT

public:
    // A page process that dies again within this long after it was brought back stays dead.
    static constexpr std::chrono::seconds kRevivalWindow{30};

    // `loadLimit`: how long the server has to answer the page's own request.
    StudioPage(Dialogs &dialogs, Desktop &desktop, std::chrono::milliseconds loadLimit, QWebEngineProfile *profile,
               QObject *parent);

    // Starts the engine's page process with an empty page, so that it is ready by the time the
    // studio's address is known.
    void warmUp();
    // Shows the studio page at `url`, at the remembered place on it when there is one; from
    // now on the page keeps to its host and port. A place that cannot be loaded, or that the
    // server answers with an HTTP error, gives way to the studio's home, once, and is forgotten.
    void loadStudio(const QUrl &url);
    // The studio's home: its address's root.
    void loadHome();
    // Where the user was, remembered from an earlier page or launch (pageplace.h).
    void setPlace(const QString &place) { m_place = place; }
    // No studio page any more: only the engine's own pages load, nothing more is reported.
    void forgetStudio();
    // The studio page being shown or loaded; none before the first and after a failure.
    const std::optional<QUrl> &studioUrl() const { return m_studioUrl; }
    // The page is in a full screen it asked for (mouse lock is granted only then).
    void setInFullScreen(bool on) { m_fullScreen = on; }

Q_SIGNALS:
    void studioLoaded();
    // The page went to another place on the studio; empty: the place is forgotten.
    void placeChanged(const QString &place);
    // Nothing came from the server: the page is forgotten before this is said. `inEnglish`: the
    // same description for the log.
    void studioFailed(const QString &description, const QString &inEnglish);
    // The page's process died again within 30 s of being brought back: no more reloads by
    // themselves. `killed`: by a signal (the system's out-of-memory killer, say).
    void processStopped(bool killed);

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;
    QStringList chooseFiles(FileSelectionMode mode, const QStringList &oldFiles,
                            const QStringList &acceptedMimeTypes) override;
    void javaScriptAlert(const QUrl &securityOrigin, const QString &msg) override;
    bool javaScriptConfirm(const QUrl &securityOrigin, const QString &msg) override;

private:
    void onLoadingChanged(const QWebEngineLoadingInfo &info);
    void onUrlChanged(const QUrl &url);
    // The remembered place did not load: the home instead, and the place forgotten.
    void placeFailed(const QString &why);
    void startLoading(const QUrl &url);
    void checkAnswered();
    void fail(const QString &description, const QString &inEnglish);
    void onProcessEnded(RenderProcessTerminationStatus status, int code);
    void onFeatureRequested(const QUrl &origin, Feature feature);

    Dialogs &m_dialogs;
    Desktop &m_desktop;
    std::optional<QUrl> m_studioUrl;
    QUrl m_loading; // what loadStudio() asked for: the address, or a place on it
    QString m_place; // where the user was; empty: the home
    bool m_restoringPlace = false; // the load under way is of the remembered place
    bool m_warmingUp = false; // the engine's first, empty page is loading
    bool m_began = false; // the load asked for last has begun
    bool m_clearHistory = false; // at the next load: Back never leads to the warm-up or a dead address
    qint64 m_askedAt = 0; // when the studio page was last asked for, in ms since the epoch
    QTimer *m_loadLimit; // until the server answers the page's own request
    QTimer *m_answerCheck; // looks whether it has
    QElapsedTimer m_lastRevival; // when the page was last brought back after its process died
    bool m_fullScreen = false;
    QSet<QString> m_deniedLogged; // "feature origin": each denial is logged once
    QSet<QString> m_refusedLogged; // addresses a navigation to was refused, logged once
};

// Hands an address that leaves the studio to the desktop, if it is one the desktop may open
// for a web page (a web or mail address); any other is refused with a log line.
void openOutside(Desktop &desktop, const QUrl &url);

} // namespace tavlo
