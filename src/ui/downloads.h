#pragma once

#include "base/platform.h"

#include <QObject>

class QWebEngineDownloadRequest;
class QWebEngineProfile;

namespace tavlo {

// The page's downloads: each asks where to save it (the Downloads folder first) and says how
// it ended in the window's notice. Cancel saves nothing.
class Downloads : public QObject
{
    Q_OBJECT

public:
    Downloads(Dialogs &dialogs, QWebEngineProfile *profile, QObject *parent);

Q_SIGNALS:
    void notice(const QString &text); // "Saved kept.txt." and the like

private:
    void onRequested(QWebEngineDownloadRequest *download);

    Dialogs &m_dialogs;
};

} // namespace tavlo
